#pragma once
// Finds the URLs that a script assigns to an object's source property (the image-swapping
// idiom name.src = "file"). It does not interpret JavaScript: a character scanner cuts the
// text into rough expressions, and those that assign a plain string literal to a name
// containing ".src" give the literal's text.
#include <string>
#include <vector>

namespace glimar {

class TJavaScriptParser {
public:
    TJavaScriptParser() = default;
    virtual ~TJavaScriptParser() = default;
    TJavaScriptParser(const TJavaScriptParser&) = delete;
    TJavaScriptParser& operator=(const TJavaScriptParser&) = delete;

    // The script; the carriage returns that the scanner reaches are removed from it.
    std::string Text;
    // The URLs found, in order, as written (unresolved, possibly relative).
    std::vector<std::string> Links;
    std::vector<std::string> Expressions;

    void Clear();
    // ExtractExpressions, then ExtractSrcAssignments.
    virtual void Parse();

protected:
    void ExtractExpressions();
    void ExtractSrcAssignments();
};

// The text of a quoted literal: blanks trimmed, the outer quotes dropped, backslash escapes
// resolved (\" \' \\ kept as the character, \n \r \t as control characters, any other
// escaped character dropped together with the backslash).
std::string UnquoteScriptString(const std::string& text);

} // namespace glimar
