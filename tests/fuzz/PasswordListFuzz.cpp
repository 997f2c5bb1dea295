// The password list reader on arbitrary bytes: entries or its own error, never a crash.
#include "project/Passwords.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glimar::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    glimar::TPassWordList list;
    try {
        list.LoadFromStream(stream);
    } catch (const glimar::EPassWordListError&) {
    }
    return 0;
}
