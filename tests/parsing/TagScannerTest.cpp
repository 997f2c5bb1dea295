/*
 * Checks the scanners that read a page from a TStream: text before a tag, the next tag or comment,
 * a whole comment, blanks, and text before a given terminator, plus helpers that read attributes
 * out of a tag's text. Most stream cases run twice over the same bytes, on a TMemoryStream and on
 * test::PlainStream, because the two kinds differ on nested brackets and unfinished comments. A
 * failed scan throws EHTMLTagNotFound and must leave the position where the call began, which
 * ReadInPieces relies on to resume as more of a page arrives.
 */
#include "parsing/TagScanner.h"

#include "support/PlainStream.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <memory>

using namespace glimar;

namespace {

const char* const kNoTag = "Can not find next HTML-Tag";
const char* const kNoCommentEnd = "Can not find end of HTML-Remark";

// What one scanner call gives: a text and the position after it, or an error message (and
// the position must then stay where the call began).
struct Outcome {
    const char* text;
    int64_t end;
    const char* error = nullptr;
};

void ExpectOutcome(TStream& stream, int64_t start, const Outcome& expected,
                   std::string (*operation)(TStream&), const std::string& label) {
    stream.SetPosition(start);
    // An expected error must throw EHTMLTagNotFound with that message; a call that returns fails
    // the test, and the position is then checked against the start.
    if (expected.error) {
        try {
            operation(stream);
            ADD_FAILURE() << label << ": no error";
        } catch (const EHTMLTagNotFound& error) {
            EXPECT_EQ(error.Message(), expected.error) << label;
        }
        EXPECT_EQ(stream.Position(), start) << label;
    } else {
        EXPECT_EQ(operation(stream), expected.text) << label;
        EXPECT_EQ(stream.Position(), expected.end) << label;
    }
}

// Both kinds of stream over the same bytes.
std::unique_ptr<TStream> MakeStream(bool memory, const std::string& data) {
    if (memory) return std::make_unique<TMemoryStream>(data);
    return std::make_unique<test::PlainStream>(data);
}

struct ScanCase {
    const char* input;
    int64_t start;
    Outcome memory;
    Outcome other; // any stream that is not a memory stream
};

void RunScanCases(const ScanCase* cases, size_t count, std::string (*operation)(TStream&)) {
    for (size_t i = 0; i < count; ++i) {
        const ScanCase& c = cases[i];
        for (bool memory : {true, false}) {
            auto stream = MakeStream(memory, c.input);
            ExpectOutcome(*stream, c.start, memory ? c.memory : c.other, operation,
                          std::string(memory ? "memory " : "other ") + c.input);
        }
    }
}

TEST(TagScanner, ReadTextBeforeTagStopsAtTheNextAngleBracketOrTheEnd) {
    // Text runs from the start to the first "<", which is left unread, or to the end of the data;
    // a stream already on "<" gives empty text without moving.
    static const ScanCase cases[] = {
        {"no tag at all", 0, {"no tag at all", 13}, {"no tag at all", 13}},
        {"ab<c>", 0, {"ab", 2}, {"ab", 2}},
        {"ab<c>", 2, {"", 2}, {"", 2}},
        {"<c>text", 3, {"text", 7}, {"text", 7}},
        {"", 0, {"", 0}, {"", 0}},
    };
    RunScanCases(cases, std::size(cases), ReadTextBeforeTag);
}

// For "x<a <b> c>y" other streams count the inner "<" and need a second ">", giving "a <b> c"
// ending at 10, while memory streams stop at the first ">" at 7; the same counting leaves "<a <b>"
// unfinished on other streams, so they throw.
TEST(TagScanner, ReadNextTagReadsTagsAndCommentsAndKeepsThePositionOnErrors) {
    // A tag's text lies between "<" and ">", both left out, and the position ends after ">"; a
    // comment opened by "<!--" ends only at "-->", past any lone ">", while "<!- x>" reads as a
    // plain tag.
    static const ScanCase cases[] = {
        {"text <a href=x>rest", 0, {"a href=x", 15}, {"a href=x", 15}},
        {"<>", 0, {"", 2}, {"", 2}},
        // A quoted ">" ends the tag.
        {"<a title=\"x>y\">", 0, {"a title=\"x", 12}, {"a title=\"x", 12}},
        {"a < b and more", 0, {"", 0, kNoTag}, {"", 0, kNoTag}},
        {"plain text", 0, {"", 0, kNoTag}, {"", 0, kNoTag}},
        {"", 0, {"", 0, kNoTag}, {"", 0, kNoTag}},
        {"<a>", 3, {"", 3, kNoTag}, {"", 3, kNoTag}},
        {"x<!-- c > d -->y", 0, {"!-- c > d --", 15}, {"!-- c > d --", 15}},
        {"<!-->", 0, {"!--", 5}, {"!--", 5}},
        {"<!---->", 0, {"!----", 7}, {"!----", 7}},
        {"<!- x>", 0, {"!- x", 6}, {"!- x", 6}},
        // Only other streams count nested angle brackets.
        {"x<a <b> c>y", 0, {"a <b", 7}, {"a <b> c", 10}},
        {"<a <b>", 0, {"a <b", 6}, {"", 0, kNoTag}},
        // Other streams end an unfinished comment at the end of the data.
        {"<!-- open", 0, {"", 0, kNoCommentEnd}, {"!-- ope", 9}},
    };
    RunScanCases(cases, std::size(cases), ReadNextTag);
}

TEST(TagScanner, ReadCommentRunsToTheEndMarkerEvenAtTheVeryEndOfTheData) {
    // The comment comes back with its "<!--" and "-->" markers; a memory stream throws without
    // "-->", so "-- >" ends nothing, while other streams read to the end of the data, even
    // returning empty data as empty text.
    static const ScanCase cases[] = {
        {"<!-- a -->", 0, {"<!-- a -->", 10}, {"<!-- a -->", 10}},
        {"x<!--a-->b", 1, {"<!--a-->", 9}, {"<!--a-->", 9}},
        {"<!-- a -- >", 0, {"", 0, kNoCommentEnd}, {"<!-- a -- >", 11}},
        {"", 0, {"", 0, kNoCommentEnd}, {"", 0}},
    };
    RunScanCases(cases, std::size(cases), ReadComment);
}

TEST(TagScanner, SkipBlanksPassesBlanksTabsAndLineBreaks) {
    // Only blanks, tabs, CRs and LFs are passed; a stream starting on another character or on
    // empty data stays put.
    static const struct {
        const char* input;
        int64_t start;
        int64_t end;
    } cases[] = {{" \t\r\nx", 0, 4}, {"   ", 0, 3}, {"x  ", 0, 0}, {"x  y", 1, 3}, {"", 0, 0}};
    for (const auto& c : cases) {
        for (bool memory : {true, false}) {
            auto stream = MakeStream(memory, c.input);
            stream->SetPosition(c.start);
            SkipBlanks(*stream);
            EXPECT_EQ(stream->Position(), c.end) << c.input << (memory ? " memory" : " other");
        }
    }
}

// A TFileStream reads like the other streams and counts nested brackets.
TEST(TagScanner, ScannersOnAFileStreamCountNestedBrackets) {
    test::TempHome home;
    const auto path = home.WriteFile("page.html", "intro<a <b> c>  <!-- x -->tail");
    TFileStream file(path, TFileStream::Mode::OpenRead);
    EXPECT_EQ(ReadTextBeforeTag(file), "intro");
    EXPECT_EQ(ReadNextTag(file), "a <b> c");
    SkipBlanks(file);
    // "intro" is 5 bytes and "<a <b> c>" 9, so the two blanks after them end at 16.
    EXPECT_EQ(file.Position(), 16);
    EXPECT_EQ(ReadNextTag(file), "!-- x --");
    EXPECT_EQ(ReadTextBeforeTag(file), "tail");
    EXPECT_THROW(ReadNextTag(file), EHTMLTagNotFound);
    // The 10-byte comment and "tail" bring the end to 30, where the failed scan leaves the
    // position.
    EXPECT_EQ(file.Position(), 30);
}

TEST(TagScanner, GetStrBeforeNextTagExFindsTheTerminatorWithoutRegardToCase) {
    // The search ignores case and needs the whole terminator: text before it is returned and the
    // position left on its first character, so 10 for "var a = 1;"; an empty terminator or one
    // found at once gives empty text, and "x</scr" holds only part of it, so it is not found.
    static const struct {
        const char* input;
        int64_t start;
        const char* terminator;
        const char* text; // nullptr: not found
        int64_t end;
    } cases[] = {
        {"var a = 1;</ScRiPt>", 0, "</SCRIPT>", "var a = 1;", 10},
        {"<script>x</script>", 8, "</script>", "x", 9},
        {"x</scr", 0, "</script>", nullptr, 0},
        {"abc", 1, "", "", 1},
        {"abc", 0, "ABC", "", 0},
        {"ab", 0, "abc", nullptr, 0},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.input);
        stream.SetPosition(c.start);
        if (c.text) {
            EXPECT_EQ(GetStrBeforeNextTagEx(stream, c.terminator), c.text) << c.input;
            EXPECT_EQ(stream.Position(), c.end) << c.input;
        } else {
            try {
                GetStrBeforeNextTagEx(stream, c.terminator);
                ADD_FAILURE() << c.input << ": no error";
            } catch (const EHTMLTagNotFound& error) {
                EXPECT_EQ(error.Message(), "Cannot Find expected Tag");
            }
            EXPECT_EQ(stream.Position(), c.start) << c.input;
        }
    }
}

// Any stream that is not a TMemoryStream is refused even when the terminator is in its data.
TEST(TagScanner, GetStrBeforeNextTagExRefusesOtherStreamsWithAPlainError) {
    test::PlainStream stream("x</script>");
    try {
        GetStrBeforeNextTagEx(stream, "</script>");
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "GetStrBeforeNextTagEx() can only handle TMemoryStreams!");
        // Not the parser's "wait for more data" signal.
        EXPECT_EQ(dynamic_cast<const EHTMLTagNotFound*>(&error), nullptr);
    }
}

// Names match without regard to case, a name inside another value such as "my HREF" is not taken,
// and an unclosed quote or missing value counts as not found.
TEST(TagScanner, GetAttributeValueFollowsTheAttributeScan) {
    // The out-argument gets the 1-based index of the value's first character, just after any
    // opening quote: in "IMG SRC='pic.gif'" the "p" is at index 9, so 10; an empty quoted value
    // gets the place it would begin.
    static const struct {
        const char* tag;
        const char* name;
        const char* value;
        size_t position; // 0: not found, the position stays untouched
    } cases[] = {
        {"a href = \"x y.html\" target=_top", "href", "x y.html", 11},
        {"a href = \"x y.html\" target=_top", "TARGET", "_top", 28},
        {"img src=a.gif alt=\"my HREF\"", "href", "", 0},
        {"img src=a.gif alt=\"my HREF\"", "alt", "my HREF", 20},
        {"IMG SRC='pic.gif'", "src", "pic.gif", 10},
        {"a href='it\"s.html'", "href", "it\"s.html", 9},
        {"a name=x href=\"y.html\"", "href", "y.html", 16},
        {"a\r\n  href=x", "href", "x", 11},
        {"a  href  =  x", "href", "x", 13},
        {"a href=\"\" src=b", "href", "", 9},
        {"a href=\"\" src=b", "src", "b", 15},
        // A tab does not end the tag's name.
        {"a\thref=x", "href", "", 0},
        // The attribute after a closing quote starts two characters later.
        {"a href=\"x.html\"target=_top", "target", "", 0},
        {"a href=\"x.html\"target=_top", "arget", "_top", 23},
        {"a href=", "href", "", 0},
        {"a href=\"x", "href", "", 0},
        {"a href='x\"", "href", "", 0},
        {"a href", "href", "", 0},
        {"a", "href", "", 0},
        {"", "href", "", 0},
        {" ", "", "", 0},
        {"a =x", "", "x", 4},
    };
    for (const auto& c : cases) {
        // 77 is a sentinel: a miss must leave the out-argument untouched, and the overload without
        // it must give the same value.
        size_t position = 77;
        EXPECT_EQ(GetAttributeValue(c.tag, c.name, &position), c.value) << c.tag << " " << c.name;
        EXPECT_EQ(position, c.position ? c.position : 77) << c.tag << " " << c.name;
        EXPECT_EQ(GetAttributeValue(c.tag, c.name), c.value) << c.tag;
    }
}

TEST(TagScanner, StripBlanksAndQuotesStopsAtTheFirstQuote) {
    // Blanks, CRs and LFs go outside quotes but stay inside them, tabs stay, and quote characters
    // are dropped; a quote without a partner keeps all but the last character after it, so a"bc
    // gives ab.
    static const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"href = \"x y.html\"", "href=x y.html"},
        {" a\r\nb ", "ab"},
        {"x=\ty", "x=\ty"},
        {"x='a b'", "x=a b"},
        {"a\"bc", "ab"},
        {"x=y\"", "x=y"},
        {"\"", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripBlanksAndQuotes(c.input), c.output) << c.input;
}

TEST(TagScanner, SplitAttributesListsNameValuePairs) {
    using List = std::vector<std::string>;
    // Entries come out as name=value with blanks and quotes stripped; the tag's own name and any
    // word without "=" are left out.
    static const struct {
        const char* tag;
        List list;
    } cases[] = {
        {"base href=\"http://h/\" target=_top", {"href=http://h/", "target=_top"}},
        {"img src=a.gif alt=\"my HREF\" width=10", {"src=a.gif", "alt=my HREF", "width=10"}},
        {"x \"lonely\" a=b", {"a=b"}},
        {"p\r\nclass = 'c d'", {"class=c d"}},
        {"a href", {}},
        {"a", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitAttributes(c.tag), c.list) << c.tag;

    const List list = SplitAttributes("base HREF=\"http://h/\" target=_top");
    // ValueOfName ignores case and gives empty for a missing name; NameOfEntry keeps the written
    // case and gives empty without "="; a value is everything after the first "=", so "a=1=2"
    // gives "1=2".
    EXPECT_EQ(ValueOfName(list, "href"), "http://h/");
    EXPECT_EQ(ValueOfName(list, "TARGET"), "_top");
    EXPECT_EQ(ValueOfName(list, "src"), "");
    EXPECT_EQ(NameOfEntry(list[0]), "HREF");
    EXPECT_EQ(ValueOfEntry(list[0]), "http://h/");
    EXPECT_EQ(NameOfEntry("novalue"), "");
    EXPECT_EQ(ValueOfName({"novalue", "a=1=2"}, "A"), "1=2");
}

// Reads a page the way the HTML parser does while it arrives: the receive buffer grows by
// `piece` bytes at a time and each pass resumes where the last one stopped. Text runs are
// merged, since a run may arrive in several passes.
std::vector<std::string> ReadInPieces(const std::string& page, size_t piece) {
    std::vector<std::string> items;
    std::string text;
    auto flushText = [&] {
        if (!text.empty()) items.push_back("text:" + text);
        text.clear();
    };
    // One memory stream is the receive buffer: each piece is written at its end, then the position
    // returns to where the last pass stopped.
    TMemoryStream input;
    int64_t saved = 0;
    for (size_t fed = 0; fed < page.size();) {
        const size_t size = std::min(piece, page.size() - fed);
        input.Seek(0, SeekOrigin::End);
        input.WriteString(std::string_view(page).substr(fed, size));
        fed += size;
        input.SetPosition(saved);
        // An unfinished tag throws and ends the pass; the failed ReadNextTag keeps the position on
        // its "<", so the next pass starts there, and text already read waits in text to join the
        // next run.
        while (!input.AtEnd()) {
            text += ReadTextBeforeTag(input);
            std::string tag;
            try {
                tag = ReadNextTag(input);
            } catch (const EHTMLTagNotFound&) {
                break;
            }
            // Pending text is flushed only once a whole tag follows, so a run split over passes
            // stays one item.
            flushText();
            items.push_back("tag:" + tag);
        }
        saved = input.Position();
    }
    flushText();
    return items;
}

TEST(TagScanner, APageArrivingInPiecesYieldsTheSameTagsAndTexts) {
    // Feeding the page whole or 1, 2, 7 or 64 bytes at a time must give the same items; the quoted
    // ">" in title='q>r' still ends its tag, and the trailing " x < y" yields only " x ", since
    // that "<" never finds a ">".
    const std::string page = "<!DOCTYPE html>\n<p class=\"x\">a &lt; b<a href=\"x y.html\" "
                             "title='q>r'>link</a><>\n<!-- note <b>bold</b> -> not yet -->"
                             "<img src=a.gif alt=\"my HREF\"><!---->end<!-- last --> x < y";
    const std::vector<std::string> expected = {
        "tag:!DOCTYPE html",
        "text:\n",
        "tag:p class=\"x\"",
        "text:a &lt; b",
        "tag:a href=\"x y.html\" title='q",
        "text:r'>link",
        "tag:/a",
        "tag:",
        "text:\n",
        "tag:!-- note <b>bold</b> -> not yet --",
        "tag:img src=a.gif alt=\"my HREF\"",
        "tag:!----",
        "text:end",
        "tag:!-- last --",
        "text: x ",
    };
    for (size_t piece : {page.size(), size_t{1}, size_t{2}, size_t{7}, size_t{64}})
        EXPECT_EQ(ReadInPieces(page, piece), expected) << "pieces of " << piece;
}

} // namespace
