/*
 * Checks text helpers that work on ASCII only: cutting, searching, splitting, separator
 * conversion, hex and decimal reading, character classes, trimming, percent and HTML-reference
 * decoding, attribute encoding, file-name helpers and unique sibling captions. Table-driven cases
 * pin the edges: negative counts, empty input, missing matches and bytes from 128 up. PosNth gives
 * 1-based positions with 0 for none. FindSubstr gives 0-based indexes with -1 for none. Failures
 * in HTTPDecode throw Exception with a message that names the input.
 */
#include "base/TextUtils.h"

#include "base/Exception.h"

#include <gtest/gtest.h>
#include <optional>

using namespace glimar;

namespace {

// A 13-character text with two slashes, and the same followed by "/x/y".
constexpr std::string_view kThirteen = "http://ab.com";
// Its slashes sit at 1-based positions 6, 7, 14 and 16.
constexpr std::string_view kSeventeen = "http://ab.com/x/y";

} // namespace

// LeftStr and RightStr clamp n to the text: a larger n gives the whole text, and zero or a
// negative n gives an empty one.
TEST(TextUtils, CutsAndExtendsTexts) {
    struct Case {
        std::string_view s;
        std::ptrdiff_t n;
        std::string_view left, right;
    };
    static const Case cases[] = {
        {"abcdef", 3, "abc", "def"}, {"abc", 5, "abc", "abc"}, {"abc", 0, "", ""},
        {"abc", -2, "", ""},         {"", 2, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.n));
        EXPECT_EQ(LeftStr(c.s, c.n), c.left);
        EXPECT_EQ(RightStr(c.s, c.n), c.right);
    }
    EXPECT_EQ(EnsureTrailingChar("dir", '\\'), "dir\\");
    EXPECT_EQ(EnsureTrailingChar("dir\\", '\\'), "dir\\");
    // An empty text stays empty and gets no trailing character.
    EXPECT_EQ(EnsureTrailingChar("", '\\'), "");
}

// Negative n counts from the end, and a missing backward occurrence or n = 0 gives 0. Past the
// last forward occurrence the result is the length plus the shortfall: kThirteen has two slashes,
// so n = 3 gives 13 + 1 = 14 and n = 5 gives 13 + 3 = 16. Matches may overlap: the third "aa" in
// "aaaa" starts at 3. An empty sub counts as never found, so n = 1 in "abc" gives 3 + 1 = 4.
TEST(TextUtils, PosNthCountsFromEitherEndAndReportsMissingOccurrences) {
    struct Case {
        std::string_view sub, s;
        std::ptrdiff_t n, expected;
    };
    static const Case cases[] = {
        {"/", kThirteen, 1, 6},   {"/", kThirteen, 2, 7},    {"/", kThirteen, 3, 14},
        {"/", kThirteen, 5, 16},  {"/", kSeventeen, -1, 16}, {"/", kSeventeen, -2, 14},
        {"/", kSeventeen, -4, 6}, {"/", kSeventeen, -5, 0},  {"/", kSeventeen, 0, 0},
        {"ab", "xabab", 2, 4},    {"ab", "xabab", -2, 2},    {"aa", "aaaa", 3, 3},
        {"", "abc", 1, 4},        {"", "abc", -1, 0},        {"abcd", "abc", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " in " + std::string(c.s) + " n=" + std::to_string(c.n));
        EXPECT_EQ(PosNth(c.sub, c.s, c.n), c.expected);
    }
}

// FindSubstr returns the first 0-based index. CharsAfterLast is the length minus the last index
// minus the sub's length, with -1 used as the index when there is no match. "a/b/cd" gives 6 − 3 −
// 1 = 2. "abcd" with "xy" gives 4 + 1 − 2 = 3. "a" with "abc" gives −1.
TEST(TextUtils, FindsSubstringsAndCountsCharactersAfterTheLast) {
    struct Case {
        std::string_view s, sub;
        std::ptrdiff_t index, after;
    };
    static const Case cases[] = {
        {"a/b/cd", "/", 1, 2}, {"abcd", "/", -1, 4}, {"abcd", "xy", -1, 3},
        {"a/", "/", 1, 0},     {"a", "abc", -1, -1}, {"hello", "ll", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " / " + std::string(c.sub));
        EXPECT_EQ(FindSubstr(c.s, c.sub), c.index);
        EXPECT_EQ(CharsAfterLast(c.s, c.sub), c.after);
    }
}

// Only one empty piece at each end is dropped. "/" therefore gives no pieces, "//" keeps its
// middle empty piece, and an empty text gives one empty piece.
TEST(TextUtils, SplitAtCharDropsOnlyTheOuterEmptyPieces) {
    using List = std::vector<std::string>;
    struct Case {
        std::string_view s;
        List pieces;
    };
    static const Case cases[] = {
        {"/a//b/", {"a", "", "b"}},
        {"a/b", {"a", "b"}},
        {"abc", {"abc"}},
        {"", {""}},
        {"/", {}},
        {"//", {""}},
        {"a//", {"a", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(SplitAtChar(c.s, '/'), c.pieces);
    }
}

TEST(TextUtils, ConvertsSeparatorsAndDropsLineBreaks) {
    EXPECT_EQ(SlashesToBackslashes("a/b\\c/"), "a\\b\\c\\");
    EXPECT_EQ(BackslashesToSlashes("a/b\\c\\"), "a/b/c/");
    // Each CR and each LF is removed on its own. Spaces stay.
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\rd e"), "abcd e");
}

// Every non-hex character is read as digit 0, so "G1" is 0 × 16 + 1 = 1. An empty text gives 0.
TEST(TextUtils, HexToIntReadsAnyLengthAndCountsOtherCharactersAsZero) {
    struct Case {
        std::string_view s;
        std::uint64_t value;
    };
    static const Case cases[] = {
        {"ff", 255}, {"1A", 26}, {"100", 256}, {"G1", 1}, {"", 0}, {"7fffFFFF", 0x7fffffff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.s), c.value) << c.s;
}

TEST(TextUtils, CharacterClassesKnowOnlyAscii) {
    // Bytes from 128 up are no letters, whatever the locale, and keep their case.
    struct Case {
        char c;
        bool digit, letter;
        int hex;
        char lower, upper;
    };
    static constexpr Case cases[] = {
        {'0', true, false, 0, '0', '0'},
        {'9', true, false, 9, '9', '9'},
        {'a', false, true, 10, 'a', 'A'},
        {'F', false, true, 15, 'f', 'F'},
        {'g', false, true, -1, 'g', 'G'},
        {'Z', false, true, -1, 'z', 'Z'},
        {'/', false, false, -1, '/', '/'},
        {':', false, false, -1, ':', ':'},
        {'@', false, false, -1, '@', '@'},
        {'[', false, false, -1, '[', '['},
        {'`', false, false, -1, '`', '`'},
        {'{', false, false, -1, '{', '{'},
        {' ', false, false, -1, ' ', ' '},
        {'\0', false, false, -1, '\0', '\0'},
        {'\xC4', false, false, -1, '\xC4', '\xC4'},
        {'\xE4', false, false, -1, '\xE4', '\xE4'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(IsAsciiDigit(c.c), c.digit);
        EXPECT_EQ(IsAsciiLetter(c.c), c.letter);
        EXPECT_EQ(IsAsciiLetterOrDigit(c.c), c.digit || c.letter);
        EXPECT_EQ(HexDigitValue(c.c), c.hex);
        EXPECT_EQ(IsHexDigit(c.c), c.hex >= 0);
        EXPECT_EQ(LowerAscii(c.c), c.lower);
        EXPECT_EQ(UpperAscii(c.c), c.upper);
    }
    // These helpers are constexpr, so the compiler checks them too.
    static_assert(HexDigitValue('b') == 11 && LowerAscii('Q') == 'q', "usable in constants");
}

// The separators are allowed in a path but not in a file name. Every other character in the table
// is either invalid in both or allowed in both. DEL and bytes from 128 up are allowed.
TEST(TextUtils, PathCharactersAreFileCharactersBesideTheSeparators) {
    struct Case {
        char c;
        bool separator, invalidInPath, invalidInFile;
    };
    static constexpr Case cases[] = {
        {'/', true, false, true},   {'\\', true, false, true},     {':', false, true, true},
        {'*', false, true, true},   {'"', false, true, true},      {'|', false, true, true},
        {'\t', false, true, true},  {'\x1f', false, true, true},   {'a', false, false, false},
        {'.', false, false, false}, {'\x7f', false, false, false}, {'\xE4', false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(IsPathSeparator(c.c), c.separator);
        EXPECT_EQ(IsInvalidPathChar(c.c), c.invalidInPath);
        EXPECT_EQ(IsInvalidFileChar(c.c), c.invalidInFile);
    }
}

// Only leading and trailing characters from the set are removed, so a CR inside or outside the
// default space-and-tab set decides whether "\r a \r" changes.
TEST(TextUtils, TrimBlanksTakesBlanksAndTabsOrTheCallersSet) {
    struct Case {
        std::string_view s, blanks, trimmed;
    };
    static constexpr Case cases[] = {
        {" \ta b\t ", " \t", "a b"}, {"\r a \r", " \t", "\r a \r"},
        {"\r a \r", " \t\r", "a"},   {" \t ", " \t", ""},
        {"", " \t\r", ""},           {"\f url(x) \n", " \t\n\r\f", "url(x)"},
        {"--a-b--", "-", "a-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.s) + "|" + std::string(c.blanks));
        EXPECT_EQ(TrimBlanks(c.s, c.blanks), c.trimmed);
        // Cases that use the default set also check the one-argument overload.
        if (c.blanks == " \t") {
            EXPECT_EQ(TrimBlanks(c.s), c.trimmed);
        }
    }
}

// Each escape is decoded once, so "%2541" gives "%41" and not "A". Hex digits may be either case,
// and '+' stays as it is.
TEST(TextUtils, HTTPDecodeDecodesOnceFromTheEnd) {
    struct Case {
        std::string_view s, decoded;
    };
    static const Case cases[] = {
        {"%2541", "%41"},
        {"a%20b", "a b"},
        {"%41%42c", "ABc"},
        {"%4a%4A", "JJ"},
        {"a+b", "a+b"},
        {"plain", "plain"},
        {"%00", std::string_view("\0", 1)},
        {"%FF", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPDecode(c.s), c.decoded) << c.s;
}

// A named reference needs its semicolon and matches only all-lowercase or all-capital spelling:
// "&AMP;" works, "&Amp;" does not. A numeric reference may drop its semicolon. NUL, a surrogate
// and a code point that is too large each become the same three-byte replacement sequence. Unknown
// or incomplete references stay as written. Decoding happens once, so "&amp;amp;" gives "&amp;".
TEST(TextUtils, DecodeHTMLReferencesReadsAttributeValuesAsABrowserDoes) {
    struct Case {
        std::string_view written, read;
    };
    static const Case cases[] = {
        {"q.cgi?x=1&amp;y=2", "q.cgi?x=1&y=2"},
        {"&lt;&gt;&quot;&apos;", "<>\"'"},
        {"a&nbsp;b", "a\xC2\xA0"
                     "b"},
        {"&#38;&#x26;&#X26;", "&&&"},
        {"&#39;s", "'s"},
        {"x&#38y", "x&y"},
        {"caf&#233;&#x20AC;&#x1F600;", "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&amp;amp;", "&amp;"},
        {"a&b=2&copy=3&unknown;&#;&#x;&", "a&b=2&copy=3&unknown;&#;&#x;&"},
        {"&AMP;&LT;", "&<"},
        {"&Amp;", "&Amp;"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHTMLReferences(c.written), c.read) << c.written;
}

// Written and read back with DecodeHTMLReferences, a value comes back whole, and nothing in
// it ends the attribute early.
TEST(TextUtils, EncodeAttributeValueKeepsTheValueInsideItsQuotes) {
    struct Case {
        std::string_view value;
        // The attribute's quote character. 0 means unquoted, and then every character that could
        // end or split the value is written as a numeric reference.
        char quote;
        std::string_view written;
    };
    // A quoted value escapes "&" as "&amp;" and its own quote as a numeric reference, but leaves
    // the other quote and the angle brackets as they are.
    static const Case cases[] = {
        {"q.cgi,x=1&y=2", '"', "q.cgi,x=1&amp;y=2"},
        {"it's \"x\" <b>", '"', "it's &#34;x&#34; <b>"},
        {"it's \"x\" <b>", '\'', "it&#39;s \"x\" <b>"},
        {"a b>c'd\"e=f`g<h\ti&j", 0, "a&#32;b&#62;c&#39;d&#34;e&#61;f&#96;g&#60;h&#9;i&amp;j"},
        {"plain/path.html#top", 0, "plain/path.html#top"},
    };
    for (const auto& c : cases) {
        const std::string written = EncodeAttributeValue(c.value, c.quote);
        EXPECT_EQ(written, c.written) << c.value;
        // Decoding the written form must give back the exact value.
        EXPECT_EQ(DecodeHTMLReferences(written), c.value) << c.value;
    }
}

// A malformed escape throws. The message appends the whole input, even when it holds a NUL byte.
// "%%41" fails because the first "%" is followed by "%4".
TEST(TextUtils, HTTPDecodeNamesTheWholeTextWhenAnEscapeIsBroken) {
    const std::string_view texts[] = {"a%zz",  "abc%4", "%",
                                      "x%g1y", "%%41",  std::string_view("a\0b%", 4)};
    for (const auto broken : texts) {
        try {
            HTTPDecode(broken);
            ADD_FAILURE() << "no error for " << broken;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "Error HTTPDecoding " + std::string(broken));
        }
    }
}

// The file name is the part after the last slash before any query. A slash inside the query is
// ignored, and a name ending in a slash gives an empty result.
TEST(TextUtils, FileNameHelpers) {
    struct Case {
        std::string_view url, fileName;
    };
    static const Case urls[] = {
        {"dir/a.html?x=/y", "a.html"}, {"a.html", "a.html"}, {"dir/", ""}, {"?q/x", ""},
        {"http://h/A.Gif", "A.Gif"},
    };
    for (const auto& c : urls)
        EXPECT_EQ(ExtractURLFileName(c.url), c.fileName) << c.url;

    // Each invalid file character, tab and control bytes included, becomes one copy of the
    // replacement. An empty replacement leaves the text unchanged.
    EXPECT_EQ(ReplaceInvalidFileChars("\"*/:<>?\\|\t\x1f ok", ","), ",,,,,,,,,,, ok");
    EXPECT_EQ(ReplaceInvalidFileChars("a?b*c", "[x]"), "a[x]b[x]c");
    EXPECT_EQ(ReplaceInvalidFileChars("a?b", ""), "a?b");

    struct ExtCase {
        std::string_view name, ext, result;
    };
    // Only a dot in the last path part starts an extension, whichever separator is used. An empty
    // extension removes the last one.
    static const ExtCase exts[] = {
        {"a.html", ".txt", "a.txt"},
        {"a.b.c", "", "a.b"},
        {"noext", ".htm", "noext.htm"},
        {"dir.x\\file", ".txt", "dir.x\\file.txt"},
        {"dir.x/File.PRJ", ".dat", "dir.x/File.dat"},
    };
    for (const auto& c : exts)
        EXPECT_EQ(ChangeFileExtension(c.name, c.ext), c.result) << c.name;

    const std::vector<std::string> found = {"C:\\Fav\\Links\\a.url", "C:\\Fav\\b.url", "C:"};
    // The prefix is cut and the backslashes become slashes. "C:", which is shorter than the
    // prefix, gives an empty text.
    EXPECT_EQ(StripPrefixAndSlashes(found, "C:\\Fav"),
              (std::vector<std::string>{"/Links/a.url", "/b.url", ""}));
}

TEST(TextUtils, ChildCaptionsCompareWithoutCase) {
    const std::vector<std::string> children = {"Alpha", "beta", "BETA"};
    // The first match, ignoring case, wins: "Beta" finds index 1 before "BETA".
    EXPECT_EQ(ChildIndexByText(children, "Beta"), 1);
    EXPECT_EQ(ChildIndexByText(children, "alpha"), 0);
    EXPECT_EQ(ChildIndexByText(children, "gamma"), -1);
    EXPECT_TRUE(SameText("New Folder", "nEW fOLDER"));
    EXPECT_FALSE(SameText("New Folder", "New Folder "));
}

// The text is first cleaned with the replacement. If a sibling, ignoring case, has the cleaned
// name, " (n)" is added, counting from 2 up to the first free number. With only "New Folder (2)"
// taken, the plain name is still free. An empty replacement leaves invalid characters such as ":"
// in place.
TEST(TextUtils, UniqueCaptionNumbersFromTwoAndCleansTheResult) {
    using List = std::vector<std::string>;
    struct Case {
        List siblings;
        std::string text;
        std::string_view replacement, caption;
    };
    static const Case cases[] = {
        {{"New Folder", "New Folder (2)"}, "New Folder", "", "New Folder (3)"},
        {{"New Folder (2)"}, "New Folder", "", "New Folder"},
        {{}, "New Folder", ",", "New Folder"},
        {{"new folder"}, "New Folder", "", "New Folder (2)"},
        // The safe name is the one that must be free: it names the files.
        {{"a,b"}, "a?b", ",", "a,b (2)"},
        {{}, "a:b", "", "a:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UniqueCaption(c.siblings, c.text, c.replacement), c.caption);
    }
}

// CutToBytes keeps at most n bytes and never splits a multi-byte UTF-8 character.
TEST(TextUtils, NamesAreCutToTheirLimitWholeCharactersAndNumbersIncluded) {
    EXPECT_EQ(CutToBytes("abcdef", 4), "abcd");
    EXPECT_EQ(CutToBytes("abc", 4), "abc");
    // "ü" is two bytes and "€" three: a cut never leaves half of one.
    EXPECT_EQ(CutToBytes("aü", 2), "a");
    EXPECT_EQ(CutToBytes("a€b", 3), "a");
    EXPECT_EQ(CutToBytes("a€b", 4), "a€");

    using List = std::vector<std::string>;
    EXPECT_EQ(UniqueCaption(List{}, "abcdefghij", "_", 8), "abcdefgh");
    // Under the 8-byte limit the base is cut so the number fits: "abcd" + " (2)" is 8 bytes.
    EXPECT_EQ(UniqueCaption(List{"abcdefgh"}, "abcdefghij", "_", 8), "abcd (2)");
    EXPECT_EQ(UniqueCaption(List{"abcdefgh", "abcd (2)"}, "abcdefghij", "_", 8), "abcd (3)");
    // Cleaning happens before the lookup: "a/b" becomes "a_b", which is taken.
    EXPECT_EQ(UniqueCaption(List{"a_b"}, "a/b", "_", 8), "a_b (2)");
}

// Only plain digits are read, with no sign, blanks or prefix, and leading zeros are allowed. The
// largest 18-digit value is read, while the 19-digit value 10^18 is refused.
TEST(TextUtils, DecimalValueReadsOnlyPlainDecimalNumbers) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"1000", 1000},
        {"007", 7},
        {"999999999999999999", 999999999999999999},
        {"1000000000000000000", std::nullopt}, // 19 digits
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(DecimalValue(text), value) << text;
}
