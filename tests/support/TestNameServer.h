#pragma once
// A name server on 127.0.0.1 (UDP) that answers A questions from a table, each with its TTL,
// and counts the questions it got by name, so that a test sees how often a name was asked for. A
// name not in the table is unknown (NXDOMAIN); other questions get an empty answer.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace glimar::test {

struct NameRecord {
    std::string Address; // IPv4
    uint32_t Ttl = 0;    // seconds
};

class TestNameServer {
public:
    explicit TestNameServer(std::map<std::string, NameRecord> records);
    ~TestNameServer();
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    // "127.0.0.1:<port>", as a resolver's server list.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The A questions for name received so far.
    int Questions(const std::string& name) const;

private:
    void Serve();

    const std::map<std::string, NameRecord> records_;
    int fd_ = -1;
    int stop_ = -1; // an eventfd that ends Serve
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, int> questions_;
    std::thread thread_;
};

} // namespace glimar::test
