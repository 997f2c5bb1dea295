#pragma once
// A TCP server on 127.0.0.1 (or ::1) that plays a script for each connection it accepts, on its own
// thread: read the request (recording its bytes), send pieces with pauses between them,
// close, or hold the connection open and never answer. Connections are served one after
// another; each takes the next script, the last script repeats.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glimar::test {

struct ScriptStep {
    enum class Kind { ReadRequest, Send, SendByteByByte, Pause, WaitForGate, Hold, Close };
    Kind kind;
    std::string bytes;
    int pauseMs = 0;
};

using Script = std::vector<ScriptStep>;

// Reads until the blank line that ends a request header (or the client closes).
inline ScriptStep ReadRequest() {
    return {ScriptStep::Kind::ReadRequest, {}, 0};
}
inline ScriptStep Send(std::string bytes) {
    return {ScriptStep::Kind::Send, std::move(bytes), 0};
}
// One write per byte with a pause between, so the reader sees the bytes split.
inline ScriptStep SendByteByByte(std::string bytes, int pauseMs = 1) {
    return {ScriptStep::Kind::SendByteByByte, std::move(bytes), pauseMs};
}
inline ScriptStep Pause(int ms) {
    return {ScriptStep::Kind::Pause, {}, ms};
}
// Waits, reading nothing, until the test calls OpenGate (or the server stops).
inline ScriptStep WaitForGate() {
    return {ScriptStep::Kind::WaitForGate, {}, 0};
}
// Keeps the connection open without sending until the client closes or the server stops.
inline ScriptStep Hold() {
    return {ScriptStep::Kind::Hold, {}, 0};
}
inline ScriptStep Close() {
    return {ScriptStep::Kind::Close, {}, 0};
}

// The loopback address a test server listens on.
enum class Loopback { IPv4, IPv6 };
// Whether this machine can listen on ::1; tests over IPv6 skip without it.
bool HasIPv6Loopback();
// The loopback address as a URL writes it: "127.0.0.1" or "[::1]".
std::string LoopbackHost(Loopback loopback);

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Script> scripts, Loopback loopback = Loopback::IPv4);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // "http://127.0.0.1:<port>" + path ("http://[::1]:<port>" on IPv6)
    std::string Url(const std::string& path = "/") const;

    // The request bytes of each connection so far, in order.
    std::vector<std::string> Requests() const;
    int Connections() const { return connections_; }
    // Lets every connection waiting at WaitForGate go on.
    void OpenGate();
    // True when a client closed its side while the server held or sent.
    bool ClientClosed() const { return clientClosed_; }

private:
    void Serve();
    void Play(int connection, const Script& script);
    bool WaitFor(int fd, short events); // false when stopping
    bool WriteAll(int fd, const char* data, size_t length);

    std::vector<Script> scripts_;
    Loopback loopback_;
    int listen_ = -1;
    int stop_ = -1;
    int gate_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> clientClosed_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound and released).
uint16_t ClosedPort();

} // namespace glimar::test
