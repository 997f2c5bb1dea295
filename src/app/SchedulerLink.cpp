/*
 * Carries one-line text requests between the main program and the scheduler over local sockets.
 * The server gathers incoming bytes into newline-ended lines, parses each with ParseLinkLine and
 * writes back one answer line per request. SendLinkRequest connects, sends one line and blocks
 * until the first answer line arrives. Both ends stop waiting for a line once more than
 * kMaxLinkLine bytes are pending. Socket paths derive from the data home, so each data home gets
 * its own pair of sockets.
 */
#include "app/SchedulerLink.h"

#include "platform/Paths.h"

#include <QByteArray>
#include <QLocalSocket>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace glimar::app {

namespace {

// The session's folder for sockets when it has one (short paths, gone at log-out), with a
// name from the data home so that programs of different data homes never meet; otherwise
// the data home itself.
std::filesystem::path SocketPath(const std::string& program) {
    const std::string home = DataHome().string();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // If the runtime variable is unset or empty, the socket goes into the data home, whose path
    // already differs from one home to another.
    if (!runtime || !*runtime) return DataHome() / (program + ".socket");
    uint64_t hash = 14695981039346656037ull; // FNV-1a: the same in every build
    for (const unsigned char c : home)
        hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hex digits of the 64-bit hash plus the terminating null fill the buffer exactly.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return std::filesystem::path(runtime) / (program + "-" + name + ".socket");
}

} // namespace

// Gives text for the errors that a connect or listen commonly reports; any other code gets the
// generic text.
std::string LinkFailureReason(QLocalSocket::LocalSocketError error) {
    switch (error) {
    case QLocalSocket::ConnectionRefusedError:
        return "nothing answers on it";
    case QLocalSocket::ServerNotFoundError:
        return "the other program does not run";
    case QLocalSocket::PeerClosedError:
        return "the other program closed the connection before it answered";
    case QLocalSocket::SocketAccessError:
        return "there is no permission to use the socket";
    case QLocalSocket::SocketResourceError:
        return "the system has no room for another connection";
    case QLocalSocket::SocketTimeoutError:
        return "the other program did not answer in time";
    case QLocalSocket::ConnectionError:
        return "the connection broke";
    default:
        return "the socket cannot be used";
    }
}

std::filesystem::path MainSocketPath() {
    return SocketPath("httpglimar");
}

std::filesystem::path SchedulerSocketPath() {
    return SocketPath("httpglimar-scheduler");
}

// ---- the listening end ----

TLinkServer::TLinkServer(Handler handler, Problem problem)
    : handler_(std::move(handler)), problem_(std::move(problem)) {}

TLinkServer::~TLinkServer() {
    Close();
}

bool TLinkServer::Listening() const {
    return server_ && server_->isListening();
}

// Does nothing when not listening. Otherwise it closes and destroys the server, and the signal
// connection made in Listen goes with it.
void TLinkServer::Close() {
    if (!server_) return;
    server_->close();
    server_.reset();
}

std::optional<std::string> TLinkServer::Listen(const std::filesystem::path& path) {
    // Any earlier server is closed first, so a failure below leaves the object not listening.
    Close();
    path_ = path;
    const QString name = QString::fromStdString(path.string());
    // A live server on the path is detected by connecting to it. Only when that fails is the
    // socket file removed.
    if (LinkListening(path)) return "another program already listens on " + path.string();
    // Nobody answers: whatever file is there was left by a program that ended without
    // closing its socket.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    // UserAccessOption limits connections to the same user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        const std::string why =
            LinkFailureReason(static_cast<QLocalSocket::LocalSocketError>(server_->serverError()));
        // The failed server is dropped, so Listening() reports false.
        server_.reset();
        return "cannot listen on " + path.string() + ": " + why;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { Accept(); });
    return std::nullopt;
}

void TLinkServer::Accept() {
    // All connections that are waiting are taken, each set up with its own handlers.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Each connection has its own buffer, held by the read handler. Bytes of a request that
        // arrive in several reads, such as "PI" and then "NG\n", join into one line.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
                // A line ending in CRLF is accepted by dropping the carriage return.
                if (line.endsWith('\r')) line.chop(1);
                const TLinkParse parsed = ParseLinkLine(std::string_view(line.data(), line.size()));
                TLinkMessage answer;
                // A line that cannot be parsed still gets an Error answer on the same connection,
                // and the problem callback, when set, is told.
                if (!parsed.Message) {
                    answer = {TLinkCommand::Error, parsed.Error};
                    if (problem_) problem_("Scheduler link: " + parsed.Error);
                } else {
                    answer = handler_(*parsed.Message);
                }
                socket->write(QByteArray::fromStdString(LinkLine(answer) + "\n"));
                socket->flush();
            }
            // Checked after every complete line has been answered, so only an unterminated
            // remainder longer than the limit closes the connection.
            if (buffer->size() > static_cast<qsizetype>(kMaxLinkLine)) {
                const std::string why =
                    "request longer than " + std::to_string(kMaxLinkLine) + " bytes";
                if (problem_) problem_("Scheduler link: " + why);
                socket->write(
                    QByteArray::fromStdString(LinkLine({TLinkCommand::Error, why}) + "\n"));
                socket->disconnectFromServer();
                buffer->clear();
            }
        });
    }
}

// ---- the client ----

TLinkAnswer SendLinkRequest(const std::filesystem::path& path, const TLinkMessage& request,
                            int timeoutMs) {
    // Each step waits at most timeoutMs, so the whole call can block for several times that long.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    if (!socket.waitForConnected(timeoutMs))
        return {std::nullopt, "nothing listens on " + path.string()};
    socket.write(QByteArray::fromStdString(LinkLine(request) + "\n"));
    if (!socket.waitForBytesWritten(timeoutMs))
        return {std::nullopt, "cannot send to " + path.string()};
    QByteArray received;
    // Reads until a newline arrives; bytes after the first line are ignored.
    while (!received.contains('\n')) {
        // The size is checked before each wait, so a stream with no newline ends the request
        // instead of growing without end.
        if (received.size() > static_cast<qsizetype>(kMaxLinkLine))
            return {std::nullopt, "the answer on " + path.string() + " is too long"};
        if (!socket.waitForReadyRead(timeoutMs))
            return {std::nullopt, "no answer on " + path.string()};
        received.append(socket.readAll());
    }
    QByteArray line = received.left(received.indexOf('\n'));
    if (line.endsWith('\r')) line.chop(1);
    socket.disconnectFromServer();
    TLinkParse parsed = ParseLinkLine(std::string_view(line.data(), line.size()));
    if (!parsed.Message)
        return {std::nullopt, "the answer on " + path.string() + " is wrong: " + parsed.Error};
    return {std::move(parsed.Message), {}};
}

// Connects with a one-second timeout and aborts at once; any accepted connection counts as
// listening.
bool LinkListening(const std::filesystem::path& path) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    const bool up = socket.waitForConnected(1000);
    socket.abort();
    return up;
}

} // namespace glimar::app
