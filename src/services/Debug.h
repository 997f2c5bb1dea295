#pragma once
// The diagnostic log: the collector of internal errors, apart from the user's download log.
// report() is the one door into it; a front end installs the sink that receives the lines
// (its "Possible Bug Window"), and TDiagnosticLog is the toolkit-free model such a window
// shows.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// Receives the diagnostic log's lines. report() may call it from any thread; a sink that
// draws must hand the call over to its own thread itself.
class IReportSink {
public:
    virtual ~IReportSink() = default;
    // sender: the reporting object, passed on as given and never looked at by report().
    virtual void AppendLine(const void* sender, const std::string& line) = 0;
    // Brings the log to the screen if it is hidden.
    virtual void Show() = 0;
};

// Installs the process-wide sink (nullptr removes it) and returns the one installed before.
// A report() already under way keeps the sink it took alive until it returns, so removing
// never waits and never leaves a dangling sink.
std::shared_ptr<IReportSink> SetReportSink(std::shared_ptr<IReportSink> sink);
std::shared_ptr<IReportSink> ReportSink();

// What kind of line a report is; only plain lines reach the log on their own.
enum TReportFlag : std::uint8_t { rfPlain = 0, rfStructureWarning = 1, rfRedirectTrace = 2 };

// Sends one line to the diagnostic log:
//  - without a sink, nothing happens;
//  - a non-empty text with flag rfPlain is appended, and the log's visibility is left alone;
//  - otherwise an exception's message is appended and the log is shown.
// So a structure warning or a redirect trace is dropped unless an exception comes with it.
// Never throws: errors of the sink are swallowed.
void report(const void* sender, std::string_view text, const std::exception* exception = nullptr,
            TReportFlag flag = rfPlain) noexcept;

// The address that "Send as Mail" writes to and the window's label names.
inline constexpr std::string_view SupportAddress = "bugs@httpglimar.org";

inline constexpr std::string_view DiagnosticLogCaption = "Possible Bug Window";
inline constexpr std::string_view DiagnosticLogExplanation =
    "If you see this something went wrong: Please mail this output to";
inline constexpr std::string_view CopyToClipboardCaption = "Copy To Clipboard";
inline constexpr std::string_view SendAsMailCaption = "Send as Mail";

// The log's contents and visibility, in memory only; it starts empty and hidden. Guarded, so
// a front end may feed it from any thread.
class TDiagnosticLog : public IReportSink {
public:
    void AppendLine(const void* sender, const std::string& line) override;
    void Show() override;
    void Hide();

    std::vector<std::string> Lines() const;
    bool Shown() const;

    // "Copy To Clipboard": every line, joined with CR LF.
    std::string ClipboardText() const;
    // "Send as Mail": a mailto link to the support address with the clipboard text as body.
    std::string MailLink() const;

    // The last-chance handler for exceptions nothing else caught: appends the exception's
    // message and shows the log. Its own errors are swallowed.
    void HandleUncaughtException(std::exception_ptr error) noexcept;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool shown_ = false;
};

} // namespace glimar
