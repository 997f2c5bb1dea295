#pragma once
// The fixed sizes of the plug-in data archive and the little-endian field helpers its
// parts share.
#include "platform/Stream.h"

#include <cstdint>

namespace glimar {

constexpr int64_t kPakHeaderSize = 86;
constexpr int64_t kPakEntrySize = 266;
constexpr size_t kPakNameSize = 256; // the name field; names keep at most 255 bytes
constexpr size_t kPakMaxNameLength = kPakNameSize - 1;

namespace pak {

inline void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
inline uint32_t GetU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

} // namespace pak
} // namespace glimar
