#pragma once
// Files and folders below a root folder that the program owns (a project's destination),
// reached without following a symbolic link anywhere below the root: a link planted there,
// or a folder swapped for one while a run goes on, can never make the program write
// outside. The root itself is taken as given, since the user chose it (it may be a link).
// Every folder is entered by openat() on the one before it with O_NOFOLLOW, so nothing can
// be swapped between a check and its use.
#include "platform/Stream.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace glimar {

// A symbolic link below the root stood where a folder or a file was to be reached.
// Message: "<path> is a symbolic link; nothing is written outside the destination";
// Errno() is ELOOP.
class ESymbolicLinkInPath : public EStreamError {
public:
    explicit ESymbolicLinkInPath(const std::filesystem::path& link);
};

// How a path below the root is opened.
enum class ConfinedOpen {
    Read,      // an existing file, read only
    ReadWrite, // an existing file, read and write
    Create     // created or truncated, read and write (its folders must exist)
};

// Opens path, which lies below root. Raises ESymbolicLinkInPath for a link on the way or
// at the end, and EStreamError with the system's reason (Errno() set) for any other
// failure.
std::unique_ptr<TFileStream> OpenConfinedFile(const std::filesystem::path& root,
                                              const std::filesystem::path& path, ConfinedOpen how);

// Creates every missing folder of folder below root; raises as OpenConfinedFile does.
void CreateConfinedFolders(const std::filesystem::path& root, const std::filesystem::path& folder);

// Renames from to to, both below root, within their folders (whose folders must exist).
void RenameConfined(const std::filesystem::path& root, const std::filesystem::path& from,
                    const std::filesystem::path& to);

// Removes the file at path (a link there is removed itself, never its target); false when
// nothing was removed: no such file, or a folder on the way missing or a link.
bool RemoveConfinedFile(const std::filesystem::path& root, const std::filesystem::path& path);

enum class ConfinedKind { Missing, File, Folder, SymbolicLink, Other };

// A folder below root, entered once (made first, with its missing parents, when create is
// set) as OpenConfinedFile enters one, for several steps on its entries: saving a file
// asks what stands at its name and then creates it, with one walk instead of one a step.
// Raises as OpenConfinedFile does.
class TConfinedFolder {
public:
    TConfinedFolder(const std::filesystem::path& root, const std::filesystem::path& folder,
                    bool create);
    ~TConfinedFolder();
    TConfinedFolder(const TConfinedFolder&) = delete;
    TConfinedFolder& operator=(const TConfinedFolder&) = delete;
    TConfinedFolder(TConfinedFolder&& other) noexcept;
    TConfinedFolder& operator=(TConfinedFolder&& other) noexcept;

    const std::filesystem::path& Path() const { return path_; }
    // What stands at name in this folder, never following a link.
    ConfinedKind EntryKind(const std::string& name) const;
    // Opens the file name of this folder; raises as OpenConfinedFile does.
    std::unique_ptr<TFileStream> Open(const std::string& name, ConfinedOpen how) const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// What stands at path, without following any link below root (Missing also when a folder
// on the way is missing or is no folder; SymbolicLink when one of them is a link).
ConfinedKind ConfinedEntryKind(const std::filesystem::path& root,
                               const std::filesystem::path& path);

// The modification time of the file at path in Unix seconds, never through a link; nullopt
// when there is no such file. Setting it is false when it cannot be set.
std::optional<int64_t> ConfinedModifiedTime(const std::filesystem::path& root,
                                            const std::filesystem::path& path);
bool SetConfinedModifiedTime(const std::filesystem::path& root, const std::filesystem::path& path,
                             int64_t unixSeconds);

} // namespace glimar
