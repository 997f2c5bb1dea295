#include "app/SchedulerLink.h"

#include "platform/Paths.h"

#include <QByteArray>
#include <QLocalSocket>
#include <array>
#include <charconv>
#include <utility>

namespace glimar::app {

namespace {

struct TCommandName {
    TLinkCommand Command;
    std::string_view Name;
    bool Numbered; // the argument is a number that must be there
};

constexpr std::array<TCommandName, 7> kCommands{{
    {TLinkCommand::QueueTask, "QUEUETASK", true},
    {TLinkCommand::RequestTask, "REQUESTTASK", true},
    {TLinkCommand::RequestProject, "REQUESTPROJECT", true},
    {TLinkCommand::CopyData, "COPYDATA", false},
    {TLinkCommand::ScheduleProject, "SCHEDULEPROJECT", true},
    {TLinkCommand::Ok, "OK", false},
    {TLinkCommand::Error, "ERROR", false},
}};

std::string Shown(std::string_view text) {
    constexpr size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return text.size() > kShown ? shown + "..." : shown;
}

} // namespace

std::optional<uint64_t> LinkNumber(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

TLinkParse ParseLinkLine(std::string_view line) {
    if (line.empty()) return {std::nullopt, "empty request"};
    if (line.size() > kMaxLinkLine)
        return {std::nullopt, "request longer than " + std::to_string(kMaxLinkLine) + " bytes"};
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {std::nullopt, "control character in request \"" + Shown(line) + "\""};
    const size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    for (const TCommandName& command : kCommands) {
        if (word != command.Name) continue;
        if (command.Numbered && !LinkNumber(argument))
            return {std::nullopt,
                    std::string(command.Name) + " needs a number, not \"" + Shown(argument) + "\""};
        return {TLinkMessage{command.Command, std::string(argument)}, {}};
    }
    return {std::nullopt, "unknown request \"" + Shown(word) + "\""};
}

std::string LinkLine(const TLinkMessage& message) {
    for (const TCommandName& command : kCommands) {
        if (command.Command != message.Command) continue;
        if (message.Argument.empty()) return std::string(command.Name);
        return std::string(command.Name) + " " + message.Argument;
    }
    return "ERROR";
}

std::filesystem::path MainSocketPath() {
    return DataHome() / "httpglimar.socket";
}

std::filesystem::path SchedulerSocketPath() {
    return DataHome() / "httpglimar-scheduler.socket";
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

void TLinkServer::Close() {
    if (!server_) return;
    server_->close();
    server_.reset();
}

std::optional<std::string> TLinkServer::Listen(const std::filesystem::path& path) {
    Close();
    path_ = path;
    const QString name = QString::fromStdString(path.string());
    if (LinkListening(path)) return "another program already listens on " + path.string();
    // Nobody answers: whatever file is there was left by a program that ended without
    // closing its socket.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        std::string why = server_->errorString().toStdString();
        server_.reset();
        return "cannot listen on " + path.string() + ": " + why;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { Accept(); });
    return std::nullopt;
}

void TLinkServer::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0) {
                QByteArray line = buffer->left(end);
                buffer->remove(0, end + 1);
                if (line.endsWith('\r')) line.chop(1);
                const TLinkParse parsed = ParseLinkLine(std::string_view(line.data(), line.size()));
                TLinkMessage answer;
                if (!parsed.Message) {
                    answer = {TLinkCommand::Error, parsed.Error};
                    if (problem_) problem_("Scheduler link: " + parsed.Error);
                } else {
                    answer = handler_(*parsed.Message);
                }
                socket->write(QByteArray::fromStdString(LinkLine(answer) + "\n"));
                socket->flush();
            }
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
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    if (!socket.waitForConnected(timeoutMs))
        return {std::nullopt, "nothing listens on " + path.string()};
    socket.write(QByteArray::fromStdString(LinkLine(request) + "\n"));
    if (!socket.waitForBytesWritten(timeoutMs))
        return {std::nullopt, "cannot send to " + path.string()};
    QByteArray received;
    while (!received.contains('\n')) {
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

bool LinkListening(const std::filesystem::path& path) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path.string()));
    const bool up = socket.waitForConnected(1000);
    socket.abort();
    return up;
}

} // namespace glimar::app
