/*
 * Reads browser bookmarks from two sources into one TBookmarkPaths form, then builds the menu tree
 * from it. A Netscape HTML file is read whole and converted to UTF-8 by its byte order mark or
 * META charset. It is then walked tag by tag, with a stack of folder prefixes turning each DT
 * entry into a path. A Favorites folder is listed recursively, and each ".url" file gives its URL
 * from its INI section. BuildBookmarkMenu splits each path at unquoted slashes, merges folders of
 * one name per parent, drops entries without an address or suffix, and moves folders before
 * bookmarks.
 */
#include "app/BookmarkImport.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "parsing/TagScanner.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Stream.h"
#include "platform/TextEncoding.h"
#include "services/Debug.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace glimar::app {

namespace {

namespace fs = std::filesystem;

// Favorites hold bookmarks only in files with this ending; it filters the listing and is cut from
// the captions.
constexpr std::string_view kShortcutSuffix = ".url";
constexpr std::string_view kNavigatorKey = "Software\\Netscape\\Netscape Navigator";
// A META tag stands in a bookmark file's head; the scan for it stops here at the latest.
constexpr size_t kHeadBytes = 8192;

// ---- paths and the menu tree ----

// The segments after the leading "/", split at every "/" outside double quotes; a folder's
// path (ending in "/") gives an empty last segment.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    bool quoted = false;
    size_t begin = 1;
    // Starts at 1 to pass the leading slash. A doubled quote inside a quoted name toggles twice,
    // so the state is unchanged. Example: /News/"a/b" gives News and "a/b"; /News/ gives News and
    // an empty segment; "/" alone gives one empty segment.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '"') quoted = !quoted;
        if (path[i] != '/' || quoted) continue;
        segments.push_back(path.substr(begin, i - begin));
        begin = i + 1;
    }
    // The text after the last separator is always pushed, so the result never is empty, which
    // BuildBookmarkMenu needs for segments.back().
    segments.push_back(path.substr(begin));
    return segments;
}

// Undoes PathSegment: a segment wrapped in quotes loses them and each doubled quote inside becomes
// one, so "a""b" gives a"b; anything else, a lone quote included, is returned as is.
std::string Unquoted(std::string_view segment) {
    if (segment.size() < 2 || segment.front() != '"' || segment.back() != '"')
        return std::string(segment);
    std::string name;
    const std::string_view inner = segment.substr(1, segment.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        name += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return name;
}

// Compared with SameText, so case is ignored; an empty suffix matches every text, which keeps all
// bookmarks of the Netscape import.
bool EndsText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           SameText(text.substr(text.size() - suffix.size()), suffix);
}

// The folder of that caption directly in `parent`, made when there is none yet.
TBookmarkEntry& FolderIn(TBookmarkEntry& parent, const std::string& caption) {
    for (TBookmarkEntry& entry : parent.Entries) {
        if (entry.Folder && entry.Caption == caption) return entry;
    }
    parent.Entries.push_back(BookmarkFolder(caption));
    return parent.Entries.back();
}

// Stable, so folders and bookmarks each keep the order they were read in; the recursion does the
// same in every sub-folder.
void FoldersFirst(TBookmarkEntry& menu) {
    std::stable_partition(menu.Entries.begin(), menu.Entries.end(),
                          [](const TBookmarkEntry& entry) { return entry.Folder; });
    for (TBookmarkEntry& entry : menu.Entries) {
        if (entry.Folder) FoldersFirst(entry);
    }
}

// ---- the bookmark file ----

// The whole file; nothing when it cannot be read, and `why` says why.
std::optional<std::string> ReadBytes(const fs::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        // A read interrupted by a signal (EINTR) is retried; any other error closes the descriptor
        // and gives its strerror text as the reason.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// A tag's name in lower case: "dt", "/dl", "h3", "a", "meta".
std::string TagName(std::string_view tag) {
    // The name ends at the first blank. A trailing slash of a self-closing form is dropped, but a
    // lone "/" stays. The result is lower case, so callers match tags whatever case the file uses.
    std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
    if (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    return LowerCase(name);
}

// The character set a META tag of the file's head declares; empty without one.
std::string DeclaredCharset(std::string_view bytes) {
    // Only the first kHeadBytes bytes are copied into the stream, so a large file is not scanned
    // whole for its charset.
    TMemoryStream head{std::string(bytes.substr(0, kHeadBytes))};
    try {
        for (;;) {
            // When no further tag is left, NextTag raises EHTMLTagNotFound, which ends the scan
            // with an empty result below.
            const std::string_view tag = NextTag(head);
            const std::string name = TagName(tag);
            // The first DL tag starts the bookmark list, so a META tag after it does not count as
            // a head declaration.
            if (name == "dl") break;
            if (name != "meta") continue;
            std::string charset = GetAttributeValue(tag, "charset");
            if (charset.empty()) {
                const std::string content = GetAttributeValue(tag, "content");
                // The HTTP-EQUIV form. In text/html; charset=Windows-1252 the match is found in a
                // lower-cased copy. The 8 characters of charset= are then skipped in the original,
                // which gives Windows-1252 up to any semicolon, with blanks and quotes trimmed.
                const std::ptrdiff_t at = FindSubstr(LowerCase(content), "charset=");
                if (at >= 0) {
                    const std::string_view rest =
                        std::string_view(content).substr(static_cast<size_t>(at) + 8);
                    charset = TrimBlanks(rest.substr(0, rest.find(';')), " \t\"'");
                }
            }
            if (!charset.empty()) return charset;
        }
    } catch (const EHTMLTagNotFound&) {
        // The head ends without one.
    }
    return {};
}

std::string AsUtf8(std::string bytes, const fs::path& path) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // A UTF-8 byte order mark settles the encoding: it is cut off and no META tag is consulted.
    if (bytes.starts_with(kByteOrderMark)) return bytes.substr(kByteOrderMark.size());
    const std::string charset = DeclaredCharset(bytes);
    if (charset.empty() || SameText(charset, "utf-8") || SameText(charset, "utf8")) return bytes;
    // ToUtf8 gives nothing for a set it cannot convert; then the raw bytes are kept as UTF-8 after
    // a diagnostic line.
    if (std::optional<std::string> text = ToUtf8(bytes, charset)) return std::move(*text);
    report(nullptr, FailureLine("cannot read the bookmark file " + PathText(path) +
                                    " in its character set \"" + charset + "\"",
                                "the set is unknown here, so the file is read as UTF-8"));
    return bytes;
}

// A title or folder name as text: references decoded, line breaks and tabs made blanks.
std::string NameText(std::string_view html) {
    // Line breaks would otherwise show in the menu caption; trimming after the replacement turns a
    // title wrapped over lines into one line.
    std::string text = DecodeHTMLReferences(html);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return std::string(TrimBlanks(text));
}

// Appends the entries of the bookmark list the stream stands before, nested lists below
// their folders, up to the "</DL>" that closes it. Raises EHTMLTagNotFound when the text
// ends first.
void ReadBookmarkList(TMemoryStream& stream, TBookmarkPaths& read) {
    // Opening DL tags are not counted. Each H3 pushes a prefix, and the /DL closing its list pops
    // it. So the outermost /DL pops the root "/" and ends the read.
    std::vector<std::string> prefixes{"/"}; // the open lists, innermost last
    for (;;) {
        const std::string name = TagName(NextTag(stream));
        if (name == "/dl") {
            prefixes.pop_back();
            if (prefixes.empty()) return;
            continue;
        }
        // Only DT starts an entry; DL, HR, DD and other tags in between are passed over.
        if (name != "dt") continue;
        const std::string tag(NextTag(stream));
        // The title is the text from the H3 or A tag up to the next tag, so the closing tag ends
        // it.
        const std::string title = NameText(TextBeforeTag(stream));
        if (TagName(tag) == "h3") {
            // Example: a folder News at the root gets the path /News/ and an empty URL; its
            // bookmarks then extend /News/.
            prefixes.push_back(prefixes.back() + PathSegment(title) + "/");
            read.Paths.push_back(prefixes.back());
            read.URLs.emplace_back();
        } else {
            std::string url = DecodeHTMLReferences(GetAttributeValue(tag, "href"));
            read.Paths.push_back(prefixes.back() + PathSegment(title.empty() ? url : title, true));
            read.URLs.push_back(std::move(url));
        }
    }
}

} // namespace

std::string PathSegment(std::string_view name, bool alwaysQuote) {
    // Quoting is needed for a slash, which Segments would split at, or a leading quote, which
    // Unquoted would strip. Example: a/b becomes "a/b", and a"b with alwaysQuote becomes "a""b".
    const bool quote = alwaysQuote || name.find('/') != std::string_view::npos ||
                       (!name.empty() && name.front() == '"');
    if (!quote) return std::string(name);
    std::string segment = "\"";
    for (const char c : name) {
        segment += c;
        if (c == '"') segment += c;
    }
    return segment + "\"";
}

TBookmarkEntry BuildBookmarkMenu(const TBookmarkPaths& read, std::string_view suffix) {
    TBookmarkEntry menu = BookmarkFolder();
    // Both lists are walked in step; extra items of the longer one are ignored, as are paths not
    // starting with a slash.
    for (size_t k = 0; k < read.Paths.size() && k < read.URLs.size(); ++k) {
        const std::string_view path = read.Paths[k];
        if (!path.starts_with('/')) continue;
        const std::vector<std::string_view> segments = Segments(path);
        TBookmarkEntry* folder = &menu;
        for (size_t s = 0; s + 1 < segments.size(); ++s) {
            // All segments but the last name folders, created on the way when missing; empty ones,
            // as from a doubled slash, are skipped. A folder's own path such as /News/ thus makes
            // News even when it holds no bookmark.
            if (!segments[s].empty()) folder = &FolderIn(*folder, Unquoted(segments[s]));
        }
        std::string name = Unquoted(segments.back());
        // A folder's own path, a bookmark without an address, a file of another kind.
        if (segments.back().empty() || read.URLs[k].empty() || !EndsText(name, suffix)) continue;
        // Example: with the favorites suffix, /Links/Home.url becomes Home inside Links; the empty
        // suffix of the Netscape import removes nothing.
        name.resize(name.size() - suffix.size());
        TBookmarkEntry& bookmark = folder->Entries.emplace_back();
        bookmark.Caption = std::move(name);
        bookmark.URL = read.URLs[k];
    }
    // Ordering runs once after all entries are placed, so a folder created late still moves ahead
    // of earlier bookmarks.
    FoldersFirst(menu);
    return menu;
}

TBookmarkPaths ReadNetscapeBookmarks(const std::string& fileName) {
    TBookmarkPaths read;
    // No file name means no bookmark file to read; nothing is reported.
    if (fileName.empty()) return read;
    const fs::path path = NativePath(fileName);
    std::error_code error;
    // A file that plainly does not exist is not an error. When exists itself fails, its error
    // message becomes the reason and the file is not opened.
    if (!fs::exists(path, error) && !error) return read;
    std::string why = error.message();
    std::optional<std::string> bytes;
    if (!error) bytes = ReadBytes(path, why);
    if (!bytes) {
        report(nullptr, FailureLine("cannot read the bookmark file " + PathText(path), why));
        return read;
    }
    TMemoryStream stream(AsUtf8(std::move(*bytes), path));
    try {
        // Entries read before an unexpected end stay in `read`, so a truncated file still gives
        // its first part; the count in the message includes folders.
        ReadBookmarkList(stream, read);
    } catch (const EHTMLTagNotFound&) {
        report(nullptr,
               FailureLine("imported only the " + std::to_string(read.Paths.size()) +
                               " entries at the start of the bookmark file " + PathText(path),
                           "it ends before its bookmark list is closed"));
    }
    return read;
}

TBookmarkPaths ReadFavorites(const std::string& folder) {
    TBookmarkPaths read;
    std::string base = folder;
    // Trailing separators go before the prefix is stripped below, but one character is kept so a
    // root path stays a path.
    while (base.size() > 1 && IsPathSeparator(base.back()))
        base.pop_back();
    if (base.empty()) return read;
    const fs::path path = NativePath(base);
    std::error_code error;
    // Opening the folder only tests that it can be read; a missing folder is silent, any other
    // error is reported.
    fs::directory_iterator probe(path, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory)
            report(nullptr, FailureLine("cannot read the Favorites folder " + PathText(path),
                                        error.message()));
        return read;
    }
    std::vector<std::string> listed;
    ListFilesRecursive(listed, base, true);
    const auto isShortcut = [](const std::string& entry) {
        return EndsText(entry, kShortcutSuffix);
    };
    // Folders without a single shortcut make no menu.
    if (std::none_of(listed.begin(), listed.end(), isShortcut)) return read;
    // Paths and URLs come from the same listing in the same order, so index k pairs them. Entries
    // that are not shortcuts, folders among them, get an empty URL.
    read.Paths = StripPrefixAndSlashes(listed, base);
    for (const std::string& entry : listed)
        read.URLs.push_back(isShortcut(entry) ? ReadInternetShortcutURL(entry) : std::string());
    return read;
}

TBookmarkEntry ImportNetscapeBookmarks(const std::string& fileName) {
    return BuildBookmarkMenu(ReadNetscapeBookmarks(fileName));
}

TBookmarkEntry ImportFavorites(const std::string& folder) {
    // Only .url entries become bookmarks, and their captions lose that ending; the Netscape
    // import's default empty suffix keeps every bookmark with an address.
    return BuildBookmarkMenu(ReadFavorites(folder), kShortcutSuffix);
}

std::string ReadInternetShortcutURL(const std::string& fileName) {
    return TIniFile(fileName).ReadString("InternetShortcut", "URL", "");
}

std::string NetscapeInstallDir() {
    // CurrentVersion names the subkey whose Main values hold the install folder; without it
    // nothing is looked up.
    const std::string version =
        ReadRegistryString(TRegistryRoot::LocalMachine, kNavigatorKey, "CurrentVersion");
    if (version.empty()) return {};
    return ReadRegistryString(TRegistryRoot::LocalMachine,
                              std::string(kNavigatorKey) + "\\" + version + "\\Main",
                              "Install Directory");
}

std::vector<std::string> NetscapeUsers() {
    return RegistrySubKeys(TRegistryRoot::CurrentUser,
                           std::string(kNavigatorKey) + "\\biff\\users");
}

std::string NetscapeUserDir(const std::string& user) {
    // The mail state file lies one folder below the profile: cut after its second-last "\".
    const std::string state = ReadRegistryString(
        TRegistryRoot::CurrentUser,
        std::string(kNavigatorKey) + "\\biff\\users\\" + user + "\\servers\\mail", "popstatePath");
    const size_t last = state.rfind('\\');
    if (last == std::string::npos || last == 0) return {};
    const size_t before = state.rfind('\\', last - 1);
    return before == std::string::npos ? std::string() : state.substr(0, before + 1);
}

std::string NetscapeBookmarkFile(const TProgramSettings& settings) {
    // The profile is tried only when a user is selected, the install only otherwise. If the chosen
    // source yields nothing, the other location is used, not the second registry source.
    if (settings.BookmUserSelect) {
        if (const std::string profile = NetscapeUserDir(settings.SelectedUser); !profile.empty())
            return profile + "bookmark.htm";
    } else if (settings.BookmNetscpDir) {
        if (const std::string install = NetscapeInstallDir(); !install.empty())
            return install + "\\Program\\Defaults\\bookmark.htm";
    }
    std::string other = settings.BookmOtherLocation;
    if (other.empty()) {
        const char* home = std::getenv("HOME");
        // An unset or empty HOME falls back to /tmp.
        other = home && *home ? home : "/tmp";
    }
    // Example: /home/u/exports becomes /home/u/exports/bookmarks.html, while /home/u/b.HTM is
    // taken as the file, since the ending is compared without case.
    if (EndsText(other, ".htm") || EndsText(other, ".html")) return other;
    if (!IsPathSeparator(other.back())) other += '/';
    return other + "bookmarks.html";
}

std::string FavoritesDirectory(const TProgramSettings& settings) {
    // The other folder is used only when the standard one is switched off and a folder is given.
    if (!settings.FavStandard && !settings.FavOtherLocation.empty())
        return settings.FavOtherLocation;
    return GetFavoritesFolder();
}

} // namespace glimar::app
