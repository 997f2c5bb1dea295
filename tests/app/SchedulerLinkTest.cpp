// The scheduler link of the main program: the line format, and the controller answering
// requests over a real local socket in a temporary data home.
#include "app/SchedulerLink.h"

#include "ControllerFixture.h"

#include <QLocalSocket>
#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace glimar::app {
namespace {

// One parse case: the raw line and the message it must turn into.
struct ParseCase {
    std::string Line;
    std::optional<TLinkMessage> Expected; // nothing: the line is refused
};

TEST(SchedulerLinkParseTest, TakesTheLinkLinesAndRefusesTheRest) {
    // The cases mark the edges. The largest 64-bit number is taken and one above it is refused.
    // Command words must be upper case. A missing or non-numeric argument is refused, yet a
    // COPYDATA with none gives an empty path. Only a single space may separate command and
    // argument. Spaces inside a path are kept, but a tab is refused. A line longer than
    // kMaxLinkLine is refused.
    const std::vector<ParseCase> cases = {
        {"QUEUETASK 7", TLinkMessage{TLinkCommand::QueueTask, "7"}},
        {"REQUESTTASK 18446744073709551615",
         TLinkMessage{TLinkCommand::RequestTask, "18446744073709551615"}},
        {"REQUESTPROJECT 3", TLinkMessage{TLinkCommand::RequestProject, "3"}},
        {"SCHEDULEPROJECT 12", TLinkMessage{TLinkCommand::ScheduleProject, "12"}},
        {"COPYDATA /Projects/My Site/Daily",
         TLinkMessage{TLinkCommand::CopyData, "/Projects/My Site/Daily"}},
        {"COPYDATA", TLinkMessage{TLinkCommand::CopyData, ""}},
        {"OK", TLinkMessage{TLinkCommand::Ok, ""}},
        {"OK queued /Projects/A", TLinkMessage{TLinkCommand::Ok, "queued /Projects/A"}},
        {"ERROR no such thing", TLinkMessage{TLinkCommand::Error, "no such thing"}},
        {"", std::nullopt},
        {"HELLO", std::nullopt},
        {"queuetask 7", std::nullopt},
        {"QUEUETASK", std::nullopt},
        {"QUEUETASK -1", std::nullopt},
        {"QUEUETASK 7x", std::nullopt},
        {"QUEUETASK 18446744073709551616", std::nullopt},
        {"REQUESTPROJECT  3", std::nullopt},
        {"COPYDATA /Projects/A\tB", std::nullopt},
        {"COPYDATA " + std::string(kMaxLinkLine, 'a'), std::nullopt},
    };
    // Every line that is taken must be written back by LinkLine to exactly the same text, so each
    // message has one spelling. Every refused line must carry a non-empty reason.
    for (const ParseCase& c : cases) {
        const TLinkParse parsed = ParseLinkLine(c.Line);
        EXPECT_EQ(parsed.Message, c.Expected) << c.Line;
        if (!c.Expected) {
            EXPECT_FALSE(parsed.Error.empty()) << c.Line;
        } else {
            EXPECT_EQ(LinkLine(*parsed.Message), c.Line) << "written back as read";
        }
    }
}

// Adds to ControllerFixture the ways of talking to the controller's listening socket and of
// reading back its queue and log.
class SchedulerLinkTest : public ControllerFixture {
protected:
    // The controller answers on this thread, so the request goes from another one while
    // this one pumps.
    TLinkAnswer Ask(const TLinkMessage& request) {
        // The lambda captures answer and done by reference, so the thread is joined before
        // returning. If WaitUntil gives up, the join still blocks until SendLinkRequest returns.
        const auto socket = MainSocketPath();
        TLinkAnswer answer;
        std::atomic<bool> done = false;
        std::thread client([&] {
            answer = SendLinkRequest(socket, request);
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, "answer"));
        client.join();
        return answer;
    }
    // A raw line, answered with a raw line (empty when none came).
    std::string AskRaw(const std::string& line) {
        const QString socket = QString::fromStdString(MainSocketPath().string());
        std::string answer;
        std::atomic<bool> done = false;
        std::thread client([&] {
            QLocalSocket link;
            link.connectToServer(socket);
            if (link.waitForConnected(10000)) {
                link.write(QByteArray::fromStdString(line));
                link.waitForBytesWritten(10000);
                QByteArray received;
                while (!received.contains('\n') && link.waitForReadyRead(10000))
                    received.append(link.readAll());
                answer = received.toStdString();
            }
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, "raw answer"));
        client.join();
        return answer;
    }
    std::vector<std::string> QueuedPaths() const {
        std::vector<std::string> paths;
        // Gives node paths in the queue's own order, so tests can check what waits behind what.
        for (const TQueueEntry& entry : controller->Queue().Entries())
            paths.push_back(NodePath(entry.Node));
        return paths;
    }
    bool LogHas(const std::string& text) {
        // Matches a substring anywhere in any log line.
        for (const TLogLine& line : controller->Log().Lines())
            if (line.Text.find(text) != std::string::npos) return true;
        return false;
    }
};

// While one project runs, a CopyData request queues a second one behind it and selects it, but
// does not start it. A request whose top-level name differs only in case is refused.
TEST_F(SchedulerLinkTest, PathQueuedDuringARunWaitsBehindIt) {
    SilentSite(2);
    SettingsWithoutTimeOut();
    site.Add("/next/", {.Body = "next"});
    WriteProject("/Projects/Slow", site.Url("/"));
    WriteProject("/Projects/Sites/Next", site.Url("/next/"));
    Make();
    // Without the listener, Ask would have nothing to connect to.
    ASSERT_TRUE(controller->SchedulerLinkListening());
    ASSERT_TRUE(StartRunning("/Projects/Slow"));

    // Folder names are found whatever their case; the top-level name must match exactly.
    const TLinkAnswer answer = Ask({TLinkCommand::CopyData, "/Projects/SITES/next"});
    ASSERT_TRUE(answer.Message) << answer.Error;
    EXPECT_EQ(answer.Message->Command, TLinkCommand::Ok) << answer.Message->Argument;
    EXPECT_EQ(QueuedPaths(), (std::vector<std::string>{"/Projects/Slow", "/Projects/Sites/Next"}));
    EXPECT_EQ(controller->SelectedNode(), Node("/Projects/Sites/Next"));
    EXPECT_EQ(controller->State(), dsRunning);
    EXPECT_EQ(site.Count("/next/"), 0) << "the queued project waits for the run";
    EXPECT_TRUE(dialogs.Asked.empty());

    // Only the first name's case differs here, and the queue must stay at two entries.
    const TLinkAnswer wrongTop = Ask({TLinkCommand::CopyData, "/projects/Sites/Next"});
    ASSERT_TRUE(wrongTop.Message) << wrongTop.Error;
    EXPECT_EQ(wrongTop.Message->Command, TLinkCommand::Error);
    EXPECT_EQ(controller->Queue().Count(), 2u);

    // Stopping the running download lets the queue move on, so the waiting project's page is then
    // fetched.
    controller->StopDownload();
    ASSERT_TRUE(WaitUntil([&] { return site.Count("/next/") > 0; }, "the queued run"));
    ASSERT_TRUE(RunEnds());
}

// An unknown path gets an Error answer, and the same text is shown in an error box prefixed with
// "Error: ". The box is waited for because it may come after the answer.
TEST_F(SchedulerLinkTest, UnknownPathIsAnErrorAndQueuesNothing) {
    WriteProject("/Projects/A", site.Url("/a/"));
    Make();
    const TLinkAnswer answer = Ask({TLinkCommand::CopyData, "/Projects/Gone"});
    ASSERT_TRUE(answer.Message) << answer.Error;
    EXPECT_EQ(*answer.Message,
              (TLinkMessage{TLinkCommand::Error,
                            "Queueing of /Projects/Gone failed, can not find that project!"}));
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.Asked.empty(); }, "error box"));
    EXPECT_EQ(dialogs.Asked,
              (std::vector<std::string>{
                  "Error: Queueing of /Projects/Gone failed, can not find that project!"}));
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_FALSE(controller->Running());
}

TEST_F(SchedulerLinkTest, MalformedRequestIsAnsweredWithAnErrorAndLogged) {
    Make();
    // Two requests go in one write. Because AskRaw stops at the first newline, only the answer to
    // the unknown HELLO is checked.
    const std::string answer = AskRaw("HELLO there\nQUEUETASK 42\n");
    EXPECT_TRUE(answer.starts_with("ERROR unknown request \"HELLO\"\n")) << answer;
    EXPECT_TRUE(LogHas("Scheduler link: unknown request \"HELLO\""));
    // The link still works afterwards, for that connection and for new ones.
    const TLinkAnswer task = Ask({TLinkCommand::QueueTask, "42"});
    ASSERT_TRUE(task.Message) << task.Error;
    // The controller answers QUEUETASK by asking back with REQUESTTASK for the same number.
    EXPECT_EQ(*task.Message, (TLinkMessage{TLinkCommand::RequestTask, "42"}));
    // The line is kMaxLinkLine + 10 characters long and has no newline at all, so it goes past the
    // limit before any line end.
    EXPECT_EQ(AskRaw(std::string(kMaxLinkLine + 10, 'x')).substr(0, 6), "ERROR ");
    EXPECT_TRUE(LogHas("longer than"));
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_TRUE(dialogs.Asked.empty());
}

// A node's token stays the same on each call, and REQUESTPROJECT with it is answered with the
// node's path. After the node is erased from its parent's children, the same token gets an Error
// answer, as does a number that was never given out.
TEST_F(SchedulerLinkTest, NodeTokenNamesItsNodeUntilTheNodeIsGone) {
    WriteProject("/Projects/News/Daily", site.Url("/d/"));
    Make();
    TProjectNode* daily = Node("/Projects/News/Daily");
    ASSERT_NE(daily, nullptr);
    const uint64_t token = controller->NodeToken(daily);
    EXPECT_EQ(controller->NodeToken(daily), token) << "one token per node";

    const TLinkAnswer path = Ask({TLinkCommand::RequestProject, std::to_string(token)});
    ASSERT_TRUE(path.Message) << path.Error;
    EXPECT_EQ(*path.Message, (TLinkMessage{TLinkCommand::CopyData, "/Projects/News/Daily"}));

    // The node is removed from the tree directly, without the controller being told.
    auto& siblings = daily->Parent->Children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [&](const auto& child) { return child.get() == daily; }));
    const TLinkAnswer gone = Ask({TLinkCommand::RequestProject, std::to_string(token)});
    ASSERT_TRUE(gone.Message) << gone.Error;
    EXPECT_EQ(gone.Message->Command, TLinkCommand::Error);
    const TLinkAnswer never = Ask({TLinkCommand::RequestProject, "999"});
    ASSERT_TRUE(never.Message) << never.Error;
    EXPECT_EQ(never.Message->Command, TLinkCommand::Error);
}

TEST_F(SchedulerLinkTest, SocketLeftByACrashedProgramIsReplaced) {
    // A socket file that nobody listens on any more.
    const std::string path = MainSocketPath().string();
    // A socket is bound at the main socket path and then closed without unlinking it, so a socket
    // file remains with no listener behind it. Make must still get the link listening there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is zero-filled by the {} initialiser, and the path is shorter than it, so the
    // copied path stays NUL-terminated.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));

    Make();
    ASSERT_TRUE(controller->SchedulerLinkListening());
    const TLinkAnswer task = Ask({TLinkCommand::QueueTask, "5"});
    ASSERT_TRUE(task.Message) << task.Error;
    EXPECT_EQ(*task.Message, (TLinkMessage{TLinkCommand::RequestTask, "5"}));
}

// ---- "Schedule" ----

class ScheduleTest : public SchedulerLinkTest {
protected:
    // SchedulerProgram and waitMs go into the options the controller is built with; the no-show
    // cases pass 300 to keep the test short.
    void MakeWith(const std::string& schedulerProgram, int waitMs = 15000) {
        controller.reset(); // one controller at a time owns the thread's message loop
        TControllerOptions options;
        options.SchedulerProgram = schedulerProgram;
        options.SchedulerWaitMs = waitMs;
        controller = std::make_unique<TMainController>(dialogs, options);
        view.Attach(*controller);
        controller->Create();
        controller->DeferredInit();
    }
};

// The scheduler program path does not exist, but a TLinkServer already listens on the scheduler
// socket. The controller reaches it there, and no error box appears. Folders and templates cannot
// be scheduled. The selected project reaches the scheduler as SCHEDULEPROJECT with a token. Asking
// for that token then yields the project's path, and nothing is queued.
TEST_F(ScheduleTest, RunningSchedulerGetsATokenThatNamesTheSelectedProject) {
    WriteProject("/Projects/News/Daily", site.Url("/d/"));
    WriteProject("/Templates/Plain", site.Url("/t/"));
    MakeWith((home.Path() / "never-started").string());
    std::vector<TLinkMessage> received;
    TLinkServer scheduler(
        [&](const TLinkMessage& request) {
            received.push_back(request);
            return TLinkMessage{TLinkCommand::Ok, "planning"};
        },
        nullptr);
    // Listen gives nullopt when it succeeds.
    ASSERT_EQ(scheduler.Listen(SchedulerSocketPath()), std::nullopt);

    controller->SelectNode(Node("/Projects/News"));
    EXPECT_FALSE(controller->CanSchedule()) << "a folder";
    controller->SelectNode(Node("/Templates/Plain"));
    EXPECT_FALSE(controller->CanSchedule()) << "a template";
    controller->SelectNode(Node("/Projects/News/Daily"));
    ASSERT_TRUE(controller->CanSchedule());
    controller->ScheduleSelected();
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }, "request at the scheduler"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Command, TLinkCommand::ScheduleProject);

    // What the scheduler does next: it asks which project the token is.
    const TLinkAnswer path = Ask({TLinkCommand::RequestProject, received[0].Argument});
    ASSERT_TRUE(path.Message) << path.Error;
    EXPECT_EQ(*path.Message, (TLinkMessage{TLinkCommand::CopyData, "/Projects/News/Daily"}));
    EXPECT_TRUE(dialogs.Asked.empty());
    EXPECT_TRUE(controller->Queue().Empty());
}

// A scheduler that answers Error has its text shown in one error box starting with "Error: ".
TEST_F(ScheduleTest, SchedulerThatRefusesIsSaid) {
    WriteProject("/Projects/A", site.Url("/a/"));
    MakeWith((home.Path() / "never-started").string());
    TLinkServer scheduler(
        [&](const TLinkMessage&) {
            return TLinkMessage{TLinkCommand::Error, "the plan is full"};
        },
        nullptr);
    ASSERT_EQ(scheduler.Listen(SchedulerSocketPath()), std::nullopt);
    controller->SelectNode(Node("/Projects/A"));
    controller->ScheduleSelected();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.Asked.empty(); }, "error box"));
    ASSERT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_TRUE(dialogs.Asked[0].starts_with("Error: ")) << dialogs.Asked[0];
    EXPECT_NE(dialogs.Asked[0].find("the plan is full"), std::string::npos) << dialogs.Asked[0];
}

// With nothing listening on the scheduler socket, a missing program is said to be one that "cannot
// be started". A program that starts and exits is said to be one that "did not come" within the
// 300 ms wait. The error box is checked straight after ScheduleSelected, with no waiting.
TEST_F(ScheduleTest, SchedulerThatDoesNotComeIsSaid) {
    WriteProject("/Projects/A", site.Url("/a/"));
    struct Case {
        std::string Program;
        std::string Said;
    };
    const std::vector<Case> cases = {
        {(home.Path() / "no-such-scheduler").string(), "cannot be started"},
        {"/bin/true", "did not come"}, // starts, ends, never listens
    };
    for (const Case& c : cases) {
        // The cases share one dialogs recorder, so each starts with it emptied.
        dialogs.Asked.clear();
        MakeWith(c.Program, 300);
        controller->SelectNode(Node("/Projects/A"));
        controller->ScheduleSelected();
        ASSERT_EQ(dialogs.Asked.size(), 1u) << c.Program;
        EXPECT_TRUE(dialogs.Asked[0].starts_with("Error: The scheduler " + c.Program))
            << dialogs.Asked[0];
        EXPECT_NE(dialogs.Asked[0].find(c.Said), std::string::npos) << dialogs.Asked[0];
        EXPECT_FALSE(HasRawLibraryText(dialogs.Asked[0]));
    }
}

} // namespace
} // namespace glimar::app
