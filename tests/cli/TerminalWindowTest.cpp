// The terminal's side of a run, drawn on files that stand for the streams: the status line
// of a terminal, the plain lines of a pipe, and which lines --quiet and --verbose keep.
#include "cli/TerminalWindow.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace glimar;
using namespace glimar::cli;

namespace {

// Standard output and error as two temporary files, read back as written so far.
struct Streams {
    std::FILE* Out = std::tmpfile();
    std::FILE* Err = std::tmpfile();
    ~Streams() {
        std::fclose(Out);
        std::fclose(Err);
    }
    static std::string Read(std::FILE* file) {
        std::fflush(file);
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        return text;
    }
    std::string OutText() const { return Read(Out); }
    std::string ErrText() const { return Read(Err); }
};

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The text of the status line drawn last: between its carriage return and its erase.
std::string LastStatusLine(const std::string& err) {
    const size_t end = err.rfind("\x1b[K");
    if (end == std::string::npos) return "";
    const size_t begin = err.rfind('\r', end);
    return begin == std::string::npos ? "" : err.substr(begin + 1, end - begin - 1);
}

size_t CodePoints(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

TEST(TerminalWindow, RedrawsOneStatusLineInPlaceOnlyWhenItChanged) {
    Streams streams;
    uint64_t now = 5000; // milliseconds of a clock the test moves
    TTerminalWindow window({.Live = true, .Clock = [&now] { return now; }}, streams.Out,
                           streams.Err);
    window.Counts({.Downloaded = 3, .FilteredOut = 2, .Found = 9, .Failed = 1});
    window.ClientURL(0, "http://a.org/a");
    window.Tick();
    window.Tick(); // nothing changed: no redraw
    EXPECT_EQ(streams.ErrText(),
              "\r3/9 downloaded, 2 filtered out, 1 failed, 0.0 KB/s, 0:00  http://a.org/a\x1b[K");

    // The rate is measured over the last three seconds, the time since the start.
    const struct {
        uint64_t Now;
        int64_t Bytes;
        std::string Figures;
    } steps[] = {
        {6000, 2048, "2.0 KB/s, 0:01"}, // 2 KB in the first second
        {7000, 6144, "3.0 KB/s, 0:02"}, // 6 KB in two
        {9000, 6144, "1.3 KB/s, 0:04"}, // nothing more: 4 KB in the last three
        {12000, 6144, "0.0 KB/s, 0:07"},
        {15000, 6144 + 9 * 1024 * 1024, "3.0 MB/s, 0:10"},
        {5000 + 3723000, 6144, "0.0 KB/s, 1:02:03"},
    };
    for (const auto& [tick, bytes, figures] : steps) {
        now = tick;
        window.Bytes(bytes);
        window.Tick();
        EXPECT_EQ(LastStatusLine(streams.ErrText()),
                  "3/9 downloaded, 2 filtered out, 1 failed, " + figures + "  http://a.org/a");
    }
    EXPECT_EQ(Occurrences(streams.ErrText(), "\r"), 7u);

    window.ClientURL(1, "http://a.org/b");
    window.ClientURL(0, ""); // a client that has become free leaves the newest file shown
    window.Tick();
    EXPECT_EQ(Occurrences(streams.ErrText(), "\r"), 8u);
    EXPECT_EQ(LastStatusLine(streams.ErrText()),
              "3/9 downloaded, 2 filtered out, 1 failed, 0.0 KB/s, 1:02:03  http://a.org/b");
    EXPECT_EQ(streams.ErrText().find('\n'), std::string::npos) << "the line never scrolls";

    // The end erases the line, so that the closing line stands alone.
    window.Finished();
    window.Tick();
    const std::string err = streams.ErrText();
    EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K");
    EXPECT_EQ(streams.OutText(), "");
}

TEST(TerminalWindow, ShortensTheNewestAddressToTheTerminalsWidth) {
    // A file is no terminal: its width is taken as 80 columns, of which 79 are used.
    const std::string figures = "0/0 downloaded, 0 filtered out, 0 failed, 0.0 KB/s, 0:00";
    const std::string wide = "http://example.org/" + std::string(100, 'x') + "/last-part.html";
    const std::string utf8 = "http://example.org/" + std::string(40, 'a') + "\xc3\xa9t\xc3\xa9" +
                             std::string(40, 'b') + "/\xc3\xa9.html";
    const struct {
        std::string URL, Shown;
    } cases[] = {
        {"http://example.org/", figures + "  http://example.org/"},
        {wide, figures + "  ...xxx/last-part.html"},
        {utf8, figures + "  ...bbbbbbbbbbb/\xc3\xa9.html"},
        // A decoded address's control byte never reaches the terminal.
        {"http://a.org/a\nb\x1b", figures + "  http://a.org/a?b?"},
    };
    for (const auto& [url, shown] : cases) {
        Streams streams;
        TTerminalWindow window({.Live = true}, streams.Out, streams.Err);
        window.ClientURL(0, url);
        window.Tick();
        const std::string line = LastStatusLine(streams.ErrText());
        EXPECT_EQ(line, shown) << url;
        EXPECT_LE(CodePoints(line), 79u) << url;
    }
}

// Which lines show where: the log under a live status line only with --verbose; errors
// always, above the status line; --quiet keeps only the errors.
TEST(TerminalWindow, LinesShownForEachMode) {
    const struct {
        TTerminalWindow::TSettings Settings;
        bool LogShown, NoticeShown;
    } cases[] = {
        {{.Live = false}, true, true},
        {{.Live = false, .Verbose = true}, true, true},
        {{.Live = false, .Quiet = true}, false, false},
        {{.Live = true}, false, true},
        {{.Live = true, .Verbose = true}, true, true},
    };
    for (const auto& [settings, logShown, noticeShown] : cases) {
        SCOPED_TRACE(std::string("live ") + (settings.Live ? "yes" : "no") + ", quiet " +
                     (settings.Quiet ? "yes" : "no") + ", verbose " +
                     (settings.Verbose ? "yes" : "no"));
        Streams streams;
        TTerminalWindow window(settings, streams.Out, streams.Err);
        window.ClientURL(0, "http://example.org/a.html");
        window.Tick();
        window.Log("http://example.org/a.html (6 Bytes) downloaded");
        window.Notice("Cancelling: the data is saved and the next run resumes.");
        window.ErrorLog("cannot fetch http://example.org/b.html: the server answered 404");
        window.Tick();
        window.Finished();

        const std::string out = streams.OutText(), err = streams.ErrText();
        EXPECT_EQ(out.find("(6 Bytes) downloaded\n") != std::string::npos, logShown) << out;
        EXPECT_EQ(out.find("Cancelling: ") != std::string::npos, noticeShown) << out;
        const std::string error =
            "error: cannot fetch http://example.org/b.html: the server answered 404";
        if (settings.Live) {
            // Erased, the error printed in red, the status line drawn again under it.
            const size_t at = err.find("\r\x1b[K\x1b[1;31m" + error + "\x1b[0m\n");
            ASSERT_NE(at, std::string::npos) << err;
            EXPECT_NE(err.find("\r0/0 downloaded", at + 1), std::string::npos) << err;
            EXPECT_EQ(window.ErrorCount(), 1);
        } else {
            EXPECT_EQ(err, error + "\n");
            // Nothing but printable text and line ends.
            for (const std::string& text : {out, err})
                for (char c : text)
                    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n')
                        << static_cast<int>(c);
        }
    }
}

} // namespace
