#pragma once
// An HTTP proxy on 127.0.0.1 for tests, each connection on its own thread. It forwards
// absolute-URI requests ("GET http://127.0.0.1:8080/x HTTP/1.0") to their server and relays
// the answer, and opens CONNECT tunnels, relaying bytes both ways until either side closes.
// It can require a login, and it records every request line with its Proxy-Authorization.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glimar::test {

struct ProxyRequest {
    std::string Line;               // "CONNECT 127.0.0.1:443 HTTP/1.1"
    std::string ProxyAuthorization; // the header's value as sent, empty without one
};

class TestProxy {
public:
    TestProxy();
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // Requests without "Proxy-Authorization: Basic <user:password>" get 407 from now on.
    void RequireLogin(const std::string& user, const std::string& password);
    // CONNECT requests get these bytes (a whole answer) instead of a tunnel.
    void AnswerConnectWith(const std::string& answer);

    std::vector<ProxyRequest> Requests() const;
    // Tunnels opened so far (200 sent after connecting to the target).
    int Tunnels() const { return tunnels_; }

private:
    void Accept();
    void Serve(int client);
    // Sends the request to the target and relays both ways; false when the target refused.
    bool Relay(int client, int target, const std::string& first);
    bool WaitReadable(int fd); // false when stopping
    bool SendAll(int fd, const std::string& bytes);

    int listen_ = -1;
    int stop_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::string login_; // Base64 of "user:password", empty: none required
    std::string connectAnswer_;
    std::vector<ProxyRequest> requests_;
    std::vector<std::thread> connections_;
    std::atomic<int> tunnels_{0};
    std::thread acceptor_;
};

} // namespace glimar::test
