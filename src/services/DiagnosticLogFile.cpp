/*
 * Writes report lines to a file: AppendLine builds the time-stamped entry without holding the
 * lock, then, under the mutex, renames the file to "<name>.1" when the entry would pass the limit,
 * and appends the entry.
 */
#include "services/DiagnosticLogFile.h"

#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

namespace glimar {

std::filesystem::path DiagnosticLogFileName() {
    return DataHome() / "diagnostic.log";
}

TDiagnosticLogFile::TDiagnosticLogFile(std::filesystem::path file, std::uintmax_t limit)
    : file_(std::move(file)), limit_(limit) {}

void TDiagnosticLogFile::AppendLine(const void*, const std::string& line) {
    std::string entry = FormatDateTime(Now()) + " ";
    // A CR is dropped and every LF is followed by four spaces, so "a\r\nb" is written as "a\n
    // b".
    for (const char c : line) {
        if (c == '\r') continue;
        entry += c;
        if (c == '\n') entry += "    ";
    }
    entry += '\n';

    const std::lock_guard lock(mutex_);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file_, error);
    // A missing or empty file is never renamed, so a single entry larger than the limit is still
    // written.
    if (!error && size > 0 && size + entry.size() > limit_) {
        std::filesystem::path older = file_;
        older += ".1";
        std::filesystem::rename(file_, older, error);
    }
    ForcePrivateDirectories(file_.parent_path().string());
    try {
        // Failures carry the URLs and names of a user's sites.
        AppendPrivateFile(file_, entry);
    } catch (const EStreamError&) {
        // The log never stops the program that reports into it.
    }
}

} // namespace glimar
