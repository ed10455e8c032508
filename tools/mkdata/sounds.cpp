// The sound effects: one short synthesised sound for every event the game sounds, written as
// 16-bit mono WAV files at 48 kHz, "sound\<name>.wav" (the names are the sound module's).
//
// They are levelled by loudness, not by peak: each is scaled so that its loudest 400 ms (EBU
// R128's momentary loudness, measured by libebur128) is at its target, -20 LUFS for all but a
// few: the warnings a player must not miss are louder, and the ticks of every key press and
// every landing quieter (emphasis below). No file's true peak goes above -1 dBTP.
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "audio.h"
#include "engine/sound.h"
#include "engine/wave.h"
#include "mkdata.h"

namespace mk {

namespace {

constexpr int rate = effectrate;

double hz(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// A tone gliding from f0 to f1, dying away with time constant tau.
signal blip(double seconds, double f0, double f1, const std::vector<float> &harmonics, double tau) {
    signal s = tone(seconds, f0, f1, harmonics, rate);
    decay(s, tau, rate);
    return s;
}

// Notes one after another, `gap` seconds apart, each ringing for `ring` seconds.
signal notes(const std::vector<double> &midi, double gap, double ring,
             const std::vector<float> &harmonics, double tau) {
    signal s;
    for (size_t k = 0; k < midi.size(); k++)
        addinto(s, blip(ring, hz(midi[k]), hz(midi[k]), harmonics, tau),
                samplesof(gap * (double)k, rate), 1.0f);
    return s;
}

// Noise through a resonant filter whose cutoff runs from c0 to c1, rising and falling in level.
signal whoosh(double seconds, float c0, float c1, float resonance, uint32_t seed) {
    signal s = noise(seconds, seed, rate);
    sweepfilter(s, c0, c1, resonance, rate);
    envelope(s, {{0, 0}, {seconds * 0.4, 1}, {seconds, 0}}, rate);
    return s;
}

// A noise burst whose brightness falls (an explosion's body).
signal burst(double seconds, float c0, float c1, double tau, uint32_t seed) {
    signal s = noise(seconds, seed, rate);
    sweepfilter(s, c0, c1, 0.3f, rate);
    decay(s, tau, rate);
    return s;
}

const std::vector<float> sine = {1};
const std::vector<float> glass = {1, 0, 0.3f, 0, 0.12f};
const std::vector<float> square = squareharmonics(15);
const std::vector<float> saw = sawharmonics(20);
const std::vector<float> soft = {1, 0.4f, 0.15f};

// Mixes b into a (at `at` seconds).
void add(signal &a, const signal &b, double at = 0, float gain = 1) {
    addinto(a, b, samplesof(at, rate), gain);
}

signal effect(int e) {
    signal s;
    switch (e) {
    case sfx_menumove:
        return blip(0.05, 1320, 1480, {1, 0, 0.33f, 0, 0.2f}, 0.02);
    case sfx_menuchoose:
        return notes({84, 91}, 0.06, 0.25, glass, 0.08);
    case sfx_menuback:
        return notes({79, 72}, 0.06, 0.2, soft, 0.06);
    case sfx_move:
        s = blip(0.05, 900, 650, {1, 0.5f}, 0.014);
        add(s, burst(0.03, 4000, 1500, 0.006, 3), 0, 0.5f);
        return s;
    case sfx_rotate:
        return blip(0.06, 700, 1300, triangleharmonics(9), 0.03);
    case sfx_fast:
        return whoosh(0.18, 400, 3000, 0.6f, 5);
    case sfx_drop:
        s = blip(0.14, 900, 180, {1, 0.3f}, 0.07);
        add(s, whoosh(0.12, 3000, 500, 0.5f, 6), 0, 0.6f);
        return s;
    case sfx_land:
        s = blip(0.14, 130, 55, {1, 0.2f}, 0.04);
        add(s, burst(0.03, 3000, 800, 0.006, 8), 0, 0.6f);
        return s;
    case sfx_explode:
        s = burst(0.4, 6000, 300, 0.1, 9);
        add(s, blip(0.25, 440, 220, square, 0.06), 0, 0.35f);
        add(s, blip(0.3, 880, 880, glass, 0.08), 0.01, 0.3f);
        return s;
    case sfx_chain:
        return notes({76, 79, 84, 88}, 0.05, 0.3, glass, 0.1);
    case sfx_throw:
        s = whoosh(0.32, 300, 4000, 0.7f, 10);
        add(s, blip(0.3, 300, 900, triangleharmonics(7), 0.12), 0, 0.4f);
        return s;
    case sfx_frozenland:
        s = blip(0.3, 90, 45, {1, 0.3f}, 0.08);
        add(s, burst(0.45, 9000, 2500, 0.12, 12), 0, 0.7f);
        add(s, notes({96, 101, 99}, 0.03, 0.3, sine, 0.07), 0.01, 0.25f);
        return s;
    case sfx_powerfly:
        s = tone(0.28, 900, 1800, {1, 0.2f}, rate);
        envelope(s, {{0, 0}, {0.03, 1}, {0.28, 0}}, rate);
        return s;
    case sfx_powerin:
        return blip(0.18, 1568, 1568, glass, 0.05);
    case sfx_meterfull:
        return notes({72, 76, 79, 84, 88}, 0.06, 0.4, glass, 0.12);
    case sfx_waterfall: // water pouring: bubbling falling tones over a hiss
        s = whoosh(0.8, 2500, 600, 0.4f, 20);
        for (int k = 0; k < 7; k++)
            add(s, blip(0.08, hz(96 - k * 3), hz(90 - k * 3), sine, 0.03), 0.08 * k, 0.5f);
        return s;
    case sfx_firetongue: // a roar of flame and its crackle
        s = whoosh(0.7, 200, 1800, 0.5f, 21);
        for (int k = 0; k < 9; k++) add(s, burst(0.02, 7000, 3000, 0.004, 30 + k), 0.07 * k, 0.6f);
        return s;
    case sfx_manycolors: // a rainbow rising
        return notes({72, 76, 79, 83, 86, 89, 93}, 0.045, 0.25, glass, 0.08);
    case sfx_fewcolors: // ... and falling
        return notes({93, 88, 84, 79, 76, 72}, 0.05, 0.25, soft, 0.08);
    case sfx_nopowers: // power draining away
        s = blip(0.55, 1200, 110, square, 0.3);
        lowpass(s, 3000, rate);
        return s;
    case sfx_removeall: // a great sweep and a shimmer
        s = whoosh(0.9, 200, 8000, 0.7f, 22);
        add(s, notes({84, 88, 91, 96}, 0.02, 0.8, glass, 0.3), 0.1, 0.5f);
        return s;
    case sfx_opensink: // a drain gurgling open
        s = tone(0.6, 300, 80, {1, 0.5f, 0.25f}, rate);
        for (size_t k = 0; k < s.size(); k++)
            s[k] *= 0.6f + 0.4f * (float)std::sin(6.2831853 * 14.0 * (double)k / rate);
        envelope(s, {{0, 0}, {0.05, 1}, {0.6, 0}}, rate);
        return s;
    case sfx_seal: // two stone slabs set down
        s = blip(0.25, 80, 50, {1, 0.4f}, 0.07);
        add(s, burst(0.06, 2000, 400, 0.02, 23), 0, 0.7f);
        add(s, blip(0.25, 70, 45, {1, 0.4f}, 0.07), 0.18, 1.0f);
        add(s, burst(0.06, 2000, 400, 0.02, 24), 0.18, 0.7f);
        return s;
    case sfx_norotate: // frost forming
        s = notes({100, 96, 103, 98}, 0.06, 0.4, sine, 0.12);
        add(s, whoosh(0.5, 6000, 9000, 0.3f, 25), 0, 0.25f);
        return s;
    case sfx_addrow: // a rumble from below
        s = noise(0.5, 26, rate);
        lowpass(s, 200, rate);
        lowpass(s, 200, rate);
        envelope(s, {{0, 0}, {0.3, 1}, {0.5, 0}}, rate);
        add(s, blip(0.5, 60, 110, saw, 0.25), 0, 0.2f);
        return s;
    case sfx_exchange: // two sweeps passing each other
        s = whoosh(0.6, 300, 3000, 0.8f, 27);
        add(s, whoosh(0.6, 3000, 300, 0.8f, 28), 0, 1.0f);
        return s;
    case sfx_fastpiece: // a clock ticking faster and faster
        for (int k = 0; k < 10; k++)
            add(s, blip(0.02, 2600, 2400, {1, 0.3f}, 0.006), 0.5 * (1 - std::pow(0.86, k)), 1.0f);
        return s;
    case sfx_hidenext: // a puff of smoke
        s = burst(0.35, 2500, 300, 0.1, 29);
        add(s, blip(0.3, 700, 250, sine, 0.1), 0, 0.4f);
        return s;
    case sfx_reversekeys: // a sound played backwards: swelling into a cut
        s = burst(0.45, 500, 5000, 10, 31);
        add(s, tone(0.45, 300, 600, soft, rate), 0, 0.5f);
        envelope(s, {{0, 0}, {0.42, 1}, {0.45, 0}}, rate);
        return s;
    case sfx_rasp: // a file across metal
        s = tone(0.5, 140, 110, saw, rate);
        for (size_t k = 0; k < s.size(); k++)
            s[k] *= 0.5f + 0.5f * (float)std::sin(6.2831853 * 31.0 * (double)k / rate);
        add(s, burst(0.5, 4000, 2000, 0.3, 32), 0, 0.5f);
        envelope(s, {{0, 0}, {0.02, 1}, {0.4, 0.6f}, {0.5, 0}}, rate);
        return s;
    case sfx_refused:
        s = blip(0.2, 150, 140, square, 0.08);
        lowpass(s, 1500, rate);
        return s;
    case sfx_spellhit:
        s = blip(0.3, 1800, 300, square, 0.08);
        add(s, burst(0.2, 5000, 800, 0.05, 33), 0, 0.5f);
        lowpass(s, 5000, rate);
        return s;
    case sfx_spellend:
        return notes({88, 84, 79}, 0.07, 0.3, glass, 0.1);
    case sfx_danger:
        for (int k = 0; k < 4; k++) {
            signal b = tone(0.12, k % 2 ? 660 : 880, k % 2 ? 660 : 880, square, rate);
            envelope(b, {{0, 0}, {0.005, 1}, {0.1, 0.8f}, {0.12, 0}}, rate);
            add(s, b, 0.14 * k, 1.0f);
        }
        lowpass(s, 4000, rate);
        return s;
    case sfx_win:
        s = notes({67, 72, 76, 79}, 0.08, 0.6, glass, 0.2);
        add(s, blip(0.7, hz(84), hz(84), glass, 0.3), 0.32, 0.8f);
        return s;
    case sfx_loss:
        s = tone(0.8, 330, 110, saw, rate);
        sweepfilter(s, 3000, 300, 0.5f, rate);
        envelope(s, {{0, 0}, {0.02, 1}, {0.6, 0.7f}, {0.8, 0}}, rate);
        return s;
    case sfx_pauseon:
        return notes({84, 79}, 0.07, 0.15, soft, 0.05);
    case sfx_pauseoff:
        return notes({79, 84}, 0.07, 0.15, soft, 0.05);
    case sfx_rise:
        s = whoosh(1.1, 200, 2500, 0.6f, 34);
        add(s, tone(1.1, 220, 440, soft, rate), 0, 0.25f);
        envelope(s, {{0, 0}, {0.8, 1}, {1.1, 0}}, rate);
        return s;
    case sfx_hop:
        s = tone(0.16, 300, 700, {1, 0.2f}, rate);
        envelope(s, {{0, 0}, {0.01, 1}, {0.16, 0}}, rate);
        return s;
    case sfx_slide:
        return whoosh(0.45, 300, 1500, 0.4f, 35);
    default:
        return s;
    }
}

constexpr double loudness = -20;       // LUFS: the loudest 400 ms of an effect
constexpr double truepeakceiling = -1; // dBTP

// How much louder than the rest an effect is made, in LU.
double emphasis(int e) {
    switch (e) {
    case sfx_danger: // a board nearly full: the one warning that must cut through a busy match
        return 5;
    case sfx_meterfull: // a spell can be paid
        return 3;
    case sfx_move: // a key press of the piece or of a menu, and every landing: dozens a minute
    case sfx_rotate:
    case sfx_land:
    case sfx_menumove:
        return -6;
    default:
        return 0;
    }
}

struct typemeter {
    ebur128_state *state;
    explicit typemeter(int mode) : state(ebur128_init(1, rate, mode)) {
        if (state == nullptr) {
            fprintf(stderr, "mkdata: libebur128 cannot start\n");
            exit(1);
        }
    }
    ~typemeter() { ebur128_destroy(&state); }
    typemeter(const typemeter &) = delete;
    typemeter &operator=(const typemeter &) = delete;
};

// The loudest momentary loudness (400 ms windows, every 10 ms) of s followed by 400 ms of
// silence, so that a sound shorter than the window is measured whole; and its true peak in dBTP.
void measure(const signal &s, double *lufs, double *dbtp) {
    typemeter m(EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK);
    signal padded = s;
    padded.resize(s.size() + samplesof(0.4, rate), 0.0f);
    const size_t step = samplesof(0.01, rate);
    *lufs = -HUGE_VAL;
    for (size_t k = 0; k < padded.size(); k += step) {
        ebur128_add_frames_float(m.state, &padded[k], std::min(step, padded.size() - k));
        double v;
        if (ebur128_loudness_momentary(m.state, &v) == EBUR128_SUCCESS) *lufs = std::max(*lufs, v);
    }
    double peak = 0;
    ebur128_true_peak(m.state, 0, &peak);
    *dbtp = 20 * std::log10(std::max(peak, 1e-9));
}

} // namespace

void makesounds(void) {
    for (int e = 0; e < sfx_count; e++) {
        signal s = effect(e);
        normalise(s, 0.5f);
        fadeends(s, 0.0005, 0.01, rate);
        double lufs, dbtp;
        measure(s, &lufs, &dbtp);
        double gain = loudness + emphasis(e) - lufs;
        if (dbtp + gain > truepeakceiling) {
            fprintf(stderr,
                    "mkdata: %s reaches its loudness only %.1f dB over the peak's ceiling\n",
                    sfx_name[e], dbtp + gain - truepeakceiling);
            exit(1);
        }
        const float g = (float)std::pow(10.0, gain / 20);
        for (float &x : s) x *= g;
        char dosname[40];
        snprintf(dosname, sizeof dosname, "sound\\%s.wav", sfx_name[e]);
        writebytes(dosname, wave_encode(pcm16(s), rate));
    }
}

} // namespace mk
