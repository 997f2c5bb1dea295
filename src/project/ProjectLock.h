#pragma once
// One run per project at a time: a lock file beside the project's options file, held for the
// whole run. The kernel drops the lock when its holder dies, so a file left behind by a
// crashed run is simply taken over.
#include "base/Exception.h"
#include "project/Types.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace glimar {

// Raised when another run holds the project; the text is "the project is running
// (process N)".
class EProjectRunning : public Exception {
public:
    explicit EProjectRunning(pid_t pid);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_;
};

class TProjectLock {
public:
    // Takes the lock of the project whose options file is optionsFile, by the file
    // optionsFile + ".lock" (private, holding this process's id). Raises EProjectRunning when
    // another run holds it, and Exception naming the file and the cause when it cannot be
    // made.
    explicit TProjectLock(const std::string& optionsFile);
    // Removes the file and lets the lock go.
    ~TProjectLock();
    TProjectLock(const TProjectLock&) = delete;
    TProjectLock& operator=(const TProjectLock&) = delete;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

// The process whose run holds the project of optionsFile, if any; a lock of this process's
// own counts too. Leaves no file behind.
std::optional<pid_t> RunningProcess(const std::string& optionsFile);

// "<options file>.lock".
std::string LockFileName(const TDownloadProject& project);

} // namespace glimar
