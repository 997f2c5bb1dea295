/*
 * Checks how one failure line is joined from a prefix, a subject and a reason, and how exceptions
 * become reason texts. The table covers an empty prefix, a handler name that goes on its own line
 * before a CRLF, and a lead-in that the rest runs straight on from. An empty reason leaves the
 * subject with no trailing joint. FailureReason keeps the message of the program's own Exception
 * and gives fixed phrases for standard library errors. PathText tidies a path for such lines.
 */
#include "base/FailureText.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace glimar;

TEST(FailureText, JoinsPrefixSubjectAndReasonOneWayEverywhere) {
    struct Case {
        std::string_view prefix, what, why, line;
    };
    static const Case cases[] = {
        {"", "cannot fetch http://h/a", "Connection refused",
         "cannot fetch http://h/a: Connection refused"},
        // A handler's name heads the line on its own.
        {"TDownloadThread.RequestDone", "cannot finish http://h/a", "disk full",
         "TDownloadThread.RequestDone\r\ncannot finish http://h/a: disk full"},
        {"TDownloadThread.LocationChanged()", "", "not enough memory",
         "TDownloadThread.LocationChanged()\r\nnot enough memory"},
        // A lead-in brings its own joint and runs on.
        {"Error autosaving project´s data: ", "cannot write /x/p.dat", "No space left on device",
         "Error autosaving project´s data: cannot write /x/p.dat: No space left on device"},
        {"While removing client No (3):", "", "gone", "While removing client No (3):gone"},
        {"Server sent invalid date: Sun, 06 Foo 1994->", "", "Invalid Monthname: Foo",
         "Server sent invalid date: Sun, 06 Foo 1994->Invalid Monthname: Foo"},
        // No reason: the subject alone, without a dangling joint.
        {"", "404 Not Found http://h/x link was on no page", "",
         "404 Not Found http://h/x link was on no page"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The three inputs joined with bars name the failing case.
        SCOPED_TRACE(std::string(c.prefix) + "|" + std::string(c.what) + "|" + std::string(c.why));
        EXPECT_EQ(FailureLine(c.prefix, c.what, c.why), c.line);
        // With an empty prefix, the two-argument form must give the same line as the
        // three-argument form.
        if (c.prefix.empty()) {
            EXPECT_EQ(FailureLine(c.what, c.why), c.line);
        }
    }
}

TEST(FailureText, ReasonsAreInTheProgramsWordsNeverInALibrarys) {
    namespace fs = std::filesystem;
    const fs::filesystem_error fileError("filesystem error text", fs::path("/x/a"),
                                         std::make_error_code(std::errc::no_space_on_device));
    // A filesystem error's reason is the message of its error code, not the error's own what text.
    EXPECT_EQ(FailureReason(fileError),
              std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_EQ(FailureReason(Exception("Keine Url angegeben, breche ab")),
              "Keine Url angegeben, breche ab");
    EXPECT_EQ(FailureReason(std::bad_alloc()), "not enough memory");
    // Both number-parsing errors map to the same phrase. Any other logic_error gets the generic
    // internal-error phrase.
    EXPECT_EQ(FailureReason(std::invalid_argument("stoll")), "a number could not be read");
    EXPECT_EQ(FailureReason(std::out_of_range("stoll")), "a number could not be read");
    EXPECT_EQ(FailureReason(std::logic_error("std::vector")), "an unexpected internal error");
    // Doubled slashes and "." segments are removed.
    EXPECT_EQ(PathText("/x//site/./127.0.0.1"), "/x/site/127.0.0.1");
}
