// Stored passwords come from files: any text must decode or be refused cleanly, and any
// bytes must survive the way through the cipher and back.
#include "base/Base64.h"
#include "base/PasswordCipher.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const std::string decoded = glimar::Base64Decode(input);
        if (decoded.size() != size / 4 * 3 && decoded.size() + 1 != size / 4 * 3 &&
            decoded.size() + 2 != size / 4 * 3)
            std::abort();
    } catch (const glimar::Exception&) {
    }
    if (glimar::Base64Decode(glimar::Base64Encode(input)) != input) std::abort();
    glimar::DecipherPassword(input);
    if (glimar::DecipherPassword(glimar::EncipherPassword(input)) != input) std::abort();
    return 0;
}
