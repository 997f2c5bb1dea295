#pragma once
// Small stateless string helpers shared by the parser, the link store, the rules and the
// project tree. Texts are byte strings; positions are 1-based where noted, indexes 0-based.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glimar {

// The first (last) n characters; all of `s` when it is shorter, empty for n <= 0.
std::string LeftStr(std::string_view s, std::ptrdiff_t n);
std::string RightStr(std::string_view s, std::ptrdiff_t n);

// Equality without regard to the case of the letters A-Z.
bool SameText(std::string_view a, std::string_view b);
// True when `text` begins with `prefix`, letters compared without regard to case.
bool StartsText(std::string_view prefix, std::string_view text);
// The text without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view s);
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

// Hexadecimal value of `s`, any length (wrapping beyond 64 bits); characters other than
// 0-9, a-f, A-F count as digit 0.
std::uint64_t HexToInt(std::string_view s);

// Decodes every "%" followed by two hexadecimal digits, scanning from the end so that a
// decoded "%" is not decoded again. Raises Exception("Error HTTPDecoding " + s) for a "%"
// without two hexadecimal digits after it. "+" stays.
std::string HTTPDecode(std::string_view s);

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

// `text` when no caption among the siblings equals it, else "text (2)", "text (3)", ...
// whichever is free first; then invalid file characters are replaced when `replacement`
// is not empty.
std::string UniqueCaption(std::span<const std::string> captions, const std::string& text,
                          std::string_view replacement);

} // namespace glimar
