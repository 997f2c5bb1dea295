#include "cli/TerminalWindow.h"

#include "base/FailureText.h"
#include "base/TextUtils.h"
#include "base/Url.h"
#include "platform/Tick.h"
#include "project/Types.h"

#include <cinttypes>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace glimar::cli {

namespace {

constexpr const char* kRed = "\x1b[1;31m";
constexpr const char* kPlain = "\x1b[0m";

std::string Kilobytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024);
    return text;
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
    : settings_(std::move(settings)), out_(out), err_(err), rows_(settings_.Clients) {
    if (settings_.SelectMask) mask_ = std::make_unique<TFileMask>(*settings_.SelectMask);
}

TTerminalWindow::TRow& TTerminalWindow::Row(int row) {
    if (row >= static_cast<int>(rows_.size())) rows_.resize(row + 1);
    return rows_[row];
}

void TTerminalWindow::EraseBlock() {
    if (drawnLines_ == 0) return;
    std::fprintf(out_, "\x1b[%dF\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void TTerminalWindow::Redraw(bool force) {
    if (!settings_.Live || finished_) return;
    const uint64_t now = TickCount64();
    if (!force && now - lastDraw_ < 100) return;
    lastDraw_ = now;
    EraseBlock();
    std::fprintf(
        out_, "Found %d  Downloaded %d  Filtered out %d  Failed %d  Remaining %d  %s  %s/s  %s\n",
        counts_.Found, counts_.Downloaded, counts_.FilteredOut, counts_.Failed, counts_.Remaining,
        Kilobytes(static_cast<double>(bytes_)).c_str(), Kilobytes(rate_).c_str(), status_.c_str());
    ++drawnLines_;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TRow& row = rows_[i];
        std::string url =
            row.URL.size() > 70 ? "..." + row.URL.substr(row.URL.size() - 67) : row.URL;
        const std::string size = row.Size > 0 ? Kilobytes(static_cast<double>(row.Size)) : "";
        std::fprintf(out_, "  #%-2zu %-20s %3d%% %10s  %s\n", i + 1, row.Status.c_str(),
                     row.Percent, size.c_str(), url.c_str());
        ++drawnLines_;
    }
    std::fflush(out_);
}

void TTerminalWindow::Line(const std::string& shownText, bool error) {
    // Whatever reaches the terminal, an address's password is not shown.
    const std::string text = HidePasswords(shownText);
    if (error) ++errors_;
    if (settings_.Quiet && !error) return;
    EraseBlock();
    if (error) {
        if (settings_.Live) {
            std::fprintf(out_, "%s%s%s\n", kRed, text.c_str(), kPlain);
        } else {
            std::fprintf(err_, "%s\n", FailureLine(kErrorLeadIn, "", text).c_str());
        }
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(error && !settings_.Live ? err_ : out_);
    Redraw(true);
}

void TTerminalWindow::StateChanged(TDownloadState) {}

void TTerminalWindow::Status(const std::string& text) {
    status_ = text;
    Redraw();
}

void TTerminalWindow::Log(const std::string& text) {
    if (!text.empty()) Line(text, false);
}

void TTerminalWindow::ErrorLog(const std::string& text) {
    Line(text, true);
}

void TTerminalWindow::ClientStatus(int row, const std::string& text) {
    Row(row).Status = text;
    Redraw();
}

void TTerminalWindow::ClientURL(int row, const std::string& url) {
    Row(row).URL = url;
    Redraw();
}

void TTerminalWindow::ClientSize(int row, int64_t size) {
    Row(row).Size = size;
}

void TTerminalWindow::ClientProgress(int row, int percent) {
    Row(row).Percent = percent;
    Redraw();
}

void TTerminalWindow::Counts(const TDownloadCounts& counts) {
    counts_ = counts;
    Redraw();
}

void TTerminalWindow::Bytes(int64_t bytes) {
    bytes_ = bytes;
}

void TTerminalWindow::Rate(uint32_t bytesPerSecond) {
    rate_ = bytesPerSecond;
    Redraw();
}

void TTerminalWindow::ShutdownBegin() {}

void TTerminalWindow::ShutdownProgress(int percent, const std::string& text) {
    status_ = text + " " + std::to_string(percent) + "%";
    Redraw();
}

void TTerminalWindow::Finished() {
    Redraw(true);
    EraseBlock();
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
             true);
    }
    return answered;
}

bool TTerminalWindow::AskTerminal(TAuthorizationRecord& request) {
    std::FILE* terminal = std::fopen("/dev/tty", "r+");
    if (!terminal) return false;
    EraseBlock();
    std::fprintf(terminal, "Authorization required: %s\n%s\nUsername: ", request.Realm.c_str(),
                 URLForDisplay(request.Link->URL()).c_str());
    std::fflush(terminal);
    request.UserName = ReadTerminalLine(terminal, false);
    std::fprintf(terminal, "Password: ");
    std::fflush(terminal);
    request.Password = ReadTerminalLine(terminal, true);
    std::fprintf(terminal, "\n");
    std::fclose(terminal);
    Redraw(true);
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
