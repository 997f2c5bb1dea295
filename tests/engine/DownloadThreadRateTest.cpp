#include "engine/DownloadThread.h"
#include "support/EngineRun.h"

#include <chrono>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// A behaviour check, not a benchmark: the cap makes a lower bound on the run's length.
TEST(DownloadThreadRate, TheRateLimitHoldsTheWholeRunBackWithoutTimingClientsOut) {
    struct Case {
        int32_t rate;
        size_t size;
        uint32_t timeOutMs; // 0: the default
        int atLeastMs;
    };
    const Case cases[] = {
        {512 * 1024, 1024 * 1024, 0, 1500},
        // A hold of the limit lasts longer than this time-out; the held client waits on, and
        // with no tries left a time-out would fail the file.
        {128 * 1024, 384 * 1024, 400, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        StaticSite site;
        const std::string big(c.size, 'x');
        site.Add("/", {.Body = R"(<a href="big.bin">big</a><a href="small.bin">small</a>)"});
        site.Add("/big.bin", {.ContentType = "application/octet-stream", .Body = big});
        site.Add("/small.bin", {.ContentType = "application/octet-stream", .Body = "small"});
        EngineRun run(site.Url("/"));
        run.Project.RateLimit = c.rate;
        run.Timings.TimeOutMs = c.timeOutMs;
        run.Tries = 0;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.Run());
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        const std::string copy = run.File("127.0.0.1/big.bin");
        EXPECT_TRUE(copy == big) << copy.size() << " bytes of " << big.size();
        EXPECT_EQ(run.File("127.0.0.1/small.bin"), "small");
        EXPECT_EQ(run.Window.LastCounts.Fetched, 3);
        EXPECT_EQ(run.Window.LastCounts.Failed, 0);
        EXPECT_TRUE(run.Window.Logged("The run takes at most " + std::to_string(c.rate) +
                                      " bytes per second (the project's rate limit)"));
    }
}

} // namespace
} // namespace glimar
