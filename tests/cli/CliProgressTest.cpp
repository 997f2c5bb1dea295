// How a run shows its progress: on a terminal (a pseudo-terminal standing for standard
// error) one status line redrawn in place, and with --quiet only errors and the closing line.
#include "cli/CliRun.h"
#include "support/CliInProcess.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace glimar;
using namespace glimar::cli;

namespace {

// A pseudo-terminal in raw mode (no line discipline between the bytes written and read),
// 100 columns wide; what its program side writes is read as it comes.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        const winsize size{.ws_row = 24, .ws_col = 100};
        ioctl(master_, TIOCSWINSZ, &size);
        slave_ = fdopen(slave, "w");
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
                const std::lock_guard lock(mutex_);
                text_.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~PseudoTerminal() {
        Close();
        if (master_ >= 0) close(master_);
    }
    std::FILE* Slave() const { return slave_; }
    // Closes the program's side and returns all it wrote.
    std::string Close() {
        if (slave_) std::fclose(slave_);
        slave_ = nullptr;
        if (reader_.joinable()) reader_.join(); // the read ends once no side is open
        const std::lock_guard lock(mutex_);
        return text_;
    }

private:
    int master_ = -1;
    std::FILE* slave_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return text;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct CliProgress : ::testing::Test {
    test::TempHome home;
    test::StaticSite site;
    std::vector<std::string> Arguments(std::vector<std::string> extra) const {
        std::vector<std::string> arguments = {
            "download", site.Root(), "--dest", (home.Path() / "copy").string(), "--clients", "1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
};

TEST_F(CliProgress, AStatusLineRedrawsInPlaceOnATerminalAndTheLogShowsOnlyWhenVerbose) {
    // Pages that take their time, so that the run lasts several redraws.
    constexpr int kPages = 12;
    std::string index;
    for (int i = 0; i < kPages; ++i)
        index += "<a href=\"page" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
    site.Add("/", {.Body = index});
    for (int i = 0; i < kPages; ++i)
        site.Add("/page" + std::to_string(i) + ".html", {.Body = "p", .DelayMs = 60});

    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "without --verbose");
        std::filesystem::remove_all(home.Path() / "copy");
        std::filesystem::remove_all(home.Path() / "Projects");
        PseudoTerminal terminal;
        ASSERT_NE(terminal.Slave(), nullptr) << "no pseudo-terminal";
        std::FILE* out = std::tmpfile();
        const int status =
            cli::Run(ParseCommandLine(Arguments(verbose ? std::vector<std::string>{"--verbose"}
                                                        : std::vector<std::string>{})),
                     out, terminal.Slave(), {.RatePeriodMs = 50});
        const std::string shown = terminal.Close();
        const std::string printed = ReadAll(out);
        std::fclose(out);
        EXPECT_EQ(status, 0) << printed << shown;

        // Drawn again and again over itself, never a new line; erased at the end.
        EXPECT_GE(Occurrences(shown, "\r"), 4u) << shown;
        EXPECT_GE(Occurrences(shown, "\x1b[K"), 4u) << shown;
        EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
        EXPECT_NE(shown.find(" downloaded, 0 filtered out, 0 failed, "), std::string::npos)
            << shown;
        EXPECT_NE(shown.find(site.Root() + "page"), std::string::npos) << shown;
        ASSERT_GE(shown.size(), 4u);
        EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
        // No line is wider than the terminal.
        std::istringstream draws(shown);
        for (std::string draw; std::getline(draws, draw, '\r');)
            EXPECT_LT(draw.size(), 100u + 3) << draw;

        // Standard output keeps the project's line and the closing line; the files' log lines
        // only when asked for.
        EXPECT_EQ(printed.rfind("Project ", 0), 0u) << printed;
        EXPECT_NE(printed.find("Finished: 13 downloaded"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("/page3.html") != std::string::npos, verbose) << printed;
    }
}

TEST_F(CliProgress, QuietPrintsOnlyErrorsAndTheClosingLine) {
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><a href=\"missing.html\">m</a>"});
    site.Add("/a.html", {.Body = "a"});
    site.Add("/missing.html", {.Status = 404, .Body = "gone"});
    std::string output;
    EXPECT_EQ(test::RunCli(Arguments({"--quiet"}), &output), 0) << output;
    std::istringstream lines(output);
    int errors = 0, closing = 0;
    for (std::string line; std::getline(lines, line);) {
        const bool error = line.rfind("error: ", 0) == 0;
        errors += error && line.find("/missing.html") != std::string::npos;
        closing += line.rfind("Finished: 2 downloaded", 0) == 0;
        EXPECT_TRUE(error || line.rfind("Finished: ", 0) == 0) << line;
    }
    EXPECT_EQ(errors, 1) << output;
    EXPECT_EQ(closing, 1) << output;
}

} // namespace
