/*
 * Converts between WAV bytes and 16-bit mono samples. Decoding first walks the chunks, noting the
 * format and the first data chunk, and judges them only after the walk, so their order in the file
 * does not matter. It then copies the frames or interpolates between them, both through
 * framesample. Encoding writes a fixed 44-byte header and the samples after it.
 */
#include "engine/wave.h"
#include "engine/bytes.h"

#include <cstring>

namespace {

struct typeformat {
    uint32_t channels = 0, rate = 0, bits = 0;
};

// One frame of the file as a 16-bit mono sample.
int16_t framesample(const uint8_t *frame, const typeformat &f) {
    // The sum is 32 bits wide so that two full-scale channels fit. An 8-bit sample is centred on
    // 128: byte 0 becomes -32768 and byte 255 becomes 32512.
    int32_t sum = 0;
    for (uint32_t c = 0; c < f.channels; c++) {
        if (f.bits == 8)
            sum += ((int32_t)frame[c] - 128) * 256;
        else
            sum += (int16_t)bytes_get16(frame + 2 * c);
    }
    // The divisor is cast to signed because an unsigned one would turn a negative sum into a huge
    // positive number.
    return (int16_t)(sum / (int32_t)f.channels);
}

} // namespace

std::string wave_decode(const uint8_t *data, size_t size, int rate, std::vector<int16_t> *out) {
    out->clear();
    if (rate <= 0) return "no output rate";
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";
    typeformat f;
    const uint8_t *samples = nullptr;
    size_t samplebytes = 0;
    // The chunks in file order; each is padded to an even length. A last chunk cut short is
    // taken as far as it goes (files written by a program that stopped early).
    size_t at = 12;
    while (at + 8 <= size) {
        const uint8_t *chunk = data + at;
        size_t length = bytes_get32(chunk + 4);
        size_t available = size - at - 8;
        // Every later read of the chunk relies on this cut, which keeps its body inside data
        // whatever length the file claims.
        if (length > available) length = available;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return "its format chunk is too short";
            if (bytes_get16(chunk + 8) != 1) return "its samples are not PCM";
            f.channels = bytes_get16(chunk + 10);
            f.rate = bytes_get32(chunk + 12);
            f.bits = bytes_get16(chunk + 22);
        } else if (memcmp(chunk, "data", 4) == 0 && samples == nullptr) {
            samples = chunk + 8;
            samplebytes = length;
        }
        // The pad byte may carry `at` one past the end after an odd last chunk; the loop condition
        // then ends the walk.
        at += 8 + length + (length & 1);
    }
    if (f.channels == 0) return "it has no format chunk";
    if (f.channels > 2) return "it has more than two channels";
    if (f.bits != 8 && f.bits != 16) return "its samples are neither 8 nor 16 bits";
    if (f.rate < 4000 || f.rate > 192000) return "its rate is outside 4000..192000 Hz";
    if (samples == nullptr) return "it has no data chunk";
    // One frame is 1, 2 or 4 bytes here, and the division below drops an incomplete frame at the
    // end.
    const size_t framebytes = f.channels * f.bits / 8;
    size_t frames = samplebytes / framebytes;
    if (frames > (size_t)f.rate * wave_longest) frames = (size_t)f.rate * wave_longest;
    if (frames == 0) return "it holds no samples";

    if ((int)f.rate == rate) {
        out->resize(frames);
        for (size_t k = 0; k < frames; k++) (*out)[k] = framesample(samples + k * framebytes, f);
        return "";
    }
    // Another rate: output sample k lies at k * f.rate / rate in the file, between two frames.
    const uint64_t n = (uint64_t)(frames - 1) * (uint64_t)rate / f.rate + 1;
    // The count stops at the last position not beyond the final frame: 3 frames from 11025 to
    // 44100 Hz give 2 * 44100 / 11025 + 1 = 9 samples, the ninth exactly on frame 2.
    out->resize(n);
    for (uint64_t k = 0; k < n; k++) {
        uint64_t where = k * f.rate;
        size_t i = (size_t)(where / (uint64_t)rate);
        // With those rates, k = 5 gives where = 55125, so i = 1 and fraction = 11025, a quarter of
        // the way from frame 1 to frame 2. It is 64-bit because its product with b - a can exceed
        // 32 bits.
        int64_t fraction = (int64_t)(where % (uint64_t)rate);
        int32_t a = framesample(samples + i * framebytes, f);
        int32_t b = i + 1 < frames ? framesample(samples + (i + 1) * framebytes, f) : a;
        (*out)[k] = (int16_t)(a + (int32_t)((b - a) * fraction / rate));
    }
    return "";
}

std::vector<uint8_t> wave_encode(const std::vector<int16_t> &samples, int rate) {
    typebytewriter w;
    const uint32_t bytes = (uint32_t)samples.size() * 2;
    w.raw("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // samples.
    w.u32(36 + bytes);
    w.raw("WAVEfmt ", 8);
    w.u32(16);
    w.u16(1); // PCM
    w.u16(1); // mono
    w.u32((uint32_t)rate);
    w.u32((uint32_t)rate * 2);
    w.u16(2);
    w.u16(16);
    w.raw("data", 4);
    w.u32(bytes);
    for (int16_t s : samples) w.i16(s);
    return w.out;
}
