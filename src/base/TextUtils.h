#pragma once
// Small stateless text and character helpers shared by every part of the program. Texts are
// byte strings; positions are 1-based where noted, indexes 0-based.

#include "base/CharSet.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// Character classes of the ASCII range. Bytes from 128 up belong to none of them and keep
// their case, whatever the locale: page texts are 8-bit and their letters are not ours to
// judge. Inline, since the scanners call them for every byte.
constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool IsAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool IsAsciiLetter(char c) {
    return IsAsciiUpper(c) || IsAsciiLower(c);
}
constexpr bool IsAsciiLetterOrDigit(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}
// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
constexpr bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}
constexpr char LowerAscii(char c) {
    return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAscii(char c) {
    return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// "\" or "/": the program's own path texts use "\", addresses and native paths "/".
constexpr bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}
// Characters that may not stand in a local path: control characters and " * : < > ? |.
// The separators may, as they divide its folders. A table, since local names are made a
// character at a time.
inline constexpr TCharSet kInvalidPathChars("\"*:<>?|");
constexpr bool IsInvalidPathChar(char c) {
    return static_cast<unsigned char>(c) < 32 || kInvalidPathChars.Has(c);
}
// Characters that may not stand in one file name: those of a path and the separators.
constexpr bool IsInvalidFileChar(char c) {
    return IsInvalidPathChar(c) || IsPathSeparator(c);
}

// The first (last) n characters; all of `s` when it is shorter, empty for n <= 0.
std::string LeftStr(std::string_view s, std::ptrdiff_t n);
std::string RightStr(std::string_view s, std::ptrdiff_t n);

// Equality without regard to the case of the letters A-Z.
bool SameText(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, letters compared without regard to case.
bool StartsText(std::string_view prefix, std::string_view text);
// The text without the characters of `blanks` (blanks and tabs unless named) at either end.
std::string_view TrimBlanks(std::string_view s, std::string_view blanks = " \t");
// The text with its ASCII letters in lower or upper case; other bytes stay.
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);

// `s` + `c` when `s` is not empty and does not already end with `c`.
std::string EnsureTrailingChar(std::string_view s, char c);

// 1-based position of the n-th occurrence of `sub` in `s` (occurrences may overlap).
// n > 0: counted from the start; when there are fewer, length(s) plus the number missing.
// n < 0: counted from the end (-1 is the last); 0 when there are fewer. n = 0: 0.
// An empty `sub` has no occurrences.
std::ptrdiff_t PosNth(std::string_view sub, std::string_view s, std::ptrdiff_t n);

// 0-based index of the first occurrence of `sub`, -1 when there is none.
std::ptrdiff_t FindSubstr(std::string_view s, std::string_view sub);

// Characters after the last occurrence of `sub`; length(s) - length(sub) + 1 without one.
std::ptrdiff_t CharsAfterLast(std::string_view s, std::string_view sub);

// The pieces between the occurrences of `c`: a leading or trailing `c` gives no empty
// piece, two adjacent ones give an empty piece; without `c` the list holds `s` itself.
std::vector<std::string> SplitAtChar(std::string_view s, char c);

std::string SlashesToBackslashes(std::string_view s);
std::string BackslashesToSlashes(std::string_view s);
std::string RemoveLineBreaks(std::string_view s);

// The value of a plain decimal number: 1 to 18 digits and nothing else (no sign, no blank).
std::optional<std::int64_t> DecimalValue(std::string_view s);

// Hexadecimal value of `s`, any length (wrapping beyond 64 bits); characters other than
// 0-9, a-f, A-F count as digit 0.
std::uint64_t HexToInt(std::string_view s);

// Decodes every "%" followed by two hexadecimal digits, scanning from the end so that a
// decoded "%" is not decoded again. Raises Exception("Error HTTPDecoding " + s) for a "%"
// without two hexadecimal digits after it. "+" stays.
std::string HTTPDecode(std::string_view s);
// HTTPDecode for showing an address: a text that does not decode is shown as it is.
std::string DecodedForDisplay(std::string_view s);

// `code` appended in UTF-8; zero, a surrogate or a code beyond Unicode appends U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t code);

// An attribute value as a browser reads it: the character references &amp; &lt; &gt;
// &quot; &apos; &nbsp; (with their ";") and &#NN; &#xHH; (";" optional) replaced by their
// characters, code points above 127 as UTF-8. Other "&" texts stay as written.
std::string DecodeHTMLReferences(std::string_view s);

// `value` written into an attribute that stands in `quote` ('"' or '\''; 0 when the value
// is unquoted): "&" becomes "&amp;", and a character that would end the value (the quote of
// its own kind; unquoted also blanks, the other quote, "<", ">", "=", "`") becomes a
// character reference, so a browser reads `value` back exactly.
std::string EncodeAttributeValue(std::string_view value, char quote);
// The same, appended to `out`.
void AppendAttributeValue(std::string& out, std::string_view value, char quote);

// The text after the last "/" of the part before the first "?".
std::string ExtractURLFileName(std::string_view s);

// Control characters and " * / : < > ? \ | replaced by `replacement`; an empty
// replacement leaves the text unchanged.
std::string ReplaceInvalidFileChars(std::string_view s, std::string_view replacement);

// `fileName` without its extension (from the last "." of the name part) followed by `ext`.
std::string ChangeFileExtension(std::string_view fileName, std::string_view ext);

// Every entry without its first length(prefix) characters, "\" turned into "/".
std::vector<std::string> StripPrefixAndSlashes(std::span<const std::string> list,
                                               std::string_view prefix);

// Index of the first caption equal to `text` without regard to case, -1 when none.
std::ptrdiff_t ChildIndexByText(std::span<const std::string> captions, std::string_view text);

// The first `maxBytes` bytes of `s`, cut before a UTF-8 character that would not fit whole.
std::string CutToBytes(std::string_view s, size_t maxBytes);

// `text` with invalid file characters replaced (when `replacement` is not empty) and cut
// to `maxBytes`, when no caption among the siblings equals it; else "text (2)",
// "text (3)", ... whichever is free first, the text cut so that the number still fits.
std::string UniqueCaption(std::span<const std::string> captions, const std::string& text,
                          std::string_view replacement, size_t maxBytes = std::string::npos);

} // namespace glimar
