#pragma once
// The terminal's side of a run: what the download thread reports, shown as one status line
// redrawn in place on a terminal or as plain log lines otherwise, and the answers to its
// questions.
#include "engine/MainWindowProtocol.h"
#include "platform/Tick.h"
#include "rules/FileMask.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace glimar::cli {

// What an error line starts with.
inline constexpr const char* kErrorLeadIn = "error: ";

class TTerminalWindow : public IMainWindow {
public:
    struct TSettings {
        bool Live = false;    // `err` is a terminal: a status line is redrawn in place on it
        bool Quiet = false;   // only errors (the closing line is the run's)
        bool Verbose = false; // the download's log lines also under a live status line
        bool CanAsk = false;  // an interactive terminal answers credential prompts
        std::optional<std::string> SelectMask;
        std::function<uint64_t()> Clock = TickCount64; // milliseconds, for the time and rate
    };

    // Log lines go to `out`, errors and the status line to `err`.
    TTerminalWindow(TSettings settings, std::FILE* out, std::FILE* err);

    // Called about ten times a second while a live run lasts: measures the rate and redraws
    // the status line when what it shows has changed, so a burst of reports costs one redraw.
    void Tick();
    // The front end's own notes (not the download's): shown unless quiet.
    void Notice(const std::string& text);

    void StateChanged(TDownloadState state) override;
    void Status(const std::string& text) override;
    void Log(const std::string& text) override;
    void ErrorLog(const std::string& text) override;
    void ClientStatus(int row, const std::string& text) override;
    void ClientURL(int row, const std::string& url) override;
    void ClientSize(int row, int64_t size) override;
    void ClientProgress(int row, int percent) override;
    void Counts(const TDownloadCounts& counts) override;
    void Bytes(int64_t bytes) override;
    void Rate(uint32_t bytesPerSecond) override;
    void ShutdownBegin() override;
    void ShutdownProgress(int percent, const std::string& text) override;
    void Finished() override;
    bool AskCredentials(TAuthorizationRecord& request) override;
    bool SelectStructure(TDownloadProject& project) override;
    void SelectLinks(TLinkChoice& choice) override;

    bool IsFinished() const { return finished_; }
    int ErrorCount() const { return errors_; }
    const TDownloadCounts& LastCounts() const { return counts_; }
    int64_t LastBytes() const { return bytes_; }

private:
    enum class TLine { Log, Notice, Error };
    void Line(const std::string& text, TLine kind);
    std::string StatusLine(uint64_t now) const;
    int Columns() const;
    void EraseStatusLine();
    bool Selected(const std::string& subject) const;
    // Asks the terminal for a login; false when there is none or the user gave no name.
    bool AskTerminal(TAuthorizationRecord& request);

    TSettings settings_;
    std::FILE* out_;
    std::FILE* err_;
    struct TSample {
        uint64_t Tick;
        int64_t Bytes;
    };
    TDownloadCounts counts_;
    int64_t bytes_ = 0;
    std::string newestURL_; // of the file a client took last
    std::string shutdown_;  // the shutdown's step, once it has begun
    int errors_ = 0;
    bool finished_ = false;
    const uint64_t start_;
    std::deque<TSample> samples_; // the bytes at each tick of the last seconds: the rate
    bool drawn_ = false;          // a status line is on the terminal ...
    std::string drawnLine_;       // ... with this text
    std::unique_ptr<TFileMask> mask_;
};

} // namespace glimar::cli
