/*
 * Tests cover building CONNECT requests and reading a proxy's reply to them. The reader is fed the
 * reply whole, split in two at every offset, and one byte at a time. Each way must give the same
 * outcome, status, reason, header lines and post-header bytes. Once the reader reaches
 * Established, Refused or Malformed it ignores later input, while NeedMore means the header has
 * not ended. TunnelFailureText turns a finished or stalled reader, the proxy's name and the target
 * into the message a user sees.
 */
#include "engine/ProxyTunnel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace glimar {
namespace {

// The expected texts show the rules: an IPv6 host is bracketed in both the request line and Host,
// and User-Agent appears only for a non-empty agent, ahead of Proxy-Authorization.
// Proxy-Authorization is sent whenever the user is non-empty, even with an empty password as in
// the "u" case.
TEST(ProxyTunnel, ConnectRequestNamesTheTargetAndCarriesTheLogin) {
    struct Case {
        const char* host;
        const char* port;
        const char* user;
        const char* password;
        const char* agent;
        // The whole request, ending with the blank line that closes its header.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"example.org", "443", "", "", "",
         "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n"},
        {"example.org", "8443", "px", "py", "",
         "CONNECT example.org:8443 HTTP/1.1\r\nHost: example.org:8443\r\n"
         "Proxy-Authorization: Basic cHg6cHk=\r\n\r\n"},
        // A password alone is no login.
        {"h", "443", "", "secret", "", "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n"},
        {"::1", "443", "", "", "", "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n"},
        {"2001:db8::1", "8443", "u", "", "Agent/1",
         "CONNECT [2001:db8::1]:8443 HTTP/1.1\r\nHost: [2001:db8::1]:8443\r\n"
         "User-Agent: Agent/1\r\nProxy-Authorization: Basic dTo=\r\n\r\n"},
    };
    // The host is streamed so a failing row can be told apart in the output.
    for (const Case& c : cases)
        EXPECT_EQ(ConnectRequest(c.host, c.port, c.user, c.password, c.agent), c.expected)
            << c.host;
    // A host that already has its brackets keeps them once.
    EXPECT_EQ(TunnelTarget("[::1]", "443"), "[::1]:443");
}

// One proxy reply and everything the reader must report after reading all of it.
struct ReplyCase {
    const char* name;
    std::string reply;
    TConnectOutcome outcome;
    int status;
    std::string reason;
    std::vector<std::string> headerLines;
    // Bytes that arrived after the blank line ending the header; they belong to the tunnel and
    // must be handed on, not parsed.
    std::string tunnel;
    std::string whyPart; // Malformed: a piece of the reason
};

// Exactly kMaxHeaderSize bytes, so any reply that also carries a status line is past the limit,
// whether or not its header ever ends.
const std::string kLong(TConnectReplyReader::kMaxHeaderSize, 'x');

// Only 2xx finals count as Established (200 and 204; a 301 is Refused), and a 1xx answer is
// skipped with its header lines. A folded line is joined to the line before with one space. An
// unfinished header still reports what was parsed so far.
const std::vector<ReplyCase> kReplies = {
    {"plain 200",
     "HTTP/1.1 200 Connection established\r\n\r\n",
     TConnectOutcome::Established,
     200,
     "Connection established",
     {},
     "",
     ""},
    {"HTTP/1.0 200 with header lines and tunnel bytes",
     "HTTP/1.0 200 OK\r\nProxy-Agent: test\r\nVia: 1.1 p\r\n\r\n\x16\x03\x01rest",
     TConnectOutcome::Established,
     200,
     "OK",
     {"Proxy-Agent: test", "Via: 1.1 p"},
     "\x16\x03\x01rest",
     ""},
    {"bare line feeds",
     "HTTP/1.1 200 OK\nX: y\n\nabc",
     TConnectOutcome::Established,
     200,
     "OK",
     {"X: y"},
     "abc",
     ""},
    {"empty lines before the status line",
     "\r\n\r\nHTTP/1.1 204\r\n\r\n",
     TConnectOutcome::Established,
     204,
     "",
     {},
     "",
     ""},
    {"an interim answer before the final one",
     "HTTP/1.1 100 Continue\r\nA: b\r\n\r\nHTTP/1.1 200 OK\r\nC: d\r\n\r\n",
     TConnectOutcome::Established,
     200,
     "OK",
     {"C: d"},
     "",
     ""},
    {"folded header line",
     "HTTP/1.1 200 OK\r\nA: b\r\n  c\r\n\r\n",
     TConnectOutcome::Established,
     200,
     "OK",
     {"A: b c"},
     "",
     ""},
    {"407 with a body",
     "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
     "realm=\"p\"\r\nContent-Length: 5\r\n\r\nnope!",
     TConnectOutcome::Refused,
     407,
     "Proxy Authentication Required",
     {"Proxy-Authenticate: Basic realm=\"p\"", "Content-Length: 5"},
     "",
     ""},
    {"502",
     "HTTP/1.0 502 Bad Gateway\r\n\r\n",
     TConnectOutcome::Refused,
     502,
     "Bad Gateway",
     {},
     "",
     ""},
    {"a redirect is no tunnel",
     "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n",
     TConnectOutcome::Refused,
     301,
     "Moved",
     {"Location: /x"},
     "",
     ""},
    {"garbage",
     "garbage\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "begins with \"garbage\""},
    {"a TLS greeting instead of an answer",
     std::string("\x16\x03\x01\x00\x05hello\n", 11),
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "begins with \"?????hello\""},
    {"HTTP/2 status line",
     "HTTP/2 200\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "not with an HTTP/1.0 or HTTP/1.1 status line"},
    {"two-digit status",
     "HTTP/1.1 20 OK\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "no three-digit status number"},
    {"letters for a status",
     "HTTP/1.1 2x0 OK\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "no three-digit status number"},
    {"four digits",
     "HTTP/1.1 2000 OK\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "no three-digit status number"},
    {"header line without colon",
     "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "header line \"nonsense\" has no colon"},
    {"over-long header",
     "HTTP/1.1 200 OK\r\nX: " + kLong + "\r\n\r\n",
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "header runs past 16384 bytes"},
    {"over-long status line without end",
     "HTTP/1.1 200 " + kLong,
     TConnectOutcome::Malformed,
     0,
     "",
     {},
     "",
     "header runs past 16384 bytes"},
    {"header not ended",
     "HTTP/1.1 200 OK\r\nA: b\r\n",
     TConnectOutcome::NeedMore,
     200,
     "OK",
     {"A: b"},
     "",
     ""},
};

// Malformed rows check only that the expected fragment occurs in Why; the other rows check every
// parsed field.
void ExpectReply(const TConnectReplyReader& reader, const ReplyCase& c, const std::string& how) {
    SCOPED_TRACE(std::string(c.name) + ", " + how);
    // Compared as int so a mismatch prints readable numbers; ASSERT stops here so a wrong outcome
    // does not also flood the field checks.
    ASSERT_EQ(static_cast<int>(reader.Outcome()), static_cast<int>(c.outcome));
    if (c.outcome == TConnectOutcome::Malformed) {
        EXPECT_NE(reader.Why().find(c.whyPart), std::string::npos) << reader.Why();
        return;
    }
    EXPECT_EQ(reader.StatusCode(), c.status);
    EXPECT_EQ(reader.ReasonPhrase(), c.reason);
    EXPECT_EQ(reader.HeaderLines(), c.headerLines);
    EXPECT_EQ(reader.TunnelBytes(), c.tunnel);
}

TEST(ProxyTunnel, ReadsRepliesWhole) {
    for (const ReplyCase& c : kReplies) {
        TConnectReplyReader reader;
        reader.Feed(c.reply);
        ExpectReply(reader, c, "whole");
    }
}

// The reply split in two at every place, and byte by byte: the outcome never depends on
// how the network cut it, and no tunnel byte is lost or taken for header.
TEST(ProxyTunnel, ReadsRepliesSplitAnywhere) {
    for (const ReplyCase& c : kReplies) {
        if (c.reply.size() > 600) continue; // the long ones: byte by byte below is enough
        // Cuts run from 0 to the full size inclusive, so an empty first piece and an empty second
        // piece are both tried.
        for (size_t cut = 0; cut <= c.reply.size(); ++cut) {
            TConnectReplyReader reader;
            const std::string_view all(c.reply);
            const std::string how = "cut at " + std::to_string(cut);
            // An Established first piece must keep any bytes past the header as its own tunnel
            // bytes, since the caller sends the rest straight to the tunnel.
            if (reader.Feed(all.substr(0, cut)) == TConnectOutcome::Established) {
                // The header ended in the first piece: the caller hands the second piece to
                // the tunnel, after the reader's own tunnel bytes.
                SCOPED_TRACE(how);
                // For example, "bare line feeds" cut after "\n\na" leaves "a" in the reader and
                // "bc" in the second piece, together the expected "abc".
                EXPECT_EQ(reader.TunnelBytes() + std::string(all.substr(cut)), c.tunnel) << c.name;
                EXPECT_EQ(reader.StatusCode(), c.status) << c.name;
                continue;
            }
            // Otherwise the reader is still waiting, and the second piece must complete the same
            // result as a whole read.
            reader.Feed(all.substr(cut));
            ExpectReply(reader, c, how);
        }
        TConnectReplyReader reader;
        std::string tunnel;
        // Feeding stops at the byte that reaches Established; the caller collects every later byte
        // itself, as a real tunnel would.
        for (char byte : c.reply) {
            if (reader.Outcome() == TConnectOutcome::Established)
                tunnel += byte;
            else
                reader.Feed(std::string_view(&byte, 1));
        }
        if (c.outcome == TConnectOutcome::Established) {
            // The header ended exactly on the last byte fed, so the reader holds no tunnel bytes
            // of its own.
            EXPECT_EQ(reader.TunnelBytes(), "") << c.name;
            EXPECT_EQ(tunnel, c.tunnel) << c.name;
            EXPECT_EQ(reader.StatusCode(), c.status) << c.name;
            EXPECT_EQ(reader.HeaderLines(), c.headerLines) << c.name;
        } else {
            ExpectReply(reader, c, "byte by byte");
        }
    }
}

// Once the reply is Refused, a later 200 reply changes neither the outcome nor the status.
TEST(ProxyTunnel, BytesAfterAFinalOutcomeAreNotRead) {
    TConnectReplyReader reader;
    EXPECT_EQ(reader.Feed("HTTP/1.1 407 No\r\n\r\n"), TConnectOutcome::Refused);
    EXPECT_EQ(reader.Feed("HTTP/1.1 200 OK\r\n\r\n"), TConnectOutcome::Refused);
    EXPECT_EQ(reader.StatusCode(), 407);
}

// A refusal names the status and, if given, the reason. An unreadable answer appends "it " and the
// reader's Why, and a reader still waiting on an unended header is reported as a closed
// connection.
TEST(ProxyTunnel, FailureTextsNameProxyTargetAndWhy) {
    TConnectReplyReader refused;
    refused.Feed("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    EXPECT_EQ(TunnelFailureText(refused, "proxy.lan:3128", TunnelTarget("host", "443")),
              "the proxy proxy.lan:3128 refused the tunnel to host:443: 407 Proxy "
              "Authentication Required");
    // With no reason phrase the text ends right after the status number.
    TConnectReplyReader noReason;
    noReason.Feed("HTTP/1.1 502\r\n\r\n");
    EXPECT_EQ(TunnelFailureText(noReason, "p:1", "[::1]:443"),
              "the proxy p:1 refused the tunnel to [::1]:443: 502");
    TConnectReplyReader garbage;
    garbage.Feed("SSH-2.0-x\r\n");
    EXPECT_EQ(TunnelFailureText(garbage, "p:1", "h:443"),
              "the proxy p:1 gave an unreadable answer to the tunnel request for h:443: it "
              "begins with \"SSH-2.0-x\", not with an HTTP/1.0 or HTTP/1.1 status line");
    // The header never ended, which is the state a reader is in when the connection closes
    // mid-reply.
    TConnectReplyReader cut;
    cut.Feed("HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(TunnelFailureText(cut, "p:1", "h:443"),
              "the proxy p:1 closed the connection before answering the tunnel request for "
              "h:443");
}

} // namespace
} // namespace glimar
