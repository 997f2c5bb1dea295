// Settings files may be edited by hand: any text must load, and what the program writes
// back must read the same way again.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    glimar::TIniFile ini("");
    ini.SetText(text);
    for (const std::string& section : ini.ReadSections()) {
        for (const std::string& key : ini.ReadSection(section)) {
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
    }
    ini.WriteString("Settings", "Key", text.substr(0, 40));
    const std::string written = ini.Text();
    glimar::TIniFile again("");
    again.SetText(written);
    if (again.Text() != written) std::abort();
    if (again.ReadString("Settings", "Key", "?") != ini.ReadString("Settings", "Key", "!"))
        std::abort();
    return 0;
}
