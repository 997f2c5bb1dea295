/*
 * Implements the file and folder helpers with std::filesystem and a few POSIX calls, mapping each
 * path text through NativePath only at the point where it reaches the file system. The filesystem
 * calls take a std::error_code, so failures come back as false, an empty list or -1 rather than as
 * filesystem exceptions. ReadFolder gives one sorted listing that both the recursive listing and
 * the removal of empty folders walk. ForcePrivateDirectories leaves errno set for
 * MakePrivateDirectories to report.
 */
#include "platform/FileUtils.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace glimar {

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a dangling symbolic link counts as existing, and
// CopyFileUnique never picks a name held by a broken link.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

bool FileExists(std::string_view path) {
    std::error_code error;
    // status follows links, so a link to a folder counts as a folder here; when status fails,
    // exists() gives false.
    const auto status = fs::status(NativePath(path), error);
    return fs::exists(status) && !fs::is_directory(status);
}

bool DirectoryExists(std::string_view path) {
    std::error_code error;
    return fs::is_directory(NativePath(path), error);
}

bool DeleteFile(std::string_view path) {
    const fs::path native = NativePath(path);
    std::error_code error;
    // Checked without following links: a real folder is refused, while a link to a folder is
    // removed as a link, because fs::remove would otherwise also delete an empty folder.
    if (fs::is_directory(fs::symlink_status(native, error))) return false;
    return fs::remove(native, error);
}

bool ForceDirectories(std::string_view path) {
    if (path.empty()) return false;
    const fs::path native = NativePath(path);
    std::error_code error;
    // The result of create_directories is false when the folder already existed, so success is
    // judged by the check below: an existing folder gives true, and a file in the way gives false.
    fs::create_directories(native, error);
    return fs::is_directory(native, error);
}

bool ForcePrivateDirectories(std::string_view path) {
    if (path.empty()) return false;
    const fs::path native = NativePath(path);
    fs::path folder = native.lexically_normal();
    // A trailing separator leaves an empty file name after normalizing ("a/b/" has filename ""),
    // so the parent "a/b" is the real last folder.
    if (folder.filename().empty()) folder = folder.parent_path();
    std::vector<fs::path> missing;
    std::error_code error;
    // Collects the missing folders deepest first: for "/x/a/b" with only "/x" existing, missing is
    // ["/x/a/b", "/x/a"]; the break stops at a root, whose parent is itself, and a relative path
    // ends when its parent becomes empty.
    while (!folder.empty() && !fs::exists(fs::symlink_status(folder, error))) {
        missing.push_back(folder);
        if (folder.parent_path() == folder) break;
        folder = folder.parent_path();
    }
    // Walks the list in reverse so each parent is created before its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // mkdir is cut by the umask; chmod sets the mode itself. A folder that another thread
        // made meanwhile is no failure.
        if (::mkdir(it->c_str(), 0700) == 0)
            ::chmod(it->c_str(), 0700);
        else if (errno != EEXIST)
            return false;
    }
    // A path whose last part already exists as a file was never passed to mkdir, so errno is set
    // here to say why the call failed.
    if (fs::is_directory(native, error)) return true;
    errno = ENOTDIR;
    return false;
}

void MakePrivateDirectories(std::string_view path) {
    // Cleared so that a failure that sets no errno, such as an empty path, falls back to ENOENT
    // below.
    errno = 0;
    if (ForcePrivateDirectories(path)) return;
    const int error = errno != 0 ? errno : ENOENT;
    // The message names the same normalized folder, without its trailing separator, that
    // ForcePrivateDirectories tried to make.
    std::filesystem::path folder = NativePath(path).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    throw Exception(
        FailureLine("cannot make the folder " + PathText(folder), std::strerror(error)));
}

std::string ExtractFilePath(std::string_view path) {
    const auto last = std::find_if(path.rbegin(), path.rend(), IsPathSeparator);
    // rend() minus the found position counts the characters up to and including the separator:
    // "a\b\c.txt" gives 4 and so "a\b\"; with no separator the position is rend(), which gives 0
    // and "".
    return std::string(path.substr(0, static_cast<size_t>(path.rend() - last)));
}

std::string CopyFileUnique(std::string_view source, std::string_view target) {
    const std::string folder = ExtractFilePath(target);
    if (!folder.empty()) ForceDirectories(folder);

    std::string chosen(target);
    if (Exists(NativePath(chosen))) {
        // The dot is searched only in the file name, so a dot in a folder name is ignored:
        // "d/x.tar.gz" becomes "d/x.tar1.gz", "d/readme" becomes "d/readme1", and ".profile"
        // becomes "1.profile".
        const std::string_view name = target.substr(folder.size());
        const size_t dot = name.rfind('.');
        const size_t cut = folder.size() + (dot == std::string_view::npos ? name.size() : dot);
        const std::string_view stem = target.substr(0, cut);
        const std::string_view extension = target.substr(cut);
        for (unsigned long n = 1;; ++n) {
            chosen = std::string(stem) + std::to_string(n) + std::string(extension);
            if (!Exists(NativePath(chosen))) break;
        }
    }
    std::error_code ignored;
    // copy_options::none fails when the chosen name has been taken since the check; the error is
    // dropped and the chosen name is returned all the same.
    fs::copy_file(NativePath(source), NativePath(chosen), fs::copy_options::none, ignored);
    return chosen;
}

namespace {

struct Entry {
    std::string name;
    bool isFolder;
};

// The entries of one folder, sorted by name; symbolic links count as files.
std::vector<Entry> ReadFolder(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // An unreadable folder gives an empty list; an error part-way through keeps the entries read
    // so far.
    if (error) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code typeError;
        // is_directory follows links, so is_symlink is tested as well to keep a linked folder out
        // of the descent.
        const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
        entries.push_back({it->path().filename().string(), isFolder});
    }
    // directory_iterator returns entries in no set order; sorting makes every listing come out the
    // same.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// folder always ends with a separator here, so names are simply appended: "C:/d\" with file "a"
// and sub-folder "s" holding "b" gives "C:/d\a" and "C:/d\s\b", with "C:/d\s\" between them when
// withFolders is set.
void ListInto(std::vector<std::string>& list, const std::string& folder, bool withFolders) {
    for (const Entry& entry : ReadFolder(NativePath(folder))) {
        if (!entry.isFolder) {
            list.push_back(folder + entry.name);
            continue;
        }
        const std::string sub = folder + entry.name + "\\";
        if (withFolders) list.push_back(sub);
        ListInto(list, sub, withFolders);
    }
}

} // namespace

void ListFilesRecursive(std::vector<std::string>& list, std::string_view folder, bool withFolders) {
    std::string start(folder);
    // An empty folder text gets no separator, so the names below it are appended without any
    // prefix.
    if (!start.empty() && !IsPathSeparator(start.back())) start += '\\';
    ListInto(list, start, withFolders);
}

namespace {

// Works bottom-up: each sub-folder is handled before the folder itself is tested, so a chain of
// folders that hold nothing goes in one call, the starting folder included.
void RemoveEmptyBelow(const fs::path& folder) {
    bool holdsFile = false;
    for (const Entry& entry : ReadFolder(folder)) {
        if (entry.isFolder) {
            RemoveEmptyBelow(folder / entry.name);
        } else {
            holdsFile = true;
        }
    }
    if (holdsFile) return;
    std::error_code error;
    // remove() deletes only an empty folder: one whose sub-folders stayed makes it fail.
    if (fs::is_directory(fs::symlink_status(folder, error))) fs::remove(folder, error);
}

} // namespace

void RemoveEmptyFolders(std::string_view folder) {
    RemoveEmptyBelow(NativePath(folder));
}

int64_t DiskFreeBytes(std::string_view path) {
    fs::path folder = NativePath(path);
    // An empty path is measured at the current folder.
    if (folder.empty()) folder = ".";
    std::error_code error;
    // Climbs to the deepest existing folder: "/a/b/new" goes to "/a/b" and then "/a"; the relative
    // "new/sub" ends at "."; reaching a root or "." that is still no folder gives -1, because its
    // parent equals itself.
    while (!fs::is_directory(folder, error)) {
        fs::path parent = folder.parent_path();
        if (parent.empty()) parent = folder.is_absolute() ? folder.root_path() : fs::path(".");
        if (parent == folder) return -1;
        folder = parent;
    }
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return -1;
    // Blocks free to unprivileged users times the fragment size, for example 1000 × 4096 = 4096000
    // bytes; the int64_t casts keep the product from wrapping in a narrower type.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::string GetFavoritesFolder() {
    // An empty value counts as unset; with HOME also unset or empty the result is
    // "/tmp/Favorites".
    if (const char* own = std::getenv("HTTPGLIMAR_FAVORITES"); own && *own) return own;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/tmp") / "Favorites").string();
}

} // namespace glimar
