#pragma once
// Base64 with the standard alphabet and "=" padding, as the stored passwords use it.
#include "base/Exception.h"

#include <string>
#include <string_view>

namespace glimar {

std::string Base64Encode(std::string_view data);

// Raises glimar::Exception "Base64: Incorrect string format" when the length is not a
// multiple of 4, and likewise for a character outside the alphabet or an "=" anywhere but
// in the last one or two places: such text was not written by Base64Encode, and guessing at
// it would only hand back other bytes. The empty text decodes to the empty text.
std::string Base64Decode(std::string_view text);

} // namespace glimar
