/*
 * Keeps an Ed25519 key pair derived from a 32-byte seed and uses it to sign and check a server's
 * nonce. identity_load gets the seed through identity_decode, or draws a random one and stores it
 * through identity_encode, and then expands it with identity_fromseed. Signing and checking both
 * rebuild the message with online_signed, so a signature verifies only while both sides get the
 * same bytes from it.
 */
#include "game/identity.h"

#include <cstdio>
#include <cstring>

#include "engine/bytes.h"
#include "game/onlinemsg.h"
#include "platform/host_files.h"

#include <sodium.h>

const char identity_file[] = "online.key";

namespace {

constexpr char magic[8] = {'S', 'P', 'E', 'L', 'L', 'K', 'E', 'Y'};
// Magic, version and seed: 42 bytes, with the seed starting at offset 10.
constexpr size_t filesize = 8 + 2 + 32;

} // namespace

std::vector<uint8_t> identity_encode(const uint8_t seed[32]) {
    typebytewriter w;
    w.raw(magic, sizeof magic);
    w.u16(identity_version);
    w.raw(seed, 32);
    return w.out;
}

std::string identity_decode(const uint8_t *data, size_t size, uint8_t seed[32]) {
    // The length test comes first, so neither memcmp nor the read of the version at offset 8 goes
    // past the data.
    if (size < 10 || memcmp(data, magic, sizeof magic) != 0) return "it is not a key file";
    const uint16_t version = bytes_get16(data + 8);
    if (version != identity_version)
        return "it is a key file of version " + std::to_string(version) + ", this program reads " +
               std::to_string(identity_version);
    // Tested after the version, so a file of another version is reported as such even when its
    // length differs too.
    if (size != filesize) return "it is not " + std::to_string(filesize) + " bytes long";
    memcpy(seed, data + 10, 32);
    return "";
}

std::string identity_hex(const uint8_t publickey[32]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int k = 0; k < 32; k++) {
        // High half first: the byte 0x3f gives "3f".
        s += digits[publickey[k] >> 4];
        s += digits[publickey[k] & 15];
    }
    return s;
}

void identity_fromseed(const uint8_t seed[32], typeidentity *id) {
    crypto_sign_seed_keypair(id->publickey, id->secretkey, seed);
}

bool identity_load(typeidentity *id, std::string *error) {
    // sodium_init returns 1 when the library is already started, so only a negative value is a
    // failure.
    if (sodium_init() < 0) {
        *error = "libsodium would not start";
        return false;
    }
    uint8_t seed[32];
    FILE *f = host_fopen(identity_file, "rb");
    if (f != nullptr) {
        // One byte more than a key file holds: a longer file then gives 43 bytes and fails the
        // size test, where a buffer of 42 would accept its beginning.
        uint8_t bytes[filesize + 1];
        const size_t got = fread(bytes, 1, sizeof bytes, f);
        fclose(f);
        std::string why = identity_decode(bytes, got, seed);
        if (!why.empty()) {
            *error = std::string("the key file ") + identity_file + " cannot be read (" + why +
                     "): move it away, and a new key (a new player) is made";
            return false;
        }
    } else {
        randombytes_buf(seed, sizeof seed);
        const std::vector<uint8_t> bytes = identity_encode(seed);
        // The seed is stored before any key is made from it, so a failed save leaves *id unfilled.
        if (!host_saveprivate(identity_file, bytes.data(), bytes.size())) {
            *error = std::string("the key file ") + identity_file +
                     " cannot be written in the home directory";
            return false;
        }
    }
    identity_fromseed(seed, id);
    // A compiler may drop a plain memset of a local that is not read again; sodium_memzero is made
    // not to be dropped.
    sodium_memzero(seed, sizeof seed);
    return true;
}

void identity_sign(const typeidentity *id, const uint8_t nonce[32], uint8_t signature[64]) {
    const std::vector<uint8_t> words = online_signed(nonce);
    crypto_sign_detached(signature, nullptr, words.data(), words.size(), id->secretkey);
}

bool identity_verify(const uint8_t publickey[32], const uint8_t nonce[32],
                     const uint8_t signature[64]) {
    const std::vector<uint8_t> words = online_signed(nonce);
    return crypto_sign_verify_detached(signature, words.data(), words.size(), publickey) == 0;
}
