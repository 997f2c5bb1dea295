/*
 * Tests the message loop's resolver, which is set up from a TResolverConfig of lookup letters,
 * server addresses and tries, and answers each lookup through a callback with an error code and
 * address texts. Answers arrive only while the loop is pumped through PumpUntil, never inside
 * Lookup itself. The cases cover a hosts-file answer, the IPv6 fallback, error codes for two kinds
 * of failure, and a cancelled lookup that must stay silent while a later one answers.
 */
#include "platform/DnsResolver.h"

#include "support/HostsFile.h"
#include "support/LoopPump.h"
#include "support/SilentNameServer.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using test::ClosedUdpPort;
using test::HostsFile;
using test::PumpUntil;
using test::SilentNameServer;

// Servers defaults to empty and Tries to 0, leaving their use to the resolver.
TResolverConfig Config(std::string lookups, std::string servers = "", int tries = 0) {
    TResolverConfig config;
    config.Lookups = std::move(lookups);
    config.Servers = std::move(servers);
    config.Tries = tries;
    return config;
}

struct Answer {
    bool done = false;
    // Starts at -1 so an untouched answer differs from success, which reports 0.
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
    // Lookup has returned, yet the callback has not run: answers come only from the loop.
    EXPECT_FALSE(answer.done);
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return answer.done; }, "localhost"));
    EXPECT_EQ(answer.error, 0);
    ASSERT_FALSE(answer.addresses.empty());
    EXPECT_EQ(answer.addresses.front(), "127.0.0.1");
}

// IPv6 addresses are asked for only when a name has no IPv4 address, so IPv4 hosts are
// looked up as they always were.
TEST(DnsResolver, ANameWithoutIPv4AddressesAnswersWithItsIPv6Ones) {
    HostsFile hosts("::1 v6only.glimar.test\n"
                    "2001:db8::5 both.glimar.test\n"
                    "192.0.2.5 both.glimar.test\n"
                    "192.0.2.6 v4only.glimar.test\n");
    // both.glimar.test has both kinds and must answer with its IPv4 address alone.
    const struct {
        const char* host;
        std::vector<std::string> addresses;
    } cases[] = {
        {"v6only.glimar.test", {"::1"}},
        {"both.glimar.test", {"192.0.2.5"}},
        {"v4only.glimar.test", {"192.0.2.6"}},
    };
    for (const auto& c : cases) {
        TMessageLoop loop;
        loop.Resolver().Configure(Config("f"));
        Answer answer;
        loop.Resolver().Lookup(c.host, [&](int error, std::vector<std::string> addresses) {
            answer = {true, error, std::move(addresses)};
        });
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return answer.done; }, c.host));
        EXPECT_EQ(answer.error, 0) << c.host;
        EXPECT_EQ(answer.addresses, c.addresses) << c.host;
    }
}

TEST(DnsResolver, FailuresMapToSocketErrors) {
    // A UDP port nothing listens on, so a query to it is refused.
    uint16_t refusingPort = ClosedUdpPort();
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
        // The lookups text tells the two cases apart in a failure message.
        EXPECT_EQ(answer.error, c.error) << c.config.Lookups;
        EXPECT_TRUE(answer.addresses.empty());
    }
}

TEST(DnsResolver, ACancelledLookupNeverAnswers) {
    // The server takes queries and never answers, so the lookup stays pending until cancelled.
    SilentNameServer server;
    TMessageLoop loop;
    loop.Resolver().Configure(Config("b", server.Address()));
    bool called = false;
    uint64_t id = loop.Resolver().Lookup("example.invalid", [&](int, auto) { called = true; });
    // Waiting until the query has gone out makes Cancel hit a lookup in flight.
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return server.HasQuery(); }, "the query to go out"));
    loop.Resolver().Cancel(id);
    // A second lookup on the same resolver still answers.
    Answer answer;
    // The same resolver is configured again and asked once more; pumping until that answer arrives
    // gives the cancelled callback its chance to run, and it must not.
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
