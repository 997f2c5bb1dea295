// Where the engine puts what it receives: encoded pages and over-long local paths.
#include "engine/DownloadThread.h"
#include "support/Compressed.h"
#include "support/EngineRun.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// Each case serves z.html under a Content-Encoding with a matching body; the second argument of
// Compressed picks the wrapper the case names (31 gzip, 15 zlib header, -15 bare deflate).
TEST(DownloadThreadSaving, AnEncodedPageIsDecodedParsedAndSaved) {
    const std::string page = "<html><a href=\"b.html\">b</a></html>";
    const struct {
        const char* Name;
        const char* Encoding;
        std::string Body;
    } cases[] = {
        {"gzip", "gzip", Compressed(page, 31)},
        {"deflate with its zlib header", "deflate", Compressed(page, 15)},
        {"bare deflate", "deflate", Compressed(page, -15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StaticSite site;
        site.Add("/", {.Body = "<a href=\"z.html\">z</a>"});
        // b.html is linked only from inside the encoded body, so its fetch below shows the page
        // was decoded before it was parsed.
        site.Add("/z.html", {.Body = c.Body, .Headers = {{"Content-Encoding", c.Encoding}}});
        site.Add("/b.html", {.Body = "b"});
        EngineRun run(site.Url("/"));
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.TreeIs({{"127.0.0.1/index.html", "<a href=\"z.html\">z</a>"},
                                {"127.0.0.1/z.html", page},
                                {"127.0.0.1/b.html", "b"}}));
        // b.html is asked for once, so decoding does not lead to a second fetch of the same link.
        EXPECT_EQ(site.Count("/b.html"), 1);
        EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{3, 0, 0, 3, 3, 0, 0, 0}));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
    }
}

// The body is sent as plain text but labelled gzip, so decoding it must fail.
TEST(DownloadThreadSaving, AnEncodedBodyThatDoesNotDecodeFailsItsLink) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"z.html\">z</a>"});
    site.Add("/z.html",
             {.Body = "<html>not packed</html>", .Headers = {{"Content-Encoding", "gzip"}}});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{1, 1, 0, 2, 1, 0, 0, 1}));
    ASSERT_EQ(run.Window.Errors.size(), 1u) << ::testing::PrintToString(run.Window.Errors);
    const std::string& line = run.Window.Errors.front();
    // The one error line must give the address, the declared encoding and why decoding failed.
    for (const char* word : {"cannot fetch ", "/z.html", "Content-Encoding gzip", "not valid gzip"})
        EXPECT_NE(line.find(word), std::string::npos) << line;
    // A failed link never reads as arrived.
    for (const std::string& log : run.Window.Logs)
        EXPECT_EQ(log.find("z.html ("), std::string::npos) << log;
}

TEST(DownloadThreadSaving, AnOverLongLocalPathIsCutTo256AndNumbered) {
    for (const bool start : {true, false}) {
        StaticSite site;
        EngineRun run(site.Url("/"));
        // What the engine puts in front of the local name: the destination with its "\" and
        // the host folder "127.0.0.1\".
        const size_t prefix =
            run.Project.Destination.size() + 1 + std::string("127.0.0.1\\").size();
        std::string path;
        // Adds folder names of eleven characters each until the full local path, prefix included,
        // is at least 240 characters long.
        while (path.size() + prefix < 240)
            path += "folder" + std::to_string(path.size() / 10 % 10) + "xyz/";
        // Pads the last name with 'n' so that prefix, path and ".bin" come to exactly 300
        // characters.
        path += std::string(300 - prefix - path.size() - 4, 'n') + ".bin";
        ASSERT_EQ(prefix + path.size(), 300u);
        site.Add("/" + path, {.ContentType = "application/octet-stream", .Body = "long"});
        site.Add("/", {.Body = "<a href=\"" + path + "\">l</a>"});
        if (start) run.Project.URL = site.Url("/" + path);
        run.Project.Scope = scServer;
        ASSERT_TRUE(run.Run());
        // The name is cut to 256 characters counted with the prefix, then three digits "000" are
        // added, so the 259 checked below is 256 plus those digits.
        const std::string local = path.substr(0, 256 - prefix) + "000";
        FileTree saved = {{"127.0.0.1/" + local, "long"}};
        if (!start) saved.push_back({"127.0.0.1/index.html", "<a href=\"" + local + "\">l</a>"});
        EXPECT_TRUE(run.TreeIs(saved)) << start;
        EXPECT_EQ(run.Project.DestinationPath.size() + std::string("127.0.0.1\\").size() +
                      local.size(),
                  259u);
        // Nothing is written under the full, uncut path.
        EXPECT_FALSE(run.Exists("127.0.0.1/" + path));
    }
}

} // namespace
} // namespace glimar
