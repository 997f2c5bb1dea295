/*
 * Tests TLookupCache, which resolves host names on a TMessageLoop. It shares one resolver query
 * among concurrent lookups of a host, keeps a successful answer for its time to live and does not
 * keep failures. CacheOnLoop builds the loop, points its resolver at the hosts file or a test name
 * server, and gives the cache a clock that the test moves by hand. Answers arrive through
 * callbacks run by the loop, so tests pump the loop until the Answer records are filled. They then
 * compare NameLookups, the count of queries the cache started, with the server's own question
 * counts.
 */
#include "platform/LookupCache.h"

#include "support/HostsFile.h"
#include "support/LoopPump.h"
#include "support/SilentNameServer.h"
#include "support/TestNameServer.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace std::chrono_literals;
using test::HostsFile;
using test::PumpUntil;
using test::SilentNameServer;
using test::TestNameServer;

// Filled in by a lookup callback. Error starts at -1, so an answer that never arrived cannot pass
// as success.
struct Answer {
    bool done = false;
    int error = -1;
    std::vector<std::string> addresses;
};

// A loop whose resolver asks the hosts file ("f") or the given name server only, and a
// cache on it with a clock the test moves.
struct CacheOnLoop {
    TMessageLoop loop;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1h;
    TLookupCache cache{loop, [this] { return now; }};
    // Each Answer is held through unique_ptr, so the raw pointers given to callbacks stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<Answer>> answers;

    explicit CacheOnLoop(const std::string& server = "") {
        TResolverConfig config;
        config.Lookups = server.empty() ? "f" : "b";
        config.Servers = server;
        loop.Resolver().Configure(config);
    }
    // Returns the cache's id for the lookup, which Cancel takes, and sets answer to the record the
    // callback will fill.
    uint64_t Ask(const std::string& host, Answer*& answer) {
        answers.push_back(std::make_unique<Answer>());
        answer = answers.back().get();
        return cache.Lookup(host, [answer](int error, std::vector<std::string> addresses) {
            *answer = {true, error, std::move(addresses)};
        });
    }
    // Looks host up and waits for the answer.
    const Answer* Lookup(const std::string& host) {
        Answer* answer = nullptr;
        Ask(host, answer);
        EXPECT_TRUE(PumpUntil(
            loop, [answer] { return answer->done; }, host.c_str()));
        return answer;
    }
};

TEST(LookupCache, OneQuestionServesEveryLookupOfAHostAtOnceAndAfterwards) {
    HostsFile hosts("192.0.2.7 www.glimar.test\n");
    TestNameServer server({{"www.glimar.test", {"192.0.2.7", 300}}});
    // Runs once against the hosts file and once against the test server. Each pass builds a fresh
    // cache, so each should count exactly one name lookup.
    for (const std::string& source : {std::string(), server.Address()}) {
        CacheOnLoop names(source);
        std::vector<const Answer*> together(4);
        for (const Answer*& answer : together) {
            Answer* asked = nullptr;
            names.Ask("www.glimar.test", asked);
            answer = asked;
        }
        // No lookup is answered inside Lookup itself, not even for a host that is already being
        // resolved.
        EXPECT_FALSE(together.front()->done) << "answers come from the loop";
        ASSERT_TRUE(PumpUntil(
            names.loop,
            [&] {
                return std::all_of(together.begin(), together.end(),
                                   [](const Answer* answer) { return answer->done; });
            },
            "the lookups at once"));
        // Three more lookups after the answer has arrived are served from the cache without
        // another query.
        for (int i = 0; i < 3; ++i)
            together.push_back(names.Lookup("www.glimar.test"));
        for (const Answer* answer : together) {
            EXPECT_EQ(answer->error, 0) << source;
            EXPECT_EQ(answer->addresses, std::vector<std::string>{"192.0.2.7"}) << source;
        }
        EXPECT_EQ(names.cache.NameLookups(), 1u) << source;
    }
    // Only the server pass reaches the server, so one question in total means the four concurrent
    // lookups shared it.
    EXPECT_EQ(server.Questions("www.glimar.test"), 1);
}

TEST(LookupCache, AFailureIsNotKept) {
    TestNameServer server({});
    CacheOnLoop names(server.Address());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(names.Lookup("gone.glimar.test")->error, 11001);
    EXPECT_EQ(names.cache.NameLookups(), 2u);
    EXPECT_EQ(server.Questions("gone.glimar.test"), 2);
}

TEST(LookupCache, AnAnswerIsKeptForItsTtlAndTheHostsFilesForGood) {
    HostsFile hosts("192.0.2.9 hosts.glimar.test\n");
    TestNameServer server(
        {{"short.glimar.test", {"192.0.2.1", 60}}, {"zero.glimar.test", {"192.0.2.2", 0}}});
    const struct {
        const char* host;
        bool fromHostsFile;
        std::chrono::seconds later;
        size_t lookups;
    } cases[] = {
        {"short.glimar.test", false, 59s, 1},
        {"short.glimar.test", false, 60s, 2},
        {"zero.glimar.test", false, 0s, 2},
        {"hosts.glimar.test", true, 24h * 365, 1},
    };
    for (const auto& c : cases) {
        CacheOnLoop names(c.fromHostsFile ? "" : server.Address());
        EXPECT_EQ(names.Lookup(c.host)->error, 0) << c.host;
        names.now += c.later;
        const Answer* again = names.Lookup(c.host);
        EXPECT_EQ(again->error, 0) << c.host;
        EXPECT_FALSE(again->addresses.empty()) << c.host;
        EXPECT_EQ(names.cache.NameLookups(), c.lookups) << c.host << " after " << c.later.count();
    }
}

TEST(LookupCache, ACancelledCallerLeavesTheOthersQuery) {
    TestNameServer server({{"www.glimar.test", {"192.0.2.7", 300}}});
    CacheOnLoop names(server.Address());
    Answer *first = nullptr, *cancelled = nullptr, *last = nullptr;
    names.Ask("www.glimar.test", first);
    // The cancelled caller is the middle one of three sharing a query; the two others still get
    // the answer.
    names.cache.Cancel(names.Ask("www.glimar.test", cancelled));
    names.Ask("www.glimar.test", last);
    ASSERT_TRUE(PumpUntil(
        names.loop, [&] { return first->done && last->done; }, "the callers left"));
    EXPECT_EQ(first->error, 0);
    EXPECT_EQ(last->addresses, std::vector<std::string>{"192.0.2.7"});
    // A kept answer cancelled before it arrives does not arrive either.
    Answer* keptCancelled = nullptr;
    // Even an answer already in the cache is delivered through the loop, so cancelling right after
    // Ask keeps it from arriving.
    names.cache.Cancel(names.Ask("www.glimar.test", keptCancelled));
    EXPECT_EQ(names.Lookup("www.glimar.test")->error, 0);
    EXPECT_FALSE(cancelled->done);
    EXPECT_FALSE(keptCancelled->done);
    // Still one query: every lookup after the first answer was served from the cache.
    EXPECT_EQ(names.cache.NameLookups(), 1u);
}

TEST(LookupCache, TheLastCallerCancellingDropsTheQuery) {
    SilentNameServer server;
    CacheOnLoop names(server.Address());
    Answer* answer = nullptr;
    // The only caller cancels at once, yet the query still goes out to the silent server, which
    // never answers it.
    names.cache.Cancel(names.Ask("www.glimar.test", answer));
    ASSERT_TRUE(PumpUntil(
        names.loop, [&] { return server.HasQuery(); }, "the query to go out"));
    // Nobody waits for the dropped query: the next caller asks afresh.
    names.Ask("www.glimar.test", answer);
    // The count of two shows that the second caller started a new query instead of joining the
    // dropped one.
    EXPECT_EQ(names.cache.NameLookups(), 2u);
}

} // namespace
} // namespace glimar
