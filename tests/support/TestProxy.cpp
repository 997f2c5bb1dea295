#include "support/TestProxy.h"

#include "base/Base64.h"
#include "base/TextUtils.h"
#include "base/UrlSplit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar::test {

namespace {

// A blocking connection to host:port (a name or a literal, IPv6 with or without brackets);
// -1 when it cannot be made.
int ConnectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string name(HostForLookup(host));
    if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // The hints leave the family unset, so both IPv4 and IPv6 addresses can come back; they are
    // tried in order until one connects.
    for (addrinfo* at = found; at && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

size_t HeaderEnd(const std::string& bytes) {
    size_t crlf = bytes.find("\r\n\r\n");
    size_t lf = bytes.find("\n\n");
    // Picks whichever blank line comes first and returns the offset just past it: "GET /
    // HTTP/1.0\r\n\r\nbody" gives 18, the start of "body". A bare "\n\n" that comes before any
    // "\r\n\r\n" wins.
    if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf)) return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

} // namespace

TestProxy::TestProxy() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("the test proxy cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 64) != 0) {
        ::close(listen_);
        throw std::runtime_error("the test proxy cannot listen on 127.0.0.1");
    }
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    // sin_port was left zero, so the kernel chose the port; getsockname reads it back.
    port_ = ntohs(address.sin_port);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    acceptor_ = std::thread([this] { Accept(); });
}

TestProxy::~TestProxy() {
    uint64_t one = 1;
    // The eventfd is never read, so it stays readable and also ends WaitReadable and Relay in
    // every connection thread.
    [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
    // The acceptor is joined first because it alone appends to connections_, without a lock.
    acceptor_.join();
    // The acceptor has ended: no connection thread is added any more.
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listen_);
    ::close(stop_);
}

void TestProxy::RequireLogin(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    login_ = Base64Encode(user + ":" + password);
}

void TestProxy::AnswerConnectWith(const std::string& answer) {
    std::lock_guard lock(mutex_);
    connectAnswer_ = answer;
}

std::vector<ProxyRequest> TestProxy::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool TestProxy::WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (true) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

bool TestProxy::SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE.
        ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

void TestProxy::Accept() {
    while (WaitReadable(listen_)) {
        int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        connections_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void TestProxy::Serve(int client) {
    std::string bytes;
    size_t end = std::string::npos;
    while ((end = HeaderEnd(bytes)) == std::string::npos) {
        if (!WaitReadable(client)) return;
        char buffer[4096];
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    // Only the head is split; the bytes past end, such as a body or early tunnel data, are kept as
    // rest below.
    std::vector<std::string> lines = SplitAtChar(bytes.substr(0, end), '\n');
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    ProxyRequest request{lines.front(), {}};
    std::string forwarded; // the header lines the target gets
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        if (StartsText("Proxy-Authorization:", lines[i]))
            request.ProxyAuthorization = TrimBlanks(lines[i].substr(20));
        else
            forwarded += lines[i] + "\r\n";
    }
    std::string login, connectAnswer;
    {
        // The request is recorded before the login check, so refused requests also appear in
        // Requests(). The settings are copied so that the rest runs unlocked.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        login = login_;
        connectAnswer = connectAnswer_;
    }
    if (!login.empty() && request.ProxyAuthorization != "Basic " + login) {
        SendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                        "Content-Length: 0\r\n\r\n");
        return;
    }
    const std::vector<std::string> parts = SplitAtChar(request.Line, ' ');
    if (parts.size() != 3) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::string rest = bytes.substr(end);
    if (parts[0] == "CONNECT") {
        if (!connectAnswer.empty()) {
            SendAll(client, connectAnswer);
            return;
        }
        // The last colon splits host from port, so "[::1]:8443" gives "[::1]" and "8443". A target
        // without a colon gets 502.
        const size_t colon = parts[1].rfind(':');
        const int target = colon == std::string::npos
                               ? -1
                               : ConnectTo(parts[1].substr(0, colon), parts[1].substr(colon + 1));
        if (target < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // Counted once the target has connected, before the 200 is sent.
        ++tunnels_;
        if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n"))
            Relay(client, target, rest);
        ::close(target);
        return;
    }
    const TUrlParts url = ParseURL(parts[1]);
    const int target =
        url.Proto == "http" ? ConnectTo(url.Host, url.Port.empty() ? "80" : url.Port) : -1;
    if (target < 0) {
        SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::string path = url.Path.empty() ? "/" : url.Path;
    Relay(client, target,
          parts[0] + " " + path + " " + parts[2] + "\r\n" + forwarded + "\r\n" + rest);
    ::close(target);
}

bool TestProxy::Relay(int client, int target, const std::string& first) {
    // The bytes already read from the client go to the target before relaying starts. The result
    // is false only when that send fails and true for every other end.
    if (!first.empty() && !SendAll(target, first)) return false;
    pollfd fds[3] = {{client, POLLIN, 0}, {target, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (true) {
        int ready = ::poll(fds, 3, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[2].revents) return true;
        for (int side = 0; side < 2; ++side) {
            if (!fds[side].revents) continue;
            char buffer[65536];
            ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            // Either side's end ends the relay; the other side is closed by the caller.
            if (got <= 0) return true;
            if (!SendAll(fds[1 - side].fd, std::string(buffer, static_cast<size_t>(got))))
                return true;
        }
    }
}

} // namespace glimar::test
