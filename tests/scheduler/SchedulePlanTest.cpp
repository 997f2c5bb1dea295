// The scheduler's plan: times and intervals as typed, the plan file with damaged lines, and
// the command line over a temporary data home.
#include "scheduler/SchedulePlan.h"

#include "scheduler/SchedulerCore.h"
#include "support/FileModes.h"
#include "support/TempHome.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

namespace glimar::scheduler {
namespace {

constexpr TTime kNow = 1800000000;

TEST(SchedulePlanTest, ReadsWhenAsTyped) {
    struct Case {
        std::string Text;
        std::optional<TTime> Expected;
    };
    const std::vector<Case> cases = {
        {"now", kNow},
        {"+30m", kNow + 1800},
        {"+12h", kNow + 12 * 3600},
        {"+1d", kNow + 86400},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
        {"+30", std::nullopt},
        {"+0m", std::nullopt},
        {"+", std::nullopt},
        {"2026-02-30 10:00", std::nullopt},
        {"2026-13-01 10:00", std::nullopt},
        {"2026-01-01 24:00", std::nullopt},
        {"2026-01-01 10:60", std::nullopt},
        {"2026-1-01 10:00", std::nullopt},
        {"2026-01-01T10:00", std::nullopt},
        {"2026-01-01 10:00 ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseWhen(c.Text, kNow), c.Expected) << "\"" << c.Text << "\"";

    // A date is local time: it reads back as written, and is the time mktime gives.
    for (const std::string text : {"2026-03-04 05:06", "2030-12-31 23:59", "2024-02-29 00:00"}) {
        const auto time = ParseWhen(text, kNow);
        ASSERT_TRUE(time) << text;
        EXPECT_EQ(TimeText(*time), text);
    }
    std::tm parts{};
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 6;
    parts.tm_mday = 15;
    parts.tm_hour = 8;
    parts.tm_min = 45;
    parts.tm_isdst = -1;
    EXPECT_EQ(ParseWhen("2026-07-15 08:45", kNow), static_cast<TTime>(std::mktime(&parts)));
}

TEST(SchedulePlanTest, ReadsIntervalsAsTyped) {
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"90m", 5400},
        {"12h", 43200},
        {"1d", 86400},
        {"7d", 7 * 86400},
        {"0m", std::nullopt},
        {"m", std::nullopt},
        {"10", std::nullopt},
        {"10s", std::nullopt},
        {"-5m", std::nullopt},
        {"1.5h", std::nullopt},
        {"99999999999d", std::nullopt},
        {"", std::nullopt},
        {" 5m", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseInterval(text), expected) << "\"" << text << "\"";
    EXPECT_EQ(IntervalText(5400), "90m");
    EXPECT_EQ(IntervalText(43200), "12h");
    EXPECT_EQ(IntervalText(86400), "1d");
}

TEST(SchedulePlanTest, DamagedLinesAreReportedWithTheirNumbersAndKept) {
    const std::string text = "# a comment\n"
                             "1\t1800000000\t0\t/Projects/A\n"
                             "2\tsoon\t0\t/Projects/B\n"
                             "\n"
                             "3\t1800000100\t3600\tProjects/C\n"
                             "4\t1800000200\t86400\t/Projects/News/Daily\n"
                             "1\t1800000300\t0\t/Projects/Twice\n"
                             "garbage\n";
    const TPlan plan = ParsePlan(text, "scheduler.plan");
    EXPECT_EQ(plan.Entries,
              (std::vector<TPlanEntry>{{1, "/Projects/A", 1800000000, 0},
                                       {4, "/Projects/News/Daily", 1800000200, 86400}}));
    ASSERT_EQ(plan.Problems.size(), 4u);
    EXPECT_NE(plan.Problems[0].find("scheduler.plan line 3: the next time"), std::string::npos)
        << plan.Problems[0];
    EXPECT_NE(plan.Problems[1].find("line 5: the tree path"), std::string::npos);
    EXPECT_NE(plan.Problems[2].find("line 7: the id 1 is used twice"), std::string::npos);
    EXPECT_NE(plan.Problems[3].find("line 8: expected 4 fields"), std::string::npos);

    // Written back, the damaged lines are still there and the entries read the same.
    const TPlan again = ParsePlan(PlanText(plan), "scheduler.plan");
    EXPECT_EQ(again.Entries, plan.Entries);
    EXPECT_EQ(again.DamagedLines, plan.DamagedLines);
    EXPECT_EQ(again.DamagedLines.size(), 4u);
}

TEST(SchedulePlanTest, RepeatingEntryMovesToItsNextPeriodStillToCome) {
    const TPlanEntry daily{1, "/Projects/A", kNow - 10, 86400};
    EXPECT_EQ(NextAfter(daily, kNow), kNow - 10 + 86400);
    const TPlanEntry missed{2, "/Projects/A", kNow - 3 * 3600 - 5, 3600};
    EXPECT_EQ(NextAfter(missed, kNow), kNow - 3 * 3600 - 5 + 4 * 3600);
    const TPlanEntry exact{3, "/Projects/A", kNow, 60};
    EXPECT_EQ(NextAfter(exact, kNow), kNow + 60);
    EXPECT_EQ(NextAfter(TPlanEntry{4, "/Projects/A", kNow, 0}, kNow), std::nullopt);
}

struct CommandResult {
    int Code;
    std::string Out;
    std::string Err;
};

CommandResult Command(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunCommand(arguments, out, err);
    return {code, out.str(), err.str()};
}

TEST(SchedulerCommandTest, AddListRemoveKeepTheFileAndDamagedLines) {
    test::TempHome home;
    home.WriteFile("scheduler.plan", "7\t1800000000\t0\t/Projects/Old\nbroken line\n");

    CommandResult added =
        Command({"add", "/Projects/News/Daily", "--at", "2030-01-02 03:04", "--every", "12h"});
    EXPECT_EQ(added.Code, 0) << added.Err;
    EXPECT_NE(added.Out.find("Entry 8 added"), std::string::npos) << added.Out;
    EXPECT_NE(added.Err.find("line 2"), std::string::npos) << "the damage is said";

    const CommandResult listed = Command({"list"});
    EXPECT_EQ(listed.Code, 0);
    EXPECT_NE(listed.Out.find("7\t"), std::string::npos);
    EXPECT_NE(listed.Out.find("8\t2030-01-02 03:04\tevery 12h\t/Projects/News/Daily"),
              std::string::npos)
        << listed.Out;
    EXPECT_NE(test::TempHome::ReadFile(home.Path() / "scheduler.plan").find("broken line\n"),
              std::string::npos)
        << "a damaged line is not lost";

    EXPECT_EQ(Command({"remove", "7"}).Code, 0);
    const CommandResult missing = Command({"remove", "7"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_EQ(missing.Err.substr(missing.Err.find("There")), "There is no entry 7 to remove.\n");
    const TPlan plan = ReadPlan(home.Path() / "scheduler.plan");
    ASSERT_EQ(plan.Entries.size(), 1u);
    EXPECT_EQ(plan.Entries[0].TreePath, "/Projects/News/Daily");
    EXPECT_EQ(plan.Entries[0].RepeatSeconds, 12 * 3600);
}

TEST(SchedulerCommandTest, ThePlanIsTheUsersAloneWhateverTheUmask) {
    const test::ScopedUmask umask(022);
    test::TempHome home;
    const std::filesystem::path data = home.Path() / "data";
    ::setenv("HTTPGLIMAR_HOME", data.c_str(), 1); // the TempHome puts it back
    const CommandResult added = Command({"add", "/Projects/News/Daily", "--at", "now"});
    EXPECT_EQ(added.Code, 0) << added.Err;
    EXPECT_EQ(test::ModeText(data / "scheduler.plan"), "0600");
    EXPECT_EQ(test::ModesOtherThan(data, 0700, 0600), "");
}

TEST(SchedulerCommandTest, BadInputIsSaidAndChangesNothing) {
    test::TempHome home;
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"add", "/Projects/A"},
        {"add", "/Projects/A", "--at", "yesterday"},
        {"add", "/Projects/A", "--at", "now", "--every", "5s"},
        {"add", "Projects/A", "--at", "now"},
        {"add", "/Projects/A", "--at"},
        {"add", "/Projects/A", "--when", "now"},
        {"remove", "x"},
        {"frobnicate"},
    };
    for (const auto& arguments : bad) {
        const CommandResult result = Command(arguments);
        EXPECT_NE(result.Code, 0) << testing::PrintToString(arguments);
        EXPECT_FALSE(result.Err.empty()) << testing::PrintToString(arguments);
    }
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "scheduler.plan"));
}

} // namespace
} // namespace glimar::scheduler
