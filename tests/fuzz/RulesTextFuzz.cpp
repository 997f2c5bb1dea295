// The rules text both ways on arbitrary input. As a line: it is read, or refused with a
// column within the line, never a crash; a refused line adds nothing. As a rules file:
// whatever loads prints as lines. Either way the printed lines read back to the same rule
// records and print the same again.
#include "fuzz/FuzzCheck.h"
#include "rules/RulesText.h"

#include <cstdint>
#include <string>

namespace {

using namespace glimar;

std::string Bytes(const THTTPGlimarRules& rules) {
    TMemoryStream stream;
    rules.SaveToStream(stream);
    return stream.Data();
}

void CheckLinesReadBack(THTTPGlimarRules& rules) {
    const std::vector<std::string> lines = RulesAsText(rules);
    THTTPGlimarRules again;
    for (const std::string& line : lines) {
        try {
            AddRuleFromText(again, line);
        } catch (const ERuleTextError&) {
            fuzz::Check(false, "a printed line reads back");
        }
    }
    fuzz::Check(Bytes(again) == Bytes(rules), "the lines read back to the same records");
    fuzz::Check(RulesAsText(again) == lines, "the lines print the same again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    THTTPGlimarRules fromLine;
    try {
        AddRuleFromText(fromLine, input);
    } catch (const ERuleTextError& error) {
        fuzz::Check(fromLine.Count() == 0, "a refused line adds nothing");
        fuzz::Check(error.Column() >= 1 && error.Column() <= size + 1, "the column is in the line");
    }
    CheckLinesReadBack(fromLine);

    THTTPGlimarRules fromFile;
    TMemoryStream stream(input);
    try {
        fromFile.LoadFromStream(stream);
    } catch (const EFilterRulesError&) {
        return 0;
    }
    // Every reader takes an operator byte other than 0 as "or"; the program writes only 0
    // and 1, and so does the text form.
    for (size_t r = 0; r < fromFile.Count(); ++r) {
        THTTPGlimarRule& rule = fromFile.Get(r);
        rule.Operator = rule.Operator != 0;
        for (size_t c = 0; c < rule.Conditions.size(); ++c)
            rule.Condition(c).Operator = rule.Condition(c).Operator != 0;
    }
    CheckLinesReadBack(fromFile);
    return 0;
}
