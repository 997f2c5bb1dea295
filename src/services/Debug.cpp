#include "services/Debug.h"

#include "base/TextUtils.h"
#include "base/Url.h"

namespace glimar {

namespace {

std::mutex gSinkMutex;
std::shared_ptr<IReportSink> gSink;

// The body goes into a URL: everything but the unreserved characters is escaped, so a "&",
// "#" or line break in a reported message cannot cut the mail short.
std::string EscapeMailBody(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool unreserved = IsAsciiLetterOrDigit(static_cast<char>(c)) || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 0x0F];
        }
    }
    return result;
}

} // namespace

std::shared_ptr<IReportSink> SetReportSink(std::shared_ptr<IReportSink> sink) {
    std::lock_guard lock(gSinkMutex);
    std::swap(gSink, sink);
    return sink;
}

std::shared_ptr<IReportSink> ReportSink() {
    std::lock_guard lock(gSinkMutex);
    return gSink;
}

void report(const void* sender, std::string_view text, const std::exception* exception,
            TReportFlag flag) noexcept {
    try {
        // The lock is not held while the sink runs: a sink that hands over to the UI thread
        // would otherwise block that thread's own reports.
        const std::shared_ptr<IReportSink> sink = ReportSink();
        if (!sink) return;
        // The log may be mailed or read by anyone: no address keeps its password.
        if (!text.empty() && flag == rfPlain) {
            sink->AppendLine(sender, HidePasswords(text));
        } else if (exception) {
            sink->AppendLine(sender, HidePasswords(exception->what()));
            sink->Show();
        }
    } catch (...) {
        // The diagnostic log never raises.
    }
}

void TDiagnosticLog::AppendLine(const void*, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

void TDiagnosticLog::Show() {
    std::lock_guard lock(mutex_);
    shown_ = true;
}

void TDiagnosticLog::Hide() {
    std::lock_guard lock(mutex_);
    shown_ = false;
}

std::vector<std::string> TDiagnosticLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TDiagnosticLog::Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::string TDiagnosticLog::ClipboardText() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines_[i];
    }
    return text;
}

std::string TDiagnosticLog::MailLink() const {
    return "mailto:" + std::string(SupportAddress) +
           "?subject=Bugs&Body=" + EscapeMailBody(ClipboardText());
}

void TDiagnosticLog::HandleUncaughtException(std::exception_ptr error) noexcept {
    if (!error) return;
    try {
        std::string message;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown exception";
        }
        AppendLine(nullptr, message);
        Show();
    } catch (...) {
        // A failing last-chance handler must not take the program down with it.
    }
}

} // namespace glimar
