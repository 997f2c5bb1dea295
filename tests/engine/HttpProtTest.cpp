/*
 * Tests the HTTP/1.0 client THttpCli end to end: URL splitting and date formatting, the exact
 * request bytes, response parsing, Location handling, POST bodies, failures and Abort. Each test
 * builds a TMessageLoop and wraps the client in Client, which records every event and state
 * change. A test then pumps the loop until OnRequestDone fires. Responses come either from a
 * ScriptedServer listening on a real loopback socket, or from a MemoryTransport that hands the
 * client pieces of text, which lets a test choose where the input is split. Afterwards the test
 * compares the recorded events, the client's properties and the bytes the server received.
 */
#include "engine/HttpProt.h"

#include "platform/DnsResolver.h"
#include "support/LoopPump.h"
#include "support/MemoryTransport.h"
#include "support/ScriptedServer.h"
#include "support/SilentNameServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace glimar {
namespace {

using namespace test;

// The default Accept and User-Agent lines the client sends. Expected requests are built from them
// so each case only spells out the lines it changes.
const std::string kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
const std::string kAgent = "User-Agent: Mozilla/3.0 (compatible)\r\n";

// Maps a state to its name by using the enum value as an index, so this array must list the names
// in THttpState's declared order.
const char* StateName(THttpState state) {
    static const char* names[] = {"Ready",         "NotConnected",  "Connected",   "DnsLookup",
                                  "DnsLookupDone", "WaitingHeader", "WaitingBody", "Aborting"};
    return names[static_cast<int>(state)];
}

// A client with every event recorded.
struct Client {
    TMessageLoop& loop;
    THttpCli cli;
    // Event names in the order they fired. Only OnStateChange, OnDocData and the callbacks
    // replaced by a test add other entries.
    std::vector<std::string> events;
    // The state name read inside each OnStateChange, giving the full sequence of states a request
    // passes through.
    std::vector<std::string> states;
    // All document data joined, whatever pieces it arrived in.
    std::string body;
    // Counts OnRequestDone calls. Finish requires exactly one, so a request that completes twice
    // fails the test.
    int done = 0;
    // Starts at 0xFFFF, which no test expects, so a request that never reports cannot pass a check
    // for error 0.
    uint16_t error = 0xFFFF;
    // Message and, for EHttpException only, the error code of the last exception delivered through
    // OnBgException. bgCode stays 0 for other exception types.
    std::string bgError;
    int bgCode = 0;

    explicit Client(TMessageLoop& l, std::unique_ptr<TTransport> transport = nullptr)
        : loop(l), cli(l, std::move(transport)) {
        // Builds a handler that only appends the given name. name points to a string literal, so
        // capturing the pointer stays valid for the client's lifetime.
        auto note = [this](const char* name) {
            return [this, name](THttpCli&) { events.push_back(name); };
        };
        // Reads State() inside the callback, so each entry shows the state being entered.
        cli.OnStateChange = [this](THttpCli& c) { states.push_back(StateName(c.State())); };
        cli.OnSessionConnected = note("SessionConnected");
        cli.OnRequestHeaderBegin = note("RequestHeaderBegin");
        cli.OnRequestHeaderEnd = note("RequestHeaderEnd");
        cli.OnHeaderBegin = note("HeaderBegin");
        cli.OnHeaderData = note("HeaderData");
        cli.OnHeaderEnd = note("HeaderEnd");
        cli.OnDocBegin = note("DocBegin");
        cli.OnDocEnd = note("DocEnd");
        // Consecutive chunks add a single "DocData" entry, so the event list is the same however
        // the body was split on the wire.
        cli.OnDocData = [this](THttpCli&, const char* data, size_t length) {
            if (events.empty() || events.back() != "DocData") events.push_back("DocData");
            body.append(data, length);
        };
        cli.OnLocationChange = [this](THttpCli&, bool&) { events.push_back("LocationChange"); };
        // Keeps the error code of the last completion. The request type argument is ignored here.
        cli.OnRequestDone = [this](THttpCli&, THttpRequest, uint16_t e) {
            events.push_back("RequestDone");
            ++done;
            error = e;
        };
        // Rethrows the captured exception so its concrete type can be matched. EHttpException must
        // be caught before Exception, presumably its base, or bgCode would never be set. The bool
        // is left as the client passed it.
        cli.OnBgException = [this](THttpCli&, std::exception_ptr e, bool&) {
            try {
                std::rethrow_exception(e);
            } catch (const EHttpException& x) {
                bgError = x.Message();
                bgCode = x.ErrorCode();
            } catch (const Exception& x) {
                bgError = x.Message();
            }
        };
    }
    // Waits for OnRequestDone, then makes sure nothing more follows.
    ::testing::AssertionResult Finish() {
        // Pumps until the first completion. The result carries the name "OnRequestDone" for the
        // failure message if it never comes.
        auto result = PumpUntil(
            loop, [this] { return done > 0; }, "OnRequestDone");
        if (!result) return result;
        // Runs everything still queued, so a second OnRequestDone posted late is counted before
        // done is checked.
        PumpIdle(loop);
        if (done != 1) return ::testing::AssertionFailure() << "OnRequestDone fired " << done;
        return ::testing::AssertionSuccess();
    }
};

// Builds a complete 200 answer whose Content-Length is taken from the body. extra must already end
// in CRLF because it goes before the blank line. For example, Response("ok") yields a header
// ending "Content-Length: 2\r\n\r\n" followed by "ok".
std::string Response(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// ---- pure functions ----

TEST(HttpProt, SplitsUrls) {
    struct Case {
        const char* url;
        TUrlParts parts;
    } cases[] = {
        {"http://host/path?q=1", {"http", "", "", "host", "", "/path?q=1"}},
        {"http://u:p@host:8080/x/", {"http", "u", "p", "host", "8080", "/x/"}},
        {"http://a@b@host:1", {"http", "a@b", "", "host", "1", ""}},
        {"ftp://host", {"ftp", "", "", "host", "", ""}},
        {"/only/path", {"http", "", "", "", "", "/only/path"}},
        {"http:relative", {"http", "", "", "", "", ":relative"}},
        {"mailto:joe@example.com", {"mailto", "joe", "", "example.com", "", ""}},
        {"proxy.local:3128", {"", "", "", "proxy.local", "3128", ""}},
        {"host", {"", "", "", "host", "", ""}},
        {"/go?to=http://x/", {"http", "", "", "", "", "/go?to=http://x/"}},
    };
    // Every field is compared separately, each tagged with its URL, so a failure names both the
    // input and the wrong part.
    for (const Case& c : cases) {
        TUrlParts got = ParseURL(c.url);
        EXPECT_EQ(got.Proto, c.parts.Proto) << c.url;
        EXPECT_EQ(got.User, c.parts.User) << c.url;
        EXPECT_EQ(got.Pass, c.parts.Pass) << c.url;
        EXPECT_EQ(got.Host, c.parts.Host) << c.url;
        EXPECT_EQ(got.Port, c.parts.Port) << c.url;
        EXPECT_EQ(got.Path, c.parts.Path) << c.url;
    }
}

TEST(HttpProt, FormatsTheModifiedSinceDate) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0001, "Sat, 30 Dec 1899 00:00:08"},
        {36526.5, "Sat, 01 Jan 2000 12:00:00"},
        {45000.25, "Wed, 15 Mar 2023 06:00:00"},
        {45291.999994, "Sun, 31 Dec 2023 23:59:59"},
        {44927.54524305555, "Sun, 01 Jan 2023 13:05:09"},
    };
    // The integer part of each value counts days and the fraction is the time of day, truncated to
    // whole seconds. 0.5 gives 12:00:00 and 0.25 gives 06:00:00. 0.0001 of a day is 8.64 seconds,
    // shown as 00:00:08. 0.999994 is 86399.48 seconds, shown as 23:59:59 rather than rounded up.
    // 0.54524305555 is 47109 seconds, which is 13:05:09.
    for (const Case& c : cases)
        EXPECT_EQ(HttpDate(c.value), c.text) << c.value;
}

// ---- the request bytes ----

TEST(HttpProt, SendsTheRequestHeaderInItsOrderAndForms) {
    struct Case {
        const char* name;
        std::function<void(THttpCli&, const ScriptedServer&)> setup;
        bool head;
        std::string request; // with PORT standing for the server's port
        const char* docName;
    } cases[] = {
        {"bare host",
         [](THttpCli& c, const ScriptedServer& s) { c.URL = "http://127.0.0.1:" + s.PortText(); },
         false, "GET / HTTP/1.0\r\n" + kAccept + kAgent + "Host: 127.0.0.1:PORT\r\n\r\n",
         "document.htm"},
        {"head with a directory",
         [](THttpCli& c, const ScriptedServer& s) { c.URL = s.Url("/x/"); }, true,
         "HEAD /x/ HTTP/1.0\r\n" + kAccept + kAgent + "Host: 127.0.0.1:PORT\r\n\r\n", "x"},
        {"every optional line",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = s.Url("/dir/page.html?a=b");
             c.Sender = "me@example.com";
             c.Reference = "http://ref/";
             c.NoCache = true;
             c.ModifiedSince = 36526.5;
             c.Username = "joe";
             c.Password = "secret";
             c.ProxyUsername = "ignored"; // no proxy: no Proxy-Authorization
             c.Cookie = "a=1";
             c.ContentRangeBegin = "100";
         },
         false,
         "GET /dir/page.html?a=b HTTP/1.0\r\nFrom: me@example.com\r\n" + kAccept +
             "Referer: http://ref/\r\n" + kAgent +
             "Host: 127.0.0.1:PORT\r\nPragma: no-cache\r\n"
             "If-Modified-Since: Sat, 01 Jan 2000 12:00:00 GMT\r\n"
             "Authorization: Basic am9lOnNlY3JldA==\r\nCookie: a=1\r\nRange: bytes=100-\r\n\r\n",
         "page.html"},
        {"credentials in the URL, empty Accept and Agent",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://user:pw@127.0.0.1:" + s.PortText() + "/f.exe";
             c.Accept.clear();
             c.Agent.clear();
             c.ContentRangeEnd = "9";
         },
         false,
         "GET /f.exe HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Basic dXNlcjpwdw==\r\n"
         "Range: bytes=-9\r\n\r\n",
         "f.exe"},
        {"through a proxy",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://origin.invalid:8080/a/b?c";
             c.Proxy = "127.0.0.1";
             c.ProxyPort = s.PortText();
             c.ProxyUsername = "px";
             c.ProxyPassword = "py";
         },
         false,
         "GET http://origin.invalid:8080/a/b?c HTTP/1.0\r\n" + kAccept + kAgent +
             "Host: origin.invalid:8080\r\nProxy-Authorization: Basic cHg6cHk=\r\n\r\n",
         "b"},
        {"the scheme's own port is not named",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://origin.invalid:80/";
             c.Proxy = "127.0.0.1";
             c.ProxyPort = s.PortText();
         },
         false,
         "GET http://origin.invalid:80/ HTTP/1.0\r\n" + kAccept + kAgent +
             "Host: origin.invalid\r\n\r\n",
         "document.htm"},
        {"through a proxy that names its port, URL without protocol",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "origin.invalid";
             c.Proxy = "127.0.0.1:" + s.PortText();
             c.ProxyPort = "1";
         },
         true,
         "HEAD http://origin.invalid/ HTTP/1.0\r\n" + kAccept + kAgent +
             "Host: origin.invalid\r\n\r\n",
         "document.htm"},
    };
    // Every case gets its own server, loop and client, so nothing left over from one case affects
    // the next.
    for (const Case& c : cases) {
        // One scripted connection: read the request, answer "ok", close. The close ends the
        // exchange.
        ScriptedServer server({{ReadRequest(), Send(Response("ok")), Close()}});
        TMessageLoop loop;
        Client client(loop);
        c.setup(client.cli, server);
        if (c.head)
            client.cli.Head();
        else
            client.cli.Get();
        // DocName is checked right after Get, before any pumping, so it is derived from the URL
        // alone. Examples: "/dir/page.html?a=b" gives "page.html", "/x/" gives "x", and "/" gives
        // "document.htm".
        EXPECT_EQ(client.cli.DocName(), c.docName) << c.name;
        ASSERT_TRUE(client.Finish()) << c.name;
        EXPECT_EQ(client.error, 0) << c.name;
        ASSERT_EQ(server.Requests().size(), 1u) << c.name;
        std::string expected = c.request;
        // Substitutes the server's real port for the first "PORT" in the expected text.
        if (const size_t port = expected.find("PORT"); port != std::string::npos)
            expected.replace(port, 4, server.PortText());
        EXPECT_EQ(server.Requests()[0], expected) << c.name;
        // Both range fields are empty once the request is done, so a range applies to a single
        // request only.
        EXPECT_TRUE(client.cli.ContentRangeBegin.empty() && client.cli.ContentRangeEnd.empty());
    }
}

TEST(HttpProt, AnIPv6LiteralIsReachedAndNamedWithItsBrackets) {
    // Skips rather than fails on hosts without an IPv6 loopback address.
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine cannot listen on ::1";
    struct Case {
        const char* name;
        std::function<void(THttpCli&, const ScriptedServer&)> setup;
        std::string request; // with PORT standing for the server's port
    } cases[] = {
        {"direct", [](THttpCli& c, const ScriptedServer& s) { c.URL = s.Url("/x"); },
         "GET /x HTTP/1.0\r\n" + kAccept + kAgent + "Host: [::1]:PORT\r\n\r\n"},
        {"the scheme's own port",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://[2001:db8::1]:80/";
             c.Proxy = "[::1]";
             c.ProxyPort = s.PortText();
         },
         "GET http://[2001:db8::1]:80/ HTTP/1.0\r\n" + kAccept + kAgent +
             "Host: [2001:db8::1]\r\n\r\n"},
        {"through a proxy set without brackets",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://h.invalid/";
             c.Proxy = "::1";
             c.ProxyPort = s.PortText();
         },
         "GET http://h.invalid/ HTTP/1.0\r\n" + kAccept + kAgent + "Host: h.invalid\r\n\r\n"},
        {"through a proxy that names its port",
         [](THttpCli& c, const ScriptedServer& s) {
             c.URL = "http://[2001:db8::1]:8080/a";
             c.Proxy = "[::1]:" + s.PortText();
             c.ProxyPort = "1";
         },
         "GET http://[2001:db8::1]:8080/a HTTP/1.0\r\n" + kAccept + kAgent +
             "Host: [2001:db8::1]:8080\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The server listens on ::1, so each case reaches it either directly through a bracketed
        // literal or through a proxy given as "::1" or "[::1]".
        ScriptedServer server({{ReadRequest(), Send(Response("ok")), Close()}}, Loopback::IPv6);
        TMessageLoop loop;
        Client client(loop);
        c.setup(client.cli, server);
        client.cli.Get();
        ASSERT_TRUE(client.Finish()) << c.name;
        EXPECT_EQ(client.error, 0) << c.name;
        EXPECT_EQ(client.body, "ok") << c.name;
        ASSERT_EQ(server.Requests().size(), 1u) << c.name;
        std::string expected = c.request;
        if (const size_t port = expected.find("PORT"); port != std::string::npos)
            expected.replace(port, 4, server.PortText());
        EXPECT_EQ(server.Requests()[0], expected) << c.name;
    }
}

TEST(HttpProt, ARangeIsSentOnceAndOnCommandMayChangeLines) {
    ScriptedServer server({{ReadRequest(), Send(Response("x")), Close()}});
    TMessageLoop loop;
    Client client(loop);
    // The first request carries a range. The second checks that the range is not sent again and
    // that OnCommand can rewrite a header line before it goes out.
    client.cli.URL = server.Url("/r");
    client.cli.ContentRangeBegin = "100";
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    // Reset so that Finish again waits for exactly one further completion.
    client.done = 0;
    // OnCommand receives each header line by reference. Here only the line starting with
    // "User-Agent:" is replaced.
    client.cli.OnCommand = [](THttpCli&, std::string& line) {
        if (line.rfind("User-Agent:", 0) == 0) line = "User-Agent: changed";
    };
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Range: bytes=100-\r\n"), std::string::npos);
    // The second request has no Range line, because the range was cleared when the first request
    // completed, and carries the rewritten agent line.
    EXPECT_EQ(requests[1], "GET /r HTTP/1.0\r\n" + kAccept +
                               "User-Agent: changed\r\nHost: 127.0.0.1:" + server.PortText() +
                               "\r\n\r\n");
}

// ---- the response ----

TEST(HttpProt, AWholeGetFiresItsEventsInOrder) {
    ScriptedServer server(
        {{ReadRequest(), Send(Response("<p>hi</p>", "X-Other: 1\r\n")), Close()}});
    TMessageLoop loop;
    Client client(loop);
    // When RcvdStream is set, the body is written to it as well as passed to OnDocData.
    TMemoryStream stream;
    client.cli.RcvdStream = &stream;
    client.cli.URL = server.Url("/index.html");
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    // A literal IP still passes through DnsLookup and DnsLookupDone. Connected comes before
    // WaitingHeader, and the request ends in Ready.
    EXPECT_EQ(client.states,
              (std::vector<std::string>{"NotConnected", "DnsLookup", "DnsLookupDone", "Connected",
                                        "WaitingHeader", "WaitingBody", "Ready"}));
    // One HeaderData per header line, four here: the status line, Content-Type, Content-Length and
    // X-Other.
    EXPECT_EQ(client.events,
              (std::vector<std::string>{"SessionConnected", "RequestHeaderBegin",
                                        "RequestHeaderEnd", "HeaderBegin", "HeaderData",
                                        "HeaderData", "HeaderData", "HeaderData", "HeaderEnd",
                                        "DocBegin", "DocData", "DocEnd", "RequestDone"}));
    EXPECT_EQ(client.error, 0);
    EXPECT_EQ(client.cli.StatusCode(), 200);
    EXPECT_EQ(client.cli.ReasonPhrase(), "OK");
    EXPECT_EQ(client.cli.ContentType(), "text/html");
    EXPECT_EQ(client.cli.ContentLength(), 9);
    EXPECT_EQ(client.cli.RcvdCount(), 9);
    EXPECT_EQ(client.body, "<p>hi</p>");
    EXPECT_EQ(stream.Data(), "<p>hi</p>");
    // RcvdHeader keeps each line without its CRLF, the status line included.
    EXPECT_EQ(client.cli.RcvdHeader(),
              (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Type: text/html",
                                        "Content-Length: 9", "X-Other: 1"}));
    // The server closed the connection after its answer, and the client reports itself
    // disconnected.
    EXPECT_FALSE(client.cli.Connected());
}

// Responses fed through the memory transport in every split: whole, one byte per event,
// and with each CR and its LF in separate pieces.
struct ResponseCase {
    const char* name;
    std::string response;
    // 0 means the input had no status line at all.
    int status;
    const char* reason;
    const char* contentType;
    int64_t contentLength;
    std::string body;
    // Number of lines RcvdHeader should hold, the status line included.
    size_t headerLines;
};

// Returns three ways of cutting the same response: whole, one byte per piece, and cut after every
// CR so each CR and its LF arrive in different pieces. For example, "A\r\nB" is cut into "A\r" and
// "\nB". A response without CR gives a single piece in the third split.
std::vector<std::deque<std::string>> Splits(const std::string& response) {
    std::vector<std::deque<std::string>> splits;
    splits.push_back({response});
    std::deque<std::string> bytes;
    for (char c : response)
        bytes.emplace_back(1, c);
    splits.push_back(bytes);
    std::deque<std::string> crlf;
    size_t start = 0;
    // A piece ends just after each CR, and the next piece starts at the LF.
    for (size_t i = 0; i < response.size(); ++i) {
        if (response[i] == '\r') {
            crlf.push_back(response.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    crlf.push_back(response.substr(start));
    splits.push_back(crlf);
    return splits;
}

TEST(HttpProt, ParsesResponsesInAnySplit) {
    // The cases check header parsing. Lines may end in bare LF. Blanks after a colon are dropped.
    // Content-Type is lowercased. Content-Length is -1 when absent. A 206 answer fills
    // ContentRangeBegin and ContentRangeEnd from "bytes 100-199/1000". Input without a status line
    // counts as body with status 0 and type text/html, whether it starts with "<html>" or
    // "<HTML>".
    const ResponseCase cases[] = {
        {"CR LF",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n"
         "Accept-Ranges: bytes\r\nContent-Length: 4\r\n\r\nbody",
         206, "Partial Content", "", 4, "body", 4},
        {"bare LF, field without and with many blanks",
         "HTTP/1.0 200 Fine\nContent-Type:TEXT/HTML\nContent-Length:   12\n\nline1\nline2\n", 200,
         "Fine", "text/html", 12, "line1\nline2\n", 3},
        {"blanks after the colon", "HTTP/1.0 200 OK\r\nContent-Type:   text/html\r\n\r\n<b>", 200,
         "OK", "text/html", -1, "<b>", 2},
        {"no header at all", "<html>\r\n<body>page</body>\r\n</html>", 0, "", "text/html", -1,
         "<html>\r\n<body>page</body>\r\n</html>", 0},
        {"no header, upper case, bare LF", "<HTML><p>x\n</HTML>", 0, "", "text/html", -1,
         "<HTML><p>x\n</HTML>", 0},
        {"status line only", "HTTP/1.0 304 Not Modified\r\n\r\n", 304, "Not Modified", "", -1, "",
         1},
    };
    // Every case runs under all three splits, so parsing must not depend on where a piece ends.
    for (const ResponseCase& c : cases) {
        int splitIndex = 0;
        for (auto& pieces : Splits(c.response)) {
            SCOPED_TRACE(std::string(c.name) + " split " + std::to_string(splitIndex++));
            TMessageLoop loop;
            // The memory transport stands in for the socket and delivers the pieces in order.
            auto transport = std::make_unique<MemoryTransport>(loop, pieces);
            Client client(loop, std::move(transport));
            client.cli.URL = "http://example.invalid/p.exe";
            client.cli.Get();
            ASSERT_TRUE(client.Finish());
            EXPECT_EQ(client.error, 0);
            EXPECT_EQ(client.cli.StatusCode(), c.status);
            EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
            EXPECT_EQ(client.cli.ContentType(), c.contentType);
            EXPECT_EQ(client.cli.ContentLength(), c.contentLength);
            EXPECT_EQ(client.body, c.body);
            EXPECT_EQ(client.cli.RcvdHeader().size(), c.headerLines);
            if (c.status == 206) {
                EXPECT_EQ(client.cli.ContentRangeBegin, "100");
                EXPECT_EQ(client.cli.ContentRangeEnd, "199");
                EXPECT_EQ(client.cli.AcceptRanges(), "bytes");
            }
            // An .exe name served as HTML is saved as .htm.
            EXPECT_EQ(client.cli.DocName(),
                      std::string(c.contentType) == "text/html" ? "p.htm" : "p.exe");
        }
    }
}

TEST(HttpProt, CookiesAndAuthenticateValuesAreCollected) {
    TMessageLoop loop;
    // One 401 answer with a cookie between two WWW-Authenticate lines, to show that both kinds are
    // collected in order.
    auto transport = std::make_unique<MemoryTransport>(
        loop, std::deque<std::string>{"HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
                                      "Set-Cookie: id=7\r\nWWW-Authenticate: Digest x\r\n\r\n"});
    Client client(loop, std::move(transport));
    std::vector<std::string> cookies;
    // accept arrives as true. The handler leaves it unchanged and only records the cookie value.
    client.cli.OnCookie = [&](THttpCli&, const std::string& data, bool& accept) {
        EXPECT_TRUE(accept);
        cookies.push_back(data);
    };
    client.cli.URL = "http://example.invalid/";
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(cookies, (std::vector<std::string>{"id=7"}));
    // Each WWW-Authenticate value is kept after its "WWW-Authenticate: " prefix, in the order
    // received.
    EXPECT_EQ(client.cli.AuthenticateHeaders(),
              (std::vector<std::string>{"Basic realm=\"a\"", "Digest x"}));
}

TEST(HttpProt, AnErrorStatusClosesTheConnectionButFinishesWhatArrived) {
    TMessageLoop loop;
    // The body is split over two pieces. After the 404 header and the first piece, the client
    // closes without asking for the second.
    auto transport = std::make_unique<MemoryTransport>(
        loop, std::deque<std::string>{"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"
                                      "<h1>gone",
                                      " and never read</h1>"});
    // A raw pointer kept before ownership moves to the client, so the test can later inspect the
    // transport's unread pieces.
    MemoryTransport* socket = transport.get();
    Client client(loop, std::move(transport));
    client.cli.URL = "http://example.invalid/missing";
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(client.error, 0);
    EXPECT_EQ(client.cli.StatusCode(), 404);
    EXPECT_EQ(client.cli.ReasonPhrase(), "Not Found");
    EXPECT_EQ(client.body, "<h1>gone");
    // One piece is left unread: the client stopped at the first body piece of the error answer.
    EXPECT_EQ(socket->unreadPieces(), 1u);
    EXPECT_NE(std::find(client.events.begin(), client.events.end(), "HeaderEnd"),
              client.events.end());
}

TEST(HttpProt, AnAnswerCutShortIsNoSuccess) {
    struct Case {
        const char* name;
        bool head;
        std::string response; // the connection closes after it
        uint16_t error;
        std::string reason;
    };
    // After each response the connection closes. The close completes a body only when there is no
    // Content-Length, and HEAD never expects a body. A shorter body, or a header cut off, ends
    // with httpErrIncomplete and a reason naming the counts, such as 4 of 10 bytes.
    const Case cases[] = {
        {"whole body", false, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", 0, "OK"},
        {"no length: the close ends the body", false, "HTTP/1.0 200 OK\r\n\r\nbo", 0, "OK"},
        {"short body", false, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nbody",
         httpErrIncomplete, "received 4 of 10 bytes, the server closed the connection"},
        {"short part", false,
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 5-14/15\r\n"
         "Content-Length: 10\r\n\r\n",
         httpErrIncomplete, "received 0 of 10 bytes, the server closed the connection"},
        {"header cut", false, "HTTP/1.0 200 OK\r\nContent-Le", httpErrIncomplete,
         "no complete answer, the server closed the connection"},
        {"nothing at all", false, "", httpErrIncomplete,
         "no complete answer, the server closed the connection"},
        {"HEAD has no body", true, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", 0, "OK"},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMessageLoop loop;
        Client client(loop,
                      std::make_unique<MemoryTransport>(loop, std::deque<std::string>{c.response}));
        client.cli.URL = "http://example.invalid/f.bin";
        if (c.head)
            client.cli.Head();
        else
            client.cli.Get();
        ASSERT_TRUE(client.Finish());
        EXPECT_EQ(client.error, c.error);
        EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
    }
}

TEST(HttpProt, AHeaderLineLongerThanTheBufferFails) {
    TMessageLoop loop;
    // A header line of over 9000 characters, which the client's line buffer cannot hold.
    std::string longLine = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n";
    auto transport = std::make_unique<MemoryTransport>(loop, std::deque<std::string>{longLine});
    Client client(loop, std::move(transport));
    client.cli.URL = "http://example.invalid/";
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(client.bgError, "HTTP line too long");
    // The overlong line is reported through OnBgException with error code 4.
    EXPECT_EQ(client.bgCode, 4);
    // The request fails with it: nothing of a cut header counts as an answer.
    EXPECT_EQ(client.error, httpErrBadAnswer);
    EXPECT_EQ(client.cli.ReasonPhrase(), "HTTP line too long");
}

TEST(HttpProt, MalformedNumbersFailInsideTheEvent) {
    // Three malformed answers: a status with a letter, a status line with no status at all, and a
    // Content-Length with a letter. Each makes the number conversion inside the client's receive
    // event throw.
    for (const char* response : {"HTTP/1.0 2x0 OK\r\n\r\n", "HTTP/1.0\r\n\r\n",
                                 "HTTP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n"}) {
        TMessageLoop loop;
        Client client(loop,
                      std::make_unique<MemoryTransport>(loop, std::deque<std::string>{response}));
        client.cli.URL = "http://example.invalid/";
        client.cli.Get();
        ASSERT_TRUE(client.Finish()) << response;
        EXPECT_NE(client.bgError.find("is not a valid integer value"), std::string::npos)
            << response;
        EXPECT_EQ(client.error, httpErrBadAnswer) << response;
    }
}

TEST(HttpProt, AnAnswerThatCannotBeReadFailsWithWhatIsWrong) {
    struct Case {
        const char* name;
        std::string response;
        std::string reason;
    };
    // Each case gives the reason that ReasonPhrase must report. The first 30 or so bytes of an
    // answer without a status line are quoted, with each control byte shown as '?'. The status
    // number must have exactly three digits and be 100 or more. Content-Length must be a number of
    // zero or more.
    const Case cases[] = {
        {"no status line", "Hello\r\nContent-Type: text/plain\r\n\r\nbody",
         "no status line, the answer begins with \"Hello\""},
        {"control bytes", std::string("\x01\x1b[2Jgarbage\r\n\r\n", 16),
         "no status line, the answer begins with \"??[2Jgarbage\""},
        {"a field first", "Content-Type: text/plain\r\n\r\nbody",
         "no status line, the answer begins with \"Content-Type: text/plain\""},
        {"a two-digit status", "HTTP/1.0 20 OK\r\n\r\nbody",
         "unreadable status line \"HTTP/1.0 20 OK\": no three-digit status number"},
        {"a status below 100", "HTTP/1.0 099 Odd\r\n\r\nbody",
         "unreadable status line \"HTTP/1.0 099 Odd\": no three-digit status number"},
        {"a letter in the status", "HTTP/1.1 2x0 OK\r\n\r\nbody",
         "unreadable status line \"HTTP/1.1 2x0 OK\": '2x0' is not a valid integer value"},
        {"a length with letters", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nbody",
         "unreadable Content-Length \"abc\": 'abc' is not a valid integer value"},
        {"a length below zero", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nbody",
         "unreadable Content-Length \"-4\": below zero"},
    };
    // Checked under every split, and no body data may reach OnDocData in any of them.
    for (const Case& c : cases) {
        int splitIndex = 0;
        for (auto& pieces : Splits(c.response)) {
            SCOPED_TRACE(std::string(c.name) + " split " + std::to_string(splitIndex++));
            TMessageLoop loop;
            Client client(loop, std::make_unique<MemoryTransport>(loop, pieces));
            client.cli.URL = "http://example.invalid/f.txt";
            client.cli.Get();
            ASSERT_TRUE(client.Finish());
            EXPECT_EQ(client.error, httpErrBadAnswer);
            EXPECT_EQ(client.cli.ReasonPhrase(), c.reason);
            EXPECT_EQ(client.body, "");
        }
    }
}

TEST(HttpProt, AnErrorAnswerIsReadToTheEndOfItsHeaderInAnySplit) {
    // Starts with an empty line, which must be skipped before the status line is read.
    const std::string response = "\r\nHTTP/1.0 401 Unauthorized\r\nContent-Type: text/html\r\n"
                                 "WWW-Authenticate: Basic realm=\"Members\"\r\n\r\n";
    int splitIndex = 0;
    for (auto& pieces : Splits(response)) {
        SCOPED_TRACE("split " + std::to_string(splitIndex++));
        TMessageLoop loop;
        Client client(loop, std::make_unique<MemoryTransport>(loop, pieces));
        client.cli.URL = "http://example.invalid/members/";
        client.cli.Get();
        ASSERT_TRUE(client.Finish());
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.cli.StatusCode(), 401);
        EXPECT_EQ(client.cli.ContentType(), "text/html");
        EXPECT_EQ(client.cli.AuthenticateHeaders(),
                  (std::vector<std::string>{"Basic realm=\"Members\""}));
        // HeaderEnd fires once even when the header's last CR and LF arrive apart.
        EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "HeaderEnd"), 1);
    }
}

// ---- Location ----

TEST(HttpProt, LocationValuesSetTheNewTarget) {
    // Each case sends a 302 with the given Location and checks how the client splits the new
    // target. Without a proxy, HostName and Port are the target's, with "80" when none is given,
    // and RequestPath is the path. Through a proxy they are the proxy's address and the full
    // absolute URL. A relative value is resolved against the request URL, so "../up?x" from
    // "/a/b/c?q=1" becomes "/a/up?x".
    struct Case {
        const char* name;
        std::string url;
        std::string proxy;
        std::string location;
        std::string expectLocation;
        std::string expectHost, expectPort, expectPath, expectTarget;
    } cases[] = {
        {"root-relative without proxy", "http://o.invalid:8080/dir/page", "", "/new?x",
         "http://o.invalid:8080/new?x", "o.invalid", "8080", "/new?x", "o.invalid"},
        {"relative name without proxy, port 80", "http://o.invalid/dir/page", "", "other",
         "http://o.invalid/dir/other", "o.invalid", "80", "/dir/other", "o.invalid"},
        {"relative with dots and a query", "http://o.invalid:8080/a/b/c?q=1", "", "../up?x",
         "http://o.invalid:8080/a/up?x", "o.invalid", "8080", "/a/up?x", "o.invalid"},
        {"absolute keeps its port", "http://a.invalid/", "", "http://b.invalid:8080/p",
         "http://b.invalid:8080/p", "b.invalid", "8080", "/p", "b.invalid"},
        {"absolute without port goes to 80", "http://a.invalid:8080/", "", "http://b.invalid",
         "http://b.invalid/", "b.invalid", "80", "/", "b.invalid"},
        {"absolute through a proxy", "http://a.invalid/", "proxy.invalid:3128",
         "http://b.invalid/p", "http://b.invalid/p", "proxy.invalid", "3128", "http://b.invalid/p",
         "b.invalid"},
        {"relative through a proxy", "http://a.invalid:81/x", "proxy.invalid:3128", "/y",
         "http://a.invalid:81/y", "proxy.invalid", "3128", "http://a.invalid:81/y", "a.invalid"},
        {"relative name through a proxy", "http://a.invalid/d/x", "proxy.invalid:3128", "y",
         "http://a.invalid/d/y", "proxy.invalid", "3128", "http://a.invalid/d/y", "a.invalid"},
        {"absolute IPv6 literal", "http://a.invalid/", "", "http://[2001:db8::1]:8080/p",
         "http://[2001:db8::1]:8080/p", "[2001:db8::1]", "8080", "/p", "[2001:db8::1]"},
        {"relative on an IPv6 literal", "http://[::1]/d/x", "", "y", "http://[::1]/d/y", "[::1]",
         "80", "/d/y", "[::1]"},
        {"IPv6 literal through an IPv6 proxy", "http://a.invalid/", "[::1]:3128",
         "http://[2001:db8::1]/p", "http://[2001:db8::1]/p", "[::1]", "3128",
         "http://[2001:db8::1]/p", "[2001:db8::1]"},
    };
    // A separate loop and client for each case, with the 302 answer as the only input.
    for (const Case& c : cases) {
        TMessageLoop loop;
        // The answer has no body, so the request can finish as soon as its header is read.
        std::string response = "HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\n\r\n";
        Client client(loop,
                      std::make_unique<MemoryTransport>(loop, std::deque<std::string>{response}));
        client.cli.URL = c.url;
        client.cli.Proxy = c.proxy;
        client.cli.Get();
        ASSERT_TRUE(client.Finish()) << c.name;
        EXPECT_EQ(client.cli.Location(), c.expectLocation) << c.name;
        // HostName, Port and RequestPath describe where the next request would go, and TargetHost
        // always names the origin server.
        EXPECT_EQ(client.cli.HostName(), c.expectHost) << c.name;
        EXPECT_EQ(client.cli.Port(), c.expectPort) << c.name;
        EXPECT_EQ(client.cli.RequestPath(), c.expectPath) << c.name;
        EXPECT_EQ(client.cli.TargetHost(), c.expectTarget) << c.name;
        // Not followed: the request ends as aborted.
        EXPECT_EQ(client.error, 3) << c.name;
        EXPECT_FALSE(client.cli.LocationFlag());
        // The second-to-last event must be LocationChange, so it comes just before RequestDone.
        EXPECT_EQ(client.events[client.events.size() - 2], "LocationChange") << c.name;
    }
}

TEST(HttpProt, TheLocationResolverGetsTheURLAskedFor) {
    TMessageLoop loop;
    Client client(
        loop, std::make_unique<MemoryTransport>(
                  loop, std::deque<std::string>{"HTTP/1.0 301 Moved\r\nLocation: ../up\r\n\r\n"}));
    std::string seen;
    // A custom resolver replaces the built-in resolution. It receives the requested URL and the
    // raw Location value, and its return value becomes Location.
    client.cli.LocationResolver = [&](const std::string& base, const std::string& relative) {
        seen = base + " + " + relative;
        return std::string("http://o.invalid:8080/resolved/up");
    };
    client.cli.URL = "http://o.invalid:8080/a/b/c";
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    // The base given to the resolver is the original URL, query-free here, not one already reduced
    // to a directory.
    EXPECT_EQ(seen, "http://o.invalid:8080/a/b/c + ../up");
    EXPECT_EQ(client.cli.Location(), "http://o.invalid:8080/resolved/up");
    EXPECT_EQ(client.cli.RequestPath(), "/resolved/up");
}

TEST(HttpProt, AFollowedRedirectConnectsAgain) {
    // Two scripted connections. The first answers with a 302 and a body that must be ignored, and
    // the second serves the page.
    ScriptedServer server({{ReadRequest(),
                            Send("HTTP/1.0 302 Found\r\nLocation: /second\r\n"
                                 "\r\nignored body"),
                            Close()},
                           {ReadRequest(), Send(Response("second body")), Close()}});
    TMessageLoop loop;
    Client client(loop);
    // Setting redirect to true makes the client follow the new Location itself.
    client.cli.OnLocationChange = [&](THttpCli&, bool& redirect) {
        client.events.push_back("LocationChange");
        redirect = true;
    };
    client.cli.URL = server.Url("/first");
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(client.error, 0);
    EXPECT_EQ(client.cli.StatusCode(), 200);
    EXPECT_EQ(client.body, "second body");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compares only the request line and the start of the next line, enough to show that the path
    // changed to the Location value.
    EXPECT_EQ(requests[1].substr(0, 24), "GET /second HTTP/1.0\r\nAc");
    // Two lookups mean the redirect opened a new connection instead of reusing the closed one.
    EXPECT_EQ(std::count(client.states.begin(), client.states.end(), "DnsLookup"), 2);
}

TEST(HttpProt, APostSendsItsBodyAfterTheHeader) {
    TMessageLoop loop;
    auto transport = std::make_unique<MemoryTransport>(
        loop, std::deque<std::string>{"HTTP/1.0 200 OK\r\n\r\ndone"});
    MemoryTransport* socket = transport.get();
    Client client(loop, std::move(transport));
    // The form body comes from SendStream. Its seven bytes must appear as Content-Length and
    // follow the blank line.
    TMemoryStream form(std::string("a=1&b=2"));
    client.cli.SendStream = &form;
    std::string sentData;
    client.cli.OnSendBegin = [&](THttpCli&) { client.events.push_back("SendBegin"); };
    client.cli.OnSendData = [&](THttpCli&, const char* data, size_t length) {
        sentData.append(data, length);
    };
    client.cli.OnSendEnd = [&](THttpCli&) { client.events.push_back("SendEnd"); };
    client.cli.URL = "http://example.invalid/form";
    client.cli.Post();
    ASSERT_TRUE(client.Finish());
    // For POST the client adds a form Content-Type after Accept and a Content-Length after Host.
    EXPECT_EQ(socket->sent, "POST /form HTTP/1.0\r\n" + kAccept +
                                "Content-Type: application/x-www-form-urlencoded\r\n" + kAgent +
                                "Host: example.invalid\r\nContent-Length: 7\r\n\r\na=1&b=2");
    EXPECT_EQ(sentData, "a=1&b=2");
    // SentCount counts only the posted body, not the header.
    EXPECT_EQ(client.cli.SentCount(), 7);
    EXPECT_EQ(client.body, "done");
    EXPECT_NE(std::find(client.events.begin(), client.events.end(), "SendEnd"),
              client.events.end());
}

// ---- failures and Abort ----

TEST(HttpProt, BusyAndNothingToPost) {
    TMessageLoop loop;
    Client client(loop, std::make_unique<MemoryTransport>(loop, std::deque<std::string>{}));
    client.cli.URL = "http://example.invalid/";
    // Post without a SendStream throws synchronously with error code 2, before any connection is
    // made.
    try {
        client.cli.Post();
        FAIL() << "Post without a stream was accepted";
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.Message(), "HTTP component has nothing to post");
        EXPECT_EQ(e.ErrorCode(), 2);
    }
    // The empty transport lets this Get stay busy, so the Head that follows must throw with code
    // 1.
    client.cli.Get();
    try {
        client.cli.Head();
        FAIL() << "a second request was accepted while busy";
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.Message(), "HTTP component is busy");
        EXPECT_EQ(e.ErrorCode(), 1);
    }
    // The rejected Head does not disturb the running Get, which still completes exactly once.
    ASSERT_TRUE(client.Finish());
}

TEST(HttpProt, ConnectionFailuresEndTheRequestWith404) {
    TMessageLoop loop;
    // Configures the loop's resolver before the client is created.
    TResolverConfig hostsOnly;
    hostsOnly.Lookups = "f";
    loop.Resolver().Configure(hostsOnly);
    struct Case {
        std::string url;
        uint16_t error;
        const char* reason;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 10061,
         "Connection refused (Error #10061)"},
        {"http://no-such-host.invalid/", 11001, "can't resolve hostname to IP address"},
        {"http:///nohost", 10022, "can't resolve hostname to IP address"},
        {"http://127.0.0.1:99999/", 10022, "can't connect: Invalid argument (Error #10022)"},
    };
    // One client is reused for all cases, so each failed request must leave it in Ready and able
    // to start again.
    Client client(loop);
    for (const Case& c : cases) {
        client.done = 0;
        client.cli.URL = c.url;
        client.cli.Get();
        // Failures found while starting are still reported later from the loop, never from inside
        // Get.
        EXPECT_EQ(client.done, 0) << "OnRequestDone ran inside Get: " << c.url;
        ASSERT_TRUE(client.Finish()) << c.url;
        EXPECT_EQ(client.error, c.error) << c.url;
        // Every connection failure also sets the status to 404, and ReasonPhrase carries the error
        // text.
        EXPECT_EQ(client.cli.StatusCode(), 404) << c.url;
        EXPECT_EQ(client.cli.ReasonPhrase(), c.reason) << c.url;
        EXPECT_EQ(client.cli.State(), THttpState::httpReady);
    }
}

TEST(HttpProt, AbortInEveryStateReportsError3Once) {
    // 200000 bytes, of which the body server sends only the first 1000. The body is therefore
    // still being received when the test aborts.
    std::string bigBody(200000, 'b');
    // Hold keeps the connection open without answering, so the client waits in WaitingHeader.
    ScriptedServer server({{ReadRequest(), Hold()}});
    ScriptedServer bodyServer({{ReadRequest(), Send(Response(bigBody).substr(0, 1000)), Hold()}});
    // A name server that never answers, so a lookup of "slow.invalid" stays in progress.
    SilentNameServer nameServer;
    struct Case {
        const char* name;
        std::string url;
        std::function<bool(Client&)> ready; // abort once this holds
        THttpState state;
    } cases[] = {
        {"lookup", "http://slow.invalid/", [&](Client&) { return nameServer.HasQuery(); },
         THttpState::httpDnsLookup},
        {"connect", server.Url("/"), [](Client&) { return true; }, THttpState::httpDnsLookupDone},
        {"header", server.Url("/"),
         [&](Client& c) {
             // Aborts only once the server has received the request, so the client is truly
             // waiting for the header.
             return c.cli.State() == THttpState::httpWaitingHeader && server.Connections() > 0 &&
                    !server.Requests().back().empty();
         },
         THttpState::httpWaitingHeader},
        {"body", bodyServer.Url("/"), [](Client& c) { return !c.body.empty(); },
         THttpState::httpWaitingBody},
    };
    for (const Case& c : cases) {
        TMessageLoop loop;
        TResolverConfig silent;
        silent.Lookups = "b";
        silent.Servers = nameServer.Address();
        loop.Resolver().Configure(silent);
        Client client(loop);
        client.cli.URL = c.url;
        client.cli.Get();
        // Pumps until the case's condition holds. For "connect" the URL is a literal address, so
        // the condition holds at once and Abort comes before the connection completes.
        ASSERT_TRUE(PumpUntil(
            loop, [&] { return c.ready(client); }, c.name));
        ASSERT_EQ(client.cli.State(), c.state) << c.name; // the server never answers
        // Abort returns the client to Ready at once, but OnRequestDone is deferred and comes from
        // the loop.
        client.cli.Abort();
        EXPECT_EQ(client.cli.State(), THttpState::httpReady);
        // Nothing completes inside Abort. The completion, with error 3 and status 404, comes when
        // Finish pumps.
        EXPECT_EQ(client.done, 0) << c.name;
        ASSERT_TRUE(client.Finish()) << c.name;
        EXPECT_EQ(client.error, 3) << c.name;
        EXPECT_EQ(client.cli.StatusCode(), 404);
        EXPECT_EQ(client.cli.ReasonPhrase(), "Connection aborted on request");
        // Aborting during the lookup leaves the control socket invalid, since no socket had been
        // opened yet.
        if (c.state == THttpState::httpDnsLookup) {
            EXPECT_EQ(client.cli.CtrlSocket().State(), TSocketState::wsInvalid) << c.name;
        }
        // Abort when idle does nothing more.
        client.cli.Abort();
        // A second Abort on an idle client must not post another completion, which keeps done at
        // 1.
        PumpIdle(loop);
        EXPECT_EQ(client.done, 1);
    }
}

TEST(HttpProt, ANewRequestFromOnRequestDoneIsNotDisturbedByTheOldOne) {
    // The first connection is held open without an answer. The second serves "two" and closes.
    ScriptedServer server(
        {{ReadRequest(), Hold()}, {ReadRequest(), Send(Response("two")), Close()}});
    TMessageLoop loop;
    Client client(loop);
    client.cli.URL = server.Url("/");
    bool restarted = false;
    // The first completion, caused by Abort, starts a new Get from inside OnRequestDone. The
    // restarted guard makes this happen once.
    client.cli.OnRequestDone = [&](THttpCli& c, THttpRequest, uint16_t e) {
        client.events.push_back("RequestDone " + std::to_string(e));
        ++client.done;
        if (!restarted) {
            restarted = true;
            c.Get();
        }
    };
    client.cli.Get();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return !server.Requests().empty() && !server.Requests()[0].empty(); },
        "first request"));
    // Aborts once the server has received the first request. The resulting completion then
    // launches the second request.
    client.cli.Abort();
    ASSERT_TRUE(PumpUntil(
        loop, [&] { return client.done == 2; }, "both requests"));
    PumpIdle(loop);
    EXPECT_EQ(client.done, 2);
    EXPECT_EQ(client.body, "two");
    // The last completion reports 0, so nothing left over from the aborted request ended the new
    // one with an error.
    EXPECT_EQ(client.events.back(), "RequestDone 0");
}

// ---- volume and splitting over real sockets ----

TEST(HttpProt, ReceivesALargeBodyIntact) {
    // 50 MiB, many times any single read, so the body arrives in many chunks.
    const size_t size = 50u * 1024 * 1024;
    std::string body(size, '\0');
    // The byte pattern depends on both the offset and the 4096-byte block, so a duplicated or
    // misplaced block differs from the expected bytes. For example, i = 4097 gives (28679 + 1) %
    // 251 = 66.
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    ScriptedServer server({{ReadRequest(), Send(Response(body)), Close()}});
    TMessageLoop loop;
    Client client(loop);
    size_t mismatch = std::string::npos;
    size_t received = 0;
    // Each chunk is compared in place against the expected slice, so the test keeps no second copy
    // of the body.
    client.cli.OnDocData = [&](THttpCli&, const char* data, size_t length) {
        // The length check comes first, so memcmp never reads past the end of the expected body.
        if (mismatch == std::string::npos &&
            (received + length > size || std::memcmp(data, body.data() + received, length) != 0))
            mismatch = received;
        received += length;
    };
    client.cli.URL = server.Url("/big");
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(mismatch, std::string::npos);
    EXPECT_EQ(received, size);
    EXPECT_EQ(client.cli.RcvdCount(), static_cast<int64_t>(size));
    EXPECT_EQ(client.cli.ContentLength(), static_cast<int64_t>(size));
}

TEST(HttpProt, AResponseSentOneByteAtATime) {
    // CRLF and bare LF mixed in one header, sent one byte per write. The body's own CRLF must pass
    // through unchanged.
    ScriptedServer server({{ReadRequest(),
                            SendByteByByte("HTTP/1.0 200 OK\r\nContent-Type: Text/Plain\nX: y\r\n"
                                           "\r\nab\r\ncd"),
                            Close()}});
    TMessageLoop loop;
    Client client(loop);
    client.cli.URL = server.Url("/");
    client.cli.Get();
    ASSERT_TRUE(client.Finish());
    EXPECT_EQ(client.cli.StatusCode(), 200);
    // "Text/Plain" is reported lowercased.
    EXPECT_EQ(client.cli.ContentType(), "text/plain");
    EXPECT_EQ(client.cli.RcvdHeader().size(), 3u);
    EXPECT_EQ(client.body, "ab\r\ncd");
}

// A server that goes on sending (or keeps the connection open) after its answer is complete:
// the answer ends at its header for HEAD and at Content-Length for GET, not at the close.
TEST(HttpProt, AnAnswerEndsWhereItsHeaderSaysWhateverTheServerDoesAfter) {
    // The page is compressed with zlib, and the answer's Content-Length is the compressed size.
    // The client must inflate it and deliver the page itself.
    const std::string page = "<html><a href=\"x.html\">x</a></html>";
    // compressBound gives the largest size compress2 can produce. packedSize is then updated to
    // the real size and the string is shrunk to fit.
    uLongf packedSize = compressBound(static_cast<uLong>(page.size()));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(page.data()),
                        static_cast<uLong>(page.size()), Z_BEST_COMPRESSION),
              Z_OK);
    packed.resize(packedSize);
    const struct {
        const char* Name;
        bool Head;
        std::string Answer;
        bool ByteByByte;
        std::string Body;
    } cases[] = {
        {"a body longer than its length", false,
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA BYTES", false, "body"},
        {"the same split byte by byte", false,
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA", true, "body"},
        {"a body after a HEAD answer", true,
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>never", false, ""},
        {"a deflated body with its length", false,
         "HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
             std::to_string(packed.size()) + "\r\n\r\n" + packed + "MORE",
         false, page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Hold keeps the connection open after the answer, so completion has to come from
        // Content-Length or the end of the header, not from a close.
        ScriptedServer server(
            {{ReadRequest(), c.ByteByByte ? SendByteByByte(c.Answer) : Send(c.Answer), Hold()}});
        TMessageLoop loop;
        Client client(loop);
        client.cli.URL = server.Url("/f");
        if (c.Head)
            client.cli.Head();
        else
            client.cli.Get();
        ASSERT_TRUE(client.Finish());
        EXPECT_EQ(client.error, 0);
        EXPECT_EQ(client.cli.StatusCode(), 200);
        EXPECT_EQ(client.body, c.Body);
        // RcvdCount matches the delivered body. For the deflated case that is the inflated page
        // size, not the compressed length.
        EXPECT_EQ(client.cli.RcvdCount(), static_cast<int64_t>(c.Body.size()));
        if (c.Head) {
            EXPECT_EQ(client.cli.ContentType(), "text/html");
        }
    }
}

} // namespace
} // namespace glimar
