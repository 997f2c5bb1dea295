#pragma once
// Filter rules as lines of text, for people and scripts: one rule per line with every value
// the rules file keeps, so that a line and a rule record map one to one. The grammar and
// examples are in docs/rules-text.md.
//
//   rule "Skip big videos": if size > 10000 KB and mime "video/*" then exclude
//
// A printed line ends with a comment ("# acts after the header") that says in which phases
// of a download the rule can act; reading skips everything after a "#" outside quotes.
#include "base/Exception.h"
#include "rules/HTTPGlimarRules.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// A line that cannot be read: where (1-based, in characters) and what was expected there.
class ERuleTextError : public Exception {
public:
    // "column 17: expected a size such as 500 KB, not \"big\""
    ERuleTextError(size_t column, const std::string& reason);
    // The same error in line `line` of `file`: "<file>, line 3, column 17: ..."
    ERuleTextError(const std::filesystem::path& file, size_t line, const ERuleTextError& error);

    size_t Line() const { return line_; } // 0 for a line on its own
    size_t Column() const { return column_; }
    const std::string& Reason() const { return reason_; }

private:
    size_t line_ = 0;
    size_t column_;
    std::string reason_;
};

std::string RuleAsText(THTTPGlimarRule& rule);
// One line per rule, in list order.
std::vector<std::string> RulesAsText(THTTPGlimarRules& rules);

// Appends the rule that `line` describes and returns it. Raises ERuleTextError, and the list
// stays as it was, when the line cannot be read.
THTTPGlimarRule& AddRuleFromText(THTTPGlimarRules& rules, std::string_view line);

// Writes RulesAsText, one line each, creating or replacing the file.
void ExportRules(THTTPGlimarRules& rules, const std::filesystem::path& file);
// Replaces the list's rules by those of the file, all or nothing: blank lines and lines
// that start with "#" are skipped; any other line that cannot be read raises ERuleTextError
// naming the file, the line and the column, and the list stays as it was.
void ImportRules(THTTPGlimarRules& rules, const std::filesystem::path& file);

} // namespace glimar
