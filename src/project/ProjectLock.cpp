#include "project/ProjectLock.h"

#include "base/FailureText.h"
#include "platform/Paths.h"
#include "project/ProjectFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimar {

namespace {

// The id that the holder wrote; 0 when the file holds none yet (it writes it just after
// taking the lock).
pid_t HolderId(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

bool SameFile(int fd, const char* path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

EProjectRunning::EProjectRunning(pid_t pid)
    : Exception("the project is running (process " + std::to_string(pid) + ")"), pid_(pid) {}

TProjectLock::TProjectLock(const std::string& optionsFile) : fileName_(optionsFile + ".lock") {
    const std::string native = NativePath(fileName_).string();
    const auto failure = [&](const char* what, int error) {
        return Exception(FailureLine(std::string(what) + PathText(native), std::strerror(error)));
    };
    // A run that ends removes its file; one that opened the old file meanwhile holds a lock
    // on a name that is gone, and tries again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw failure("cannot make the lock file ", errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const pid_t holder = error == EWOULDBLOCK ? HolderId(fd) : 0;
            ::close(fd);
            if (error == EWOULDBLOCK) throw EProjectRunning(holder);
            throw failure("cannot lock the file ", error);
        }
        if (!SameFile(fd, native.c_str())) {
            ::close(fd);
            continue;
        }
        // A file left by a dead run may hold a longer id: it is replaced whole.
        const std::string id = std::to_string(::getpid()) + "\n";
        if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
            const int error = errno;
            ::unlink(native.c_str());
            ::close(fd);
            throw failure("cannot write the lock file ", error);
        }
        fd_ = fd;
        return;
    }
    throw failure("cannot lock the file ", EAGAIN);
}

TProjectLock::~TProjectLock() {
    // Removed while still held, so no other run locks the name in between.
    ::unlink(NativePath(fileName_).c_str());
    ::close(fd_);
}

std::optional<pid_t> RunningProcess(const std::string& optionsFile) {
    const std::string native = NativePath(optionsFile + ".lock").string();
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    std::optional<pid_t> holder;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) holder = HolderId(fd);
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return holder;
}

std::string LockFileName(const TDownloadProject& project) {
    return OptionsFileName(project) + ".lock";
}

} // namespace glimar
