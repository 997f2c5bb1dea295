/*
 * Text helpers on byte strings: ASCII case changes and comparisons, 1-based and 0-based searches,
 * splitting, URL percent-decoding, HTML reference decoding and attribute encoding, and UTF-8
 * output. Further helpers make captions fit byte limits and stay unique among siblings. Lengths
 * and cuts count bytes, not characters. CutToBytes and UniqueCaption step back so that a UTF-8
 * sequence is never split.
 */
#include "base/TextUtils.h"

#include "base/CharSet.h"
#include "base/Exception.h"

#include <algorithm>
#include <unordered_set>

namespace glimar {

namespace {

std::ptrdiff_t Length(std::string_view s) {
    return static_cast<std::ptrdiff_t>(s.size());
}

std::string ReplaceChar(std::string_view s, char from, char to) {
    std::string result(s);
    std::replace(result.begin(), result.end(), from, to);
    return result;
}

} // namespace

std::string LeftStr(std::string_view s, std::ptrdiff_t n) {
    // n is clamped to 0..length, so a negative count gives "" and a count past the end gives the
    // whole text.
    return std::string(
        s.substr(0, static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(n, 0, Length(s)))));
}

std::string RightStr(std::string_view s, std::ptrdiff_t n) {
    const auto count = std::clamp<std::ptrdiff_t>(n, 0, Length(s));
    // The same clamp applies, so RightStr("abc", 5) is "abc" and a negative n gives "".
    return std::string(s.substr(s.size() - static_cast<std::size_t>(count)));
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool StartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

std::string_view TrimBlanks(std::string_view s, std::string_view blanks) {
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // An empty or all-blank text gives an empty view. The result views into s and is valid only as
    // long as s is.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string LowerCase(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

std::string UpperCase(std::string_view s) {
    std::string upper(s);
    for (char& c : upper)
        c = UpperAscii(c);
    return upper;
}

std::string EnsureTrailingChar(std::string_view s, char c) {
    std::string result(s);
    // The empty text stays empty rather than becoming the character alone.
    if (!result.empty() && result.back() != c) result += c;
    return result;
}

std::ptrdiff_t PosNth(std::string_view sub, std::string_view s, std::ptrdiff_t n) {
    // Positions are 1-based, and n == 0 gives 0.
    if (n == 0) return 0;
    if (n > 0) {
        std::ptrdiff_t found = 0;
        std::size_t from = 0;
        while (!sub.empty() && found < n) {
            const auto at = s.find(sub, from);
            if (at == std::string_view::npos) break;
            if (++found == n) return static_cast<std::ptrdiff_t>(at) + 1;
            from = at + 1;
        }
        // Fewer than n hits returns a position past the end. For "a/b/c", "/" and n = 3, two hits
        // are found and the result is 5 + 1 = 6. An empty sub gives length + n.
        return Length(s) + (n - found);
    }
    // A negative n counts hits from the right, and too few hits give 0.
    if (sub.empty() || sub.size() > s.size()) return 0;
    std::size_t from = s.size() - sub.size();
    for (std::ptrdiff_t found = 0;;) {
        const auto at = s.rfind(sub, from);
        if (at == std::string_view::npos) return 0;
        if (++found == -n) return static_cast<std::ptrdiff_t>(at) + 1;
        // Stops at 0 because from is unsigned, and at - 1 would wrap.
        if (at == 0) return 0;
        from = at - 1;
    }
}

std::ptrdiff_t FindSubstr(std::string_view s, std::string_view sub) {
    const auto at = s.find(sub);
    // Unlike PosNth, the result is 0-based, with -1 for no match.
    return at == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

std::ptrdiff_t CharsAfterLast(std::string_view s, std::string_view sub) {
    const auto at = s.rfind(sub);
    // With no match, the result is length - sub length + 1, for example 3 for "abc" and "/". With
    // a match, it is the number of bytes after the last one, so "a/bc" gives 2.
    if (at == std::string_view::npos) return Length(s) - Length(sub) + 1;
    return Length(s) - static_cast<std::ptrdiff_t>(at + sub.size());
}

std::vector<std::string> SplitAtChar(std::string_view s, char c) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(c, start);
        pieces.emplace_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    // A separator at either end would only contribute an empty piece there.
    if (!s.empty() && s.back() == c) pieces.pop_back();
    // At most one empty piece is dropped at each end. "/a/b/" gives "a","b" and "//a" keeps one
    // empty piece. "/" gives no pieces, and an empty s gives one empty piece.
    if (!s.empty() && s.front() == c && !pieces.empty()) pieces.erase(pieces.begin());
    return pieces;
}

std::string SlashesToBackslashes(std::string_view s) {
    return ReplaceChar(s, '/', '\\');
}

std::string BackslashesToSlashes(std::string_view s) {
    return ReplaceChar(s, '\\', '/');
}

std::string RemoveLineBreaks(std::string_view s) {
    std::string result;
    result.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') result += c;
    return result;
}

std::optional<std::int64_t> DecimalValue(std::string_view s) {
    // At most 18 digits keep value below 10^18, so it never overflows int64. Signs, blanks and the
    // empty text give nullopt.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : s) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::uint64_t HexToInt(std::string_view s) {
    std::uint64_t value = 0;
    for (char c : s)
        value = value * 16 + static_cast<std::uint64_t>(std::max(HexDigitValue(c), 0));
    return value;
}

std::string HTTPDecode(std::string_view s) {
    // Built back to front: `reversed` holds the already decoded tail in reverse, so the two
    // characters after a "%" are its last two elements and each step is constant time.
    std::string reversed;
    reversed.reserve(s.size());
    for (auto i = s.size(); i-- > 0;) {
        if (s[i] != '%') {
            reversed += s[i];
            continue;
        }
        const auto n = reversed.size();
        // reversed ends with the character right after the "%", so that character is the high
        // digit. For "%41", reversed is "14" and the step yields 0x41.
        const int high = n >= 2 ? HexDigitValue(reversed[n - 1]) : -1;
        const int low = n >= 2 ? HexDigitValue(reversed[n - 2]) : -1;
        // A "%" with fewer than two hex digits after it makes the whole text fail.
        if (high < 0 || low < 0) throw Exception("Error HTTPDecoding " + std::string(s));
        reversed.resize(n - 2);
        reversed += static_cast<char>(high * 16 + low);
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string DecodedForDisplay(std::string_view s) {
    try {
        return HTTPDecode(s);
    } catch (const Exception&) {
        // Malformed percent escapes leave the text as it came, for display.
        return std::string(s);
    }
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    // A code of nothing a text can hold reads as the replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    // Picks one to four bytes by range: below 0x80, below 0x800, below 0x10000, and otherwise up
    // to 0x10FFFF.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace {

// The reference at s[0] ("&..."): its text and how many bytes it takes; 0 when it is none.
size_t ReadReference(std::string_view s, std::string& decoded) {
    // Handles a numeric reference. s.size() > 2 makes s[2] safe to read. "&#65;" and "&#x41" both
    // give "A", because the ";" is optional.
    if (s.size() > 2 && s[1] == '#') {
        const bool hex = s[2] == 'x' || s[2] == 'X';
        size_t i = hex ? 3 : 2;
        std::uint32_t code = 0;
        const size_t first = i;
        for (; i < s.size(); ++i) {
            const int digit = hex ? HexDigitValue(s[i]) : IsAsciiDigit(s[i]) ? s[i] - '0' : -1;
            if (digit < 0) break;
            // The code is capped at 0x110000 so that long digit runs never wrap. AppendUtf8 then
            // turns the capped value into U+FFFD.
            code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
        }
        // No digits, as in "&#;" or "&#x", means no reference, and the "&" stays literal.
        if (i == first) return 0;
        if (i < s.size() && s[i] == ';') ++i;
        AppendUtf8(decoded, code);
        return i;
    }
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&amp;", "&"},         {"&lt;", "<"},  {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
        {"&nbsp;", "\xC2\xA0"}, {"&AMP;", "&"}, {"&LT;", "<"}, {"&GT;", ">"},    {"&QUOT;", "\""},
    };
    // Named references match only in the listed spellings and need their ";". "&Amp;" or "&amp"
    // stays as written.
    for (const auto& [name, text] : kNamed) {
        if (s.starts_with(name)) {
            decoded += text;
            return name.size();
        }
    }
    return 0;
}

} // namespace

std::string DecodeHTMLReferences(std::string_view s) {
    std::string decoded;
    decoded.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&') {
            // A non-zero count means a reference was decoded. Otherwise the "&" is copied like any
            // other byte.
            if (const size_t used = ReadReference(s.substr(i), decoded)) {
                i += used;
                continue;
            }
        }
        decoded += s[i++];
    }
    return decoded;
}

std::string EncodeAttributeValue(std::string_view value, char quote) {
    std::string encoded;
    AppendAttributeValue(encoded, value, quote);
    return encoded;
}

void AppendAttributeValue(std::string& encoded, std::string_view value, char quote) {
    // quote 0 means an unquoted value. Blanks, control bytes and these characters would end such a
    // value, so they are written as numeric references.
    static constexpr TCharSet kEndsUnquoted("\"'<>=`");
    encoded.reserve(encoded.size() + value.size());
    for (const char c : value) {
        const bool endsUnquoted = static_cast<unsigned char>(c) <= ' ' || kEndsUnquoted.Has(c);
        // "&" is always escaped. Only the chosen quote is escaped besides it, so with quote '"'
        // the value a"b becomes a&#34;b and a ' passes unchanged.
        if (c == '&') {
            encoded += "&amp;";
        } else if (c == quote || (quote == 0 && endsUnquoted)) {
            encoded += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        } else {
            encoded += c;
        }
    }
}

std::string ExtractURLFileName(std::string_view s) {
    const auto beforeQuery = s.substr(0, s.find('?'));
    const auto slash = beforeQuery.rfind('/');
    return std::string(slash == std::string_view::npos ? beforeQuery
                                                       : beforeQuery.substr(slash + 1));
}

std::string ReplaceInvalidFileChars(std::string_view s, std::string_view replacement) {
    // An empty replacement leaves invalid characters in place rather than deleting them.
    if (replacement.empty()) return std::string(s);
    std::string result;
    result.reserve(s.size());
    for (char c : s) {
        if (IsInvalidFileChar(c))
            result += replacement;
        else
            result += c;
    }
    return result;
}

std::string ChangeFileExtension(std::string_view fileName, std::string_view ext) {
    const auto nameStart = fileName.find_last_of("/\\:");
    const auto dot = fileName.rfind('.');
    // A dot counts only after the last "/", "\" or ":". For example, "dir.v/name" with ".txt"
    // gives "dir.v/name.txt".
    const bool hasExtension =
        dot != std::string_view::npos && (nameStart == std::string_view::npos || dot > nameStart);
    return std::string(hasExtension ? fileName.substr(0, dot) : fileName) + std::string(ext);
}

std::vector<std::string> StripPrefixAndSlashes(std::span<const std::string> list,
                                               std::string_view prefix) {
    std::vector<std::string> result;
    // Each entry loses its first prefix.size() bytes, whatever they are, and an entry shorter than
    // that becomes empty.
    result.reserve(list.size());
    for (const auto& entry : list)
        result.push_back(BackslashesToSlashes(
            std::string_view(entry).substr(std::min(prefix.size(), entry.size()))));
    return result;
}

// Returns the index of the first caption equal to text ignoring ASCII case, or -1.
std::ptrdiff_t ChildIndexByText(std::span<const std::string> captions, std::string_view text) {
    for (std::size_t i = 0; i < captions.size(); ++i)
        if (SameText(captions[i], text)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::string CutToBytes(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    // For example, "aé" is 61 C3 A9. With maxBytes 2, s[2] is a continuation byte, so end backs up
    // to 1 and "a" is kept.
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that was cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return std::string(s.substr(0, end));
}

std::string UniqueCaption(std::span<const std::string> captions, const std::string& text,
                          std::string_view replacement, size_t maxBytes) {
    // One set of the siblings' captions keeps this linear even for crowded folders.
    std::unordered_set<std::string> taken;
    // Captions are compared lower-cased, so "Index" and "index" clash.
    for (const auto& caption : captions)
        taken.insert(LowerCase(caption));
    const std::string safe = ReplaceInvalidFileChars(text, replacement);
    std::string caption = CutToBytes(safe, maxBytes);
    // Numbers run from 2 up until a free caption is found, and the base is cut so that base plus
    // suffix fits maxBytes. With maxBytes 8 and "document" taken, the result is "docu (2)".
    for (int number = 2; taken.contains(LowerCase(caption)); ++number) {
        const std::string suffix = " (" + std::to_string(number) + ")";
        caption = CutToBytes(safe, maxBytes - std::min(maxBytes, suffix.size())) + suffix;
    }
    return caption;
}

} // namespace glimar
