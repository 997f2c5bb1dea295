// Style sheets in a real run: the files they name are fetched and the saved sheets point at
// the local copies.
#include "engine/DownloadThread.h"
#include "parsing/CssParser.h"
#include "support/EngineRun.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace glimar {
namespace {

using namespace test;

// The sheet names files in four ways: an @import beside it, a "../" path, a quoted font path, and
// a root-relative address with a query.
const std::string kSheet = "@import \"more.css\";\n"
                           "body { background: url(../img/bg.png) }\n"
                           "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
                           "h1 { background: url(/img/h1.png?x=1) }\n";
// An absolute address to the same server; MoreOf puts the real port in place of PORT.
const std::string kMore = "p { background: url('http://127.0.0.1:PORT/img/more.png') }\n";
// The page reaches files three ways: a linked sheet whose address has a query, a style element and
// a style attribute.
const std::string kPage = "<html><head><link rel=\"stylesheet\" href=\"css/site.css?v=1\">"
                          "<style>h2 { background: url(img/h2.png) }</style></head>"
                          "<body style=\"background: url('img/body.png')\">hi</body></html>";

// The page as the copy keeps it when links are rewritten.
const std::string kSavedPage = "<html><head><link rel=\"stylesheet\" href=\"css/site.css,v=1\">"
                               "<style>h2 { background: url(img/h2.png) }</style></head>"
                               "<body style=\"background: url('img/body.png')\">hi</body></html>";

// Replaces the first "PORT", four characters, with the port the site is listening on.
std::string MoreOf(const StaticSite& site) {
    std::string more = kMore;
    more.replace(more.find("PORT"), 4, std::to_string(site.Port()));
    return more;
}

// Each image's body is "PNG " plus its own path, so the saved tree shows which request filled
// which file; paths with a query are served under their full address.
void ServeSite(StaticSite& site) {
    site.Add("/", {.Body = kPage});
    site.Add("/css/site.css?v=1", {.ContentType = "text/css", .Body = kSheet});
    site.Add("/css/more.css", {.ContentType = "text/css", .Body = MoreOf(site)});
    for (const char* image :
         {"/img/bg.png", "/img/h1.png?x=1", "/img/more.png", "/img/h2.png", "/img/body.png"})
        site.Add(image, {.ContentType = "image/png", .Body = std::string("PNG ") + image});
    site.Add("/css/fonts/f.woff2", {.ContentType = "font/woff2", .Body = "wOF2"});
}

// The files a saved sheet names, relative to the destination; each must lie beside the sheet.
std::set<std::string> Named(const EngineRun& run, const std::string& sheet) {
    // Addresses in the sheet are resolved from the sheet's own folder.
    const std::filesystem::path folder = std::filesystem::path(sheet).parent_path();
    std::set<std::string> named;
    for (const TCssLink& link : FindCssLinks(run.File(sheet))) {
        std::string url = link.URL;
        // Drops any fragment; when there is no '#', find gives npos and the min keeps the whole
        // string.
        url.resize(std::min(url.find('#'), url.size()));
        // A ':' would mean a scheme such as "http:", an address the copy did not make local.
        EXPECT_EQ(url.find(':'), std::string::npos) << "not a local path: " << link.URL;
        named.insert((folder / url).lexically_normal().generic_string());
    }
    return named;
}

TEST(DownloadThreadStyleSheets, TheFilesASheetNamesArriveAndItsSavedCopyPointsAtThem) {
    struct Case {
        TProjectMode Mode;
        bool Rewritten;
    };
    // Offline mode rewrites the saved pages and sheets; mirror mode keeps their bodies as served
    // but still saves them under the names with ",".
    for (const Case c : {Case{pmOffline, true}, Case{pmMirror, false}}) {
        SCOPED_TRACE(int(c.Mode));
        StaticSite site;
        ServeSite(site);
        EngineRun run(site.Url("/"));
        run.Project.ProjectMode = c.Mode;
        run.Project.MirroringMode = 2; // the sheet's query becomes "," in mirror mode too
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});

        const std::string host = "127.0.0.1/";
        // Only the h1 line differs from kSheet: "/img/h1.png?x=1" becomes "../img/h1.png,x=1",
        // relative to css/; the other addresses already name the local files.
        const std::string savedSheet =
            "@import \"more.css\";\n"
            "body { background: url(../img/bg.png) }\n"
            "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
            "h1 { background: url(../img/h1.png,x=1) }\n";
        // In mirror mode more.css keeps its absolute address with the port.
        EXPECT_TRUE(run.TreeIs({
            {host + "index.html", c.Rewritten ? kSavedPage : kPage},
            {host + "css/site.css,v=1", c.Rewritten ? savedSheet : kSheet},
            {host + "css/more.css",
             c.Rewritten ? "p { background: url('../img/more.png') }\n" : MoreOf(site)},
            {host + "css/fonts/f.woff2", "wOF2"},
            {host + "img/bg.png", "PNG /img/bg.png"},
            {host + "img/h1.png,x=1", "PNG /img/h1.png?x=1"},
            {host + "img/more.png", "PNG /img/more.png"},
            {host + "img/h2.png", "PNG /img/h2.png"},
            {host + "img/body.png", "PNG /img/body.png"},
        }));
        // Every file, whether named by a sheet or by the page, is requested exactly once.
        for (const char* path : {"/img/bg.png", "/img/h1.png?x=1", "/img/more.png", "/img/h2.png",
                                 "/img/body.png", "/css/fonts/f.woff2", "/css/more.css"})
            EXPECT_EQ(site.Count(path), 1) << path;

        // Mirror-mode sheets keep web addresses, which Named would reject at its ':' check.
        if (!c.Rewritten) continue;
        // Every address of the saved sheets names a file of the copy, from the sheet's folder.
        EXPECT_EQ(Named(run, host + "css/site.css,v=1"),
                  (std::set<std::string>{host + "css/more.css", host + "img/bg.png",
                                         host + "css/fonts/f.woff2", host + "img/h1.png,x=1"}));
        EXPECT_EQ(Named(run, host + "css/more.css"), std::set<std::string>{host + "img/more.png"});
    }
}

// The linked sheet is still saved, but none of the files named by it, by the style element or by
// the style attribute are fetched, and the page is still rewritten.
TEST(DownloadThreadStyleSheets, WithStyleSheetsOffNothingTheyNameIsFetched) {
    StaticSite site;
    ServeSite(site);
    EngineRun run(site.Url("/"));
    run.Project.ParseStyleSheets = false;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});
    EXPECT_TRUE(
        run.TreeIs({{"127.0.0.1/index.html", kSavedPage}, {"127.0.0.1/css/site.css,v=1", kSheet}}));
    // The first "/" is the start address test, the second the page itself, then only the sheet.
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{"/", "/", "/css/site.css?v=1"}));
}

} // namespace
} // namespace glimar
