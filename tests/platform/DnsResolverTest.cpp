#include "platform/DnsResolver.h"

#include "support/LoopPump.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar {
namespace {

using test::PumpUntil;

// A UDP socket on 127.0.0.1 that receives queries and never answers.
struct SilentUdpServer {
    int fd = -1;
    uint16_t port = 0;
    SilentUdpServer() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentUdpServer() { ::close(fd); }
    bool HasQuery() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

TResolverConfig Config(std::string lookups, std::string servers = "", int tries = 0) {
    TResolverConfig config;
    config.Lookups = std::move(lookups);
    config.Servers = std::move(servers);
    config.Tries = tries;
    return config;
}

struct Answer {
    bool done = false;
    int error = -1;
    std::vector<std::string> addresses;
};

TEST(DnsResolver, HostsFileAnswersFromTheLoopNeverInsideLookup) {
    TMessageLoop loop;
    loop.Resolver().Configure(Config("f"));
    Answer answer;
    loop.Resolver().Lookup("localhost", [&](int error, std::vector<std::string> addresses) {
        answer = {true, error, std::move(addresses)};
    });
    EXPECT_FALSE(answer.done);
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return answer.done; }, "localhost"));
    EXPECT_EQ(answer.error, 0);
    ASSERT_FALSE(answer.addresses.empty());
    EXPECT_EQ(answer.addresses.front(), "127.0.0.1");
}

TEST(DnsResolver, FailuresMapToSocketErrors) {
    SilentUdpServer closedPort; // bound, then closed below: its port refuses
    uint16_t refusingPort = closedPort.port;
    ::close(closedPort.fd);
    closedPort.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    struct Case {
        TResolverConfig config;
        const char* host;
        int error;
    } cases[] = {
        {Config("f"), "no-such-host.invalid", 11001},
        {Config("b", "127.0.0.1:" + std::to_string(refusingPort), 1), "no-such-host.invalid",
         11002},
    };
    for (const Case& c : cases) {
        TMessageLoop loop;
        loop.Resolver().Configure(c.config);
        Answer answer;
        loop.Resolver().Lookup(c.host, [&](int error, std::vector<std::string> addresses) {
            answer = {true, error, std::move(addresses)};
        });
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return answer.done; }, c.host));
        EXPECT_EQ(answer.error, c.error) << c.config.Lookups;
        EXPECT_TRUE(answer.addresses.empty());
    }
}

TEST(DnsResolver, ACancelledLookupNeverAnswers) {
    SilentUdpServer server;
    TMessageLoop loop;
    loop.Resolver().Configure(Config("b", "127.0.0.1:" + std::to_string(server.port)));
    bool called = false;
    uint64_t id = loop.Resolver().Lookup("example.invalid", [&](int, auto) { called = true; });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return server.HasQuery(); }, "the query to go out"));
    loop.Resolver().Cancel(id);
    // A second lookup on the same resolver still answers.
    Answer answer;
    loop.Resolver().Configure(Config("f"));
    loop.Resolver().Lookup("localhost", [&](int error, std::vector<std::string> addresses) {
        answer = {true, error, std::move(addresses)};
    });
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return answer.done; }, "localhost"));
    EXPECT_FALSE(called);
    EXPECT_EQ(answer.error, 0);
}

} // namespace
} // namespace glimar
