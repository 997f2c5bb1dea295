#include "engine/DownloadThread.h"

#include "project/ProjectFiles.h"
#include "rules/HTTPGlimarRules.h"
#include "services/MessageTable.h"
#include "support/EngineRun.h"
#include "support/TempHome.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace glimar {
namespace {

using namespace test;

const std::vector<TDownloadState> kWholeRun = {dsInitializing, dsRunning, dsShuttingDown, dsIdle};

TEST(DownloadThread, OnePageSiteIsSavedReportedAndFinished) {
    StaticSite site;
    site.Add("/", {.Body = "<html><body>Hello</body></html>"});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());

    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "<html><body>Hello</body></html>"}}));
    EXPECT_EQ(run.Window.States, kWholeRun);
    EXPECT_TRUE(run.Window.Logged("Teste Startadresse"));
    EXPECT_TRUE(run.Window.Logged(site.Url("/") + " (31 Bytes) wurde heruntergeladen"));
    EXPECT_EQ(run.Window.Statuses.front(), "Initialisiere Download");
    EXPECT_EQ(run.Window.Statuses.back(), "Fertig");
    EXPECT_EQ(run.Window.Events.back(), "Finished");
    EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    const std::vector<std::string> shutdown = {"0 Removing HTTP Clients",
                                               "5 Removing HTTP Clients",
                                               "10 Removing HTTP Clients",
                                               "50 Saving project´s data...",
                                               "60 Saving Data of Plug-Ins",
                                               "90 Saving Data of Plug-Ins",
                                               "90 Cleaning Up",
                                               "100 Cleaning Up"};
    std::vector<std::string> seen = run.Window.Shutdown;
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, shutdown);
    // One HEAD for the start test, one GET for the page.
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "HEAD");
    EXPECT_EQ(requests[1].Method, "GET");
    EXPECT_EQ(requests[1].Header("accept"),
              "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    // The link data was saved and the store emptied.
    EXPECT_TRUE(std::filesystem::exists(run.Project.DataFileName));
    EXPECT_EQ(run.Project.Links.Count(), 0u);
    EXPECT_EQ(run.Project.FileCount, 1);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 0, 0, 1, 1, 0, 0, 0}));
}

TEST(DownloadThread, StartFailuresStillSaveAndFinish) {
    struct Case {
        std::string Url;
        bool Destination;
        std::string Error;
    };
    const Case cases[] = {
        {"", true, "Keine Url angegeben, breche ab"},
        {"http://127.0.0.1/", false, "Kein Zielverzeichnis angegeben, breche ab"},
    };
    for (const Case& c : cases) {
        EngineRun run(c.Url);
        if (!c.Destination) run.Project.Destination.clear();
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.Window.ErrorLogged(c.Error)) << c.Error;
        EXPECT_EQ(run.Window.States,
                  (std::vector<TDownloadState>{dsInitializing, dsShuttingDown, dsIdle}));
        EXPECT_TRUE(run.Window.IsFinished);
        EXPECT_TRUE(std::filesystem::exists(run.Project.DataFileName)) << c.Error;
    }
}

TEST(DownloadThread, UrlWithoutSchemeAndDefaultDirectoryAreCompleted) {
    StaticSite site;
    site.Add("/", {.Body = "root"});
    EngineRun run("127.0.0.1:" + std::to_string(site.Port()));
    run.Project.Destination.clear();
    run.Settings.DefaultDownloadDir = run.Dest();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "root"}}));
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{"/", "/"}));
}

TEST(DownloadThread, TheStartAddressFragmentIsNeitherFetchedNorPartOfTheName) {
    StaticSite site;
    site.Add("/page.html", {.Body = "page"});
    EngineRun run(site.Url("/page.html#part"));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/page.html", "page"}}));
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{"/page.html", "/page.html"}));
}

// A small site: two pages, an image, a stylesheet link to another directory.
void AddSite(StaticSite& site) {
    site.Add("/a/index.html", {.Body = "<html><a href=\"page2.html\">2</a><img src=\"pic.gif\">"
                                       "<a href=\"/b/out.html\">out</a></html>"});
    site.Add("/a/page2.html", {.Body = "<p>two</p><img src=\"pic.gif\">"});
    site.Add("/a/pic.gif", {.ContentType = "image/gif", .Body = "GIF89a-bytes"});
    site.Add("/b/out.html", {.Body = "<p>outside</p>"});
}

TEST(DownloadThread, ScopesDecideWhatIsFetched) {
    struct Case {
        TScope Scope;
        bool OutFetched;
    };
    for (const Case c : {Case{scDirectory, false}, Case{scServer, true}}) {
        StaticSite site;
        AddSite(site);
        EngineRun run(site.Url("/a/index.html"));
        run.Project.Scope = c.Scope;
        ASSERT_TRUE(run.Run());
        FileTree expected = {
            // The link out of the directory points at the local copy, fetched or not.
            {"127.0.0.1/a/index.html", "<html><a href=\"page2.html\">2</a><img src=\"pic.gif\">"
                                       "<a href=\"../b/out.html\">out</a></html>"},
            {"127.0.0.1/a/page2.html", "<p>two</p><img src=\"pic.gif\">"},
            {"127.0.0.1/a/pic.gif", "GIF89a-bytes"},
        };
        if (c.OutFetched) expected.push_back({"127.0.0.1/b/out.html", "<p>outside</p>"});
        EXPECT_TRUE(run.TreeIs(expected));
        EXPECT_EQ(site.Count("/a/pic.gif"), 1);
        EXPECT_EQ(site.Count("/b/out.html"), c.OutFetched ? 1 : 0);
    }
}

TEST(DownloadThread, LimitsStopLevelsFilesAndSizes) {
    // A chain of pages, each with one image: level n holds page n.
    const auto page = [](int level) {
        return "<a href=\"p" + std::to_string(level + 1) + ".html\">next</a><img src=\"i" +
               std::to_string(level) + ".gif\">";
    };
    const std::string image(2048, 'g');
    const auto addChain = [&](StaticSite& site) {
        for (int level = 0; level < 4; ++level) {
            site.Add("/p" + std::to_string(level) + ".html", {.Body = page(level)});
            site.Add("/i" + std::to_string(level) + ".gif",
                     {.ContentType = "image/gif", .Body = image});
        }
    };
    struct Case {
        const char* Name;
        void (*Limit)(TDownloadProject&);
        FileTree Saved; // below the host folder
    };
    const Case cases[] = {
        {"level 1: the page at the last level is refused, its image is not",
         [](TDownloadProject& p) {
             p.UseMaxLevelCount = true;
             p.MaxLevelCount = 1;
         },
         {{"p0.html", page(0)}, {"i0.gif", image}}},
        {"two files",
         [](TDownloadProject& p) {
             p.UseMaxFileCount = true;
             p.MaxFileCount = 2;
         },
         {{"p0.html", page(0)}, {"i0.gif", image}}},
        {"no file above 1 KB",
         [](TDownloadProject& p) {
             p.UseMaxFileSize = true;
             p.MaxFileSize = 1;
         },
         {{"p0.html", page(0)}, {"p1.html", page(1)}, {"p2.html", page(2)}, {"p3.html", page(3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StaticSite site;
        addChain(site);
        EngineRun run(site.Url("/p0.html"));
        run.Clients = 1;
        c.Limit(run.Project);
        ASSERT_TRUE(run.Run());
        FileTree saved = c.Saved;
        for (TreeFile& file : saved)
            file.Path = "127.0.0.1/" + file.Path;
        EXPECT_TRUE(run.TreeIs(saved));
    }
}

TEST(DownloadThread, OfflineModeRewritesLinksAndMirrorModeKeepsPages) {
    for (TProjectMode mode : {pmOffline, pmMirror}) {
        StaticSite site;
        site.Add("/p.html", {.Body = "<a href=\"/q.html\">q</a>"});
        site.Add("/q.html", {.Body = "q"});
        EngineRun run(site.Url("/p.html"));
        run.Project.ProjectMode = mode;
        ASSERT_TRUE(run.Run());
        const std::string page =
            mode == pmMirror ? "<a href=\"/q.html\">q</a>" : "<a href=\"q.html\">q</a>";
        EXPECT_TRUE(run.TreeIs({{"127.0.0.1/p.html", page}, {"127.0.0.1/q.html", "q"}}));
    }
}

TEST(DownloadThread, ServerErrorsAreLoggedWithTheReferringPage) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"missing.html\">x</a>"});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.ErrorLogged("404 Not Found " + site.Url("/missing.html") +
                                       " link was on " + site.Url("/")));
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "<a href=\"missing.html\">x</a>"}}));
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 1, 0, 2, 1, 0, 0, 1}));
}

TEST(DownloadThread, RequestsKeepTheLinksEscapesAndNameTheHostsPort) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"caf%c3%a9.html\">1</a><a href=\"a%2fb.html\">2</a>"
                           "<a href=\"CAF%C3%A9.html\">3</a><a href=\"x y.html\">4</a>"});
    for (const char* path : {"/caf%c3%a9.html", "/a%2fb.html", "/CAF%C3%A9.html", "/x%20y.html"})
        site.Add(path, {.Body = path});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    const auto requests = site.Requests();
    std::vector<std::string> lines;
    for (const SiteRequest& request : requests) {
        lines.push_back(request.Method + " " + request.Path);
        EXPECT_EQ(request.Header("host"), "127.0.0.1:" + std::to_string(site.Port()));
    }
    const std::vector<std::string> expected = {
        "HEAD /",         "GET /", "GET /caf%c3%a9.html", "GET /a%2fb.html", "GET /CAF%C3%A9.html",
        "GET /x%20y.html"};
    std::sort(lines.begin() + 2, lines.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin() + 2, sorted.end());
    EXPECT_EQ(lines, sorted);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{5, 0, 0, 5, 5, 0, 0, 0}));
    // The local names are the decoded paths, and a decoded "/" separates folders like any
    // other: "a%2fb.html" lands where a real "/a/b.html" would.
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", "<a href=\"caf%C3%A9.html\">1</a><a href=\"a/b.html\">2</a>"
                                  "<a href=\"CAF%C3%A9.html\">3</a><a href=\"x%20y.html\">4</a>"},
         {"127.0.0.1/café.html", "/caf%c3%a9.html"},
         {"127.0.0.1/a/b.html", "/a%2fb.html"},
         {"127.0.0.1/CAFé.html", "/CAF%C3%A9.html"},
         {"127.0.0.1/x y.html", "/x%20y.html"}}));
}

TEST(DownloadThread, RedirectsBecomeNewLinksAndCopiesAtTheEnd) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"old.html\">o</a><a href=\"dir\">d</a>"});
    site.Add("/old.html", {.Status = 302, .Body = "", .Location = "/new.html"});
    site.Add("/new.html", {.Body = "the new page"});
    site.Add("/dir", {.Status = 301, .Body = "", .Location = "/dir/"});
    site.Add("/dir/", {.Body = "folder"});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", "<a href=\"old.html\">o</a><a href=\"dir/index.html\">d</a>"},
         {"127.0.0.1/new.html", "the new page"},
         {"127.0.0.1/old.html", "the new page"},
         {"127.0.0.1/dir/index.html", "folder"}}));
    // "dir" to "dir/" is no pair: nothing is copied onto the folder's name.
    EXPECT_TRUE(std::filesystem::is_directory(run.Dest() + "/127.0.0.1/dir"));
}

TEST(DownloadThread, HostilePathsAndLocationsStayInsideTheDestination) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"/a/../../../x.html\">1</a><a href=\"go\">2</a>"
                           "<a href=\"abs\">3</a><img src=\"..%2f..%2fy.gif\">"});
    site.Add("/x.html", {.Body = "x"});
    site.Add("/go", {.Status = 302, .Body = "", .Location = "../../z.html"});
    site.Add("/abs", {.Status = 302, .Body = "", .Location = "http://../"});
    site.Add("/z.html", {.Body = "z"});
    EngineRun run(site.Url("/"));
    const auto outside = run.Home.Path();
    ASSERT_TRUE(run.Run());
    // Everything the run wrote lies below the destination (or is the project's own file).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const bool inside = path.rfind(run.Dest() + "/", 0) == 0 ||
                            path.rfind((outside / "Projects").string(), 0) == 0 ||
                            entry.path().filename() == "passwords.lst";
        EXPECT_TRUE(inside) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(outside.parent_path() / "x.html"));
    EXPECT_FALSE(std::filesystem::exists(outside.parent_path() / "z.html"));
    // "go" is saved as a folder's page holding a copy of its target; the image's escaped "../"
    // turns into "__/", and the site does not have the image.
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", "<a href=\"x.html\">1</a><a href=\"go/index.html\">2</a>"
                                  "<a href=\"abs/index.html\">3</a><img src=\"__/__/y.gif\">"},
         {"127.0.0.1/go/index.html", "z"},
         {"127.0.0.1/x.html", "x"},
         {"127.0.0.1/z.html", "z"}}));
}

TEST(DownloadThread, APartialFileIsResumedByRangeOrRewrittenByAWholeAnswer) {
    struct Case {
        bool Whole;       // the server ignores the range and answers 200
        std::string Body; // what it sends the second time
    };
    std::string body(5000, 'b');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    const Case cases[] = {{false, body}, {true, std::string(600, 'N')}};
    for (const Case& c : cases) {
        StaticSite site;
        site.Add("/", {.Body = "<a href=\"f.bin\">f</a>"});
        site.Add("/f.bin", {.ContentType = "application/octet-stream",
                            .Body = body,
                            .PieceSize = 1000,
                            .PieceDelayMs = 200});
        EngineRun run(site.Url("/"));
        run.Clients = 1;
        // Cancel the run once the first piece of the file has been written.
        run.Start();
        ASSERT_TRUE(PumpUntil(
            run.Loop,
            [&] {
                return std::filesystem::exists(run.Dest() + "/127.0.0.1/f.bin") &&
                       std::filesystem::file_size(run.Dest() + "/127.0.0.1/f.bin") >= 1000;
            },
            "the first piece"));
        run.Post(TMessage(WM_QUIT));
        ASSERT_TRUE(run.Finish());
        const auto partial = std::filesystem::file_size(run.Dest() + "/127.0.0.1/f.bin");
        ASSERT_LT(partial, 5000u);

        // The second start resumes: only the missing bytes are asked for.
        run.Window = {};
        site.Add(
            "/f.bin",
            {.ContentType = "application/octet-stream", .Body = c.Body, .IgnoreRange = c.Whole});
        ASSERT_TRUE(run.Run());
        // A whole answer rewrites the file from its start and it ends where that body ends.
        EXPECT_TRUE(run.TreeIs(
            {{"127.0.0.1/index.html", "<a href=\"f.bin\">f</a>"}, {"127.0.0.1/f.bin", c.Body}}))
            << c.Whole;
        EXPECT_TRUE(run.Window.Logged("Project not completely dowloaded last time... resuming"));
        EXPECT_EQ(run.Window.Logged("Emfang von " + site.Url("/f.bin") + " fortgesetzt"), !c.Whole);
        const auto requests = site.Requests();
        EXPECT_EQ(requests.back().Path, "/f.bin");
        EXPECT_EQ(requests.back().Header("range"), "bytes=" + std::to_string(partial) + "-4999");
        EXPECT_EQ(requests.back().Header("if-modified-since"), "");
    }
}

TEST(DownloadThread, AnUpdateRunAnsweredWith304KeepsTheFiles) {
    StaticSite site;
    const time_t modified = 1'000'000'000;
    site.Add("/", {.Body = "<img src=\"i.gif\">", .LastModified = modified});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF", .LastModified = modified});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    const FileTree saved = {{"127.0.0.1/index.html", "<img src=\"i.gif\">"},
                            {"127.0.0.1/i.gif", "GIF"}};
    ASSERT_TRUE(run.TreeIs(saved));
    const size_t first = site.Requests().size();

    run.Window = {};
    ASSERT_TRUE(run.Run());
    const auto requests = site.Requests();
    ASSERT_EQ(requests.size(), first + 2); // no start test: the links are known
    for (size_t i = first; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].Header("if-modified-since"), "Sun, 09 Sep 2001 01:46:40 GMT") << i;
    }
    EXPECT_TRUE(run.Window.Logged("Kein Update benötigt für " + site.Url("/i.gif")));
    EXPECT_TRUE(run.TreeIs(saved));
    EXPECT_EQ(run.Project.DownloadedCount, 2);
    EXPECT_EQ(run.Window.LastCounts.Downloaded, 2);
}

// An update run trusts no copy it can check: one cut, grown or gone is fetched again although
// the server would answer 304, a cut file by range; an untouched one is only asked about.
TEST(DownloadThread, AnUpdateRunFetchesAgainACopyThatIsNotTheSizeItWas) {
    StaticSite site;
    const time_t modified = 1'000'000'000;
    const std::string page = "<a href=\"a.bin\">a</a><a href=\"b.bin\">b</a>"
                             "<a href=\"c.bin\">c</a><a href=\"d.bin\">d</a>";
    const std::string body(5000, 'q');
    site.Add("/", {.Body = page, .LastModified = modified});
    for (const char* name : {"/a.bin", "/b.bin", "/c.bin", "/d.bin"})
        site.Add(name, {.ContentType = "application/octet-stream",
                        .Body = body + name,
                        .LastModified = modified});
    // In mirror mode the page's copy is the server's bytes, so it is checked by size too; a
    // page rewritten for offline use is not, and only its absence is seen.
    EngineRun run(site.Url("/"));
    run.Project.ProjectMode = pmMirror;
    ASSERT_TRUE(run.Run());
    const FileTree saved = {{"127.0.0.1/index.html", page},
                            {"127.0.0.1/a.bin", body + "/a.bin"},
                            {"127.0.0.1/b.bin", body + "/b.bin"},
                            {"127.0.0.1/c.bin", body + "/c.bin"},
                            {"127.0.0.1/d.bin", body + "/d.bin"}};
    ASSERT_TRUE(run.TreeIs(saved));
    size_t first = site.Requests().size();

    const std::string host = run.Dest() + "/127.0.0.1/";
    std::filesystem::resize_file(host + "index.html", 10);
    std::filesystem::resize_file(host + "a.bin", 1000);
    {
        std::ofstream grown(host + "b.bin", std::ios::app);
        grown << "and more the server never sent";
    }
    std::filesystem::remove(host + "c.bin");
    run.Window = {};
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs(saved));
    std::map<std::string, SiteRequest> asked;
    const auto requests = site.Requests();
    for (size_t i = first; i < requests.size(); ++i)
        asked[requests[i].Path] = requests[i];
    ASSERT_EQ(asked.size(), 5u);
    const std::string date = "Sun, 09 Sep 2001 01:46:40 GMT";
    EXPECT_EQ(asked["/d.bin"].Header("if-modified-since"), date);
    for (const char* path : {"/", "/a.bin", "/b.bin", "/c.bin"})
        EXPECT_EQ(asked[path].Header("if-modified-since"), "") << path;
    EXPECT_EQ(asked["/a.bin"].Header("range"), "bytes=1000-5005");
    for (const char* path : {"/", "/b.bin", "/c.bin"})
        EXPECT_EQ(asked[path].Header("range"), "") << path;
    EXPECT_TRUE(run.Window.Logged("Kein Update benötigt für " + site.Url("/d.bin")));
    EXPECT_EQ(run.Window.LastCounts.Downloaded, 5);

    // Nothing touched: everything is only asked about.
    first = site.Requests().size();
    run.Window = {};
    ASSERT_TRUE(run.Run());
    const auto again = site.Requests();
    ASSERT_EQ(again.size(), first + 5);
    for (size_t i = first; i < again.size(); ++i)
        EXPECT_EQ(again[i].Header("if-modified-since"), date) << again[i].Path;
    EXPECT_TRUE(run.TreeIs(saved));
}

// Every kind of copy carries the server's date: a rewritten page, a style sheet, a file
// written as it arrives, a script file read for its links.
TEST(DownloadThread, CopiesCarryTheServersDate) {
    StaticSite site;
    const time_t modified = 1'100'000'000;
    site.Add("/", {.Body = "<link rel=stylesheet href=s.css><img src=i.gif>"
                           "<script src=j.js></script>",
                   .LastModified = modified});
    site.Add(
        "/s.css",
        {.ContentType = "text/css", .Body = "b{background:url(i.gif)}", .LastModified = modified});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "GIF89a", .LastModified = modified});
    site.Add("/j.js", {.ContentType = "application/javascript",
                       .Body = "x.src='i.gif';",
                       .LastModified = modified});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    const std::string host = run.Dest() + "/127.0.0.1/";
    for (const char* file : {"index.html", "s.css", "i.gif", "j.js"})
        EXPECT_EQ(std::filesystem::last_write_time(host + file),
                  std::filesystem::file_time_type::clock::from_sys(
                      std::chrono::system_clock::from_time_t(modified)))
            << file;
}

TEST(DownloadThread, AnUpdateRunFetchesAgainARewrittenPageChangedSinceItWasSaved) {
    StaticSite site;
    const time_t modified = 1'000'000'000;
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><a href=\"b.html\">b</a>",
                   .LastModified = modified});
    site.Add("/a.html", {.Body = "<a href=\"/b.html\">b</a>", .LastModified = modified});
    site.Add("/b.html", {.Body = "<p>the page b</p>", .LastModified = modified});
    // Offline mode rewrites the pages: their copies carry the server's date instead.
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    const std::string host = run.Dest() + "/127.0.0.1/";
    const std::string whole = test::TempHome::ReadFile(host + "b.html");
    for (const char* file : {"index.html", "a.html", "b.html"})
        EXPECT_EQ(std::filesystem::last_write_time(host + file),
                  std::filesystem::file_time_type::clock::from_sys(
                      std::chrono::system_clock::from_time_t(modified)))
            << file;

    std::filesystem::resize_file(host + "b.html", 5);
    size_t first = site.Requests().size();
    run.Window = {};
    ASSERT_TRUE(run.Run());
    std::map<std::string, std::string> asked; // path: If-Modified-Since
    const auto requests = site.Requests();
    for (size_t i = first; i < requests.size(); ++i)
        asked[requests[i].Path] = requests[i].Header("if-modified-since");
    const std::string date = "Sun, 09 Sep 2001 01:46:40 GMT";
    EXPECT_EQ(asked, (std::map<std::string, std::string>{
                         {"/", date}, {"/a.html", date}, {"/b.html", ""}}));
    EXPECT_EQ(test::TempHome::ReadFile(host + "b.html"), whole);
}

TEST(DownloadThread, CredentialsArePromptedStoredAndSent) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"club.html\">c</a><a href=\"vip.html\">v</a>"});
    site.Add("/club.html", {.Body = "members", .User = "u", .Password = "p", .Realm = "Club"});
    site.Add("/vip.html", {.Body = "vip", .User = "x", .Password = "y", .Realm = "Vip"});
    EngineRun run(site.Url("/"));
    std::vector<std::string> realms;
    run.Window.OnCredentials = [&](TAuthorizationRecord& request) {
        realms.push_back(request.Realm);
        if (request.Realm != "Club") return false; // cancelled: the link is filtered out
        request.UserName = "u";
        request.Password = "p";
        return true;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", "<a href=\"club.html\">c</a><a href=\"vip.html\">v</a>"},
         {"127.0.0.1/club.html", "members"}}));
    std::sort(realms.begin(), realms.end());
    EXPECT_EQ(realms, (std::vector<std::string>{"Club", "Vip"}));
    EXPECT_EQ(site.Count("/club.html"), 2) << "refused once, then with the answer";
    EXPECT_EQ(run.Window.LastCounts.FilteredOut, 1);
    EXPECT_TRUE(std::filesystem::exists(run.Home.Path() / "passwords.lst"));
}

TEST(DownloadThread, ALoginInAnAddressIsSentButNeitherShownNorKeptInTheLinks) {
    StaticSite site;
    const std::string port = std::to_string(site.Port());
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><a href=\"gone.html\">g</a>"
                           "<a href=\"http://bob:hunter2@127.0.0.1:" +
                           port + "/b.html\">b</a>",
                   .User = "alice",
                   .Password = "s3cret"});
    site.Add("/a.html", {.Body = "a", .User = "alice", .Password = "s3cret"});
    site.Add("/b.html", {.Body = "b"});
    // As a project file of an older version, or a plug-in, may still hand it over.
    EngineRun run("http://alice:s3cret@127.0.0.1:" + port + "/");
    run.Project.FollowExternalLinks = true;
    ASSERT_TRUE(run.Run());

    EXPECT_EQ(run.File("127.0.0.1/a.html"), "a");
    EXPECT_EQ(run.File("127.0.0.1/b.html"), "b");
    for (const auto& request : site.Requests()) {
        if (request.Path == "/") {
            EXPECT_EQ(request.Header("Authorization"), "Basic YWxpY2U6czNjcmV0") << request.Method;
        }
    }
    // Every line, status and client row the window was shown.
    std::vector<std::string> shown = run.Window.Logs;
    shown.insert(shown.end(), run.Window.Errors.begin(), run.Window.Errors.end());
    shown.insert(shown.end(), run.Window.Statuses.begin(), run.Window.Statuses.end());
    for (const auto& [row, url] : run.Window.ClientURLs)
        shown.push_back(url);
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
    EXPECT_TRUE(run.Window.Logged("http://bob:***@127.0.0.1:" + port +
                                  "/b.html (1 Bytes) wurde heruntergeladen"));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& line) {
        return line.find("gone.html") != std::string::npos;
    }));
    // The start link, and so every link found from it, is stored without the login.
    TDownloadProject stored;
    stored.Links.LoadFromFile(run.Project.DataFileName);
    ASSERT_GT(stored.Links.Count(), 0u);
    EXPECT_EQ(stored.Links.First()->URL(), site.Root());
    EXPECT_EQ(run.Project.URL, "http://alice:s3cret@127.0.0.1:" + port + "/");
}

TEST(DownloadThread, ForceAndExcludeRulesDecideWhatLandsOnDisk) {
    StaticSite site;
    site.Add("/a/index.html", {.Body = "<a href=\"/b/forced.html\">f</a><img src=\"skip.gif\">"
                                       "<img src=\"keep.gif\">"});
    site.Add("/b/forced.html", {.Body = "forced"});
    site.Add("/a/skip.gif", {.ContentType = "image/gif", .Body = "s"});
    site.Add("/a/keep.gif", {.ContentType = "image/gif", .Body = "k"});
    EngineRun run(site.Url("/a/index.html"));
    THTTPGlimarRules rules;
    THTTPGlimarRule& force = rules.AddRule();
    force.Find<TForceDownloadAction>().Enabled = true;
    force.Find<TURLCondition>().Enabled = true;
    force.Find<TURLCondition>().Masks = {"*forced*"};
    THTTPGlimarRule& exclude = rules.AddRule();
    exclude.Find<TExcludeAction>().Enabled = true;
    exclude.Find<TFileNameCondition>().Enabled = true;
    exclude.Find<TFileNameCondition>().Masks = {"skip*"};
    std::filesystem::create_directories(
        std::filesystem::path(run.Project.DataFileName).parent_path());
    rules.SaveToFile(RulesFileName(run.Project));
    ASSERT_TRUE(run.Run());
    // Outside the start directory, but forced; in scope, but excluded.
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/a/index.html", "<a href=\"../b/forced.html\">f</a><img src=\"skip.gif\">"
                                    "<img src=\"keep.gif\">"},
         {"127.0.0.1/a/keep.gif", "k"},
         {"127.0.0.1/b/forced.html", "forced"}}));
    EXPECT_EQ(site.Count("/a/skip.gif"), 0);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{3, 1, 0, 4, 3, 0, 1, 0}));
}

TEST(DownloadThread, UnreadableRulesAreLoggedAndTheRunGoesOn) {
    StaticSite site;
    site.Add("/", {.Body = "page"});
    EngineRun run(site.Url("/"));
    std::filesystem::create_directories(
        std::filesystem::path(run.Project.DataFileName).parent_path());
    std::ofstream(RulesFileName(run.Project), std::ios::binary) << "not rules";
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Logged("Can´t load filter rules, trying to proceed anyway..."));
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "page"}}));
}

TEST(CPSThread, ReportsQuarterOfTheBytesPerRoundAndKeepsThePeak) {
    TMessageLoop loop;
    std::vector<uint32_t> rates;
    TMessageWindow window(loop, [&](TMessage& message) {
        if (message.Msg == DTM_RATE) rates.push_back(static_cast<uint32_t>(message.LParam));
        return 0;
    });
    TCPSThread rate(window.Handle(), TLoopRef(), 30);
    rate.Resume();
    rate.AddBytes(41000);
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !rates.empty() && rates.back() == 10250; }, "a round with the bytes"));
    rate.Stop();
    PumpIdle(loop);
    EXPECT_EQ(rate.PeakRate(), 10250u);
    EXPECT_GT(rate.Duration(), 0.0);
    EXPECT_EQ(rates.front(), 10250u);
}

TEST(CPSThread, AStopDuringTheFirstRoundCompletesThatRoundAtOnce) {
    TMessageLoop loop;
    std::vector<uint32_t> rates;
    TMessageWindow window(loop, [&](TMessage& message) {
        if (message.Msg == DTM_RATE) rates.push_back(static_cast<uint32_t>(message.LParam));
        return 0;
    });
    // A round far longer than the test: the figures are those of its end all the same.
    TCPSThread rate(window.Handle(), TLoopRef(), 600'000);
    rate.Resume();
    rate.AddBytes(41000);
    rate.AddBytes(1000);
    rate.Stop();
    PumpIdle(loop);
    EXPECT_EQ(rates, std::vector<uint32_t>{10500});
    EXPECT_EQ(rate.PeakRate(), 10500u);
    EXPECT_EQ(rate.Average(), 70u); // 42,000 bytes over the 600 s of the round
    EXPECT_DOUBLE_EQ(rate.Duration(), 600'000.0 / 86'400'000.0);
}

} // namespace
} // namespace glimar
