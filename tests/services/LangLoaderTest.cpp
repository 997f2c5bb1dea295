/*
 * Tests the language files: how TLanguage parses number=text lines, how TLangLoader finds .lng
 * files in the user's data home and in the shipped folder, and how it fills a TMessageTable from
 * the selected file. It also checks that the shipped English and German files carry every string
 * that is loaded from them. Each test gets its own TempHome, and the loader's LanguageFolder()
 * points into that home, so files written through it are the user's languages.
 */
#include "services/LangLoader.h"

#include "services/MessageTable.h"
#include "support/TempHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace glimar;

namespace fs = std::filesystem;

TEST(Language, ParsesLinesEscapesAndCommentsAndSkipsMalformedLines) {
    TLanguage language("test.lng");
    language.LoadFromText("\xEF\xBB\xBF"
                          "1=One\n"
                          "; 2=commented out\n"
                          "   ;3=indented comment\n"
                          "\n"
                          "4=first\\nsecond\n"
                          "5=C:\\temp\\\\x\n"
                          "6=a=b\n"
                          "abc=not a number\n"
                          "=no number\n"
                          "-7=negative\n"
                          "1234567890=too large\n"
                          "no equals sign\n"
                          " 8 = spaced\n"
                          "9=crlf\r\n"
                          "10=\n"
                          "11=old\n"
                          "11=new\n"
                          "12=ends with \\\n"
                          "13=\xC3\x84nderung %s\n"
                          "14=last line without break");
    struct Case {
        int number;
        const char* text;
    };
    // Entry 8 shows that blanks around the number are allowed, but the text keeps the blank after
    // '='. Numbers 0 and -1 were never defined and read as empty, like any unknown number.
    static constexpr Case cases[] = {
        {1, "One"},
        {2, ""},
        {3, ""},
        {4, "first\nsecond"},
        {5, "C:\\temp\\x"},
        {6, "a=b"},
        {7, ""},
        {8, " spaced"},
        {9, "crlf"},
        {10, ""},
        {11, "new"},
        {12, "ends with \\"},
        {13, "\xC3\x84nderung %s"},
        {14, "last line without break"},
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language.GetString(c.number), c.text) << c.number;
}

// Both a missing file and a directory with the same name raise ELanguageLoadException with the
// same message. ADD_FAILURE runs only when Load returns normally.
TEST(Language, MissingOrUnreadableFileRaises) {
    test::TempHome home;
    fs::create_directories(home.Path() / "folder.lng");
    for (const fs::path& path : {home.Path() / "none.lng", home.Path() / "folder.lng"}) {
        TLanguage language(path.string());
        try {
            language.Load();
            ADD_FAILURE() << path;
        } catch (const ELanguageLoadException& error) {
            EXPECT_STREQ(error.what(), "Can not load language file!");
        }
    }
}

// Only regular files whose name ends exactly in .lng count. The text file, the upper-case
// extension and the folder named .lng are all left out.
TEST(LangLoader, ListsLanguageFilesByName) {
    test::TempHome home;
    home.WriteFile("languages/Zulu.lng", "1=z\n");
    home.WriteFile("languages/Alpha.lng", "1=a\n");
    home.WriteFile("languages/readme.txt", "not a language");
    home.WriteFile("languages/Upper.LNG", "other case is another extension here");
    fs::create_directories(home.Path() / "languages" / "Folder.lng");

    TMessageTable table;
    TLangLoader loader(table);
    EXPECT_EQ(loader.LangPath, "languages\\");
    EXPECT_EQ(loader.LanguageFolder(), home.Path() / "languages");
    // Names are gathered only by Loaded(). The shipped Deutsch and English are sorted in among the
    // user's Alpha and Zulu, and FileNames() gives the file of each name in the same order.
    loader.Loaded();
    // The user's languages come beside the shipped ones.
    const fs::path shipped = loader.LanguageFolders().at(1);
    EXPECT_EQ(loader.Names(), (std::vector<std::string>{"Alpha", "Deutsch", "English", "Zulu"}));
    EXPECT_EQ(loader.FileNames(),
              (std::vector<std::string>{(home.Path() / "languages" / "Alpha.lng").string(),
                                        (shipped / "Deutsch.lng").string(),
                                        (shipped / "English.lng").string(),
                                        (home.Path() / "languages" / "Zulu.lng").string()}));
}

TEST(LangLoader, SelectingFillsTheTableAndAFailureLeavesTheBuiltInTexts) {
    test::TempHome home;
    // No string 612: entry 62 turns empty under this language.
    home.WriteFile("languages/Test.lng", "; a test language\n"
                                         "0=Nothing selected\n"
                                         "49=never used\n"
                                         "600=Failure\n");
    TMessageTable table;
    TLangLoader loader(table);

    // Entry msgNoProjectSelected takes string 0 and msgError takes string 600. msgDownloadStarted
    // has no string in the file, so it becomes empty. msgPasswordsLocked keeps its built-in text,
    // and string 49 is used nowhere.
    loader.SelectLanguage("Test");
    ASSERT_NE(loader.Current(), nullptr);
    EXPECT_EQ(loader.Current()->FileName, (home.Path() / "languages" / "Test.lng").string());
    EXPECT_EQ(table.Text(msgNoProjectSelected), "Nothing selected");
    EXPECT_EQ(table.Text(msgError), "Failure");
    EXPECT_EQ(table.Text(msgDownloadStarted), "");
    EXPECT_EQ(table.Text(msgPasswordsLocked), DefaultMessage(msgPasswordsLocked));

    // The cases are an unknown name, a relative path, an empty name and a name with a folder part,
    // and each one throws. After each failure no language is current and every entry is back to
    // its built-in text, including the ones Test had replaced.
    for (const char* name : {"Missing", "../languages/Test", "", "languages\\Test"}) {
        EXPECT_THROW(loader.SelectLanguage(name), ELanguageLoadException) << name;
        EXPECT_EQ(loader.Current(), nullptr) << name;
        for (int i = 0; i < MessageCount; ++i)
            EXPECT_EQ(table.Text(i), DefaultMessage(i)) << i;
    }
}

// The shipped language files must carry every string the program loads from them, with the
// same placeholders as the built-in texts.
namespace {

// Collects the letter of each %s and %d in order, so "%s (%d bytes)" gives "sd". A '%' in the last
// position has no letter after it and is passed over by the loop bound.
std::string Placeholders(std::string_view text) {
    std::string result;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) {
            result += text[i + 1];
            ++i;
        }
    }
    return result;
}

// Loads a file from the source tree's languages folder. Load throws ELanguageLoadException when
// the file is absent, which fails the test.
TLanguage Shipped(const char* name) {
    TLanguage language((fs::path(GLIMAR_SOURCE_DIR) / "languages" / name).string());
    language.Load();
    return language;
}

} // namespace

TEST(ShippedLanguages, CarryEveryStringWithTheRightPlaceholders) {
    const TLanguage english = Shipped("English.lng");
    const TLanguage deutsch = Shipped("Deutsch.lng");
    int checked = 0;
    for (const TLanguage* language : {&english, &deutsch}) {
        for (int entry = 0; entry < MessageCount; ++entry) {
            // msgPasswordsLocked and the entries past LastEngineMessage are never taken from a
            // language file, so they are not required here.
            if (entry == msgPasswordsLocked || entry > LastEngineMessage) continue;
            if (DefaultMessage(entry).empty()) continue; // unused entries
            // Entries below FirstEngineMessage use their own number as the string number, and the
            // rest are shifted. For example, entry 62 reads string 62 + EngineStringOffset, which
            // the selection test shows is string 612.
            const int number = entry < FirstEngineMessage ? entry : entry + EngineStringOffset;
            const std::string text = language->GetString(number);
            EXPECT_FALSE(text.empty()) << language->FileName << " " << number;
            EXPECT_EQ(Placeholders(text), Placeholders(DefaultMessage(entry)))
                << language->FileName << " " << number;
            ++checked;
        }
        // Strings 1800 to 1830 have no built-in entry, so the English file serves as the
        // reference. For English itself the placeholder check compares the file with itself.
        for (int number = 1800; number <= 1830; ++number) {
            EXPECT_FALSE(language->GetString(number).empty())
                << language->FileName << " " << number;
            EXPECT_EQ(Placeholders(language->GetString(number)),
                      Placeholders(english.GetString(number)))
                << number;
            ++checked;
        }
    }
    // For each file the loops count the entries with text in both mapped ranges plus the 31
    // numbers from 1800 to 1830. A different total shows that a range grew or shrank.
    EXPECT_EQ(checked, 2 * (46 + 32 + 31));
    // The German file keeps the German built-in texts byte for byte.
    EXPECT_EQ(deutsch.GetString(612), DefaultMessage(msgDownloadStarted));
    EXPECT_EQ(deutsch.GetString(0), DefaultMessage(msgNoProjectSelected));
}

TEST(ShippedLanguages, AreFoundAndSelectedThroughTheBundledFolder) {
    test::TempHome home; // no languages in the data home: the bundled ones are used
    TMessageTable table;
    TLangLoader loader(table);
    loader.Loaded();
    EXPECT_NE(std::find(loader.Names().begin(), loader.Names().end(), "English"),
              loader.Names().end());
    EXPECT_NE(std::find(loader.Names().begin(), loader.Names().end(), "Deutsch"),
              loader.Names().end());
    // Selecting English replaces the German built-in texts, including the placeholders of
    // msgFileDownloaded.
    loader.SelectLanguage("English");
    EXPECT_EQ(table.Text(msgDownloadStarted), "Download started");
    EXPECT_EQ(table.Text(msgFileDownloaded), "%s (%d bytes) has been downloaded");
}

TEST(ShippedLanguages, StayBesideTheUsersOwnLanguagesInTheDataHome) {
    test::TempHome home;
    home.WriteFile("languages/Klingon.lng", "612=Qapla'\n");
    home.WriteFile("languages/English.lng", "612=My own English\n");
    TMessageTable table;
    TLangLoader loader(table);
    loader.Loaded();
    // The user's English.lng and the shipped one share a name, which is listed only once.
    EXPECT_EQ(loader.Names(), (std::vector<std::string>{"Deutsch", "English", "Klingon"}));
    // The user's file of a shipped name is the one taken.
    EXPECT_EQ(loader.FileNames()[1], (home.Path() / "languages" / "English.lng").string());
    // Each selection refills the whole table. Deutsch comes from the shipped folder and brings
    // back the German text that the user's English had replaced.
    loader.SelectLanguage("English");
    EXPECT_EQ(table.Text(msgDownloadStarted), "My own English");
    loader.SelectLanguage("Deutsch");
    EXPECT_EQ(table.Text(msgDownloadStarted), "Download wurde begonnen");
    loader.SelectLanguage("Klingon");
    EXPECT_EQ(table.Text(msgDownloadStarted), "Qapla'");
}
