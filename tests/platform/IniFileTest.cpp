/*
 * Tests TIniFile, an in-memory INI store that loads from and writes back to a named file, and the
 * rectangle helpers built on it. Each test either builds the store on a path inside a TempHome
 * directory and writes it with UpdateFile, or gives it an empty name, fills it with SetText and
 * checks the result with Text. Section and key names match without regard to case in reads, writes
 * and existence checks. The text keeps the spelling a name had when it was first written. Reads
 * return the caller's default whenever a value is missing or does not parse.
 */
#include "platform/IniFile.h"

#include "base/FailureText.h"
#include "platform/Paths.h"
#include "support/TempHome.h"

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace glimar;
namespace fs = std::filesystem;

namespace {

// Builds the name TIniFile expects as system path text for a file under the temporary home; the
// file itself is not created here.
std::string IniText(const test::TempHome& home, const std::string& name) {
    return SystemPathText(home.Path() / name);
}

} // namespace

TEST(IniFile, RoundTripKeepsNamesAsWrittenAndFindsThemInAnyCase) {
    test::TempHome home;
    const std::string name = IniText(home, "HttpGlimar.ini");
    {
        TIniFile ini(name);
        ini.WriteInteger("TimeOut", "TimeOut-Length", 20);
        ini.WriteInteger("TimeOut", "Number Of Tries", 3);
        ini.WriteBool("TimeOut", "TimeOut-Enabled", true);
        ini.WriteBool("Proxy", "Proxy-Enabled", false);
        ini.WriteString("Proxy", "Proxy-Server", "proxy local");
        // Matches the "Number Of Tries" key written above and replaces its value in place, so the
        // expected text shows 4 under the first spelling and at the first position.
        ini.WriteInteger("timeout", "number of tries", 4); // same key, other case
        ini.UpdateFile();
    }
    // Booleans are stored as 1 and 0, sections are separated by one blank line, and values are not
    // quoted, so the space in "proxy local" stays as it is.
    EXPECT_EQ(test::TempHome::ReadFile(NativePath(name)), "[TimeOut]\n"
                                                          "TimeOut-Length=20\n"
                                                          "Number Of Tries=4\n"
                                                          "TimeOut-Enabled=1\n"
                                                          "\n"
                                                          "[Proxy]\n"
                                                          "Proxy-Enabled=0\n"
                                                          "Proxy-Server=proxy local\n");
    const TIniFile ini(name);
    EXPECT_EQ(ini.ReadInteger("TIMEOUT", "number of tries", 0), 4);
    EXPECT_EQ(ini.ReadInteger("TimeOut", "TimeOut-Length", 0), 20);
    EXPECT_TRUE(ini.ReadBool("TimeOut", "TimeOut-Enabled", false));
    EXPECT_FALSE(ini.ReadBool("Proxy", "Proxy-Enabled", true));
    EXPECT_EQ(ini.ReadString("proxy", "proxy-server", ""), "proxy local");
    // ReadSection returns the key names in file order with their stored spelling, in whatever case
    // the section was asked for.
    EXPECT_EQ(ini.ReadSection("timeout"),
              (std::vector<std::string>{"TimeOut-Length", "Number Of Tries", "TimeOut-Enabled"}));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"TimeOut", "Proxy"}));
}

TEST(IniFile, MissingFileAndMissingKeysGiveTheDefaults) {
    test::TempHome home;
    const TIniFile ini(IniText(home, "none.ini"));
    EXPECT_EQ(ini.ReadString("Settings", "strFavOther", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("Settings", "NumberOfThreads", 5), 5);
    EXPECT_TRUE(ini.ReadBool("Settings", "bFavStandard", true));
    EXPECT_FALSE(ini.SectionExists("Settings"));
    EXPECT_TRUE(ini.ReadSection("Settings").empty());
    // Reading alone must not create the file.
    EXPECT_FALSE(fs::exists(home.Path() / "none.ini"));
}

TEST(IniFile, IntegersAndBooleansReadOnlyNumbers) {
    struct Case {
        const char* stored;
        int integer; // read with the default 7
        bool flag;   // read with the default true
    };
    // Each row gives a stored text, the integer read from it with default 7 and the flag read with
    // default true. Only a whole decimal number is accepted: it may have one sign and surrounding
    // spaces and must lie within int range. "2147483648" is one past INT_MAX and so gives the
    // default. A flag with default true comes out false only when the stored number is zero.
    static constexpr Case cases[] = {
        {"42", 42, true},
        {"-5", -5, true},
        {"+5", 5, true},
        {"0", 0, false},
        {"  12  ", 12, true},
        {"12abc", 7, true},
        {"", 7, true},
        {"abc", 7, true},
        {"0x10", 7, true},
        {"+-1", 7, true},
        {"--1", 7, true},
        {"1.5", 7, true},
        {"2147483647", INT_MAX, true},
        {"2147483648", 7, true},
        {"-2147483648", INT_MIN, true},
    };
    // An empty name gives a store with no file behind it, and each row overwrites the same key.
    TIniFile ini("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ini.WriteString("S", "K", c.stored);
        EXPECT_EQ(ini.ReadInteger("S", "K", 7), c.integer);
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.flag);
        // No row stores 7, so an integer of 7 marks a value that did not parse; with default false
        // the flag is therefore true exactly when a nonzero number was read.
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.integer != 7 && c.integer != 0);
    }
}

TEST(IniFile, ForeignFileKeepsItsCommentsAndNewKeysJoinTheirSection) {
    TIniFile ini("");
    // The loaded text has extra bytes before its first comment, CR LF line ends and spaces around
    // a key and its value. Text below shows the leading bytes and every CR dropped and the spaces
    // trimmed, while the comment lines are kept.
    ini.SetText("\xEF\xBB\xBF; written by hand\r\n"
                "[Settings]\r\n"
                "  NumberOfThreads = 8 \r\n"
                "; a comment = not a key\r\n"
                "\r\n"
                "[Languages]\r\n"
                "Language=Deutsch\r\n");
    EXPECT_EQ(ini.ReadInteger("settings", "numberofthreads", 5), 8);
    // A line opening with ';' is a comment even when it holds '=', so it yields no key.
    EXPECT_FALSE(ini.ValueExists("Settings", "; a comment"));
    // A new key goes after the last line of its section, here after the comment and before the
    // blank separator line.
    ini.WriteBool("Settings", "AutoCheckForUpdates", false);
    ini.WriteString("Languages", "Language", "English");
    // A new section is appended at the end after one blank line. The CR and LF in the value each
    // become a space, giving "dial  now", so the value stays on one line.
    ini.WriteString("Dial-Up", "ConnScript", "dial\r\nnow");
    EXPECT_EQ(ini.Text(), "; written by hand\n"
                          "[Settings]\n"
                          "NumberOfThreads=8\n"
                          "; a comment = not a key\n"
                          "AutoCheckForUpdates=0\n"
                          "\n"
                          "[Languages]\n"
                          "Language=English\n"
                          "\n"
                          "[Dial-Up]\n"
                          "ConnScript=dial  now\n");
}

TEST(IniFile, EraseSectionDeleteKeyAndExistence) {
    TIniFile ini("");
    // "[a]" repeats section A in another case. ReadSections reports it once, with the first
    // spelling, and ValueExists finds y through either header.
    ini.SetText("[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nw=4\n");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(ini.ValueExists("a", "Y"));
    ini.DeleteKey("A", "y");
    EXPECT_FALSE(ini.ValueExists("A", "y"));
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    // Erasing "a" removes both the [A] and the [a] blocks, leaving only [B].
    ini.EraseSection("a");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.Text(), "[B]\nz=3\n");
    // Erasing a missing section or deleting a key from one changes nothing and throws nothing.
    ini.EraseSection("missing");
    ini.DeleteKey("missing", "k");
    EXPECT_EQ(ini.Text(), "[B]\nz=3\n");
}

TEST(IniFile, UpdateFileReplacesTheFileWholeAndReportsFailure) {
    test::TempHome home;
    const std::string name = IniText(home, "deep/folder/settings.ini");
    TIniFile ini(name);
    ini.WriteString("Proxy", "Proxy-PassWord", "c2VjcmV0");
    ini.UpdateFile();
    // UpdateFile created the missing deep/folder directories and gave the file mode 0600.
    struct stat info {};
    ASSERT_EQ(::stat((home.Path() / "deep/folder/settings.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // it holds passwords
    ::chmod((home.Path() / "deep/folder/settings.ini").c_str(), 0640);
    ini.WriteString("Proxy", "Proxy-PassWord", "");
    ini.UpdateFile();
    ASSERT_EQ(::stat((home.Path() / "deep/folder/settings.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // the group loses its rights when rewritten
    EXPECT_EQ(test::TempHome::ReadFile(home.Path() / "deep/folder/settings.ini"),
              "[Proxy]\nProxy-PassWord=\n");
    // UpdateFile replaces the file whole; listing the folder afterwards checks that only the
    // target file is there.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.Path() / "deep/folder"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"}); // no temporary file left

    home.WriteFile("plain", "");
    // The expected message shows that the backslash acts as a directory separator, so the regular
    // file "plain" would have to be a directory and the write fails.
    const std::string blocked = IniText(home, "plain") + "\\x.ini";
    TIniFile unwritable(blocked);
    unwritable.WriteInteger("A", "B", 1);
    try {
        unwritable.UpdateFile();
        ADD_FAILURE() << "writing below a file succeeded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "cannot write " + PathText(NativePath(blocked)) + ": Not a directory");
    }
}

TEST(IniFile, RectanglesUseFourKeysInTheirOrderAndDefaultToZero) {
    TIniFile ini("");
    const TRect rect{10, 20, 640, -5}; // Left, Top, Right, Bottom
    // WriteRectToIni stores the keys "<name>.Top", "<name>.Left", "<name>.Right" and
    // "<name>.Bottom" in that order, although TRect lists Left first.
    WriteRectToIni(ini, "Docking-Settings", "QueueBox", rect);
    EXPECT_EQ(ini.ReadSection("Docking-Settings"),
              (std::vector<std::string>{"QueueBox.Top", "QueueBox.Left", "QueueBox.Right",
                                        "QueueBox.Bottom"}));
    EXPECT_EQ(ini.ReadInteger("Docking-Settings", "QueueBox.Top", 0), 20);
    EXPECT_EQ(ReadRectFromIni(ini, "Docking-Settings", "QueueBox"), rect);
    // Each missing key reads as 0: a name never written gives an empty TRect, and deleting only
    // Right gives {10, 20, 0, -5}.
    EXPECT_EQ(ReadRectFromIni(ini, "Docking-Settings", "LogBox"), TRect{});
    ini.DeleteKey("Docking-Settings", "QueueBox.Right");
    EXPECT_EQ(ReadRectFromIni(ini, "Docking-Settings", "QueueBox"), (TRect{10, 20, 0, -5}));
}
