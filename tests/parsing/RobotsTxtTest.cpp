/*
 * Checks TRobotsRules, which parses a robots.txt body for one product token and then answers Check
 * for a path, CrawlDelayMs, Truncated, Readable and Rules. Each case parses its body afresh with
 * the token "HTTPGlimar", so the tables show how the group is chosen, how its rules match a path,
 * and how comments, line ends, escapes and damaged or oversized bodies are read.
 * RobotsProductToken, which cuts the product token out of a user-agent text, is tested on its own.
 */
#include "parsing/RobotsTxt.h"

#include <gtest/gtest.h>
#include <string>

using namespace glimar;

namespace {

// "allowed" or the deciding rule's text.
std::string Verdict(const TRobotsRules& rules, std::string_view path) {
    // Check gives whether the path is allowed and, in Rule, the rule that decided; an allowed path
    // may have no rule when nothing matched, but an exclusion is dereferenced without a test, so
    // every exclusion must carry its rule.
    const auto verdict = rules.Check(path);
    if (verdict.Allowed)
        return verdict.Rule ? "allowed by " + RobotsRuleText(*verdict.Rule) : "allowed";
    return "excluded by " + RobotsRuleText(*verdict.Rule);
}

} // namespace

// A rule matches from the start of the path, so "/private" stays allowed under "Disallow:
// /private/", which is not a prefix of it; "/robots.txt" stays allowed even under "Disallow: /".
TEST(RobotsTxt, DecidesPathsByTheLongestMatchingRuleOfOurGroup) {
    static const struct {
        const char* body;
        const char* path;
        const char* expected;
    } cases[] = {
        // The longest match wins, whichever comes first; Allow wins a tie.
        {"User-agent: *\nDisallow: /private/\n", "/private/a.html",
         "excluded by Disallow: /private/"},
        {"User-agent: *\nDisallow: /private/\n", "/public/a.html", "allowed"},
        {"User-agent: *\nDisallow: /private/\n", "/private", "allowed"},
        {"User-agent: *\nAllow: /private/open/\nDisallow: /private/\n", "/private/open/x",
         "allowed by Allow: /private/open/"},
        {"User-agent: *\nDisallow: /private/\nAllow: /private/open/\n", "/private/open/x",
         "allowed by Allow: /private/open/"},
        {"User-agent: *\nDisallow: /a\nAllow: /b/c/d\nDisallow: /b/c\n", "/b/c/e",
         "excluded by Disallow: /b/c"},
        {"User-agent: *\nDisallow: /page\nAllow: /page\n", "/page.html", "allowed by Allow: /page"},
        {"User-agent: *\nAllow: /page\nDisallow: /page\n", "/page.html", "allowed by Allow: /page"},
        {"User-agent: *\nDisallow: /\n", "/anything", "excluded by Disallow: /"},
        {"User-agent: *\nDisallow:\n", "/anything", "allowed"},
        {"User-agent: *\nDisallow: /\n", "/robots.txt", "allowed"},
        // "*" stands for any text, a final "$" for the end of the path.
        {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/a.pdf", "excluded by Disallow: /*.pdf$"},
        {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/a.pdf?x=1", "allowed"},
        {"User-agent: *\nDisallow: /*.pdf\n", "/docs/a.pdf?x=1", "excluded by Disallow: /*.pdf"},
        {"User-agent: *\nDisallow: /a*b*c\n", "/a-x-b-y-c-z", "excluded by Disallow: /a*b*c"},
        {"User-agent: *\nDisallow: /a*b*c\n", "/a-x-c-y-b", "allowed"},
        {"User-agent: *\nDisallow: /exact$\n", "/exact", "excluded by Disallow: /exact$"},
        {"User-agent: *\nDisallow: /exact$\n", "/exactly", "allowed"},
        {"User-agent: *\nDisallow: /*?\n", "/q?x=1", "excluded by Disallow: /*?"},
        {"User-agent: *\nDisallow: /*?\n", "/q", "allowed"},
        {"User-agent: *\nDisallow: /x$y\n", "/x$yz", "excluded by Disallow: /x$y"},
        // Our group by the longest prefix of our product token, else "*".
        {"User-agent: *\nDisallow: /all/\n\nUser-agent: HTTPGlimar\nDisallow: /us/\n", "/all/a",
         "allowed"},
        {"User-agent: *\nDisallow: /all/\n\nUser-agent: HTTPGlimar\nDisallow: /us/\n", "/us/a",
         "excluded by Disallow: /us/"},
        {"User-agent: httpglimar\nDisallow: /us/\n", "/us/a", "excluded by Disallow: /us/"},
        {"User-agent: HTTP\nDisallow: /short/\n\nUser-agent: HTTPGli\nDisallow: /long/\n",
         "/short/a", "allowed"},
        {"User-agent: HTTP\nDisallow: /short/\n\nUser-agent: HTTPGli\nDisallow: /long/\n",
         "/long/a", "excluded by Disallow: /long/"},
        {"User-agent: OtherBot\nDisallow: /\n", "/a", "allowed"},
        {"User-agent: HTTPGlimarPlus\nDisallow: /\n", "/a", "allowed"},
        {"User-agent: OtherBot\nDisallow: /\n\nUser-agent: *\nDisallow: /star/\n", "/star/a",
         "excluded by Disallow: /star/"},
        // Several agents in one group; two groups for one agent are one.
        {"User-agent: OtherBot\nUser-agent: HTTPGlimar\nDisallow: /both/\n", "/both/x",
         "excluded by Disallow: /both/"},
        {"User-agent: HTTPGlimar\nDisallow: /one/\n\nUser-agent: OtherBot\nDisallow: /x/\n\n"
         "User-agent: HTTPGlimar\nDisallow: /two/\n",
         "/two/a", "excluded by Disallow: /two/"},
        {"User-agent: HTTPGlimar\nDisallow: /one/\nUser-agent: OtherBot\nDisallow: /two/\n",
         "/two/a", "allowed"},
        // Rules in front of every User-agent line belong to nobody.
        {"Disallow: /\nUser-agent: *\nDisallow: /x/\n", "/a", "allowed"},
        // Comments, line ends, a BOM, blanks, case of the keys, lines that are no record.
        {"# rules\nUser-agent: * # everyone\nDisallow: /c/ # not this\n", "/c/a",
         "excluded by Disallow: /c/"},
        {"User-agent: *\r\nDisallow: /crlf/\r\n", "/crlf/a", "excluded by Disallow: /crlf/"},
        {"User-agent: *\rDisallow: /cr/\r", "/cr/a", "excluded by Disallow: /cr/"},
        {"\xEF\xBB\xBFUser-agent: *\nDisallow: /bom/\n", "/bom/a", "excluded by Disallow: /bom/"},
        {"  USER-AGENT :  *  \n\tdisallow\t:\t/case/\n", "/case/a", "excluded by Disallow: /case/"},
        {"User-agent: *\nthis is no rule\nNoSuchKey: /x/\nDisallow: /after/\n", "/after/a",
         "excluded by Disallow: /after/"},
        {"User-agent: *\nSitemap: http://h/s.xml\nDisallow: /s/\n", "/s/a",
         "excluded by Disallow: /s/"},
        {"", "/a", "allowed"},
        // Escapes: an escaped unreserved character is the character; other escapes and
        // bytes beyond ASCII compare escaped, in either case of hexadecimal digits.
        {"User-agent: *\nDisallow: /%62%61%7A\n", "/baz/x", "excluded by Disallow: /%62%61%7A"},
        {"User-agent: *\nDisallow: /baz\n", "/%62a%7a", "excluded by Disallow: /baz"},
        {"User-agent: *\nDisallow: /foo/\xE3\x83\x84\n", "/foo/%E3%83%84",
         "excluded by Disallow: /foo/\xE3\x83\x84"},
        {"User-agent: *\nDisallow: /foo/%e3%83%84\n", "/foo/%E3%83%84",
         "excluded by Disallow: /foo/%e3%83%84"},
        {"User-agent: *\nDisallow: /a%2Fb\n", "/a/b", "allowed"},
    };
    for (const auto& c : cases) {
        // One token serves every case, so the group cases test "HTTPGlimar" against an exact name,
        // a lower-case name, the prefixes "HTTP" and "HTTPGli", and the longer "HTTPGlimarPlus",
        // which does not count.
        const auto rules = TRobotsRules::Parse(c.body, "HTTPGlimar");
        EXPECT_EQ(Verdict(rules, c.path), c.expected) << c.body << "\npath: " << c.path;
        // Every body in this table, the empty one included, must count as a robots file.
        EXPECT_TRUE(rules.Readable()) << c.body;
    }
}

TEST(RobotsTxt, ReadsTheCrawlDelayOfOurGroup) {
    static const struct {
        const char* body;
        int64_t expectedMs; // -1: none
    } cases[] = {
        {"User-agent: *\nCrawl-delay: 2\n", 2000},
        {"User-agent: *\nCrawl-delay: 0.5\n", 500},
        {"User-agent: *\nCrawl-delay: .25\n", 250},
        {"User-agent: *\nCrawl-delay: 1.2345\n", 1234},
        {"User-agent: *\nCrawl-delay: soon\n", -1},
        {"User-agent: *\nCrawl-delay: -3\n", -1},
        {"User-agent: *\nCrawl-delay:\n", -1},
        {"User-agent: *\nCrawl-delay: 99999999999999999999\n", 24LL * 3600 * 1000},
        {"User-agent: OtherBot\nCrawl-delay: 9\n\nUser-agent: HTTPGlimar\nCrawl-delay: 3\n", 3000},
        {"User-agent: OtherBot\nCrawl-delay: 9\n", -1},
        {"Crawl-delay: 9\nUser-agent: *\nDisallow: /x\n", -1},
    };
    for (const auto& c : cases) {
        const auto rules = TRobotsRules::Parse(c.body, "HTTPGlimar");
        // value_or(-1) turns a missing delay into the -1 the table uses for none.
        EXPECT_EQ(rules.CrawlDelayMs().value_or(-1), c.expectedMs) << c.body;
    }
}

TEST(RobotsTxt, ReadsOnlyTheFirstPartOfAnOversizedFile) {
    // The 30-byte filler lines grow the body to at least kRobotsTxtLimit - 10 bytes, so the
    // 17-byte rule appended after them always ends past the limit.
    std::string body = "User-agent: *\nDisallow: /early/\n";
    while (body.size() < kRobotsTxtLimit - 10)
        body += "# filler line of comment text\n";
    body += "Disallow: /late/\n";
    const auto rules = TRobotsRules::Parse(body, "HTTPGlimar");
    // Rules read before the limit still apply after truncation.
    EXPECT_TRUE(rules.Truncated());
    EXPECT_FALSE(rules.Check("/early/a").Allowed);
    // The rule across the limit is dropped whole, not read as "/la".
    EXPECT_TRUE(rules.Check("/late/a").Allowed);
    // "/la" would be excluded if the part of the last rule that fits were kept as a rule.
    EXPECT_TRUE(rules.Check("/la").Allowed);
    // A short body is never marked as truncated, whatever token is given.
    EXPECT_FALSE(TRobotsRules::Parse("User-agent: *\nDisallow: /early/\n", "x").Truncated());
}

// A body that looks like HTML or holds a NUL byte is not readable and yields no rules; an empty
// body, one of comments only or a group without rules is readable.
TEST(RobotsTxt, TellsABodyThatIsNoRobotsFile) {
    static const struct {
        std::string body;
        bool readable;
    } cases[] = {
        {"<html><body>Not here</body></html>\n", false},
        {std::string("User-agent: *\nDisallow: /a") + '\0' + "b\n", false},
        {"", true},
        {"# only a comment\n\n", true},
        {"User-agent: *\n", true},
    };
    for (const auto& c : cases) {
        const auto rules = TRobotsRules::Parse(c.body, "HTTPGlimar");
        EXPECT_EQ(rules.Readable(), c.readable) << c.body;
        // Rules() is checked only for unreadable bodies, since the readable ones here hold no
        // Allow or Disallow line anyway.
        if (!c.readable) {
            EXPECT_TRUE(rules.Rules().empty()) << c.body;
        }
    }
}

TEST(RobotsTxt, TakesTheProductTokenOfAUserAgentText) {
    // The token is the text before the first "/" or blank, after leading blanks are skipped; an
    // empty text gives an empty token.
    EXPECT_EQ(RobotsProductToken("HTTPGlimar/3.0"), "HTTPGlimar");
    EXPECT_EQ(RobotsProductToken("Mozilla/4.0 (compatible; MSIE 5.0)"), "Mozilla");
    EXPECT_EQ(RobotsProductToken("  MyBot"), "MyBot");
    EXPECT_EQ(RobotsProductToken(""), "");
}
