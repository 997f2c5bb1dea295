#pragma once
// One 266-byte directory entry of a plug-in data archive: the item's name, flags and where
// its bytes lie.
#include "plugins/PakGlobals.h"

#include <cstdint>
#include <string>

namespace glimar {

struct TkypPakDirectoryItem {
    std::string Name; // at most 255 bytes
    uint16_t Flags = 0;
    uint32_t DataOffset = 0;
    uint32_t DataSize = 0;

    // Names longer than the field allows are cut, so the byte after the name stays 0.
    void SetName(std::string name);
    void WriteToStream(TStream& stream) const;
    void ReadFromStream(TStream& stream);
};

} // namespace glimar
