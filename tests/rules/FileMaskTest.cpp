#include "rules/FileMask.h"

#include <array>
#include <gtest/gtest.h>

using namespace glimar;

namespace {

struct MaskCase {
    const char* Subject;
    const char* Mask;
    bool Expected;
};

constexpr std::array<MaskCase, 32> MaskCases{{
    {"pic.gif", "*.gif", true},
    {"pic.GIF", "*.gif", true}, // letters without regard to case
    {"PIC.gif", "pic.*", true},
    {"pic.gif.txt", "*.gif", false}, // the whole subject must match
    {"xpic.gif", "pic.gif", false},
    {"", "*", true}, // "*" also stands for nothing
    {"", "", true},
    {"a", "", false},
    {"", "?", false},
    {"abc", "a?c", true},
    {"ac", "a?c", false}, // "?" is exactly one character
    {"abbc", "a?c", false},
    {"a/b/c.html", "a*c.html", true}, // "*" crosses "/"
    {"aXbXc", "*X*X*", true},
    {"aXb", "*X*X*", false},
    {"mississippi", "*sip*", true},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*x*", false},
    {"img7.gif", "img[0-9].gif", true},
    {"imgx.gif", "img[0-9].gif", false},
    {"imgx.gif", "img[!0-9].gif", true},
    {"img7.gif", "img[!0-9].gif", false},
    {"B", "[a-c]", true}, // sets ignore case too
    {"b", "[A-C]", true},
    {"d", "[a-c]", false},
    {"-", "[a-]", true}, // a "-" at the end of a set is itself
    {"-", "[-a]", true},
    {"c", "[abc]", true},
    {"!", "[!a]", true},
    {"text/html", "text/*", true},
    {"text/html; charset=x", "text/html", false},
    {"\xe4\xf6.txt", "\xe4?.txt", true}, // bytes beyond ASCII compare as they are
}};

} // namespace

TEST(FileMask, MatchesTheWholeSubject) {
    for (const MaskCase& c : MaskCases) {
        EXPECT_EQ(MatchesMask(c.Subject, c.Mask), c.Expected)
            << "subject '" << c.Subject << "' mask '" << c.Mask << "'";
    }
}

TEST(FileMask, UnreadableMasksRaise) {
    for (const char* mask : {"[abc", "img[0-9.gif", "[]", "[!]", "x["}) {
        EXPECT_THROW(TFileMask{mask}, EMaskError) << mask;
    }
    try {
        TFileMask mask("ab[c");
        FAIL() << "no error";
    } catch (const EMaskError& error) {
        EXPECT_EQ(error.Message(), "'ab[c' is not a valid mask (position 3)");
    }
}

TEST(FileMask, ManyStarsStayQuick) {
    // Backtracking over every "*" would take ages here; the matcher is linear per star.
    const std::string subject(5000, 'a');
    EXPECT_FALSE(MatchesMask(subject, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchesMask(subject + "b", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}
