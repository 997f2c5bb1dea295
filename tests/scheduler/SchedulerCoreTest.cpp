// Handing due entries to the program over a real local socket in a temporary data home: to a
// listener in this test, and to a stand-in program the scheduler starts itself.
#include "scheduler/SchedulerCore.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace glimar::scheduler {
namespace {

using app::TLinkCommand;
using app::TLinkMessage;

[[nodiscard]] testing::AssertionResult PumpUntil(const std::function<bool()>& done,
                                                 const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000) return testing::AssertionFailure() << "no " << what;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return testing::AssertionSuccess();
}

class SchedulerCoreTest : public testing::Test {
protected:
    test::TempHome home;
    std::vector<std::string> reports;
    const TTime now = static_cast<TTime>(std::time(nullptr));

    // RunDue waits for the answers: it runs on another thread while this one answers.
    bool RunDueBeside(TPlan& plan, const THandOverOptions& options) {
        std::atomic<bool> done = false;
        bool changed = false;
        std::vector<std::string> said;
        std::thread worker([&] {
            changed =
                RunDue(plan, now, options, [&](const std::string& text) { said.push_back(text); });
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, "end of the hand-over"));
        worker.join();
        reports.insert(reports.end(), said.begin(), said.end());
        return changed;
    }
};

TEST_F(SchedulerCoreTest, DueEntriesGoToTheListeningProgramInTimeOrder) {
    std::vector<std::string> received;
    app::TLinkServer program(
        [&](const TLinkMessage& request) -> TLinkMessage {
            received.push_back(app::LinkLine(request));
            return {TLinkCommand::Ok, "queued"};
        },
        nullptr);
    ASSERT_EQ(program.Listen(app::MainSocketPath()), std::nullopt);

    TPlan plan;
    plan.Add("/Projects/Once", now - 10, 0);
    plan.Add("/Projects/Hourly", now - 100, 3600);
    plan.Add("/Projects/Later", now + 600, 0);
    THandOverOptions options;
    options.Program = home.Path() / "not-needed";
    EXPECT_TRUE(RunDueBeside(plan, options));

    EXPECT_EQ(received,
              (std::vector<std::string>{"COPYDATA /Projects/Hourly", "COPYDATA /Projects/Once"}));
    EXPECT_EQ(plan.Entries,
              (std::vector<TPlanEntry>{{2, "/Projects/Hourly", now - 100 + 3600, 3600},
                                       {3, "/Projects/Later", now + 600, 0}}));
    EXPECT_EQ(reports.size(), 2u);

    // Nothing due: nothing sent, nothing changed.
    received.clear();
    EXPECT_FALSE(RunDueBeside(plan, options));
    EXPECT_TRUE(received.empty());
}

TEST_F(SchedulerCoreTest, RefusedEntryStaysAndIsTriedAgainLater) {
    app::TLinkServer program(
        [&](const TLinkMessage& request) -> TLinkMessage {
            return {TLinkCommand::Error,
                    "Queueing of " + request.Argument + " failed, can not find that project!"};
        },
        nullptr);
    ASSERT_EQ(program.Listen(app::MainSocketPath()), std::nullopt);
    TPlan plan;
    plan.Add("/Projects/Gone", now - 1, 0);
    EXPECT_TRUE(RunDueBeside(plan, {}));
    ASSERT_EQ(plan.Entries.size(), 1u);
    EXPECT_EQ(plan.Entries[0].Next, now + kRetrySeconds);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("the program refused /Projects/Gone: Queueing of /Projects/Gone "
                              "failed, can not find that project!"),
              std::string::npos)
        << reports[0];
}

TEST_F(SchedulerCoreTest, ProgramNotRunningIsStartedAndThenTakesTheEntry) {
    TPlan plan;
    plan.Add("/Projects/News/Daily", now - 5, 0);
    THandOverOptions options;
    options.Program = GLIMAR_LINK_STANDIN;
    ASSERT_FALSE(app::LinkListening(app::MainSocketPath()));
    // The stand-in runs in a process of its own: nothing to answer here.
    EXPECT_TRUE(
        RunDue(plan, now, options, [&](const std::string& text) { reports.push_back(text); }));
    EXPECT_TRUE(plan.Entries.empty()) << (reports.empty() ? "" : reports.back());
    EXPECT_EQ(test::TempHome::ReadFile(home.Path() / "queued.txt"), "/Projects/News/Daily\n");
}

TEST_F(SchedulerCoreTest, ProgramThatCannotStartLeavesTheEntryWithAClearReason) {
    TPlan plan;
    plan.Add("/Projects/A", now - 5, 0);
    THandOverOptions options;
    options.Program = home.Path() / "no-such-program";
    EXPECT_TRUE(
        RunDue(plan, now, options, [&](const std::string& text) { reports.push_back(text); }));
    ASSERT_EQ(plan.Entries.size(), 1u);
    EXPECT_EQ(plan.Entries[0].Next, now + kRetrySeconds);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(
        reports[0].find("cannot start " + options.Program.string() + " to hand over /Projects/A"),
        std::string::npos)
        << reports[0];
}

// The program's end of the link on a thread of its own, since the scheduler asks it while
// this thread waits for the answer.
class ProgramOnAThread {
public:
    explicit ProgramOnAThread(app::TLinkServer::Handler handler)
        : thread_([this, handler] {
              QEventLoop loop;
              app::TLinkServer server(handler, nullptr);
              listening_ = !server.Listen(app::MainSocketPath()).has_value();
              loop_ = &loop;
              ready_ = true;
              loop.exec();
          }) {
        while (!ready_)
            std::this_thread::yield();
    }
    ~ProgramOnAThread() {
        // By name: no functor of this binary crosses the threads.
        QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
        thread_.join();
    }
    bool Listening() const { return listening_; }

private:
    std::atomic<bool> ready_ = false;
    std::atomic<bool> listening_ = false;
    QEventLoop* loop_ = nullptr;
    std::thread thread_;
};

TEST_F(SchedulerCoreTest, ServiceAsksWhichProjectTheProgramHandedOver) {
    ProgramOnAThread program([](const TLinkMessage& request) -> TLinkMessage {
        if (request == TLinkMessage{TLinkCommand::RequestProject, "5"})
            return {TLinkCommand::CopyData, "/Projects/News/Daily"};
        return {TLinkCommand::Error, "no project has the token " + request.Argument};
    });
    ASSERT_TRUE(program.Listening());
    TSchedulerService service({}, [&](const std::string& text) { reports.push_back(text); });
    std::vector<std::string> handed;
    service.OnProjectHanded = [&](const std::string& path) { handed.push_back(path); };
    ASSERT_EQ(service.Start(), std::nullopt);

    for (const std::string token : {"5", "6"}) {
        std::atomic<bool> done = false;
        app::TLinkAnswer answer;
        std::thread client([&] {
            answer = app::SendLinkRequest(app::SchedulerSocketPath(),
                                          {TLinkCommand::ScheduleProject, token});
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, "the scheduler's answer"));
        client.join();
        ASSERT_TRUE(answer.Message) << answer.Error;
        EXPECT_EQ(answer.Message->Command, TLinkCommand::Ok);
    }
    ASSERT_TRUE(PumpUntil([&] { return !handed.empty() && !reports.empty(); },
                          "the handed project and the refused token"));
    EXPECT_EQ(handed, std::vector<std::string>{"/Projects/News/Daily"});
    EXPECT_NE(reports.back().find("no project has the token 6"), std::string::npos)
        << reports.back();
}

TEST_F(SchedulerCoreTest, AHandedOverEntryLeavesThePlanFileAndTheWindowIsTold) {
    ProgramOnAThread program([](const TLinkMessage&) -> TLinkMessage {
        return {TLinkCommand::Ok, "queued"};
    });
    ASSERT_TRUE(program.Listening());
    TPlan plan;
    plan.Add("/Projects/Once", now - 1, 0);
    WritePlan(plan, PlanFileName());
    TSchedulerService service({}, [&](const std::string& text) { reports.push_back(text); });
    int told = 0;
    service.OnPlanChanged = [&] { ++told; };
    service.CheckPlan();
    EXPECT_TRUE(ReadPlan(PlanFileName()).Entries.empty());
    EXPECT_EQ(told, 1);
    service.CheckPlan(); // nothing due: nothing to tell
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace glimar::scheduler
