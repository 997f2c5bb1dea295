/*
 * Runs a scripted TCP server: a background thread accepts loopback connections one at a time and
 * steps each through a script of reads, writes, pauses and waits. Two eventfds link it to the test
 * thread. A write to the stop eventfd makes every later WaitFor report stopping, so Play and Serve
 * unwind and the destructor can join. A write to the gate eventfd releases WaitForGate steps. The
 * recorded requests are shared with the test thread under the mutex, and the counters are atomics.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar::test {

namespace {

// Binds to port 0 on the chosen loopback so the kernel picks a free port, then reads that port
// back with getsockname into the out parameter. It throws on failure, closing the socket if bind
// fails, and returns a bound socket that is not yet listening.
int BindLoopback(int type, uint16_t& port, Loopback loopback = Loopback::IPv4) {
    const int family = loopback == Loopback::IPv6 ? AF_INET6 : AF_INET;
    int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(address).sin_port);
    return fd;
}

bool HasHeaderEnd(const std::string& bytes) {
    return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

} // namespace

// Probes ::1 by binding and closing a stream socket at once; a socket or bind failure arrives as
// the runtime_error caught here.
bool HasIPv6Loopback() {
    uint16_t port = 0;
    try {
        ::close(BindLoopback(SOCK_STREAM, port, Loopback::IPv6));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string LoopbackHost(Loopback loopback) {
    return loopback == Loopback::IPv6 ? "[::1]" : "127.0.0.1";
}

// Binds and releases a port without ever listening on it, so a connect there is expected to be
// refused.
uint16_t ClosedPort() {
    uint16_t port = 0;
    int fd = BindLoopback(SOCK_STREAM, port);
    ::close(fd);
    return port;
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts, Loopback loopback)
    : scripts_(std::move(scripts)), loopback_(loopback) {
    if (scripts_.empty()) throw std::runtime_error("a scripted server needs a script");
    listen_ = BindLoopback(SOCK_STREAM, port_, loopback);
    ::listen(listen_, 64);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    gate_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread starts last, after every descriptor it polls has been created.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    uint64_t one = 1;
    // Nothing ever reads this counter, so the eventfd stays readable and every WaitFor from now on
    // returns false, ending Serve even mid-script. A Pause or a per-byte pause still sleeps to its
    // end first.
    [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listen_);
    ::close(stop_);
    ::close(gate_);
}

void ScriptedServer::OpenGate() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(gate_, &one, sizeof one);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://" + LoopbackHost(loopback_) + ":" + PortText() + path;
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ScriptedServer::WaitFor(int fd, short events) {
    // Stop is checked before the wanted event, so when both are ready at once, stopping wins; the
    // timeout is infinite.
    pollfd fds[2] = {{fd, events, 0}, {stop_, POLLIN, 0}};
    while (true) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

bool ScriptedServer::WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        if (!WaitFor(fd, POLLOUT)) return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps send from
        // blocking, so the loop goes back to WaitFor, where a stop can be seen. Partial sends
        // advance data and shrink length.
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            clientClosed_ = true;
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void ScriptedServer::Serve() {
    for (int index = 0;; ++index) {
        if (!WaitFor(listen_, POLLIN)) return;
        int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        {
            std::lock_guard lock(mutex_);
            // One entry per accepted connection keeps Requests() in step with connections; the
            // entry stays empty unless the script reads a request.
            requests_.emplace_back();
        }
        // Clamps the connection index to the last script: with two scripts, connections 0, 1 and 2
        // play scripts 0, 1 and 1.
        size_t which = std::min<size_t>(static_cast<size_t>(index), scripts_.size() - 1);
        Play(connection, scripts_[which]);
        ::close(connection);
    }
}

void ScriptedServer::Play(int connection, const Script& script) {
    for (const ScriptStep& step : script) {
        switch (step.kind) {
        case ScriptStep::Kind::ReadRequest: {
            std::string request;
            while (!HasHeaderEnd(request)) {
                if (!WaitFor(connection, POLLIN)) return;
                char buffer[4096];
                ssize_t got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // A peer close (0) or a hard error ends the read early, and whatever arrived is
                // still recorded as the request.
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            std::lock_guard lock(mutex_);
            requests_.back() = request;
            break;
        }
        case ScriptStep::Kind::Send:
            if (!WriteAll(connection, step.bytes.data(), step.bytes.size())) return;
            break;
        case ScriptStep::Kind::SendByteByByte:
            for (char byte : step.bytes) {
                if (!WriteAll(connection, &byte, 1)) return;
                // The pause follows every byte, the last one included.
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            }
            break;
        case ScriptStep::Kind::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            break;
        case ScriptStep::Kind::WaitForGate:
            // The gate stays open once opened: its count is never read back.
            if (!WaitFor(gate_, POLLIN)) return;
            break;
        case ScriptStep::Kind::Hold: {
            // Until the client closes (readable with nothing to read) or the server stops.
            while (WaitFor(connection, POLLIN)) {
                char buffer[65536];
                ssize_t got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
                // Data that arrives while holding is read and thrown away; only end of stream or a
                // real error counts as the client closing.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    clientClosed_ = true;
                    return;
                }
            }
            return;
        }
        case ScriptStep::Kind::Close:
            return;
        }
    }
}

} // namespace glimar::test
