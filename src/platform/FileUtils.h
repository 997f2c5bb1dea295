#pragma once
// Files and folders named by the program's own path texts. Every function accepts "\" and
// "/" as separators and maps the text with NativePath() only where it touches the file
// system, so the texts it hands back keep the caller's form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// True for anything that exists and is not a folder (a symbolic link counts by its target).
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Removes a file (never a folder); false when nothing was removed.
bool DeleteFile(std::string_view path);

// Creates every missing folder along the path (a trailing separator is allowed). True when
// the folder exists afterwards; false for an empty path or when a part cannot be created.
bool ForceDirectories(std::string_view path);
// The same for the folders of the data home, which hold logins: every folder it creates is
// 0700 whatever the umask. Folders that exist already keep their mode. On false, errno says
// why.
bool ForcePrivateDirectories(std::string_view path);
// ForcePrivateDirectories for a caller that cannot go on without the folder: raises
// Exception "cannot make the folder /x/Projects: Permission denied".
void MakePrivateDirectories(std::string_view path);

// The folder part of a path text up to and including its last separator ("" when none).
std::string ExtractFilePath(std::string_view path);

// Creates the target's folders and copies source to target, or, when target is taken, to
// the first free name with 1, 2, 3 ... inserted before the extension (the last "." of the
// file name; at the end when it has none). Returns the name chosen. A failing copy is not
// reported: callers only want a best-effort duplicate.
std::string CopyFileUnique(std::string_view source, std::string_view target);

// Appends every file below folder as folder + name, descending into sub-folders; with
// withFolders each sub-folder's text followed by "\" comes before its content. The folder
// text is kept as given (a "\" is added when it ends with no separator) and the names met
// below it are joined with "\". Names within a folder come in byte order. Symbolic links are
// listed as files and never followed, so a link cycle cannot make the walk endless.
void ListFilesRecursive(std::vector<std::string>& list, std::string_view folder, bool withFolders);

// Removes the empty folders of a tree: every sub-folder first, then the folder itself when
// no file lies directly in it. A folder that cannot be removed (because a sub-folder still
// holds files, or for want of rights) stays in place.
void RemoveEmptyFolders(std::string_view folder);

// The bytes available to the user on the file system that holds path, measured at the
// deepest existing folder of the path (so a destination that is yet to be created works);
// -1 when even that cannot be examined.
int64_t DiskFreeBytes(std::string_view path);

// The user's folder of Internet shortcuts: $HTTPGLIMAR_FAVORITES when set, else
// ~/Favorites; a native path without trailing separator.
std::string GetFavoritesFolder();

} // namespace glimar
