/*
 * Packs the archive header into its fixed 86-byte little-endian layout and reads it back. Reserved
 * sits at 0, Format at 2, DirectoryOffset at 4, ItemCount at 8, and the 50 description bytes at 12
 * to 61.
 */
#include "plugins/PakHeader.h"

#include <algorithm>
#include <cstring>

namespace glimar {

void TkypPakHeader::WriteToStream(TStream& stream) const {
    uint8_t bytes[kPakHeaderSize];
    pak::PutU16(bytes, Reserved);
    pak::PutU16(bytes + 2, Format);
    pak::PutU32(bytes + 4, DirectoryOffset);
    pak::PutU32(bytes + 8, ItemCount);
    std::copy(Description.begin(), Description.end(), bytes + 12);
    // Bytes 62 to 85 are filler, and ReadFromStream reads past them without keeping them.
    std::memset(bytes + 62, 'X', 24);
    stream.WriteBuffer(bytes, sizeof bytes);
}

void TkypPakHeader::ReadFromStream(TStream& stream) {
    uint8_t bytes[kPakHeaderSize];
    stream.ReadBuffer(bytes, sizeof bytes);
    Reserved = pak::GetU16(bytes);
    Format = pak::GetU16(bytes + 2);
    DirectoryOffset = pak::GetU32(bytes + 4);
    ItemCount = pak::GetU32(bytes + 8);
    std::copy(bytes + 12, bytes + 62, Description.begin());
}

} // namespace glimar
