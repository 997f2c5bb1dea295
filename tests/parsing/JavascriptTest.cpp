#include "parsing/Javascript.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

std::vector<std::string> LinksOf(const std::string& script) {
    TJavaScriptParser parser;
    parser.Text = script;
    parser.Parse();
    return parser.Links;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(JavaScriptParser, FindsOnlyPlainLiteralsAssignedToSrc) {
    static const struct {
        const char* script;
        Strings links;
    } cases[] = {
        {"img.src = \"pic.gif\";", {"pic.gif"}},
        {"img.src = \"pic.gif\"", {}}, // no end: the last expression is not taken
        {"img.src = \"pic.gif\"\n", {"pic.gif"}},
        {"img.src = \"a\" + \"b\";", {}},
        {"x = img.src == 'a.gif';", {}},
        {"img.src == 'a.gif';", {}},
        {"img.SRC = 'a.gif';", {}}, // ".src" is compared with case
        {"src = 'a.gif';", {}},
        {"if (a) { img.src = 'x.gif'; }", {"x.gif"}},
        {"While (i < 3) {b.src='w.gif';}", {"w.gif"}},
        {"function swap(n) { document.pic.src = 'f.gif'; }", {"f.gif"}},
        {"a.src='1.gif';function f(", {"1.gif"}}, // no "{" after function: the scan ends
        {"a.src='1.gif';function f() b.src='2.gif';", {"1.gif"}},
        {"x.src='a\\'b.gif';", {"a'b.gif"}},
        {"x.src='a\\tb\\qc\\\\d';", {"a\tbc\\d"}},
        {"x.src = 'ab}", {"a"}}, // "}" ends an expression even inside a string
        {"x.src=;", {}},
        {"on.src = \"on.gif\"; off.src = \"off.gif\";\n", {"on.gif", "off.gif"}},
        {"x.src='a.gif'\r\ny.src='b.gif'\r\n", {"a.gif", "b.gif"}},
        {"", {}},
        {"if", {}},
        {"function", {}},
        {"if ((((", {}},
        {"'\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinksOf(c.script), c.links) << c.script;
}

TEST(JavaScriptParser, CutsExpressionsAtSemicolonsLineBreaksAndKeywords) {
    TJavaScriptParser parser;
    // The "if" inside "notify" counts as a keyword and moves the start past it; a line feed
    // right after ";" leaves the start where it was; a blank right after an expression's
    // first character moves the start on by two.
    parser.Text = "notify();x.src='a.gif';\r\nb = 1\r\n}  c = 2;";
    parser.Parse();
    EXPECT_EQ(parser.Expressions, (Strings{"y()", "x.src='a.gif'", "\nb = 1", "2"}));
    EXPECT_EQ(parser.Links, Strings{"a.gif"});
    EXPECT_EQ(parser.Text, "notify();x.src='a.gif';\nb = 1\n}  c = 2;") << "CRs removed";

    parser.Clear();
    EXPECT_TRUE(parser.Text.empty());
    EXPECT_TRUE(parser.Expressions.empty());
    EXPECT_TRUE(parser.Links.empty());
}

TEST(JavaScriptParser, UnquotesLiterals) {
    static const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"  'a.gif'  ", "a.gif"},
        {"\"a\\\"b\"", "a\"b"},
        {"'a\\nb\\Rc'", "a\nb\rc"},
        {"'a\\\\'", "a\\"},
        {"'a\\x\\yz'", "a\\yz"},
        {"'", ""},
        {"", ""},
        {"'ab", "a"},
        {"'a\\'", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnquoteScriptString(c.text), c.result) << c.text;
}
