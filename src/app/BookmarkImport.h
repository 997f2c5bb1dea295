#pragma once
// The user's browser bookmarks as menus: a bookmark file in the Netscape HTML form (what
// Firefox, Chrome, Edge and Safari write with "Export bookmarks to HTML") and a Favorites
// folder of Internet shortcut (".url") files. Both importers produce one flat list of paths,
// turned into a menu tree by one builder; the window draws the tree and a chosen entry makes
// a project (TMainController::BookmarkChosen).
#include "services/ProgramSettings.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimar::app {

// A menu entry: a folder with its entries (folders first, then bookmarks, each in the order
// read), or a bookmark with its URL.
struct TBookmarkEntry {
    std::string Caption;
    std::string URL;
    bool Folder = false;
    std::vector<TBookmarkEntry> Entries;

    bool operator==(const TBookmarkEntry&) const = default;
};

// An empty folder; without a caption, the top of a menu.
inline TBookmarkEntry BookmarkFolder(std::string caption = {}) {
    TBookmarkEntry folder;
    folder.Caption = std::move(caption);
    folder.Folder = true;
    return folder;
}

// What an importer read. Every path begins with "/"; a folder is its parent's path + its name
// + "/", a bookmark its folder's path + its name. A name that holds "/" or begins with a
// double quote is written in double quotes, a quote inside doubled, so that it stays one
// name. URLs[k] belongs to Paths[k] and is empty for a folder.
struct TBookmarkPaths {
    std::vector<std::string> Paths;
    std::vector<std::string> URLs;
};

// A name as one segment of a bookmark path (quoted when it must be, see above); always
// quoted with `alwaysQuote`, as bookmark titles are.
std::string PathSegment(std::string_view name, bool alwaysQuote = false);

// The menu tree of the paths: folders of one name in one parent are one menu; a bookmark
// whose name does not end with `suffix` (compared without regard to case) is left out, and
// the suffix is cut from the captions of the others.
TBookmarkEntry BuildBookmarkMenu(const TBookmarkPaths& read, std::string_view suffix = {});

// Reads a bookmark file: each "<DT><A HREF=...>title" is a bookmark, each "<DT><H3>name"
// a folder whose "<DL>" list follows; "<HR>" separators and descriptions are passed over,
// entries without an address left out. The text is read in the character set its META tag
// declares (UTF-8 without one). A missing file reads as empty. An unreadable file reads as
// empty, and a file cut short as what stands before the cut; both say so in the diagnostic
// log.
TBookmarkPaths ReadNetscapeBookmarks(const std::string& fileName);
// Reads the tree below a Favorites folder: its sub-folders and ".url" files. A missing
// folder reads as empty; one that cannot be read too, with a line in the diagnostic log.
TBookmarkPaths ReadFavorites(const std::string& folder);

TBookmarkEntry ImportNetscapeBookmarks(const std::string& fileName);
TBookmarkEntry ImportFavorites(const std::string& folder);

// The "URL" of the "[InternetShortcut]" section of that file; empty when there is none.
std::string ReadInternetShortcutURL(const std::string& fileName);

// Where Netscape Navigator kept its files, from the registry; empty on this system.
std::string NetscapeInstallDir();
std::vector<std::string> NetscapeUsers();
std::string NetscapeUserDir(const std::string& user);

// The bookmark file the settings name: the chosen Netscape user's or the Netscape install's
// when the registry knows them, else the other location. That is a file ending in ".htm" or
// ".html", or a folder holding "bookmarks.html"; left empty it is "~/bookmarks.html", the
// name browsers propose for an export.
std::string NetscapeBookmarkFile(const TProgramSettings& settings);
// The Favorites folder the settings name: the standard one (GetFavoritesFolder), or the
// other one when that is chosen and given.
std::string FavoritesDirectory(const TProgramSettings& settings);

} // namespace glimar::app
