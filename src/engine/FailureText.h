#pragma once
// Failure lines of the engine in the program's own words: what failed, for which URL or
// file, and why. Library exceptions (file system, number parsing, memory) never reach a user
// with their own text.
#include "base/Exception.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimar {

// "cannot create the folder /x/api for http://h/api/ref.html: Not a directory"
std::string FailureLine(std::string_view what, std::string_view why);

// A local path as a user reads it ("/x/site/127.0.0.1", no doubled separators).
std::string PathText(const std::filesystem::path& path);

// Why an exception happened, in plain words; the program's own exceptions keep their text.
std::string FailureReason(const std::exception& error);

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
