#include "app/DownloadLog.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace glimar::app {
namespace {

std::vector<TLogLine> Linear(const TDownloadLog& log) {
    return {log.Lines().begin(), log.Lines().end()};
}

void Fill(TDownloadLog& log, size_t lines) {
    for (size_t i = 0; i < lines; ++i)
        log.Add("line " + std::to_string(i));
}

TEST(DownloadLog, HighlightedLineAtFiveHundredLinesDropsTheOldestTwo) {
    TDownloadLog log;
    Fill(log, 498);
    log.AddHighlighted("error 1"); // 499 lines: below the mark, nothing goes
    ASSERT_EQ(log.Count(), 499u);
    EXPECT_EQ(log.Lines().front().Text, "line 0");

    log.AddHighlighted("error 2"); // 500: the two oldest go
    ASSERT_EQ(log.Count(), 498u);
    EXPECT_EQ(log.Lines().front().Text, "line 2");
    EXPECT_EQ(log.Lines().back(), (TLogLine{"error 2", true}));
}

TEST(DownloadLog, NormalLinesNeverTrim) {
    TDownloadLog log;
    Fill(log, 1200);
    EXPECT_EQ(log.Count(), 1200u);
    EXPECT_EQ(log.Lines().front().Text, "line 0");
    // Above the mark every highlighted line takes two, however far above.
    log.AddHighlighted("error");
    EXPECT_EQ(log.Count(), 1199u);
    EXPECT_EQ(log.Lines().front().Text, "line 2");
}

TEST(DownloadLog, EmptyNormalTextClearsButEmptyHighlightedTextIsALine) {
    TDownloadLog log;
    log.Add("a");
    log.AddHighlighted("b");
    log.Add("");
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(log.Text(), "");
    log.AddHighlighted("");
    EXPECT_EQ(log.Count(), 1u);
    log.Add("c");
    EXPECT_EQ(log.Text(), "\nc\n");
}

// What a view does with the changes: the same list the log holds.
void Apply(std::vector<TLogLine>& view, const TDownloadLog::TChanges& changes) {
    if (changes.Cleared) view.clear();
    ASSERT_LE(changes.RemovedFront, view.size());
    view.erase(view.begin(), view.begin() + static_cast<ptrdiff_t>(changes.RemovedFront));
    view.insert(view.end(), changes.Appended.begin(), changes.Appended.end());
}

TEST(DownloadLog, ChangesReproduceTheLogAfterRandomMixes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        TDownloadLog log;
        std::vector<TLogLine> view;
        int number = 0;
        for (int step = 0; step < 3000; ++step) {
            const unsigned roll = random() % 1000;
            const std::string text = "l" + std::to_string(number++);
            if (roll < 2) {
                log.Add(""); // clear
            } else if (roll < 600) {
                log.Add(text);
            } else if (roll < 900) {
                log.AddHighlighted(text);
            } else {
                // Sometimes the view draws after every line, sometimes after hundreds, so
                // trims meet lines it has not taken yet.
                ASSERT_NO_FATAL_FAILURE(Apply(view, log.TakeChanges())) << seed;
                ASSERT_EQ(view, Linear(log)) << "seed " << seed << " step " << step;
            }
            if (roll % 7 == 0 && random() % 50 == 0) {
                for (int i = 0; i < 600; ++i)
                    log.Add("bulk" + std::to_string(number++));
            }
        }
        ASSERT_NO_FATAL_FAILURE(Apply(view, log.TakeChanges()));
        EXPECT_EQ(view, Linear(log)) << seed;
        EXPECT_TRUE(log.TakeChanges().Empty());
    }
}

TEST(DownloadLog, TrimOfLinesNotYetTakenIsInvisibleToTheView) {
    TDownloadLog log;
    std::vector<TLogLine> view;
    Fill(log, 499);
    Apply(view, log.TakeChanges());
    log.Add("fresh");            // 500, not taken yet
    log.AddHighlighted("error"); // 501: two old lines go, the view still has them
    TDownloadLog::TChanges changes = log.TakeChanges();
    EXPECT_FALSE(changes.Cleared);
    EXPECT_EQ(changes.RemovedFront, 2u);
    ASSERT_EQ(changes.Appended.size(), 2u);
    Apply(view, changes);
    EXPECT_EQ(view, Linear(log));

    // Everything new since a clear: the trim eats appended lines, not old ones.
    log.Add("");
    Fill(log, 500);
    log.AddHighlighted("error 2");
    changes = log.TakeChanges();
    EXPECT_TRUE(changes.Cleared);
    EXPECT_EQ(changes.RemovedFront, 0u);
    EXPECT_EQ(changes.Appended.size(), 499u);
    Apply(view, changes);
    EXPECT_EQ(view, Linear(log));
}

} // namespace
} // namespace glimar::app
