#pragma once
// The engine's own side of failures: local write errors and their errno, and which of them
// will hit every file of the destination. The lines themselves are base/FailureText.h.
#include "base/FailureText.h"

#include <exception>
#include <string>

namespace glimar {

// The errno behind an exception, when it carries one (file system errors), else 0.
int FailureErrno(const std::exception& error);

// A local file or folder of a link could not be written; carries the errno, so that the
// engine can tell a fault of one file from one that will hit every file.
class ELocalWriteError : public Exception {
public:
    ELocalWriteError(const std::string& message, int errorNumber)
        : Exception(message), errno_(errorNumber) {}
    int Errno() const { return errno_; }

private:
    int errno_;
};

// A write failure that will fail for every file of the destination: full disk, read-only
// file system, no permission, quota.
bool DestinationWideFault(int errorNumber);

} // namespace glimar
