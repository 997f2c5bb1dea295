// The mapping from a browser's address to a file of a project's copy, and what it refuses.
#include "webserv/ViewRequest.h"

#include <array>
#include <gtest/gtest.h>

namespace glimar::webserv {
namespace {

// One row of the table. Segments holds the decoded names joined by "|" for an address that maps,
// and the refusal's text for a refused one, so a single field checks both kinds of answer. Folder
// is true only in the row whose address ends in "/".
struct MappingCase {
    const char* Target;
    TViewOutcome Outcome;
    const char* TreePath; // decoded
    const char* Segments; // joined by "|"; the refusal's reason for a refused address
    bool Folder = false;
};

// Puts a request into the form of MappingCase::Segments. A refused request yields its Reason; any
// other yields its segments joined by "|", so {"h", "a.html"} becomes "h|a.html" and no segments
// give the empty text.
std::string Joined(const TViewRequest& request) {
    if (request.Outcome == TViewOutcome::Refused) return request.Reason;
    std::string joined;
    for (const std::string& segment : request.Segments)
        joined += (joined.empty() ? "" : "|") + segment;
    return joined;
}

// These texts must equal, letter for letter, the Reason that MapViewTarget gives. A changed
// wording there fails every refused row here.
constexpr const char* ClimbsOut = "the address climbs out of the folder with \"..\"";
constexpr const char* Absolute = "the address names an absolute path";
constexpr const char* Backslash = "the address holds a backslash";
constexpr const char* Nul = "the address holds a NUL character";
constexpr const char* BrokenEscape = "the address holds a broken \"%\" escape";

using enum TViewOutcome;
// Rows run from plain mappings through start pages, missing slashes and non-view addresses to
// refusals. A refused row still names the tree path decoded so far: a broken escape inside the
// project's path leaves it empty, and "/view/,/a.html" still yields "/".
const MappingCase mappingCases[] = {
    {"/view/Projects/Site,/127.0.0.1/docs/a.html", Serve, "/Projects/Site",
     "127.0.0.1|docs|a.html"},
    {"/view/Projects/Site,/127.0.0.1/a.html?x=1#top", Serve, "/Projects/Site", "127.0.0.1|a.html"},
    {"/view/Projects/Site,/127.0.0.1/docs/", Serve, "/Projects/Site", "127.0.0.1|docs", true},
    {"/view/Projects/Web/Mein%20S%C3%BC%C3%9F,/h/x%20y%25.html", Serve, "/Projects/Web/Mein Süß",
     "h|x y%.html"},
    {"/view/Projects/a%2Cb,/h/a,b.html", Serve, "/Projects/a,b", "h|a,b.html"},
    {"/view/Projects/Site,/", StartPage, "/Projects/Site", ""},
    {"/view/Quick%20Projects/Site,/?reload", StartPage, "/Quick Projects/Site", ""},
    {"/view/Projects/Site", AddSlash, "/Projects/Site", ""},
    {"/view/Projects/Site,", AddSlash, "/Projects/Site", ""},
    {"/", NotView, "", ""},
    {"/viewer/Projects/Site,/", NotView, "", ""},
    {"/view/Projects/Site,x", NotView, "", ""},
    // Out of the copy, plain and escaped in every spelling.
    {"/view/Projects/Site,/../secret.txt", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/Site,/127.0.0.1/../../secret.txt", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/Site,/%2e%2e/secret.txt", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/Site,/%2E%2E%2Fsecret.txt", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/Site,/h/.%2E", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/Site,/./a.html", Refused, "/Projects/Site", ClimbsOut},
    {"/view/Projects/..,/secret.txt", Refused, "/Projects/..", ClimbsOut},
    {"/view/Projects/%2e%2e/x,/a.html", Refused, "/Projects/../x", ClimbsOut},
    {"/view/Projects/Site,//etc/passwd", Refused, "/Projects/Site", Absolute},
    {"/view/Projects/Site,/%2Fetc/passwd", Refused, "/Projects/Site", Absolute},
    {"/view/Projects/Site,/..\\secret.txt", Refused, "/Projects/Site", Backslash},
    {"/view/Projects/Site,/%5C..%5Csecret.txt", Refused, "/Projects/Site", Backslash},
    {"/view/Projects/Site,/a.html%00.txt", Refused, "/Projects/Site", Nul},
    {"/view/Projects/Si%00te,/a.html", Refused, "/Projects/Si", Nul},
    {"/view/Projects/Site,/a%2", Refused, "/Projects/Site", BrokenEscape},
    {"/view/Projects/Site,/a%zz.html", Refused, "/Projects/Site", BrokenEscape},
    {"/view/Projects/Site%,/a.html", Refused, "", BrokenEscape},
    {"/view/Projects/Site,/h//a.html", Refused, "/Projects/Site",
     "the address has an empty folder name"},
    {"/view/,/a.html", Refused, "/", "the project's path has an empty name"},
};

// Every row is checked with EXPECT and the target is printed with each failure, so one bad row
// does not hide the others.
TEST(ViewRequest, MapsAddressesToFilesOfTheCopyAndRefusesEveryWayOut) {
    for (const MappingCase& c : mappingCases) {
        const TViewRequest request = MapViewTarget(c.Target);
        EXPECT_EQ(request.Outcome, c.Outcome) << c.Target;
        // An address outside /view/ carries no path, segments or folder flag worth checking, so
        // only its outcome is compared.
        if (c.Outcome == NotView) continue;
        // A NUL cuts the expected text; the decoded path holds it.
        EXPECT_EQ(request.TreePath.substr(0, request.TreePath.find('\0')), c.TreePath) << c.Target;
        EXPECT_EQ(Joined(request), c.Segments) << c.Target;
        EXPECT_EQ(request.Folder, c.Folder) << c.Target;
        // A refusal must leave Segments empty, so no caller can build a file name from an address
        // it refused.
        if (c.Outcome == Refused) {
            EXPECT_TRUE(request.Segments.empty()) << c.Target;
        }
    }
}

// RawTreePath keeps the escapes as written, "%20" and all, whether or not the address goes on with
// ",/".
TEST(ViewRequest, KeepsTheTreePathAsItWasWrittenForAddressesMadeFromIt) {
    EXPECT_EQ(MapViewTarget("/view/Projects/Mein%20Site,/").RawTreePath, "/Projects/Mein%20Site");
    EXPECT_EQ(MapViewTarget("/view/Projects/Mein%20Site").RawTreePath, "/Projects/Mein%20Site");
}

TEST(ViewRequest, TypesFilesByTheirExtension) {
    // The array's size is written out and must match the number of pairs listed. The last row
    // expects the extension to come from the final name only, so a dot in a folder name gives no
    // type. PAGE.HTM and photo.JPG show that case does not matter.
    static constexpr std::array<std::pair<const char*, const char*>, 19> cases = {{
        {"index.html", "text/html"},
        {"a/b/PAGE.HTM", "text/html"},
        {"site.css", "text/css"},
        {"app.js", "text/javascript"},
        {"data.json", "application/json"},
        {"read.me.txt", "text/plain"},
        {"logo.png", "image/png"},
        {"photo.JPG", "image/jpeg"},
        {"photo.jpeg", "image/jpeg"},
        {"anim.gif", "image/gif"},
        {"pic.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"icon.svg", "image/svg+xml"},
        {"f.woff2", "font/woff2"},
        {"f.woff", "font/woff"},
        {"f.ttf", "font/ttf"},
        {"archive.zip", "application/octet-stream"},
        {"no-extension", "application/octet-stream"},
        {"dir.html/file", "application/octet-stream"},
    }};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(ContentTypeOf(name), type) << name;
}

// Spaces, non-ASCII bytes, "%", "?" and "#" are escaped as %XX of each byte, while "/" and "."
// stay as they are.
TEST(ViewRequest, EscapesLocalNamesForAnAddress) {
    static constexpr std::array<std::pair<const char*, const char*>, 5> cases = {{
        {"127.0.0.1/index.html", "127.0.0.1/index.html"},
        {"h/a b.html", "h/a%20b.html"},
        {"h/S\xC3\xBC\xC3\x9F.html", "h/S%C3%BC%C3%9F.html"},
        {"h/100%.html", "h/100%25.html"},
        {"h/q?x#y.html", "h/q%3Fx%23y.html"},
    }};
    for (const auto& [path, escaped] : cases) {
        EXPECT_EQ(EscapePathForAddress(path), escaped) << path;
        // What the server makes of the escaped name is the name again.
        const TViewRequest request =
            MapViewTarget(std::string("/view/Projects/S,/") + EscapePathForAddress(path));
        // Each path here holds exactly one "/", so swapping it for "|" gives the segments the
        // server should decode. For example, "h/a b.html" is escaped to "h/a%20b.html" and must
        // come back as "h|a b.html".
        EXPECT_EQ(Joined(request), std::string(path).replace(std::string(path).find('/'), 1, "|"))
            << path;
    }
}

} // namespace
} // namespace glimar::webserv
