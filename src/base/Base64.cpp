/*
 * Encodes and decodes Base64 with the standard alphabet and "=" padding. Decoding uses a 256-entry
 * table built at compile time from the same alphabet. Any malformed text raises Exception through
 * BadFormat.
 */
#include "base/Base64.h"

#include <array>
#include <cstdint>

namespace glimar {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t NotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    // Every byte outside the alphabet maps to -1, "=" included, so the decoder rejects it wherever
    // padding is not expected.
    table.fill(NotInAlphabet);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = int8_t(i);
    return table;
}

constexpr std::array<int8_t, 256> DecodeTable = MakeDecodeTable();

[[noreturn]] void BadFormat() {
    throw Exception("Base64: Incorrect string format");
}

} // namespace

std::string Base64Encode(std::string_view data) {
    std::string text;
    // Reserves four characters for every three bytes, rounded up, so 5 bytes reserve 8.
    text.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t group = uint32_t(uint8_t(data[i])) << 16 |
                               uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
        text += Alphabet[group >> 18];
        text += Alphabet[group >> 12 & 63];
        text += Alphabet[group >> 6 & 63];
        text += Alphabet[group & 63];
    }
    const size_t rest = data.size() - i;
    // One leftover byte yields two characters and "==", and two leftover bytes yield three
    // characters and "=". For "M" (0x4D) the group is 0x4D0000, which gives "TQ==".
    if (rest > 0) {
        uint32_t group = uint32_t(uint8_t(data[i])) << 16;
        if (rest == 2) group |= uint32_t(uint8_t(data[i + 1])) << 8;
        text += Alphabet[group >> 18];
        text += Alphabet[group >> 12 & 63];
        text += rest == 2 ? Alphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) BadFormat();
    std::string data;
    data.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only close the text: "xx==" or "xxx=".
        int padding = 0;
        // Padding is looked for only in the last group. An "=" anywhere else reaches the table and
        // fails, as in "x=x=", where the second character is still read.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            const int8_t value = DecodeTable[static_cast<unsigned char>(text[i + k])];
            if (value == NotInAlphabet) BadFormat();
            group = group << 6 | uint32_t(value);
        }
        // Shifting by the missing characters puts the decoded bits back at the top of the 24-bit
        // group.
        group <<= 6 * padding;
        data += char(group >> 16);
        // Two padding characters leave one byte, and one padding character leaves two.
        if (padding < 2) data += char(group >> 8 & 255);
        if (padding < 1) data += char(group & 255);
    }
    return data;
}

} // namespace glimar
