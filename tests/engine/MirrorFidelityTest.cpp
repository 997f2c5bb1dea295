// A mirror copy is the server's page byte for byte: scripts, comments, odd spacing, CRLF and
// a last tag cut off by the end stay as they came, later runs ask for no "missing" tail, and
// a page cut mid-way is resumed by range to the very page the server sent; a page cut while
// its links were rewritten is fetched whole.
#include "support/EngineRun.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// Blanks, tabs and line breaks after a script's start tag, comments, spacing in and between
// tags, CRLF, trailing blanks, and a page that ends inside a tag.
struct ServedPages {
    explicit ServedPages(const StaticSite& site)
        : Index("<html >\r\n<head><script>\r\n\t  var a = 1;\r\n</script>\r\n"
                "<!-- menu -->\r\n</head>\r\n<body>  <a  href = \"" +
                site.Url("/b.html") + "\" >b</a>\r\n<a href='/c.html'>c</a>  \r\n</body>  \r\n") {}
    std::string Index;
    std::string B = "<p>a < b > c <>\n<SCRIPT language=js>\n\n<!--\nvar b = 2;\n//--></SCRIPT>"
                    "\n<script>   </script>\t\r\n   ";
    std::string C = "<p>the end is a tag<p class=x";
    FileTree Tree() const {
        return {{"127.0.0.1/index.html", Index}, {"127.0.0.1/b.html", B}, {"127.0.0.1/c.html", C}};
    }
};

TEST(MirrorFidelity, CopiesAreTheServedBytesAndTheNextMirrorRunAsksForNoTail) {
    struct Case {
        const char* Name;
        TProjectMode FirstMode; // the mode of the first run; the second mirrors
        TJavaScriptMode Scripts;
    };
    const Case cases[] = {
        {"mirror twice", pmMirror, jsInterpret},
        {"mirror twice, scripts to be deleted", pmMirror, jsDelete},
        {"offline, then mirror", pmOffline, jsInterpret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StaticSite site;
        const ServedPages pages(site);
        const time_t modified = 1'000'000'000;
        site.Add("/", {.Body = pages.Index, .LastModified = modified});
        site.Add("/b.html", {.Body = pages.B, .LastModified = modified});
        site.Add("/c.html", {.Body = pages.C, .LastModified = modified});
        EngineRun run(site.Url("/"));
        run.Project.ProjectMode = c.FirstMode;
        run.Project.JavaScriptMode = c.Scripts;
        ASSERT_TRUE(run.Run());
        if (c.FirstMode == pmMirror) {
            EXPECT_TRUE(run.TreeIs(pages.Tree()));
        }
        const size_t first = site.Requests().size();

        run.Window = {};
        run.Project.ProjectMode = pmMirror;
        ASSERT_TRUE(run.Run());
        const auto requests = site.Requests();
        ASSERT_GT(requests.size(), first);
        for (size_t i = first; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].Header("range"), "") << requests[i].Path;
        }
        EXPECT_TRUE(run.TreeIs(pages.Tree()));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    }
}

TEST(MirrorFidelity, APageCutMidWayIsResumedToTheServedPage) {
    const std::string page = "<html>\r\n<script>\r\n  \t\r\nvar a = 1;\r\n</script>\r\n"
                             "<!-- a comment -->  <p  class = 'x' >text  text</p>\r\n"
                             "<script>\n\n var b = 2;</script>  \r\n<!-- unclosed at the end";
    const std::string size = std::to_string(page.size());
    struct Case {
        const char* Name;
        size_t Cut;       // bytes of the page the first run receives
        size_t HeldBytes; // bytes the copy holds after the cut: the range starts there
    };
    const size_t inText = page.find("text  text") + 5;
    const size_t inTag = page.find("class = ");
    const size_t inScript = page.find("var b") + 2;
    const Case cases[] = {
        {"cut in a text", inText, inText},
        {"cut in a tag", inTag, page.find("<p  class")},
        {"cut in a script", inScript, page.find("var b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string header =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + size + "\r\n\r\n";
        const std::string tail = page.substr(c.HeldBytes);
        ScriptedServer server({
            {ReadRequest(), Send(header), Close()},
            {ReadRequest(), Send(header + page.substr(0, c.Cut)), Close()},
            {ReadRequest(),
             Send("HTTP/1.0 206 Partial Content\r\nContent-Type: text/html\r\n"
                  "Content-Range: bytes " +
                  std::to_string(c.HeldBytes) + "-" + std::to_string(page.size() - 1) + "/" + size +
                  "\r\nContent-Length: " + std::to_string(tail.size()) + "\r\n\r\n" + tail),
             Close()},
        });
        const std::string url = server.Url("/p.html");
        EngineRun run(url);
        run.Clients = 1;
        run.Project.ProjectMode = pmMirror;
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.File("127.0.0.1/p.html"), page.substr(0, c.HeldBytes));

        run.Window = {};
        ASSERT_TRUE(run.Run());
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        const std::string range = "\r\nRange: bytes=" + std::to_string(c.HeldBytes) + "-" +
                                  std::to_string(page.size() - 1) + "\r\n";
        EXPECT_NE(requests[2].find(range), std::string::npos) << requests[2];
        EXPECT_TRUE(run.Window.Logged("Emfang von " + url + " fortgesetzt"));
        EXPECT_TRUE(run.TreeIs({{"127.0.0.1/p.html", page}}));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    }
}

TEST(MirrorFidelity, APageCutWhileRewrittenIsFetchedWholeByTheNextMirrorRun) {
    // The offline copy of a cut page holds rewritten bytes, not the server's first ones: a
    // range after them would splice the server's tail onto a foreign head.
    const std::string page = "<html><a href=\"http://127.0.0.1/x/../b.html\">b</a>\r\n"
                             "<p>the rest of the page, long enough to be cut</p>\r\n";
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\n\r\n";
    ScriptedServer server({
        {ReadRequest(), Send(header), Close()},
        {ReadRequest(), Send(header + page.substr(0, 60)), Close()},
        {ReadRequest(), Send(header + page), Close()}, // the resuming run tests no start
    });
    const std::string url = server.Url("/p.html");
    EngineRun run(url);
    run.Clients = 1;
    run.Project.ProjectMode = pmOffline;
    ASSERT_TRUE(run.Run());

    run.Window = {};
    run.Project.ProjectMode = pmMirror;
    ASSERT_TRUE(run.Run());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].find("Range:"), std::string::npos) << requests[2];
    EXPECT_TRUE(run.TreeIs({{"127.0.0.1/p.html", page}}));
}

} // namespace
} // namespace glimar
