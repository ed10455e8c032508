// The sound output: the window's audio device (SDL2), or headless the WAV file of --audio-out.
//
// The engine's mixer is the only source of samples. The device's thread pulls a buffer from
// it whenever the device wants one (SDL holds the audio lock around the call, so the main
// thread's changes between host_lockaudio and host_unlockaudio never meet a half-mixed
// buffer). Headless, the retrace wait and the delay push the clock on and the WAV file is
// rendered up to the new point of the virtual clock: the same run gives the same file.
#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "host_internal.h"
#include "host_sdlapi.h"

namespace {

using steadyclock = std::chrono::steady_clock;

constexpr int devicerate = 48000;
constexpr int deviceframes = 512; // a buffer of 10.7 ms at 48 kHz
constexpr int wavheadersize = 44;

typemixer mixer = nullptr;

// The device.
SDL_AudioDeviceID device = 0;
int rate = 0;
std::atomic<long> underruns{0};
steadyclock::time_point lastcall;
bool called = false; // touched only by the device's thread

// The WAV file.
FILE *wav = nullptr;
uint64_t rendered = 0; // frames written so far
bool wavfailed = false;

void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The canonical 44-byte header of 16-bit stereo PCM: nothing in it but the sizes, so one run
// always gives the same bytes.
void wavheader(uint8_t h[wavheadersize], uint64_t frames) {
    uint64_t bytes = frames * 4;
    uint32_t data = bytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : (uint32_t)bytes;
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, audio_wavrate);
    put32(h + 28, audio_wavrate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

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

bool audio_openwav(const char *path) {
    wav = fopen(path, "wb");
    if (wav == nullptr) return false;
    uint8_t header[wavheadersize];
    wavheader(header, 0);
    fwrite(header, 1, sizeof header, wav);
    rendered = 0;
    wavfailed = false;
    return true;
}

void audio_advance(uint64_t position) {
    if (wav == nullptr) return;
    static int16_t samples[2 * 1024];
    static uint8_t bytes[4 * 1024];
    while (rendered < position) {
        int frames = position - rendered > 1024 ? 1024 : (int)(position - rendered);
        if (mixer != nullptr)
            mixer(samples, frames);
        else
            memset(samples, 0, sizeof samples);
        for (int k = 0; k < 2 * frames; k++) put16(bytes + 2 * k, (uint16_t)samples[k]);
        if (fwrite(bytes, 4, (size_t)frames, wav) != (size_t)frames) wavfailed = true;
        rendered += (uint64_t)frames;
    }
}

int host_startaudio(typemixer m, const char **why) {
    static const char *unused;
    if (why == nullptr) why = &unused;
    if (mixer != nullptr) return host_isheadless() ? audio_wavrate : rate;
    if (host_isheadless()) {
        if (wav == nullptr) {
            *why = "a headless run has no sound output without --audio-out";
            return 0;
        }
        mixer = m;
        return audio_wavrate;
    }
    mixer = m;
    int r = opendevice(why);
    if (r == 0) mixer = nullptr;
    return r;
}

void host_stopaudio(void) {
    if (device != 0) {
        sdl.SDL_CloseAudioDevice(device); // waits for the device's thread to end
        device = 0;
        sdl_stop(SDL_INIT_AUDIO);
    }
    if (wav != nullptr) {
        uint8_t header[wavheadersize];
        wavheader(header, rendered);
        if (fseek(wav, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, wav) != sizeof header)
            wavfailed = true;
        if (fclose(wav) != 0) wavfailed = true;
        wav = nullptr;
        if (wavfailed) fprintf(stderr, "spellstack: the --audio-out file is incomplete\n");
    }
    mixer = nullptr;
}

void host_lockaudio(void) {
    if (device != 0) sdl.SDL_LockAudioDevice(device);
}

void host_unlockaudio(void) {
    if (device != 0) sdl.SDL_UnlockAudioDevice(device);
}

long host_audiounderruns(void) {
    return underruns.load();
}

void audio_reset(void) {
    host_stopaudio();
    rendered = 0;
    underruns = 0;
    called = false;
}
