// The link data reader on arbitrary bytes, taken as the uncompressed content of a file:
// a complete store or ELoadLinksException, never a crash or a huge allocation.
#include "project/Types.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    glimar::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    glimar::TDownloadProject project;
    try {
        project.Links.LoadFromStream(stream);
        // Whatever loaded must be a consistent store: every reference is a member.
        project.Links.ForEach([&](glimar::TDownloadLink* link) {
            for (glimar::TDownloadLink* target : link->References) {
                if (project.Links.IndexOf(target) < 0) __builtin_trap();
            }
        });
    } catch (const glimar::ELoadLinksException&) {
    }
    return 0;
}
