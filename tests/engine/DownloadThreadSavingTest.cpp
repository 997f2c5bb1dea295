// Where the engine puts what it receives: encoded pages and over-long local paths.
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace glimar {
namespace {

using namespace test;

std::string Deflate(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(DownloadThreadSaving, AnEncodedPageIsSavedAsItArrivesWithoutParsing) {
    StaticSite site;
    const std::string packed =
        Deflate("<html><a href=\"never.html\">n</a><img src=\"never.gif\"></html>");
    site.Add("/", {.Body = "<a href=\"z.html\">z</a>"});
    site.Add("/z.html", {.Body = packed, .Headers = {{"Content-Encoding", "deflate"}}});
    site.Add("/never.html", {.Body = "never"});
    EngineRun run(site.Url("/"));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.TreeIs(
        {{"127.0.0.1/index.html", "<a href=\"z.html\">z</a>"}, {"127.0.0.1/z.html", packed}}));
    EXPECT_EQ(site.Count("/never.html"), 0);
    EXPECT_EQ(site.Count("/never.gif"), 0);
    EXPECT_EQ(run.Window.LastCounts, (TDownloadCounts{2, 0, 0, 2, 2, 0, 0, 0}));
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
        while (path.size() + prefix < 240)
            path += "folder" + std::to_string(path.size() / 10 % 10) + "xyz/";
        path += std::string(300 - prefix - path.size() - 4, 'n') + ".bin";
        ASSERT_EQ(prefix + path.size(), 300u);
        site.Add("/" + path, {.ContentType = "application/octet-stream", .Body = "long"});
        site.Add("/", {.Body = "<a href=\"" + path + "\">l</a>"});
        if (start) run.Project.URL = site.Url("/" + path);
        run.Project.Scope = scServer;
        ASSERT_TRUE(run.Run());
        const std::string local = path.substr(0, 256 - prefix) + "000";
        FileTree saved = {{"127.0.0.1/" + local, "long"}};
        if (!start) saved.push_back({"127.0.0.1/index.html", "<a href=\"" + local + "\">l</a>"});
        EXPECT_TRUE(run.TreeIs(saved)) << start;
        EXPECT_EQ(run.Project.DestinationPath.size() + std::string("127.0.0.1\\").size() +
                      local.size(),
                  259u);
        EXPECT_FALSE(run.Exists("127.0.0.1/" + path));
    }
}

} // namespace
} // namespace glimar
