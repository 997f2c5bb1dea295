// Runs the script scanner on arbitrary bytes. Only carriage returns may leave the text, no
// expression or URL may be longer than the text, and the same text must give the same
// result again.
#include "fuzz/FuzzCheck.h"
#include "parsing/Javascript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace glimar;

using glimar::fuzz::Check;

namespace {

std::string WithoutCR(std::string text) {
    std::erase(text, '\r');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string script(reinterpret_cast<const char*>(bytes), size);
    TJavaScriptParser parser;
    parser.Text = script;
    parser.Parse();
    Check(parser.Text.size() <= script.size(), "text grew");
    Check(WithoutCR(parser.Text) == WithoutCR(script), "more than carriage returns removed");
    Check(parser.Links.size() <= parser.Expressions.size(), "more links than expressions");
    for (const std::string& expression : parser.Expressions)
        Check(expression.size() <= script.size(), "expression longer than the text");
    for (const std::string& link : parser.Links)
        Check(link.size() <= script.size(), "link longer than the text");

    TJavaScriptParser again;
    again.Text = script;
    again.Parse();
    Check(again.Links == parser.Links && again.Expressions == parser.Expressions,
          "same text, other result");

    const std::string unquoted = UnquoteScriptString(script);
    Check(unquoted.size() <= script.size(), "unquoting grew the text");
    return 0;
}
