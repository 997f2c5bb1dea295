// Bookmark exports as today's browsers write them, Favorites folders of Internet shortcuts,
// their menus, and the projects a chosen bookmark makes.
#include "app/BookmarkImport.h"

#include "ControllerFixture.h"
#include "services/Debug.h"
#include "services/MessageTable.h"

#include <cstdlib>
#include <optional>

namespace glimar::app {
namespace {

// ---- a small writer of bookmark exports ----

// A bookmark (with a URL, or none), a folder with its items, or a separator.
struct Item {
    std::string Title;
    std::optional<std::string> URL;
    std::vector<Item> Items;
    bool IsFolder = false;
    bool Separator = false;
};
Item Mark(std::string title, std::string url) {
    return {.Title = std::move(title), .URL = std::move(url), .Items = {}};
}
Item Folder(std::string title, std::vector<Item> items) {
    return {.Title = std::move(title), .URL = {}, .Items = std::move(items), .IsFolder = true};
}
Item NoAddress(std::string title) {
    return {.Title = std::move(title), .URL = {}, .Items = {}};
}
Item Separator() {
    return {.Title = {}, .URL = {}, .Items = {}, .Separator = true};
}

enum class Browser { Firefox, Chrome };

std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Firefox writes descriptions, separators, icon URIs and a second META tag; Chrome (and Edge,
// which shares its code) none of these, and closes every list with "</DL><p>".
void WriteItems(std::string& out, const std::vector<Item>& items, Browser browser, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    out += indent + "<DL><p>\n";
    for (const Item& item : items) {
        if (item.Separator) {
            if (browser == Browser::Firefox) out += indent + "    <HR>\n";
        } else if (item.IsFolder) {
            out += indent + "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000001\">" +
                   Escaped(item.Title) + "</H3>\n";
            WriteItems(out, item.Items, browser, depth + 1);
        } else {
            out += indent + "    <DT><A";
            if (item.URL) out += " HREF=\"" + Escaped(*item.URL) + "\"";
            out += " ADD_DATE=\"1700000000\"";
            if (browser == Browser::Firefox)
                out += " LAST_MODIFIED=\"1700000002\" ICON_URI=\"https://example.org/favicon.ico\"";
            else
                out += " ICON=\"data:image/png;base64,iVBORw0KGgo=\"";
            out += ">" + Escaped(item.Title) + "</A>\n";
            if (browser == Browser::Firefox) out += indent + "    <DD>Saved for later & read\n";
        }
    }
    out += indent + (browser == Browser::Chrome || depth > 0 ? "</DL><p>\n" : "</DL>\n");
}

std::string Export(const std::vector<Item>& items, Browser browser,
                   std::string_view charset = "UTF-8") {
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<!-- This is an automatically generated file.\n"
                      "     It will be read and overwritten.\n"
                      "     DO NOT EDIT! -->\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=" +
                      std::string(charset) + "\">\n";
    if (browser == Browser::Firefox)
        out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
               "script-src 'none'\">\n";
    out += "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n\n";
    WriteItems(out, items, browser, 0);
    return out;
}

// UTF-8 text of characters up to U+00FF as Latin-1 bytes.
std::string Latin1(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
            ++i;
        }
    }
    return out;
}

// A menu tree as lines: two blanks per level, folders with "/", bookmarks with their URL.
void Render(const TBookmarkEntry& menu, std::vector<std::string>& lines, int depth = 0) {
    for (const TBookmarkEntry& entry : menu.Entries) {
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        if (entry.Folder) {
            lines.push_back(indent + entry.Caption + "/");
            Render(entry, lines, depth + 1);
        } else {
            lines.push_back(indent + entry.Caption + " = " + entry.URL);
        }
    }
}
std::vector<std::string> Rendered(const TBookmarkEntry& menu) {
    std::vector<std::string> lines;
    Render(menu, lines);
    return lines;
}

// The diagnostic log of a test.
class LogCapture {
public:
    LogCapture() : previous_(SetReportSink(log_)) {}
    ~LogCapture() { SetReportSink(previous_); }
    std::vector<std::string> Lines() const { return log_->Lines(); }

private:
    std::shared_ptr<TDiagnosticLog> log_ = std::make_shared<TDiagnosticLog>();
    std::shared_ptr<IReportSink> previous_;
};

// An environment variable set for a test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// What a user keeps: nested folders, non-ASCII titles, "/" and quotes in titles, an "&" in an
// address, a separator, a bookmark without an address, two folders of one name.
std::vector<Item> UsersBookmarks() {
    return {
        Mark("Start page", "https://start.example/"),
        Folder("Bookmarks bar",
               {
                   Mark("Café Crème — 日本語", "https://café.example/menü?a=1&b=2"),
                   Separator(),
                   Folder("Deep", {Folder("Deeper", {Mark("Bottom", "http://bottom.example/")})}),
                   Mark("AC/DC / Live", "http://acdc.example/"),
                   Mark("He said \"a/b\"", "http://quote.example/"),
                   NoAddress("Nothing to fetch"),
               }),
        Folder("News", {Mark("One", "http://one.example/")}),
        Mark("", "http://untitled.example/"),
        Folder("News", {Mark("Two", "http://two.example/")}),
        Folder("Empty", {}),
    };
}

const std::vector<std::string> kUsersMenu = {
    "Bookmarks bar/",
    "  Deep/",
    "    Deeper/",
    "      Bottom = http://bottom.example/",
    "  Café Crème — 日本語 = https://café.example/menü?a=1&b=2",
    "  AC/DC / Live = http://acdc.example/",
    "  He said \"a/b\" = http://quote.example/",
    "News/",
    "  One = http://one.example/",
    "  Two = http://two.example/",
    "Empty/",
    "Start page = https://start.example/",
    "http://untitled.example/ = http://untitled.example/",
};

class BookmarkImportTest : public ::testing::Test {
protected:
    test::TempHome home;
    LogCapture log;
};

TEST_F(BookmarkImportTest, BrowserExportsBecomeTheSameMenu) {
    for (const Browser browser : {Browser::Firefox, Browser::Chrome}) {
        const fs::path file = home.WriteFile("bookmarks.html", Export(UsersBookmarks(), browser));
        EXPECT_EQ(Rendered(ImportNetscapeBookmarks(file.string())), kUsersMenu)
            << (browser == Browser::Firefox ? "Firefox" : "Chrome");
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

TEST_F(BookmarkImportTest, AFileInAnotherCharacterSetIsReadInIt) {
    const std::vector<Item> items = {Folder("Über", {Mark("Crème brûlée", "http://x.example/")})};
    for (const std::string charset : {"ISO-8859-1", "windows-1252"}) {
        const fs::path file =
            home.WriteFile("latin1.htm", Latin1(Export(items, Browser::Firefox, charset)));
        EXPECT_EQ(Rendered(ImportNetscapeBookmarks(file.string())),
                  (std::vector<std::string>{"Über/", "  Crème brûlée = http://x.example/"}))
            << charset;
    }
    // A set unknown here: read as it is, and said.
    const fs::path file = home.WriteFile(
        "odd.htm", Export({Mark("Plain", "http://p.example/")}, Browser::Chrome, "x-no-such-set"));
    EXPECT_EQ(Rendered(ImportNetscapeBookmarks(file.string())),
              std::vector<std::string>{"Plain = http://p.example/"});
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("\"x-no-such-set\""), std::string::npos) << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find(file.string()), std::string::npos) << log.Lines()[0];
}

TEST_F(BookmarkImportTest, AFileThatDoesNotParseGivesWhatItCanAndSaysSo) {
    const std::string whole = Export(UsersBookmarks(), Browser::Firefox);
    // Cut inside the tag of the bookmark "Bottom".
    const std::string cut = whole.substr(0, whole.find(">Bottom"));
    struct Case {
        std::string Content;
        std::vector<std::string> Menu;
    };
    const std::vector<Case> cases = {
        {cut,
         {"Bookmarks bar/", "  Deep/", "    Deeper/",
          "  Café Crème — 日本語 = https://café.example/menü?a=1&b=2",
          "Start page = https://start.example/"}},
        {"<html><body><p>not a bookmark file</p></body></html>", {}},
        {std::string("\0\x01\x02<\xff\xfe<<>>\x80", 11), {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const size_t before = log.Lines().size();
        const fs::path file = home.WriteFile("broken.html", c.Content);
        EXPECT_EQ(Rendered(ImportNetscapeBookmarks(file.string())), c.Menu);
        ASSERT_EQ(log.Lines().size(), before + 1) << c.Content;
        const std::string line = log.Lines().back();
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find("ends before its bookmark list is closed"), std::string::npos) << line;
    }
}

TEST_F(BookmarkImportTest, MissingSourcesAreEmptyAndUnreadableOnesAreSaid) {
    EXPECT_TRUE(ImportNetscapeBookmarks((home.Path() / "none.html").string()).Entries.empty());
    EXPECT_TRUE(ImportFavorites((home.Path() / "none").string()).Entries.empty());
    EXPECT_TRUE(log.Lines().empty());

    // A folder where the file should be, a file where the folder should be.
    fs::create_directories(home.Path() / "folder.html");
    const fs::path file = home.WriteFile("file", "x");
    EXPECT_TRUE(ImportNetscapeBookmarks((home.Path() / "folder.html").string()).Entries.empty());
    EXPECT_TRUE(ImportFavorites(file.string()).Entries.empty());
    const std::vector<std::string> expected = {
        "cannot read the bookmark file " + (home.Path() / "folder.html").string() +
            ": Is a directory",
        "cannot read the Favorites folder " + file.string() + ": Not a directory",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(BookmarkImportTest, FavoritesAreTheShortcutsOfAFolderTree) {
    const auto shortcut = [](const std::string& url) {
        return "[DEFAULT]\r\nBASEURL=" + url + "\r\n[InternetShortcut]\r\nURL=" + url +
               "\r\nIDList=\r\nIconIndex=1\r\n";
    };
    home.WriteFile("Fav/Links/Search.url", shortcut("https://search.example/"));
    home.WriteFile("Fav/Links/Sub/Deep.URL", shortcut("http://deep.example/"));
    home.WriteFile("Fav/Links/desktop.ini", "[.ShellClassInfo]\r\nURL=http://not.example/\r\n");
    home.WriteFile("Fav/Nur Text/notes.txt", "not a shortcut");
    home.WriteFile("Fav/Straße.url", shortcut("http://strasse.example/"));
    home.WriteFile("Fav/Broken.url", "[InternetShortcut]\r\nIconFile=x.ico\r\n");
    home.WriteFile("Fav/readme.txt", "URL=http://not.example/");
    const std::vector<std::string> expected = {
        "Links/",
        "  Sub/",
        "    Deep = http://deep.example/",
        "  Search = https://search.example/",
        "Nur Text/",
        "Straße = http://strasse.example/",
    };
    EXPECT_EQ(Rendered(ImportFavorites((home.Path() / "Fav").string())), expected);
    EXPECT_EQ(Rendered(ImportFavorites((home.Path() / "Fav").string() + "/")), expected);

    // Without a single shortcut nothing is imported, not even the folders.
    home.WriteFile("Plain/Folder/notes.txt", "x");
    EXPECT_TRUE(ImportFavorites((home.Path() / "Plain").string()).Entries.empty());
}

TEST_F(BookmarkImportTest, PathsNameFoldersAndBookmarksWhateverTheirNames) {
    // The builder alone: quoted names keep "/" and quotes; a suffix picks the entries.
    TBookmarkPaths read;
    const auto add = [&](std::string path, std::string url) {
        read.Paths.push_back(std::move(path));
        read.URLs.push_back(std::move(url));
    };
    add("/" + PathSegment("a/b") + "/", "");
    add("/" + PathSegment("a/b") + "/" + PathSegment("x\"/\"y", true), "http://1/");
    add("/" + PathSegment("\"q") + "/plain.url", "http://2/");
    add("/other.txt", "http://3/");
    add("no-slash.url", "http://4/");
    EXPECT_EQ(Rendered(BuildBookmarkMenu(read, ".url")),
              (std::vector<std::string>{"a/b/", "\"q/", "  plain = http://2/"}));
    EXPECT_EQ(Rendered(BuildBookmarkMenu(read)),
              (std::vector<std::string>{"a/b/", "  x\"/\"y = http://1/", "\"q/",
                                        "  plain.url = http://2/", "other.txt = http://3/"}));
}

TEST_F(BookmarkImportTest, SettingsNameTheBookmarkFileAndTheFavoritesFolder) {
    const ScopedEnv homeVariable("HOME", "/home/u");
    const ScopedEnv favorites("HTTPGLIMAR_FAVORITES", "/fav");
    struct Case {
        bool UserProfile;
        bool NetscapeDir;
        std::string Other;
        std::string File;
    };
    // The registry knows no Netscape here: every choice comes to the other location.
    const std::vector<Case> cases = {
        {true, true, "", "/home/u/bookmarks.html"},
        {false, true, "/x/bookmark.htm", "/x/bookmark.htm"},
        {false, false, "/x/Export.HTML", "/x/Export.HTML"},
        {false, false, "/x", "/x/bookmarks.html"},
        {false, false, "/x/", "/x/bookmarks.html"},
    };
    for (const Case& c : cases) {
        TProgramSettings settings;
        settings.BookmUserSelect = c.UserProfile;
        settings.BookmNetscpDir = c.NetscapeDir;
        settings.BookmOtherLocation = c.Other;
        EXPECT_EQ(NetscapeBookmarkFile(settings), c.File) << c.Other;
    }
    EXPECT_EQ(NetscapeInstallDir(), "");
    EXPECT_TRUE(NetscapeUsers().empty());

    TProgramSettings settings;
    EXPECT_EQ(FavoritesDirectory(settings), "/fav");
    settings.FavStandard = false;
    EXPECT_EQ(FavoritesDirectory(settings), "/fav"); // no other folder given
    settings.FavOtherLocation = "/mine";
    EXPECT_EQ(FavoritesDirectory(settings), "/mine");
}

// ---- the controller ----

class BookmarkControllerTest : public ControllerFixture {
protected:
    void WriteTemplate() {
        TDownloadProject project;
        const fs::path base = home.Path() / "Projects" / "Templates" / "Tpl";
        fs::create_directories(base.parent_path());
        project.SaveToFile(base.string() + ".prj");
        dialogs.OnTemplate = [](TProjectTree& tree, int) {
            return TTemplateChoice{.Template = tree.TopLevelNode(2)->Children.front().get()};
        };
        dialogs.OnDestination = [](const std::string&, bool&) {
            return std::optional<std::string>("/tmp/dest/");
        };
    }
};

TEST_F(BookmarkControllerTest, StartUpImportsWhatTheSettingsAsk) {
    const fs::path file = home.WriteFile("export.html", Export(UsersBookmarks(), Browser::Chrome));
    home.WriteFile("Favorites/Site.url", "[InternetShortcut]\nURL=http://site.example/\n");
    struct Case {
        bool Bookmarks;
        bool Favorites;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SettingsWithoutTimeOut(
            "[Settings]\nbBookmUserSelect=0\nbBookmNetscpDir=0\nstrBookmOther=" + file.string() +
            "\nbLoadBookmOnStartUp=" + (c.Bookmarks ? "1" : "0") +
            "\nbLoadFavOnStartUp=" + (c.Favorites ? "1" : "0") + "\n");
        controller.reset(); // one controller at a time
        Make();
        EXPECT_EQ(Rendered(controller->Bookmarks()),
                  c.Bookmarks ? kUsersMenu : std::vector<std::string>{});
        EXPECT_EQ(Rendered(controller->Favorites()),
                  c.Favorites ? std::vector<std::string>{"Site = http://site.example/"}
                              : std::vector<std::string>{});
        // The commands import whatever the start did, saying so in the status panel.
        std::vector<std::string> status;
        controller->OnBusy = [&] { status.push_back(controller->StatusPanels()[0]); };
        controller->UpdateBookmarks();
        controller->UpdateFavorites();
        EXPECT_EQ(status, (std::vector<std::string>{Msg(msgImportNetscapeBookmarks), "",
                                                    Msg(msgImportIEFavorites), ""}));
        EXPECT_EQ(Rendered(controller->Bookmarks()), kUsersMenu);
        EXPECT_EQ(Rendered(controller->Favorites()),
                  std::vector<std::string>{"Site = http://site.example/"});
    }
}

TEST_F(BookmarkControllerTest, AChosenBookmarkMakesAProjectNamedAfterIt) {
    WriteTemplate();
    WriteProject("/Projects/Known", "http://known.example/");
    Make();
    controller->BookmarkChosen("AC/DC / Live", "http://acdc.example/");
    TProjectNode* made = controller->SelectedNode();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NodePath(made), "/Quick Projects/AC_DC _ Live");
    EXPECT_EQ(made->Project->URL, "http://acdc.example/");
    EXPECT_TRUE(std::none_of(dialogs.Asked.begin(), dialogs.Asked.end(),
                             [](const std::string& q) { return q.starts_with("Input: "); }));

    // An address a project has already: asked whether to open it; No makes nothing.
    dialogs.Asked.clear();
    dialogs.Confirmations = {false};
    controller->BookmarkChosen("Known again", "http://known.example/");
    EXPECT_EQ(dialogs.Asked,
              std::vector<std::string>{"Confirm: " + Msg(msgUrlExistsOpenInBrowser)});
    EXPECT_EQ(Node("/Quick Projects/Known again"), nullptr);
}

} // namespace
} // namespace glimar::app
