#include "cli/TerminalWindow.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "project/Types.h"

#include <algorithm>
#include <cinttypes>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace glimar::cli {

namespace {

constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kPlain = "\x1b[0m";

std::string Amount(double bytes) {
    char text[32];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024 * 1024));
    return text;
}

std::string Elapsed(uint64_t seconds) {
    char text[32];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    }
    return text;
}

// A decoded address may hold any byte: none that moves the cursor reaches the status line.
std::string Printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// Columns are counted as UTF-8 code points: every byte that does not continue one.
bool StartsCodePoint(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

size_t Width(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), StartsCodePoint));
}

// The first `columns` code points of text.
std::string Head(const std::string& text, size_t columns) {
    size_t end = 0;
    for (size_t seen = 0; end < text.size(); ++end)
        if (StartsCodePoint(text[end]) && seen++ == columns) break;
    return text.substr(0, end);
}

// The end of a text too wide for its room, where an address names its file.
std::string Shortened(const std::string& text, size_t columns) {
    if (Width(text) <= columns) return text;
    size_t begin = text.size();
    for (size_t seen = 0; begin > 0 && seen < columns - 3;)
        seen += StartsCodePoint(text[--begin]);
    return "..." + text.substr(begin);
}

// Reads one line from the terminal, without echo for passwords.
std::string ReadTerminalLine(std::FILE* terminal, bool hidden) {
    termios saved{};
    const int fd = fileno(terminal);
    const bool canHide = hidden && tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSANOW, &quiet);
    }
    char buffer[1024] = {};
    const bool read = std::fgets(buffer, sizeof buffer, terminal) != nullptr;
    if (canHide) tcsetattr(fd, TCSANOW, &saved);
    std::string line = read ? buffer : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

TTerminalWindow::TTerminalWindow(TSettings settings, std::FILE* out, std::FILE* err)
    : settings_(std::move(settings)), out_(out), err_(err), start_(settings_.Clock()) {
    if (settings_.SelectMask) mask_ = std::make_unique<TFileMask>(*settings_.SelectMask);
}

int TTerminalWindow::Columns() const {
    winsize size{};
    const bool known = ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    return known ? size.ws_col : 80;
}

std::string TTerminalWindow::StatusLine(uint64_t now) const {
    const uint64_t span = now - samples_.front().Tick;
    const int64_t bytes = std::max<int64_t>(0, bytes_ - samples_.front().Bytes);
    const double rate = span == 0 ? 0 : static_cast<double>(bytes) * 1000 / span;
    const std::string figures =
        std::to_string(counts_.Downloaded) + "/" + std::to_string(counts_.Found) + " downloaded, " +
        std::to_string(counts_.FilteredOut) + " filtered out, " + std::to_string(counts_.Failed) +
        " failed, " + Amount(rate) + "/s, " + Elapsed((now - start_) / 1000);
    // The last column stays free: a terminal that wraps there would scroll the line away.
    const size_t columns = static_cast<size_t>(Columns() - 1);
    const std::string subject = Printable(shutdown_.empty() ? newestURL_ : shutdown_);
    constexpr size_t kGap = 2, kLeast = 12; // narrower, an address says nothing
    if (subject.empty() || Width(figures) + kGap + kLeast > columns) return Head(figures, columns);
    return figures + std::string(kGap, ' ') + Shortened(subject, columns - Width(figures) - kGap);
}

void TTerminalWindow::Tick() {
    if (!settings_.Live || finished_) return;
    // The rate is that of the last three seconds: steady enough to read, quick to follow.
    constexpr uint64_t kRateSpanMs = 3000;
    const uint64_t now = settings_.Clock();
    samples_.push_back({now, bytes_});
    while (samples_.size() > 1 && now - samples_[1].Tick >= kRateSpanMs)
        samples_.pop_front();
    std::string line = StatusLine(now);
    if (drawn_ && line == drawnLine_) return;
    // Back to the line's start, the new text over the old, the old one's rest erased.
    std::fprintf(err_, "\r%s\x1b[K", line.c_str());
    std::fflush(err_);
    drawn_ = true;
    drawnLine_ = std::move(line);
}

void TTerminalWindow::EraseStatusLine() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
    drawn_ = false;
}

void TTerminalWindow::Line(const std::string& shownText, TLine kind) {
    // Whatever reaches the terminal, an address's password is not shown.
    const std::string text = HidePasswords(shownText);
    const bool error = kind == TLine::Error;
    if (error) ++errors_;
    if (settings_.Quiet && !error) return;
    // The status line stands for the download's running log unless the user wants both.
    if (kind == TLine::Log && settings_.Live && !settings_.Verbose) return;
    EraseStatusLine();
    if (error) {
        const std::string line = FailureLine(kErrorLeadIn, "", text);
        if (settings_.Live)
            std::fprintf(err_, "%s%s%s\n", kRed, line.c_str(), kPlain);
        else
            std::fprintf(err_, "%s\n", line.c_str());
        std::fflush(err_);
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }
}

void TTerminalWindow::Notice(const std::string& text) {
    Line(text, TLine::Notice);
}

void TTerminalWindow::StateChanged(TDownloadState) {}

void TTerminalWindow::Status(const std::string&) {}

void TTerminalWindow::Log(const std::string& text) {
    if (!text.empty()) Line(text, TLine::Log);
}

void TTerminalWindow::ErrorLog(const std::string& text) {
    Line(text, TLine::Error);
}

void TTerminalWindow::ClientStatus(int, const std::string&) {}

void TTerminalWindow::ClientURL(int, const std::string& url) {
    if (url.empty()) return;
    newestURL_ = url;
}

void TTerminalWindow::ClientSize(int, int64_t) {}

void TTerminalWindow::ClientProgress(int, int) {}

void TTerminalWindow::Counts(const TDownloadCounts& counts) {
    counts_ = counts;
}

void TTerminalWindow::Bytes(int64_t bytes) {
    bytes_ = bytes;
}

// The status line measures its own rate, over a shorter span than the engine's rounds.
void TTerminalWindow::Rate(uint32_t) {}

void TTerminalWindow::ShutdownBegin() {}

void TTerminalWindow::ShutdownProgress(int percent, const std::string& text) {
    shutdown_ = text + " " + std::to_string(percent) + "%";
}

void TTerminalWindow::Finished() {
    EraseStatusLine();
    finished_ = true;
}

bool TTerminalWindow::AskCredentials(TAuthorizationRecord& request) {
    if (!request.Link) return false;
    const bool answered = settings_.CanAsk && AskTerminal(request);
    if (!answered) {
        // Without an answer the link is left out; the user learns which login is missing
        // and how to give it.
        const std::string realm = request.Realm.empty() ? "" : " (realm \"" + request.Realm + "\")";
        Line(FailureLine("cannot fetch " + URLForDisplay(request.Link->URL()),
                         "the server asks for a login" + realm +
                             "; give it with --user and --password, or keep it in the "
                             "password list"),
             TLine::Error);
    }
    return answered;
}

bool TTerminalWindow::AskTerminal(TAuthorizationRecord& request) {
    std::FILE* terminal = std::fopen("/dev/tty", "r+");
    if (!terminal) return false;
    EraseStatusLine();
    std::fprintf(terminal, "Authorization required: %s\n%s\nUsername: ", request.Realm.c_str(),
                 URLForDisplay(request.Link->URL()).c_str());
    std::fflush(terminal);
    request.UserName = ReadTerminalLine(terminal, false);
    std::fprintf(terminal, "Password: ");
    std::fflush(terminal);
    request.Password = ReadTerminalLine(terminal, true);
    std::fprintf(terminal, "\n");
    std::fclose(terminal);
    return !request.UserName.empty();
}

bool TTerminalWindow::Selected(const std::string& url) const {
    if (!mask_) return false;
    const std::string decoded = DecodedForDisplay(url);
    const std::string name = ExtractURLFileName(decoded);
    return mask_->Matches(name.empty() ? "index.html" : name) || mask_->Matches(decoded);
}

bool TTerminalWindow::SelectStructure(TDownloadProject& project) {
    // Without a mask the run only shows the structure and ends.
    if (!mask_) return false;
    project.Links.ForEach([&](TDownloadLink* link) {
        if (link->URLKind != usHttp && link->URLKind != usRelative) return;
        std::lock_guard lock(*link);
        link->ForceDownload = Selected(link->URL());
    });
    return true;
}

void TTerminalWindow::SelectLinks(TLinkChoice& choice) {
    for (TLinkChoice::TRow& row : choice.Rows)
        row.Checked = Selected(row.URL);
}

} // namespace glimar::cli
