// Runs over https: a site copied as an http one would be, a certificate that stops the start
// address, a server that stalls in the handshake, and sessions resumed across the run.
#include "base/Base64.h"
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/TestProxy.h"
#include "support/TlsServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// True when any line contains piece anywhere in it; an empty list gives false. Single strings are
// passed as a one-element braced list to reuse it.
bool Has(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(piece) != std::string::npos;
    });
}

// Prints the whole list with gtest's printer, so a failed expectation shows every line rather than
// only the first.
std::string All(const std::vector<std::string>& lines) {
    return ::testing::PrintToString(lines);
}

TEST(DownloadThreadHttps, ASiteIsCopiedOverHttpsIntoItsHostFolder) {
    TlsServer server;
    const std::string absolute = server.Url("/docs/b.html");
    server.Add("/", {.Body = "<html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>"
                             "<body><a href=\"docs/a.html\">a</a> <a href=\"" +
                             absolute + "\">b</a> <img src=\"img/logo.gif\"></body></html>"});
    server.Add("/css/site.css",
               {.ContentType = "text/css", .Body = "body { background: url(../img/bg.png) }\n"});
    server.Add("/docs/a.html", {.Body = "<html><body>A</body></html>"});
    server.Add("/docs/b.html", {.Body = "<html><body>B</body></html>"});
    server.Add("/img/logo.gif", {.ContentType = "image/gif", .Body = "GIF89a logo"});
    server.Add("/img/bg.png", {.ContentType = "image/png", .Body = "PNG bg"});

    EngineRun run(server.Root());
    // Trusting the test authority lets the server's certificate pass the check; the
    // expired-certificate test below sets the same file and still fails.
    run.Project.CaCertificateFile = TestAuthorityFile();
    // Run returning true only means the run ended; the bad-certificate test asserts it too.
    // Success is judged by the checks that follow.
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    std::vector<std::string> paths;
    for (const TreeFile& file : run.Tree())
        paths.push_back(file.Path);
    // The expected list is in alphabetical order, so the comparison relies on Tree giving files in
    // that order; the start address "/" appears as index.html.
    EXPECT_EQ(paths, (std::vector<std::string>{"127.0.0.1/css/site.css", "127.0.0.1/docs/a.html",
                                               "127.0.0.1/docs/b.html", "127.0.0.1/img/bg.png",
                                               "127.0.0.1/img/logo.gif", "127.0.0.1/index.html"}));
    // The stylesheet's relative url(../img/bg.png) already reaches the local copy, so the file is
    // expected byte for byte as served.
    EXPECT_EQ(run.File("127.0.0.1/css/site.css"), "body { background: url(../img/bg.png) }\n");
    EXPECT_EQ(run.File("127.0.0.1/docs/b.html"), "<html><body>B</body></html>");
    EXPECT_EQ(run.File("127.0.0.1/img/logo.gif"), "GIF89a logo");
    // The absolute https link points at the local copy.
    const std::string index = run.File("127.0.0.1/index.html");
    // The absolute https link to b.html is expected as the relative path from index.html.
    EXPECT_NE(index.find("href=\"docs/b.html\""), std::string::npos) << index;
    EXPECT_EQ(index.find("https://"), std::string::npos) << index;
}

TEST(DownloadThreadHttps, AStartAddressWithABadCertificateFailsTheRunSayingWhy) {
    // TestCertificate::Expired makes the handshake fail, so no HTTP request is expected to reach
    // the server.
    TlsServer server(TestCertificate::Expired);
    server.Add("/", {.Body = "<html>never</html>"});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(server.RequestedPaths().empty());
    EXPECT_FALSE(run.Exists("127.0.0.1/index.html"));
    // The start failure names both the reason and the host; it is wrapped in a one-element list to
    // use Has.
    EXPECT_TRUE(
        Has({run.Thread->StartFailure()}, "the server's certificate has expired (host 127.0.0.1)"))
        << run.Thread->StartFailure();
    // The window error must name the start address as well as the certificate reason.
    EXPECT_TRUE(Has(run.Window.Errors, server.Root()) &&
                Has(run.Window.Errors, "certificate has expired (host 127.0.0.1)"))
        << All(run.Window.Errors);
}

TEST(DownloadThreadHttps, CertificatesGoUncheckedWhenTheProjectOrTheSettingsSaySo) {
    // Each pass turns off exactly one of the two switches. With an unknown issuer and no authority
    // file, any check would fail, so a clean run shows that either switch alone skips the check.
    for (const bool projectChecks : {false, true}) {
        SCOPED_TRACE(projectChecks);
        TlsServer server(TestCertificate::UnknownIssuer);
        server.Add("/", {.Body = "<html>taken</html>"});
        EngineRun run(server.Root());
        run.Project.CheckCertificates = projectChecks;
        run.Settings.CheckCertificates = !projectChecks;
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
        EXPECT_EQ(run.File("127.0.0.1/index.html"), "<html>taken</html>");
    }
}

TEST(DownloadThreadHttps, AServerThatStallsInTheHandshakeTimesOut) {
    // In TlsMode::Stall the server is expected never to finish the handshake; no pages are added
    // because none can be reached.
    TlsServer server(TestCertificate::Good, TlsMode::Stall);
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    // A 300 ms time-out with a single try keeps the test short.
    run.Timings.TimeOutMs = 300;
    run.Tries = 1;
    ASSERT_TRUE(run.Run());
    // The time-out may be reported as a window error or as the start failure, so either place is
    // accepted.
    EXPECT_TRUE(Has(run.Window.Errors, "no answer in time") ||
                Has({run.Thread->StartFailure()}, "no answer in time"))
        << All(run.Window.Errors) << run.Thread->StartFailure();
}

TEST(DownloadThreadHttps, ARunResumesTlsSessionsInsteadOfAFullHandshakePerFile) {
    TlsServer server;
    std::string page = "<html><body>";
    constexpr int kFiles = 20;
    // Twenty files named f0.txt to f19.txt, each linked relatively from the start page, so a run
    // fetches 21 addresses.
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/f" + std::to_string(i) + ".txt";
        server.Add(name, {.ContentType = "text/plain", .Body = "file " + std::to_string(i)});
        page += "<a href=\"" + name.substr(1) + "\">x</a>";
    }
    server.Add("/", {.Body = page + "</body></html>"});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    // With two clients, at most two full handshakes are allowed below.
    run.Clients = 2;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/f19.txt"), "file 19");
    // Each connection is counted as either a full or a resumed handshake, so their sum is at least
    // one per address: 20 files plus the start page, 21.
    const int connections = server.FullHandshakes() + server.ResumedHandshakes();
    EXPECT_GE(connections, kFiles + 1);
    // At worst one full handshake per client; the start test's session serves them all.
    EXPECT_LE(server.FullHandshakes(), 2) << "of " << connections;
}

TEST(DownloadThreadHttps, TheRateLimitHoldsAnHttpsTransferBackAndItArrivesWhole) {
    TlsServer server;
    std::string big;
    // Appends numbered lines until the body reaches at least 512 * 1024 bytes; the last line may
    // take it a little past that.
    for (int i = 0; big.size() < 512 * 1024; ++i)
        big += std::to_string(i) + " of the big file\n";
    server.Add("/", {.Body = "<a href=\"big.bin\">big</a>"});
    server.Add("/big.bin", {.ContentType = "application/octet-stream", .Body = big});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    // With a limit of 256 * 1024 and a body of at least 512 * 1024 bytes, the test expects the run
    // to take at least a second.
    run.Project.RateLimit = 256 * 1024;
    // A hold of the gate outlasts the time-out; with no tries left a time-out fails the file.
    run.Timings.TimeOutMs = 400;
    run.Tries = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Run());
    // Measured around the whole run, including the start page, so it bounds the held transfer from
    // above.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    const std::string copy = run.File("127.0.0.1/big.bin");
    // Compared with == rather than EXPECT_EQ so a failure prints only the two sizes, not half a
    // megabyte.
    EXPECT_TRUE(copy == big) << copy.size() << " bytes of " << big.size();
}

// An https run of the test authority's servers through proxy, which asks for the login
// "px"/"py"; the run gives user (none when empty) with that password.
void ThroughProxy(EngineRun& run, TestProxy& proxy, const std::string& user) {
    // The proxy only accepts px/py. An empty user also empties the password, so that run offers no
    // login at all.
    proxy.RequireLogin("px", "py");
    run.Project.CaCertificateFile = TestAuthorityFile();
    run.ProxyHost = "127.0.0.1";
    run.ProxyPort = proxy.PortText();
    run.ProxyUser = user;
    run.ProxyPassword = user.empty() ? "" : "py";
}

// A two-page https site is fetched over CONNECT tunnels through a proxy that demands a login,
// which the run supplies.
TEST(DownloadThreadHttps, AnHttpsSiteIsFetchedThroughTheProxysTunnel) {
    TlsServer server;
    server.Add("/", {.Body = "<html><a href=\"docs/a.html\">a</a></html>"});
    server.Add("/docs/a.html", {.Body = "<html>A</html>"});
    TestProxy proxy;
    EngineRun run(server.Root());
    ThroughProxy(run, proxy, "px");
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/docs/a.html"), "<html>A</html>");

    // The proxy sees only CONNECT with its login; the server reads a plain request through
    // the tunnel, without the proxy's login.
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());
    // Two files are fetched, so at least two tunnels are expected before each recorded proxy
    // request is checked.
    ASSERT_GE(proxy.Tunnels(), 2);
    for (const ProxyRequest& request : proxy.Requests()) {
        // Every request the proxy saw must be a CONNECT to the server's host and port, never a
        // proxied GET.
        EXPECT_EQ(request.Line, "CONNECT " + target + " HTTP/1.1");
        // The expected header is the Basic form of "px:py", matching what ThroughProxy configured.
        EXPECT_EQ(request.ProxyAuthorization, "Basic " + Base64Encode("px:py"));
    }
    // Inside the tunnel the server receives an ordinary HTTP/1.0 request line for the page.
    EXPECT_TRUE(Has(server.Requests(), "GET /docs/a.html HTTP/1.0\r\n")) << All(server.Requests());
    EXPECT_FALSE(Has(server.Requests(), "Proxy-Authorization")) << All(server.Requests());
}

TEST(DownloadThreadHttps, ATunnelTheProxyRefusesFailsTheLinkWithTheProxysAnswer) {
    TlsServer server;
    server.Add("/", {.Body = "<html>never through the proxy</html>"});
    TestProxy proxy;
    EngineRun run(server.Root());
    // No login is offered, so the proxy answers 407 and no page can arrive.
    ThroughProxy(run, proxy, "");
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.Exists("127.0.0.1/index.html"));
    // The error must quote the proxy's address, the tunnel target and the proxy's status line.
    EXPECT_TRUE(Has(run.Window.Errors,
                    "the proxy 127.0.0.1:" + proxy.PortText() +
                        " refused the tunnel to 127.0.0.1:" + std::to_string(server.Port()) +
                        ": 407 Proxy Authentication Required"))
        << All(run.Window.Errors);
}

TEST(DownloadThreadHttps, AnAddressFoundUnderBothSchemesIsOneFileFetchedOverHttps) {
    TlsServer server;
    // The same port is written under both schemes; the server only speaks TLS, so the http link
    // has to be treated as the https one.
    const std::string port = std::to_string(server.Port());
    // The same explicit port under either scheme is one server.
    server.Add("/", {.Body = "<html><a href=\"http://127.0.0.1:" + port +
                             "/a.html\">plain</a> <a href=\"https://127.0.0.1:" + port +
                             "/a.html\">secure</a></html>"});
    server.Add("/a.html", {.Body = "<html>A</html>"});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/a.html"), "<html>A</html>");
    const std::vector<std::string> paths = server.RequestedPaths();
    // Linked twice, /a.html must still be requested exactly once.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/a.html"), 1) << All(paths);
    const std::string index = run.File("127.0.0.1/index.html");
    // No "http" may remain in the saved start page, so both absolute links were rewritten to the
    // one local copy.
    EXPECT_EQ(index.find("http"), std::string::npos)
        << "both links point at the one copy: " << index;
}

TEST(DownloadThreadHttps, AnHttpStartAddressThatMovesToHttpsGoesOnThere) {
    TlsServer secure;
    secure.Add("/", {.Body = "<html><a href=\"a.html\">a</a></html>"});
    secure.Add("/a.html", {.Body = "<html>A</html>"});
    StaticSite plain;
    // The plain server answers "/" with a 301 whose Location is the https server's root.
    plain.Add("/", {.Status = 301, .Body = "", .Location = secure.Root()});
    EngineRun run(plain.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/a.html"), "<html>A</html>");
    const std::vector<std::string> paths = secure.RequestedPaths();
    // The https server must have been asked for /a.html itself, not only for its root.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/a.html"), paths.end()) << All(paths);
}

TEST(DownloadThreadHttps, AnUpdateRunAsksIfModifiedAndResumesAShortFileOverHttps) {
    TlsServer server;
    const std::string date = "Sun, 09 Sep 2001 01:46:40 GMT";
    const std::string body(5000, 'x');
    server.Add("/",
               {.Body = "<a href=\"a.bin\">a</a> <a href=\"d.bin\">d</a>", .LastModified = date});
    for (const char* path : {"/a.bin", "/d.bin"})
        server.Add(
            path,
            {.ContentType = "application/octet-stream", .Body = body + path, .LastModified = date});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.File("127.0.0.1/a.bin"), body + "/a.bin");

    // Cuts a.bin to its first 1000 bytes and leaves d.bin whole, so the second run has one short
    // file and one complete file.
    std::filesystem::resize_file(run.Dest() + "/127.0.0.1/a.bin", 1000);
    // The number of first-run requests marks where the second run's requests begin.
    const size_t first = server.Requests().size();
    // Clearing the window keeps first-run errors out of the second run's check.
    run.Window = {};
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/a.bin"), body + "/a.bin");
    EXPECT_EQ(run.File("127.0.0.1/d.bin"), body + "/d.bin");
    const std::vector<std::string> requests = server.Requests();
    const std::vector<std::string> again(requests.begin() + static_cast<long>(first),
                                         requests.end());
    // The short file is expected to be resumed from byte 1000, the size it was cut to.
    EXPECT_TRUE(Has(again, "GET /a.bin HTTP/1.0\r\n") && Has(again, "Range: bytes=1000-"))
        << All(again);
    // The whole file is expected to be asked for conditionally with the date the server sent.
    EXPECT_TRUE(Has(again, "GET /d.bin HTTP/1.0\r\n") && Has(again, "If-Modified-Since: " + date))
        << All(again);
}

} // namespace
} // namespace glimar
