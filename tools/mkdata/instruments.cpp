// The kinds of instrument the modules are made of: held waves, struck tones that loop once they
// have settled, sounds played once, ringing noise; and their volume envelopes. Short samples
// and loops keep the modules small: the web page downloads them.
#include <algorithm>
#include <cmath>

#include "audio.h"

namespace mk {

namespace {

constexpr double twopi = 6.283185307179586;

xminstrument named(const char *name, const signal &s, int bits, int volume) {
    xminstrument in;
    in.name = name;
    in.sample.data = pcm16(s);
    in.sample.bits = bits;
    in.sample.volume = volume;
    return in;
}

// The peak of s brought to 0.9, so that the sample uses its bits.
void fill(signal &s) {
    normalise(s, 0.9f);
}

} // namespace

xminstrument held(const char *name, const std::vector<float> &harmonics, int volume, int periods,
                  const std::vector<int> &detune) {
    const int n = periods * cycle;
    signal s((size_t)n, 0.0f);
    for (int d : detune) {
        const double turns = periods + d;
        for (int k = 0; k < n; k++) {
            double phase = twopi * turns * k / n;
            float v = 0;
            for (size_t h = 0; h < harmonics.size(); h++)
                v += harmonics[h] * (float)std::sin(phase * (double)(h + 1));
            s[(size_t)k] += v;
        }
    }
    fill(s);
    xminstrument in = named(name, s, 16, volume);
    in.sample.looplength = n;
    tune(&in.sample, cycle);
    return in;
}

xminstrument struck(const char *name, const std::vector<partial> &partials, double attack,
                    int periods, int volume) {
    const size_t settle = samplesof(attack, instrumentrate);
    const size_t n = settle + (size_t)(periods * cycle);
    signal s(n, 0.0f);
    for (const partial &p : partials) {
        const double f = p.ratio / cycle; // turns a sample at middle C
        if (f * 4 > 0.45) continue;       // two octaves up it would still be under the Nyquist
        for (size_t k = 0; k < n; k++) {
            const double t = (double)std::min(k, settle) / instrumentrate;
            const double a = p.tau > 0 ? std::exp(-t / p.tau) : 1.0;
            s[k] += p.amplitude * (float)(a * std::sin(twopi * f * (double)k));
        }
    }
    // A soft onset of half a millisecond: the first sample is silence.
    const size_t in0 = samplesof(0.0005, instrumentrate);
    for (size_t k = 0; k < in0 && k < n; k++) s[k] *= (float)k / (float)in0;
    fill(s);
    xminstrument in = named(name, s, 16, volume);
    in.sample.loopstart = (int)settle;
    in.sample.looplength = periods * cycle;
    tune(&in.sample, cycle);
    return in;
}

xminstrument oneshot(const char *name, signal s, int rate, int bits, int volume) {
    fill(s);
    fadeends(s, 0.0005, 0.01, rate);
    xminstrument in = named(name, s, bits, volume);
    // C-4 plays a sample at 8363 Hz; this one is to play at its own rate.
    const double semitones = 12 * std::log2(rate / 8363.0);
    in.sample.relnote = (int)std::floor(semitones);
    in.sample.finetune = (int)std::lround((semitones - in.sample.relnote) * 128);
    return in;
}

xminstrument ringing(const char *name, signal s, double attack, double loop, int rate, int bits,
                     int volume) {
    s.resize(samplesof(attack + loop, rate), 0.0f);
    xminstrument in = oneshot(name, s, rate, bits, volume);
    // The loop's end is not faded: it runs on into the loop's start.
    signal again = s;
    fill(again);
    fadeends(again, 0.0005, 0, rate);
    in.sample.data = pcm16(again);
    in.sample.loopstart = (int)samplesof(attack, rate);
    in.sample.looplength = (int)in.sample.data.size() - in.sample.loopstart;
    return in;
}

void volumeenvelope(xminstrument *in, int bpm, double rise, double seconds, bool hold,
                    double release) {
    const double ticks = bpm / 2.5; // a second's
    const int top = (int)std::lround(rise * ticks);
    in->volenv.clear();
    in->volenv.push_back({0, top > 0 ? 0 : 64});
    if (top > 0) in->volenv.push_back({top, 64});
    in->sustain = hold ? (int)in->volenv.size() - 1 : -1;
    // 64 e^(-t / tau), a third left after `seconds`, then a last step to silence.
    const double tau = seconds / std::log(3.0);
    for (double f : {0.2, 0.5, 1.0, 1.6, 2.4, 3.4, 4.6}) {
        const int x = top + std::max(1, (int)std::lround(f * seconds * ticks));
        const int y = (int)std::lround(64 * std::exp(-f * seconds / tau));
        if (x > in->volenv.back().first) in->volenv.push_back({x, y});
    }
    in->volenv.push_back(
        {in->volenv.back().first + std::max(1, (int)std::lround(seconds * ticks)), 0});
    in->fadeout = std::clamp((int)std::lround(65536 / std::max(1.0, release * ticks)), 1, 4095);
}

signal kickdrum(double seconds, double f0, double f1, double tau, float click, int rate) {
    signal s = tone(seconds, f0, f1, {1, 0.1f}, rate);
    decay(s, tau, rate);
    signal c = noise(0.006, 7, rate);
    lowpass(c, 3000, rate);
    addinto(s, c, 0, click);
    return s;
}

signal snaredrum(double seconds, double tonehz, double tonetau, double hisstau, float hiss,
                 uint32_t seed, int rate) {
    signal s = tone(seconds, tonehz, tonehz * 0.8, {1, 0.3f}, rate);
    decay(s, tonetau, rate);
    signal h = noise(seconds, seed, rate);
    highpass(h, 1500, rate);
    decay(h, hisstau, rate);
    addinto(s, h, 0, hiss);
    return s;
}

signal metalnoise(double seconds, float cutoff, double tau, uint32_t seed, int rate) {
    signal s = noise(seconds, seed, rate);
    highpass(s, cutoff, rate);
    highpass(s, cutoff, rate);
    decay(s, tau, rate);
    return s;
}

} // namespace mk
