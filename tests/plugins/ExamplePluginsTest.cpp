// The shipped example plug-ins, loaded from the libraries the build made, each at work
// through the program's own callers.
#include "base/Url.h"
#include "parsing/HTMLParser.h"
#include "platform/Paths.h"
#include "plugins/Pak.h"
#include "plugins/PluginAction.h"
#include "plugins/PluginFolder.h"
#include "project/LocalPath.h"
#include "rules/HTTPGlimarRules.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace glimar;
using namespace glimar::test;

namespace {

using Strings = std::vector<std::string>;

// A project in the temporary home with the examples loaded and installed.
struct ExampleRun {
    // Holds the example plug-in libraries under a temporary home; plugins is built from this
    // folder's dir.
    PluginFolder folder;
    std::unique_ptr<LoadedPlugins> plugins;
    TDownloadProject project;

    // The examples are added before LoadedPlugins reads the folder, and Install runs on the loaded
    // system. The destination is the home's "site" folder in the program's backslash form, with a
    // trailing separator.
    ExampleRun() {
        folder.AddExamples();
        plugins = std::make_unique<LoadedPlugins>(folder.dir);
        plugins->system.Install();
        project.DestinationPath = SystemPathText(folder.home.Path() / "site") + "\\";
        project.StartServer = "http://www.host.com/";
        project.StartURL = "http://www.host.com/index.html";
    }
    // Each run ends by de-initialising the plug-ins it installed.
    ~ExampleRun() { plugins->system.DeInitPlugins(); }

    TPluginSystem& System() { return plugins->system; }

    // Builds a link for the project, hands it to the project's store and returns a pointer that
    // the store keeps owning. The local folder is created up front so that a saver can write the
    // file.
    TDownloadLink* Add(const std::string& server, const std::string& path, TLinkKind kind = lkPage,
                       TURLScheme urlKind = usHttp) {
        auto link = std::make_unique<TDownloadLink>(&project);
        link->SetServer(server);
        link->Path = path;
        link->URLKind = urlKind;
        link->Kind = kind;
        link->LocalFileName = MakeLocalName(path, ",", true).Name;
        // StartDirectory keeps the path through its last slash: "style/site.css" gives "style/".
        // Without a slash, rfind yields npos, npos + 1 wraps to 0, and the result is empty.
        link->StartDirectory = path.substr(0, path.rfind('/') + 1);
        // Mail and FTP links here have an empty path, so no folder is made for them.
        if (!path.empty()) std::filesystem::create_directories(LinkLocalPath(*link).parent_path());
        TDownloadLink* added = link.get();
        project.Links.Add(std::move(link));
        return added;
    }

    // The store's addresses in byte order (objects stand behind their page, in reverse).
    Strings URLs() const {
        Strings urls;
        project.Links.ForEach([&](TDownloadLink* link) { urls.push_back(link->URL()); });
        std::sort(urls.begin(), urls.end());
        return urls;
    }
};

} // namespace

TEST(ExamplePlugins, CssLinksAddsTheAddressesOfAStyleSheetAndSavesIt) {
    ExampleRun run;
    TDownloadLink* sheet = run.Add("http://www.host.com/", "style/site.css", lkObject);
    const std::string css = "/* url(commented.png) */\n"
                            "@import \"print.css\";\n"
                            "@import url('../theme/dark.css') screen;\n"
                            "body { background: url( img/bg.png ) }\n"
                            "@font-face { src: url(\"../fonts/f.woff2\") format('woff2'); }\n"
                            ".icon { background-image: url(data:image/png;base64,AAAA); }\n";

    TDownloadLink* page = run.Add("http://www.host.com/", "index.html");
    page->ContentType = "text/html";
    // No plug-in takes the text/html page, so TakeDocument returns null for it.
    EXPECT_EQ(run.System().TakeDocument(run.project, *page), nullptr);

    sheet->ContentType = "text/css";
    IParserPlugin* parser = run.System().TakeDocument(run.project, *sheet);
    ASSERT_NE(parser, nullptr);
    THTMLParser html(run.project);
    TMemoryStream document(css);
    // The sheet holds six url-like items. The commented one and the data: address are skipped,
    // leaving four references resolved against "style/". For example, "../theme/dark.css" becomes
    // "theme/dark.css" and "img/bg.png" becomes "style/img/bg.png".
    html.ParseWithPlugin(*parser, *sheet, document);
    EXPECT_EQ(
        run.URLs(),
        (Strings{"http://www.host.com/fonts/f.woff2", "http://www.host.com/index.html",
                 "http://www.host.com/style/img/bg.png", "http://www.host.com/style/print.css",
                 "http://www.host.com/style/site.css", "http://www.host.com/theme/dark.css"}));
    EXPECT_EQ(sheet->References.size(), 4u);
    // The sheet is saved byte for byte as it was read.
    EXPECT_EQ(TempHome::ReadFile(LinkLocalPath(*sheet)), css);
}

TEST(ExamplePlugins, MailCollectorKeepsTheAddressesInTheRunDataAndShowsThem) {
    ExampleRun run;
    TDownloadLink* first = run.Add("mailto:webmaster@host.com", "", lkPage, usMailto);
    TDownloadLink* again = run.Add("mailto:webmaster@host.com?subject=Hi", "", lkPage, usMailto);
    TDownloadLink* second = run.Add("mailto:sales@host.com", "", lkPage, usMailto);
    TDownloadLink* ftp = run.Add("ftp://files.host.com/a.zip", "", lkObject, usFtp);
    const std::string data = (run.folder.home.Path() / "p.dat.plugins").string();
    // One run of the program starts the download, then loads the plug-in data file. The end saves
    // that file before announcing the end.
    auto runStarts = [&] {
        run.System().DownloadStarted(run.project);
        run.System().LoadData(run.project, data);
    };
    auto runEnds = [&] {
        run.System().SaveData(run.project, data);
        run.System().DownloadEnded(run.project);
    };

    runStarts();
    for (TDownloadLink* link : {first, again, second})
        EXPECT_TRUE(run.System().ClaimLink(run.project, *link));
    EXPECT_FALSE(run.System().ClaimLink(run.project, *ftp));
    runEnds();
    {
        TkypPak pak(data);
        TMemoryStream item;
        ASSERT_TRUE(ReadPakItem(pak, "Mail Collector", item));
        // The repeated address is stored once, without its query, so two lines remain.
        EXPECT_EQ(item.Data(), "webmaster@host.com\nsales@host.com\n");
    }

    // A later run starts from the stored addresses and adds its own.
    TDownloadLink* third = run.Add("mailto:news@host.com", "", lkPage, usMailto);
    // The stored addresses are loaded at this start, so the third address joins the two already
    // kept.
    runStarts();
    EXPECT_TRUE(run.System().ClaimLink(run.project, *third));
    runEnds();

    // "Show Data" in a program that has just started.
    LoadedPlugins fresh(run.folder.dir);
    IDownloadPluginInterface* collector = nullptr;
    for (auto& plugin : fresh.system.DownloadRegistry) {
        // The collector is picked out by the name its plug-in reports.
        if (TPluginSystem::NameOf(*plugin.Get()) == "Mail Collector") collector = plugin.Get();
    }
    ASSERT_NE(collector, nullptr);
    testing::internal::CaptureStdout();
    // ShowData prints to standard output, so the output is captured. With a missing data file,
    // ShowData returns false.
    const bool shown = fresh.system.ShowData(*collector, data);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shown);
    EXPECT_EQ(output, "Mail addresses found: 3\n  webmaster@host.com\n  sales@host.com\n"
                      "  news@host.com\n");
    EXPECT_FALSE(
        fresh.system.ShowData(*collector, (run.folder.home.Path() / "none.dat.plugins").string()));
}

TEST(ExamplePlugins, LinkFilterRefusesQueriesAndVideosAndTakesInItsHosts) {
    ExampleRun run;
    TDownloadLink* query = run.Add("http://www.host.com/", "cal.php?month=13");
    TDownloadLink* video = run.Add("http://www.host.com/", "film.mp4", lkObject);
    TDownloadLink* mirror = run.Add("http://mirror.host.com/", "page.html");
    video->ContentType = "video/mp4";
    // The query link is refused before any request. The video passes that check, but is refused
    // after the header gives its video/mp4 type.
    EXPECT_FALSE(run.System().AcceptBeforeRequest(run.project, *query));
    EXPECT_TRUE(run.System().AcceptBeforeRequest(run.project, *video));
    EXPECT_FALSE(run.System().AcceptAfterHeader(run.project, *video));
    EXPECT_TRUE(mirror->IsExternal());

    // Its settings name the hosts that belong to the site.
    const std::string settings = (run.folder.home.Path() / "p.prj.plugins").string();
    {
        TkypPak pak(settings);
        // The Link Filter item holds one leading byte, then the extra host names separated by
        // newlines.
        TMemoryStream item(std::string(1, '\1') + "cdn.host.com\nmirror.host.com");
        ReplacePakItem(pak, "Link Filter", item);
    }
    // After the settings are loaded, mirror.host.com counts as part of the site, so the same link
    // is no longer external.
    run.System().SetProjectSettings(settings);
    EXPECT_FALSE(mirror->IsExternal());
    EXPECT_TRUE(run.plugins->errors.empty());
}

TEST(ExamplePlugins, PageExtrasAddsRefreshTargetsAndStyleAddresses) {
    ExampleRun run;
    TDownloadLink* page = run.Add("http://www.host.com/", "dir/index.html");
    // Both Refresh spellings, a style element and a style attribute carry addresses, while the
    // url() in plain paragraph text is not followed. Relative addresses resolve against "dir/".
    const std::string html = "<html><head>"
                             "<meta http-equiv=\"Refresh\" content=\"5; URL=next.html\">"
                             "<meta http-equiv=\"Refresh\" content=\"9; url='later.html'\">"
                             "<style>body { background: url(img/back.png) }</style></head>"
                             "<body><div style=\"background:url('img/box.gif')\">x</div>"
                             "<p>url(not-in-style.png)</p></body></html>";
    THTMLParser parser(run.project);
    TMemoryStream input;
    // The parser is opened on the page before the HTML is written into its input; Parse then reads
    // that input. After Close, the page file holds the HTML unchanged.
    parser.Open(*page, input);
    input.WriteString(html);
    parser.Parse();
    parser.Close();
    EXPECT_EQ(run.URLs(),
              (Strings{"http://www.host.com/dir/img/back.png",
                       "http://www.host.com/dir/img/box.gif", "http://www.host.com/dir/index.html",
                       "http://www.host.com/dir/later.html", "http://www.host.com/dir/next.html"}));
    // No tag was claimed: the page is saved as the parser writes it.
    EXPECT_EQ(TempHome::ReadFile(LinkLocalPath(*page)), html);
}

TEST(ExamplePlugins, DownloadHistoryNotesEveryStateChange) {
    ExampleRun run;
    run.project.DownloadedCount = 4;
    run.project.FilteredOutCount = 1;
    // Six state changes yield four lines, each with the start address and the project's counts of
    // 4 downloaded and 1 filtered out.
    for (const uint8_t state : {2, 3, 2, 1, 0, 4})
        run.System().DownloadStateChanged(run.project, state);
    EXPECT_EQ(TempHome::ReadFile(run.folder.home.Path() / "DownloadHistory.log"),
              "started http://www.host.com/index.html (4 downloaded, 1 filtered out)\n"
              "interrupted http://www.host.com/index.html (4 downloaded, 1 filtered out)\n"
              "started http://www.host.com/index.html (4 downloaded, 1 filtered out)\n"
              "finished http://www.host.com/index.html (4 downloaded, 1 filtered out)\n");
}

TEST(ExamplePlugins, RuleHitsJoinsEveryNewRuleAndRunsAfterDownload) {
    ExampleRun run;
    THTTPGlimarRules rules;
    THTTPGlimarRule& rule = rules.AddRule();
    // A new rule gets five actions, and the plug-in's action is found among them by its type.
    ASSERT_EQ(rule.Actions.size(), 5u);
    auto& action = rule.Find<TPluginAction>();
    EXPECT_EQ(action.GetTemplateText(), "Note the hit in the rule log as '...'");
    EXPECT_EQ(action.Phases(), PhaseBit(rpAfterDownload));
    EXPECT_EQ(action.GetClassID().ToString(), "{5E1A7C01-2B3D-4F60-9A11-7C420D55E831}");

    // Its label comes from its data in the rules file, after its check mark.
    const std::string label = "images";
    // The saved data is a check byte, then a four-byte little-endian length of 6, then the six
    // bytes of "images".
    TMemoryStream saved(std::string(1, '\1') + std::string("\6\0\0\0", 4) + label);
    action.LoadFromStream(saved);
    EXPECT_TRUE(action.Enabled);
    EXPECT_EQ(action.GetDescription(), "Note the hit in the rule log as images");
    // The 32 characters of "Note the hit in the rule log as " come before the label, so it starts
    // at position 33 counting from one and runs for 6 characters.
    EXPECT_EQ(action.LinkStart(), 33);
    EXPECT_EQ(action.LinkLength(), 6);

    TMemoryStream bytes;
    // Saving and reloading the whole rule set keeps both the label and the enabled state.
    rules.SaveToStream(bytes);
    THTTPGlimarRules loaded;
    TMemoryStream in(bytes.Data());
    loaded.LoadFromStream(in);
    auto& reloaded = loaded.Get(0).Find<TPluginAction>();
    EXPECT_TRUE(reloaded.Enabled);
    EXPECT_EQ(reloaded.GetDescription(), action.GetDescription());

    // A copy of the rule (as the rule dialog keeps for Cancel) carries the label too.
    std::unique_ptr<TFilterRule> copy = rule.Create();
    copy->Assign(rule);
    EXPECT_EQ(static_cast<THTTPGlimarRule&>(*copy).Find<TPluginAction>().GetDescription(),
              action.GetDescription());

    // The reloaded action and the original each append the label, giving two lines.
    reloaded.Run();
    action.Run();
    EXPECT_EQ(TempHome::ReadFile(run.folder.home.Path() / "RuleHits.log"), "images\nimages\n");
}
