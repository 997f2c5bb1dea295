/*
 * Tests TMessageTable: the built-in texts every table starts with, its bounds checks, how LoadFrom
 * maps number ranges of a TLanguage onto entries, and how Reset undoes that. It also covers Msg,
 * which formats from the installed table or from the built-in texts when none is installed, and
 * FormatText, which fills the placeholders.
 */
#include "services/MessageTable.h"

#include "services/LangLoader.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace glimar;

namespace {

// Installs a table of its own for one test and puts back whatever was installed before.
class InstalledTable {
public:
    // Members are built in declaration order, so table exists before its address is installed. The
    // destructor body runs before table is destroyed, so the earlier table is back in place before
    // this one goes away.
    InstalledTable() : previous_(InstallMessageTable(&table)) {}
    ~InstalledTable() { InstallMessageTable(previous_); }
    TMessageTable table;

private:
    TMessageTable* previous_;
};

// Builds a TLanguage from the given lines instead of reading a file.
TLanguage LanguageFrom(std::string_view content) {
    TLanguage language("test.lng");
    language.LoadFromText(content);
    return language;
}

} // namespace

TEST(MessageTable, StartsWithTheBuiltInTexts) {
    struct Case {
        int index;
        const char* text;
    };
    // Some literals are split right after a \x escape because a hex escape takes every hex digit
    // that follows it, so a following 'e' or 'c' would otherwise become part of the byte.
    static constexpr Case cases[] = {
        {msgNoProjectSelected, "Es wurde noch kein Projekt ausgew\xC3\xA4hlt!"},
        {msgConfirmUrl, "Sind sie sicher, da\xC3\x9F die angegebene URL richtig ist?"},
        {msgUpdateChanges, "\xC3\x84nderungen durch Update auf Version %s"},
        {25, ""},
        {msgColumnSize, "Gr\xC3\xB6\xC3\x9F"
                        "e"},
        {36, ""},
        {37, ""},
        {msgChangeUrlWarning,
         "Es macht im allgemeinen keinen Sinn, die URL eines bereits heruntergeladenen Projektes "
         "nachtr\xC3\xA4glich zu \xC3\xA4ndern! Falls sie trotzdem weitermachen wollen, sollten "
         "sie anschlie\xC3\x9F"
         "end \"Projekt Daten zur\xC3\xBC"
         "cksetzen\" aus dem \"Projekte\"-Men\xC3\xBC ausf\xC3\xBChren!"},
        {msgPasswordsLocked, "Cannot edit passwords as a download is running! Please close all "
                             "downloads before trying to edit..."},
        {msgError, "Fehler"},
        {msgDownloadStarted, "Download wurde begonnen"},
        {msgSavingProjectData, "Saving project\xC2\xB4s data..."},
        {msgClientError,
         "HTTP client #%d encountered an error: %s. Please check your internet connection!"},
        {msgDownloadingFilteredOnly, "Links filtered out last download were selected to be "
                                     "downloaded. Downloading only these files..."},
        {msgLinkWasOn, "link was on"},
        {msgNoPage, "no page"},
    };
    TMessageTable table;
    for (const auto& c : cases) {
        EXPECT_EQ(table.Text(c.index), c.text) << c.index;
        // DefaultMessage gives the same built-in text as a fresh table, without needing a table.
        EXPECT_EQ(DefaultMessage(c.index), c.text) << c.index;
    }
    int empty = 0;
    for (int i = 0; i < MessageCount; ++i)
        empty += table.Text(i).empty();
    // Counting over every entry makes sure no other built-in text is empty. The shipped-language
    // test skips empty entries as unused.
    EXPECT_EQ(empty, 3); // only 25, 36 and 37 have no text
}

TEST(MessageTable, RejectsIndicesOutsideTheTable) {
    TMessageTable table;
    // Both ends are checked. -1 and MessageCount, one past the last entry, throw std::out_of_range
    // for reading, writing and Msg alike.
    EXPECT_THROW(table.Text(-1), std::out_of_range);
    EXPECT_THROW(table.Text(MessageCount), std::out_of_range);
    EXPECT_THROW(table.SetText(MessageCount, "x"), std::out_of_range);
    EXPECT_THROW(Msg(MessageCount), std::out_of_range);
}

TEST(MessageTable, TakesTwoRangesFromALanguageAndBlanksWhatItLacks) {
    // No string 612 (entry 62) and no string 1; strings for 49, 82 and 83 must be ignored.
    const TLanguage language = LanguageFrom("0=No project\n"
                                            "48=Status\n"
                                            "49=replaced 49\n"
                                            "82=replaced 82\n"
                                            "83=replaced 83\n"
                                            "599=outside\n"
                                            "600=Error\n"
                                            "631=Only these\n"
                                            "632=outside\n");
    TMessageTable table;
    // String 48 reaches msgColumnDownloadStatus, and strings 600 to 631 reach the engine entries,
    // while 599 and 632 fall outside. Within the ranges a missing string blanks its entry: string
    // 1 for msgEnterDestination and 612 for msgDownloadStarted. msgPasswordsLocked and the entries
    // after the engine range keep their built-in texts.
    table.LoadFrom(language);
    struct Case {
        int index;
        std::string_view text;
    };
    const Case cases[] = {
        {msgNoProjectSelected, "No project"},
        {msgEnterDestination, ""},
        {msgColumnDownloadStatus, "Status"},
        {msgPasswordsLocked, DefaultMessage(msgPasswordsLocked)},
        {msgError, "Error"},
        {msgDownloadStarted, ""},
        {msgDownloadingFilteredOnly, "Only these"},
        {msgLinkWasOn, "link was on"},
        {msgNoPage, "no page"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Text(c.index), c.text) << c.index;

    // Reset puts every entry back to its built-in text, the blanked ones included.
    table.Reset();
    for (int i = 0; i < MessageCount; ++i)
        EXPECT_EQ(table.Text(i), DefaultMessage(i)) << i;
}

TEST(MessageTable, MsgReadsTheInstalledTableOrTheBuiltInTexts) {
    // With no table installed, Msg falls back to the built-in texts. The table installed before
    // this test is kept and put back at its end.
    TMessageTable* const previous = InstallMessageTable(nullptr);
    EXPECT_EQ(Msg(msgDownloadStarted), "Download wurde begonnen");
    {
        // A freshly installed table starts with the built-in texts, so msgFileDownloaded, which is
        // left untouched, still formats the German text.
        InstalledTable installed;
        installed.table.SetText(msgDownloadStarted, "Download started");
        installed.table.SetText(msgReceiveResumed, "Resumed %s");
        EXPECT_EQ(InstalledMessageTable(), &installed.table);
        EXPECT_EQ(Msg(msgDownloadStarted), "Download started");
        EXPECT_EQ(Msg(msgReceiveResumed, "http://a/b.html"), "Resumed http://a/b.html");
        EXPECT_EQ(Msg(msgFileDownloaded, "b.gif", 1536),
                  "b.gif (1536 Bytes) wurde heruntergeladen");
    }
    // The InstalledTable destructor restored the nullptr installed at the start of the test.
    EXPECT_EQ(InstalledMessageTable(), nullptr);
    EXPECT_EQ(Msg(msgDownloadStarted), "Download wurde begonnen");
    InstallMessageTable(previous);
}

TEST(MessageTable, FormatFillsPlaceholdersInOrderAndTrustsNoFormat) {
    struct Case {
        const char* format;
        const char* expected;
    };
    static constexpr Case cases[] = {
        {"%s (%d Bytes) wurde heruntergeladen", "a.html (42 Bytes) wurde heruntergeladen"},
        {"HTTP client #%d encountered an error: %s.",
         "HTTP client #a.html encountered an error: 42."},
        {"100%% of %s", "100% of a.html"},
        {"%s %d %s %d", "a.html 42 %s %d"}, // more placeholders than arguments
        {"no placeholders", "no placeholders"},
        {"%x %n %s", "%x %n a.html"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(c.format, {"a.html", 42}), c.expected) << c.format;
    // Integer arguments print in full as 64-bit values: 1 << 40 prints as 1099511627776, and -1
    // keeps its sign.
    EXPECT_EQ(FormatText("%d/%d", {-1, std::int64_t{1} << 40}), "-1/1099511627776");
}
