// When the main window checks for updates: silently at the first download start, asking
// once the queue is done, and after an update; what it asks and where failures are said.
#include "ControllerFixture.h"

namespace glimar::app {
namespace {

// The hash given in the description's Sha256 line, next to the package served at
// /updates/p.tar.gz.
constexpr const char* kAbcSum = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class UpdateChecksTest : public ControllerFixture {
protected:
    // The site path of the update description, built from the file name the updater asks for, so
    // request counts and the 404 answer hit the same path.
    std::string descriptionPath;
    // Counts calls of the replaced StartProgram. The stub returns true because the count after
    // incrementing is at least one.
    int starts = 0;
    // Set by OnUpdaterStarted, which marks the hand-over that the agreed-update test waits for.
    bool closing = false;

    void SetUp() override {
        // Points the update host at the test site's /updates/ folder, so each check is a request
        // the site counts.
        SettingsWithoutTimeOut("[Update]\nUpdateHost=" + site.Url("/updates/") + "\n");
        site.Add("/", {.Body = "<p>one page</p>"});
        WriteProject("/Projects/Site", site.Url("/"));
    }
    // The server answers with this description (nothing: none).
    void MakeWith(bool afterUpdate, const std::string& description = {}) {
        TControllerOptions options;
        options.AfterUpdate = afterUpdate;
        options.UpdaterProgram = home.WriteFile("bin/httpglimar-updater", "").string();
        controller = std::make_unique<TMainController>(dialogs, options);
        // The path can only be taken from a constructed controller. It is served before Create and
        // DeferredInit, because a check after an update starts from DeferredInit.
        descriptionPath = "/updates/" + controller->Updater().DescriptionPath().filename().string();
        // StartProgram is replaced, so the hand-over only counts a start and launches nothing.
        controller->Updater().StartProgram = [this](const fs::path&,
                                                    const std::vector<std::string>&,
                                                    std::string&) { return ++starts > 0; };
        controller->OnUpdaterStarted = [this] { closing = true; };
        if (!description.empty()) Serve(description);
        controller->Create();
        controller->DeferredInit();
    }
    void Serve(const std::string& description) {
        site.Add(descriptionPath, {.ContentType = "text/plain", .Body = description});
        site.Add("/updates/p.tar.gz", {.ContentType = "application/gzip", .Body = "abc"});
    }
    [[nodiscard]] ::testing::AssertionResult RunOnce() {
        controller->SelectNode(Node("/Projects/Site"));
        controller->StartDownload();
        return RunEnds();
    }
    bool WasAsked(const std::string& line) const {
        return std::find(dialogs.Asked.begin(), dialogs.Asked.end(), line) != dialogs.Asked.end();
    }
};

const std::string kNewer = "UpdateExists=1\nNewVersion=9.0\nChanges=Faster;Smaller\n"
                           "DatFile=p.tar.gz\nSha256=" +
                           std::string(kAbcSum) + "\n";

TEST_F(UpdateChecksTest, TheFirstStartChecksSilentlyAndTheUserIsAskedWhenTheQueueIsDone) {
    MakeWith(false, kNewer);
    // The single queued answer declines the download question.
    dialogs.Confirmations = {false};
    ASSERT_TRUE(RunOnce());
    ASSERT_TRUE(
        WaitUntil([&] { return WasAsked("Confirm: " + Msg(msgDownloadUpdate)); }, "question"));
    // The silent check fetched the description once. The package was never fetched because the
    // question was declined.
    EXPECT_EQ(site.Count(descriptionPath), 1);
    EXPECT_EQ(site.Count("/updates/p.tar.gz"), 0); // declined
    // Checked once per program run.
    ASSERT_TRUE(RunOnce());
    // A second run makes no second request. The declined update is still offered through
    // CanInstallUpdate, and no program was started.
    EXPECT_EQ(site.Count(descriptionPath), 1);
    EXPECT_TRUE(controller->CanInstallUpdate());
    EXPECT_EQ(starts, 0);
}

TEST_F(UpdateChecksTest, AnAgreedUpdateShowsItsChangesAndHandsOver) {
    MakeWith(false, kNewer);
    dialogs.Confirmations = {true};
    // A check asked for directly, without a download start.
    controller->CheckForUpdate();
    ASSERT_TRUE(WaitUntil([&] { return closing; }, "hand-over"));
    EXPECT_TRUE(WasAsked("Confirm: " + Msg(msgDownloadUpdate)));
    // The Changes value "Faster;Smaller" is shown after a blank line, one semicolon-separated item
    // per line.
    EXPECT_TRUE(WasAsked("Information: " + Msg(msgUpdateChanges, "9.0") + "\n\nFaster\nSmaller"));
    EXPECT_EQ(starts, 1);
}

TEST_F(UpdateChecksTest, AfterAnUpdateTheProgramChecksOnceAndNotAgainAtTheFirstStart) {
    // With AfterUpdate set, DeferredInit starts the check without any download.
    MakeWith(true, "UpdateExists=0\n");
    // The check after the update: interactive, so its window shows.
    ASSERT_TRUE(WaitUntil([&] { return !controller->Updater().Busy(); }, "end of the check"));
    EXPECT_EQ(site.Count(descriptionPath), 1);
    EXPECT_TRUE(controller->Updater().Progress().Open);
    ASSERT_TRUE(RunOnce());
    // The first download start after that check adds no request.
    EXPECT_EQ(site.Count(descriptionPath), 1);
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();
}

TEST_F(UpdateChecksTest, ASilentCheckThatFailsSaysSoInTheLogAndAsksNothing) {
    MakeWith(false);
    // Added after MakeWith, so the silent check at the first start gets a 404 answer.
    site.Add(descriptionPath, {.Status = 404, .Body = "gone"});
    ASSERT_TRUE(RunOnce());
    // The log line names the full description URL and the server's status line.
    const std::string line = "cannot fetch the update description " + site.Url(descriptionPath) +
                             ": the server answered 404 Not Found";
    ASSERT_TRUE(WaitUntil([&] { return controller->Log().Text().find(line) != std::string::npos; },
                          "log line"))
        << controller->Log().Text();
    EXPECT_TRUE(dialogs.Asked.empty()) << dialogs.Asked.front();
}

} // namespace
} // namespace glimar::app
