// The sounds of the data set: a small synthesiser (oscillators, noise, filters, envelopes) for
// the effects and the instruments, and the tracker modules (XM) the music is written as.
//
// Everything is computed in floating point from fixed seeds, so the data set comes out the same
// on every run. Effects are 16-bit mono WAV files at 48 kHz; the instruments' samples are made
// at 33452 Hz (four times 8363 Hz, the rate at which an XM sample plays C-4 without a relative
// note), so an instrument whose wave repeats every `cycle` samples is tuned with relative note
// 24 and a small finetune.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mk {

constexpr int effectrate = 48000;
constexpr int instrumentrate = 33452;

// ---- The synthesiser ----

// A deterministic noise source (its own generator, seeded).
struct noisegen {
    uint32_t state;
    explicit noisegen(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    float next(); // -1..1
};

// A signal of floats at a rate, -1..1 when in range.
typedef std::vector<float> signal;

// Samples of seconds at rate.
inline size_t samplesof(double seconds, int rate) {
    return (size_t)(seconds * rate + 0.5);
}
// Adds b into a from sample `at` on (a grows when it must), scaled.
void addinto(signal &a, const signal &b, size_t at = 0, float gain = 1);
// One-pole filters (cutoff in Hz), applied in place.
void lowpass(signal &s, float cutoff, int rate);
void highpass(signal &s, float cutoff, int rate);
// A resonant two-pole low-pass whose cutoff runs from c0 to c1 (Hz) over the signal.
void sweepfilter(signal &s, float c0, float c1, float resonance, int rate);
// Scales so the largest magnitude is peak.
void normalise(signal &s, float peak);
// Fade-in and fade-out of so many seconds (removes clicks at the ends).
void fadeends(signal &s, double in, double out, int rate);
// An oscillator whose frequency runs from f0 to f1 (exponentially) over `seconds`, with the
// harmonics' amplitudes given (1 = the fundamental), each with the shape's envelope applied by
// the caller. Phase starts at 0.
signal tone(double seconds, double f0, double f1, const std::vector<float> &harmonics, int rate);
// White noise.
signal noise(double seconds, uint32_t seed, int rate);
// Multiplies by an envelope of straight segments between (time, level) points.
void envelope(signal &s, const std::vector<std::pair<double, float>> &points, int rate);
// Multiplies by exp(-t / tau).
void decay(signal &s, double tau, int rate);
// 16-bit samples, clipped.
std::vector<int16_t> pcm16(const signal &s);

// The harmonic series of a saw (1/n), a square (odd 1/n) and a triangle (odd 1/n^2, alternating),
// cut at n harmonics.
std::vector<float> sawharmonics(int n);
std::vector<float> squareharmonics(int n);
std::vector<float> triangleharmonics(int n);

// ---- Tracker modules ----

struct xmsample {
    std::vector<int16_t> data;
    int loopstart = 0, looplength = 0; // in samples; a length of 0 plays once
    int volume = 64;                   // 0..64
    int finetune = 0;                  // -128..127, 1/128 semitone
    int pan = 128;                     // 0 left .. 255 right
    int relnote = 0;                   // semitones
    int bits = 16;                     // 8: stored as bytes (noise, where the grain is lost)
};

struct xminstrument {
    std::string name; // up to 22 characters; "danger..." marks a track's danger layer
    xmsample sample;
    std::vector<std::pair<int, int>> volenv; // (tick, 0..64); empty: no envelope
    int sustain = -1;                        // the envelope point held until the note is let go
    int fadeout = 0;                         // volume fade per tick after the key is let go
    int vibdepth = 0, vibrate = 0, vibsweep = 0;
};

// One cell of a pattern: note 1..96 (C-0 = 1, C-4 = 49), 97 lets the note go, 0 none;
// instrument from 1; volume column 0x10 + 0..64 sets the volume, 0 none; an effect and its
// parameter.
struct xmcell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct xmpattern {
    int rows = 64, channels = 0;
    std::vector<xmcell> cells; // rows x channels, row by row
    xmpattern(int r, int c) : rows(r), channels(c), cells((size_t)r * c) {}
    xmcell &at(int row, int channel) { return cells[(size_t)row * channels + channel]; }
};

struct xmsong {
    std::string name;
    int channels = 8;
    std::vector<int> pan; // each channel's place, 0 left .. 255 right, set with every note
    int speed = 6, bpm = 125;
    std::vector<int> order;
    int restart = 0; // the order position the song loops back to
    std::vector<xmpattern> patterns;
    std::vector<xminstrument> instruments;
};

// The bytes of an XM file (FastTracker 2 format 1.04, linear frequencies).
std::vector<uint8_t> xm_encode(const xmsong &song);

// Tunes an instrument's looped wave whose period is `period` samples at instrumentrate so that
// note C-4 sounds as middle C.
void tune(xmsample *s, double period);

// ---- Instruments ----

// The samples of pitched instruments are made at instrumentrate, `cycle` samples to a period of
// middle C (C-4). Volume envelopes count in ticks, 2.5 / bpm seconds each, so an instrument is
// made for its song's tempo.
constexpr int cycle = 128;

// A partial of a pitched sound: `ratio` times the fundamental, its amplitude, and the time
// constant of its decay in seconds (0: it holds).
struct partial {
    double ratio;
    float amplitude;
    double tau = 0;
};

// A sustained tone: a loop of `periods` periods of middle C, the sum of one copy of the
// harmonics (1 the fundamental) for each detuning (periods a loop more or fewer).
xminstrument held(const char *name, const std::vector<float> &harmonics, int volume,
                  int periods = 1, const std::vector<int> &detune = {0});
// A struck or plucked tone: its partials die away, each at its own pace, for `attack` seconds;
// then the last `periods` periods loop as they were (so every ratio is a whole number of
// 1/periods) and the volume envelope carries the rest of the decay.
xminstrument struck(const char *name, const std::vector<partial> &partials, double attack,
                    int periods, int volume);
// A sound played once, made at `rate` (C-4 plays it as made), kept in 8 or 16 bits.
xminstrument oneshot(const char *name, signal s, int rate, int bits, int volume);
// A ringing noise (a cymbal): the first `attack` seconds played once, then the next `loop`
// seconds looped while the volume envelope lets it die away.
xminstrument ringing(const char *name, signal s, double attack, double loop, int rate, int bits,
                     int volume);
// A volume envelope: up to `rise` ticks to full, then a fall to 0 in a curve (down to a third in
// `seconds`); with `hold` the level reached when the rise ends is held until the note is let go,
// which then fades over about `release` seconds.
void volumeenvelope(xminstrument *in, int bpm, double rise, double seconds, bool hold = false,
                    double release = 0.3);

// Drums as signals at `rate`: a kick, a sine falling from f0 to f1 Hz with a click; a snare, a
// tone and a hiss; a hat's or cymbal's noise above `cutoff` Hz, dying away with time constant
// tau (the hiss's too).
signal kickdrum(double seconds, double f0, double f1, double tau, float click, int rate);
signal snaredrum(double seconds, double tone, double tonetau, double hisstau, float hiss,
                 uint32_t seed, int rate);
signal metalnoise(double seconds, float cutoff, double tau, uint32_t seed, int rate);

// ---- The parts of the data set ----

void makesounds(void); // the effects, "sound\*.wav"
void makemusic(void);  // the tracks, "music\*.xm"
// The match themes of the scenario's five places (the garden, the library, the caves, the
// clouds, the castle), each with instruments and an arrangement of its own.
void makegarden(void);
void makelibrary(void);
void makecaves(void);
void makeclouds(void);
void makecastle(void);

} // namespace mk
