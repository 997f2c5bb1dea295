// The example plug-ins at work in download runs: a site on 127.0.0.1, the examples copied
// into the data home's "Plugins" folder, loaded, installed and watched through the
// main-window protocol.
#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginAction.h"
#include "plugins/PluginFolder.h"
#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "support/EngineRun.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

namespace {

constexpr const char* kExamples[] = {"CssLinks",   "MailCollector",   "PageExtras",
                                     "LinkFilter", "DownloadHistory", "RuleHits"};

// Counts the lines of a file that may not exist yet.
size_t LineCount(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return 0;
    const std::string text = TempHome::ReadFile(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A window that notes how far the observers' history had got when it saw each state.
struct HistoryWindow : ScriptedWindow {
    std::filesystem::path History;
    std::vector<size_t> HistoryLines;
    void StateChanged(TDownloadState state) override {
        ScriptedWindow::StateChanged(state);
        HistoryLines.push_back(LineCount(History));
    }
};

struct PluginRun : ::testing::Test {
    StaticSite site;
    EngineRun run{site.Root()};
    std::vector<std::string> errors;
    std::unique_ptr<TPluginSystem> plugins;

    PluginRun() {
        const std::filesystem::path dir = run.Home.Path() / "Plugins";
        std::filesystem::create_directories(dir);
        for (const char* name : kExamples)
            std::filesystem::copy_file(ExamplePlugin(name), dir / (std::string(name) + ".so"));
        std::filesystem::create_directories(run.Home.Path() / "Projects");
        // The program's own folder: the data home's "Plugins".
        plugins = std::make_unique<TPluginSystem>();
        plugins->ShowError = [this](const std::string& message) { errors.push_back(message); };
        plugins->InitPlugins();
        plugins->Install();
        ObserveDownloadStates(run.Adapter, *plugins, run.Project);
    }
    ~PluginRun() override {
        run.Thread.reset(); // waits for a run that a failed check left behind
        plugins->DeInitPlugins();
    }

    std::filesystem::path HomeFile(const std::string& name) const { return run.Home.Path() / name; }
};

} // namespace

TEST_F(PluginRun, EveryExampleShowsItsWorkInARun) {
    EXPECT_EQ(plugins->PluginDir(), run.Home.Path() / "Plugins");
    ASSERT_EQ(plugins->Plugins().size(), std::size(kExamples));
    const std::string css = "body { background: url(../img/paper.gif) }\n"
                            "@font-face { src: url(\"fonts/f.woff\") format('woff'); }\n";
    site.Add("/", {.Body = "<html><head><link rel=\"stylesheet\" href=\"css/site.css\">"
                           "<meta http-equiv=\"Refresh\" content=\"5; URL=next.html\">"
                           "<style>body { background: url(img/back.png) }</style></head>"
                           "<body><a href=\"mailto:webmaster@example.org\">Write</a>"
                           "<a href=\"mailto:sales@example.org?subject=Hi\">Sales</a>"
                           "<a href=\"cal.php?month=13\">Calendar</a>"
                           "<a href=\"film.mp4\">Film</a><img src=\"logo.gif\"></body></html>"});
    site.Add("/css/site.css", {.ContentType = "text/css", .Body = css});
    site.Add("/img/paper.gif", {.ContentType = "image/gif", .Body = "GIF89a paper"});
    site.Add("/css/fonts/f.woff", {.ContentType = "font/woff", .Body = "wOFF"});
    site.Add("/next.html", {.Body = "<p>next</p>"});
    site.Add("/img/back.png", {.ContentType = "image/png", .Body = "PNG back"});
    site.Add("/logo.gif", {.ContentType = "image/gif", .Body = "GIF89a logo"});
    site.Add("/cal.php?month=13", {.Body = "<p>calendar</p>"});
    site.Add("/film.mp4", {.ContentType = "video/mp4", .Body = "film"});

    // A rule that notes every GIF in the rule log, through the filter-action plug-in.
    {
        THTTPGlimarRules rules;
        THTTPGlimarRule& rule = rules.AddRule();
        auto& name = rule.Find<TFileNameCondition>();
        name.Enabled = true;
        name.Masks = {"*.gif"};
        TMemoryStream label(std::string(1, '\1') + std::string("\3\0\0\0", 4) + "gif");
        rule.Find<TPluginAction>().LoadFromStream(label);
        rules.SaveToFile(RulesFileName(run.Project));
    }

    run.Project.DownloadBackgrounds = true; // the STYLE element's image is a background
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});
    EXPECT_EQ(errors, std::vector<std::string>{});

    // CssLinks: the style sheet is parsed and saved by the plug-in, its image and font follow.
    EXPECT_EQ(run.File("127.0.0.1/css/site.css"), css);
    EXPECT_EQ(run.File("127.0.0.1/img/paper.gif"), "GIF89a paper");
    EXPECT_EQ(run.File("127.0.0.1/css/fonts/f.woff"), "wOFF");
    // PageExtras: the refresh target and the STYLE element's image.
    EXPECT_EQ(run.File("127.0.0.1/next.html"), "<p>next</p>");
    EXPECT_EQ(run.File("127.0.0.1/img/back.png"), "PNG back");
    // LinkFilter: the query page is never asked for, the video is refused after its header.
    EXPECT_EQ(site.Count("/cal.php?month=13"), 0);
    EXPECT_EQ(site.Count("/film.mp4"), 1);
    EXPECT_FALSE(run.Exists("127.0.0.1/film.mp4"));
    EXPECT_EQ(run.File("127.0.0.1/logo.gif"), "GIF89a logo");
    // RuleHits: one line per GIF downloaded.
    EXPECT_EQ(TempHome::ReadFile(HomeFile("RuleHits.log")), "gif\ngif\n");
    // DownloadHistory: told of the run's start and end through the main window.
    EXPECT_EQ(run.Window.States,
              (std::vector<TDownloadState>{dsInitializing, dsRunning, dsShuttingDown, dsIdle}));
    const std::string url = run.Project.StartURL;
    EXPECT_EQ(TempHome::ReadFile(HomeFile("DownloadHistory.log")),
              "started " + url + " (0 downloaded, 0 filtered out)\nfinished " + url + " (" +
                  std::to_string(run.Project.DownloadedCount) + " downloaded, " +
                  std::to_string(run.Project.FilteredOutCount) + " filtered out)\n");
    // Seven files fetched and the two mail links taken by the plug-in; the query page and
    // the video filtered out.
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{.Downloaded = 9,
                                                      .FilteredOut = 2,
                                                      .Remaining = 0,
                                                      .Found = 11,
                                                      .Fetched = 9,
                                                      .Refused = 2}));

    // MailCollector: the addresses are in the run data and "Show Data" lists them.
    const std::string data = PluginDataFileName(run.Project);
    {
        TkypPak pak(NativePath(data));
        TMemoryStream item;
        ASSERT_TRUE(ReadPakItem(pak, "Mail Collector", item));
        EXPECT_EQ(item.Data(), "webmaster@example.org\nsales@example.org\n");
    }
    IDownloadPluginInterface* collector = nullptr;
    for (auto& plugin : plugins->DownloadRegistry) {
        if (TPluginSystem::NameOf(*plugin.Get()) == "Mail Collector") collector = plugin.Get();
    }
    ASSERT_NE(collector, nullptr);
    testing::internal::CaptureStdout();
    const bool shown = plugins->ShowData(*collector, data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Mail addresses found: 2\n  webmaster@example.org\n  sales@example.org\n");
    EXPECT_TRUE(shown);
}

TEST_F(PluginRun, ASecondRunStartsFromTheStoredRunData) {
    site.Add("/", {.Body = "<a href=\"mailto:first@example.org\">1</a>"});
    ASSERT_TRUE(run.Run());
    site.SetBody("/", "<a href=\"mailto:second@example.org\">2</a>");
    run.Window.IsFinished = false;
    ASSERT_TRUE(run.Run());
    TkypPak pak(NativePath(PluginDataFileName(run.Project)));
    TMemoryStream item;
    ASSERT_TRUE(ReadPakItem(pak, "Mail Collector", item));
    EXPECT_EQ(item.Data(), "first@example.org\nsecond@example.org\n");
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// The adapter tells the observers each state after the window has taken it; the states
// that are not running, paused or finished tell them nothing.
TEST(PluginObservers, HearEveryStateChangeAfterTheWindow) {
    TempHome home;
    std::filesystem::create_directories(home.Path() / "Plugins");
    std::filesystem::copy_file(ExamplePlugin("DownloadHistory"),
                               home.Path() / "Plugins" / "DownloadHistory.so");
    TPluginSystem plugins;
    plugins.InitPlugins();
    TDownloadProject project;
    project.StartURL = "http://www.host.com/";
    project.DownloadedCount = 3;
    TMessageLoop loop;
    HistoryWindow window;
    window.History = home.Path() / "DownloadHistory.log";
    TMainWindowAdapter adapter(loop, window);
    ObserveDownloadStates(adapter, plugins, project);

    for (const TDownloadState state :
         {dsInitializing, dsRunning, dsPaused, dsRunning, dsShuttingDown, dsIdle})
        SendMessage(adapter.Handle(), TMessage(DTM_STATE, 0, state));
    EXPECT_EQ(window.States, (std::vector<TDownloadState>{dsInitializing, dsRunning, dsPaused,
                                                          dsRunning, dsShuttingDown, dsIdle}));
    EXPECT_EQ(window.HistoryLines, (std::vector<size_t>{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(TempHome::ReadFile(window.History),
              "started http://www.host.com/ (3 downloaded, 0 filtered out)\n"
              "interrupted http://www.host.com/ (3 downloaded, 0 filtered out)\n"
              "started http://www.host.com/ (3 downloaded, 0 filtered out)\n"
              "finished http://www.host.com/ (3 downloaded, 0 filtered out)\n");
    plugins.DeInitPlugins();
}
