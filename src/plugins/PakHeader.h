#pragma once
// The 86-byte header at the start of a plug-in data archive.
#include "plugins/PakGlobals.h"

#include <array>
#include <cstdint>

namespace glimar {

struct TkypPakHeader {
    uint16_t Reserved = 0;
    uint16_t Format = 1;
    uint32_t DirectoryOffset = 0; // where the directory begins: the end of the data area
    uint32_t ItemCount = 0;       // readers use the low 16 bits
    std::array<uint8_t, 50> Description{};

    void WriteToStream(TStream& stream) const;
    // Raises EStreamError when the stream holds fewer than 86 bytes from its position.
    void ReadFromStream(TStream& stream);
};

} // namespace glimar
