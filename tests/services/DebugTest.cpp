#include "services/Debug.h"

#include "base/Exception.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace glimar;

namespace {

// Installs a fresh diagnostic log as the sink for one test and puts back the previous sink.
class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = SetReportSink(log_); }
    void TearDown() override { SetReportSink(previous_); }

    std::shared_ptr<TDiagnosticLog> log_ = std::make_shared<TDiagnosticLog>();

private:
    std::shared_ptr<IReportSink> previous_;
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(DiagnosticLogTest, ReportFollowsItsRules) {
    struct Case {
        const char* text;
        bool withException;
        TReportFlag flag;
        Lines lines;
        bool shown;
    };
    const Case cases[] = {
        {"Error in StartDownload ()", false, rfPlain, {"Error in StartDownload ()"}, false},
        // On the text path the exception is not looked at.
        {"Error in LoadProjectTree ()", true, rfPlain, {"Error in LoadProjectTree ()"}, false},
        {"", true, rfPlain, {"boom"}, true},
        {"Warning: A File may not have subfolders #1", false, rfStructureWarning, {}, false},
        {"redirect trace", false, rfRedirectTrace, {}, false},
        {"Warning: A File may not have subfolders #2", true, rfStructureWarning, {"boom"}, true},
        {"", false, rfPlain, {}, false},
    };
    const Exception boom("boom");
    for (const auto& c : cases) {
        log_ = std::make_shared<TDiagnosticLog>();
        SetReportSink(log_);
        report(this, c.text, c.withException ? &boom : nullptr, c.flag);
        EXPECT_EQ(log_->Lines(), c.lines) << c.text << " flag " << int(c.flag);
        EXPECT_EQ(log_->Shown(), c.shown) << c.text << " flag " << int(c.flag);
    }
}

TEST_F(DiagnosticLogTest, NothingHappensWithoutASink) {
    SetReportSink(nullptr);
    const Exception boom("boom");
    report(this, "Error in StartDownload ()", nullptr, rfPlain);
    report(this, "", &boom, rfPlain);
    EXPECT_TRUE(log_->Lines().empty());
    EXPECT_FALSE(log_->Shown());
    EXPECT_EQ(ReportSink(), nullptr);
}

TEST_F(DiagnosticLogTest, AShownLogStaysShownAndTextsDoNotShowIt) {
    report(this, "first", nullptr, rfPlain);
    EXPECT_FALSE(log_->Shown());
    log_->Show();
    report(this, "second", nullptr, rfPlain);
    EXPECT_TRUE(log_->Shown());
    log_->Hide();
    EXPECT_FALSE(log_->Shown());
    EXPECT_EQ(log_->Lines(), (Lines{"first", "second"}));
}

TEST_F(DiagnosticLogTest, ReportsFromOtherThreadsArriveInTheirOrder) {
    constexpr int kThreads = 2;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                report(nullptr, std::to_string(t) + ":" + std::to_string(i), nullptr, rfPlain);
        });
    }
    for (auto& thread : threads)
        thread.join();

    const Lines lines = log_->Lines();
    ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
    int next[kThreads] = {};
    for (const auto& line : lines) {
        const int t = line[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line.substr(2), std::to_string(next[t]++));
    }
}

namespace {

// Records what it receives; can throw, or remove itself as the sink mid-call.
struct RecordingSink : IReportSink {
    explicit RecordingSink(bool* destroyed = nullptr) : destroyed(destroyed) {}
    ~RecordingSink() override {
        if (destroyed) *destroyed = true;
    }
    void AppendLine(const void* from, const std::string& line) override {
        if (removeItself) SetReportSink(nullptr);
        if (destroyed) {
            EXPECT_FALSE(*destroyed);
        }
        sender = from;
        lines.push_back(line);
        if (throws) throw Exception("sink failed");
    }
    void Show() override {
        ++shows;
        if (throws) throw Exception("sink failed");
    }
    bool* destroyed;
    bool throws = false;
    bool removeItself = false;
    const void* sender = nullptr;
    Lines lines;
    int shows = 0;
};

} // namespace

TEST_F(DiagnosticLogTest, PassesTheSenderOnAndSwallowsTheSinksErrors) {
    auto sink = std::make_shared<RecordingSink>();
    sink->throws = true;
    SetReportSink(sink);
    const int caller = 0;
    report(&caller, "Error in ProjectTreeClick ()", nullptr, rfPlain);
    EXPECT_EQ(sink->sender, &caller);
    const Exception boom("boom");
    sink->throws = false;
    report(&caller, "", &boom, rfRedirectTrace);
    EXPECT_EQ(sink->lines, (Lines{"Error in ProjectTreeClick ()", "boom"}));
    EXPECT_EQ(sink->shows, 1);
}

TEST_F(DiagnosticLogTest, ASinkRemovedDuringAReportLivesUntilTheReportEnds) {
    bool destroyed = false;
    {
        auto sink = std::make_shared<RecordingSink>(&destroyed);
        sink->removeItself = true;
        SetReportSink(sink);
    } // the installed pointer is now the only owner
    report(this, "last line", nullptr, rfPlain);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(ReportSink(), nullptr);
}

TEST(DiagnosticLog, CopiesAndMailsItsLines) {
    TDiagnosticLog log;
    EXPECT_EQ(log.ClipboardText(), "");
    EXPECT_EQ(log.MailLink(), "mailto:" + std::string(SupportAddress) + "?subject=Bugs&Body=");

    log.AppendLine(nullptr, "Error in StartDownload ()");
    log.AppendLine(nullptr, "Error in ShowAuthForm() ");
    log.AppendLine(nullptr, "http://a/b?x=1&y=2#top 100%");
    EXPECT_EQ(log.ClipboardText(), "Error in StartDownload ()\r\n"
                                   "Error in ShowAuthForm() \r\n"
                                   "http://a/b?x=1&y=2#top 100%");
    EXPECT_EQ(log.MailLink(), "mailto:" + std::string(SupportAddress) +
                                  "?subject=Bugs&Body="
                                  "Error%20in%20StartDownload%20%28%29%0D%0A"
                                  "Error%20in%20ShowAuthForm%28%29%20%0D%0A"
                                  "http%3A%2F%2Fa%2Fb%3Fx%3D1%26y%3D2%23top%20100%25");
}

TEST(DiagnosticLog, UncaughtExceptionsAreAppendedAndShowTheLog) {
    struct Case {
        std::exception_ptr error;
        Lines lines;
    };
    const Case cases[] = {
        {std::make_exception_ptr(Exception("Access violation")), {"Access violation"}},
        {std::make_exception_ptr(std::runtime_error("bad state")), {"bad state"}},
        {std::make_exception_ptr(42), {"Unknown exception"}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        TDiagnosticLog log;
        log.HandleUncaughtException(c.error);
        EXPECT_EQ(log.Lines(), c.lines);
        EXPECT_EQ(log.Shown(), !c.lines.empty());
    }
}
