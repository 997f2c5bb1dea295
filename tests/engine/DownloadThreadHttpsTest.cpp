// Runs over https: a site copied as an http one would be, a certificate that stops the start
// address, a server that stalls in the handshake, and sessions resumed across the run.
#include "engine/DownloadThread.h"
#include "support/EngineRun.h"
#include "support/TlsServer.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

bool Has(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(piece) != std::string::npos;
    });
}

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
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    std::vector<std::string> paths;
    for (const TreeFile& file : run.Tree())
        paths.push_back(file.Path);
    EXPECT_EQ(paths, (std::vector<std::string>{"127.0.0.1/css/site.css", "127.0.0.1/docs/a.html",
                                               "127.0.0.1/docs/b.html", "127.0.0.1/img/bg.png",
                                               "127.0.0.1/img/logo.gif", "127.0.0.1/index.html"}));
    EXPECT_EQ(run.File("127.0.0.1/css/site.css"), "body { background: url(../img/bg.png) }\n");
    EXPECT_EQ(run.File("127.0.0.1/docs/b.html"), "<html><body>B</body></html>");
    EXPECT_EQ(run.File("127.0.0.1/img/logo.gif"), "GIF89a logo");
    // The absolute https link points at the local copy.
    const std::string index = run.File("127.0.0.1/index.html");
    EXPECT_NE(index.find("href=\"docs/b.html\""), std::string::npos) << index;
    EXPECT_EQ(index.find("https://"), std::string::npos) << index;
}

TEST(DownloadThreadHttps, AStartAddressWithABadCertificateFailsTheRunSayingWhy) {
    TlsServer server(TestCertificate::Expired);
    server.Add("/", {.Body = "<html>never</html>"});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(server.RequestedPaths().empty());
    EXPECT_FALSE(run.Exists("127.0.0.1/index.html"));
    EXPECT_TRUE(
        Has({run.Thread->StartFailure()}, "the server's certificate has expired (host 127.0.0.1)"))
        << run.Thread->StartFailure();
    EXPECT_TRUE(Has(run.Window.Errors, server.Root()) &&
                Has(run.Window.Errors, "certificate has expired (host 127.0.0.1)"))
        << All(run.Window.Errors);
}

TEST(DownloadThreadHttps, CertificatesGoUncheckedWhenTheProjectOrTheSettingsSaySo) {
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
    TlsServer server(TestCertificate::Good, TlsMode::Stall);
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    run.Timings.TimeOutMs = 300;
    run.Tries = 1;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(Has(run.Window.Errors, "no answer in time") ||
                Has({run.Thread->StartFailure()}, "no answer in time"))
        << All(run.Window.Errors) << run.Thread->StartFailure();
}

TEST(DownloadThreadHttps, ARunResumesTlsSessionsInsteadOfAFullHandshakePerFile) {
    TlsServer server;
    std::string page = "<html><body>";
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/f" + std::to_string(i) + ".txt";
        server.Add(name, {.ContentType = "text/plain", .Body = "file " + std::to_string(i)});
        page += "<a href=\"" + name.substr(1) + "\">x</a>";
    }
    server.Add("/", {.Body = page + "</body></html>"});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    run.Clients = 2;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    EXPECT_EQ(run.File("127.0.0.1/f19.txt"), "file 19");
    const int connections = server.FullHandshakes() + server.ResumedHandshakes();
    EXPECT_GE(connections, kFiles + 1);
    // At worst one full handshake per client; the start test's session serves them all.
    EXPECT_LE(server.FullHandshakes(), 2) << "of " << connections;
}

TEST(DownloadThreadHttps, TheRateLimitHoldsAnHttpsTransferBackAndItArrivesWhole) {
    TlsServer server;
    std::string big;
    for (int i = 0; big.size() < 512 * 1024; ++i)
        big += std::to_string(i) + " of the big file\n";
    server.Add("/", {.Body = "<a href=\"big.bin\">big</a>"});
    server.Add("/big.bin", {.ContentType = "application/octet-stream", .Body = big});
    EngineRun run(server.Root());
    run.Project.CaCertificateFile = TestAuthorityFile();
    run.Project.RateLimit = 256 * 1024;
    // A hold of the gate outlasts the time-out; with no tries left a time-out fails the file.
    run.Timings.TimeOutMs = 400;
    run.Tries = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Run());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(run.Window.Errors.empty()) << All(run.Window.Errors);
    const std::string copy = run.File("127.0.0.1/big.bin");
    EXPECT_TRUE(copy == big) << copy.size() << " bytes of " << big.size();
}

} // namespace
} // namespace glimar
