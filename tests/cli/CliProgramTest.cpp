// The httpglimar-cli program itself, run from the build tree as a user runs it: its own
// folders, its exit status, standard output and standard error apart.
#include "plugins/PluginFolder.h"
#include "support/ChildProcess.h"
#include "support/FileTree.h"
#include "support/StaticSite.h"
#include "support/TempHome.h"
#include "support/TlsServer.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>

// Declared so that RunProgram can hand the child this process's environment; a variable set by
// TrustedAuthorities reaches the program only this way.
extern char** environ;

namespace glimar {
namespace {

namespace fs = std::filesystem;
using test::SitePage;
using test::TempHome;

// Status stays -1 when the spawn fails or the child ends without a normal exit, for example by a
// signal; the texts then stay empty.
struct Outcome {
    int Status = -1;
    std::string Out, Err;
};

// Runs the program with the test's data home; its output goes through files.
Outcome RunProgram(const TempHome& home, const std::vector<std::string>& arguments) {
    const fs::path program = test::BuildTree() / "src" / "cli" / "httpglimar-cli";
    // Output goes to files in the data home rather than pipes, so nothing has to read while the
    // child runs; O_TRUNC makes each Outcome hold only its own run's text even though every run
    // reuses the same two files.
    const fs::path out = home.Path() / "stdout.txt", err = home.Path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null so the program can never wait for a keyboard.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the program's path; argv below points into these strings' buffers, so `texts`
    // must outlive the spawn and must not grow after the pointers are taken.
    std::vector<std::string> texts = {program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    // posix_spawn needs a null pointer to end the argument list.
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t child = 0;
    // posix_spawn returns an error number instead of setting errno; any nonzero value leaves the
    // default Outcome.
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The file actions are released on both paths, whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    // Blocks with no time limit until the child ends.
    waitpid(child, &status, 0);
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.Out = TempHome::ReadFile(out);
    outcome.Err = TempHome::ReadFile(err);
    return outcome;
}

// A site whose start page links `count` pages "/pN.html", each answered after `delayMs`;
// returns the start page.
std::string AddLinkedPages(test::StaticSite& site, int count,
                           const std::function<std::string(int)>& body, int delayMs) {
    // For count 2 the start page is two anchors, to p0.html and p1.html, one per line.
    std::string index;
    for (int i = 0; i < count; ++i)
        index += "<a href=\"p" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>\n";
    site.Add("/", {.Body = index});
    // Only the linked pages are delayed, so the start page comes at once and the run stays busy
    // while they load.
    for (int i = 0; i < count; ++i)
        site.Add("/p" + std::to_string(i) + ".html", {.Body = body(i), .DelayMs = delayMs});
    // The start page's text is returned so a test can compare the copied index.html with it.
    return index;
}

// The site's files asked for; each run also asks once for robots.txt, which is no file of
// the copy.
int FileGets(const test::StaticSite& site) {
    int count = 0;
    for (const test::SiteRequest& request : site.Requests())
        count += request.Method == "GET" && request.Path != "/robots.txt";
    return count;
}

bool HasProjectFile(const fs::path& home) {
    // recursive_directory_iterator throws on a missing folder, so a home with no Projects folder
    // is answered first.
    if (!fs::exists(home / "Projects")) return false;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Projects"))
        if (entry.path().extension() == ".prj") return true;
    return false;
}

TEST(CliProgram, HelpAndVersionGoToStandardOutput) {
    TempHome home;
    for (const char* option : {"--help", "-h"}) {
        const Outcome help = RunProgram(home, {option});
        EXPECT_EQ(help.Status, 0) << option;
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the usage line.
        EXPECT_EQ(help.Out.rfind("usage: httpglimar-cli download URL", 0), 0u) << help.Out;
        // The help must name the diagnostic log inside this test's data home.
        EXPECT_NE(help.Out.find((home.Path() / "diagnostic.log").string()), std::string::npos)
            << help.Out;
        EXPECT_EQ(help.Err, "");
    }
    const Outcome version = RunProgram(home, {"--version"});
    EXPECT_EQ(version.Status, 0);
    // GLIMAR_VERSION is joined to the literals at compile time, so it must be a string literal.
    EXPECT_EQ(version.Out, "httpglimar-cli " GLIMAR_VERSION "\n");
    EXPECT_EQ(version.Err, "");
}

TEST(CliProgram, UsageErrorsNameTheirCauseAndLeaveNoProject) {
    TempHome home;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"download", "http://127.0.0.1/", "--frobnicate"}, "unknown option --frobnicate"},
        {{"download", "ftp://x"},
         "cannot download \"ftp://x\": only http:// and https:// addresses"},
        {{"download", ""}, "cannot download \"\": no address was given"},
        {{"download", "http://[::1"}, "lacks its closing \"]\""},
        {{"download", "not a url"}, "an address has no blanks"},
    };
    // Usage errors exit with 2, unlike a run that fails after starting, which exits with 1.
    for (const auto& [arguments, message] : cases) {
        const Outcome outcome = RunProgram(home, arguments);
        EXPECT_EQ(outcome.Status, 2) << message;
        EXPECT_EQ(outcome.Err.rfind("httpglimar-cli: ", 0), 0u) << outcome.Err;
        EXPECT_NE(outcome.Err.find(message), std::string::npos) << outcome.Err;
        EXPECT_EQ(outcome.Out, "");
        // One home serves every case, so a project left by any earlier case would also fail the
        // later checks.
        EXPECT_FALSE(HasProjectFile(home.Path())) << message;
    }
}

// No plug-in is installed in a fresh data home, and none of the examples the build made
// takes part: a link with a query and a style sheet's image both arrive.
TEST(CliProgram, ADefaultRunUsesNoPlugInAndFetchesQueriesAndStyleSheetAssets) {
    TempHome home;
    test::StaticSite site;
    site.Add("/", {.Body = "<link rel=\"stylesheet\" href=\"s.css?v=2\">"
                           "<a href=\"query.cgi?a=1&b=2\">q</a>"});
    // The query string is part of the key the site answers to.
    site.Add("/s.css?v=2", {.ContentType = "text/css", .Body = "body{background:url(bg.gif)}"});
    site.Add("/bg.gif", {.ContentType = "image/gif", .Body = "GIF89a"});
    site.Add("/query.cgi?a=1&b=2", {.Body = "answer"});
    const fs::path copy = home.Path() / "copy";
    const Outcome outcome = RunProgram(home, {"download", site.Root(), "--dest", copy.string()});
    EXPECT_EQ(outcome.Status, 0) << outcome.Out << outcome.Err;
    // Without plug-ins the program prints no "Plug-ins from" line.
    EXPECT_EQ(outcome.Out.find("Plug-ins from"), std::string::npos) << outcome.Out;
    EXPECT_EQ(site.Count("/query.cgi?a=1&b=2"), 1);
    EXPECT_EQ(site.Count("/bg.gif"), 1);
    // In the copy, '?' becomes ',' in file names and in the rewritten links, and the link's '&' is
    // written as &amp; in the page.
    EXPECT_TRUE(
        test::TreeIs(copy, {{"127.0.0.1/index.html", "<link rel=\"stylesheet\" href=\"s.css,v=2\">"
                                                     "<a href=\"query.cgi,a=1&amp;b=2\">q</a>"},
                            {"127.0.0.1/s.css,v=2", "body{background:url(bg.gif)}"},
                            {"127.0.0.1/bg.gif", "GIF89a"},
                            {"127.0.0.1/query.cgi,a=1&b=2", "answer"}}));
}

TEST(CliProgram, DownloadsASiteFromAnIPv6Address) {
    // The test is skipped where ::1 cannot be bound.
    if (!test::HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    TempHome home;
    test::StaticSite site(test::Loopback::IPv6);
    site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    site.Add("/a.html", {.Body = "page a"});
    const fs::path copy = home.Path() / "copy";
    // An IPv6 host needs brackets in the address so its colons are not read as the port's.
    const std::string start = "http://[::1]:" + std::to_string(site.Port()) + "/";
    const Outcome outcome = RunProgram(home, {"download", start, "--dest", copy.string()});
    EXPECT_EQ(outcome.Status, 0) << outcome.Out << outcome.Err;
    EXPECT_EQ(outcome.Err, "");
    // The host folder keeps the brackets and turns the colons into dashes: "::1" becomes "[--1]".
    EXPECT_TRUE(test::TreeIs(
        copy, {{"[--1]/index.html", "<a href=\"a.html\">a</a>"}, {"[--1]/a.html", "page a"}}));
}

// The authorities OpenSSL reads from SSL_CERT_FILE, for the program the test starts.
struct TrustedAuthorities {
    // Overwrites any value already set; it must be built before RunProgram, because the child
    // copies the environment when it starts.
    explicit TrustedAuthorities(const std::string& file) {
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    // Unsets the variable at scope end so later tests do not inherit it.
    ~TrustedAuthorities() { ::unsetenv("SSL_CERT_FILE"); }
};

TEST(CliProgram, DownloadsAnHttpsSiteWhoseAuthorityIsTrusted) {
    TempHome home;
    test::TlsServer server;
    server.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    server.Add("/a.html", {.Body = "page a"});
    const fs::path copy = home.Path() / "copy";
    // The test authority is trusted here, so the TLS server's certificate verifies.
    TrustedAuthorities trusted(test::TestAuthorityFile());
    const Outcome outcome = RunProgram(home, {"download", server.Root(), "--dest", copy.string()});
    EXPECT_EQ(outcome.Status, 0) << outcome.Out << outcome.Err;
    EXPECT_EQ(outcome.Err, "");
    EXPECT_TRUE(test::TreeIs(copy, {{"127.0.0.1/index.html", "<a href=\"a.html\">a</a>"},
                                    {"127.0.0.1/a.html", "page a"}}));
}

TEST(CliProgram, AnHttpsStartAddressWithAnUntrustedCertificateExitsSayingWhy) {
    TempHome home;
    // The server presents a certificate whose issuer is not in the trusted file.
    test::TlsServer server(test::TestCertificate::UnknownIssuer);
    server.Add("/", {.Body = "never"});
    const fs::path copy = home.Path() / "copy";
    TrustedAuthorities trusted(test::TestAuthorityFile());
    const Outcome outcome = RunProgram(home, {"download", server.Root(), "--dest", copy.string()});
    // Exit status 1: the run started but could not fetch its start address.
    EXPECT_EQ(outcome.Status, 1) << outcome.Out << outcome.Err;
    EXPECT_NE(outcome.Err.find(
                  "the server's certificate was issued by an unknown authority (host 127.0.0.1)"),
              std::string::npos)
        << outcome.Err;
    // The handshake failed, so no HTTP request reached the server.
    EXPECT_TRUE(server.RequestedPaths().empty());
}

TEST(CliProgram, KilledRunsLoseOnlyTheFilesInFlight) {
    TempHome home;
    test::StaticSite site;
    constexpr int kPages = 2000;
    constexpr int kClients = 2;
    const auto body = [](int i) {
        // Each body carries its number, so a file saved under the wrong name or cut short shows as
        // differing.
        return "<p>page " + std::to_string(i) + "</p>" + std::string(300, 'x');
    };
    const std::string index = AddLinkedPages(site, kPages, body, 1);
    const fs::path copy = home.Path() / "copy";
    // Mirror mode with two clients; --quiet keeps the output small over four killed runs.
    const std::vector<std::string> arguments = {
        "download", site.Root(), "--dest",    copy.string(),
        "--mode",   "mirror",    "--clients", std::to_string(kClients),
        "--quiet"};
    const fs::path program = test::BuildTree() / "src" / "cli" / "httpglimar-cli";
    const auto gets = [&] { return FileGets(site); };

    // The seed is printed with any failure, so a failing sequence of kill points can be rerun.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kKills = 4;
    for (int kill = 0; kill < kKills; ++kill) {
        // Each kill comes somewhere in the next stretch of the site.
        const int at = gets() + 100 + static_cast<int>(random() % 300);
        test::ChildProcess run(program, arguments, home.Path() / "err");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 5 ms; the program must still be running, because a run that finishes early
        // would leave nothing to resume.
        while (gets() < at && std::chrono::steady_clock::now() < end)
            ASSERT_FALSE(test::WaitForProcessEnd(run.Pid(), std::chrono::milliseconds(5)))
                << "the run ended before the kill: " << run.Errors();
        // Reached when the 60-second limit ran out before the target count.
        ASSERT_GE(gets(), at) << "the run made no progress";
        // SIGKILL cannot be caught, so the program gets no chance to save or shut down.
        ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);
        ASSERT_TRUE(run.WaitForEnd());
    }
    // A final run without a kill must complete the copy from what the killed runs left.
    test::ChildProcess last(program, arguments, home.Path() / "err");
    ASSERT_TRUE(last.WaitForEnd(std::chrono::seconds(120)));
    EXPECT_EQ(last.ExitStatus(), 0) << last.Output() << last.Errors();

    EXPECT_EQ(TempHome::ReadFile(copy / "127.0.0.1" / "index.html"), index);
    int differing = 0;
    for (int i = 0; i < kPages; ++i) {
        const fs::path file = copy / "127.0.0.1" / ("p" + std::to_string(i) + ".html");
        // A file counts as differing when it is missing or its text differs from the page's body.
        differing += !fs::exists(file) || TempHome::ReadFile(file) != body(i);
    }
    EXPECT_EQ(differing, 0) << "every file equals the server's";
    // One GET per file, and again only what was in flight when a run was killed.
    EXPECT_LE(gets(), kPages + 1 + kKills * kClients);
    EXPECT_GE(gets(), kPages + 1);
    // Four killed runs and the final run each ask once: 5 requests.
    EXPECT_EQ(site.Count("/robots.txt"), kKills + 1);
}

// Piped, the program prints plain lines: the log and the closing line on standard output,
// errors on standard error, and no control character in either.
TEST(CliProgram, PipedOutputHoldsNoControlCharacters) {
    TempHome home;
    test::StaticSite site;
    site.Add("/", {.Body = "<a href=\"a.html\">a</a><a href=\"missing.html\">m</a>"});
    // The 300 ms delay keeps the run alive across several progress redraws.
    site.Add("/a.html", {.Body = "a", .DelayMs = 300}); // a run that lasts some redraws
    site.Add("/missing.html", {.Status = 404, .Body = "gone"});
    const fs::path program = test::BuildTree() / "src" / "cli" / "httpglimar-cli";
    test::ChildProcess run(program,
                           {"download", site.Root(), "--dest", (home.Path() / "copy").string()},
                           home.Path() / "err");
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(60)));
    EXPECT_EQ(run.ExitStatus(), 0) << run.Output() << run.Errors();
    EXPECT_EQ(run.Output().rfind("Project ", 0), 0u) << run.Output();
    EXPECT_NE(run.Output().find("/a.html"), std::string::npos) << run.Output();
    // Two downloaded are the start page and a.html; the 404 page is not counted.
    EXPECT_NE(run.Output().find("\nFinished: 2 downloaded"), std::string::npos) << run.Output();
    EXPECT_NE(run.Errors().find("error: "), std::string::npos) << run.Errors();
    EXPECT_NE(run.Errors().find("/missing.html"), std::string::npos) << run.Errors();
    // A terminal redraw would use '\r' or an escape character, and both fail here; bytes of 0x80
    // and above pass because of the unsigned cast.
    for (const std::string& text : {run.Output(), run.Errors()})
        for (const char c : text)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n')
                << "byte " << static_cast<int>(c) << " in:\n"
                << text;
}

// Ctrl-C and SIGTERM cancel a run through its clean shutdown: the exit status tells the
// signal (as a shell counts it) and the next run resumes where the cancelled one ended.
TEST(CliProgram, ACancelledRunExitsWithItsSignalsStatusAndTheNextRunResumes) {
    TempHome home;
    test::StaticSite site;
    // 400 pages at 2 ms each, so a signal lands well before the end.
    constexpr int kPages = 400;
    constexpr int kClients = 2;
    AddLinkedPages(
        site, kPages, [](int i) { return "page " + std::to_string(i); }, 2);
    const fs::path copy = home.Path() / "copy";
    const std::vector<std::string> arguments = {
        "download", site.Root(), "--dest", copy.string(), "--clients", std::to_string(kClients)};
    const fs::path program = test::BuildTree() / "src" / "cli" / "httpglimar-cli";
    const auto gets = [&] { return FileGets(site); };

    int indexGets = 0; // the start address is tested, then fetched, in the first run only
    // The expected status is 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        // Each run has to fetch at least 50 more files before it gets its signal.
        const int at = gets() + 50;
        test::ChildProcess run(program, arguments, home.Path() / "err");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (gets() < at && std::chrono::steady_clock::now() < end)
            ASSERT_FALSE(test::WaitForProcessEnd(run.Pid(), std::chrono::milliseconds(5)))
                << "the run ended before the signal: " << run.Errors();
        ASSERT_GE(gets(), at) << "the run made no progress";
        ASSERT_EQ(::kill(run.Pid(), signal), 0);
        ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(60)));
        EXPECT_EQ(run.ExitStatus(), status) << run.Output() << run.Errors();
        EXPECT_NE(run.Output().find("Cancelling: the data is saved"), std::string::npos)
            << run.Output();
        EXPECT_NE(run.Output().find("\nCancelled: "), std::string::npos) << run.Output();
        EXPECT_LT(gets(), kPages) << "the run was cancelled before its end";
        // The start page's request count is taken after the first run only; the later runs must
        // not add to it.
        if (indexGets == 0) indexGets = site.Count("/");
    }

    // The last run is not signalled and must finish from where the cancelled runs stopped.
    const Outcome last = RunProgram(home, arguments);
    EXPECT_EQ(last.Status, 0) << last.Out << last.Err;
    EXPECT_NE(last.Out.find("\nFinished: "), std::string::npos) << last.Out;
    int differing = 0;
    for (int i = 0; i < kPages; ++i) {
        const fs::path file = copy / "127.0.0.1" / ("p" + std::to_string(i) + ".html");
        differing += !fs::exists(file) || TempHome::ReadFile(file) != "page " + std::to_string(i);
    }
    EXPECT_EQ(differing, 0);
    // Resumed, not begun again: only what was in flight at a signal is asked for twice.
    EXPECT_EQ(site.Count("/"), indexGets);
    // Two signals with two clients each allow at most four repeated requests beyond one per page
    // plus the start page's.
    EXPECT_LE(gets(), kPages + indexGets + 2 * kClients);
}

} // namespace
} // namespace glimar
