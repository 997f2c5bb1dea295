#include "base/UrlSplit.h"

#include "base/Url.h"

#include <gtest/gtest.h>

using namespace glimar;

TEST(UrlSplit, AnIPv6LiteralKeepsItsColonsOutOfThePort) {
    const struct {
        const char* url;
        const char* host;
        const char* port;
        const char* path;
        const char* lookup; // what the resolver and the socket take
        const char* folder; // the host's folder in the copy
    } cases[] = {
        {"http://[::1]:8080/x", "[::1]", "8080", "/x", "::1", "[--1]"},
        {"http://[2001:db8::1]/", "[2001:db8::1]", "", "/", "2001:db8::1", "[2001-db8--1]"},
        {"http://[2001:db8::1]", "[2001:db8::1]", "", "", "2001:db8::1", "[2001-db8--1]"},
        {"http://ann:pw@[::1]:81/a?b=c:d", "[::1]", "81", "/a?b=c:d", "::1", "[--1]"},
        {"[::1]:3128", "[::1]", "3128", "", "::1", "[--1]"},
        {"[::1]", "[::1]", "", "", "::1", "[--1]"},
        // Names and IPv4 addresses stay as they were.
        {"http://127.0.0.1:8080/x", "127.0.0.1", "8080", "/x", "127.0.0.1", "127.0.0.1"},
        {"http://host.lan/", "host.lan", "", "/", "host.lan", "host.lan"},
        {"proxy.lan:3128", "proxy.lan", "3128", "", "proxy.lan", "proxy.lan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TUrlParts parts = ParseURL(c.url);
        EXPECT_EQ(parts.Host, c.host);
        EXPECT_EQ(parts.Port, c.port);
        EXPECT_EQ(parts.Path, c.path);
        EXPECT_EQ(HostForLookup(parts.Host), c.lookup);
        EXPECT_EQ(HostFolderName(parts.Host), c.folder);
    }
}

TEST(UrlSplit, LinksOnAnIPv6PageResolveOnTheSameServer) {
    const struct {
        const char* base;
        const char* reference;
        const char* resolved;
        const char* host;
    } cases[] = {
        {"http://[::1]:8080/a/page.html", "b.html", "http://[::1]:8080/a/b.html", "[::1]"},
        {"http://[::1]:8080/a/page.html", "/img/x.gif", "http://[::1]:8080/img/x.gif", "[::1]"},
        {"http://[::1]:8080/a/page.html", "../../../up.html", "http://[::1]:8080/up.html", "[::1]"},
        {"http://[2001:db8::1]/", "./c/", "http://[2001:db8::1]/c/", "[2001:db8::1]"},
        {"http://[2001:db8::1]/a", "x[1].gif", "http://[2001:db8::1]/x%5B1%5D.gif",
         "[2001:db8::1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(ResolveURL(c.base, c.reference), c.resolved);
        EXPECT_EQ(ParseURL(c.resolved).Host, c.host);
    }
}

TEST(UrlSplit, AnIPv6StartAddressIsAcceptedOnlyWhenValid) {
    const struct {
        const char* url;
        const char* problem;
    } cases[] = {
        {"http://[::1]:8080/", ""},
        {"http://[2001:db8::1]/docs/", ""},
        {"[::1]:8080/", ""},
        {"http://[1::2::3]/", "the server address \"[1::2::3]\" is not a valid IPv6 address"},
        {"http://[::1]:0/", "the port \"0\" is not a number from 1 to 65535"},
        {"http://[::1]x/", "the server's address is not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartURLProblem(c.url), c.problem) << c.url;
}

TEST(UrlSplit, IPv6AddressesAreToldFromOtherTexts) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"::1", true},
        {"::", true},
        {"2001:db8::1", true},
        {"2001:DB8:0:0:8:800:200C:417A", true},
        {"1:2:3:4:5:6:7::", true},
        {"::ffff:192.0.2.1", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"", false},
        {":1", false},
        {"1::2::3", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {"12345::1", false},
        {"g::1", false},
        {"::1.2.3", false},
        {"::1.2.3.256", false},
        {"::01.2.3.4", false},
        {"1.2.3.4", false},
        {"example.org", false},
        {"[::1]", false},
        {"::1%eth0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIPv6Address(c.text), c.valid) << c.text;
}

TEST(UrlSplit, HttpAndHttpsOfOneHostAndPortAreOneSite) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://h/p", "https://h/p", true},
        {"HTTPS://h/p", "http://h/p", true},
        {"http://h:80/p", "https://h:443/p", true},
        {"http://h:8080/p", "https://h:8080/p", true},
        {"http://h:8080/p", "https://h:8443/p", false},
        {"http://h:443/p", "https://h/p", false}, // plain http on 443 is not https's port
        {"http://[::1]:443/", "https://[::1]/", false},
        {"http://[::1]:80/", "https://[::1]/", true},
        {"http://h/p", "https://h/q", false},
        {"http://h/p", "http://hh/p", false},
        {"ftp://h/p", "http://h/p", false},
        {"ftp://h/p", "ftp://h/p", true},
        {"mailto:a@b", "MAILTO:a@b", false},
        {"http://h?q", "https://h/?q", false},
        {"http://h:80?q", "https://h?q", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(SiteKey(c.a) == SiteKey(c.b), c.same);
        EXPECT_EQ(SameSite(c.a, c.b), c.same);
    }
    EXPECT_EQ(SiteKey("https://h:443/a/b?x#y"), "http://h/a/b?x#y");
    EXPECT_EQ(SiteKey("ftp://h:21/x"), "ftp://h:21/x");
    EXPECT_EQ(SiteKey("mailto:a@b"), "mailto:a@b");
}

TEST(UrlSplit, AnOriginKeepsSchemeAndPortApart) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://h/a/b.html", "http://h"},
        {"http://h:80/a", "http://h"},
        {"HTTP://h", "http://h"},
        {"https://h/", "https://h"},
        {"https://h:443/x?q", "https://h"},
        {"https://h:8443/x", "https://h:8443"},
        {"http://h:443/x", "http://h:443"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"h/x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OriginOf(c.url), c.origin);
    }
}

TEST(UrlSplit, AnHttpsStartAddressIsAcceptedLikeAnHttpOne) {
    const struct {
        const char* url;
        const char* problem;
    } cases[] = {
        {"https://example.org/", ""},
        {"HTTPS://[::1]:4433/docs/", ""},
        {"https://h:0/", "the port \"0\" is not a number from 1 to 65535"},
        {"ftps://h/", "only http:// and https:// addresses can be downloaded, not ftps://"},
        {"mailto:a@b.c", "only http:// and https:// addresses can be downloaded, not mailto:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartURLProblem(c.url), c.problem) << c.url;
}
