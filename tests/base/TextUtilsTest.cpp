#include "base/TextUtils.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

using namespace glimar;

namespace {

// A 13-character text with two slashes, and the same followed by "/x/y".
constexpr std::string_view kThirteen = "http://ab.com";
constexpr std::string_view kSeventeen = "http://ab.com/x/y";

} // namespace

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
    EXPECT_EQ(EnsureTrailingChar("", '\\'), "");
}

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
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\rd e"), "abcd e");
}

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

    EXPECT_EQ(ReplaceInvalidFileChars("\"*/:<>?\\|\t\x1f ok", ","), ",,,,,,,,,,, ok");
    EXPECT_EQ(ReplaceInvalidFileChars("a?b*c", "[x]"), "a[x]b[x]c");
    EXPECT_EQ(ReplaceInvalidFileChars("a?b", ""), "a?b");

    struct ExtCase {
        std::string_view name, ext, result;
    };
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
    EXPECT_EQ(StripPrefixAndSlashes(found, "C:\\Fav"),
              (std::vector<std::string>{"/Links/a.url", "/b.url", ""}));
}

TEST(TextUtils, ChildCaptionsCompareWithoutCase) {
    const std::vector<std::string> children = {"Alpha", "beta", "BETA"};
    EXPECT_EQ(ChildIndexByText(children, "Beta"), 1);
    EXPECT_EQ(ChildIndexByText(children, "alpha"), 0);
    EXPECT_EQ(ChildIndexByText(children, "gamma"), -1);
    EXPECT_TRUE(SameText("New Folder", "nEW fOLDER"));
    EXPECT_FALSE(SameText("New Folder", "New Folder "));
}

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
        {{"a?b"}, "a?b", ",", "a,b (2)"},
        {{}, "a:b", "", "a:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UniqueCaption(c.siblings, c.text, c.replacement), c.caption);
    }
}
