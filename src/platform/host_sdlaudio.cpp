// The window's audio device: SDL2's, opened at 48 kHz 16-bit stereo (or the rate the device
// insists on) with buffers of 512 frames, its thread pulling the engine's mixer. SDL holds the
// device's lock around the callback; device_lock takes the same lock.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/host_audio.h"
#include "platform/host_internal.h"
#include "platform/host_sdlapi.h"

namespace {

using steadyclock = std::chrono::steady_clock;

constexpr int devicerate = 48000;
constexpr int deviceframes = 512; // a buffer of 10.7 ms at 48 kHz

typemixer mixer = nullptr;
SDL_AudioDeviceID device = 0;
int rate = 0;
std::atomic<long> underruns{0};
steadyclock::time_point lastcall;
bool called = false; // touched only by the device's thread

void SDLCALL devicecallback(void *, Uint8 *stream, int len) {
    const steadyclock::time_point start = steadyclock::now();
    const int frames = len / 4;
    const auto lasts = std::chrono::microseconds((int64_t)frames * 1000000 / rate);
    // The device waited for this buffer longer than four buffers last: it ran dry.
    if (called && start - lastcall > 4 * lasts) underruns++;
    called = true;
    lastcall = start;
    if (mixer != nullptr)
        mixer((int16_t *)stream, frames);
    else
        memset(stream, 0, (size_t)len);
    if (steadyclock::now() - start > lasts) underruns++;
}

int opendevice(const char **why) {
    static char reason[256];
    const char *error;
    if (!sdl_load(&error)) {
        snprintf(reason, sizeof reason, "%s", error);
        *why = reason;
        return 0;
    }
    if (!sdl_start(SDL_INIT_AUDIO)) {
        snprintf(reason, sizeof reason, "%s", sdl.SDL_GetError());
        *why = reason;
        return 0;
    }
    SDL_AudioSpec want = {}, have = {};
    want.freq = devicerate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = deviceframes;
    want.callback = devicecallback;
    // A device that insists on its own rate gets it (the mixer renders at any rate); the
    // format, the channels and the buffer size are SDL's to convert to.
    device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        snprintf(reason, sizeof reason, "%s", sdl.SDL_GetError());
        *why = reason;
        sdl_stop(SDL_INIT_AUDIO);
        return 0;
    }
    rate = have.freq;
    sdl.SDL_PauseAudioDevice(device, 0);
    return rate;
}

} // namespace

int device_open(typemixer m, const char **why) {
    if (device != 0) return rate;
    mixer = m;
    underruns = 0;
    called = false;
    int r = opendevice(why);
    if (r == 0) mixer = nullptr;
    return r;
}

void device_close(void) {
    if (device == 0) return;
    sdl.SDL_CloseAudioDevice(device); // waits for the device's thread to end
    device = 0;
    mixer = nullptr;
    sdl_stop(SDL_INIT_AUDIO);
}

void device_lock(void) {
    if (device != 0) sdl.SDL_LockAudioDevice(device);
}

void device_unlock(void) {
    if (device != 0) sdl.SDL_UnlockAudioDevice(device);
}

long device_underruns(void) {
    return underruns.load();
}

void device_follow(uint32_t, uint64_t) {}
