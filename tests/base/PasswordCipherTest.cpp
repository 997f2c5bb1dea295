#include "base/PasswordCipher.h"

#include "base/Base64.h"

#include <cstring>
#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <nettle/sha1.h>
#include <string>

using namespace glimar;

namespace {

// Blowfish CFB-8 written out by hand from the key's description: SHA-1 of the program's
// 16-character GUID prefix, first four bytes as the key, eight 0xFF bytes enciphered once as
// the starting register, then one cipher byte per step shifted into the register.
std::string ReferenceEncipher(const std::string& plain) {
    static const char seed[] = "{B2670602-81B3-4";
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, 16, reinterpret_cast<const uint8_t*>(seed));
    sha1_digest(&sha, sizeof digest, digest);
    uint8_t key[8];
    std::memcpy(key, digest, 4);
    std::memcpy(key + 4, digest, 4);
    blowfish_ctx cipher;
    blowfish_set_key(&cipher, 8, key);

    uint8_t shift[8];
    std::memset(shift, 0xFF, 8);
    blowfish_encrypt(&cipher, 8, shift, shift);
    std::string out;
    for (char c : plain) {
        uint8_t block[8];
        blowfish_encrypt(&cipher, 8, block, shift);
        const uint8_t enciphered = uint8_t(c) ^ block[0];
        std::memmove(shift, shift + 1, 7);
        shift[7] = enciphered;
        out += char(enciphered);
    }
    return out;
}

} // namespace

TEST(PasswordCipher, RoundTripsAnyBytes) {
    static const std::string cases[] = {
        "x",
        "1234567",
        "12345678",
        "123456789",
        std::string(1000, 'p'),
        std::string("\0\0\0", 3),
        std::string("\xff\xff\xff\xff", 4),
        std::string("a\0b\xff", 4),
        "Geheimnis \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac", // UTF-8 text
    };
    for (const std::string& password : cases) {
        const std::string stored = EncipherPassword(password);
        EXPECT_NE(stored, password);
        EXPECT_EQ(Base64Decode(stored).size(), password.size()); // no padding: a stream mode
        EXPECT_EQ(DecipherPassword(stored), password);
        EXPECT_EQ(Base64Decode(stored), ReferenceEncipher(password));
    }
    EXPECT_EQ(EncipherPassword(""), "");
    EXPECT_EQ(DecipherPassword(""), "");
}

TEST(PasswordCipher, StoredFormIsFixed) {
    // Files written by earlier runs must stay readable: this text pins key, vector and mode.
    EXPECT_EQ(EncipherPassword("secret"), "FajKa91Q");
    EXPECT_EQ(DecipherPassword("FajKa91Q"), "secret");
}

TEST(PasswordCipher, OneChangedByteChangesThatByteAndWhatFollows) {
    const std::string plain = "abcdefghijklmnopqrstuvwx";
    const std::string base = Base64Decode(EncipherPassword(plain));
    for (size_t k : {size_t(0), size_t(5), size_t(8), size_t(20)}) {
        std::string changed = plain;
        changed[k] ^= 0x5A;
        const std::string other = Base64Decode(EncipherPassword(changed));
        ASSERT_EQ(other.size(), base.size());
        EXPECT_EQ(other.substr(0, k), base.substr(0, k)) << k;
        EXPECT_EQ(uint8_t(other[k] ^ base[k]), 0x5A) << k; // the byte itself: plain XOR
        // Eight-bit feedback: the very next byte already differs. A 64-bit feedback mode
        // would leave the rest of the block alike.
        EXPECT_NE(other.substr(k + 1, 3), base.substr(k + 1, 3)) << k;
    }
}

TEST(PasswordCipher, DamagedTextGivesAnEmptyPassword) {
    static const char* damaged[] = {"abc", "a$==", "====", "Zg==Zg=="};
    for (const char* text : damaged)
        EXPECT_EQ(DecipherPassword(text), "") << text;
    // Valid Base64 that was never enciphered still deciphers to some bytes of its length.
    EXPECT_EQ(DecipherPassword("AAAA").size(), 3u);
}
