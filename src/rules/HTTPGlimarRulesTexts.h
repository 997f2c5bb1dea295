#pragma once
// The 31 user-visible texts of the filter rules. They start with the built-in English
// texts; a language replaces each with its string of the same number (1800-1830), and a
// string the language lacks leaves its entry empty.
#include <cstdint>
#include <string>
#include <string_view>

namespace glimar {

class TLanguage;

enum TRuleText : int {
    rtMask = 1800,                // "'mask'"
    rtCopyPlaceholder = 1801,     // placeholder of the copy actions
    rtFileSizePlaceholder = 1802, // placeholder of the file size
    rtAnd = 1803,
    rtOr = 1804,
    rtIfConditions = 1805,
    rtThenActions = 1806,
    rtFileNameFormat = 1807,
    rtFileNameNegatedFormat = 1808,
    rtFileNameList = 1809,
    rtFileNameNegatedList = 1810,
    rtFilePathFormat = 1811,
    rtFilePathNegatedFormat = 1812,
    rtFilePathList = 1813,
    rtFilePathNegatedList = 1814,
    rtFileSizeFormat = 1815,
    rtFileSizeNegatedFormat = 1816,
    rtURLFormat = 1817,
    rtURLNegatedFormat = 1818,
    rtURLList = 1819,
    rtURLNegatedList = 1820,
    rtMimeTypeFormat = 1821,
    rtMimeTypeNegatedFormat = 1822,
    rtMimeTypeList = 1823,
    rtMimeTypeNegatedList = 1824,
    rtForceDownload = 1825,
    rtExclude = 1826,
    rtCopyToDir = 1827,
    rtCopyToDirKeep = 1828,
    rtNewRule = 1829,
    rtRuleNameColumn = 1830,
};

inline constexpr int FirstRuleText = rtMask;
inline constexpr int LastRuleText = rtRuleNameColumn;

// The built-in text of an entry; throws std::out_of_range outside 1800-1830.
std::string_view DefaultRuleText(int number);

// The current text of an entry (a copy: a language switch may run on another thread).
std::string RuleText(TRuleText number);
// Takes every entry from the language; without one, the built-in texts come back.
void LoadRuleTexts(const TLanguage* language);

// "and" or "or" after an operator byte (0 = and, 1 = or).
std::string OperatorText(uint8_t op);

} // namespace glimar
