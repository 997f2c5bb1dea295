/*
 * Finds the addresses in CSS text with a resumable, one-character-at-a-time state machine. Scan
 * calls Step for each character from position_ on, and Step dispatches on state_. StepNormal
 * collects the current name in lower case to notice "url(" and "@import". When a quoted or
 * unquoted address ends, Emit cuts it out of the text, resolves its escapes with Unescape, and
 * keeps it unless it is empty, a "#" reference or a data: URL. CssEscape does the reverse, writing
 * an address back so that Unescape would return it unchanged.
 */
#include "parsing/CssParser.h"

#include "base/TextUtils.h"

namespace glimar {

namespace {

bool IsNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

// The white space of style sheets; kSpaces holds the same characters for trimming.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || IsNewline(c);
}
constexpr std::string_view kSpaces = " \t\n\r\f";

bool IsNameChar(char c) {
    // Bytes of 0x80 and above count as name characters, so a UTF-8 sequence neither ends nor
    // splits a name.
    return IsAsciiLetterOrDigit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Characters an unquoted url(...) may not hold.
bool IsNonPrintable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

// The text the escapes of `raw` stand for: "\" and up to six hexadecimal digits (and one
// blank after them) is that character, "\" and a line break is nothing, "\" and any other
// character is that character.
std::string Unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\') {
            out += raw[i++];
            continue;
        }
        // A backslash at the very end of the text is dropped.
        if (++i >= raw.size()) break;
        if (IsNewline(raw[i])) {
            // CR LF counts as a single line break.
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            ++i;
        } else if (IsHexDigit(raw[i])) {
            uint32_t code = 0;
            // Example: "\41 x" reads the digits 4 and 1 into code 0x41, consumes the blank that
            // ends the escape, and appends "A", giving "Ax".
            for (int digits = 0; digits < 6 && i < raw.size() && IsHexDigit(raw[i]); ++digits, ++i)
                code = code * 16 + static_cast<uint32_t>(HexDigitValue(raw[i]));
            if (i < raw.size() && IsSpace(raw[i])) {
                if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
                ++i;
            }
            AppendUtf8(out, code);
        } else {
            // A non-hex character is kept as it is: "\)" gives ")".
            out += raw[i++];
        }
    }
    return out;
}

} // namespace

void TCssScanner::Scan(std::string_view text, std::vector<TCssLink>& found) {
    while (position_ < text.size()) {
        // A false Step leaves position_ where it is, so the same character is read again in the
        // state just entered. That state was already stored in the members, so a call can stop at
        // any character and the next call resumes it.
        if (Step(text, found)) ++position_;
    }
}

void TCssScanner::Emit(std::string_view text, size_t end, std::vector<TCssLink>& found) {
    const size_t begin = pending_;
    // pending_ is cleared first, so each opened address is emitted at most once. kNone means no
    // address was open.
    pending_ = kNone;
    if (begin == kNone || end < begin || end > text.size()) return;
    const std::string decoded = Unescape(text.substr(begin, end - begin));
    const std::string_view url = TrimBlanks(decoded, kSpaces);
    // Inline data and references into the same document name no file.
    if (url.empty() || url.front() == '#' || StartsText("data:", url)) return;
    // Begin and End mark the raw bytes, escapes still unresolved, which is what a rewrite must
    // replace.
    found.push_back({begin, end,
                     state_ == TState::UrlUnquoted || state_ == TState::UrlSpace ? '\0' : quote_,
                     std::string(url)});
}

bool TCssScanner::StepNormal(char c) {
    if (IsNameChar(c) || c == '\\') {
        // A name that starts with a digit, as in "5url(", is never taken for a keyword.
        if (ident_ == TIdent::None) ident_ = IsAsciiDigit(c) ? TIdent::Other : TIdent::Plain;
        // A name with an escape is never taken for url or import.
        if (c == '\\') ident_ = TIdent::Other;
        if (ident_ != TIdent::Other) {
            // Only 8 characters are kept. A longer name becomes Other; "import", at 6 characters,
            // still fits.
            if (identLength_ < sizeof identText_)
                identText_[identLength_++] = LowerAscii(c);
            else
                ident_ = TIdent::Other;
        }
        if (c == '\\') {
            return_ = TState::Normal;
            state_ = TState::Escape;
        }
        return true;
    }
    // Any other character ends a name.
    const TIdent ident = ident_;
    const std::string_view name(identText_, identLength_);
    ident_ = TIdent::None;
    identLength_ = 0;
    // The "(" must follow the name at once. In "url (" the blank ends the name before the "("
    // arrives.
    if (ident == TIdent::Plain && name == "url" && c == '(') {
        pending_ = position_ + 1;
        state_ = TState::UrlOpen;
        return true;
    }
    if (ident == TIdent::AtKeyword && name == "import") {
        state_ = TState::ImportPending;
        // Returns false so that the character after "@import" is read again by ImportPending.
        return false;
    }
    switch (c) {
    case '/':
        return_ = TState::Normal;
        state_ = TState::Slash;
        break;
    case '"':
    case '\'':
        quote_ = c;
        state_ = TState::String;
        break;
    case '@':
        // The name that follows "@" collects as an at-keyword, because 441 changes ident_ only
        // while it is None.
        ident_ = TIdent::AtKeyword;
        break;
    case '#':
        // A name after "#", as in a colour or an id, is never read as url or import.
        ident_ = TIdent::Other;
        break;
    default:
        break;
    }
    return true;
}

bool TCssScanner::Step(std::string_view text, std::vector<TCssLink>& found) {
    const char c = text[position_];
    switch (state_) {
    case TState::Normal:
        return StepNormal(c);
    case TState::Slash:
        if (c == '*') {
            state_ = TState::Comment;
            return true;
        }
        // A "/" not followed by "*" is no comment: the state returns, and this character is
        // handled again.
        state_ = return_;
        return false;
    case TState::Comment:
        if (c == '*') state_ = TState::CommentStar;
        return true;
    case TState::CommentStar:
        if (c == '/')
            state_ = return_;
        else if (c != '*')
            state_ = TState::Comment;
        return true;
    case TState::String:
    case TState::ImportString:
    case TState::UrlQuoted:
        if (c == quote_) {
            // Emit ends the address at the closing quote, which it leaves out. A plain String
            // holds no address.
            if (state_ != TState::String) Emit(text, position_, found);
            pending_ = kNone;
            state_ = TState::Normal;
        } else if (c == '\\') {
            // An escaped quote does not close the string, because Escape returns to this state
            // afterwards.
            return_ = state_;
            state_ = TState::Escape;
        } else if (IsNewline(c)) {
            // An unclosed string ends at the line: it names nothing.
            pending_ = kNone;
            state_ = TState::Normal;
        }
        return true;
    case TState::ImportPending:
        if (IsSpace(c)) return true;
        if (c == '/') {
            return_ = TState::ImportPending;
            state_ = TState::Slash;
            return true;
        }
        if (c == '"' || c == '\'') {
            quote_ = c;
            pending_ = position_ + 1;
            state_ = TState::ImportString;
            return true;
        }
        // After the blanks and comments following "@import", anything but a quote goes back to
        // Normal, where a following "url(" is found the usual way.
        state_ = TState::Normal; // url(...) or something that is no target
        return false;
    case TState::UrlOpen:
        if (IsSpace(c)) return true;
        if (c == '"' || c == '\'') {
            quote_ = c;
            pending_ = position_ + 1;
            state_ = TState::UrlQuoted;
            return true;
        }
        // "url()" yields no address.
        if (c == ')') {
            pending_ = kNone;
            state_ = TState::Normal;
            return true;
        }
        // end_ follows the last non-blank character, which leaves trailing blanks out. Returning
        // false lets UrlUnquoted read this first character again.
        pending_ = position_;
        end_ = position_;
        state_ = TState::UrlUnquoted;
        return false;
    case TState::UrlUnquoted:
        if (c == ')') {
            Emit(text, end_, found);
            state_ = TState::Normal;
        } else if (IsSpace(c)) {
            // Only ")" may follow the blanks: "url(a.png )" emits "a.png", but "url(a b)" is
            // skipped as a bad URL.
            state_ = TState::UrlSpace;
        } else if (c == '\\') {
            end_ = position_ + 1;
            return_ = TState::UrlUnquoted;
            state_ = TState::Escape;
        } else if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) {
            pending_ = kNone;
            state_ = TState::BadUrl;
        } else {
            end_ = position_ + 1;
        }
        return true;
    case TState::UrlSpace:
        if (IsSpace(c)) return true;
        if (c == ')') {
            Emit(text, end_, found);
            state_ = TState::Normal;
            return true;
        }
        pending_ = kNone;
        state_ = TState::BadUrl;
        return false;
    case TState::BadUrl:
        if (c == ')') {
            state_ = TState::Normal;
        } else if (c == '\\') {
            // Escapes are still followed, so "\)" does not end the skipped part.
            return_ = TState::BadUrl;
            state_ = TState::Escape;
        }
        return true;
    case TState::Escape:
        // In an unquoted address the escaped character belongs to the address, so end_ moves past
        // it.
        if (return_ == TState::UrlUnquoted) end_ = position_ + 1;
        if (IsNewline(c) && return_ == TState::UrlUnquoted) {
            pending_ = kNone;
            state_ = TState::BadUrl;
        } else if (IsHexDigit(c)) {
            // The first digit counts toward the six digits a hex escape may hold.
            hexDigits_ = 1;
            state_ = TState::EscapeHex;
        } else {
            state_ = return_;
        }
        return true;
    case TState::EscapeHex:
        // The escape takes up to six digits in all, plus one blank. A seventh digit falls through
        // to 617, which returns false so the digit is read again as ordinary text.
        if ((IsHexDigit(c) && hexDigits_ < 6) || IsSpace(c)) {
            if (return_ == TState::UrlUnquoted) end_ = position_ + 1;
            if (IsHexDigit(c) && hexDigits_ < 6)
                ++hexDigits_;
            else
                state_ = return_; // the one blank that ends the escape
            return true;
        }
        state_ = return_;
        return false;
    }
    return true;
}

std::vector<TCssLink> FindCssLinks(std::string_view text) {
    TCssScanner scanner;
    std::vector<TCssLink> found;
    scanner.Scan(text, found);
    return found;
}

std::string CssEscape(std::string_view url, char quote) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        // Quotes are always escaped, whatever the quote. For an unquoted url(...), blanks and
        // parentheses are escaped too, since they would end the address.
        bool escape = c == '"' || c == '\'' || c == '\\' || u < 0x20 || u == 0x7F;
        if (quote == 0) escape = escape || c == ' ' || c == '(' || c == ')';
        if (!escape) {
            out += c;
            continue;
        }
        out += '\\';
        // Bytes below 0x10 take a single digit: a line feed becomes "\a ", and "a b" unquoted
        // becomes "a\20 b".
        if (u >= 0x10) out += kHex[u >> 4];
        out += kHex[u & 0x0F];
        out += ' '; // ends the escape; read back as part of it
    }
    return out;
}

bool IsStyleSheetType(std::string_view contentType) {
    // The whole trimmed value must match, so a type that carries a parameter, such as "text/css;
    // charset=utf-8", does not count as a style sheet.
    return SameText(TrimBlanks(contentType), "text/css");
}

} // namespace glimar
