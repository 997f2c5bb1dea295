#include "base/PasswordCipher.h"

#include "base/Base64.h"

#include <cstdint>
#include <cstring>
#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/sha1.h>

namespace glimar {

namespace {

// The first 16 characters of the program's own GUID in registry form.
constexpr char KeySeed[] = "{B2670602-81B3-4";
static_assert(sizeof KeySeed - 1 == 16);

struct TPasswordKey {
    blowfish_ctx cipher;
    uint8_t iv[BLOWFISH_BLOCK_SIZE];
};

TPasswordKey MakeKey() {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, sizeof KeySeed - 1, reinterpret_cast<const uint8_t*>(KeySeed));
    sha1_digest(&sha, sizeof digest, digest);

    // The key is the digest's first four bytes. Nettle wants at least eight; the Blowfish
    // schedule cycles through the key bytes, so those four repeated twice give the very
    // same subkeys.
    uint8_t key[8];
    std::memcpy(key, digest, 4);
    std::memcpy(key + 4, digest, 4);
    TPasswordKey result;
    blowfish_set_key(&result.cipher, sizeof key, key);
    // No vector of its own: eight bytes 0xFF enciphered once under the key.
    std::memset(result.iv, 0xFF, sizeof result.iv);
    blowfish_encrypt(&result.cipher, sizeof result.iv, result.iv, result.iv);
    return result;
}

const TPasswordKey& PasswordKey() {
    static const TPasswordKey key = MakeKey();
    return key;
}

void BlowfishBlock(const void* context, size_t length, uint8_t* dst, const uint8_t* src) {
    blowfish_encrypt(static_cast<const blowfish_ctx*>(context), length, dst, src);
}

// CFB-8 over the bytes, each call starting from the key's vector.
std::string RunCfb8(std::string_view input, bool decipher) {
    const TPasswordKey& key = PasswordKey();
    uint8_t iv[BLOWFISH_BLOCK_SIZE];
    std::memcpy(iv, key.iv, sizeof iv);
    std::string output(input.size(), '\0');
    auto* dst = reinterpret_cast<uint8_t*>(output.data());
    const auto* src = reinterpret_cast<const uint8_t*>(input.data());
    if (decipher) {
        cfb8_decrypt(&key.cipher, BlowfishBlock, sizeof iv, iv, input.size(), dst, src);
    } else {
        cfb8_encrypt(&key.cipher, BlowfishBlock, sizeof iv, iv, input.size(), dst, src);
    }
    return output;
}

} // namespace

std::string EncipherPassword(std::string_view password) {
    if (password.empty()) return {};
    return Base64Encode(RunCfb8(password, false));
}

std::string DecipherPassword(std::string_view stored) {
    if (stored.empty()) return {};
    std::string enciphered;
    try {
        enciphered = Base64Decode(stored);
    } catch (const Exception&) {
        return {};
    }
    return RunCfb8(enciphered, true);
}

} // namespace glimar
