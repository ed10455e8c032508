// This installation's identity online: an Ed25519 key pair (libsodium) made once and kept in
// the home directory's "online.key", which only its owner may read; the signature that proves
// the key to spellstack-server at every connection, and the server's check of it.
//
// "online.key" (docs/online.md): "SPELLKEY" (8 bytes), the file's version (2, little-endian:
// 1), the key's seed (32 bytes), nothing after. Both keys are made from the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t identity_version = 1;
extern const char identity_file[]; // "online.key"

struct typeidentity {
    uint8_t publickey[32];
    uint8_t secretkey[64];
};

// The key of this installation: read from "online.key", or made and saved there (owner-only)
// when there is none. False with *error, the file left as it was, when it is there but is no
// key this program can read, or when a new key cannot be kept.
bool identity_load(typeidentity *id, std::string *error);
// The key pair of a seed: the same seed, the same keys (a key file holds the seed).
void identity_fromseed(const uint8_t seed[32], typeidentity *id);
// A key file's bytes for a seed, and the seed back from a key file's bytes ("" when they are
// one, else why not).
std::vector<uint8_t> identity_encode(const uint8_t seed[32]);
std::string identity_decode(const uint8_t *data, size_t size, uint8_t seed[32]);
// The key's signature of a server's challenge (the words online_signed makes of its nonce).
void identity_sign(const typeidentity *id, const uint8_t nonce[32], uint8_t signature[64]);
// Whether the signature of that challenge is the public key's.
bool identity_verify(const uint8_t publickey[32], const uint8_t nonce[32],
                     const uint8_t signature[64]);
// The public key as text (64 lower-case hexadecimal digits).
std::string identity_hex(const uint8_t publickey[32]);
