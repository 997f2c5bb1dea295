/*
 * Keeps the rule texts in one process-wide table, built from the English defaults on first use and
 * rewritten as a whole by LoadRuleTexts. RuleText takes a shared lock and returns a copy, and
 * LoadRuleTexts holds the exclusive lock for the whole rewrite, so no read overlaps a reload.
 */
#include "rules/HTTPGlimarRulesTexts.h"

#include "services/LangLoader.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace glimar {

namespace {

// 31 entries, numbers 1800 to 1830.
constexpr int TextCount = LastRuleText - FirstRuleText + 1;

// Indexed by number minus FirstRuleText, so the order must follow the TRuleText enum exactly.
constexpr std::array<std::string_view, TextCount> Defaults = {
    "'mask'",
    "'...'",
    "'...'",
    "and",
    "or",
    "If the following conditions are met:",
    "then execute these actions:",
    "Filename must match the mask %s",
    "Filename must not match the mask %s",
    "FileName must match the following mask(s)",
    "FileName must not match the following mask(s)",
    "Filepath (Path + Filename) must match the mask %s",
    "Filepath (Path + Filename) must not match the mask %s",
    "Filepath (Path + Filename) must match the following mask(s)",
    "Filepath (Path + Filename) must not match the following mask(s)",
    "Filesize must be %s",
    "Filesize must not be %s",
    "URL must match the mask %s",
    "URL must not match the mask %s",
    "URL must match the following mask(s)",
    "URL must not match the following mask(s)",
    "Mimetype must match the mask %s",
    "Mimetype must not match the mask %s",
    "Mimetype must match the following mask(s)",
    "Mimetype must not match the following mask(s)",
    "Force download of this file",
    "Exclude file from download",
    "Copy file to directory %s",
    "Copy file to directory %s but keep the path to that file",
    "New Rule",
    "Name of the Rule",
};

struct TTexts {
    std::shared_mutex Mutex;
    std::array<std::string, TextCount> Entries;
    TTexts() {
        for (int i = 0; i < TextCount; ++i)
            Entries[i] = std::string(Defaults[i]);
    }
};

TTexts& Texts() {
    // A function-local static, built once on the first call; C++ makes that construction
    // thread-safe.
    static TTexts texts;
    return texts;
}

} // namespace

std::string_view DefaultRuleText(int number) {
    if (number < FirstRuleText || number > LastRuleText) {
        throw std::out_of_range("no rule text " + std::to_string(number));
    }
    return Defaults[number - FirstRuleText];
}

std::string RuleText(TRuleText number) {
    TTexts& texts = Texts();
    std::shared_lock lock(texts.Mutex);
    // at() throws std::out_of_range for a number outside the table instead of reading past it.
    return texts.Entries.at(number - FirstRuleText);
}

void LoadRuleTexts(const TLanguage* language) {
    TTexts& texts = Texts();
    std::unique_lock lock(texts.Mutex);
    for (int i = 0; i < TextCount; ++i) {
        // A null language brings back every built-in text.
        texts.Entries[i] =
            language ? language->GetString(FirstRuleText + i) : std::string(Defaults[i]);
    }
}

std::string OperatorText(uint8_t op) {
    // Any nonzero byte gives "or".
    return RuleText(op == 0 ? rtAnd : rtOr);
}

} // namespace glimar
