/*
 * Converts filter rules to and from a one-line text form. Writing lists each rule's enabled
 * conditions and actions. Unchecked elements are added only when their saved bytes differ from a
 * fresh element's. Texts are quoted with escapes, and each line ends with a comment on the phases
 * in which the rule can act. Reading lexes a line into tokens and lets TRuleReader fill a new
 * rule, claiming each element at most once. The rule is then handed over through its saved stream.
 * ImportRules parses the whole file into a separate rule list before it touches the target, so a
 * line that fails to parse leaves the existing rules as they were.
 */
#include "rules/RulesText.h"

#include "base/TextUtils.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>

namespace glimar {

// The message carries the column; Column and Reason keep the parts so the file-level constructor
// below can rebuild the message.
ERuleTextError::ERuleTextError(size_t column, const std::string& reason)
    : Exception("column " + std::to_string(column) + ": " + reason), column_(column),
      reason_(reason) {}

ERuleTextError::ERuleTextError(const std::filesystem::path& file, size_t line,
                               const ERuleTextError& error)
    : Exception(file.string() + ", line " + std::to_string(line) + ", " + error.Message()),
      line_(line), column_(error.Column()), reason_(error.Reason()) {}

namespace {

// ---- the words of the program's own elements ----

struct TElementWord {
    std::string_view Word;
    TGuid Type;
};

// Looked up both ways: by word when reading and by class identifier when writing.
constexpr TElementWord ConditionWords[] = {
    {"name", TFileNameCondition::ClassID}, {"size", TFileSizeCondition::ClassID},
    {"path", TFilePathCondition::ClassID}, {"url", TURLCondition::ClassID},
    {"mime", TMimeTypeCondition::ClassID},
};

// The copy words span several tokens; ReadAction joins them into one of these strings before the
// lookup.
constexpr TElementWord ActionWords[] = {
    {"force", TForceDownloadAction::ClassID},
    {"exclude", TExcludeAction::ClassID},
    {"copy to", TCopyToDirAction::ClassID},
    {"copy with path to", TCopyToDirStructureKeepAction::ClassID},
};

// Empty for a type that is not the program's own: a plug-in's action.
std::string_view WordOf(const TGuid& type) {
    for (const TElementWord& word : ConditionWords)
        if (word.Type == type) return word.Word;
    for (const TElementWord& word : ActionWords)
        if (word.Type == type) return word.Word;
    return {};
}

constexpr std::string_view ConditionExpected = "a condition (name, size, path, url or mime)";
constexpr std::string_view ActionExpected =
    "an action (force, exclude, copy to, copy with path to or plugin)";
constexpr std::string_view SizeExpected = "a size such as 500 KB";

// Fixed English words, unlike OperatorText, so a written line reads the same whatever language is
// loaded and can always be read back.
std::string OperatorWord(uint8_t op) {
    return op == 0 ? "and" : "or";
}

// ---- writing ----

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
    // The lead byte fixes the length: C2 to DF for two bytes (C0 and C1 would only give overlong
    // forms), E0 to EF for three and F0 to F4 for four.
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        // Only the second byte gets the narrowed range; every later byte must be a plain
        // continuation byte, 80 to BF.
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// Any bytes in double quotes. Control characters and bytes that are not UTF-8 are escaped,
// so a line is always readable text and keeps every byte.
std::string Quoted(std::string_view text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The C1 controls (U+0080 to U+009F) are escaped too: terminals act on some.
        const bool c1Control =
            c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // A well-formed sequence is copied unchanged. A stray or malformed byte falls through and
        // is escaped as \xNN below.
        if (c >= 0x80 && !c1Control) {
            if (const size_t length = Utf8SequenceLength(text, i)) {
                quoted.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        ++i;
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            quoted += static_cast<char>(c);
        } else {
            // Example: byte 0x07 becomes \x07 and a lone 0xFF becomes \xff; the lexer's \x escape
            // turns them back into the same bytes.
            quoted += "\\x";
            quoted += Digits[c >> 4];
            quoted += Digits[c & 0xF];
        }
    }
    return quoted + '"';
}

// Two lowercase hexadecimal digits per byte; ReadPluginAction accepts either case when reading
// back.
std::string HexText(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        hex += Digits[c >> 4];
        hex += Digits[c & 0xF];
    }
    return hex;
}

// In the largest unit that holds it whole.
std::string SizeText(int32_t kb) {
    // Example: 2097152 KB gives "2 GB", 2048 gives "2 MB", 1536 gives "1536 KB" because it is not
    // a whole MB, and 0 stays "0 KB". Negative multiples work too because % keeps the sign: -2048
    // gives "-2 MB".
    if (kb != 0 && kb % (1024 * 1024) == 0) return std::to_string(kb / (1024 * 1024)) + " GB";
    if (kb != 0 && kb % 1024 == 0) return std::to_string(kb / 1024) + " MB";
    return std::to_string(kb) + " KB";
}

// Parts joined by the operator word. With fewer than two parts the word cannot stand
// between them, so an "or" goes in front.
std::string JoinedText(const std::vector<std::string>& parts, uint8_t op) {
    // Example: one part joined by "or" gives "or" plus the part, and no parts give just "or". With
    // "and" and no parts the text is empty. ReadJoined accepts the leading word, so the operator
    // survives a round trip.
    std::string text = parts.size() < 2 && op != 0 ? OperatorWord(op) : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += " " + OperatorWord(op) + " ";
        } else if (!text.empty()) {
            text += " ";
        }
        text += parts[i];
    }
    return text;
}

// The same within an element: in parentheses unless it is one part joined by "and".
std::string GroupText(const std::vector<std::string>& parts, uint8_t op) {
    const std::string text = JoinedText(parts, op);
    // Example: two masks give ("*.zip" or "*.rar") and one mask joined by "and" gives "*.zip"
    // alone. ReadGroup reads a bare part as "and", so every other case needs the parentheses to
    // keep its operator. No parts give "()".
    return parts.size() == 1 && op == 0 ? text : "(" + text + ")";
}

std::string ListText(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string SavedBytes(const TFilterElement& element) {
    // The exact record the rules file would hold for this element, with its check mark in front.
    TMemoryStream stream;
    element.SaveToStream(stream);
    return stream.Data();
}

// Whether an unchecked element keeps values that a new one has not.
bool KeepsValues(const TFilterElement& element) {
    // A fresh element from Create() serves as the default. An unchecked element that saves the
    // same bytes is left off the line, because reading into a new rule gives it those values
    // anyway.
    return SavedBytes(element) != SavedBytes(*element.Create());
}

std::string ConditionText(THTTPGlimarCondition& condition) {
    std::vector<std::string> parts;
    if (auto* masks = dynamic_cast<THTTPGlimarMaskCondition*>(&condition)) {
        for (const std::string& mask : masks->Masks)
            parts.push_back(Quoted(mask));
    } else if (auto* size = dynamic_cast<TFileSizeCondition*>(&condition)) {
        // An unused bound keeps its value, in brackets.
        const auto bound = [&](bool used, const char* sign, int32_t kb) {
            // A bound neither used nor set is left out. One that is set but unused goes in
            // brackets so its value survives a round trip: UseMax false with MaxKB 500 gives "[<
            // 500 KB]".
            if (!used && kb == 0) return;
            const std::string text = sign + SizeText(kb);
            parts.push_back(used ? text : "[" + text + "]");
        };
        bound(size->UseMax, "< ", size->MaxKB);
        bound(size->UseMin, "> ", size->MinKB);
    } else {
        // Only mask and size conditions have a text form; any other condition stops the whole
        // export.
        throw Exception("The rule has a condition of unknown type " +
                        condition.GetClassID().ToString());
    }
    // Example: a negated name condition with masks *.zip and *.rar joined by "or" gives: not name
    // ("*.zip" or "*.rar").
    return std::string(condition.Negate ? "not " : "") +
           std::string(WordOf(condition.GetClassID())) + " " + GroupText(parts, condition.Operator);
}

std::string ActionText(THTTPGlimarBaseAction& action) {
    // An empty word marks a plug-in action, since only the program's own types are in the word
    // tables.
    const std::string_view word = WordOf(action.GetClassID());
    if (word.empty()) {
        // A plug-in's data means nothing here; it is kept as the bytes that follow the
        // check mark in the rules file.
        const std::string data = SavedBytes(action).substr(1);
        return "plugin " + action.GetClassID().ToString() +
               (data.empty() ? "" : " data " + HexText(data));
    }
    if (auto* copy = dynamic_cast<TCopyToDirAction*>(&action)) {
        // The copy actions write their folder quoted, so any bytes in it survive.
        return std::string(word) + " " + Quoted(copy->Directory);
    }
    return std::string(word);
}

// Whether the rule's conditions can hold in a phase. They are asked in order until the
// result is decided, and one that cannot be answered yet makes the rule false: with "and"
// every condition must be answerable, with "or" the first must be.
bool ConditionsAnswerable(THTTPGlimarRule& rule, TRulePhase phase) {
    // A rule with no enabled condition gives false, so PhasesComment reports it as never acting.
    bool any = false;
    for (size_t i = 0; i < rule.Conditions.size(); ++i) {
        THTTPGlimarCondition& condition = rule.Condition(i);
        if (!condition.Enabled) continue;
        const bool answerable = condition.Phases() & PhaseBit(phase);
        // With "or", the first enabled condition decides alone. Example: an enabled name condition
        // first makes every phase answerable, whatever follows.
        if (rule.Operator != 0 && !any) return answerable;
        // With "and", one condition that cannot be answered yet makes the phase false. Example: a
        // size condition rules out the phase before the request.
        if (!answerable) return false;
        any = true;
    }
    return any;
}

std::string PhasesComment(THTTPGlimarRule& rule) {
    static constexpr const char* PhaseNames[] = {"before the request", "after the header",
                                                 "after the download"};
    std::string phases;
    // A phase is listed when the conditions are answerable there and at least one enabled action
    // works in it.
    for (const TRulePhase phase : {rpBeforeDownload, rpAfterHeader, rpAfterDownload}) {
        if (!ConditionsAnswerable(rule, phase)) continue;
        for (size_t i = 0; i < rule.Actions.size(); ++i) {
            THTTPGlimarBaseAction& action = rule.Action(i);
            if (action.Enabled && (action.Phases() & PhaseBit(phase))) {
                phases += (phases.empty() ? "" : ", ") + std::string(PhaseNames[phase]);
                break;
            }
        }
    }
    if (phases.empty()) return "# never acts";
    // A disabled rule still gets its phases, worded as what it would do if enabled.
    return (rule.Enabled ? "# acts " : "# would act ") + phases;
}

// ---- reading ----

struct TToken {
    // End closes every token list; Mark is one of the single characters in Marks.
    enum TKind { End, Word, Text, Mark } Kind = End;
    std::string Value;       // a word or mark as written, a text after its escapes
    size_t Offset = 0;       // in bytes
    // A view into the line, valid only while the line lives; Fail uses it to show a word exactly
    // as written.
    std::string_view Source; // as written
};

// 1-based, in characters: UTF-8 continuation bytes do not count.
size_t ColumnAt(std::string_view line, size_t offset) {
    // Example: in "é x" the x at byte offset 3 is column 3, because é's two bytes count once.
    size_t column = 1;
    for (size_t i = 0; i < offset && i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Each of these characters is a token on its own and also ends a word.
constexpr std::string_view Marks = "():,[]<>";

class TLexer {
public:
    explicit TLexer(std::string_view line) : line_(line) {}

    std::vector<TToken> Tokens() {
        std::vector<TToken> tokens;
        for (;;) {
            while (at_ < line_.size() && IsBlank(line_[at_]))
                ++at_;
            // The rest of the line after "#" is a comment.
            if (at_ >= line_.size() || line_[at_] == '#') break;
            const size_t start = at_;
            TToken token;
            token.Offset = start;
            if (line_[at_] == '"') {
                token.Kind = TToken::Text;
                // QuotedText leaves at_ just past the closing quote, so Source below spans the
                // whole quoted text with its escapes.
                token.Value = QuotedText();
            } else if (Marks.find(line_[at_]) != std::string_view::npos) {
                token.Kind = TToken::Mark;
                token.Value = std::string(1, line_[at_++]);
            } else {
                token.Kind = TToken::Word;
                // A word runs until a blank, a quote, a comment sign or a mark, so "500KB]" splits
                // into 500KB and ].
                while (at_ < line_.size() && !IsBlank(line_[at_]) && line_[at_] != '"' &&
                       line_[at_] != '#' && Marks.find(line_[at_]) == std::string_view::npos) {
                    ++at_;
                }
                token.Value = std::string(line_.substr(start, at_ - start));
            }
            token.Source = line_.substr(start, at_ - start);
            tokens.push_back(std::move(token));
        }
        // A final End token lets Peek never run past the vector; its offset is where lexing
        // stopped, so errors at the end get a column.
        TToken end;
        end.Offset = at_;
        tokens.push_back(std::move(end));
        return tokens;
    }

private:
    std::string QuotedText() {
        const size_t opening = at_++;
        std::string text;
        while (at_ < line_.size() && line_[at_] != '"') {
            if (line_[at_] != '\\') {
                text += line_[at_++];
                continue;
            }
            // A backslash at the end leaves the quote open.
            if (at_ + 1 >= line_.size()) {
                // Moving to the end makes the check after the loop report the quote as unclosed.
                at_ = line_.size();
                break;
            }
            const size_t escape = at_;
            const char kind = line_[at_ + 1];
            at_ += 2;
            switch (kind) {
            case '"':
            case '\\':
                text += kind;
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'x':
                // \x needs exactly two hexadecimal digits; \x4 or \xg falls through to the error.
                if (at_ + 2 <= line_.size() && IsHexDigit(line_[at_]) &&
                    IsHexDigit(line_[at_ + 1])) {
                    text += static_cast<char>(HexDigitValue(line_[at_]) * 16 +
                                              HexDigitValue(line_[at_ + 1]));
                    at_ += 2;
                    break;
                }
                [[fallthrough]];
            default: {
                // A printable character is shown as written. Any other is quoted, so no control
                // byte reaches the message.
                const bool printable = kind > ' ' && kind < 0x7F;
                throw ERuleTextError(
                    ColumnAt(line_, escape),
                    "expected an escape such as \\\", \\\\, \\n, \\r, \\t or \\x41, not " +
                        (printable ? "\"\\" + std::string(1, kind) + "\""
                                   : Quoted(std::string(1, kind)) + " after the backslash"));
            }
            }
        }
        if (at_ >= line_.size()) {
            // The error points at the opening quote, the only place the reader can name.
            throw ERuleTextError(ColumnAt(line_, opening), "the quoted text has no closing quote");
        }
        ++at_;
        return text;
    }

    std::string_view line_;
    size_t at_ = 0;
};

std::optional<TGuid> GuidFromText(std::string_view text) {
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::string digits;
    for (size_t i = 1; i < 37; ++i) {
        // The dashes at positions 9, 14, 19 and 24 split the digits into groups of 8, 4, 4, 4 and
        // 12.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !IsHexDigit(text[i])) return std::nullopt;
        if (!dash) digits += text[i];
    }
    const auto number = [&](size_t first, size_t count) {
        return HexToInt(std::string_view(digits).substr(first, count));
    };
    TGuid guid;
    guid.D1 = static_cast<uint32_t>(number(0, 8));
    guid.D2 = static_cast<uint16_t>(number(8, 4));
    guid.D3 = static_cast<uint16_t>(number(12, 4));
    // D4 takes the last 16 digits, two per byte in order.
    for (size_t i = 0; i < 8; ++i)
        guid.D4[i] = static_cast<uint8_t>(number(16 + 2 * i, 2));
    return guid;
}

// Reads one line into a new rule; every value the line leaves out keeps the new rule's.
class TRuleReader {
public:
    // Lexing happens in the constructor, so a bad quote or escape throws before Read starts.
    explicit TRuleReader(std::string_view line) : line_(line), tokens_(TLexer(line).Tokens()) {}

    void Read(THTTPGlimarRule& rule) {
        // Example line: rule "Zips" disabled: if name "*.zip" and not size < 5 MB then copy to
        // "D:\\z" unchecked exclude.
        ExpectWord("rule");
        rule.Name = ExpectText("the rule's name in quotes").Value;
        // The expected text after the name lists "disabled" only while it could still come.
        rule.Enabled = !TakeWord("disabled");
        ExpectMark(':', rule.Enabled ? "\"disabled\" or \":\"" : "\":\"");
        // next always names what may follow the parts read so far, for the error about leftover
        // tokens.
        std::string next = "\"if\", \"then\", \"unchecked\" or the end of the line";
        if (TakeWord("if")) {
            // optional is false, but a leading "and" or "or" alone is still accepted, which is
            // what JoinedText writes for a rule with no written condition.
            rule.Operator = ReadJoined([&] { ReadElement(rule, Conditions, true); },
                                       IsConditionStart(), ConditionExpected, false);
            next = "\"and\", \"or\", \"then\", \"unchecked\" or the end of the line";
        }
        if (TakeWord("then")) {
            ReadList([&] { ReadElement(rule, Actions, true); });
            next = "\",\", \"unchecked\" or the end of the line";
        }
        if (TakeWord("unchecked")) {
            ReadList([&] { ReadElement(rule, Either, false); });
            next = "\",\" or the end of the line";
        }
        // Any token left over is an error, so a line is read whole or not at all.
        if (Peek().Kind != TToken::End) Fail(Peek(), next);
    }

private:
    using TPredicate = std::function<bool(const TToken&)>;

    const TToken& Peek() const { return tokens_[next_]; }
    const TToken& Take() {
        const TToken& token = tokens_[next_];
        // Take never moves past End, so taking at the end keeps returning the same End token.
        if (token.Kind != TToken::End) ++next_;
        return token;
    }
    static bool IsWord(const TToken& token, std::string_view word) {
        return token.Kind == TToken::Word && token.Value == word;
    }
    static bool IsMark(const TToken& token, char mark) {
        // Marks are single characters, so the first one is the whole value.
        return token.Kind == TToken::Mark && token.Value[0] == mark;
    }
    bool TakeWord(std::string_view word) {
        if (!IsWord(Peek(), word)) return false;
        Take();
        return true;
    }
    bool TakeMark(char mark) {
        if (!IsMark(Peek(), mark)) return false;
        Take();
        return true;
    }
    void ExpectWord(std::string_view word) {
        if (!TakeWord(word)) Fail(Peek(), "\"" + std::string(word) + "\"");
    }
    void ExpectMark(char mark, std::string_view expected) {
        if (!TakeMark(mark)) Fail(Peek(), expected);
    }
    const TToken& ExpectText(std::string_view expected) {
        if (Peek().Kind != TToken::Text) Fail(Peek(), expected);
        return Take();
    }

    [[noreturn]] void Error(const TToken& at, const std::string& reason) const {
        throw ERuleTextError(ColumnAt(line_, at.Offset), reason);
    }
    [[noreturn]] void Fail(const TToken& at, std::string_view expected) const {
        std::string found;
        if (at.Kind == TToken::End) {
            found = "the end of the line";
        } else {
            // Quoted again, so that no control character of the line reaches the terminal.
            constexpr size_t Shown = 40;
            // A text shows its decoded value and anything else its source, each cut to 40
            // characters with "..." after a longer one.
            const std::string_view text = at.Kind == TToken::Text ? at.Value : at.Source;
            found = Quoted(text.substr(0, Shown)) + (text.size() > Shown ? "..." : "");
            if (at.Kind == TToken::Text) found = "the text " + found;
        }
        Error(at, "expected " + std::string(expected) + ", not " + found);
    }

    static TPredicate IsConditionStart() {
        return [](const TToken& token) {
            // A condition starts with "not" or one of the condition words.
            if (IsWord(token, "not")) return true;
            for (const TElementWord& word : ConditionWords)
                if (IsWord(token, word.Word)) return true;
            return false;
        };
    }

    // Parts joined by one operator word, which may also stand in front; returns the
    // operator (0 and, 1 or). Without that word in front, `optional` allows no part at all.
    uint8_t ReadJoined(const std::function<void()>& readPart, const TPredicate& startsPart,
                       std::string_view partExpected, bool optional) {
        std::optional<uint8_t> op;
        const auto takeOperator = [&] {
            const TToken& token = Peek();
            const uint8_t found = IsWord(token, "and") ? 0 : IsWord(token, "or") ? 1 : 2;
            if (found == 2) return false;
            // A list may use only one operator word: "a" and "b" or "c" fails at the "or".
            if (op && *op != found) {
                Fail(token, "\"" + OperatorWord(*op) + "\" as before: one list joins its " +
                                "parts with one word");
            }
            op = found;
            Take();
            return true;
        };
        // A leading word sets the operator before any part, as JoinedText writes it for fewer than
        // two parts.
        const bool leading = takeOperator();
        if (!startsPart(Peek())) {
            // A missing part is an error only when no word came first and the list is not
            // optional; otherwise the operator seen is returned, 0 when none.
            if (!leading && !optional) Fail(Peek(), partExpected);
            return op.value_or(0);
        }
        readPart();
        while (takeOperator())
            readPart();
        return op.value_or(0);
    }

    // One part, or parts joined in parentheses.
    uint8_t ReadGroup(const std::function<void()>& readPart, const TPredicate& startsPart,
                      std::string_view partExpected) {
        // A bare part is read as "and", matching GroupText, which writes a single "and" part
        // without parentheses.
        if (startsPart(Peek())) {
            readPart();
            return 0;
        }
        ExpectMark('(', std::string(partExpected) + " or a list in parentheses");
        const uint8_t op = ReadJoined(readPart, startsPart, partExpected, true);
        ExpectMark(')', "\"and\", \"or\" or \")\"");
        return op;
    }

    void ReadList(const std::function<void()>& readPart) {
        // At least one part is read, so a "then" or "unchecked" with nothing after it fails.
        do {
            readPart();
        } while (TakeMark(','));
    }

    // Bit flags: Either holds both kinds, for the unchecked list.
    enum TElementKinds { Conditions = 1, Actions = 2, Either = 3 };

    // One element of the kinds allowed here; `checked` is its check mark.
    void ReadElement(THTTPGlimarRule& rule, TElementKinds kinds, bool checked) {
        const std::string_view expected = kinds == Either       ? "a condition or an action"
                                          : kinds == Conditions ? ConditionExpected
                                                                : ActionExpected;
        const TToken& start = Peek();
        // Conditions are tried first, so "not" and the condition words never reach ReadAction.
        if ((kinds & Conditions) && IsConditionStart()(start)) {
            ReadCondition(rule, checked);
        } else if ((kinds & Actions) && start.Kind == TToken::Word) {
            ReadAction(rule, checked, expected);
        } else {
            Fail(start, expected);
        }
    }

    // The rule's element of a type, which the line may name once.
    TFilterElement& Claim(THTTPGlimarRule& rule, const TGuid& type, const TToken& at,
                          std::string_view written) {
        // Only searches the rule's existing elements; the reader never adds any, it only fills
        // those present.
        TFilterElement* found = nullptr;
        for (auto& condition : rule.Conditions)
            if (condition->GetClassID() == type) found = condition.get();
        for (auto& action : rule.Actions)
            if (action->GetClassID() == type) found = action.get();
        if (!found) Error(at, "no loaded plug-in offers the action " + type.ToString());
        // claimed_ holds every element filled so far, so a type named twice on a line fails at its
        // second mention.
        if (!claimed_.insert(found).second) {
            Error(at, "the rule already has \"" + std::string(written) + "\"");
        }
        return *found;
    }

    void ReadCondition(THTTPGlimarRule& rule, bool checked) {
        const bool negate = TakeWord("not");
        const TToken& word = Peek();
        const TElementWord* known = nullptr;
        for (const TElementWord& candidate : ConditionWords)
            if (IsWord(word, candidate.Word)) known = &candidate;
        if (!known) Fail(word, ConditionExpected);
        Take();
        auto& condition =
            static_cast<THTTPGlimarCondition&>(Claim(rule, known->Type, word, known->Word));
        // The check mark comes from where the element stands: true before "unchecked", false after
        // it.
        condition.Enabled = checked;
        condition.Negate = negate;
        if (auto* size = dynamic_cast<TFileSizeCondition*>(&condition)) {
            ReadBounds(*size);
        } else {
            ReadMasks(static_cast<THTTPGlimarMaskCondition&>(condition));
        }
    }

    void ReadMasks(THTTPGlimarMaskCondition& condition) {
        const auto readMask = [&] {
            const TToken& mask = ExpectText("a mask in quotes");
            // The rules file keeps one mask per line.
            if (mask.Value.find_first_of("\r\n") != std::string::npos) {
                Error(mask, "a mask cannot hold a line break");
            }
            condition.Masks.push_back(mask.Value);
        };
        condition.Operator = ReadGroup(
            readMask, [](const TToken& token) { return token.Kind == TToken::Text; },
            "a mask in quotes such as \"*.zip\"");
    }

    void ReadBounds(TFileSizeCondition& condition) {
        bool seenMax = false;
        bool seenMin = false;
        const auto readBound = [&] {
            // A bound in brackets is kept but not used, as ConditionText writes it.
            const bool unused = TakeMark('[');
            const TToken& sign = Peek();
            if (!IsMark(sign, '<') && !IsMark(sign, '>')) {
                Fail(sign, "\"<\" or \">\" and a size, such as < 500 KB");
            }
            Take();
            const bool less = sign.Value == "<";
            // Each sign may appear once, whether used or in brackets.
            if ((less ? seenMax : seenMin)) {
                Error(sign, "the size condition already has a bound with \"" + sign.Value + "\"");
            }
            (less ? seenMax : seenMin) = true;
            (less ? condition.MaxKB : condition.MinKB) = ReadSize();
            (less ? condition.UseMax : condition.UseMin) = !unused;
            if (unused) ExpectMark(']', "\"]\"");
        };
        condition.Operator = ReadGroup(
            readBound,
            [](const TToken& token) {
                // A bracket also starts a bound, so an unused bound can stand first in a group.
                return IsMark(token, '<') || IsMark(token, '>') || IsMark(token, '[');
            },
            "a bound such as < 500 KB or > 10 KB");
    }

    // In KB: "500 KB", "500K", "10 MB", "2G".
    int32_t ReadSize() {
        const TToken& number = Peek();
        if (number.Kind != TToken::Word) Fail(number, SizeExpected);
        const std::string_view text = number.Value;
        // A leading minus is allowed; first marks where the digits start.
        size_t digits = text.starts_with('-') ? 1 : 0;
        const size_t first = digits;
        int64_t value = 0;
        // The clamp keeps long digit strings from overflowing int64: even times the GB factor,
        // 2^40 gives 2^60. A clamped value still fails the int32 check below.
        constexpr int64_t Limit = int64_t{1} << 40; // far beyond any size in KB
        while (digits < text.size() && IsAsciiDigit(text[digits])) {
            value = std::min(Limit, value * 10 + (text[digits] - '0'));
            ++digits;
        }
        if (digits == first) Fail(number, SizeExpected);
        Take();
        // The unit may be attached ("500K") or follow as the next word ("500 KB").
        std::string unit = std::string(text.substr(digits));
        const TToken* unitToken = &number;
        if (unit.empty()) {
            unitToken = &Peek();
            if (unitToken->Kind != TToken::Word) Fail(*unitToken, "a unit: KB, MB or GB");
            unit = Take().Value;
        }
        // Units are matched without regard to case, so "Mb" and "MiB" both work.
        for (char& c : unit)
            c = LowerAscii(c);
        int64_t factor = 0;
        if (unit == "k" || unit == "kb" || unit == "kib") factor = 1;
        if (unit == "m" || unit == "mb" || unit == "mib") factor = 1024;
        if (unit == "g" || unit == "gb" || unit == "gib") factor = 1024 * 1024;
        if (factor == 0) Fail(*unitToken, "a unit: KB, MB or GB");
        value *= first == 1 ? -factor : factor;
        // Example: "2047 GB" gives 2146435072 KB and fits; "2048 GB" gives 2147483648 and fails.
        if (value > std::numeric_limits<int32_t>::max() ||
            value < std::numeric_limits<int32_t>::min()) {
            Error(number, "a size must lie within 2147483647 KB either side of 0");
        }
        return static_cast<int32_t>(value);
    }

    void ReadAction(THTTPGlimarRule& rule, bool checked, std::string_view expected) {
        // The first word is taken whatever it is, so errors below point past it except where word
        // is named.
        const TToken& word = Take();
        if (word.Value == "plugin") {
            ReadPluginAction(rule, checked);
            return;
        }
        std::string written = word.Value;
        // The copy words are joined here into the form the ActionWords table holds.
        if (written == "copy") {
            if (TakeWord("to")) {
                written = "copy to";
            } else if (TakeWord("with")) {
                ExpectWord("path");
                ExpectWord("to");
                written = "copy with path to";
            } else {
                Fail(Peek(), "\"to\" or \"with path to\"");
            }
        }
        const TElementWord* known = nullptr;
        for (const TElementWord& candidate : ActionWords)
            if (candidate.Word == written) known = &candidate;
        if (!known) Fail(word, expected);
        TFilterElement& action = Claim(rule, known->Type, word, written);
        action.Enabled = checked;
        if (auto* copy = dynamic_cast<TCopyToDirAction*>(&action)) {
            // A copy action must be followed by its folder in quotes.
            copy->Directory = ExpectText("a folder in quotes").Value;
        }
    }

    void ReadPluginAction(THTTPGlimarRule& rule, bool checked) {
        const TToken& id = Peek();
        // A GUID stays one word token, because braces and dashes are not marks.
        const std::optional<TGuid> type =
            id.Kind == TToken::Word ? GuidFromText(id.Value) : std::nullopt;
        if (!type) {
            Fail(id, "the action's identifier, such as {0A1B2C3D-0000-1111-2222-333344445555}");
        }
        Take();
        // The program's own actions must be written by word, so every action has one text form.
        if (!WordOf(*type).empty()) {
            Error(id, "that is the program's own action \"" + std::string(WordOf(*type)) +
                          "\"; write it so");
        }
        TFilterElement& action = Claim(rule, *type, id, id.Value);
        // The element reads its check mark, then its data.
        std::string bytes(1, checked ? 1 : 0);
        const TToken* dataToken = &id;
        if (TakeWord("data")) {
            dataToken = &Peek();
            const std::string_view hex = dataToken->Value;
            if (dataToken->Kind != TToken::Word || hex.size() % 2 != 0 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                Fail(*dataToken, "the action's data as pairs of hexadecimal digits");
            }
            for (size_t i = 0; i < hex.size(); i += 2)
                bytes += static_cast<char>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1]));
            Take();
        }
        // The element's own LoadFromStream decides what the bytes mean; the reader only checks
        // that it reads them all.
        TMemoryStream stream(bytes);
        try {
            action.LoadFromStream(stream);
        } catch (const Exception& error) {
            Error(*dataToken, "the plug-in action " + type->ToString() +
                                  " cannot read this data (" + error.Message() + ")");
        }
        // Position minus 1 leaves out the check mark: an element that reads 3 of 5 data bytes
        // gives "reads only 3 of the 5".
        if (!stream.AtEnd()) {
            Error(*dataToken, "the plug-in action " + type->ToString() + " reads only " +
                                  std::to_string(stream.Position() - 1) + " of the " +
                                  std::to_string(bytes.size() - 1) + " data bytes");
        }
    }

    std::string_view line_;
    std::vector<TToken> tokens_;
    size_t next_ = 0;
    std::set<const TFilterElement*> claimed_;
};

} // namespace

std::string RuleAsText(THTTPGlimarRule& rule) {
    std::vector<std::string> conditions, actions, unchecked;
    for (size_t i = 0; i < rule.Conditions.size(); ++i) {
        THTTPGlimarCondition& condition = rule.Condition(i);
        if (condition.Enabled) {
            conditions.push_back(ConditionText(condition));
        } else if (KeepsValues(condition)) {
            unchecked.push_back(ConditionText(condition));
        }
    }
    for (size_t i = 0; i < rule.Actions.size(); ++i) {
        THTTPGlimarBaseAction& action = rule.Action(i);
        if (action.Enabled) {
            actions.push_back(ActionText(action));
        } else if (KeepsValues(action)) {
            unchecked.push_back(ActionText(action));
        }
    }
    std::string text = "rule " + Quoted(rule.Name) + (rule.Enabled ? ":" : " disabled:");
    // The rule's conditions are joined without parentheses, so an "or" rule with fewer than two
    // conditions shows the word in front.
    const std::string joined = JoinedText(conditions, rule.Operator);
    if (!joined.empty()) text += " if " + joined;
    if (!actions.empty()) text += " then " + ListText(actions);
    if (!unchecked.empty()) text += " unchecked " + ListText(unchecked);
    // The lexer drops everything from "#", so the phases comment does not affect reading the line
    // back.
    return text + "  " + PhasesComment(rule);
}

std::vector<std::string> RulesAsText(THTTPGlimarRules& rules) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < rules.Count(); ++i)
        lines.push_back(RuleAsText(rules.Get(i)));
    return lines;
}

THTTPGlimarRule& AddRuleFromText(THTTPGlimarRules& rules, std::string_view line) {
    // A fresh rule gives the reader its default values and one element per type to claim.
    THTTPGlimarRule read;
    TRuleReader(line).Read(read);
    // Handed over as the rules file keeps it, so that every value goes along whatever the
    // element.
    TMemoryStream record;
    // Going through the saved stream keeps every value of every element, plug-in data included,
    // without copying field by field.
    read.SaveToStream(record);
    record.SetPosition(0);
    THTTPGlimarRule& added = rules.AddRule();
    try {
        added.LoadFromStream(record);
    } catch (...) {
        // The rule just appended is removed again, so rules keep their former count when loading
        // fails.
        rules.Delete(rules.Count() - 1);
        throw;
    }
    return added;
}

void ExportRules(THTTPGlimarRules& rules, const std::filesystem::path& file) {
    std::string text;
    for (const std::string& line : RulesAsText(rules))
        text += line + "\n";
    SavePrivateFile(file, text);
}

void ImportRules(THTTPGlimarRules& rules, const std::filesystem::path& file) {
    TMemoryStream content;
    content.LoadFromFile(file);
    const std::string_view text = content.Data();
    THTTPGlimarRules imported;
    size_t number = 0;
    // Lines are split at LF only; a CR left at the end is a blank to the lexer.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counting starts at 1 and includes blank and comment lines, so error line numbers match
        // the file.
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        // Blank lines and lines whose first non-blank character is "#" are skipped.
        if (first == std::string_view::npos || line[first] == '#') continue;
        try {
            AddRuleFromText(imported, line);
        } catch (const ERuleTextError& error) {
            // The column error is wrapped with the file and line; other exceptions pass through as
            // they are.
            throw ERuleTextError(file, number, error);
        }
    }
    // Parsed rules reach the target only through a saved stream, once every line has been read.
    TMemoryStream records;
    imported.SaveToStream(records);
    records.SetPosition(0);
    // The target is emptied first, so the imported rules replace it rather than adding to it.
    while (rules.Count() > 0)
        rules.Delete(rules.Count() - 1);
    rules.LoadFromStream(records);
}

} // namespace glimar
