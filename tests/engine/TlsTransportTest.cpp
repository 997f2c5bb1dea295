// https under the HTTP client: real TLS on 127.0.0.1 against a test server whose
// certificates the test authority made a moment ago.
#include "engine/HttpProt.h"
#include "engine/TlsContext.h"
#include "support/LoopPump.h"
#include "support/MemoryTransport.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"
#include "support/TlsServer.h"

#include <gtest/gtest.h>

namespace glimar {
namespace {

using namespace test;

// Each Fetch has one HTTP client on its own loop, and it gathers the body and the last request's
// error. The error starts at 0xFFFF, so a request whose done callback never fires cannot read as
// success (0).
struct Fetch {
    TMessageLoop loop;
    THttpCli cli{loop};
    std::string body;
    int done = 0;
    uint16_t error = 0xFFFF;

    explicit Fetch(std::shared_ptr<TTlsContext> context) {
        cli.TlsContext = std::move(context);
        cli.OnDocData = [this](THttpCli&, const char* data, size_t length) {
            body.append(data, length);
        };
        cli.OnRequestDone = [this](THttpCli&, THttpRequest, uint16_t e) {
            ++done;
            error = e;
        };
    }
    ::testing::AssertionResult Get(const std::string& url) {
        // Clearing the per-request state first lets one Fetch be reused for several URLs, as the
        // test without close notification does with /whole and then /short.
        done = 0;
        body.clear();
        cli.URL = url;
        cli.Get();
        auto result = PumpUntil(
            loop, [this] { return done > 0; }, "OnRequestDone");
        // Drains the work the finished transfer posted before the caller checks the result and
        // before the client is destroyed.
        PumpIdle(loop);
        return result;
    }
};

// When check is true, the context verifies the peer against the test authority's file;
// Checking(false) takes the bad certificates that a checking context refuses.
std::shared_ptr<TTlsContext> Checking(bool check = true) {
    return std::make_shared<TTlsContext>(check, TestAuthorityFile());
}

// Bigger than a TLS record and than the client's buffer, so that data waits inside the
// session between reads.
std::string LargeBody() {
    std::string body;
    // Grows one whole line at a time until at least 300000 bytes, so the exact size depends on the
    // line texts.
    for (int i = 0; body.size() < 300000; ++i)
        body += "line " + std::to_string(i) + " of the large page\n";
    return body;
}

TEST(TlsTransport, AnHttpsAddressGoesToPort443AndNamesItsHostWithoutIt) {
    const struct {
        const char* url;
        const char* port;
        const char* host;
    } cases[] = {
        {"https://example.org/a", "443", "Host: example.org\r\n"},
        {"https://example.org:443/a", "443", "Host: example.org\r\n"},
        {"https://example.org:8443/a", "8443", "Host: example.org:8443\r\n"},
        {"http://example.org/a", "80", "Host: example.org\r\n"},
        {"http://example.org:443/a", "443", "Host: example.org:443\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TMessageLoop loop;
        // The memory transport stands in for the network: it records the port asked for and the
        // bytes sent, and it plays back the scripted answer, so these cases check only addressing
        // and the request line.
        auto transport = std::make_unique<MemoryTransport>(
            loop, std::deque<std::string>{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
        // The reference is taken before the unique_ptr moves into the client, which then owns the
        // transport.
        MemoryTransport& memory = *transport;
        THttpCli cli(loop, std::move(transport));
        cli.TlsContext = Checking();
        bool done = false;
        cli.OnRequestDone = [&](THttpCli&, THttpRequest, uint16_t) { done = true; };
        cli.URL = c.url;
        cli.Get();
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return done; }, "OnRequestDone"));
        // The scheme picks the port only when the URL names none. Host carries the port whenever
        // it differs from the scheme's default: http on :443 keeps ":443", while https on :443
        // drops it.
        EXPECT_EQ(memory.Port, c.port);
        EXPECT_NE(memory.sent.find(c.host), std::string::npos) << memory.sent;
        // rfind from position 0 checks that the request begins with the GET line.
        EXPECT_EQ(memory.sent.rfind("GET /a HTTP/1.0\r\n", 0), 0u) << memory.sent;
    }
}

TEST(TlsTransport, APageComesOverTlsWholeWithTheHostNamedOnce) {
    TlsServer server;
    const std::string body = LargeBody();
    server.Add("/big.html", {.Body = body});
    Fetch fetch(Checking());
    ASSERT_TRUE(fetch.Get(server.Url("/big.html")));
    EXPECT_EQ(fetch.error, 0) << fetch.cli.ReasonPhrase();
    EXPECT_EQ(fetch.cli.StatusCode(), 200);
    EXPECT_EQ(fetch.body.size(), body.size());
    EXPECT_TRUE(fetch.body == body);
    // An address is no name: nothing goes in the hello for it.
    EXPECT_EQ(server.ServerNames(), std::vector<std::string>{""});
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(
        server.Requests()[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
        std::string::npos)
        << server.Requests()[0];
}

TEST(TlsTransport, AnIPv6AddressIsCheckedAgainstTheCertificate) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    const struct {
        TestCertificate certificate;
        uint16_t error;
    } cases[] = {{TestCertificate::Good, 0}, {TestCertificate::WrongName, tlsErrCertificate}};
    for (const auto& c : cases) {
        TlsServer server(c.certificate, TlsMode::Normal, Loopback::IPv6);
        server.Add("/", {.Body = "over ::1"});
        Fetch fetch(Checking());
        ASSERT_TRUE(fetch.Get(server.Root()));
        EXPECT_EQ(fetch.error, c.error) << fetch.cli.ReasonPhrase();
        EXPECT_EQ(fetch.body, c.error == 0 ? "over ::1" : "");
        if (c.error != 0) {
            EXPECT_EQ(fetch.cli.ReasonPhrase(),
                      "the server's certificate does not name this server (name mismatch) (host "
                      "::1)");
        }
    }
}

TEST(TlsTransport, WhatTheSessionHoldsReachesAReaderThatTakesLittleAtATime) {
    TlsServer server;
    // A 100-byte reader against 50000 bytes takes many reads per TLS record, so later pieces wait
    // inside the session rather than in the socket.
    const std::string body(50000, 'y');
    // The connection stays open: only the data the session already holds is left to read.
    server.Add("/", {.Body = body, .KeepOpen = true});
    TMessageLoop loop;
    TWSocket socket(loop);
    // UseTls comes before Connect and supplies the context and the name checked against the
    // certificate, which here is the address itself.
    socket.UseTls(Checking(), "127.0.0.1");
    int connected = -1;
    std::string received;
    socket.OnSessionConnected = [&](int error) {
        connected = error;
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        // The request goes out only after a handshake that reports 0; on an error nothing is sent,
        // and the wait below fails at its limit of 5000.
        if (error == 0) socket.Send(request.data(), static_cast<int>(request.size()));
    };
    socket.OnDataAvailable = [&](int) {
        char piece[100];
        // Receive takes at most sizeof piece bytes; a zero or negative count adds nothing.
        const int got = socket.Receive(piece, sizeof piece);
        if (got > 0) received.append(piece, static_cast<size_t>(got));
    };
    socket.Addr = "127.0.0.1";
    socket.Port = std::to_string(server.Port());
    socket.Connect();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return received.size() >= body.size() && received.ends_with(body); },
        "the whole body", 5000))
        << received.size() << " bytes";
    EXPECT_EQ(connected, 0);
    socket.Close();
}

TEST(TlsTransport, AServerNameGoesInTheHelloAndIsCheckedAgainstTheCertificate) {
    const struct {
        TestCertificate certificate;
        int error;
    } cases[] = {{TestCertificate::Good, 0}, {TestCertificate::WrongName, tlsErrCertificate}};
    for (const auto& c : cases) {
        TlsServer server(c.certificate);
        server.Add("/", {.Body = "named"});
        TMessageLoop loop;
        TWSocket socket(loop);
        // The name given to UseTls is sent as the server name and is checked against the
        // certificate, while Addr below still dials 127.0.0.1.
        socket.UseTls(Checking(), "localhost");
        int connected = -1;
        socket.OnSessionConnected = [&](int error) { connected = error; };
        socket.Addr = "127.0.0.1";
        socket.Port = std::to_string(server.Port());
        socket.Connect();
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return connected != -1; }, "the handshake's end"));
        EXPECT_EQ(connected, c.error) << socket.ErrorText(connected);
        if (c.error != 0) {
            EXPECT_EQ(socket.ErrorText(connected),
                      "the server's certificate does not name this server (name mismatch) (host "
                      "localhost)");
        }
        // The server records the name in both cases, so the name is sent before the certificate is
        // judged.
        EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
        socket.Close();
        // Lets the closed socket's posted work run before the socket and the loop are destroyed at
        // the end of the iteration.
        PumpIdle(loop);
    }
}

TEST(TlsTransport, ABadCertificateIsRefusedWithItsReasonAndTakenWithCheckingOff) {
    const struct {
        TestCertificate certificate;
        const char* reason;
    } cases[] = {
        {TestCertificate::WrongName,
         "the server's certificate does not name this server (name mismatch) (host 127.0.0.1)"},
        {TestCertificate::Expired, "the server's certificate has expired (host 127.0.0.1)"},
        {TestCertificate::NotYetValid,
         "the server's certificate is not valid yet (host 127.0.0.1)"},
        {TestCertificate::UnknownIssuer,
         "the server's certificate was issued by an unknown authority (host 127.0.0.1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TlsServer server(c.certificate);
        server.Add("/", {.Body = "secret"});
        {
            // Scoped, so the refused client is gone before the unchecked one connects to the same
            // server.
            Fetch refused(Checking());
            ASSERT_TRUE(refused.Get(server.Root()));
            EXPECT_EQ(refused.error, tlsErrCertificate);
            EXPECT_EQ(refused.cli.ReasonPhrase(), c.reason);
            EXPECT_EQ(refused.body, "");
            // No path reached the server, so the refusal happened in the handshake, before any
            // HTTP request was sent.
            EXPECT_TRUE(server.RequestedPaths().empty());
        }
        // With checking off, the same certificate is taken and the page is read.
        Fetch unchecked(Checking(false));
        ASSERT_TRUE(unchecked.Get(server.Root()));
        EXPECT_EQ(unchecked.error, 0) << unchecked.cli.ReasonPhrase();
        EXPECT_EQ(unchecked.body, "secret");
    }
}

TEST(TlsTransport, APlainServerOnAnHttpsAddressIsNamed) {
    // In this mode the server answers in plain text on its TLS port; the reason names that host
    // and port.
    TlsServer server(TestCertificate::Good, TlsMode::PlainAnswer);
    Fetch fetch(Checking());
    ASSERT_TRUE(fetch.Get(server.Root()));
    EXPECT_EQ(fetch.error, tlsErrNotTls);
    EXPECT_EQ(fetch.cli.ReasonPhrase(), "the server at 127.0.0.1:" + std::to_string(server.Port()) +
                                            " did not answer with TLS");
}

TEST(TlsTransport, ATlsServerOnAnHttpAddressIsNamedWithTheHttpsAddressToTry) {
    // A TLS alert record, as an https-only server answers a plain request.
    ScriptedServer server(
        {{ReadRequest(), Send(std::string("\x15\x03\x03\x00\x02\x02\x46", 7)), Close()}});
    // A null context leaves the client without TLS, and the address is plain http.
    Fetch fetch(nullptr);
    ASSERT_TRUE(fetch.Get(server.Url("/a/b.html")));
    // A TLS record in reply to a plain request counts as a bad answer, and the reason offers the
    // same path under https.
    EXPECT_EQ(fetch.error, httpErrBadAnswer);
    EXPECT_EQ(fetch.cli.ReasonPhrase(), "the server answered with TLS: try https://127.0.0.1:" +
                                            server.PortText() + "/a/b.html");
}

TEST(TlsTransport, WithoutCloseNotifyTheLengthJudgesTheBody) {
    // The server ends each connection without a TLS close notification, so only Content-Length
    // tells a whole body from a cut one: 1200 of 5000 bytes is reported as incomplete.
    TlsServer server(TestCertificate::Good, TlsMode::NoCloseNotify);
    const std::string body(5000, 'x');
    server.Add("/whole", {.Body = body});
    server.Add("/short", {.Body = body, .SendOnly = 1200});
    Fetch fetch(Checking());
    ASSERT_TRUE(fetch.Get(server.Url("/whole")));
    EXPECT_EQ(fetch.error, 0) << fetch.cli.ReasonPhrase();
    EXPECT_EQ(fetch.body, body);
    ASSERT_TRUE(fetch.Get(server.Url("/short")));
    EXPECT_EQ(fetch.error, httpErrIncomplete);
    EXPECT_EQ(fetch.cli.ReasonPhrase(),
              "received 1200 of 5000 bytes, the server closed the connection");
}

TEST(TlsTransport, OneContextResumesItsSessionOnTheNextConnections) {
    TlsServer server;
    server.Add("/", {.Body = "page"});
    // One context is shared by four clients in turn: the first connection makes a full handshake,
    // and each of the next three resumes its session.
    auto context = Checking();
    for (int i = 0; i < 4; ++i) {
        Fetch fetch(context);
        ASSERT_TRUE(fetch.Get(server.Root()));
        EXPECT_EQ(fetch.error, 0) << fetch.cli.ReasonPhrase();
    }
    EXPECT_EQ(server.FullHandshakes(), 1);
    EXPECT_EQ(server.ResumedHandshakes(), 3);
}

TEST(TlsTransport, AnAuthoritiesFileThatCannotBeUsedIsNamedWithTheReason) {
    TempHome home;
    // The file holds only an opening PEM line, so it exists and is a file but yields no readable
    // certificate.
    const std::string notPem =
        home.WriteFile("notes.pem", "-----BEGIN CERTIFICATE-----\n").string();
    const struct {
        std::string file;
        std::string why;
    } cases[] = {
        {"/nonexistent/authorities.pem", "No such file or directory"},
        {home.Path().string(), "it is a folder, not a file"},
        {notPem, "it holds no certificate in PEM form that can be read"},
    };
    for (const auto& c : cases) {
        // The constructor throws on a file it cannot use; reaching ADD_FAILURE means a file was
        // accepted.
        try {
            TTlsContext context(true, c.file);
            ADD_FAILURE() << "accepted " << c.file;
        } catch (const Exception& error) {
            // The message joins the path exactly as given with the reason for that case.
            EXPECT_EQ(error.Message(),
                      "cannot use the certificate authorities file " + c.file + ": " + c.why);
        }
    }
}

} // namespace
} // namespace glimar
