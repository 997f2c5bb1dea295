#pragma once
// The terminal's side of a run: what the download thread reports, shown as live rows on a
// terminal or as plain log lines otherwise, and the answers to its questions.
#include "engine/MainWindowProtocol.h"
#include "rules/FileMask.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimar::cli {

// What an error line starts with where no colour marks it (a pipe, a file).
inline constexpr const char* kErrorLeadIn = "error: ";

class TTerminalWindow : public IMainWindow {
public:
    struct TSettings {
        bool Live = false;   // redraw a status block (a terminal) or print plain lines
        bool Quiet = false;  // only errors and the summary
        bool CanAsk = false; // an interactive terminal answers credential prompts
        std::optional<std::string> SelectMask;
        int Clients = 1;
    };

    TTerminalWindow(TSettings settings, std::FILE* out, std::FILE* err);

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
    struct TRow {
        std::string Status, URL;
        int64_t Size = 0;
        int Percent = 0;
    };
    TRow& Row(int row);
    void Line(const std::string& text, bool error);
    void Redraw(bool force = false);
    void EraseBlock();
    bool Selected(const std::string& subject) const;
    // Asks the terminal for a login; false when there is none or the user gave no name.
    bool AskTerminal(TAuthorizationRecord& request);

    TSettings settings_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<TRow> rows_;
    std::string status_;
    TDownloadCounts counts_;
    int64_t bytes_ = 0;
    uint32_t rate_ = 0;
    int errors_ = 0;
    bool finished_ = false;
    int drawnLines_ = 0; // lines of the status block now on the screen
    uint64_t lastDraw_ = 0;
    std::unique_ptr<TFileMask> mask_;
};

} // namespace glimar::cli
