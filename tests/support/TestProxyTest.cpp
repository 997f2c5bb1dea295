/*
 * Tests the test proxy both through engine runs and by hand. The runs check that a proxy login
 * reaches only the proxy and that absolute-URI requests arrive at the site in origin form. Raw
 * sockets drive CONNECT tunnels to IPv4 and IPv6 targets and check the refusals the proxy answers
 * with. Replies to CONNECT are parsed by TConnectReplyReader and turned into text by
 * TunnelFailureText.
 */
#include "support/TestProxy.h"

#include "base/Base64.h"
#include "engine/ProxyTunnel.h"
#include "support/EngineRun.h"
#include "support/StaticSite.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimar::test {
namespace {

// A run whose pages come through the proxy, with the proxy's login: the proxy gets
// absolute addresses and the login, the site gets its own paths and never the login.
TEST(TestProxy, ARunFetchesThroughTheProxyWithItsLogin) {
    StaticSite site;
    site.Add("/", {.Body = "<a href=\"a.html\">a</a>"});
    site.Add("/a.html", {.Body = "page a"});
    TestProxy proxy;
    // From here on, every request without "Basic " plus the Base64 of "px:py" gets 407.
    proxy.RequireLogin("px", "py");
    EngineRun run(site.Url("/"));
    run.ProxyHost = "127.0.0.1";
    run.ProxyPort = proxy.PortText();
    run.ProxyUser = "px";
    run.ProxyPassword = "py";
    ASSERT_TRUE(run.Run());

    EXPECT_EQ(run.File("127.0.0.1/a.html"), "page a");
    const std::vector<ProxyRequest> seen = proxy.Requests();
    std::vector<std::string> lines;
    for (const ProxyRequest& request : seen) {
        lines.push_back(request.Line);
        // Every recorded request must carry the login, whatever its line.
        EXPECT_EQ(request.ProxyAuthorization, "Basic " + Base64Encode("px:py")) << request.Line;
    }
    for (const std::string& line :
         {"GET " + site.Url("/") + " HTTP/1.0", "GET " + site.Url("/a.html") + " HTTP/1.0"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_EQ(proxy.Tunnels(), 0);
    // The start address's test goes to the server itself, as it always has; every GET
    // comes through the proxy, in origin form and without the proxy's login.
    int gets = 0;
    for (const SiteRequest& request : site.Requests()) {
        EXPECT_EQ(request.Header("proxy-authorization"), "") << request.Path;
        EXPECT_TRUE(request.Path.starts_with("/")) << request.Path;
        if (request.Method == "GET") ++gets;
    }
    // Each request the proxy recorded passed the login and was forwarded once, so the site's GETs
    // match the proxy's count one for one.
    EXPECT_EQ(gets, static_cast<int>(seen.size()));
}

TEST(TestProxy, ARunWithoutTheLoginGetsNoPageFromTheSite) {
    StaticSite site;
    site.Add("/", {.Body = "home"});
    TestProxy proxy;
    proxy.RequireLogin("px", "py");
    EngineRun run(site.Url("/"));
    run.ProxyHost = "127.0.0.1";
    run.ProxyPort = proxy.PortText();
    ASSERT_TRUE(run.Run());
    // Without ProxyUser the proxy answers 407, so no page is saved and no GET reaches the site.
    EXPECT_FALSE(run.Exists("127.0.0.1/index.html"));
    for (const SiteRequest& request : site.Requests())
        EXPECT_NE(request.Method, "GET") << request.Path;
    ASSERT_FALSE(proxy.Requests().empty());
    // The first request carried no Proxy-Authorization header at all.
    EXPECT_EQ(proxy.Requests().front().ProxyAuthorization, "");
}

// A blocking connection to the proxy; a receive that waits too long fails instead of hanging.
int ConnectToProxy(const TestProxy& proxy) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After 20 seconds recv fails with an error instead of blocking, which ends the read loops
    // below.
    timeval guard{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(proxy.Port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendText(int fd, const std::string& text) {
    // A short or failed send fails the test at once; MSG_NOSIGNAL keeps a closed proxy from
    // raising SIGPIPE.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

// Reads the proxy's reply to CONNECT up to its final outcome (or the connection's end).
TConnectReplyReader ReadConnectReply(int fd) {
    TConnectReplyReader reader;
    char buffer[512];
    // Stops once the reader has a final outcome, or when recv returns 0 at the stream's end or an
    // error after the timeout.
    while (reader.Outcome() == TConnectOutcome::NeedMore) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reader.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    return reader;
}

std::string ReadToEnd(int fd) {
    std::string all;
    char buffer[4096];
    // Ends when the proxy closes the connection, which it does once the relay stops because the
    // site closed its side.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        all.append(buffer, static_cast<size_t>(got));
    return all;
}

TEST(TestProxy, ATunnelCarriesARequestToTheSiteAndItsAnswerBack) {
    StaticSite site;
    site.Add("/x.html", {.Body = "through the tunnel"});
    TestProxy proxy;
    proxy.RequireLogin("px", "py");
    const std::string port = std::to_string(site.Port());
    int fd = ConnectToProxy(proxy);
    ASSERT_GE(fd, 0);
    SendText(fd, ConnectRequest("127.0.0.1", port, "px", "py"));
    const TConnectReplyReader reply = ReadConnectReply(fd);
    // On failure, the message gives the proxy's refusal as the engine would report it.
    ASSERT_EQ(reply.Outcome(), TConnectOutcome::Established)
        << TunnelFailureText(reply, "127.0.0.1:" + proxy.PortText(), "127.0.0.1:" + port);
    // Nothing arrived beyond the 200 head, so ReadToEnd collects only the site's answer.
    EXPECT_EQ(reply.TunnelBytes(), "");
    SendText(fd, "GET /x.html HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    const std::string answer = ReadToEnd(fd);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nthrough the tunnel")) << answer;
    EXPECT_EQ(proxy.Tunnels(), 1);
    // Only the CONNECT line is recorded; the request inside the tunnel never passes through
    // Serve's parsing.
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Line, "CONNECT 127.0.0.1:" + port + " HTTP/1.1");
    EXPECT_EQ(proxy.Requests()[0].ProxyAuthorization, "Basic " + Base64Encode("px:py"));
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_EQ(site.Requests()[0].Path, "/x.html");
}

// A target at an IPv6 literal is named in brackets, and the proxy reaches it so named.
TEST(TestProxy, ATunnelReachesAnIPv6Target) {
    // Skips rather than fails where ::1 cannot be bound.
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    StaticSite site(Loopback::IPv6);
    site.Add("/six.html", {.Body = "over IPv6"});
    TestProxy proxy;
    const std::string port = std::to_string(site.Port());
    int fd = ConnectToProxy(proxy);
    ASSERT_GE(fd, 0);
    // The user and password are empty because no login is set on this proxy.
    SendText(fd, ConnectRequest("::1", port, "", ""));
    ASSERT_EQ(ReadConnectReply(fd).Outcome(), TConnectOutcome::Established);
    SendText(fd, "GET /six.html HTTP/1.0\r\nHost: [::1]:" + port + "\r\n\r\n");
    const std::string answer = ReadToEnd(fd);
    ::close(fd);
    EXPECT_TRUE(answer.ends_with("\r\n\r\nover IPv6")) << answer;
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // The request names the IPv6 host in brackets; the proxy splits at the last colon and looks up
    // "[::1]".
    EXPECT_EQ(proxy.Requests()[0].Line, "CONNECT [::1]:" + port + " HTTP/1.1");
    EXPECT_EQ(proxy.Requests()[0].ProxyAuthorization, "");
}

TEST(TestProxy, TunnelsItCannotOpenAreRefusedWithTheirStatus) {
    StaticSite site;
    TestProxy proxy;
    proxy.RequireLogin("px", "py");
    const std::string proxyName = "127.0.0.1:" + proxy.PortText();
    struct Case {
        std::string port;
        std::string user;
        std::string expected;
    };
    const std::string closed = std::to_string(ClosedPort());
    const std::string open = std::to_string(site.Port());
    // Missing and wrong logins stop at the 407 check before any connection to the target. The
    // right login with a closed port gets past that check but fails to connect, which gives 502.
    const std::vector<Case> cases = {
        {open, "",
         "the proxy " + proxyName + " refused the tunnel to 127.0.0.1:" + open +
             ": 407 Proxy Authentication Required"},
        {open, "wrong",
         "the proxy " + proxyName + " refused the tunnel to 127.0.0.1:" + open +
             ": 407 Proxy Authentication Required"},
        {closed, "px",
         "the proxy " + proxyName + " refused the tunnel to 127.0.0.1:" + closed +
             ": 502 Bad Gateway"},
    };
    for (const Case& c : cases) {
        int fd = ConnectToProxy(proxy);
        ASSERT_GE(fd, 0);
        SendText(fd, ConnectRequest("127.0.0.1", c.port, c.user, "py"));
        const TConnectReplyReader reply = ReadConnectReply(fd);
        ::close(fd);
        EXPECT_EQ(TunnelFailureText(reply, proxyName, TunnelTarget("127.0.0.1", c.port)),
                  c.expected);
    }
    // Neither refusal path increments the counter; only a connected target does.
    EXPECT_EQ(proxy.Tunnels(), 0);
    // No case reached the site: the 407 cases never connect, and the 502 case targets a closed
    // port.
    EXPECT_TRUE(site.Requests().empty());
}

} // namespace
} // namespace glimar::test
