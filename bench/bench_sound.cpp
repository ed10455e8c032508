// Sound: mixing one frame of audio (1/70 s, 686 frames at 48 kHz) of a match theme and eight
// effects, starting a track (a screen's hand-over), and the time from an effect's trigger to
// its first sample leaving the audio device's callback (SDL's disk driver, whose thread asks
// for a buffer as a sound card would, 512 frames at a time).
// Goals: a frame's mixing <= 50 us; a track's start <= 5 ms (it happens between two frames);
// the latency <= one frame + the device buffer (25 ms at 48 kHz).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/sound.h"
#include "platform/host_audio.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace {

using steadyclock = std::chrono::steady_clock;

// The data set's sounds at 48 kHz, pulled by the caller.
bool startmixer(void) {
    static scratchdir home("bench-sound");
    if (!startheadless()) return false;
    host_setroots(SPELLSTACK_TEST_DATADIR, home.dir.c_str());
    sound_setvolumes(7, 8, false);
    music_enable(true);
    return sound_start(48000);
}

void BM_MixFrame(benchmark::State &state) {
    if (!startmixer()) {
        state.SkipWithError("the sound cannot start");
        return;
    }
    music_play(track_match5);
    static const int16_t effects[8] = {sfx_explode, sfx_chain,      sfx_removeall,  sfx_waterfall,
                                       sfx_throw,   sfx_frozenland, sfx_firetongue, sfx_rise};
    std::vector<int16_t> out(2 * 686);
    for (auto _ : state) {
        state.PauseTiming();
        sound_stopall();
        for (int k = 0; k < 8; k++) sound_play(effects[k], (int16_t)(-100 + 25 * k));
        sound_mix(out.data(), 240); // every effect a little way in, as in the middle of a match
        state.ResumeTiming();
        sound_mix(out.data(), 686);
        benchmark::DoNotOptimize(out.data());
    }
    sound_end();
}
BENCHMARK(BM_MixFrame)->Unit(benchmark::kMicrosecond);

void BM_MusicStart(benchmark::State &state) {
    if (!startmixer()) {
        state.SkipWithError("the sound cannot start");
        return;
    }
    int16_t track = track_match1;
    for (auto _ : state) {
        music_play(track);
        track = track == track_match1 ? track_match2 : track_match1;
    }
    sound_end();
}
BENCHMARK(BM_MusicStart)->Unit(benchmark::kMillisecond);

// The device's callback: the mixer, and the moment the first buffer holding a sound left.
std::atomic<int64_t> heard{0};
void listening(int16_t *out, int frames) {
    sound_mix(out, frames);
    for (int k = 0; k < 2 * frames; k++)
        if (out[k] != 0) {
            heard = steadyclock::now().time_since_epoch().count();
            return;
        }
}

void BM_TriggerLatency(benchmark::State &state) {
    static scratchdir home("bench-latency");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    const char *why = "";
    if (!hostinit({"--home", home.dir.string()})) {
        state.SkipWithError("the platform cannot start");
        return;
    }
    int rate = host_startaudio(listening, &why);
    host_setroots(SPELLSTACK_TEST_DATADIR, home.dir.c_str());
    music_enable(false);
    sound_setvolumes(7, 8, false);
    if (rate == 0 || !sound_start(rate)) {
        state.SkipWithError(why);
        return;
    }
    double worst = 0;
    unsigned phase = 1;
    for (auto _ : state) {
        sound_stopall();
        // Triggers fall anywhere in the device's period, as a game's ticks do.
        phase = phase * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + (phase >> 8) % 11000));
        heard = 0;
        const steadyclock::time_point t0 = steadyclock::now();
        sound_play(sfx_land, 0);
        while (heard.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        double s = std::chrono::duration<double>(steadyclock::duration(heard.load()) -
                                                 t0.time_since_epoch())
                       .count();
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["buffer_ms"] = 512 * 1000.0 / rate;
    sound_end();
    host_testreset();
}
BENCHMARK(BM_TriggerLatency)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
