/*
 * Tests how a download run uses a Netscape-format cookies file: which stored cookies go with which
 * requests, which lines are skipped and reported, how cookies a server sets reach later requests
 * and, when asked, the file, and how a missing or unreadable file is reported. Each test builds a
 * StaticSite, points an EngineRun at it, sets the project's cookie options and runs it. It then
 * checks the requests the site saw, the run's log and error lines, and the file's text and mode.
 * The autosave test instead starts the run, pumps its loop, and ends it with a quit message.
 */
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/FileModes.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// Returns the first request with this method and path, or null; the pointer points into the given
// vector, so it is valid only while that vector lives.
const SiteRequest* RequestFor(const std::vector<SiteRequest>& requests, const std::string& method,
                              const std::string& path) {
    for (const SiteRequest& request : requests)
        if (request.Method == method && request.Path == path) return &request;
    return nullptr;
}

// True when any line contains the text as a substring; an empty list gives false.
bool AnyLineHolds(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

TEST(DownloadThreadCookies, TheCookiesFileGoesWithTheRequestsItMatches) {
    StaticSite site;
    site.Add("/a/", {.Body = R"(<a href="x.html">x</a> <a href="/b/y.html">y</a>)"});
    site.Add("/a/x.html", {.Body = "x"});
    site.Add("/b/y.html", {.Body = "y"});
    EngineRun run(site.Url("/a/"));
    // Server scope lets the run follow the link to /b/y.html, outside the start folder, so the
    // test can show that a cookie with path /a stays off it.
    run.Project.Scope = scServer;
    const auto file =
        run.Home.WriteFile("cookies.txt", "# Netscape HTTP Cookie File\n"
                                          "127.0.0.1\tFALSE\t/a\tFALSE\t0\ta\t1\n"
                                          "127.0.0.1\tFALSE\t/a\tFALSE\t0\tb\t2\n"
                                          "this line is no cookie\n"
                                          "127.0.0.1\tFALSE\t/a\tTRUE\t0\tsecure\t3\n"
                                          "127.0.0.1\tFALSE\t/a\tFALSE\t1000\told\t4\n"
                                          "127.0.0.1\tFALSE\t/\tFALSE\t0\n");
    run.Project.CookiesFile = file.string();
    ASSERT_TRUE(run.Run());

    const auto requests = site.Requests();
    // The HEAD the run sends first and both pages under /a carry the two cookies, joined in file
    // order with "; ".
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"HEAD", "/a/"}, {"GET", "/a/"}, {"GET", "/a/x.html"}}) {
        const SiteRequest* request = RequestFor(requests, method, path);
        ASSERT_NE(request, nullptr) << method << " " << path;
        EXPECT_EQ(request->Header("cookie"), "a=1; b=2") << method << " " << path;
    }
    const SiteRequest* other = RequestFor(requests, "GET", "/b/y.html");
    ASSERT_NE(other, nullptr);
    // Headers.count rather than Header: the header must be absent, not merely empty.
    EXPECT_EQ(other->Headers.count("cookie"), 0u);
    EXPECT_TRUE(run.Window.Logged("cookies file " + file.string() +
                                  ": lines 4, 7 not understood; the others are used"));
    // Nothing was set, so the file is left as it was.
    EXPECT_EQ(TempHome::ReadFile(file).find("# Netscape HTTP Cookie File\n127.0.0.1"), 0u);
}

TEST(DownloadThreadCookies, ServersCookiesReachTheNextRequestAndTheFileWhenAsked) {
    // Each pass builds its own site, run and file, so the two settings share nothing.
    for (const bool update : {true, false}) {
        StaticSite site;
        site.Add("/", {.Body = R"(<a href="next.html">next</a>)",
                       .Headers = {{"Set-Cookie", "sid=secretvalue; Path=/; HttpOnly"}}});
        site.Add("/next.html", {.Body = "next"});
        EngineRun run(site.Url("/"));
        const std::string kept = "# Netscape HTTP Cookie File\n"
                                 "# exported by a browser\n"
                                 ".example.com\tTRUE\t/\tFALSE\t0\tother\tx\n";
        const auto file = run.Home.WriteFile("cookies.txt", kept);
        // A known starting mode shows whether the write changed it: writing leaves 0600, not
        // writing keeps 0644.
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        run.Project.CookiesFile = file.string();
        run.Project.UpdateCookies = update;
        ASSERT_TRUE(run.Run()) << update;

        const auto requests = site.Requests();
        const SiteRequest* next = RequestFor(requests, "GET", "/next.html");
        ASSERT_NE(next, nullptr) << update;
        // Without updating, the server's cookie is not passed on to the next request either.
        EXPECT_EQ(next->Header("cookie"), update ? "sid=secretvalue" : "") << update;
        const std::string written = TempHome::ReadFile(file);
        if (update) {
            // The earlier lines, comment included, stay byte for byte and the new cookie is
            // appended; an HttpOnly cookie gets the #HttpOnly_ prefix before its domain, and a
            // session cookie is written with expiry 0.
            EXPECT_EQ(written,
                      kept + "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tsecretvalue\n");
            EXPECT_EQ(ModeText(file), "0600");
        } else {
            EXPECT_EQ(written, kept);
            EXPECT_EQ(ModeText(file), "0644");
        }
        // A cookie's value is a secret: no line of the run shows it.
        EXPECT_FALSE(AnyLineHolds(run.Window.Logs, "secretvalue"));
        EXPECT_FALSE(AnyLineHolds(run.Window.Errors, "secretvalue"));
    }
}

// A cookie for https only that a plain http answer sets is refused: the http side of a site
// may not plant or replace its https cookies. Its plain neighbour is kept.
TEST(DownloadThreadCookies, ASecureCookieSetOverPlainHttpIsRefused) {
    StaticSite site;
    site.Add("/", {.Body = R"(<a href="next.html">next</a>)",
                   .Headers = {{"Set-Cookie", "tls=1; Path=/; SECURE"},
                               {"Set-Cookie", "plain=2; Path=/; secured=no"}}});
    site.Add("/next.html", {.Body = "next"});
    EngineRun run(site.Url("/"));
    const auto file = run.Home.WriteFile("cookies.txt", "# Netscape HTTP Cookie File\n");
    run.Project.CookiesFile = file.string();
    run.Project.UpdateCookies = true;
    ASSERT_TRUE(run.Run());
    const auto requests = site.Requests();
    const SiteRequest* next = RequestFor(requests, "GET", "/next.html");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Header("cookie"), "plain=2");
    const std::string written = TempHome::ReadFile(file);
    EXPECT_EQ(written.find("tls"), std::string::npos) << written;
    // Checked in the file too: the refused cookie is neither sent nor stored.
    EXPECT_NE(written.find("plain"), std::string::npos) << written;
}

TEST(DownloadThreadCookies, AMissingFileIsSaidAndMadeWhenCookiesAreKept) {
    for (const bool update : {false, true}) {
        StaticSite site;
        site.Add("/", {.Body = "page", .Headers = {{"Set-Cookie", "sid=1"}}});
        EngineRun run(site.Url("/"));
        // The folder exists but the file does not, so creating the file needs no new folder.
        const auto file = run.Home.Path() / "no-such" / "cookies.txt";
        std::filesystem::create_directories(file.parent_path());
        run.Project.CookiesFile = file.string();
        run.Project.UpdateCookies = update;
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.Exists("127.0.0.1/index.html"));
        // In both passes a missing file is only a log line, never an error.
        EXPECT_TRUE(AnyLineHolds(run.Window.Logs, "cookies file " + file.string() +
                                                      ": it does not exist; the run goes on "
                                                      "without cookies"));
        EXPECT_TRUE(run.Window.Errors.empty()) << run.Window.Errors.front();
        // The file is made only when the run may keep cookies: a header line, the cookie, and mode
        // 0600.
        EXPECT_EQ(std::filesystem::exists(file), update);
        if (update) {
            EXPECT_EQ(TempHome::ReadFile(file),
                      "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\t1\n");
            EXPECT_EQ(ModeText(file), "0600");
        }
    }
}

TEST(DownloadThreadCookies, AutosaveWritesTheCookiesWhileTheRunGoesOn) {
    StaticSite site;
    site.Add("/", {.Body = R"(<a href="quiet.bin">q</a>)",
                   .Headers = {{"Set-Cookie", "sid=early; Max-Age=3600"}}});
    site.Add("/quiet.bin", {.ContentType = "application/octet-stream", .Silent = true});
    EngineRun run(site.Url("/"));
    run.Settings.AutosaveEnabled = true;
    // A 30 ms interval lets autosaves run while the silent file holds the run open; with the
    // time-out off, nothing else ends that wait.
    run.Timings.AutosaveIntervalMs = 30;
    run.TimeOutEnabled = false;
    const auto file = run.Home.Path() / "cookies.txt";
    run.Project.CookiesFile = file.string();
    run.Project.UpdateCookies = true;
    run.Start();
    // The run waits on the silent file; the cookie is on disk before it ends.
    ASSERT_TRUE(PumpUntil(
        run.Loop,
        [&] {
            return std::filesystem::exists(file) &&
                   TempHome::ReadFile(file).find("\tsid\tearly\n") != std::string::npos;
        },
        "the cookie written by an autosave"));
    // The run is still going, so the cookie on disk came from an autosave and not from the end of
    // the run.
    EXPECT_FALSE(run.Window.IsFinished);
    EXPECT_EQ(ModeText(file), "0600");
    // The quit message ends the held run, which must then finish successfully.
    run.Post(TMessage(WM_QUIT));
    ASSERT_TRUE(run.Finish());
}

TEST(DownloadThreadCookies, ACookiesFileThatCannotBeReadIsSaidAndLeftAlone) {
    StaticSite site;
    site.Add("/", {.Body = "page", .Headers = {{"Set-Cookie", "sid=1"}}});
    EngineRun run(site.Url("/"));
    const auto folder = run.Home.Path() / "cookies-folder";
    std::filesystem::create_directories(folder);
    // A folder stands where the file should be, so reading fails instead of finding no file.
    run.Project.CookiesFile = folder.string();
    run.Project.UpdateCookies = true;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Exists("127.0.0.1/index.html"));
    ASSERT_EQ(run.Window.Errors.size(), 1u);
    const std::string& line = run.Window.Errors.front();
    // The error starts with the path and ends by saying the run goes on; the next two checks keep
    // library exception text out of the line.
    EXPECT_EQ(line.rfind("cannot read the cookies file " + folder.string() + ": ", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("; the run goes on without cookies")) << line;
    EXPECT_EQ(line.find("std::"), std::string::npos) << line;
    EXPECT_EQ(line.find("filesystem error"), std::string::npos) << line;
    // Even with updating on, the folder is not replaced by a written file.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

} // namespace
} // namespace glimar
