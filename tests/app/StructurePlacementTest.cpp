// Where links sit in a site's structure, and the order and icons of its nodes.
#include "app/StructurePlacement.h"

#include <gtest/gtest.h>

namespace glimar::app {
namespace {

// Each case sets a link's server and path and checks where PlaceOf files it. The default port 80
// is dropped, while another port stays in the server name as written, capital letter included.
// Percent escapes in folder names and in the leaf are decoded. An empty leaf becomes "index.html".
// A query stays whole in the leaf, even when it holds slashes.
TEST(StructurePlacement, ServerFoldersAndLeafOfALink) {
    struct Case {
        std::string server, path;
        std::string placedServer;
        std::vector<std::string> folders;
        std::string leaf;
    };
    const Case cases[] = {
        {"http://example.com/", "a/b/c.html", "example.com", {"a", "b"}, "c.html"},
        {"http://example.com:80/", "c.html", "example.com", {}, "c.html"},
        {"http://example.com/", "a/b/", "example.com", {"a", "b"}, "index.html"},
        {"http://example.com/", "", "example.com", {}, "index.html"},
        {"http://example.com/", "page.php?x=1/2", "example.com", {}, "page.php?x=1/2"},
        {"http://example.com/", "d/page.php?x=1/2", "example.com", {"d"}, "page.php?x=1/2"},
        {"http://Example.com:8080/",
         "caf%C3%A9/x%20y.html",
         "Example.com:8080",
         {"café"},
         "x y.html"},
        {"http://example.com/", "100%/a%2Fb", "example.com", {"100%"}, "a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + c.path);
        TDownloadLink link(nullptr);
        link.SetServer(c.server);
        link.Path = c.path;
        const auto place = PlaceOf(link);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->Server, c.placedServer);
        EXPECT_EQ(place->Folders, c.folders);
        EXPECT_EQ(place->Leaf, c.leaf);
    }
    // A mailto link has no place in the structure, so PlaceOf's result tests false.
    TDownloadLink mail(nullptr);
    mail.URLKind = usMailto;
    EXPECT_FALSE(PlaceOf(mail));
}

TEST(StructurePlacement, IconsAndSiblingOrder) {
    // The two flags choose the server and folder icons.
    EXPECT_EQ(StructureIconOf(true, true, "example.com"), siServer);
    EXPECT_EQ(StructureIconOf(false, true, "docs"), siFolder);
    // A leaf is a page only when its whole name, query included, ends in lowercase ".htm" or
    // ".html". So "a.php?x=.html" is a page, but "a.HTML" is a file.
    EXPECT_EQ(StructureIconOf(false, false, "a.htm"), siPage);
    EXPECT_EQ(StructureIconOf(false, false, "a.html"), siPage);
    EXPECT_EQ(StructureIconOf(false, false, "a.HTML"), siFile); // exactly ".html"
    EXPECT_EQ(StructureIconOf(false, false, "a.php?x=.html"), siPage);
    // Files before pages before folders; names without regard to case.
    EXPECT_TRUE(StructureBefore(siFile, "z.gif", siPage, "a.html"));
    EXPECT_TRUE(StructureBefore(siPage, "z.html", siFolder, "a"));
    EXPECT_TRUE(StructureBefore(siPage, "a.html", siPage, "B.html"));
    EXPECT_FALSE(StructureBefore(siPage, "B.html", siPage, "a.html"));
    // Names that differ only in case tie, so neither comes before the other.
    EXPECT_FALSE(StructureBefore(siPage, "a.html", siPage, "A.html"));
}

} // namespace
} // namespace glimar::app
