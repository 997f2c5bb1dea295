// An offline copy opened from file://: links to what was not fetched point at the web, links
// to folders name their document, and a later run that fetches more points the pages back.
#include "engine/DownloadThread.h"
#include "support/CopyLinks.h"
#include "support/EngineRun.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

const time_t kModified = 1'000'000'000;

// A start page with a folder link in both spellings (the one without "/" redirected), an
// excluded type, another server and a chain of pages deeper than the level limit.
void AddSite(StaticSite& site) {
    site.Add("/", {.Body = "<a href=\"sub\">s</a><a href=\"sub/#top\">s/</a>"
                           "<a href=\"f.zip\">zip</a><img src=\"i.gif\" srcset=\"i.gif 2x\">"
                           "<a href=\"http://example.invalid/x.html\">x</a>"
                           "<a href=\"p1.html\">p1</a>",
                   .LastModified = kModified});
    site.Add("/sub", {.Status = 302, .Location = "/sub/"});
    site.Add("/sub/", {.Body = "<a href=\"../p1.html\">up</a><a href=\"../f.zip\">zip</a>",
                       .LastModified = kModified});
    site.Add("/f.zip", {.ContentType = "application/zip", .Body = "Z"});
    site.Add("/i.gif", {.ContentType = "image/gif", .Body = "G", .LastModified = kModified});
    site.Add("/p1.html", {.Body = "<a href=\"p2.html#end\">p2</a>", .LastModified = kModified});
    site.Add("/p2.html", {.Body = "<a href=\"p3.html\">p3</a>", .LastModified = kModified});
    site.Add("/p3.html", {.Body = "end", .LastModified = kModified});
}

void Limit(EngineRun& run, int levels) {
    run.Project.ExcludeList = {"zip"};
    run.Project.UseMaxLevelCount = true;
    run.Project.MaxLevelCount = levels;
}

TEST(DownloadThreadOfflineLinks, EveryLinkOfTheCopyLeadsToAFileOrToTheWeb) {
    StaticSite site;
    AddSite(site);
    EngineRun run(site.Url("/"));
    Limit(run, 2);
    run.Project.LinkFolderDocuments = true;
    run.Project.LinkMissingToWeb = true;
    ASSERT_TRUE(run.Run());

    EXPECT_EQ(LinksIntoTheVoid(run.Dest()), std::vector<std::string>{});
    EXPECT_EQ(run.Thread->BrokenPages(), 0);
    const std::string index = run.File("127.0.0.1/index.html");
    EXPECT_NE(index.find("\"http://example.invalid/x.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"" + site.Url("/f.zip") + "\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"sub/index.html#top\""), std::string::npos) << index;
    EXPECT_NE(index.find("srcset=\"i.gif 2x\""), std::string::npos) << index;
    EXPECT_NE(run.File("127.0.0.1/p1.html").find("\"" + site.Url("/p2.html") + "#end\""),
              std::string::npos);
    EXPECT_TRUE(
        run.Window.Logged("0 pages of the copy hold links to local files that do not exist"));

    // A deeper second run fetches what the first left out; the pages it does not fetch again
    // (unchanged since) point back at the local copies.
    run.Window = {};
    Limit(run, 5);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(LinksIntoTheVoid(run.Dest()), std::vector<std::string>{});
    EXPECT_EQ(run.Window.LastCounts.UpToDate, 4) << "index, sub/, i.gif and p1 stay as saved";
    EXPECT_NE(run.File("127.0.0.1/p1.html").find("\"p2.html#end\""), std::string::npos)
        << run.File("127.0.0.1/p1.html");
    EXPECT_TRUE(run.Exists("127.0.0.1/p3.html"));
    EXPECT_TRUE(
        run.Window.Logged("0 pages pointed at web addresses, 1 page pointed at local copies"));
}

TEST(DownloadThreadOfflineLinks, WithoutTheOptionsTheCopyKeepsLocalNamesAndCountsTheBrokenPages) {
    StaticSite site;
    AddSite(site);
    EngineRun run(site.Url("/"));
    Limit(run, 2);
    ASSERT_TRUE(run.Run());

    const std::vector<std::string> broken = LinksIntoTheVoid(run.Dest());
    EXPECT_FALSE(broken.empty());
    const std::string index = run.File("127.0.0.1/index.html");
    EXPECT_NE(index.find("\"../example.invalid/x.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"f.zip\""), std::string::npos) << index;
    EXPECT_NE(index.find("\"sub/#top\""), std::string::npos) << index;
    // index.html, sub/index.html (f.zip) and p1.html (p2.html)
    EXPECT_EQ(run.Thread->BrokenPages(), 3);
    EXPECT_TRUE(
        run.Window.Logged("3 pages of the copy hold links to local files that do not exist"));
    EXPECT_FALSE(
        std::any_of(run.Window.Logs.begin(), run.Window.Logs.end(), [](const std::string& line) {
            return line.find("pointed at") != std::string::npos;
        }));
}

} // namespace
} // namespace glimar

namespace glimar {
namespace {

TEST(DownloadThreadOfflineLinks, APageMovedIntoAFolderOfItsNameIsNamedThereByThePagesBefore) {
    // "v1.0" is saved as a file, then "v1.0/x.html" needs the folder: the file moves into it
    // as its index.html after the start page named it.
    test::StaticSite site;
    site.Add("/", {.Body = "<a href=\"v1.0\">v</a><a href=\"v1.0/x.html\">x</a>"});
    site.Add("/v1.0", {.Body = "version"});
    site.Add("/v1.0/x.html", {.Body = "x"});
    for (const bool folderDocuments : {false, true}) {
        SCOPED_TRACE(folderDocuments ? "with folder documents" : "without");
        test::EngineRun run(site.Url("/"));
        run.Clients = 1;
        run.Project.LinkFolderDocuments = folderDocuments;
        ASSERT_TRUE(run.Run());
        ASSERT_EQ(run.File("127.0.0.1/v1.0/index.html"), "version");
        const std::string index = run.File("127.0.0.1/index.html");
        EXPECT_EQ(index, folderDocuments
                             ? "<a href=\"v1.0/index.html\">v</a><a href=\"v1.0/x.html\">x</a>"
                             : "<a href=\"v1.0\">v</a><a href=\"v1.0/x.html\">x</a>");
        EXPECT_EQ(test::LinksIntoTheVoid(run.Dest()).empty(), folderDocuments);
        EXPECT_EQ(run.Thread->BrokenPages(), 0) << "the link's own file exists";
    }
}

} // namespace
} // namespace glimar

namespace glimar {
namespace {

TEST(DownloadThreadOfflineLinks, ACancelledRunPointsWhatItDidNotFetchAtTheWeb) {
    test::StaticSite site;
    site.Add("/", {.Body = "<a href=\"quiet.html\">q</a>"});
    site.Add("/quiet.html", {.Silent = true});
    test::EngineRun run(site.Url("/"));
    run.Clients = 1;
    run.TimeOutEnabled = false;
    run.Project.LinkMissingToWeb = true;
    run.Start();
    // One client: the silent page is asked for only once the start page is settled.
    ASSERT_TRUE(test::PumpUntil(
        run.Loop, [&] { return site.Count("/quiet.html") > 0; }, "the silent page's request"));
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.File("127.0.0.1/index.html"),
              "<a href=\"" + site.Url("/quiet.html") + "\">q</a>");
    EXPECT_TRUE(
        run.Window.Logged("1 page pointed at web addresses, 0 pages pointed at local copies"));
}

} // namespace
} // namespace glimar

namespace glimar {
namespace {

// A page whose mending fails keeps its local names, and the count says so.
TEST(DownloadThreadOfflineLinks, APageThatCannotBeMendedIsCountedAsBroken) {
    test::StaticSite site;
    site.Add("/", {.Body = "<a href=\"http://example.invalid/x.html\">x</a>"});
    test::EngineRun run(site.Url("/"));
    run.Project.LinkMissingToWeb = true;
    // Where the mended page would be written first stands a folder.
    std::filesystem::create_directories(run.Dest() + "/127.0.0.1/index.html.relinking");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.File("127.0.0.1/index.html"), "<a href=\"../example.invalid/x.html\">x</a>");
    EXPECT_EQ(run.Thread->BrokenPages(), 1);
    EXPECT_TRUE(
        run.Window.Logged("1 page of the copy holds links to local files that do not exist"));
}

} // namespace
} // namespace glimar

namespace glimar {
namespace {

// The pages are mended side by side; what is said of them comes in store order all the same.
TEST(DownloadThreadOfflineLinks, ManyPagesAreMendedAndTheirFailuresToldInStoreOrder) {
    test::StaticSite site;
    std::string start;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        start += "<a href=\"" + name + "\">" + name + "</a>";
        site.Add("/" + name,
                 {.Body = "<a href=\"http://example.invalid/" + std::to_string(i) + "\">x</a>"});
    }
    site.Add("/", {.Body = start});
    test::EngineRun run(site.Url("/"));
    run.Project.LinkMissingToWeb = true;
    for (const char* blocked : {"p6", "p3"})
        std::filesystem::create_directories(run.Dest() + "/127.0.0.1/" + blocked +
                                            ".html.relinking");
    ASSERT_TRUE(run.Run());
    for (int i = 1; i <= 8; ++i) {
        const std::string page = run.File("127.0.0.1/p" + std::to_string(i) + ".html");
        const std::string web = "http://example.invalid/" + std::to_string(i);
        EXPECT_EQ(page.find(web) != std::string::npos, i != 3 && i != 6) << page;
    }
    ASSERT_EQ(run.Window.Errors.size(), 2u) << ::testing::PrintToString(run.Window.Errors);
    EXPECT_NE(run.Window.Errors[0].find("/p3.html"), std::string::npos) << run.Window.Errors[0];
    EXPECT_NE(run.Window.Errors[1].find("/p6.html"), std::string::npos) << run.Window.Errors[1];
    EXPECT_TRUE(
        run.Window.Logged("6 pages pointed at web addresses, 0 pages pointed at local copies"));
    EXPECT_EQ(run.Thread->BrokenPages(), 2);
}

} // namespace
} // namespace glimar
