#pragma once
// Text in a named character set turned into UTF-8, for files written by other programs
// (bookmark exports declare theirs in a META tag).
#include <optional>
#include <string>
#include <string_view>

namespace glimar {

// `bytes` in `charset` ("ISO-8859-1", "windows-1252", "Shift_JIS", ...) as UTF-8; a byte
// sequence the set does not define becomes U+FFFD. Nothing when the set is unknown here.
std::optional<std::string> ToUtf8(std::string_view bytes, std::string_view charset);

} // namespace glimar
