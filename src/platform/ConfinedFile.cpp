/*
 * Reaches files and folders below a root one descriptor at a time. PartsBelow turns a path into
 * the names below the root. EnterFolders opens the root and then each folder with openat() on the
 * one before it. OpenIn, KindIn or a system call then acts on the last name inside the folder
 * reached. FolderHandle closes each descriptor as the walk moves on, and TConfinedFolder keeps the
 * last one open for several steps. Refusals raise EStreamError with the system's error number,
 * which the query functions turn into Missing, false or nullopt.
 */
#include "platform/ConfinedFile.h"

#include "base/FailureText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace glimar {

namespace {

// Owns one descriptor, -1 when empty. Move assignment swaps, so the descriptor held before goes to
// the moved-from handle and is closed when that handle is destroyed. In EnterFolders this closes
// each previous folder as the next one is assigned.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderHandle& operator=(FolderHandle&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }
    // Gives up ownership, so the caller must close the returned descriptor.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

[[noreturn]] void ThrowSystem(int error) {
    throw EStreamError(std::strerror(error), error);
}

// The names below root that lead to path. Paths are built by the program from root, so
// anything else is refused rather than guessed at.
std::vector<std::string> PartsBelow(const std::filesystem::path& root,
                                    const std::filesystem::path& path) {
    // Example: root "/data/site" and path "/data/site/a/b.html" give {"a", "b.html"}. A path equal
    // to root gives an empty list. A path that does not start with every part of root, or that has
    // "." or ".." below it, raises EXDEV. Empty parts, such as a trailing separator produces, are
    // skipped on both sides.
    std::vector<std::string> rootParts;
    for (const auto& part : root)
        if (!part.empty()) rootParts.push_back(part.string());
    std::vector<std::string> parts;
    size_t matched = 0;
    for (const auto& part : path) {
        if (part.empty()) continue;
        if (matched < rootParts.size()) {
            if (part.string() != rootParts[matched]) ThrowSystem(EXDEV);
            ++matched;
            continue;
        }
        if (part == "." || part == "..") ThrowSystem(EXDEV);
        parts.push_back(part.string());
    }
    // A path shorter than the root, such as "/data" for root "/data/site", is refused here.
    if (matched < rootParts.size()) ThrowSystem(EXDEV);
    return parts;
}

// The same for a file, which is never the root itself.
std::vector<std::string> FileBelow(const std::filesystem::path& root,
                                   const std::filesystem::path& path) {
    std::vector<std::string> parts = PartsBelow(root, path);
    // A path that names the root itself has no file name to act on.
    if (parts.empty()) ThrowSystem(EISDIR);
    return parts;
}

bool IsLink(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

FolderHandle OpenRoot(const std::filesystem::path& root, bool create) {
    // The root is opened without O_NOFOLLOW, so a root that is a link is followed. With create, a
    // missing root is made with its parents. An error in that step is ignored and shows up as the
    // errno of the second open.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) ThrowSystem(errno);
    return FolderHandle(fd);
}

// Enters the first count parts below root, one folder at a time, never through a link.
FolderHandle EnterFolders(const std::filesystem::path& root, const std::vector<std::string>& parts,
                          size_t count, bool create) {
    FolderHandle folder = OpenRoot(root, create);
    std::filesystem::path reached = root;
    for (size_t i = 0; i < count; ++i) {
        const char* name = parts[i].c_str();
        reached /= parts[i];
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // O_NOFOLLOW makes the open fail when the name is a link, and O_DIRECTORY makes it fail
        // when the name is no folder, so only a real folder is entered.
        int next = ::openat(folder.Get(), name, flags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because the folder may have been made elsewhere between the
            // failed open and this call. The second open then enters it only if it is a real
            // folder.
            if (::mkdirat(folder.Get(), name, 0777) != 0 && errno != EEXIST) ThrowSystem(errno);
            next = ::openat(folder.Get(), name, flags);
        }
        if (next < 0) {
            // errno is saved first because IsLink calls fstatat, which may change it.
            const int error = errno;
            // reached holds the path down to the failing name and serves only the message.
            if (IsLink(folder.Get(), parts[i])) throw ESymbolicLinkInPath(reached);
            ThrowSystem(error);
        }
        folder = FolderHandle(next);
    }
    return folder;
}

std::unique_ptr<TFileStream> OpenIn(int folder, const std::string& name, ConfinedOpen how,
                                    const std::filesystem::path& path) {
    int flags = O_NOFOLLOW | O_CLOEXEC;
    if (how == ConfinedOpen::Read) flags |= O_RDONLY;
    if (how == ConfinedOpen::ReadWrite) flags |= O_RDWR;
    if (how == ConfinedOpen::Create) flags |= O_RDWR | O_CREAT | O_TRUNC;
    // O_NOFOLLOW covers the last name too, so a link there fails the open and is reported as
    // ESymbolicLinkInPath. The mode 0644 takes effect only when Create makes the file.
    const int fd = ::openat(folder, name.c_str(), flags, 0644);
    if (fd < 0) {
        const int error = errno;
        if (IsLink(folder, name)) throw ESymbolicLinkInPath(path);
        ThrowSystem(error);
    }
    return std::make_unique<TFileStream>(fd, path);
}

ConfinedKind KindIn(int folder, const std::string& name) {
    struct stat status {};
    // Any failure of fstatat, not only a missing entry, is reported as Missing.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return ConfinedKind::Missing;
    if (S_ISLNK(status.st_mode)) return ConfinedKind::SymbolicLink;
    if (S_ISDIR(status.st_mode)) return ConfinedKind::Folder;
    if (S_ISREG(status.st_mode)) return ConfinedKind::File;
    return ConfinedKind::Other;
}

} // namespace

ESymbolicLinkInPath::ESymbolicLinkInPath(const std::filesystem::path& link)
    : EStreamError(PathText(link) + " is a symbolic link; nothing is written outside the "
                                    "destination",
                   ELOOP) {}

std::unique_ptr<TFileStream> OpenConfinedFile(const std::filesystem::path& root,
                                              const std::filesystem::path& path, ConfinedOpen how) {
    const std::vector<std::string> parts = FileBelow(root, path);
    // FileBelow guarantees at least one part. So parts.size() - 1 folders are entered without
    // creating any, and the last part is opened in the last of them.
    const FolderHandle folder = EnterFolders(root, parts, parts.size() - 1, false);
    return OpenIn(folder.Get(), parts.back(), how, path);
}

void CreateConfinedFolders(const std::filesystem::path& root, const std::filesystem::path& folder) {
    const std::vector<std::string> parts = PartsBelow(root, folder);
    // PartsBelow allows folder to be the root itself; then only the root is opened, and made if
    // missing. The returned handle closes again when the statement ends.
    EnterFolders(root, parts, parts.size(), true);
}

TConfinedFolder::TConfinedFolder(const std::filesystem::path& root,
                                 const std::filesystem::path& folder, bool create)
    : path_(folder) {
    const std::vector<std::string> parts = PartsBelow(root, folder);
    // Release keeps the last folder's descriptor open in fd_ for EntryKind and Open, and the
    // destructor closes it.
    fd_ = EnterFolders(root, parts, parts.size(), create).Release();
}

TConfinedFolder::~TConfinedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

TConfinedFolder::TConfinedFolder(TConfinedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TConfinedFolder& TConfinedFolder::operator=(TConfinedFolder&& other) noexcept {
    // Swapping hands this object's old descriptor to other, whose destructor closes it.
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

ConfinedKind TConfinedFolder::EntryKind(const std::string& name) const {
    return KindIn(fd_, name);
}

std::unique_ptr<TFileStream> TConfinedFolder::Open(const std::string& name,
                                                   ConfinedOpen how) const {
    // name is opened as a single entry of this folder. The joined path is only passed to the
    // stream and to errors.
    return OpenIn(fd_, name, how, path_ / name);
}

void RenameConfined(const std::filesystem::path& root, const std::filesystem::path& from,
                    const std::filesystem::path& to) {
    const std::vector<std::string> fromParts = FileBelow(root, from);
    const std::vector<std::string> toParts = FileBelow(root, to);
    // Each side's folder is walked separately, so from and to may lie in different folders.
    // renameat then moves the entry between the two descriptors.
    const FolderHandle fromFolder = EnterFolders(root, fromParts, fromParts.size() - 1, false);
    const FolderHandle toFolder = EnterFolders(root, toParts, toParts.size() - 1, false);
    if (::renameat(fromFolder.Get(), fromParts.back().c_str(), toFolder.Get(),
                   toParts.back().c_str()) != 0)
        ThrowSystem(errno);
}

bool RemoveConfinedFile(const std::filesystem::path& root, const std::filesystem::path& path) {
    try {
        const std::vector<std::string> parts = FileBelow(root, path);
        const FolderHandle folder = EnterFolders(root, parts, parts.size() - 1, false);
        // With flags 0, unlinkat removes a file or a link itself but not a folder, which gives
        // false. Walk errors, including ESymbolicLinkInPath, which derives from EStreamError, are
        // turned into false below.
        return ::unlinkat(folder.Get(), parts.back().c_str(), 0) == 0;
    } catch (const EStreamError&) {
        return false;
    }
}

ConfinedKind ConfinedEntryKind(const std::filesystem::path& root,
                               const std::filesystem::path& path) {
    try {
        const std::vector<std::string> parts = FileBelow(root, path);
        const FolderHandle folder = EnterFolders(root, parts, parts.size() - 1, false);
        return KindIn(folder.Get(), parts.back());
    } catch (const ESymbolicLinkInPath&) {
        return ConfinedKind::SymbolicLink;
    } catch (const EStreamError&) {
        // Paths outside root (EXDEV) or naming root itself (EISDIR) also end here as Missing.
        return ConfinedKind::Missing;
    }
}

std::optional<int64_t> ConfinedModifiedTime(const std::filesystem::path& root,
                                            const std::filesystem::path& path) {
    try {
        const std::vector<std::string> parts = FileBelow(root, path);
        const FolderHandle folder = EnterFolders(root, parts, parts.size() - 1, false);
        struct stat status {};
        if (::fstatat(folder.Get(), parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            return std::nullopt;
        // Only whole seconds are returned, and the nanoseconds of st_mtim are dropped. A link,
        // folder or anything else that is not a regular file gives nullopt above.
        return static_cast<int64_t>(status.st_mtim.tv_sec);
    } catch (const EStreamError&) {
        return std::nullopt;
    }
}

bool SetConfinedModifiedTime(const std::filesystem::path& root, const std::filesystem::path& path,
                             int64_t unixSeconds) {
    try {
        const std::vector<std::string> parts = FileBelow(root, path);
        const FolderHandle folder = EnterFolders(root, parts, parts.size() - 1, false);
        // The access time is left as it is.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
        // With AT_SYMLINK_NOFOLLOW, a link at the last name gets its own time set and never its
        // target's. The new time has zero nanoseconds.
        return ::utimensat(folder.Get(), parts.back().c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const EStreamError&) {
        return false;
    }
}

} // namespace glimar
