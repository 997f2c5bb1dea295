#include "base/Url.h"

#include <gtest/gtest.h>
#include <span>

using namespace glimar;

TEST(Url, SchemeValuesAreTheStoredBytes) {
    static_assert(sizeof(TURLScheme) == 1);
    const TURLScheme order[] = {usHttp,     usFtp,    usMailto,    usOtherScheme,
                                usRelative, usAnchor, usJavaScript};
    for (int value = 0; value < 7; ++value)
        EXPECT_EQ(static_cast<int>(order[value]), value);
}

TEST(Url, ClassifyURLTestsTheSchemeWithoutRegardToCase) {
    struct Case {
        std::string_view url;
        TURLScheme scheme;
    };
    static const Case cases[] = {
        {"http://host/", usHttp},
        {"HtTp://HOST", usHttp},
        {"ftp://host/f", usFtp},
        {"FTP://", usFtp},
        {"MailTo:a@b.c", usMailto},
        {"javascript:void(0)", usJavaScript},
        {"JAVASCRIPT:", usJavaScript},
        {"#", usAnchor},
        {"#top", usAnchor},
        {"page.html", usRelative},
        {"", usRelative},
        {"cgi?x=a:b", usRelative},
        {"https://host/", usHttp},
        {"HTTPS://host/", usHttp},
        {"https:/host", usOtherScheme},
        {"httpx://host/", usOtherScheme},
        {"news:comp.lang", usOtherScheme},
        {"c:\\file.htm", usOtherScheme},
        {"http:/host", usOtherScheme},
        {"#a:b", usOtherScheme},
        {"a:b?c", usOtherScheme},
        {"javascript", usRelative},
        {"http//host", usRelative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto kind = ClassifyURL(c.url);
        EXPECT_EQ(kind.Scheme, c.scheme);
        EXPECT_EQ(kind.Absolute, c.scheme != usRelative);
    }
}

TEST(Url, EscapeURLKeepsUrlCharactersAndEscapes) {
    struct Case {
        std::string_view text, escaped;
    };
    static const Case cases[] = {
        {"%2F", "%2F"},
        {"%2f", "%2f"},
        {"caf%c3%a9.html", "caf%c3%a9.html"},
        {"a%2fb.html", "a%2fb.html"},
        {"%aF%Af", "%aF%Af"},
        {"a b", "a%20b"},
        {"p.cgi?a=1&b=2#frag:x", "p.cgi?a=1&b=2#frag:x"},
        {"a,b;c d", "a%2Cb%3Bc%20d"},
        {"!#$&'()*+-./:=?@\\_", "!#$&'()*+-./:=?@\\_"},
        {"\"<>[]^`{|}~", "%22%3C%3E%5B%5D%5E%60%7B%7C%7D%7E"},
        {"\x01\x7f\x80\xff", "%01%7F%80%FF"},
        {"%", "%25"},
        {"%4", "%254"},
        {"x%4G", "x%254G"},
        {"MiXeD/Case.HTML", "MiXeD/Case.HTML"},
        // Only an IPv6 server's brackets stay, not those of its path or of a relative name.
        {"http://[::1]:8080/a[1].html?b=[2]", "http://[::1]:8080/a%5B1%5D.html?b=%5B2%5D"},
        {"http://u@[2001:db8::1]", "http://u@[2001:db8::1]"},
        {"[::1]/x", "%5B::1%5D/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeURL(c.text), c.escaped) << c.text;
    EXPECT_EQ(EscapeURL(std::string_view("a\0b", 3)), "a%00b");
}

TEST(Url, ResolveURLAgainstAPageInASubfolder) {
    constexpr std::string_view base = "http://server/a/b/page.html";
    struct Case {
        std::string_view reference, resolved;
    };
    static const Case cases[] = {
        {"x.gif", "http://server/a/b/x.gif"},
        {"../x.gif", "http://server/a/x.gif"},
        {"/x.gif", "http://server/x.gif"},
        {"../../../x.gif", "http://server/x.gif"},
        {"./", "http://server/a/b/"},
        {".", "http://server/a/b"},
        {"?q=1", "http://server/a/b/?q=1"},
        {"", "http://server/a/b/"},
        {"c//d.gif", "http://server/a/b/c//d.gif"},
        {"/", "http://server/"},
        {"sub/../../c/./D.Gif?x=../y", "http://server/a/c/D.Gif?x=../y"},
        {"a b,c.gif", "http://server/a/b/a%20b%2Cc.gif"},
        {"dir/", "http://server/a/b/dir/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveURL(base, c.reference), c.resolved) << c.reference;
}

TEST(Url, ResolveURLTakesTheBaseFolderBeforeItsQuery) {
    struct Case {
        std::string_view base, reference, resolved;
    };
    static const Case cases[] = {
        {"http://s/a/p.cgi?x=/y/z", "c", "http://s/a/c"},
        {"http://s/A/B/", "../C", "http://s/A/C"},
        {"http://s", "x", "http://x"},
        {"http://s/", "..", "http://s"},
        {"page", "x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveURL(c.base, c.reference), c.resolved) << c.base << " + " << c.reference;
}

namespace {

struct LocalNameCase {
    std::string_view path, replacement;
    bool slashToBackslash;
    std::string_view name;
    bool invalid;
};

void ExpectLocalNames(std::span<const LocalNameCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with '" + std::string(c.replacement) + "'" +
                     (c.slashToBackslash ? " to \\" : " keeping /"));
        const auto local = MakeLocalName(c.path, c.replacement, c.slashToBackslash);
        EXPECT_EQ(local.Name, c.name);
        EXPECT_EQ(local.InvalidFound, c.invalid);
    }
}

} // namespace

TEST(Url, MakeLocalNameDecodesAndReplacesInvalidCharacters) {
    static const LocalNameCase cases[] = {
        {"dir/page.cgi?a=1&b=2", ",", true, "dir\\page.cgi,a=1&b=2", false},
        {"dir/page.cgi?a=1&b=2", "", true, "dir\\page.cgi?a=1&b=2", true},
        {"a%20b.html", ",", true, "a b.html", false},
        {"a%3Fb", ",", true, "a,b", false},
        {"a%3fb", "", true, "a?b", true},
        {"a//b", ",", true, "a,\\b", false},
        {"a//b", "", true, "a\\\\b", true},
        {"a//", ",", true, "a\\\\", false},
        {"a?b*c|d", "[x]", true, "a[x]b[x]c[x]d", false},
        {"a//b", "--", true, "a--\\b", false},
        {"x%2541", ",", true, "x%41", false},
        {"pct%25.html", ",", true, "pct%.html", false},
        {"%25%32%35", ",", true, "%25", false},
        {"%", ",", true, "%", false},
        {"%4", ",", true, "%4", false},
        {"%zz.gif", ",", true, "%zz.gif", false},
        {"100%.html", ",", true, "100%.html", false},
        {"h%23ash.html", ",", true, "h#ash.html", false},
        {"a%2Fb", ",", true, "a\\b", false},
        {"Dir/Sub/File.HTML", ",", true, "Dir\\Sub\\File.HTML", false},
        {"dir/a?b", ",", false, "dir/a,b", false},
        {"a//b", ",", false, "a//b", false},
        {"a/\\b", ",", false, "a,\\b", false},
        {"\"<:>\"", "_", true, "_____", false},
    };
    ExpectLocalNames(cases);
}

// Paths from hostile pages: whatever the decoding produces, the name stays below the folder.
TEST(Url, MakeLocalNameNeverLeavesTheFolder) {
    static const LocalNameCase cases[] = {
        {"../../etc/passwd", ",", true, "__\\__\\etc\\passwd", false},
        {"%2e%2e/%2E%2E/x", ",", true, "__\\__\\x", false},
        {"..%2F..%2Fx", ",", true, "__\\__\\x", false},
        {"..%5C..%5Cx", ",", false, "__\\__\\x", false},
        {"%252e%252e/x", ",", true, "%2e%2e\\x", false},
        {"%2e%2e%2fx", ",", true, "__\\x", false},
        {"/etc/passwd", ",", true, "etc\\passwd", false},
        {"%2Fetc/x", ",", true, "etc\\x", false},
        {"//etc", "", true, "etc", true},
        {"\\..\\x", "", false, "__\\x", false},
        {"a/./b/.", ",", true, "a\\_\\b\\_", false},
        {"a/..", ",", false, "a/__", false},
        {"..", "", true, "__", false},
        {"a/?/b", ".", true, "a\\_\\b", false},
        {"a/?*/b", ".", true, "a\\__\\b", false},
        {".../..a/b..", ",", true, "...\\..a\\b..", false},
    };
    ExpectLocalNames(cases);
}

// What a saved page's link holds: a browser on file:// decodes each escape once and finds
// the file; nothing is left that it would read as a query, a fragment or the end of a value.
TEST(Url, EscapeLocalURLLeavesNothingABrowserWouldMisread) {
    struct Case {
        std::string_view path, escaped;
    };
    static const Case cases[] = {
        {"../img/plain-name_1.gif", "../img/plain-name_1.gif"},
        {"pct%.html", "pct%25.html"},
        {"h#ash.html", "h%23ash.html"},
        {"q.cgi,x=1&y=2", "q.cgi,x=1&y=2"},
        {"a?b.html", "a%3Fb.html"},
        {"it's.html", "it%27s.html"},
        {"a\"b.html", "a%22b.html"},
        {"un q.html", "un%20q.html"},
        {"<x>.html", "%3Cx%3E.html"},
        {"a:b.html", "a%3Ab.html"},
        {"a\\b`c", "a%5Cb%60c"},
        {"\x01\t\x7f", "%01%09%7F"},
        {"caf\xC3\xA9.html", "caf%C3%A9.html"},
        {"\xE9t\xE9.html", "%E9t%E9.html"},
        {"%2F.html", "%252F.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeLocalURL(c.path), c.escaped) << c.path;
}

TEST(Url, AnAddressLoginIsTakenOutOrMasked) {
    struct Case {
        std::string_view url, user, password, without, display;
    };
    static const Case cases[] = {
        {"http://alice:s3cret@host:81/a/", "alice", "s3cret", "http://host:81/a/",
         "http://alice:***@host:81/a/"},
        {"HTTP://alice@host/", "alice", "", "HTTP://host/", "HTTP://alice@host/"},
        {"http://alice:@host", "alice", "", "http://host", "http://alice:***@host"},
        {"alice:s3cret@host/x", "alice", "s3cret", "host/x", "alice:***@host/x"},
        {"http://a:p@ss:w@host/?to=x@y", "a", "p@ss:w", "http://host/?to=x@y",
         "http://a:***@host/?to=x@y"},
        {"http://host/mail@page.html", "", "", "http://host/mail@page.html",
         "http://host/mail@page.html"},
        {"http://host/?u=a:b@c", "", "", "http://host/?u=a:b@c", "http://host/?u=a:b@c"},
        {"/a:b@c/", "", "", "/a:b@c/", "/a:b@c/"},
        {"mailto:bob@host", "", "", "mailto:bob@host", "mailto:bob@host"},
        {"host:8080/", "", "", "host:8080/", "host:8080/"},
        {"http://al%20ice:p%40ss@host/a%20b", "al%20ice", "p%40ss", "http://host/a%20b",
         "http://al ice:***@host/a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const TURLLogin login = LoginOf(c.url);
        EXPECT_EQ(login.Present, !c.user.empty());
        EXPECT_EQ(login.User, c.user);
        EXPECT_EQ(login.Password, c.password);
        EXPECT_EQ(WithoutLogin(c.url), c.without);
        EXPECT_EQ(URLForDisplay(c.url), c.display);
    }
}

TEST(Url, HidePasswordsMasksEveryAddressOfALine) {
    struct Case {
        std::string_view text, shown;
    };
    static const Case cases[] = {
        {"http://alice:s3cret@127.0.0.1:80/ (15 bytes) has been downloaded",
         "http://alice:***@127.0.0.1:80/ (15 bytes) has been downloaded"},
        {"cannot fetch http://a:1@h/x: moved to \"http://b:2@h/y\"",
         "cannot fetch http://a:***@h/x: moved to \"http://b:***@h/y\""},
        {"<http://a:pw@h>", "<http://a:***@h>"},
        {"ftp://u:p@h/ and https://v:q@k", "ftp://u:***@h/ and https://v:***@k"},
        {"http://alice@host/ keeps its user", "http://alice@host/ keeps its user"},
        {"a:b@c is no address", "a:b@c is no address"},
        {"http://host/?next=http://x:y@z/", "http://host/?next=http://x:***@z/"},
        {"://a:b@c", "://a:b@c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HidePasswords(c.text), c.shown) << c.text;
}
