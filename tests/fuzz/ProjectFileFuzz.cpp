// The options file reader on arbitrary bytes: a partial read at worst, never a crash.
#include "project/Types.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glimar::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    glimar::TDownloadProject project;
    project.LoadFromStream(stream);
    return 0;
}
