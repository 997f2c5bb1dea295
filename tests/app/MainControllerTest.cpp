/*
 * Drives TMainController end to end: each fixture case writes project files into a temporary data
 * home, serves pages from a local test site, builds the controller with Make, then issues commands
 * (select, start, pause, stop, queue edits, settings, language switch, close). It checks the
 * controller's state, the recording view, the scripted dialogs and the files left on disk.
 * Downloads run on a thread, so checks after a command either read what changes at once or wait
 * with WaitUntil or RunEnds. The plain TEST cases build a TMainController by hand, always calling
 * Create and then DeferredInit, each with its own TempHome.
 */
#include "ControllerFixture.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "project/ProjectLock.h"
#include "support/FileModes.h"
#include "support/FileTree.h"

#include <deque>

namespace glimar::app {
namespace {

using test::FileTree;

// Adds nothing to ControllerFixture; the TEST_F cases below use its members, such as site, home,
// view, dialogs and controller, and its helpers.
class MainControllerTest : public ControllerFixture {};

// Every key of the settings file: the record's and the window's.
const std::pair<const char*, const char*> kSettingsKeys[] = {
    {"Template", "Default"},
    {"Settings", "bFavStandard"},
    {"Settings", "bFavOther"},
    {"Settings", "bLoadFavOnStartUp"},
    {"Settings", "bBookmUserSelect"},
    {"Settings", "bBookmOther"},
    {"Settings", "bLoadBookmOnStartUp"},
    {"ClipBoard", "Enabled"},
    {"Settings", "bBookmNetscpDir"},
    {"Proxy", "Proxy-Enabled"},
    {"TimeOut", "TimeOut-Enabled"},
    {"ClipBoard", "Type"},
    {"Proxy", "Proxy-Server"},
    {"Proxy", "Proxy-Port"},
    {"Proxy", "Proxy-Username"},
    {"Proxy", "Proxy-PassWord"},
    {"Settings", "strBookmOther"},
    {"Settings", "strFavOther"},
    {"Settings", "SelectedUser"},
    {"Advanced", "DefaultDownloadDir"},
    {"Advanced", "IdentifyAs"},
    {"TimeOut", "TimeOut-Length"},
    {"TimeOut", "Number Of Tries"},
    {"Dial-Up", "ConnType"},
    {"Dial-Up", "UserName"},
    {"Dial-Up", "PassWord"},
    {"Dial-Up", "Entry"},
    {"Dial-Up", "ConnScript"},
    {"Dial-Up", "DisConnScript"},
    {"Dial-Up", "DisConnWndName"},
    {"Advanced", "AlwaysUseDefaultDir"},
    {"Advanced", "AutosaveEnabled"},
    {"Advanced", "AutosaveMinutes"},
    {"Settings", "NumberOfThreads"},
    {"Settings", "AutoCheckForUpdates"},
    {"Docking", "EnableDocking"},
    {"Languages", "Language"},
};

::testing::AssertionResult HoldsEveryKey(const fs::path& file) {
    // Checks presence only, never values, for each pair of kSettingsKeys. Every missing pair is
    // gathered, so one failing EXPECT names them all, for instance "missing: Proxy/Proxy-Port
    // Docking/EnableDocking".
    const TIniFile ini(file.string());
    std::string missing;
    for (const auto& [section, key] : kSettingsKeys) {
        if (!ini.ValueExists(section, key)) missing += std::string(" ") + section + "/" + key;
    }
    // The AssertionResult carries the list into the gtest failure message, which a plain bool
    // could not do.
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing:" << missing;
}

// ---- starting, running and ending ----

TEST_F(MainControllerTest, StartWithEmptyQueueQueuesTheSelectedProjectAndRunsItToTheEnd) {
    // The start page links one page and one image, so the run should find three files, fetch all
    // three and store each one under the host's folder.
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><img src=\"i.gif\">"});
    site.Add("/a.html", {.Body = "page a"});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
    // WriteProject paths name tree nodes; on disk "/Projects/X" sits under home/Projects/Projects,
    // as the later cases that build folders by hand show.
    WriteProject("/Projects/Site", site.Url("/"));
    Make();
    // ASSERT stops the case here, because a null node would make SelectNode and the checks below
    // meaningless.
    ASSERT_TRUE(Node("/Projects/Site"));
    controller->SelectNode(Node("/Projects/Site"));
    // The first status panel shows the selected project's start address before anything runs.
    EXPECT_EQ(controller->StatusPanels()[0], site.Url("/"));
    EXPECT_TRUE(controller->CanStart());

    // With an empty queue, the start command puts the selected project in the queue and runs it,
    // so the queue holds exactly that one node.
    controller->StartDownload();
    EXPECT_TRUE(controller->Running());
    ASSERT_EQ(controller->Queue().Count(), 1u);
    EXPECT_EQ(controller->Queue().Entries()[0].Node, Node("/Projects/Site"));
    // Five rows is the client count a fresh controller starts with; one row exists per client the
    // slider allows.
    EXPECT_EQ(controller->Rows().size(), 5u) << "one row per client of the slider";
    EXPECT_TRUE(controller->QueueAnimating());

    // RunEnds waits for the thread to finish; everything after it checks what the run left behind.
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(
        test::TreeIs(DestinationOf("/Projects/Site"),
                     {{"127.0.0.1/index.html", "<a href=\"a.html\">a</a><img src=\"i.gif\">"},
                      {"127.0.0.1/a.html", "page a"},
                      {"127.0.0.1/i.gif", "GIF89a"}}));
    // The view keeps the last counts it was given, so these are the final numbers: 3 found, 3
    // downloaded, 0 remaining.
    EXPECT_EQ(view.LastCounts.Downloaded, 3);
    EXPECT_EQ(view.LastCounts.Found, 3);
    EXPECT_EQ(view.LastCounts.Remaining, 0);
    // MostRows is the largest row count the view ever saw, so it shows that all five rows were
    // there during the run, although none are left now.
    EXPECT_EQ(view.MostRows, 5u);
    EXPECT_TRUE(view.Parts & vpLog);
    const auto& lines = controller->Log().Lines();
    // The log names each fetched address; a.html's URL proves the linked page was followed.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const TLogLine& line) {
        return line.Text.find(site.Url("/a.html")) != std::string::npos;
    })) << controller->Log().Text();
    // Highlighted lines mark problems in the later cases, so a clean run must have none.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const TLogLine& line) {
        return line.Highlighted;
    })) << controller->Log().Text();

    // The run is over: no thread, no rows, an empty queue, the counters cleared.
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_TRUE(controller->Rows().empty());
    EXPECT_EQ(controller->State(), dsIdle);
    EXPECT_FALSE(controller->QueueAnimating());
    // After the run the counters go back to a default-built TDownloadCounts, not to the last run's
    // numbers.
    EXPECT_EQ(controller->Counts(), TDownloadCounts{});
    EXPECT_EQ(controller->Progress(), 0);
    // The streamed front() is evaluated only when the check fails, which is when Asked is not
    // empty, so it never reads an empty vector.
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();

    // What the run learnt is in the project's file.
    TDownloadProject stored;
    // A freshly loaded project gives an independent view of the file; a nonzero DownloadStart
    // shows that the run wrote its start back.
    stored.LoadFromFile(ProjectFile("/Projects/Site").string());
    EXPECT_NE(stored.DownloadStart, 0);
}

TEST_F(MainControllerTest, EmptyFolderOrNoSelectionStartsNothing) {
    // Empty holds only the folder Inner, and the project Deep lies inside Inner, so Empty has no
    // direct project to queue.
    fs::create_directories(home.Path() / "Projects" / "Projects" / "Empty" / "Inner");
    WriteProject("/Projects/Empty/Inner/Deep", site.Url("/"));
    Make();
    ASSERT_TRUE(Node("/Projects/Empty"));

    // Nothing is selected yet, so the command only shows the information text and queues nothing.
    controller->StartDownload();
    EXPECT_EQ(dialogs.Asked,
              (std::vector<std::string>{"Information: " + Msg(msgNoProjectSelected)}));

    controller->SelectNode(Node("/Projects/Empty"));
    controller->StartDownload();
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_FALSE(controller->QueueAnimating());
    EXPECT_TRUE(site.Requests().empty());
    // Still the single message from the first attempt: an empty folder is refused without a
    // dialog.
    EXPECT_EQ(dialogs.Asked.size(), 1u);
}

TEST_F(MainControllerTest, PauseStopsTheAnimationAtOnceAndResumeGoesOn) {
    // SilentSite with SettingsWithoutTimeOut keeps the run alive until it is stopped, which the
    // waits in this case rely on.
    SilentSite(2);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Slow", site.Url("/"));
    Make();
    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    EXPECT_TRUE(controller->QueueAnimating());
    EXPECT_TRUE(controller->CanPause());
    EXPECT_TRUE(controller->SliderEnabled());

    // Pause stops the queue's animation at once, but the state changes only when the thread
    // answers, so the old state is still visible here.
    controller->PauseDownload();
    // The thread has not answered yet: the state is still the old one.
    EXPECT_FALSE(controller->QueueAnimating());
    EXPECT_EQ(controller->State(), dsRunning);

    // WaitUntil polls the condition; the text names what was awaited if it never comes.
    ASSERT_TRUE(WaitUntil([&] { return controller->State() == dsPaused; }, "paused state"));
    EXPECT_FALSE(controller->SliderEnabled());
    // While paused, start means resume and stop is still allowed, while pause and the slider are
    // not.
    EXPECT_TRUE(controller->CanStart());
    EXPECT_FALSE(controller->CanPause());
    EXPECT_TRUE(controller->CanStop());
    EXPECT_FALSE(controller->QueueAnimating());

    // Resuming restarts the animation at once and reuses the same queue entry; the count staying 1
    // shows nothing was queued again.
    controller->StartDownload();
    EXPECT_TRUE(controller->QueueAnimating());
    ASSERT_TRUE(WaitUntil([&] { return controller->State() == dsRunning; }, "running again"));
    EXPECT_TRUE(controller->SliderEnabled());
    EXPECT_EQ(controller->Queue().Count(), 1u);

    // The stop ends a run that would otherwise wait forever on the silent site.
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(controller->Queue().Empty());
}

TEST_F(MainControllerTest, CancellingTwiceOpensOneShutdownWindow) {
    SilentSite(2);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Slow", site.Url("/"));
    Make();
    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    EXPECT_FALSE(controller->Shutdown().Open);

    // The first stop opens the shutdown window with a fixed text at 0 percent and counts one
    // opening in the view.
    controller->StopDownload();
    EXPECT_TRUE(controller->Shutdown().Open);
    EXPECT_EQ(controller->Shutdown().Text, "Shutdown initiated");
    EXPECT_EQ(controller->Shutdown().Percent, 0);
    EXPECT_EQ(view.ShutdownOpens, 1);

    // Clearing the view's change bits makes it possible to see whether the second stop touches the
    // shutdown window again.
    view.Parts = 0;
    controller->StopDownload();
    EXPECT_FALSE(view.Parts & vpShutdown) << "the open window is left as it is";
    EXPECT_EQ(controller->Shutdown().Text, "Shutdown initiated");

    ASSERT_TRUE(RunEnds());
    // The thread also reports its shutdown, and that report must not open the window a second
    // time.
    EXPECT_EQ(view.ShutdownOpens, 1) << "the thread's own shutdown notice opens no second";
    EXPECT_FALSE(controller->Shutdown().Open);
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_EQ(controller->State(), dsIdle);

    // With no thread left, a stop neither opens the window nor changes anything else.
    controller->StopDownload(); // without a thread: nothing
    EXPECT_FALSE(controller->Shutdown().Open);
}

TEST_F(MainControllerTest, ControllerGoneDuringARunCancelsItAndKeepsItsData) {
    SilentSite(2);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Slow", site.Url("/"));
    WriteProject("/Projects/Next", site.Url("/next/"));
    Make();
    // Stopping the queue while both entries go in keeps the first from starting before the second
    // is queued; releasing it starts Slow.
    controller->SetQueueStopped(true);
    controller->PutInQueue(Node("/Projects/Slow"));
    controller->PutInQueue(Node("/Projects/Next"));
    controller->SetQueueStopped(false);
    ASSERT_TRUE(WaitUntil([&] { return controller->State() == dsRunning; }, "running state"));
    // The thread waits for its state changes to be taken while it ends: a controller that
    // only waited for it would never return.
    controller.reset();
    // Destroying the controller mid-run cancels it and ends the queue, so the second project is
    // never requested.
    EXPECT_EQ(site.Count("/next/"), 0) << "no further entry starts";
    // The cancelled run still wrote its start time to the project file.
    TDownloadProject stored;
    stored.LoadFromFile(ProjectFile("/Projects/Slow").string());
    EXPECT_NE(stored.DownloadStart, 0);
}

// ---- the queue ----

TEST_F(MainControllerTest, RunEndingWhileTheQueueIsStoppedLeavesTheRestAndStartsNothing) {
    site.Add("/a/", {.Body = "a"});
    site.Add("/b/", {.Body = "b"});
    WriteProject("/Projects/A", site.Url("/a/"));
    WriteProject("/Projects/B", site.Url("/b/"));
    Make();
    // A stopped queue accepts entries but never starts one by itself.
    controller->SetQueueStopped(true);
    controller->PutInQueue(Node("/Projects/A"));
    controller->PutInQueue(Node("/Projects/B"));
    EXPECT_FALSE(controller->Running()) << "a stopped queue starts nothing by itself";
    ASSERT_EQ(controller->Queue().Count(), 2u);

    controller->StartDownload(); // the command still runs the first entry
    EXPECT_TRUE(controller->Running());
    ASSERT_TRUE(RunEnds());
    // Only A, the entry that ran, leaves the queue; B waits because the queue is still stopped.
    ASSERT_EQ(controller->Queue().Count(), 1u);
    EXPECT_EQ(controller->Queue().Entries()[0].Node, Node("/Projects/B"));
    EXPECT_FALSE(controller->Running());
    EXPECT_FALSE(controller->QueueAnimating());
    // B's start address was never requested and its destination folder was never made.
    EXPECT_EQ(site.Count("/b/"), 0);
    EXPECT_FALSE(fs::exists(DestinationOf("/Projects/B")));
    EXPECT_TRUE(test::TreeIs(DestinationOf("/Projects/A"), {{"127.0.0.1/a/index.html", "a"}}));
}

TEST_F(MainControllerTest, RemovingTheRunningEntryStopsItAndTheOtherSelectedGoAtOnce) {
    SilentSite(2);
    WriteProject("/Projects/A", site.Url("/"));
    WriteProject("/Projects/B", site.Url("/"));
    WriteProject("/Projects/C", site.Url("/"));
    WriteProject("/Templates/T", site.Url("/"));
    Make();
    // Only projects and folders from the project tree may be dropped on the queue; a template or
    // the templates folder is refused.
    EXPECT_FALSE(controller->CanDropOnQueue(*Node("/Templates/T")));
    EXPECT_FALSE(controller->CanDropOnQueue(*Node("/Templates")));
    EXPECT_TRUE(controller->CanDropOnQueue(*Node("/Projects")));
    ASSERT_TRUE(StartRunning("/Projects/A"));
    // The same project may wait more than once, behind the running one.
    controller->DropOnQueue(*Node("/Projects/B"), -1);
    controller->DropOnQueue(*Node("/Projects/B"), -1);
    controller->DropOnQueue(*Node("/Projects/C"), 0); // behind the running entry
    ASSERT_EQ(controller->Queue().Count(), 4u);
    EXPECT_EQ(controller->Queue().Entries()[0].Node, Node("/Projects/A"));
    EXPECT_EQ(controller->Queue().Entries()[1].Node, Node("/Projects/C"));
    // With the queue stopped, the end of A's run starts nothing, so the order left behind can be
    // read.
    controller->SetQueueStopped(true);

    // From A, C, B, B, index 2 (a B) goes at once and A, the running entry, stays until its run
    // ends: 3 entries now, then C, B after RunEnds.
    controller->RemoveFromQueue({0, 2});
    EXPECT_EQ(controller->Queue().Count(), 3u) << "the running entry waits for its run's end";
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(controller->Queue().Count(), 2u);
    EXPECT_EQ(controller->Queue().Entries()[0].Node, Node("/Projects/C"));
    EXPECT_EQ(controller->Queue().Entries()[1].Node, Node("/Projects/B"));
    EXPECT_FALSE(controller->Running()) << "the stopped queue starts nothing";

    // Without a run the first entry goes at once.
    controller->RemoveFromQueue({0});
    ASSERT_EQ(controller->Queue().Count(), 1u);
    EXPECT_EQ(controller->Queue().Entries()[0].Node, Node("/Projects/B"));
}

TEST_F(MainControllerTest, QueuedProjectsRunOneAfterAnother) {
    site.Add("/a/", {.Body = "<img src=\"a.gif\">"});
    site.Add("/a/a.gif", {.ContentType = "image/gif", .Body = "A"});
    site.Add("/b/", {.Body = "<img src=\"b.gif\">"});
    site.Add("/b/b.gif", {.ContentType = "image/gif", .Body = "B"});
    WriteProject("/Projects/A", site.Url("/a/"));
    WriteProject("/Projects/B", site.Url("/b/"));
    // C sits one folder deeper and must not be queued when its parent's parent folder is queued.
    fs::create_directories(home.Path() / "Projects" / "Projects" / "Sub");
    WriteProject("/Projects/Sub/C", site.Url("/c/"));
    Make();
    controller->SetQueueStopped(true);
    // TopLevel()[0] is the Projects folder; queuing a folder queues its direct projects, A and B
    // here.
    controller->PutInQueue(&*controller->Tree().TopLevel()[0]);
    ASSERT_EQ(controller->Queue().Count(), 2u) << "the folder's direct projects only";
    // The order of A and B within the folder is read from the queue, not assumed.
    const std::string first = controller->Queue().Entries()[0].Node->Name;
    const std::string second = controller->Queue().Entries()[1].Node->Name;

    // Releasing the queue starts the first entry at once; the second follows when the first run
    // ends.
    controller->SetQueueStopped(false);
    EXPECT_TRUE(controller->Running());
    size_t mostEntries = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            mostEntries = std::max(mostEntries, controller->Queue().Count());
            return controller->Queue().Empty() && !controller->Running();
        },
        "both runs' end"));
    EXPECT_TRUE(test::TreeIs(
        DestinationOf("/Projects/A"),
        {{"127.0.0.1/a/index.html", "<img src=\"a.gif\">"}, {"127.0.0.1/a/a.gif", "A"}}));
    EXPECT_TRUE(test::TreeIs(
        DestinationOf("/Projects/B"),
        {{"127.0.0.1/b/index.html", "<img src=\"b.gif\">"}, {"127.0.0.1/b/b.gif", "B"}}));
    // C was never queued, so its address is never asked for.
    EXPECT_EQ(site.Count("/c/"), 0);
    // One after another: every request of the first run comes before any of the second.
    const std::vector<std::string> paths = site.RequestedPaths();
    const auto secondStart = std::find_if(paths.begin(), paths.end(), [&](const auto& path) {
        return path.starts_with("/" + std::string(second == "A" ? "a" : "b"));
    });
    const std::string firstPrefix = "/" + std::string(first == "A" ? "a" : "b");
    EXPECT_TRUE(std::none_of(secondStart, paths.end(),
                             [&](const auto& path) { return path.starts_with(firstPrefix); }));
    // This also proves the second run made requests at all, so the check before it cannot pass on
    // an empty tail.
    EXPECT_NE(secondStart, paths.end());
}

TEST_F(MainControllerTest, AProjectThatAnotherRunHoldsIsRefusedAndTheQueueGoesOn) {
    site.Add("/a/", {.Body = "a"});
    site.Add("/b/", {.Body = "b"});
    WriteProject("/Projects/A", site.Url("/a/"));
    WriteProject("/Projects/B", site.Url("/b/"));
    const fs::path folder = home.Path() / "Projects" / "Projects";
    // A's file text is kept to show that the refused start leaves it unchanged.
    const std::string options = test::TempHome::ReadFile(folder / "A.prj");
    // The test holds A's lock itself, so the controller finds the project running in this very
    // process, and the message names this process's id.
    auto running = std::make_unique<TProjectLock>((folder / "A.prj").string());
    Make();
    controller->SetQueueStopped(true);
    // The held project first, so the refusal must hand over to the next entry.
    controller->PutInQueue(FindNode(controller->Tree(), "/Projects/A"));
    controller->PutInQueue(FindNode(controller->Tree(), "/Projects/B"));
    ASSERT_EQ(controller->Queue().Count(), 2u);

    controller->SetQueueStopped(false);
    // The queue ends only once the refusal has handed over to B and B's run is done.
    ASSERT_TRUE(WaitUntil([&] { return controller->Queue().Empty() && !controller->Running(); },
                          "the queue's end"));
    EXPECT_EQ(dialogs.Asked,
              std::vector<std::string>{"Error: cannot start the download of /Projects/A: the "
                                       "project is running (process " +
                                       std::to_string(::getpid()) + ")"});
    EXPECT_EQ(site.Count("/a/"), 0);
    EXPECT_EQ(test::TempHome::ReadFile(folder / "A.prj"), options);
    EXPECT_TRUE(test::TreeIs(DestinationOf("/Projects/B"), {{"127.0.0.1/b/index.html", "b"}}));
    // The run of B let its lock go; A's stays with its holder until it ends.
    EXPECT_FALSE(fs::exists(folder / "B.prj.lock"));
    EXPECT_TRUE(fs::exists(folder / "A.prj.lock"));
    // Releasing the held lock removes A's lock file.
    running.reset();
    EXPECT_FALSE(fs::exists(folder / "A.prj.lock"));
}

TEST_F(MainControllerTest, ClosingLeavesTheFileOfAProjectThatAnotherProgramRuns) {
    WriteProject("/Projects/A", site.Url("/a/"));
    WriteProject("/Projects/B", site.Url("/b/"));
    const fs::path folder = home.Path() / "Projects" / "Projects";
    Make();
    // Both nodes get an in-memory change, so closing has something to write for each.
    for (const char* path : {"/Projects/A", "/Projects/B"})
        FindNode(controller->Tree(), path)->Project->Destination = "/changed/in/the/window";
    // Another program's run of A holds its lock (taken here: the lock tells no process from
    // another) and writes A's file when it ends.
    const auto running = std::make_unique<TProjectLock>((folder / "A.prj").string());
    // The text is read after the lock is taken, so any write during closing would show as a
    // difference.
    const std::string options = test::TempHome::ReadFile(folder / "A.prj");
    // Closing saves B's change but leaves A's file alone because another holder has it locked.
    ASSERT_TRUE(controller->CloseQuery());
    EXPECT_EQ(test::TempHome::ReadFile(folder / "A.prj"), options);
    TDownloadProject saved;
    saved.LoadFromFile((folder / "B.prj").string());
    EXPECT_EQ(saved.Destination, "/changed/in/the/window");
}

// ---- the client slider ----

TEST_F(MainControllerTest, LoweringTheSliderDuringARunDropsRowsAndIsLockedWhilePaused) {
    SilentSite(12);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Slow", site.Url("/"));
    Make();
    // The client count set before the start decides how many rows the run opens.
    controller->SetClientCount(8);
    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    ASSERT_EQ(controller->Rows().size(), 8u);
    // All eight clients have sent a request to the silent site and are waiting on it.
    ASSERT_TRUE(WaitUntil([&] { return SilentRequests() == 8; }, "eight waiting clients"));

    // Lowering the slider mid-run drops the extra rows at once instead of waiting for those
    // clients to finish.
    controller->SetClientCount(3);
    EXPECT_EQ(controller->Rows().size(), 3u);
    EXPECT_EQ(controller->ClientCount(), 3);
    // Notices for the rows that went are ignored.
    controller->ClientStatus(5, "late");
    // Client 3 is the first index past the three remaining rows, 0 to 2, so this notice is dropped
    // as well.
    controller->ClientURL(3, "http://late/");
    EXPECT_EQ(controller->Rows().size(), 3u);

    // Once paused, the slider is locked so the pool cannot change while the run is held.
    controller->PauseDownload();
    ASSERT_TRUE(WaitUntil([&] { return controller->State() == dsPaused; }, "paused state"));
    EXPECT_FALSE(controller->SliderEnabled());

    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    // The request count stays at the first eight, so the lowered pool sent no new request.
    EXPECT_EQ(SilentRequests(), 8) << "a lowered pool takes no further links";
    EXPECT_TRUE(controller->Rows().empty());
    // After the run the slider is free again and keeps the lowered count of 3.
    EXPECT_TRUE(controller->SliderEnabled());
    EXPECT_EQ(controller->ClientCount(), 3);
}

// ---- closing ----

TEST_F(MainControllerTest, ClosingDuringARunAsksAndKeepsEverythingOnNo) {
    SilentSite(1);
    // The extra settings text makes the run use the German texts, so the confirmation below is in
    // German.
    SettingsWithoutTimeOut("[Languages]\nLanguage=Deutsch\n");
    WriteProject("/Projects/Slow", site.Url("/"));
    // This project never runs; it only carries an unsaved change, to see whether closing saves it.
    WriteProject("/Projects/Other", "http://127.0.0.1:1/");
    // File texts before closing, so a refused close can be shown to write nothing.
    const std::string settingsBefore = TempHome::ReadFile(home.Path() / "HttpGlimar.ini");
    const std::string otherBefore = TempHome::ReadFile(ProjectFile("/Projects/Other"));
    Make();
    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    Node("/Projects/Other")->Project->URL = "http://127.0.0.1:2/changed/";

    // Confirmations holds the answers the scripted dialog gives, in order; false answers no to the
    // question.
    dialogs.Confirmations = {false};
    // On no, closing is refused and the run, the queue, the settings file and the other project's
    // file stay as they were.
    EXPECT_FALSE(controller->CloseQuery());
    EXPECT_EQ(dialogs.Asked,
              (std::vector<std::string>{"Confirm: Ein Download läuft noch, wollen sie diesen "
                                        "abbrechen?"}));
    EXPECT_EQ(TempHome::ReadFile(home.Path() / "HttpGlimar.ini"), settingsBefore);
    EXPECT_EQ(TempHome::ReadFile(ProjectFile("/Projects/Other")), otherBefore);
    EXPECT_TRUE(controller->Running());
    EXPECT_EQ(controller->Queue().Count(), 1u);
    EXPECT_FALSE(controller->Shutdown().Open);

    // On yes, the run is cancelled, the queue emptied, and the settings and the changed project
    // written.
    dialogs.Confirmations = {true};
    EXPECT_TRUE(controller->CloseQuery());
    EXPECT_EQ(dialogs.Asked.size(), 2u);
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_TRUE(HoldsEveryKey(home.Path() / "HttpGlimar.ini"));
    EXPECT_EQ(
        TIniFile((home.Path() / "HttpGlimar.ini").string()).ReadString("Languages", "Language", ""),
        "Deutsch");
    TDownloadProject other;
    other.LoadFromFile(ProjectFile("/Projects/Other").string());
    EXPECT_EQ(other.URL, "http://127.0.0.1:2/changed/");
}

TEST_F(MainControllerTest, ClosingWhenIdleAsksNothingAndLeavesAQueueEmpty) {
    site.Add("/", {.Body = "x"});
    WriteProject("/Projects/A", site.Url("/"));
    Make();
    // A stopped queue holds A without running it, so closing meets a queue that is not empty but
    // no run.
    controller->SetQueueStopped(true);
    controller->PutInQueue(Node("/Projects/A"));
    ASSERT_EQ(controller->Queue().Count(), 1u);
    // With no run, closing asks no question, empties the queue and still writes the whole settings
    // file.
    EXPECT_TRUE(controller->CloseQuery());
    EXPECT_TRUE(dialogs.Asked.empty());
    EXPECT_TRUE(controller->Queue().Empty());
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(HoldsEveryKey(home.Path() / "HttpGlimar.ini"));
}

// ---- settings ----

TProgramSettings ChangedSettings() {
    // A record in which fields are changed from their defaults; the passwords hold an '=', a ';',
    // a space and a non-ASCII letter, characters that matter inside an ini line, so the read back
    // at close tests that they survive.
    TProgramSettings s;
    s.DefaultTemplate = 4;
    s.FavStandard = false;
    s.FavOther = false;
    s.LoadFavOnStartUp = false;
    s.BookmUserSelect = false;
    s.BookmOther = false;
    s.LoadBookmOnStartUp = true;
    s.ClipboardEnabled = false;
    s.BookmNetscpDir = false;
    s.ProxyEnabled = true;
    s.TimeOutEnabled = false;
    s.ClipboardType = 2;
    s.ProxyServer = "proxy.example";
    s.ProxyPort = "8080";
    s.ProxyUsername = "puser";
    s.ProxyPassword = "p=ss wörd";
    s.BookmOtherLocation = "C:\\x\\";
    s.FavOtherLocation = "C:\\fav";
    s.SelectedUser = "someone";
    s.DefaultDownloadDir = "/tmp/dl/";
    s.IdentifyAs = "Mozilla/4.01 (Win95; I)";
    s.TimeOutLength = 45;
    s.NumberOfTries = 7;
    s.ConnType = 2;
    s.DialUpUserName = "duser";
    s.DialUpPassword = "dial;pass";
    s.DialUpEntry = "Work";
    s.ConnScript = "connect --now";
    s.DisConnScript = "disconnect";
    s.DisConnWndName = "Dialer";
    s.AlwaysUseDefaultDir = true;
    s.AutosaveEnabled = false;
    s.AutosaveMinutes = 33;
    return s;
}

TEST_F(MainControllerTest, EverySettingIsWrittenAtCloseAndReadBack) {
    Make();
    // With no settings file yet, both records are default-built.
    EXPECT_EQ(controller->Settings(), TProgramSettings{});
    EXPECT_EQ(controller->WindowSettings(), TWindowSettings{});
    const TProgramSettings changed = ChangedSettings();
    // Guards the case: if the changed record equalled the default, the checks below could pass
    // without any change.
    ASSERT_NE(changed, TProgramSettings{});

    // Cancel leaves the record as it was, whatever the dialog changed.
    dialogs.OnSettings = [&](TProgramSettings& settings) {
        settings = changed;
        return false;
    };
    // The dialog changed its copy but answered cancel, so the record keeps its defaults.
    controller->EditSettings();
    EXPECT_EQ(controller->Settings(), TProgramSettings{});
    dialogs.OnSettings = [&](TProgramSettings& settings) {
        // The dialog must receive the current record, here still the defaults, not the values from
        // the cancelled edit.
        EXPECT_EQ(settings, TProgramSettings{}) << "the dialog starts from the record";
        settings = changed;
        return true;
    };
    controller->EditSettings();
    EXPECT_EQ(controller->Settings(), changed);
    // Editing settings only updates the record; the file is first written by closing.
    EXPECT_FALSE(fs::exists(home.Path() / "HttpGlimar.ini")) << "only closing writes";

    // These four belong to the window's settings, not to the program record, and are written with
    // it at close.
    controller->SetClientCount(7);
    controller->SetAutoCheckForUpdates(false);
    controller->SetDockingEnabled(true);
    ASSERT_TRUE(controller->SwitchLanguage("Deutsch"));
    ASSERT_TRUE(controller->CloseQuery());
    const fs::path file = home.Path() / "HttpGlimar.ini";
    EXPECT_TRUE(HoldsEveryKey(file));
    const std::string text = TempHome::ReadFile(file);
    // Neither password appears in plain text in the file, though both come back intact after the
    // restart below.
    EXPECT_EQ(text.find("p=ss wörd"), std::string::npos) << "passwords are enciphered";
    EXPECT_EQ(text.find("dial;pass"), std::string::npos);

    // Destroying and building again makes the new controller read everything from the file just
    // written.
    controller.reset();
    Make();
    EXPECT_EQ(controller->Settings(), changed);
    EXPECT_EQ(controller->WindowSettings(), (TWindowSettings{.NumberOfThreads = 7,
                                                             .AutoCheckForUpdates = false,
                                                             .EnableDocking = true,
                                                             .Language = "Deutsch"}));
    ASSERT_TRUE(controller->Language());
    EXPECT_EQ(fs::path(controller->Language()->FileName).stem(), "Deutsch");
    // With Deutsch loaded, the Projects folder's caption comes from that language file.
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[0]), "Projekte");
}

TEST(MainControllerSettings, DamagedSettingsFileGivesDefaults) {
    // Three kinds of damage: bytes that are not text, with a zero byte kept by the explicit length
    // 14; values that are not numbers or overflow an int; and keys outside any section, an empty
    // section name and a line of 100000 characters.
    const std::string damaged[] = {
        std::string("\x00\xff\xfe[\x01]\n=\n==\n[", 14),
        "[Settings]\nNumberOfThreads=abc\nbFavStandard=maybe\n[TimeOut]\nTimeOut-Length=+\n"
        "Number Of Tries=3x\n[Advanced]\nAutosaveMinutes=99999999999999999999\n",
        "NumberOfThreads=9\nProxy-Enabled=1\n[]\n" + std::string(100000, 'x') + "\n",
    };
    for (const std::string& content : damaged) {
        // A fresh data home per content, so no case sees a file left by another.
        TempHome home;
        home.WriteFile("HttpGlimar.ini", content);
        ScriptedDialogs dialogs;
        // Create, then DeferredInit, the same order the controller needs in every case built
        // without the fixture.
        TMainController controller(dialogs);
        controller.Create();
        controller.DeferredInit();
        // Shorten keeps the failure message readable for the long or binary contents.
        EXPECT_EQ(controller.Settings(), TProgramSettings{}) << test::Shorten(content);
        EXPECT_EQ(controller.WindowSettings(), TWindowSettings{}) << test::Shorten(content);
        // Damage in the file leads silently to defaults, with no dialog shown.
        EXPECT_TRUE(dialogs.Asked.empty());
    }
}

TEST(MainControllerSettings, ClientCountOutsideTheSliderIsBroughtIntoRange) {
    const struct {
        const char* stored;
        int count;
    } cases[] = {{"0", 1}, {"-4", 1}, {"33", 32}, {"999", 32}, {"1", 1}, {"32", 32}};
    for (const auto& c : cases) {
        TempHome home;
        home.WriteFile("HttpGlimar.ini", std::string("[Settings]\nNumberOfThreads=") + c.stored);
        ScriptedDialogs dialogs;
        TMainController controller(dialogs);
        controller.Create();
        controller.DeferredInit();
        EXPECT_EQ(controller.ClientCount(), c.count) << c.stored;
    }
}

// ---- languages ----

TEST_F(MainControllerTest, LanguageSwitchSavesProjectsAndRenamesTheTopLevelNodes) {
    SilentSite(1);
    SettingsWithoutTimeOut();
    // The data home's language folder is the one the program reads.
    home.WriteFile("languages/Test.lng", "29=Projekte-T\n30=Schnell-T\n31=Vorlagen-T\n");
    home.WriteFile("languages/Zweite.lng", "29=Zweite-P\n");
    WriteProject("/Projects/A", "http://127.0.0.1:1/a/");
    WriteProject("/Quick Projects/Slow", site.Url("/"));
    Make();
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[0]), "Projects");
    // An unsaved change in memory, to show that the switch saves projects before it reads the tree
    // again.
    Node("/Projects/A")->Project->URL = "http://127.0.0.1:1/edited/";
    // Cleared so the view's change bits show only what the switch repaints.
    view.Parts = 0;

    // The switch repaints the texts and the tree, because the top-level captions come from the
    // language.
    ASSERT_TRUE(controller->SwitchLanguage("Test"));
    EXPECT_TRUE(view.Parts & vpTexts);
    EXPECT_TRUE(view.Parts & vpTree);
    const auto& top = controller->Tree().TopLevel();
    EXPECT_EQ(controller->NodeCaption(*top[0]), "Projekte-T");
    EXPECT_EQ(controller->NodeCaption(*top[1]), "Schnell-T");
    EXPECT_EQ(controller->NodeCaption(*top[2]), "Vorlagen-T");
    // The tree came from disk again, with what was changed in memory.
    ASSERT_TRUE(Node("/Projects/A") && Node("/Projects/A")->Project);
    EXPECT_EQ(Node("/Projects/A")->Project->URL, "http://127.0.0.1:1/edited/");
    // A project's caption is its own name and does not change with the language.
    EXPECT_EQ(controller->NodeCaption(*Node("/Projects/A")), "A");
    // Entries the language does not carry are blank; entry 49 is never replaced.
    EXPECT_EQ(Msg(msgNoProjectSelected), "");
    EXPECT_EQ(Msg(msgPasswordsLocked), "Cannot edit passwords as a download is running! "
                                       "Please close all downloads before trying to edit...");

    // While a run exists the switch is refused and the loaded language and captions stay as they
    // were.
    ASSERT_TRUE(StartRunning("/Quick Projects/Slow"));
    EXPECT_FALSE(controller->CanSwitchLanguage());
    EXPECT_FALSE(controller->SwitchLanguage("Zweite"));
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[0]), "Projekte-T");
    EXPECT_EQ(fs::path(controller->Language()->FileName).stem(), "Test");
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    // After the run ends, switching is allowed again and takes effect.
    EXPECT_TRUE(controller->CanSwitchLanguage());
    EXPECT_TRUE(controller->SwitchLanguage("Zweite"));
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[0]), "Zweite-P");
}

TEST_F(MainControllerTest, MissingLanguageFileFallsBackToTheBuiltInTexts) {
    // No language file of this name exists in any folder the program searches.
    home.WriteFile("HttpGlimar.ini", "[Languages]\nLanguage=Klingon\n");
    Make();
    // A null language means the built-in texts are in use.
    EXPECT_EQ(controller->Language(), nullptr);
    // The built-in text of this entry is the German question, while the English file below
    // replaces it with English.
    EXPECT_EQ(Msg(msgDownloadRunningCancel),
              "Ein Download läuft noch, wollen sie diesen abbrechen?");
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[1]), "Quick Projects");
    const auto& lines = controller->Log().Lines();
    // The failure is reported once, as a highlighted log line, never as a dialog.
    ASSERT_EQ(lines.size(), 1u) << controller->Log().Text();
    EXPECT_TRUE(lines[0].Highlighted);
    EXPECT_NE(lines[0].Text.find("Klingon"), std::string::npos) << lines[0].Text;
    EXPECT_NE(lines[0].Text.find("built-in"), std::string::npos) << lines[0].Text;
    // Every folder that was looked in is named, the data home's first.
    for (const fs::path& folder : BundledCandidates("languages"))
        EXPECT_NE(lines[0].Text.find(folder.string()), std::string::npos) << lines[0].Text;
    // The message is the program's own wording, not raw text from the library's error.
    EXPECT_FALSE(HasRawLibraryText(lines[0].Text)) << lines[0].Text;
    EXPECT_TRUE(dialogs.Asked.empty());

    // A language that exists replaces the built-in texts again.
    ASSERT_TRUE(controller->SwitchLanguage("English"));
    EXPECT_EQ(controller->NodeCaption(*controller->Tree().TopLevel()[1]), "Quick Projects");
    EXPECT_EQ(Msg(msgDownloadRunningCancel),
              "A download is still running. Do you want to cancel it?");
}

// ---- unreadable files and an unwritable home ----

TEST_F(MainControllerTest, UnreadableProjectFileKeepsItsNodeAndItsFile) {
    // A link to a file that is not there reads as no file, even for root.
    const fs::path broken = home.Path() / "Projects" / "Projects" / "Broken.prj";
    // The link's target is never created, so the link points at nothing.
    const fs::path target = home.Path() / "elsewhere" / "Broken.prj";
    fs::create_directories(broken.parent_path());
    fs::create_symlink(target, broken);
    Make();
    // The node stays in the tree as a project with no loaded data.
    TProjectNode* node = Node("/Projects/Broken");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Kind, nkProject);
    EXPECT_EQ(node->Project, nullptr);
    const auto& lines = controller->Log().Lines();
    // A single highlighted log line names both the tree path and the file name.
    ASSERT_EQ(lines.size(), 1u) << controller->Log().Text();
    EXPECT_TRUE(lines[0].Highlighted);
    EXPECT_NE(lines[0].Text.find("/Projects/Broken"), std::string::npos) << lines[0].Text;
    EXPECT_NE(lines[0].Text.find("Broken.prj"), std::string::npos) << lines[0].Text;
    EXPECT_FALSE(HasRawLibraryText(lines[0].Text)) << lines[0].Text;

    // A node without project data cannot start; the refusal queues nothing and shows no dialog.
    controller->SelectNode(node);
    controller->StartDownload();
    EXPECT_FALSE(controller->Running());
    EXPECT_TRUE(controller->Queue().Empty());

    // Closing writes no project data for this node, so the link stays a link and its target still
    // does not exist.
    EXPECT_TRUE(controller->CloseQuery());
    EXPECT_TRUE(fs::is_symlink(broken));
    EXPECT_FALSE(fs::exists(target)) << "nothing was written through the link";
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();
}

TEST(MainControllerHome, DataHomeThatCannotBeWrittenIsSaidAtCreation) {
    TempHome home;
    // A regular file where a folder would be needed.
    const fs::path blocker = home.WriteFile("blocker", "a file, not a folder");
    // No folder can ever be made below a regular file, so this data home cannot be created.
    const fs::path unwritable = blocker / "home";
    ::setenv("HTTPGLIMAR_HOME", unwritable.c_str(), 1); // the TempHome puts it back
    ScriptedDialogs dialogs;
    TMainController controller(dialogs);
    controller.Create();
    // Create itself reports the problem, before DeferredInit runs.
    ASSERT_FALSE(dialogs.Asked.empty());
    const std::string& said = dialogs.Asked.front();
    EXPECT_TRUE(said.starts_with("Error: ")) << said;
    EXPECT_NE(said.find(unwritable.string()), std::string::npos) << said;
    // The message is an error naming the path and saying it cannot be written.
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
    EXPECT_FALSE(HasRawLibraryText(said)) << said;
    // Startup still finishes and closing is accepted, though nothing can be saved.
    controller.DeferredInit();
    EXPECT_TRUE(controller.CloseQuery());
    for (const std::string& text : dialogs.Asked)
        EXPECT_FALSE(HasRawLibraryText(text)) << text;
    // The blocking file is left as it was and not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(blocker));
}

TEST(MainControllerHome, ADataHomeThatTheProgramMakesIsTheUsersAlone) {
    // With umask 022 the defaults would let others read; the checks below expect the program to
    // set 0700 and 0600 itself.
    const test::ScopedUmask umask(022);
    TempHome home;
    const fs::path data = home.Path() / "data";
    ::setenv("HTTPGLIMAR_HOME", data.c_str(), 1); // the TempHome puts it back
    ScriptedDialogs dialogs;
    {
        // The inner block ends the controller's life before the modes are checked.
        TMainController controller(dialogs);
        controller.Create();
        controller.DeferredInit();
        EXPECT_TRUE(controller.CloseQuery());
    }
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();
    // ModeText gives the permission bits as octal text.
    EXPECT_EQ(test::ModeText(data), "0700");
    EXPECT_TRUE(fs::is_directory(data / "Projects" / "Quick Projects"));
    EXPECT_TRUE(fs::is_regular_file(data / "HttpGlimar.ini"));
    // An empty result means no entry below the data home has a mode other than 0700 or 0600.
    EXPECT_EQ(test::ModesOtherThan(data, 0700, 0600), "");
}

// ---- passwords and credentials ----

TEST_F(MainControllerTest, PasswordsCannotBeEditedWhileARunExists) {
    SilentSite(1);
    SettingsWithoutTimeOut();
    WriteProject("/Projects/Slow", site.Url("/"));
    Make();
    // With no run, the password dialog opens; the scripted dialogs record it as "Passwords".
    controller->EditPasswords();
    EXPECT_EQ(dialogs.Asked, (std::vector<std::string>{"Passwords"}));

    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    // While a run exists, only the error text is shown and the dialog does not open.
    controller->EditPasswords();
    ASSERT_EQ(dialogs.Asked.size(), 2u);
    EXPECT_EQ(dialogs.Asked[1], "Error: Cannot edit passwords as a download is running! Please "
                                "close all downloads before trying to edit...");
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    // Once the run has ended, editing is allowed again.
    controller->EditPasswords();
    EXPECT_EQ(dialogs.Asked.back(), "Passwords");
}

TEST_F(MainControllerTest, CredentialsPromptCarriesTheRealmAndItsAnswerFetchesThePage) {
    site.Add("/", {.Body = "<a href=\"club.html\">club</a>"});
    // club.html demands a user name and password for the realm "Club".
    site.Add("/club.html", {.Body = "members only", .User = "u", .Password = "p", .Realm = "Club"});
    WriteProject("/Projects/Club", site.Url("/"));
    Make();
    // The scripted prompt checks that it receives the realm and answers with the right login.
    dialogs.OnCredentials = [&](TAuthorizationRecord& request) {
        EXPECT_EQ(request.Realm, "Club");
        request.UserName = "u";
        request.Password = "p";
        return true;
    };
    controller->SelectNode(Node("/Projects/Club"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(dialogs.Asked, (std::vector<std::string>{"Credentials: Club"}));
    EXPECT_TRUE(test::TreeIs(DestinationOf("/Projects/Club"),
                             {{"127.0.0.1/index.html", "<a href=\"club.html\">club</a>"},
                              {"127.0.0.1/club.html", "members only"}}));
    // The first request is refused, then it is sent again with the given login: 2 requests.
    EXPECT_EQ(site.Count("/club.html"), 2) << "refused once, then with the login";
}

TEST_F(MainControllerTest, CancelledCredentialsPromptLeavesThePageOut) {
    site.Add("/", {.Body = "<a href=\"club.html\">club</a>"});
    site.Add("/club.html", {.Body = "members only", .User = "u", .Password = "p", .Realm = "Club"});
    WriteProject("/Projects/Club", site.Url("/"));
    // No OnCredentials answer is set, so the scripted prompt is cancelled.
    Make();
    controller->SelectNode(Node("/Projects/Club"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(dialogs.Asked, (std::vector<std::string>{"Credentials: Club"}));
    EXPECT_TRUE(test::TreeIs(DestinationOf("/Projects/Club"),
                             {{"127.0.0.1/index.html", "<a href=\"club.html\">club</a>"}}));
    // With the prompt cancelled, club.html is requested only once and counted as filtered out, not
    // as downloaded.
    EXPECT_EQ(site.Count("/club.html"), 1);
    EXPECT_EQ(view.LastCounts.FilteredOut, 1);
}

TEST_F(MainControllerTest, AStartPageLeftOutForWantOfAPasswordIsReportedWithTheReason) {
    // Here the start page itself needs the login, and no answer is given.
    site.Add("/", {.Body = "members only", .User = "u", .Password = "p", .Realm = "Club"});
    WriteProject("/Projects/Club", site.Url("/"));
    Make();
    controller->SelectNode(Node("/Projects/Club"));
    controller->StartDownload();
    ASSERT_TRUE(RunEnds());
    const auto& lines = controller->Log().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().Highlighted);
    // The last log line is highlighted and gives the full reason the start address did not arrive.
    EXPECT_EQ(lines.back().Text, "the start address " + site.Url("/") +
                                     " did not arrive: cannot fetch " + site.Url("/") +
                                     ": the server asks for a user name and password for "
                                     "\"Club\" and none was given");

    // Stopped by the user while the start page arrives, the run says nothing of the kind.
    site.Add("/slow", {.Body = std::string(200, 'x'), .PieceSize = 1, .PieceDelayMs = 50});
    // 200 bytes sent one byte every 50 ms take about 10 s, so the stop below lands while the start
    // page is still arriving.
    WriteProject("/Projects/Slow", site.Url("/slow"));
    // A new controller, so the log read below holds nothing from the password run.
    controller.reset();
    Make();
    ASSERT_TRUE(StartRunning("/Projects/Slow"));
    controller->StopDownload();
    ASSERT_TRUE(RunEnds());
    // A stop by the user while the start page is still arriving must not be reported as a start
    // address that did not arrive.
    for (const TLogLine& line : controller->Log().Lines())
        EXPECT_EQ(line.Text.find("did not arrive"), std::string::npos) << line.Text;
}

} // namespace
} // namespace glimar::app
