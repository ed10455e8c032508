// The web page's sound output: Web Audio playing what the engine's mixer gives. Its JavaScript
// half is Module.spellstackWeb.audio in web/backend.js: an AudioContext at the mixer's rate,
// started by the first key press or click (a browser lets a page sound only after one), and an
// AudioWorklet node playing from a queue of the samples posted to it from here.
//
// Where the mixing runs. The page's program has one thread, and the game's loop runs on it in
// Asyncify waits; the worklet's audio thread could call into the program only through shared
// memory, which a page served by a plain web server does not get. So the main thread runs the
// mixer, and by the virtual clock, as the headless WAV render does: 48000/70 frames a retrace
// and 48 a millisecond of delays, each retrace's frames mixed when the game starts waiting for
// it (it has asked for that tick's sounds by then). A run whose display frames come on time
// therefore mixes exactly the samples of the native --audio-out file, and effects of ticks a
// seventieth of a second apart sound a seventieth apart, whichever display frames they fell in.
//
// Never running dry, and little delay. The display frames (60 Hz, say) bring the ticks' samples
// in bursts, so the queue the worklet plays from swings by a display frame and a tick (about
// 30 ms) between its highs and its lows; the lows are kept about `keepms` above empty. The
// worklet says every two render quanta how much it holds, and the main thread answers between
// the game's frames (inside its waits): during a delay it mixes the part of the delay passed
// so far (still the virtual clock's samples); when the queue holds less than `lowms` even so
// (the game stalled for longer than the slack, or its clock fell behind the speaker's) it mixes
// on beyond the virtual clock up to `refillms`, so the music goes on without a gap; when the
// queue's least over a second was more than `loosems` (it started high, or the game's clock ran
// ahead of the speaker's), or it holds more than `highms` now, the next retraces mix that much
// less. Either moves the mixer off the virtual clock, by those frames; both are counted.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>

#include "platform/host_audio.h"
#include "platform/host_internal.h"

// clang-format off
EM_JS(int, webaudio_open, (int rate, int keepframes), {
    return Module.spellstackWeb.audio.open(rate, keepframes);
});
EM_JS(void, webaudio_close, (void), { Module.spellstackWeb.audio.close(); });
EM_JS(int, webaudio_queued, (void), { return Module.spellstackWeb.audio.queued(); });
EM_JS(void, webaudio_post, (const int16_t *samples, int frames, int beyond), {
    Module.spellstackWeb.audio.post(samples, frames, beyond);
});
EM_JS(void, webaudio_heldback, (int frames), { Module.spellstackWeb.audio.heldback(frames); });
EM_JS(int, webaudio_later, (int frames), { return Module.spellstackWeb.audio.later(frames); });
EM_JS(int, webaudio_underruns, (void), { return Module.spellstackWeb.audio.underruns(); });
// clang-format on

namespace {

// The queue's lows are kept at `keepms`, between `lowms` and `loosems`.
constexpr int lowms = 8, refillms = 20, keepms = 16, loosems = 32, highms = 150;
constexpr int chunk = 1024; // frames mixed at a time

typemixer mixer = nullptr;
int rate = 0;
uint32_t clockframes = 0; // the virtual clock as last followed
uint64_t clockms = 0;
uint64_t mixable = 0; // how far the virtual clock's samples may be mixed now
uint64_t mixed = 0;   // frames the mixer has given since the output opened
int64_t shift = 0;    // frames mixed beyond (> 0) or short of (< 0) the virtual clock
unsigned sleepms = 0; // a delay waiting now
double sleepstart = 0;
int least = -1; // the queue's least since `since`; < 0: not measured yet
double since = 0;
int64_t tohold = 0; // frames the next retraces are to mix less

int framesof(int ms) {
    return (int)((int64_t)rate * ms / 1000);
}

void mixto(uint64_t want, bool beyond) {
    static int16_t samples[2 * chunk];
    while (mixed < want) {
        int n = (int)std::min<uint64_t>(chunk, want - mixed);
        mixer(samples, n);
        webaudio_post(samples, n, beyond ? 1 : 0);
        mixed += (uint64_t)n;
    }
}

// Notes the queue's frames now: once a second, a queue whose least was more than `loosems`
// is to be brought down to `keepms`.
void measure(int queued) {
    const double now = emscripten_get_now();
    if (least < 0 || queued < least) least = queued;
    if (now - since < 1000) return;
    if (least > framesof(loosems)) tohold = least - framesof(keepms);
    least = -1;
    since = now;
}

// Mixes what may be mixed now, and keeps the queue between its marks.
void feed(void) {
    if (mixer == nullptr) return;
    uint64_t upto = mixable;
    if (sleepms > 0) {
        double passed = std::clamp(emscripten_get_now() - sleepstart, 0.0, (double)sleepms);
        upto = std::max(upto, audio_position(rate, clockframes, clockms + (uint64_t)passed));
    }
    const int queued = webaudio_queued(); // < 0: not playing (not started yet, or away)
    if (queued < 0) {
        least = -1;
        tohold = 0;
    } else {
        measure(queued);
        if (queued > framesof(highms))
            tohold = std::max<int64_t>(tohold, queued - framesof(keepms));
    }
    const uint64_t start = mixed;
    const int64_t want = (int64_t)upto + shift - (int64_t)mixed;
    if (tohold > 0 && want > 0) {
        int64_t less = std::min(want, tohold);
        tohold -= less;
        shift -= less;
        webaudio_heldback((int)less);
    }
    mixto((uint64_t)std::max<int64_t>((int64_t)upto + shift, (int64_t)mixed), false);
    if (queued < 0) return;
    int64_t now = queued + (int64_t)(mixed - start);
    if (now < framesof(lowms)) {
        int64_t more = framesof(refillms) - now;
        if (webaudio_later((int)more)) return; // nothing played yet: it starts later instead
        shift += more;
        mixto(mixed + (uint64_t)more, true);
    }
}

} // namespace

// The queue's report, from the page between the game's frames.
extern "C" EMSCRIPTEN_KEEPALIVE void webaudio_feed(void) {
    feed();
}

int device_open(typemixer m, const char **why) {
    if (mixer != nullptr) return rate;
    rate = webaudio_open(audio_wavrate, (int)((int64_t)audio_wavrate * keepms / 1000));
    if (rate == 0) {
        *why = "the browser has no Web Audio";
        return 0;
    }
    mixer = m;
    clockframes = 0;
    clockms = 0;
    mixable = mixed = 0;
    shift = 0;
    sleepms = 0;
    least = -1;
    tohold = 0;
    return rate;
}

void device_close(void) {
    if (mixer == nullptr) return;
    mixer = nullptr;
    webaudio_close();
}

// One thread: the page calls the mixer only while the game waits, never inside a change.
void device_lock(void) {}
void device_unlock(void) {}

long device_underruns(void) {
    return webaudio_underruns();
}

void device_follow(uint32_t frames, uint64_t ms) {
    clockframes = frames;
    clockms = ms;
    mixable = std::max(mixable, audio_position(rate, frames, ms));
    feed();
}

void webaudio_retrace(void) {
    mixable = std::max(mixable, audio_position(rate, clockframes + 1, clockms));
    feed();
}

void webaudio_sleeping(unsigned ms, double start) {
    sleepms = ms;
    sleepstart = start;
}
