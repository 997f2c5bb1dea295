// Today's pages in a real run: the pictures of a srcset, lazy images, a video's poster and
// the page's icon are fetched, and the saved page points at the local copies.
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// A source srcset with two candidates, one relative and one root-relative, plus a lazy data-src, a
// video poster and src, and a root-relative icon.
const std::string kPage =
    "<html><head><link rel=\"icon\" href=\"/favicon.ico\"></head><body>"
    "<picture><source srcset=\"img/wide.webp 2x, /img/narrow.webp 1x\" type=\"image/webp\">"
    "<img src=\"img/p.jpg\" alt=\"\"></picture>"
    "<img src=\"img/blank.gif\" data-src=\"/img/lazy.jpg\">"
    "<video poster=\"/media/poster.jpg\" src=\"media/clip.mp4\"></video></body></html>";

// Because the page sits at the root, the root-relative links just lose their leading slash. Srcset
// descriptors and all other markup stay as served.
const std::string kSavedPage =
    "<html><head><link rel=\"icon\" href=\"favicon.ico\"></head><body>"
    "<picture><source srcset=\"img/wide.webp 2x, img/narrow.webp 1x\" type=\"image/webp\">"
    "<img src=\"img/p.jpg\" alt=\"\"></picture>"
    "<img src=\"img/blank.gif\" data-src=\"img/lazy.jpg\">"
    "<video poster=\"media/poster.jpg\" src=\"media/clip.mp4\"></video></body></html>";

// Every URL that kPage names, eight in all; each must be fetched once.
const char* const kFiles[] = {"/favicon.ico",      "/img/wide.webp", "/img/narrow.webp",
                              "/img/p.jpg",        "/img/blank.gif", "/img/lazy.jpg",
                              "/media/poster.jpg", "/media/clip.mp4"};

TEST(DownloadThreadModernLinks, TheFilesOfTodaysTagsArriveAndTheSavedPagePointsAtThem) {
    StaticSite site;
    site.Add("/", {.Body = kPage});
    for (const char* file : kFiles)
        site.Add(file,
                 {.ContentType = "application/octet-stream", .Body = std::string("F ") + file});
    EngineRun run(site.Url("/"));
    // Modern links are on by default; the test relies on that instead of setting them.
    ASSERT_TRUE(run.Project.ModernLinks);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Window.Errors, std::vector<std::string>{});

    FileTree expected = {{"127.0.0.1/index.html", kSavedPage}};
    for (const char* file : kFiles) {
        expected.push_back({std::string("127.0.0.1") + file, std::string("F ") + file});
        // Both the placeholder blank.gif and the lazy image are expected exactly once each.
        EXPECT_EQ(site.Count(file), 1) << file;
    }
    // The tree must hold exactly these nine files: the start page and the eight it links.
    EXPECT_TRUE(run.TreeIs(expected));
}

} // namespace
} // namespace glimar
