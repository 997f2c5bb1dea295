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

const std::string kSheet = "@import \"more.css\";\n"
                           "body { background: url(../img/bg.png) }\n"
                           "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
                           "h1 { background: url(/img/h1.png?x=1) }\n";
const std::string kMore = "p { background: url('http://127.0.0.1:PORT/img/more.png') }\n";

void ServeSite(StaticSite& site) {
    site.Add("/", {.Body = "<html><head><link rel=\"stylesheet\" href=\"css/site.css?v=1\">"
                           "<style>h2 { background: url(img/h2.png) }</style></head>"
                           "<body style=\"background: url('img/body.png')\">hi</body></html>"});
    site.Add("/css/site.css?v=1", {.ContentType = "text/css", .Body = kSheet});
    std::string more = kMore;
    more.replace(more.find("PORT"), 4, std::to_string(site.Port()));
    site.Add("/css/more.css", {.ContentType = "text/css", .Body = more});
    for (const char* image :
         {"/img/bg.png", "/img/h1.png?x=1", "/img/more.png", "/img/h2.png", "/img/body.png"})
        site.Add(image, {.ContentType = "image/png", .Body = std::string("PNG ") + image});
    site.Add("/css/fonts/f.woff2", {.ContentType = "font/woff2", .Body = "wOF2"});
}

// Every file below the destination, relative to it.
std::set<std::string> Tree(const EngineRun& run) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run.Dest()))
        if (entry.is_regular_file())
            files.insert(entry.path().lexically_relative(run.Dest()).generic_string());
    return files;
}

// The files a saved sheet names, relative to the destination; each must lie beside the sheet.
std::set<std::string> Named(const EngineRun& run, const std::string& sheet) {
    const std::filesystem::path folder = std::filesystem::path(sheet).parent_path();
    std::set<std::string> named;
    for (const TCssLink& link : FindCssLinks(run.File(sheet))) {
        std::string url = link.URL;
        url.resize(std::min(url.find('#'), url.size()));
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
        const std::set<std::string> expected = {
            host + "index.html", host + "css/site.css,v=1", host + "css/more.css",
            host + "img/bg.png", host + "img/h1.png,x=1",   host + "img/more.png",
            host + "img/h2.png", host + "img/body.png",     host + "css/fonts/f.woff2"};
        EXPECT_EQ(Tree(run), expected);
        EXPECT_EQ(run.File(host + "img/bg.png"), "PNG /img/bg.png");
        EXPECT_EQ(run.File(host + "css/fonts/f.woff2"), "wOF2");
        for (const char* path : {"/img/bg.png", "/img/h1.png?x=1", "/img/more.png", "/img/h2.png",
                                 "/img/body.png", "/css/fonts/f.woff2", "/css/more.css"})
            EXPECT_EQ(site.Count(path), 1) << path;

        if (!c.Rewritten) {
            EXPECT_EQ(run.File(host + "css/site.css,v=1"), kSheet);
            continue;
        }
        EXPECT_EQ(run.File(host + "css/site.css,v=1"),
                  "@import \"more.css\";\n"
                  "body { background: url(../img/bg.png) }\n"
                  "@font-face { src: url(\"fonts/f.woff2\") format(\"woff2\") }\n"
                  "h1 { background: url(../img/h1.png,x=1) }\n");
        EXPECT_EQ(run.File(host + "css/more.css"), "p { background: url('../img/more.png') }\n");
        // Every address of the saved sheets names a file of the copy, from the sheet's folder.
        EXPECT_EQ(Named(run, host + "css/site.css,v=1"),
                  (std::set<std::string>{host + "css/more.css", host + "img/bg.png",
                                         host + "css/fonts/f.woff2", host + "img/h1.png,x=1"}));
        EXPECT_EQ(Named(run, host + "css/more.css"), std::set<std::string>{host + "img/more.png"});
        EXPECT_EQ(run.File(host + "index.html"),
                  "<html><head><link rel=\"stylesheet\" href=\"css/site.css,v=1\">"
                  "<style>h2 { background: url(img/h2.png) }</style></head>"
                  "<body style=\"background: url('img/body.png')\">hi</body></html>");
    }
}

TEST(DownloadThreadStyleSheets, WithStyleSheetsOffNothingTheyNameIsFetched) {
    StaticSite site;
    ServeSite(site);
    EngineRun run(site.Url("/"));
    run.Project.ParseStyleSheets = false;
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});
    EXPECT_EQ(Tree(run),
              (std::set<std::string>{"127.0.0.1/index.html", "127.0.0.1/css/site.css,v=1"}));
    EXPECT_EQ(run.File("127.0.0.1/css/site.css,v=1"), kSheet);
    EXPECT_EQ(site.RequestedPaths(), (std::vector<std::string>{"/", "/", "/css/site.css?v=1"}));
}

} // namespace
} // namespace glimar
