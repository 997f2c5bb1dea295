/*
 * Tests the style sheet address finder. FindCssLinks returns, for each url() value or @import, the
 * span of the text as written, the quote character if any, and the address with its escapes
 * resolved. TCssScanner is fed a growing prefix of the same text and must find the same addresses,
 * never moving its settled point back. CssEscape must write addresses that read back unchanged,
 * and IsStyleSheetType recognises the CSS content type.
 */
#include "parsing/CssParser.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

// Each address as "text written|quote|address".
std::vector<std::string> Describe(std::string_view css, const std::vector<TCssLink>& links) {
    // One line per link, as "written text|quote or -|resolved address". It also checks that each
    // span lies inside the text, with Begin at or before End.
    std::vector<std::string> lines;
    for (const TCssLink& link : links) {
        EXPECT_LE(link.Begin, link.End);
        EXPECT_LE(link.End, css.size());
        lines.push_back(std::string(css.substr(link.Begin, link.End - link.Begin)) + "|" +
                        (link.Quote ? std::string(1, link.Quote) : "-") + "|" + link.URL);
    }
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

// Each case lists every address FindCssLinks must report for the text, in order; an empty list
// means none.
TEST(CssParser, FindsTheAddressesOfUrlValuesAndImports) {
    static const struct {
        const char* css;
        Lines expected;
    } cases[] = {
        {"a{background:url(x.png)}", {"x.png|-|x.png"}},
        {"a{background:URL( 'q.png' )}", {"q.png|'|q.png"}},
        {"b{background:url(  \"a b.png\"  )}", {"a b.png|\"|a b.png"}},
        {"b{background:url(\n  sp.png \t)}", {"sp.png|-|sp.png"}},
        {"x{background:url(a.png),url(b.png)}", {"a.png|-|a.png", "b.png|-|b.png"}},
        {"@import \"more.css\";", {"more.css|\"|more.css"}},
        {"@import 'm.css' screen;", {"m.css|'|m.css"}},
        {"@IMPORT\"x.css\";", {"x.css|\"|x.css"}},
        {"@import url(u.css) print;", {"u.css|-|u.css"}},
        {"@import /* note */ \"c.css\";", {"c.css|\"|c.css"}},
        {"@font-face{src:url(f.woff2?v=1#iefix) format(\"woff2\")}",
         {"f.woff2?v=1#iefix|-|f.woff2?v=1#iefix"}},
        // Escapes are resolved in the address and kept in the text it replaces.
        {"a{b:url(a\\)b.png)}", {"a\\)b.png|-|a)b.png"}},
        {"a{b:url(\"q\\\"t.png\")}", {"q\\\"t.png|\"|q\"t.png"}},
        {"a{b:url(\\61 .png)}", {"\\61 .png|-|a.png"}},
        {"a{b:url(\"line\\\nbreak.png\")}", {"line\\\nbreak.png|\"|linebreak.png"}},
        // Nothing inside comments or other strings, nothing in names that only end in url.
        {"/* url(no.png) @import \"no.css\"; */ p{}", {}},
        {"p{content:\"url(no.png)\"} q{content:'@import \"no.css\";'}", {}},
        {"p{a:myurl(no.png); b:-url(no.png); c:u\\rl(no.png); d:10url(no.png)}", {}},
        {"@imports \"no.css\"; @import-x 'no.css';", {}},
        // Inline data, references into the document and empty values name no file.
        {"a{b:url(data:image/png;base64,AAAA)} c{d:url(\"DATA:x\")}", {}},
        {"a{filter:url(#shadow)}", {}},
        {"a{b:url()} c{d:url( )} e{f:url(\"\")}", {}},
        // An unquoted address with a blank, quote or bracket inside is no address; the
        // scanner goes on behind its ")".
        {"a{b:url(a b.png)} c{d:url(c.png)}", {"c.png|-|c.png"}},
        {"a{b:url(a(b).png)} c{d:url(d.png)}", {"d.png|-|d.png"}},
        // A string left open at the end of its line names nothing.
        {"a{content:\"open\n} c{d:url(e.png)}", {"e.png|-|e.png"}},
        {"@import \"cut\nx.css\"; p{}", {}},
        // What has not been closed when the text ends is not (yet) an address.
        {"a{b:url(tail.png", {}},
        {"/* never closed url(x.png)", {}},
    };
    // The CSS text is added to each failure so the failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.css, FindCssLinks(c.css)), c.expected) << c.css;
}

// The same sheet is scanned whole and then in pieces of several sizes; both must give the same
// links.
TEST(CssParser, PiecesOfAnySizeFindTheSameAddresses) {
    const std::string css = "/* head url(no.png) */@charset \"utf-8\";\n"
                            "@import \"more.css\";@import url( 'print.css' ) print;\n"
                            "body{background:url(../img/bg.png) no-repeat}\n"
                            "h1{content:\"url(no.png)\";background:URL( \"a\\\"b.png\" )}\n"
                            "i{x:url(a\\)b.png);y:url(\\62 .png);z:url(bad one.png)}\n"
                            "@font-face{src:url(\"fonts/f.woff2\") format('woff2'),"
                            "url(data:font/woff;base64,AA) }\n"
                            "p{b:url(tail.png)}";
    // The whole-text result is pinned first. The last line "p{b:url(tail.png)}" is closed, so
    // tail.png counts here even though it ends the text.
    const std::vector<TCssLink> whole = FindCssLinks(css);
    ASSERT_EQ(
        Describe(css, whole),
        (Lines{"more.css|\"|more.css", "print.css|'|print.css", "../img/bg.png|-|../img/bg.png",
               "a\\\"b.png|\"|a\"b.png", "a\\)b.png|-|a)b.png", "\\62 .png|-|b.png",
               "fonts/f.woff2|\"|fonts/f.woff2", "tail.png|-|tail.png"}));
    // Sizes from 1 up to 64 put piece boundaries inside comments, strings, escapes and url(
    // tokens.
    for (size_t piece : {1, 2, 3, 7, 64}) {
        TCssScanner scanner;
        std::vector<TCssLink> found;
        size_t settled = 0;
        // The loop runs while fed is below size plus piece, so its last fed lies at or past the
        // end. substr clamps it, and the final Scan always sees the whole text, however the size
        // divides it.
        for (size_t fed = piece; fed < css.size() + piece; fed += piece) {
            // Each Scan gets the full prefix from offset 0, not only the new piece; the scanner
            // tracks its own position in it.
            const std::string_view arrived = std::string_view(css).substr(0, fed);
            const size_t before = found.size();
            scanner.Scan(arrived, found);
            // Each call consumes everything it was given.
            EXPECT_EQ(scanner.Position(), arrived.size());
            // What is settled never moves back, and no address starts in front of it.
            EXPECT_GE(scanner.Settled(), settled);
            EXPECT_LE(scanner.Settled(), scanner.Position());
            for (size_t i = before; i < found.size(); ++i)
                EXPECT_GE(found[i].Begin, settled) << piece;
            // Remembers this pass's settled point so the next pass can check that it does not move
            // back.
            settled = scanner.Settled();
        }
        // Because links are appended to found across calls, equal lines prove that no address was
        // lost or reported twice.
        EXPECT_EQ(Describe(css, found), Describe(css, whole)) << "pieces of " << piece;
    }
}

// Each URL is escaped for a quote style, compared with the expected text, then put back into url()
// and parsed again. An unquoted value escapes blanks, quotes and parentheses as hex escapes ended
// by a blank, as in "\27 ". A quoted value escapes only its own quote character and backslashes,
// so "(1)" stays inside single quotes.
TEST(CssParser, EscapedAddressesReadBackAsThemselves) {
    static const struct {
        const char* url;
        char quote;
        const char* escaped;
    } cases[] = {
        {"img/a b.png", '"', "img/a b.png"},
        {"img/a b.png", 0, "img/a\\20 b.png"},
        {"it's(1).png", 0, "it\\27 s\\28 1\\29 .png"},
        {"it's(1).png", '\'', "it\\27 s(1).png"},
        {"say \"x\"\\y", '"', "say \\22 x\\22 \\5c y"},
        {"tab\there", 0, "tab\\9 here"},
    };
    for (const auto& c : cases) {
        const std::string escaped = CssEscape(c.url, c.quote);
        EXPECT_EQ(escaped, c.escaped) << c.url;
        // Quote 0 means the value is written unquoted.
        const std::string quote = c.quote ? std::string(1, c.quote) : "";
        const std::string css = "a{b:url(" + quote + escaped + quote + ")}";
        const std::vector<TCssLink> found = FindCssLinks(css);
        // Exactly one link must come back, and its resolved address must equal the original URL.
        ASSERT_EQ(found.size(), 1u) << css;
        EXPECT_EQ(found[0].URL, c.url) << css;
    }
}

// The comparison ignores case but must match the whole type, so "text/css2" is not a style sheet.
TEST(CssParser, KnowsTheContentTypeOfStyleSheets) {
    EXPECT_TRUE(IsStyleSheetType("text/css"));
    EXPECT_TRUE(IsStyleSheetType("Text/CSS"));
    EXPECT_FALSE(IsStyleSheetType("text/html"));
    EXPECT_FALSE(IsStyleSheetType("text/css2"));
    EXPECT_FALSE(IsStyleSheetType(""));
}
