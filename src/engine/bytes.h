// Little-endian bytes for the files and messages of our own (the replay file, the network's
// messages): written field by field and read back so, never a record dumped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One field where it stands in a byte layout (a PCX header, a level record, a WAV header).
inline uint16_t bytes_get16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t bytes_get32(const uint8_t *p) {
    return bytes_get16(p) | (uint32_t)bytes_get16(p + 2) << 16;
}
inline void bytes_put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void bytes_put32(uint8_t *p, uint32_t v) {
    bytes_put16(p, (uint16_t)v);
    bytes_put16(p + 2, (uint16_t)(v >> 16));
}

// One field appended to a byte layout being built.
inline void bytes_append16(std::vector<uint8_t> *b, uint16_t v) {
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}
inline void bytes_append32(std::vector<uint8_t> *b, uint32_t v) {
    bytes_append16(b, (uint16_t)v);
    bytes_append16(b, (uint16_t)(v >> 16));
}

struct typebytewriter {
    std::vector<uint8_t> out; // what has been written
    void u8(uint8_t v);
    void u16(uint16_t v);
    void i16(int16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void raw(const void *p, size_t n);
    void text(const std::string &s); // its length (one byte) then its bytes; at most 255 kept
};

// Reads within its bytes only: the first read past their end marks it failed, and every value
// read from then on is 0.
struct typebytereader {
    const uint8_t *p; // the next byte
    size_t left;      // the bytes still to read
    bool failed = false;
    // n bytes into *to; false (and *to zeroed) when fewer are left.
    bool take(void *to, size_t n);
    uint8_t u8();
    uint16_t u16();
    int16_t i16();
    uint32_t u32();
    uint64_t u64();
    std::string text(); // as typebytewriter::text writes it
};

// Printable ASCII only (32..126), as a text read from a message must be.
bool bytes_printable(const std::string &s);
