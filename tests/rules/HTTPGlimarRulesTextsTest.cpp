/*
 * Checks the table of rule texts. It shows the built-in English strings served by RuleText and
 * DefaultRuleText, and that LoadRuleTexts replaces every entry from a language or restores the
 * built-ins when given nullptr. The texts are global state, so BuiltInTextsAfterwards restores
 * them after each test that loads a language. The shipped English and German language files are
 * compared against the built-in table, number by number.
 */
#include "rules/HTTPGlimarRulesTexts.h"

#include "services/LangLoader.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace glimar;

namespace {

// The language files lie in the languages folder beside the test data directory.
TLanguage ShippedLanguage(const std::string& name) {
    TLanguage language(
        (std::filesystem::path(GLIMAR_TEST_DATA_DIR) / ".." / "languages" / (name + ".lng"))
            .string());
    language.Load();
    return language;
}

// Restores the built-in texts whatever a test did.
struct BuiltInTextsAfterwards {
    // Passing nullptr puts the built-in texts back, so later tests see them whatever this one
    // loaded.
    ~BuiltInTextsAfterwards() { LoadRuleTexts(nullptr); }
};

} // namespace

TEST(RuleTexts, BuiltInUntilALanguageIsApplied) {
    EXPECT_EQ(RuleText(rtMask), "'mask'");
    EXPECT_EQ(RuleText(rtNewRule), "New Rule");
    EXPECT_EQ(RuleText(rtRuleNameColumn), "Name of the Rule");
    EXPECT_EQ(DefaultRuleText(1828), "Copy file to directory %s but keep the path to that file");
    // 1799 and 1831 lie outside the numbers the built-in table covers.
    EXPECT_THROW(DefaultRuleText(1799), std::out_of_range);
    EXPECT_THROW(DefaultRuleText(1831), std::out_of_range);
}

TEST(RuleTexts, ALanguageReplacesEveryEntryAndBlanksMissingOnes) {
    BuiltInTextsAfterwards restore;
    TLanguage language("test.lng");
    // Only two numbers are given, so every other rule text comes out empty rather than built-in.
    language.LoadFromText("1803=und\n1825=Erzwingen\n");
    LoadRuleTexts(&language);
    EXPECT_EQ(RuleText(rtAnd), "und");
    // OperatorText(0) reads the same entry as rtAnd.
    EXPECT_EQ(OperatorText(0), "und");
    EXPECT_EQ(RuleText(rtForceDownload), "Erzwingen");
    EXPECT_EQ(RuleText(rtOr), "") << "a string the language lacks leaves the entry empty";
    LoadRuleTexts(nullptr);
    EXPECT_EQ(RuleText(rtOr), "or");
}

TEST(RuleTexts, ShippedEnglishIsTheBuiltInText) {
    const TLanguage english = ShippedLanguage("English");
    for (int number = FirstRuleText; number <= LastRuleText; ++number) {
        EXPECT_EQ(english.GetString(number), DefaultRuleText(number)) << number;
    }
}

TEST(RuleTexts, ShippedGermanHasEveryTextWithItsPlaceholders) {
    const TLanguage german = ShippedLanguage("Deutsch");
    for (int number = FirstRuleText; number <= LastRuleText; ++number) {
        const std::string text = german.GetString(number);
        EXPECT_FALSE(text.empty()) << number;
        const bool hasPlaceholder =
            std::string_view(DefaultRuleText(number)).find("%s") != std::string_view::npos;
        // A German text must hold "%s" exactly when the built-in text does, so that formatting
        // either gets its placeholder or gets none.
        EXPECT_EQ(text.find("%s") != std::string::npos, hasPlaceholder) << number;
    }
}
