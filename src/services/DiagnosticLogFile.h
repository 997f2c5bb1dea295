#pragma once
// The diagnostic log of a front end without a window: every line that report() lets through
// is appended to a file with its time, so a terminal run keeps what the window would show.
#include "services/Debug.h"

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace glimar {

// "diagnostic.log" in the data home.
std::filesystem::path DiagnosticLogFileName();

class TDiagnosticLogFile : public IReportSink {
public:
    // When the file would grow past `limit` bytes it becomes "<name>.1" (replacing the
    // copy kept before) and a new file is begun, so the log never holds more than twice
    // the limit.
    explicit TDiagnosticLogFile(std::filesystem::path file, std::uintmax_t limit = 1 << 20);

    // Appends "yyyy-mm-dd hh:nn:ss text"; a line break inside the text continues on an
    // indented line. A file that cannot be written loses the line, never the run.
    void AppendLine(const void* sender, const std::string& line) override;
    void Show() override {} // there is no window to bring up

    const std::filesystem::path& File() const { return file_; }

private:
    std::mutex mutex_;
    std::filesystem::path file_;
    std::uintmax_t limit_;
};

} // namespace glimar
