/*
 * Wider integers are built from narrower ones by shifts, so the byte order does not depend on the
 * host. No field names or types are stored: a reader must ask for the fields in the order they
 * were written.
 */
#include "engine/bytes.h"

#include <cstring>

void typebytewriter::u8(uint8_t v) {
    out.push_back(v);
}

void typebytewriter::u16(uint16_t v) {
    u8((uint8_t)v);
    u8((uint8_t)(v >> 8));
}

void typebytewriter::i16(int16_t v) {
    u16((uint16_t)v);
}

void typebytewriter::u32(uint32_t v) {
    u16((uint16_t)v);
    u16((uint16_t)(v >> 16));
}

void typebytewriter::u64(uint64_t v) {
    u32((uint32_t)v);
    u32((uint32_t)(v >> 32));
}

void typebytewriter::raw(const void *p, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    out.insert(out.end(), b, b + n);
}

void typebytewriter::text(const std::string &s) {
    const size_t n = s.size() < 255 ? s.size() : 255;
    u8((uint8_t)n);
    raw(s.data(), n);
}

bool typebytereader::take(void *to, size_t n) {
    // A failure sticks: even a smaller read that would still fit is refused.
    if (failed || n > left) {
        failed = true;
        memset(to, 0, n);
        return false;
    }
    memcpy(to, p, n);
    p += n;
    left -= n;
    return true;
}

uint8_t typebytereader::u8() {
    uint8_t v;
    take(&v, 1);
    return v;
}

uint16_t typebytereader::u16() {
    uint8_t b[2];
    take(b, 2);
    return (uint16_t)(b[0] | (b[1] << 8));
}

int16_t typebytereader::i16() {
    return (int16_t)u16();
}

uint32_t typebytereader::u32() {
    // Read in its own statement because C++ leaves the operand order of | open, and the low half
    // comes first.
    uint32_t lo = u16();
    return lo | ((uint32_t)u16() << 16);
}

uint64_t typebytereader::u64() {
    uint64_t lo = u32();
    return lo | ((uint64_t)u32() << 32);
}

std::string typebytereader::text() {
    const uint8_t n = u8();
    // Length 5 with 3 bytes left gives five zero bytes, not an empty string.
    std::string s(n, '\0');
    if (n > 0) take(s.data(), n);
    return s;
}

bool bytes_printable(const std::string &s) {
    for (char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}
