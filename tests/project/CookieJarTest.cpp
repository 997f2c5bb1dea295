/*
 * Exercises the cookie jar that reads and writes the tab-separated Netscape cookie file, takes
 * Set-Cookie headers and builds Cookie headers for requests. A jar is filled by Load from file
 * text, changed by SetCookie with the request's host and path, and read back through Cookies,
 * Text, BadLines and CookieHeader. ParseSetCookie and ParseCookieDate are also tested on their
 * own. Every call that judges expiry gets the fixed clock kNow, so Max-Age results such as kNow +
 * 60 are exact and no test depends on the real time.
 */
#include "project/CookieJar.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace glimar;

namespace {

// Fixed current time in seconds, passed to every SetCookie, ParseSetCookie and CookieHeader call.
// Expiries are compared against it, so 1700000000 is already past and 1900000000 is still ahead.
constexpr int64_t kNow = 1'800'000'000;

// Builds a jar from file text the way a caller would after reading the cookie file; Load's outcome
// shows only through BadLines, Cookies and Text.
TCookieJar JarOf(const std::string& text) {
    TCookieJar jar;
    jar.Load(text);
    return jar;
}

} // namespace

TEST(CookieJar, ReadsTheLinesOfAnExportAndNamesTheOnesItCannot) {
    // The trailing counters are the 1-based numbers that BadLines reports, and CRLF endings split
    // lines like LF. The header, the blank second line and the '#'-started seventh line are
    // skipped without complaint. The fifth (six fields), sixth (MAYBE instead of TRUE/FALSE),
    // eighth (path without a leading slash), ninth (non-numeric expiry) and eleventh (eight
    // fields) are named as bad.
    const std::string file = "# Netscape HTTP Cookie File\r\n"               // 1
                             "\r\n"                                          // 2
                             ".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc\r\n" // 3
                             "#HttpOnly_shop.example.com\tFALSE\t/cart\tTRUE\t1900000000"
                             "\ttoken\tx=y\r\n"                                        // 4
                             "example.com\tTRUE\t/\tFALSE\t0\tmissing\r\n"             // 5
                             "example.com\tMAYBE\t/\tFALSE\t0\tn\tv\r\n"               // 6
                             "# a comment\tTRUE\t/\tFALSE\t0\tn\tv\r\n"                // 7
                             "example.com\tFALSE\tnoslash\tFALSE\t0\tn\tv\r\n"         // 8
                             "example.com\tFALSE\t/\tFALSE\tsoon\tn\tv\r\n"            // 9
                             "Example.COM\tFALSE\t/\tFALSE\t1700000000.5\tempty\t\r\n" // 10
                             "a\tb\tc\td\te\tf\tg\th\r\n";                             // 11
    const TCookieJar jar = JarOf(file);
    EXPECT_EQ(jar.BadLines(), (std::vector<int>{5, 6, 8, 9, 11}));
    const auto cookies = jar.Cookies();
    ASSERT_EQ(cookies.size(), 3u);
    // The leading dot of '.example.com' is dropped from Domain, and the TRUE flag is kept on its
    // own as IncludeSubdomains.
    EXPECT_EQ(cookies[0].Domain, "example.com");
    EXPECT_TRUE(cookies[0].IncludeSubdomains);
    EXPECT_FALSE(cookies[0].HttpOnly);
    EXPECT_EQ(cookies[0].Name, "sid");
    EXPECT_EQ(cookies[0].Value, "abc");
    // The '#HttpOnly_' prefix is not a comment: it marks the cookie HttpOnly and the rest of the
    // line is read as a normal record. An '=' inside the value stays part of it.
    EXPECT_EQ(cookies[1].Domain, "shop.example.com");
    EXPECT_TRUE(cookies[1].HttpOnly);
    EXPECT_TRUE(cookies[1].Secure);
    EXPECT_EQ(cookies[1].Path, "/cart");
    EXPECT_EQ(cookies[1].Expires, 1900000000);
    EXPECT_EQ(cookies[1].Value, "x=y");
    // In the tenth line the domain 'Example.COM' is lowercased and the fractional expiry
    // 1700000000.5 reads as 1700000000. An empty last field gives an empty value rather than a bad
    // line.
    EXPECT_EQ(cookies[2].Domain, "example.com");
    EXPECT_EQ(cookies[2].Expires, 1700000000);
    EXPECT_EQ(cookies[2].Value, "");
    // CookieLineNumbers formats the list for messages: 'lines' with comma-separated numbers, or
    // 'line' for a single entry.
    EXPECT_EQ(CookieLineNumbers(jar.BadLines()), "lines 5, 6, 8, 9, 11");
    EXPECT_EQ(CookieLineNumbers({3}), "line 3");
}

TEST(CookieJar, WritesBackEveryLineItDidNotChange) {
    const std::string file = "# Netscape HTTP Cookie File\n"
                             "# kept\n"
                             ".example.com\tTRUE\t/\tFALSE\t0\tsid\told\n"
                             "not a cookie line\n"
                             "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tkeep\t1\n"
                             "example.com\tFALSE\t/\tFALSE\t0\tgone\t1\n";
    TCookieJar jar = JarOf(file);
    // Unchanged, Text reproduces the loaded file byte for byte, including the comments and the
    // line that is not a cookie.
    EXPECT_EQ(jar.Text(), file);
    EXPECT_FALSE(jar.Changed());
    // The same value again changes nothing, not even the line's spelling.
    EXPECT_TRUE(jar.SetCookie("keep=1; Domain=example.com; HttpOnly", "example.com", "/", kNow));
    EXPECT_FALSE(jar.Changed());
    EXPECT_TRUE(jar.SetCookie("sid=new; Domain=.example.com", "www.example.com", "/", kNow));
    // Max-Age=0 deletes the cookie, and its line disappears from Text.
    EXPECT_TRUE(jar.SetCookie("gone=; Max-Age=0", "example.com", "/x", kNow));
    // The default path of "/x" is "/", so this one is the file's "gone".
    EXPECT_TRUE(jar.SetCookie("fresh=2; Path=/a; Expires=Wed, 01 Jan 2031 00:00:00 GMT",
                              "example.com", "/", kNow));
    EXPECT_TRUE(jar.Changed());
    // New cookies are appended after the kept lines. The Expires date is stored as 1924992000, and
    // a cookie without Domain is written host-only (FALSE).
    EXPECT_EQ(jar.Text(), "# Netscape HTTP Cookie File\n"
                          "# kept\n"
                          ".example.com\tTRUE\t/\tFALSE\t0\tsid\tnew\n"
                          "not a cookie line\n"
                          "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tkeep\t1\n"
                          "example.com\tFALSE\t/a\tFALSE\t1924992000\tfresh\t2\n");
    // A file that did not exist starts with the form's header.
    TCookieJar fresh;
    // An empty jar's first SetCookie makes Text start with the header line. With neither Expires
    // nor Max-Age, the expiry field is written as 0.
    EXPECT_TRUE(fresh.SetCookie("a=1", "h", "/", kNow));
    EXPECT_EQ(fresh.Text(), "# Netscape HTTP Cookie File\nh\tFALSE\t/\tFALSE\t0\ta\t1\n");
}

TEST(CookieJar, SendsTheCookiesThatMatchTheRequest) {
    const TCookieJar jar = JarOf("example.com\tFALSE\t/\tFALSE\t0\thost\t1\n"
                                 ".example.com\tTRUE\t/\tFALSE\t0\tall\t2\n"
                                 "example.com\tFALSE\t/a\tFALSE\t0\tfolder\t3\n"
                                 "example.com\tFALSE\t/a/\tFALSE\t0\tslash\t4\n"
                                 "example.com\tFALSE\t/\tTRUE\t0\tsecure\t5\n"
                                 "example.com\tFALSE\t/\tFALSE\t1700000000\told\t6\n"
                                 "example.com\tFALSE\t/\tFALSE\t1900000000\tlater\t7\n"
                                 "10.0.0.1\tTRUE\t/\tFALSE\t0\tip\t8\n");
    struct Case {
        const char* host;
        const char* path;
        bool secure;
        const char* expected;
    };
    const Case cases[] = {
        {"example.com", "/", false, "host=1; all=2; later=7"},
        {"EXAMPLE.com", "/index.html?q=1", false, "host=1; all=2; later=7"},
        {"www.example.com", "/", false, "all=2"},
        {"badexample.com", "/", false, ""},
        {"example.com", "/a", false, "folder=3; host=1; all=2; later=7"},
        {"example.com", "/a/b", false, "slash=4; folder=3; host=1; all=2; later=7"},
        {"example.com", "/ab", false, "host=1; all=2; later=7"},
        {"example.com", "/", true, "host=1; all=2; secure=5; later=7"},
        {"10.0.0.1", "/", false, "ip=8"},
        {"1.10.0.0.1", "/", false, ""},
    };
    // The query is ignored and the host compares case-insensitively. '/a' covers '/a/b' but not
    // '/ab', and 'secure' goes only to secure requests. The IP cookie does not match '1.10.0.0.1',
    // though that name ends in '.10.0.0.1'.
    for (const Case& c : cases)
        EXPECT_EQ(jar.CookieHeader(c.host, c.path, c.secure, kNow), c.expected)
            << c.host << c.path << (c.secure ? " secure" : "");
}

TEST(CookieJar, ReadsSetCookieAsRfc6265Says) {
    struct Case {
        const char* header;
        const char* host;
        const char* path;
        bool taken;
        const char* domain;
        bool subdomains;
        const char* cookiePath;
        int64_t expires;
        bool secure;
        bool httpOnly;
    };
    // The default path is the request path cut at its last slash: '/x/page.html' gives '/x' and
    // '/page' gives '/'. A Path without a leading '/' falls back the same way ('/d/e' gives '/d').
    // Domain is lowercased, loses its leading dot, must be the host or a dot-bounded suffix of it,
    // and turns IncludeSubdomains on.
    const Case cases[] = {
        {"a=1", "www.example.com", "/x/page.html", true, "www.example.com", false, "/x", 0, false,
         false},
        {"a=1", "h", "/page", true, "h", false, "/", 0, false, false},
        {"a=1; Domain=example.com", "www.example.com", "/", true, "example.com", true, "/", 0,
         false, false},
        {"a=1; Domain=.Example.COM", "example.com", "/", true, "example.com", true, "/", 0, false,
         false},
        {"a=1; Domain=other.com", "www.example.com", "/", false, "", false, "", 0, false, false},
        {"a=1; Domain=ww.example.com", "www.example.com", "/", false, "", false, "", 0, false,
         false},
        {"a=1; Domain=www.example.com", "example.com", "/", false, "", false, "", 0, false, false},
        {"a=1; Path=/p; Secure; HttpOnly", "h", "/", true, "h", false, "/p", 0, true, true},
        {"a=1; Path=relative", "h", "/d/e", true, "h", false, "/d", 0, false, false},
        {"a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", "h", "/", true, "h", false, "/", 784111777,
         false, false},
        {"a=1; expires=Sunday, 06-Nov-94 08:49:37 GMT", "h", "/", true, "h", false, "/", 784111777,
         false, false},
        {"a=1; Expires=Sun Nov  6 08:49:37 1994", "h", "/", true, "h", false, "/", 784111777, false,
         false},
        {"a=1; Max-Age=60; Expires=Sun, 06 Nov 1994 08:49:37 GMT", "h", "/", true, "h", false, "/",
         kNow + 60, false, false},
        {"a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=60", "h", "/", true, "h", false, "/",
         kNow + 60, false, false},
        {"a=1; Max-Age=-5", "h", "/", true, "h", false, "/", -1, false, false},
        {"a=1; Max-Age=soon", "h", "/", true, "h", false, "/", 0, false, false},
        {"a=1; Expires=never", "h", "/", true, "h", false, "/", 0, false, false},
        {"novalue", "h", "/", false, "", false, "", 0, false, false},
        {"=1", "h", "/", false, "", false, "", 0, false, false},
    };
    for (const Case& c : cases) {
        // Max-Age beats Expires in either order, giving kNow + 60, and a negative Max-Age gives
        // -1. An unreadable Max-Age or Expires is dropped, leaving 0. A header with no '=' or with
        // an empty name is refused.
        const auto cookie = ParseSetCookie(c.header, c.host, c.path, kNow);
        // ASSERT ends the test at the first wrong accept or refuse. For refused cases, the
        // continue skips the field checks.
        ASSERT_EQ(cookie.has_value(), c.taken) << c.header;
        if (!cookie) continue;
        EXPECT_EQ(cookie->Name, "a") << c.header;
        EXPECT_EQ(cookie->Value, "1") << c.header;
        EXPECT_EQ(cookie->Domain, c.domain) << c.header;
        EXPECT_EQ(cookie->IncludeSubdomains, c.subdomains) << c.header;
        EXPECT_EQ(cookie->Path, c.cookiePath) << c.header;
        EXPECT_EQ(cookie->Expires, c.expires) << c.header;
        EXPECT_EQ(cookie->Secure, c.secure) << c.header;
        EXPECT_EQ(cookie->HttpOnly, c.httpOnly) << c.header;
    }
}

TEST(CookieJar, ReplacesAndDeletesByNameDomainAndPath) {
    TCookieJar jar;
    EXPECT_TRUE(jar.SetCookie("a=1; Path=/", "h", "/", kNow));
    EXPECT_TRUE(jar.SetCookie("a=2; Path=/p", "h", "/", kNow));
    // A cookie is identified by name, domain and path: the '/p' cookie is a second 'a', while this
    // third call replaces the first.
    EXPECT_TRUE(jar.SetCookie("a=3; Path=/", "h", "/", kNow)); // replaces the first
    // A Domain the host does not match makes SetCookie return false and store nothing.
    EXPECT_FALSE(jar.SetCookie("b=1; Domain=elsewhere", "h", "/", kNow));
    // The cookie with the longer path '/p' is listed first.
    EXPECT_EQ(jar.CookieHeader("h", "/p", false, kNow), "a=2; a=3");
    // An Expires in the past deletes the matching 'a' at '/' and still returns true.
    EXPECT_TRUE(jar.SetCookie("a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "h", "/", kNow));
    EXPECT_EQ(jar.CookieHeader("h", "/p", false, kNow), "a=2");
    // Expiring a cookie the jar does not hold adds nothing.
    EXPECT_TRUE(jar.SetCookie("c=1; Max-Age=0", "h", "/", kNow));
    EXPECT_EQ(jar.Cookies().size(), 1u);
    // A cookie whose time ran out is no longer sent.
    EXPECT_TRUE(jar.SetCookie("d=1; Max-Age=10", "h", "/", kNow));
    EXPECT_EQ(jar.CookieHeader("h", "/", false, kNow + 5), "d=1");
    // At kNow + 10 the expiry equals the clock and the cookie is already left out, so a cookie is
    // expired at its stored second, not after it.
    EXPECT_EQ(jar.CookieHeader("h", "/", false, kNow + 10), "");
}

TEST(CookieJar, AServerCannotGrowTheJarWithoutEnd) {
    TCookieJar jar;
    // Name and value together hold 4096 bytes at most.
    EXPECT_FALSE(jar.SetCookie("big=" + std::string(4094, 'v'), "h", "/", kNow));
    // 3 + 4093 = 4096 bytes fits exactly.
    EXPECT_TRUE(jar.SetCookie("big=" + std::string(4093, 'v'), "h", "/", kNow));
    // Together with 'big', the cookies c1 to c2999 fill the jar to 3000 entries.
    for (int i = 1; i < 3000; ++i)
        ASSERT_TRUE(jar.SetCookie("c" + std::to_string(i) + "=1", "h", "/", kNow)) << i;
    EXPECT_FALSE(jar.SetCookie("one=more", "h", "/", kNow));
    // A cookie the jar holds may still change.
    EXPECT_TRUE(jar.SetCookie("c1=2", "h", "/", kNow));
    // Replacing c1 leaves the count at 3000, and the new value shows in Text.
    EXPECT_EQ(jar.Cookies().size(), 3000u);
    EXPECT_NE(jar.Text().find("h\tFALSE\t/\tFALSE\t0\tc1\t2\n"), std::string::npos);
}

TEST(CookieJar, ReadsTheDatesServersWrite) {
    struct Case {
        const char* text;
        int64_t expected; // -2: none
    };
    // Day, month name in any case, and two- or four-digit years are read, with spaces or dashes as
    // separators; '70' reads as 1970, giving 0. An impossible day, an hour of 25, a missing time
    // and an empty string give no value.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Thu, 01-Jan-2037 00:00:00 GMT", 2114380800},
        {"1 jan 70 0:0:0", 0},
        {"Feb 29 2023 00:00:00", -2}, // no such day
        {"Sun, 06 Nov 1994 25:49:37 GMT", -2},
        {"Sun, 06 Nov 1994", -2},
        {"", -2},
    };
    for (const Case& c : cases) {
        const auto date = ParseCookieDate(c.text);
        // value_or turns a missing result into -2, so one comparison covers both outcomes.
        EXPECT_EQ(date.value_or(-2), c.expected) << c.text;
    }
}
