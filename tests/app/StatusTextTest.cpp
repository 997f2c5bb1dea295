/*
 * Checks the status-bar text helpers: the per-row size cut to two decimals with trailing zeros
 * dropped, the rate and byte totals printed with two decimals after rounding, and the progress
 * percentage taken from the settled links out of the found ones.
 */
#include "app/StatusText.h"

#include <gtest/gtest.h>

namespace glimar::app {
namespace {

// Bytes are divided by 1024 and cut, not rounded, to two decimals, with trailing zeros dropped.
// For 1000, 0.9765 gives 0.97. For 1035, 1.0107 gives 1.01. For 1034, 1.0098 gives 1.00, shown as
// 1. Zero and negative sizes give an empty text.
TEST(StatusText, ClientSizeIsKilobytesCutToTwoDecimals) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, ""},
        {-1, ""},
        {1000, "0.97 KB"},
        {1536, "1.5 KB"},
        {102400, "100 KB"},
        {1, "0 KB"},
        {1024, "1 KB"},
        {1034, "1 KB"},
        {1035, "1.01 KB"},
        {2047, "1.99 KB"},
        {int64_t{5} << 40, "5368709120 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientSizeText(c.bytes), c.text) << c.bytes;
}

TEST(StatusText, RateAndByteCountShowTwoDecimals) {
    EXPECT_EQ(RateText(0), "0.00 KB/s");
    EXPECT_EQ(RateText(1536), "1.50 KB/s");
    // 1000 / 1024 = 0.9765 rounds up to 0.98 here, where ClientSizeText cuts it to 0.97.
    EXPECT_EQ(RateText(1000), "0.98 KB/s"); // printf rounds, unlike the row's size
    EXPECT_EQ(BytesText(0), "0.00 KB");
    EXPECT_EQ(BytesText(102400), "100.00 KB");
    EXPECT_EQ(BytesText(int64_t{3} << 32), "12582912.00 KB");
}

// The percent is (downloaded + filtered out) × 100 / found, truncated: 1 of 3 gives 33 and 2 of 3
// gives 66. Nothing found gives 0 even with links downloaded.
TEST(StatusText, ProgressIsSettledLinksOfFoundTruncated) {
    const struct {
        int32_t downloaded, filtered, found;
        int percent;
    } cases[] = {
        {10, 5, 60, 25}, {0, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 3, 33}, {2, 0, 3, 66}, {7, 3, 10, 100},
    };
    for (const auto& c : cases) {
        TDownloadCounts counts;
        counts.Downloaded = c.downloaded;
        counts.FilteredOut = c.filtered;
        counts.Found = c.found;
        EXPECT_EQ(ProgressPercent(counts), c.percent)
            << c.downloaded << "+" << c.filtered << " of " << c.found;
    }
}

// The sum, 2,100,000,000, still fits in int32, but times 100 it does not, so the product must be
// formed in a wider type to give 100.
TEST(StatusText, ProgressDoesNotOverflowOnLargeCounts) {
    TDownloadCounts counts;
    counts.Downloaded = 2'000'000'000;
    counts.FilteredOut = 100'000'000;
    counts.Found = 2'100'000'000;
    EXPECT_EQ(ProgressPercent(counts), 100);
}

} // namespace
} // namespace glimar::app
