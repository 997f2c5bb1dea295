/*
 * Converts one directory entry to and from its fixed 266-byte record: a zero-padded name field of
 * 256 bytes, then the flags, the data offset and the data size at bytes 256, 258 and 262.
 */
#include "plugins/PakDirectoryItem.h"

#include <cstring>

namespace glimar {

void TkypPakDirectoryItem::SetName(std::string name) {
    // Cutting here keeps the in-memory name equal to what WriteToStream stores and ReadFromStream
    // gets back.
    if (name.size() > kPakMaxNameLength) name.resize(kPakMaxNameLength);
    Name = std::move(name);
}

void TkypPakDirectoryItem::WriteToStream(TStream& stream) const {
    // The zeroed buffer supplies the name's terminator and padding; a 255-byte name still leaves
    // byte 255 at 0.
    uint8_t bytes[kPakEntrySize] = {};
    std::memcpy(bytes, Name.data(), std::min(Name.size(), kPakMaxNameLength));
    pak::PutU16(bytes + 256, Flags);
    pak::PutU32(bytes + 258, DataOffset);
    pak::PutU32(bytes + 262, DataSize);
    stream.WriteBuffer(bytes, sizeof bytes);
}

void TkypPakDirectoryItem::ReadFromStream(TStream& stream) {
    uint8_t bytes[kPakEntrySize];
    stream.ReadBuffer(bytes, sizeof bytes);
    // A damaged entry may fill all 256 bytes; the name still ends at 255.
    const void* end = std::memchr(bytes, 0, kPakMaxNameLength);
    const size_t length =
        end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : kPakMaxNameLength;
    Name.assign(reinterpret_cast<const char*>(bytes), length);
    Flags = pak::GetU16(bytes + 256);
    DataOffset = pak::GetU32(bytes + 258);
    DataSize = pak::GetU32(bytes + 262);
}

} // namespace glimar
