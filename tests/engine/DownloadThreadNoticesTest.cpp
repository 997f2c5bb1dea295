#include "engine/DownloadThread.h"
#include "engine/HttpProt.h"
#include "support/EngineRun.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The number that ends the last trail entry of this kind before `end`; -1 when none.
int64_t LastBefore(const std::vector<std::string>& trail, size_t end, const std::string& kind) {
    for (size_t i = end; i-- > 0;)
        if (StartsWith(trail[i], kind)) return std::stoll(trail[i].substr(trail[i].rfind(' ')));
    return -1;
}

// The number that ends the first trail entry of this kind after `start`; -1 when none.
int64_t FirstAfter(const std::vector<std::string>& trail, size_t start, const std::string& kind) {
    for (size_t i = start + 1; i < trail.size(); ++i)
        if (StartsWith(trail[i], kind)) return std::stoll(trail[i].substr(trail[i].rfind(' ')));
    return -1;
}

// Progress, bytes and counts go out gathered, not once per piece received; their last values
// are exact, and every log line and state still stands where it stood among them.
TEST(DownloadThreadNotices, ALargeBodyGivesFewNoticesWithExactLastValuesInTheirOrder) {
    const std::string page = R"(<a href="big.bin">big</a><a href="small.bin">small</a>)";
    const std::string big(8 * 1024 * 1024, 'x');
    const std::string small = "small";
    StaticSite site;
    site.Add("/", {.Body = page});
    site.Add("/big.bin", {.ContentType = "application/octet-stream", .Body = big});
    site.Add("/small.bin", {.ContentType = "application/octet-stream", .Body = small});
    EngineRun run(site.Url("/"));
    run.Clients = 1; // one row, files in store order
    // Wide enough that a slow (sanitized, busy) build still gathers many pieces per notice;
    // the run itself does not wait for it, its end sends what is left.
    run.Timings.NoticeDelayMs = 1000;
    ASSERT_TRUE(run.Run());
    ASSERT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    ASSERT_TRUE(run.File("127.0.0.1/big.bin") == big);

    const std::vector<std::string>& trail = run.Window.Trail;
    const auto count = [&](const std::string& kind) {
        return std::count_if(trail.begin(), trail.end(),
                             [&](const std::string& entry) { return StartsWith(entry, kind); });
    };
    // Every read takes at most kBodyReadSize bytes; one notice per read would be this many.
    const auto pieces = static_cast<long>(big.size() / THttpCli::kBodyReadSize);
    EXPECT_LT(count("Progress "), pieces / 4);
    EXPECT_LT(count("Bytes "), pieces / 4);
    EXPECT_LT(count("Counts "), pieces / 4);

    const auto total = static_cast<int64_t>(page.size() + big.size() + small.size());
    EXPECT_EQ(run.Window.LastBytes, total);
    EXPECT_EQ(run.Window.LastCounts.Fetched, 3);

    // Each file's line comes after the bytes and the full progress of its last piece, and
    // before the counts that include it.
    const struct {
        std::string path;
        int64_t bytesSoFar;
        int fetchedBefore;
    } files[] = {{"/", static_cast<int64_t>(page.size()), 0},
                 {"/big.bin", static_cast<int64_t>(page.size() + big.size()), 1},
                 {"/small.bin", total, 2}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const auto logged = std::find_if(trail.begin(), trail.end(), [&](const std::string& e) {
            return StartsWith(e, "Log " + site.Url(file.path) + " (") &&
                   e.find("wurde heruntergeladen") != std::string::npos;
        });
        ASSERT_NE(logged, trail.end());
        const auto at = static_cast<size_t>(logged - trail.begin());
        EXPECT_EQ(LastBefore(trail, at, "Bytes "), file.bytesSoFar);
        EXPECT_EQ(LastBefore(trail, at, "Progress 0 "), 100);
        EXPECT_EQ(LastBefore(trail, at, "Counts "), file.fetchedBefore);
        EXPECT_EQ(FirstAfter(trail, at, "Counts "), file.fetchedBefore + 1);
    }
    // The final counts are out before the run shuts down, and nothing follows its end.
    const auto shuttingDown =
        std::find(trail.begin(), trail.end(), "State " + std::to_string(dsShuttingDown));
    ASSERT_NE(shuttingDown, trail.end());
    EXPECT_EQ(LastBefore(trail, static_cast<size_t>(shuttingDown - trail.begin()), "Counts "), 3);
    EXPECT_EQ(trail.back(), "State " + std::to_string(dsIdle));
}

} // namespace
} // namespace glimar
