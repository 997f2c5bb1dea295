#include "parsing/Javascript.h"

#include "base/Exception.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace glimar {

namespace {

constexpr const char* kExpressionsError = "Error in JavaScriptParser.ExtractExpressions: ";

// The script while the scanner walks it. Carriage returns are removed where the scan meets
// them; deleting from a std::string each time would move the whole rest of a large script
// once per line, so the text is kept as a front part (scanned, compacted) and the untouched
// rest, with a gap between them that grows by one byte per removed carriage return.
class ScanText {
public:
    explicit ScanText(std::string& text) : buf_(text) {}

    size_t Length() const { return front_ + (buf_.size() - rest_); }
    char At(size_t i) const { return i < front_ ? buf_[i] : buf_[rest_ + (i - front_)]; }
    // Moves everything before position i into the front part.
    void Reach(size_t i) {
        if (front_ == rest_) {
            front_ = rest_ = std::max(front_, std::min(i, buf_.size()));
            return;
        }
        while (front_ < i && rest_ < buf_.size())
            buf_[front_++] = buf_[rest_++];
    }
    void DeleteAt(size_t i) {
        Reach(i);
        if (rest_ < buf_.size()) ++rest_;
    }
    std::string Sub(size_t from, size_t count) const {
        std::string text;
        text.reserve(count);
        for (size_t k = from; k < from + count && k < Length(); ++k)
            text += At(k);
        return text;
    }
    bool MatchesNoCase(size_t i, std::string_view word) const {
        if (i + word.size() > Length()) return false;
        for (size_t k = 0; k < word.size(); ++k) {
            if (LowerAscii(At(i + k)) != word[k]) return false;
        }
        return true;
    }
    // Closes the gap: the text without the removed carriage returns.
    void Finish() {
        Reach(Length());
        buf_.resize(front_);
    }

private:
    std::string& buf_;
    size_t front_ = 0;
    size_t rest_ = 0;
};

bool IsConditionFiller(char c) {
    return c == ' ' || c == '{' || c == '\r' || c == '\n' || c == '(' || c == ')';
}

// Moves i past the condition after if/for/while/else: up to the first character outside
// balanced parentheses that is not a blank, brace or line break.
void SkipCondition(const ScanText& text, size_t& i) {
    size_t opened = 0;
    size_t closed = 0;
    while (i < text.Length()) {
        if (opened == closed && !IsConditionFiller(text.At(i))) break;
        ++i;
        if (i < text.Length()) {
            if (text.At(i) == '(') ++opened;
            if (text.At(i) == ')') ++closed;
        }
    }
}

// Blanks, tabs and quoted strings only (the last one may be left open), and at least one
// string: the right side of an assignment of a plain literal.
bool IsPureLiteral(std::string_view text) {
    bool inString = false;
    bool sawString = false;
    char quote = 0;
    for (size_t j = 0; j < text.size(); ++j) {
        const char c = text[j];
        if (inString) {
            if (c == quote && text[j - 1] != '\\') inString = false;
        } else if (c == '"' || c == '\'') {
            inString = sawString = true;
            quote = c;
        } else if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return sawString;
}

} // namespace

std::string UnquoteScriptString(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    const std::string_view inner = last - first >= 2
                                       ? std::string_view(text).substr(first + 1, last - first - 2)
                                       : std::string_view();
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size();) {
        if (inner[i] != '\\') {
            out += inner[i++];
            continue;
        }
        if (++i >= inner.size()) break;
        switch (const char c = inner[i++]) {
        case '"':
        case '\'':
        case '\\':
            out += c;
            break;
        case 'n':
        case 'N':
            out += '\n';
            break;
        case 'r':
        case 'R':
            out += '\r';
            break;
        case 't':
        case 'T':
            out += '\t';
            break;
        default:
            // The unknown escape goes, and the character after it is taken as it is.
            if (i < inner.size()) out += inner[i++];
            break;
        }
    }
    return out;
}

void TJavaScriptParser::Clear() {
    Text.clear();
    Expressions.clear();
    Links.clear();
}

void TJavaScriptParser::Parse() {
    try {
        ExtractExpressions();
    } catch (const Exception& error) {
        throw Exception(kExpressionsError + error.Message());
    } catch (const std::exception& error) {
        throw Exception(kExpressionsError + std::string(error.what()));
    }
    ExtractSrcAssignments();
}

void TJavaScriptParser::ExtractExpressions() {
    ScanText text(Text);
    size_t i = 0;
    size_t s = 0; // start of the current expression
    bool inString = false;
    char quote = 0;
    auto add = [&] { Expressions.push_back(text.Sub(s, i > s ? i - s : 0)); };

    while (i < text.Length()) {
        text.Reach(i);
        const char c = text.At(i);
        switch (c) {
        case ' ':
        case '\t':
            // Skips a "}" and the blanks that follow it at an expression's start.
            if (i == s + 1 && i + 1 < text.Length()) s += text.At(i + 1) == ' ' ? 1 : 2;
            break;
        case '\n':
            if (!inString && !(i > 0 && text.At(i - 1) == ';')) {
                if (s + 1 < i) add();
                s = i + 1;
            }
            break;
        case '\r':
            text.DeleteAt(i);
            continue;
        case '"':
        case '\'':
            if (!inString) {
                inString = true;
                quote = c;
            } else if (c == quote && !(i > 0 && text.At(i - 1) == '\\')) {
                inString = false;
            }
            break;
        case ';':
            if (!inString) {
                add();
                s = i + 1;
            }
            break;
        case '}':
            if (s + 1 < i) add();
            s = i;
            break;
        default:
            if (inString) break;
            bool matched = false;
            for (std::string_view word : {"if", "for", "while", "else"}) {
                if (text.MatchesNoCase(i, word)) {
                    i += word.size();
                    SkipCondition(text, i);
                    s = i;
                    matched = true;
                    break;
                }
            }
            if (!matched && text.MatchesNoCase(i, "function")) {
                i += 8;
                while (i < text.Length() && text.At(i) != '{')
                    ++i;
                if (i >= text.Length()) {
                    text.Finish();
                    return;
                }
                s = i;
            }
            break;
        }
        ++i;
    }
    text.Finish();
}

void TJavaScriptParser::ExtractSrcAssignments() {
    for (const std::string& expression : Expressions) {
        const size_t equals = expression.find('=');
        const size_t src = expression.find(".src");
        if (equals == std::string::npos || src == std::string::npos || src >= equals) continue;
        const std::string_view right = std::string_view(expression).substr(equals + 1);
        if (IsPureLiteral(right)) Links.push_back(UnquoteScriptString(std::string(right)));
    }
}

} // namespace glimar
