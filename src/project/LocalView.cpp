/*
 * Shared ground between the program and its local viewer server. It builds view paths, and it
 * reads and writes the address file, which holds the URL on one line and the process number on the
 * next. ViewerAnswers checks that whatever listens on the recorded port is that very server. It
 * does this with one HTTP/1.0 request over a non-blocking loopback socket, where connect, send and
 * receive all share a single deadline.
 */
#include "project/LocalView.h"

#include "base/Exception.h"
#include "base/FailureText.h"
#include "base/Url.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar {

std::string ViewPath(std::string_view treePath) {
    std::string path = "/view";
    // Any "#" that remains after EscapeURL becomes "%23".
    for (char c : EscapeURL(treePath)) {
        if (c == '#')
            path += "%23";
        else
            path += c;
    }
    return path + ",/";
}

std::filesystem::path ViewerAddressFile() {
    return DataHome() / "webserv.address";
}

std::optional<TViewerAddress> ReadViewerAddress(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string address, pid;
    // Both lines must be present; a file cut after the URL yields nothing.
    if (!std::getline(in, address) || !std::getline(in, pid)) return std::nullopt;
    const std::string prefix = std::string("http://") + ViewerHost + ":";
    if (address.rfind(prefix, 0) != 0 || address.back() != '/') return std::nullopt;
    const std::string port = address.substr(prefix.size(), address.size() - prefix.size() - 1);
    // The length caps and the digits-only check below keep stoi and stol from throwing: at most 5
    // and 9 digits, with no sign.
    if (port.empty() || port.size() > 5 || pid.empty() || pid.size() > 9) return std::nullopt;
    for (char c : port + pid)
        if (c < '0' || c > '9') return std::nullopt;
    TViewerAddress result{std::stoi(port), static_cast<pid_t>(std::stol(pid))};
    // Five digits can still exceed a port: "99999" parses, but is rejected here.
    if (result.Port < 1 || result.Port > 65535 || result.Pid < 1) return std::nullopt;
    return result;
}

void WriteViewerAddress(const std::filesystem::path& file, const TViewerAddress& address) {
    // Writes exactly the two-line form that ReadViewerAddress accepts.
    SavePrivateFile(file, "http://" + std::string(ViewerHost) + ":" + std::to_string(address.Port) +
                              "/\n" + std::to_string(address.Pid) + "\n");
}

namespace {

// A socket that is closed on every path.
struct TSocketHandle {
    int Fd;
    explicit TSocketHandle(int fd) : Fd(fd) {}
    ~TSocketHandle() {
        if (Fd >= 0) ::close(Fd);
    }
    TSocketHandle(const TSocketHandle&) = delete;
    TSocketHandle& operator=(const TSocketHandle&) = delete;
};

// Waits for the events until the deadline; false when it passed first.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The time left is recomputed on every round, so retries after EINTR never wait past the
    // deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        // A poll that returns 0 loops back, finds no time left and returns false.
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

bool ViewerAnswers(const TViewerAddress& server, int timeoutMs) {
    // One deadline bounds connect, send and receive together, so timeoutMs caps the whole probe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    TSocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port));
    ::inet_pton(AF_INET, ViewerHost, &address.sin_addr);
    // A non-blocking connect usually reports EINPROGRESS; writability then signals completion, and
    // SO_ERROR tells whether it succeeded.
    if (::connect(socket.Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !WaitFor(socket.Fd, POLLOUT, deadline)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.Fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) return false;
    }
    const std::string request =
        std::string("GET ") + ViewerIdentityPath + " HTTP/1.0\r\nHost: " + ViewerHost + "\r\n\r\n";
    size_t sent = 0;
    // Partial sends resume at the first unsent byte.
    while (sent < request.size()) {
        if (!WaitFor(socket.Fd, POLLOUT, deadline)) return false;
        const ssize_t n =
            ::send(socket.Fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (n > 0) sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[1024];
    // The identity is short: a few kilobytes are enough to tell ours from another server.
    while (answer.size() < 8192) {
        if (!WaitFor(socket.Fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(socket.Fd, buffer, sizeof buffer, 0);
        // Zero means the server closed the connection, which ends an HTTP/1.0 answer.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    // Requiring more than 13 bytes keeps the status compare at offset 8 in range, as in "HTTP/1.0
    // 200 OK". The body must be exactly the identity, a blank, the recorded process number and a
    // newline, e.g. "httpglimar-webserv 4242\n"; a server with another process number fails.
    const size_t bodyStart = answer.find("\r\n\r\n");
    return answer.size() > 13 && answer.rfind("HTTP/1.", 0) == 0 &&
           answer.compare(8, 5, " 200 ") == 0 && bodyStart != std::string::npos &&
           answer.compare(bodyStart + 4, std::string::npos,
                          std::string(ViewerIdentity) + " " + std::to_string(server.Pid) + "\n") ==
               0;
}

} // namespace glimar
