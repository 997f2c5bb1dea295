// The whole-tree comparison itself: engine tests lean on it to see every file of a run.
#include "support/FileTree.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace glimar::test;

namespace {

// Each test starts from the same copy: two files and one empty folder below "copy/h", plus a file
// beside the copy that must never show up in it.
struct FileTreeCheck : ::testing::Test {
    TempHome home;
    std::filesystem::path folder = home.Path() / "copy";

    FileTreeCheck() {
        home.WriteFile("copy/h/index.html", "<p>index</p>");
        // The length is given because the bytes hold a NUL, which would end a plain C string right
        // after "GIF".
        home.WriteFile("copy/h/a/b.gif", std::string("GIF\0\x01\xff", 6));
        std::filesystem::create_directories(folder / "h" / "empty");
        home.WriteFile("beside.txt", "not below the folder");
    }
    // Checks that the comparison fails and returns its message, so a test can compare the whole
    // text.
    std::string Failure(FileTree expected) {
        const ::testing::AssertionResult result = TreeIs(folder, std::move(expected));
        EXPECT_FALSE(result);
        return result.message();
    }
};

TEST_F(FileTreeCheck, ReadsEveryFileAndEmptyFolderSortedWithSlashes) {
    const FileTree expected = {{"h/a/b.gif", std::string("GIF\0\x01\xff", 6)},
                               {"h/empty/", ""},
                               {"h/index.html", "<p>index</p>"}};
    // The table comes back sorted by path, with the empty folder listed and ending in "/".
    EXPECT_EQ(ReadTree(folder), expected);
    // The order of the table does not matter.
    EXPECT_TRUE(TreeIs(folder, {expected[2], expected[0], expected[1]}));
}

TEST_F(FileTreeCheck, NamesEveryMissingExtraAndDifferentFile) {
    // Only the last byte of the GIF differs, so the difference is placed at byte 5. The lines
    // follow path order (b.gif, gone.html, index.html) and not the kind of difference.
    const std::string message = Failure({{"h/a/b.gif", std::string("GIF\0\x01\xfe", 6)},
                                         {"h/empty/", ""},
                                         {"h/gone.html", "gone"}});
    EXPECT_EQ(message, "the files below " + folder.string() +
                           " are not the expected ones:"
                           "\n  different: h/a/b.gif from byte 5"
                           "\n    expected: \"GIF\\x00\\x01\\xfe\""
                           "\n    actual:   \"GIF\\x00\\x01\\xff\""
                           "\n  missing: h/gone.html \"gone\""
                           "\n  extra:   h/index.html \"<p>index</p>\"");
}

// Leaving the empty folder out of the table makes it an extra entry, shown as "(folder)" instead
// of a content.
TEST_F(FileTreeCheck, AnEmptyFolderCountsAsAnEntry) {
    EXPECT_EQ(
        Failure({{"h/a/b.gif", std::string("GIF\0\x01\xff", 6)}, {"h/index.html", "<p>index</p>"}}),
        "the files below " + folder.string() +
            " are not the expected ones:\n  extra:   h/empty/ (folder)");
}

// The contents first differ at byte 1000, where "\r" stands against "\n". The window then starts
// 16 bytes earlier, at 984, so both sides show sixteen "a" before the escaped rest and end with
// their lengths, 1004 and 1005.
TEST_F(FileTreeCheck, ALongContentIsShownAroundItsFirstDifference) {
    std::string body(1000, 'a');
    home.WriteFile("copy/h/index.html", body + "\r\nend");
    const std::string message = Failure({{"h/a/b.gif", std::string("GIF\0\x01\xff", 6)},
                                         {"h/empty/", ""},
                                         {"h/index.html", body + "\nend"}});
    EXPECT_NE(message.find("\n  different: h/index.html from byte 1000"
                           "\n    expected: ...\"" +
                           std::string(16, 'a') + "\\nend\" (1004 bytes)" +
                           "\n    actual:   ...\"" + std::string(16, 'a') +
                           "\\r\\nend\" (1005 bytes)"),
              std::string::npos)
        << message;
}

// With no offset, 100 bytes show their first 60 and a trailing "..."; from byte 90 the window
// starts at 74 and holds the last 26.
TEST(FileTreeShorten, CutsLongTextsAndSaysTheirLength) {
    EXPECT_EQ(Shorten("tab\there \"q\" \\"), "\"tab\\there \\\"q\\\" \\\\\"");
    EXPECT_EQ(Shorten(std::string(100, 'x')), "\"" + std::string(60, 'x') + "\"... (100 bytes)");
    EXPECT_EQ(Shorten(std::string(100, 'x'), 90),
              "...\"" + std::string(26, 'x') + "\" (100 bytes)");
}

// The duplicate is reported before the folder is examined; the second call points at a plain file,
// which fails as no folder.
TEST_F(FileTreeCheck, AnExpectedTableNamingAFileTwiceOrNoFolderFails) {
    EXPECT_EQ(Failure({{"h/index.html", "1"}, {"h/index.html", "2"}}),
              "the expected tree names h/index.html twice");
    const ::testing::AssertionResult result = TreeIs(home.Path() / "beside.txt", {});
    EXPECT_FALSE(result);
    EXPECT_EQ(std::string(result.message()),
              (home.Path() / "beside.txt").string() + " is no folder");
}

} // namespace
