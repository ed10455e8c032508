// The synthesiser's pieces, and the XM file writer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio.h"
#include "engine/bytes.h"

namespace mk {

namespace {
constexpr double twopi = 6.283185307179586;
}

// Steps a linear congruential generator that wraps at 2^32 and reads the new state as a signed
// number, so results lie between -1 and 1. The multiplier less one is divisible by 4 and the
// increment is odd, so the state passes through every 32-bit value before it repeats.
float noisegen::next() {
    state = state * 1664525u + 1013904223u;
    return (float)((int32_t)state) / 2147483648.0f;
}

// Grows a with silence when b ends beyond it: 50 samples mixed in at 80 make a signal of 100
// samples 130 long. Sums may pass 1; nothing is clipped here.
void addinto(signal &a, const signal &b, size_t at, float gain) {
    if (a.size() < at + b.size()) a.resize(at + b.size(), 0.0f);
    for (size_t k = 0; k < b.size(); k++) a[at + k] += b[k] * gain;
}

// A one-pole filter: y starts at 0 and moves the fraction a of the way to each sample. At 48 kHz a
// cutoff of 6000 Hz gives a = 1 - exp(-0.785), about 0.54. The slope is gentle; a second call
// doubles it.
void lowpass(signal &s, float cutoff, int rate) {
    const float a = 1.0f - (float)std::exp(-twopi * cutoff / rate);
    float y = 0;
    for (float &x : s) x = y += a * (x - y);
}

void highpass(signal &s, float cutoff, int rate) {
    const float a = 1.0f - (float)std::exp(-twopi * cutoff / rate);
    float y = 0;
    for (float &x : s) {
        y += a * (x - y);
        x -= y;
    }
}

void sweepfilter(signal &s, float c0, float c1, float resonance, int rate) {
    // A state-variable filter, its low-pass output.
    float low = 0, band = 0;
    const size_t n = s.size();
    for (size_t k = 0; k < n; k++) {
        double t = n > 1 ? (double)k / (double)(n - 1) : 0;
        // The cutoff moves by equal ratios, not equal steps: halfway from 400 to 3000 Hz it is at
        // about 1095 Hz. Both ends must be above zero.
        double cutoff = c0 * std::pow((double)c1 / c0, t);
        // Holding the cutoff to a sixth of the rate keeps f at or below 2 sin(pi / 6) = 1; this
        // kind of filter goes unstable when f grows too large.
        float f = (float)(2 * std::sin(twopi * std::min(cutoff, rate / 6.0) / (2 * rate)));
        float q = 1.0f - resonance;
        low += f * band;
        float high = s[k] - low - q * band;
        band += f * high;
        s[k] = low;
    }
}

void normalise(signal &s, float peak) {
    float m = 0;
    for (float x : s) m = std::max(m, std::fabs(x));
    if (m <= 0) return;
    for (float &x : s) x *= peak / m;
}

void fadeends(signal &s, double in, double out, int rate) {
    size_t a = std::min(s.size(), samplesof(in, rate));
    size_t b = std::min(s.size(), samplesof(out, rate));
    for (size_t k = 0; k < a; k++) s[k] *= (float)k / (float)a;
    for (size_t k = 0; k < b; k++) s[s.size() - 1 - k] *= (float)k / (float)b;
}

signal tone(double seconds, double f0, double f1, const std::vector<float> &harmonics, int rate) {
    signal s(samplesof(seconds, rate));
    double phase = 0;
    const double n = (double)s.size();
    for (size_t k = 0; k < s.size(); k++) {
        double f = f0 * std::pow(f1 / f0, (double)k / n);
        float v = 0;
        for (size_t h = 0; h < harmonics.size(); h++) {
            // Harmonics above 0.45 of the rate would come close to folding back as false pitches;
            // in a rising glide each drops out as it crosses the limit.
            if (harmonics[h] == 0 || f * (double)(h + 1) > rate * 0.45) continue;
            v += harmonics[h] * (float)std::sin(phase * (double)(h + 1));
        }
        s[k] = v;
        // The phase is summed sample by sample so that a glide has no jumps. Taking off 1024 whole
        // turns leaves every harmonic where it was and keeps the number small.
        phase += twopi * f / rate;
        if (phase > twopi * 1024) phase -= twopi * 1024;
    }
    return s;
}

signal noise(double seconds, uint32_t seed, int rate) {
    noisegen g(seed);
    signal s(samplesof(seconds, rate));
    for (float &x : s) x = g.next();
    return s;
}

// Multiplies s by straight lines between the points, which must not be empty and must be in order
// of time, since p only moves forward. {{0, 0}, {0.4, 1}, {1, 0}} gives 0.5 at 0.2 s. The first
// level holds before its time, the last one after it.
void envelope(signal &s, const std::vector<std::pair<double, float>> &points, int rate) {
    size_t p = 0;
    for (size_t k = 0; k < s.size(); k++) {
        double t = (double)k / rate;
        while (p + 1 < points.size() && points[p + 1].first <= t) p++;
        float level;
        if (p + 1 >= points.size()) {
            level = points.back().second;
        } else {
            double t0 = points[p].first, t1 = points[p + 1].first;
            double u = t1 > t0 ? (t - t0) / (t1 - t0) : 1;
            if (t < t0) u = 0;
            level = (float)(points[p].second + (points[p + 1].second - points[p].second) * u);
        }
        s[k] *= level;
    }
}

void decay(signal &s, double tau, int rate) {
    for (size_t k = 0; k < s.size(); k++) s[k] *= (float)std::exp(-(double)k / rate / tau);
}

std::vector<int16_t> pcm16(const signal &s) {
    std::vector<int16_t> out(s.size());
    for (size_t k = 0; k < s.size(); k++) {
        float v = std::clamp(s[k], -1.0f, 1.0f);
        out[k] = (int16_t)std::lround(v * 32767.0f);
    }
    return out;
}

std::vector<float> sawharmonics(int n) {
    std::vector<float> h(n);
    for (int k = 0; k < n; k++) h[k] = 1.0f / (float)(k + 1);
    return h;
}

// n is the length of the list, not the number of sounding harmonics: index k is harmonic k + 1, so
// the even ones stay 0 and n = 15 gives eight.
std::vector<float> squareharmonics(int n) {
    std::vector<float> h(n);
    for (int k = 0; k < n; k += 2) h[k] = 1.0f / (float)(k + 1);
    return h;
}

std::vector<float> triangleharmonics(int n) {
    std::vector<float> h(n);
    for (int k = 0; k < n; k += 2) h[k] = ((k / 2) % 2 ? -1.0f : 1.0f) / (float)((k + 1) * (k + 1));
    return h;
}

void tune(xmsample *s, double period) {
    // C-4 plays the sample at 8363 Hz; middle C needs it at 261.6256 * period Hz.
    double semitones = 12 * std::log2(261.6256 * period / 8363.0);
    // floor leaves a remainder from 0 to 1, counted in 128ths. A period of 64 samples gives 12.019
    // semitones: relnote 12, finetune 2. A remainder that rounds up to 128 does not fit a signed
    // byte and becomes one more semitone with finetune 0.
    s->relnote = (int)std::floor(semitones);
    s->finetune = (int)std::lround((semitones - s->relnote) * 128);
    if (s->finetune > 127) {
        s->relnote++;
        s->finetune -= 128;
    }
}

// ---- XM ----

namespace {

void put8(std::vector<uint8_t> &b, int v) {
    b.push_back((uint8_t)v);
}
void putname(std::vector<uint8_t> &b, const std::string &s, size_t n) {
    for (size_t k = 0; k < n; k++) put8(b, k < s.size() ? s[k] : 0);
}

// Packs each cell as a flag byte with its high bit set, then just the fields that are not zero, in
// the order of their bits. An empty cell takes one byte, 0x80; note 49 with instrument 1 becomes
// 0x83, 49, 1.
void putpattern(std::vector<uint8_t> &b, const xmpattern &p) {
    std::vector<uint8_t> data;
    for (const xmcell &c : p.cells) {
        uint8_t flags = 0x80;
        if (c.note) flags |= 1;
        if (c.instrument) flags |= 2;
        if (c.volume) flags |= 4;
        if (c.effect) flags |= 8;
        if (c.param) flags |= 16;
        data.push_back(flags);
        if (c.note) data.push_back(c.note);
        if (c.instrument) data.push_back(c.instrument);
        if (c.volume) data.push_back(c.volume);
        if (c.effect) data.push_back(c.effect);
        if (c.param) data.push_back(c.param);
    }
    // The header length counts its own four bytes: 4 + 1 + 2 + 2 = 9.
    bytes_append32(&b, 9);
    put8(b, 0);
    bytes_append16(&b, p.rows);
    bytes_append16(&b, (int)data.size());
    b.insert(b.end(), data.begin(), data.end());
}

void putinstrument(std::vector<uint8_t> &b, const xminstrument &in) {
    const size_t start = b.size();
    bytes_append32(&b, 263);
    putname(b, in.name, 22);
    put8(b, 0);
    bytes_append16(&b, 1);
    bytes_append32(&b, 40);
    for (int k = 0; k < 96; k++) put8(b, 0);
    for (int k = 0; k < 12; k++) {
        bool have = k < (int)in.volenv.size();
        bytes_append16(&b, have ? in.volenv[k].first : 0);
        bytes_append16(&b, have ? in.volenv[k].second : 0);
    }
    for (int k = 0; k < 12; k++)
        bytes_append32(&b, k == 0 ? 0x00200000u : 0); // the pan envelope: unused
    put8(b, (int)std::min<size_t>(in.volenv.size(), 12));
    put8(b, 1);
    // A sustain below zero means none: the index is stored as 0 and bit 2 of the envelope's flags
    // stays off.
    put8(b, in.sustain < 0 ? 0 : in.sustain);
    put8(b, 0);
    put8(b, 0);
    put8(b, 0);
    put8(b, 0);
    put8(b, 0);
    put8(b, in.volenv.empty() ? 0 : 1 | (in.sustain >= 0 ? 2 : 0));
    put8(b, 0);
    put8(b, 0); // vibrato: sine
    put8(b, in.vibsweep);
    put8(b, in.vibdepth);
    put8(b, in.vibrate);
    bytes_append16(&b, in.fadeout);
    while (b.size() - start < 263) put8(b, 0);

    const xmsample &s = in.sample;
    const bool looped = s.looplength > 0;
    const uint32_t width = s.bits == 8 ? 1 : 2;
    bytes_append32(&b, (uint32_t)s.data.size() * width);
    bytes_append32(&b, looped ? (uint32_t)s.loopstart * width : 0);
    bytes_append32(&b, looped ? (uint32_t)s.looplength * width : 0);
    put8(b, s.volume);
    put8(b, s.finetune & 0xFF);
    put8(b, (looped ? 1 : 0) | (width == 2 ? 16 : 0));
    put8(b, s.pan);
    put8(b, s.relnote & 0xFF);
    put8(b, 0);
    putname(b, in.name, 22);
    int16_t last = 0;
    // Samples are stored as differences from the one before: 100, 150, 120 become 100, 50, -30.
    for (int16_t v : s.data) {
        if (width == 2) {
            bytes_append16(&b, (uint16_t)(v - last));
            last = v;
        } else {
            // Rounded to the byte, the deltas taken between the bytes.
            const int16_t byte = (int16_t)std::clamp((v + 128) >> 8, -128, 127);
            put8(b, (uint8_t)(byte - last));
            last = byte;
        }
    }
}

} // namespace

std::vector<uint8_t> xm_encode(const xmsong &song) {
    std::vector<uint8_t> b;
    putname(b, "Extended Module: ", 17);
    putname(b, song.name, 20);
    put8(b, 0x1A);
    putname(b, "Spellstack mkdata", 20);
    bytes_append16(&b, 0x0104);
    // 276 is this field's own four bytes, eight 16-bit fields and the 256-byte order table.
    bytes_append32(&b, 276);
    bytes_append16(&b, (int)song.order.size());
    bytes_append16(&b, song.restart);
    bytes_append16(&b, song.channels);
    bytes_append16(&b, (int)song.patterns.size());
    bytes_append16(&b, (int)song.instruments.size());
    bytes_append16(&b, 1); // linear frequencies
    bytes_append16(&b, song.speed);
    bytes_append16(&b, song.bpm);
    for (int k = 0; k < 256; k++) put8(b, k < (int)song.order.size() ? song.order[k] : 0);
    for (const xmpattern &p : song.patterns) putpattern(b, p);
    for (const xminstrument &in : song.instruments) putinstrument(b, in);
    return b;
}

} // namespace mk
