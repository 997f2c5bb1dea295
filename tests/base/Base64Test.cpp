/*
 * Checks Base64Encode and Base64Decode against the standard vectors, round trips over every byte
 * value and every tail length, and refusal of malformed text. Encoding pads each incomplete group
 * to four characters. Decoding accepts only full groups with padding at the very end. Anything
 * else throws an Exception carrying one fixed message.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>
#include <string>

using namespace glimar;

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        const char* data;
        const char* text;
    };
    static constexpr Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.data), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.data);
    }
}

TEST(Base64, EveryByteValueAndEveryTailLengthRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Each length takes the last bytes of the table, so lengths 0 to 256 cover every remainder
    // modulo 3, and the full length covers every byte value.
    for (size_t length = 0; length <= all.size(); length += 1) {
        const std::string data = all.substr(all.size() - length);
        const std::string text = Base64Encode(data);
        // Each started group of three bytes becomes four characters: length 4 gives (4 + 2) / 3 *
        // 4 = 8.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(Base64Decode(text), data) << length;
    }
}

TEST(Base64, MalformedTextIsRefusedWithTheFormatMessage) {
    static const std::string bad[] = {
        "abc",      "abcde",    "Zg=", // length not a multiple of 4
        "ab=c",     "=abc",     "a===",
        "====",                 // misplaced padding
        "Zg==Zg==", "Zm=vYmFy", // padding before the end
        "ab c",     "ab\nc",    std::string("ab\0c", 4),
        "Zm9\xff",  "Zm9-", // foreign characters
    };
    for (const std::string& text : bad) {
        // Any return counts as a failure. Only an Exception with the format message passes.
        try {
            const std::string decoded = Base64Decode(text);
            ADD_FAILURE() << "accepted \"" << text << "\" as " << decoded.size() << " bytes";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Base64: Incorrect string format") << text;
        }
    }
}
