// The sound output: the window's audio device (host_sdlaudio.cpp, or the web page's Web Audio,
// host_webaudio.cpp), or headless the WAV file of --audio-out and the sound of the video export.
//
// The engine's mixer is the only source of samples. The device's thread pulls a buffer from
// it whenever the device wants one, with the audio lock held, so the main thread's changes
// between host_lockaudio and host_unlockaudio never meet a half-mixed buffer. Headless, the
// retrace wait and the delay push the clock on and the WAV file is rendered up to the new
// point of the virtual clock: the same run gives the same file. The web page has no second
// thread: its main thread runs the mixer by the virtual clock too, as the WAV render does.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_internal.h"

namespace {

constexpr int wavheadersize = 44;

typemixer mixer = nullptr;
int rate = 0;
bool deviceopen = false;

// The WAV file, and whether the video export takes the sound too.
FILE *wav = nullptr;
bool forexport = false;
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

uint64_t audio_position(int r, uint32_t frames, uint64_t ms) {
    // Worked out from the whole counts, so the fractions are carried: 70 retraces are exactly
    // one second.
    return (uint64_t)frames * (uint64_t)r / 70 + ms * (uint64_t)r / 1000;
}

void audio_forexport(void) {
    forexport = true;
}

void audio_advance(uint32_t frames, uint64_t ms) {
    if (deviceopen) device_follow(frames, ms);
    if (wav == nullptr && !forexport) return;
    const uint64_t position = audio_position(audio_wavrate, frames, ms);
    static int16_t samples[2 * 1024];
    static uint8_t bytes[4 * 1024];
    while (rendered < position) {
        int chunk = position - rendered > 1024 ? 1024 : (int)(position - rendered);
        if (mixer != nullptr)
            mixer(samples, chunk);
        else
            memset(samples, 0, sizeof samples);
        for (int k = 0; k < 2 * chunk; k++) put16(bytes + 2 * k, (uint16_t)samples[k]);
        if (wav != nullptr && fwrite(bytes, 4, (size_t)chunk, wav) != (size_t)chunk)
            wavfailed = true;
        if (forexport) export_audio(bytes, (size_t)chunk);
        rendered += (uint64_t)chunk;
    }
}

int host_startaudio(typemixer m, const char **why) {
    static const char *unused;
    if (why == nullptr) why = &unused;
    if (mixer != nullptr) return rate;
    if (host_isheadless()) {
        if (wav == nullptr && !forexport) {
            *why = "a headless run has no sound output without --audio-out or --export";
            return 0;
        }
        mixer = m;
        return rate = audio_wavrate;
    }
    rate = device_open(m, why);
    if (rate != 0) mixer = m;
    deviceopen = rate != 0;
    return rate;
}

void host_stopaudio(void) {
    if (deviceopen) device_close(); // waits for the device's thread to end
    deviceopen = false;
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
    rate = 0;
}

void host_lockaudio(void) {
    if (deviceopen) device_lock();
}

void host_unlockaudio(void) {
    if (deviceopen) device_unlock();
}

long host_audiounderruns(void) {
    return device_underruns();
}

void audio_reset(void) {
    host_stopaudio();
    rendered = 0;
    forexport = false;
}
