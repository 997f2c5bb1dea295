#pragma once
// Finds the addresses a style sheet names: the values of url(...) and the targets of
// @import rules. The text may arrive in pieces of any size; the scanner goes on where it
// stopped, so a piece boundary inside "url(" or a comment changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// One address found in style-sheet text.
struct TCssLink {
    // The address as written, without its quotes and the blanks around it: [Begin, End) of
    // the scanned text. Rewriting replaces exactly these bytes.
    size_t Begin = 0;
    size_t End = 0;
    char Quote = 0;  // the quote it stands in; 0 for an unquoted url(...)
    std::string URL; // with its escapes resolved
};

class TCssScanner {
public:
    // Reads text[Position(), size) and appends the addresses completed there. `text` is all
    // that has arrived so far: what was read before must come again unchanged.
    void Scan(std::string_view text, std::vector<TCssLink>& found);
    // Where the next Scan starts.
    size_t Position() const { return position_; }
    // No address found later begins before this, so the text in front of it is final.
    size_t Settled() const { return pending_ == kNone ? position_ : pending_; }
    void Reset() { *this = TCssScanner(); }

private:
    enum class TState : uint8_t {
        Normal,
        Slash,         // a "/" that may open a comment
        Comment,       // inside /* */
        CommentStar,   // a "*" inside a comment
        String,        // a quoted string that is no address
        ImportPending, // after @import, before its target
        ImportString,  // the quoted target of @import
        UrlOpen,       // after "url(", before the address
        UrlQuoted,     // url("...")
        UrlUnquoted,   // url(...)
        UrlSpace,      // blanks after an unquoted address
        BadUrl,        // an unquoted address with a character it may not hold: skipped to ")"
        Escape,        // after a backslash
        EscapeHex,     // inside a hexadecimal escape
    };
    enum class TIdent : uint8_t { None, Plain, AtKeyword, Other };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Handles the character at position_; false when it must be handled again in the state
    // just entered.
    bool Step(std::string_view text, std::vector<TCssLink>& found);
    bool StepNormal(char c);
    void EndEscape();
    void Emit(std::string_view text, size_t end, std::vector<TCssLink>& found);

    size_t position_ = 0;
    TState state_ = TState::Normal;
    TState return_ = TState::Normal; // where a comment or an escape goes back to
    char quote_ = 0;
    size_t pending_ = kNone; // where the address being read begins
    size_t end_ = 0;         // end of an unquoted address so far
    int hexDigits_ = 0;
    TIdent ident_ = TIdent::None;
    char identText_[8] = {}; // the name so far, lower case; longer names cannot matter
    size_t identLength_ = 0;
};

// Every address of a complete text.
std::vector<TCssLink> FindCssLinks(std::string_view text);

// `url` written so that it reads back as itself inside `quote` (0: unquoted url(...)). Quotes
// are always written as escapes, so the text is also safe inside an HTML attribute.
std::string CssEscape(std::string_view url, char quote);

// Whether a response of this content type is a style sheet.
bool IsStyleSheetType(std::string_view contentType);

} // namespace glimar
