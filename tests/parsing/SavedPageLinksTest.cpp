/*
 * Checks RepointLinks, which rewrites in place each link value of an HTML page, or of a style
 * sheet when its second argument is true, that matches a key of a TLinkTargets map, so that it
 * holds the mapped target. The result counts the replacements and flags whether targets were web
 * addresses or local files; every byte outside a replaced value must stay as it was.
 */
#include "parsing/SavedPageLinks.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

const TLinkTargets kTargets = {
    {"b.html", "http://site.test/b.html"},
    {"img/a b.png", "http://site.test/img/a%20b.png"},
    {"http://site.test/c.html", "c.html"},
    {"sub/", "sub/index.html"},
    {"q.cgi?x=1&y=2", "http://site.test/q.cgi?x=1&y=2"},
    {"big.jpg", "http://site.test/big.jpg"},
};

} // namespace

TEST(SavedPageLinks, PointsEveryMappedValueElsewhereAndKeepsEveryOtherByte) {
    static const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        // whole values in every quoting, the anchor kept, names in any case
        {R"(<a href="b.html">)", R"(<a href="http://site.test/b.html">)"},
        {R"(<A HREF='b.html#top' title="b.html">)",
         R"(<A HREF='http://site.test/b.html#top' title="http://site.test/b.html">)"},
        {"<a href=b.html>x</a>", "<a href=http://site.test/b.html>x</a>"},
        {R"(<a href = "b.html" >)", R"(<a href = "http://site.test/b.html" >)"},
        // references decoded to match, the new text escaped for its attribute
        {R"(<a href="q.cgi?x=1&amp;y=2">)", R"(<a href="http://site.test/q.cgi?x=1&amp;y=2">)"},
        {"<a href=\"http://site.test/c.html#s\">", "<a href=\"c.html#s\">"},
        // every candidate of a candidate list, descriptors and spacing kept
        {R"(<img srcset="big.jpg 2x,  b.html 480w, other.png 1x">)",
         R"(<img srcset="http://site.test/big.jpg 2x,  http://site.test/b.html 480w, other.png 1x">)"},
        {R"(<source data-srcset="sub/ 1x">)", R"(<source data-srcset="sub/index.html 1x">)"},
        // style elements and attributes
        {"<style>a{background:url(big.jpg)}</style>",
         "<style>a{background:url(http://site.test/big.jpg)}</style>"},
        {R"#(<p style="background:url('big.jpg')">)#",
         R"#(<p style="background:url('http://site.test/big.jpg')">)#"},
        // comments and scripts hold no tags; unmapped values and text stay
        {R"(<!-- <a href="b.html"> --><script>x='<a href="b.html">'</script>)",
         R"(<!-- <a href="b.html"> --><script>x='<a href="b.html">'</script>)"},
        {R"(<a href="x.html">b.html</a>)", R"(<a href="x.html">b.html</a>)"},
        // a damaged page is mended as far as it can be read, never cut
        {R"(<a href="b.html"><a href="b.html)",
         R"(<a href="http://site.test/b.html"><a href="b.html)"},
        {R"(<a href="b.html"><img src="b.html")",
         R"(<a href="http://site.test/b.html"><img src="b.html")"},
    };
    for (const auto& c : cases) {
        std::string page = c.page;
        // false reads the text as an HTML page, not a style sheet.
        RepointLinks(page, false, kTargets);
        EXPECT_EQ(page, c.expected) << c.page;
    }
}

TEST(SavedPageLinks, PointsTheAddressesOfAStyleSheet) {
    std::string css = "@import 'sub/';\na{background:url(\"img/a b.png\")} b{x:url(keep.png)}";
    const TRepointResult result = RepointLinks(css, true, kTargets);
    EXPECT_EQ(css,
              "@import 'sub/index.html';\na{background:url(\"http://site.test/img/a%20b.png\")} "
              "b{x:url(keep.png)}");
    // Two values were replaced, "sub/" to a local file and "img/a b.png" to a web address, so both
    // flags are set; "keep.png" has no entry and is not counted.
    EXPECT_EQ(result.Replaced, 2u);
    EXPECT_TRUE(result.ToWeb);
    EXPECT_TRUE(result.ToLocal);
}

TEST(SavedPageLinks, ChangesNothingWhenEveryValueHoldsItsTarget) {
    std::string page = R"(<a href="c.html"><img srcset="http://site.test/big.jpg 2x">)";
    const std::string before = page;
    const TLinkTargets same = {{"c.html", "c.html"},
                               {"http://site.test/big.jpg", "http://site.test/big.jpg"}};
    // When each target equals its key nothing counts as replaced and the page keeps every byte.
    EXPECT_EQ(RepointLinks(page, false, same).Replaced, 0u);
    EXPECT_EQ(page, before);
}
