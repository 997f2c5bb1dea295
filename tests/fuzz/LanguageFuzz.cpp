// Language files are read from a folder the user can fill: parse arbitrary bytes, fill the
// message table from them and use the texts as formats.
#include "services/LangLoader.h"
#include "services/MessageTable.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glimar::TLanguage language("fuzz.lng");
    language.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    glimar::TMessageTable table;
    table.LoadFrom(language);
    for (int index = 0; index < glimar::MessageCount; ++index) {
        const std::string format = table.Text(index);
        // Two-character placeholders filled with one-character texts never make it longer.
        if (glimar::FormatText(format, {"x", 1}).size() > format.size()) std::abort();
        if (glimar::FormatText(format, {}).size() > format.size()) std::abort();
    }
    return 0;
}
