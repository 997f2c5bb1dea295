#pragma once
// A name server on 127.0.0.1 (UDP) that receives queries and never answers, so a lookup
// stays pending for as long as a test needs it; and a UDP port that refuses.
#include <cstdint>
#include <string>

namespace glimar::test {

class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // "127.0.0.1:<port>", as a resolver's server list.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // True once a query has arrived (it stays unread).
    bool HasQuery() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A UDP port on 127.0.0.1 that nothing listens on: a query there is refused at once.
uint16_t ClosedUdpPort();

} // namespace glimar::test
