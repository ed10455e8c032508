// The mixer's state is shared by the main thread (the game's calls) and whoever pulls samples
// (the audio device's thread). Every change the main thread makes to what the mixer reads is
// made between host_lockaudio and host_unlockaudio; slow work (reading files, loading a
// module) is done outside, on a second music player the mixer never touches, which is then
// swapped in under the lock.
#include "engine/sound.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mystd.h"
#include "engine/tracker.h"
#include "engine/wave.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/host_files.h"

const char *const sfx_name[sfx_count] = {
    "menumove", "menuok",   "menuback", "move",     "rotate",   "fast",     "drop",
    "land",     "explode",  "chain",    "throw",    "frozen",   "powerfly", "powerin",
    "meterful", "waterfal", "firetong", "manycol",  "fewcol",   "nopowers", "clearall",
    "opensink", "seal",     "norotate", "addrows",  "exchange", "fastpiec", "hidenext",
    "reverse",  "rasp",     "refused",  "spellhit", "spellend", "danger",   "win",
    "loss",     "pauseon",  "pauseoff", "rise",     "hop",      "slide",
};

const char *const track_name[track_count] = {
    "title", "levels", "story", "garden", "library", "caves", "clouds", "castle", "win", "loss",
};

namespace {

constexpr int maxvoices = 16;
constexpr int chunk = 1024;               // frames mixed at a time
constexpr size_t largestfile = 16u << 20; // a bigger sound file is not read

// Gains in 1/32768: volume v is 3 dB below v + 1, 0 is silence.
const int32_t volumegain[11] = {0, 1464, 2068, 2920, 4125, 5827, 8231, 11627, 16423, 23198, 32768};
// Playback steps in 1/65536 for 0..24 semitones up.
const uint32_t semitonestep[25] = {65536,  69433,  73562,  77936,  82570,  87480,  92682,
                                   98193,  104032, 110218, 116772, 123715, 131072, 138866,
                                   147123, 155872, 165140, 174960, 185364, 196386, 208064,
                                   220436, 233544, 247431, 262144};

struct typevoice {
    int16_t effect = -1; // -1: free
    int16_t pan = 0;
    uint32_t position = 0; // sample frame
    uint32_t fraction = 0; // of a frame, in 1/65536 (pitched voices)
    uint32_t step = 65536;
    int32_t left = 0, right = 0; // pan gains in 1/32768
    uint32_t epoch = 0;          // the mixer call it was started before
};

// A music player and the track it holds.
struct typemusicplayer {
    typetracker tracker;
    int16_t track = -1;
    bool once = false; // a jingle: played to its end, not looped
    bool ended = false;
};

std::atomic<int> outrate{0}; // published last by sound_start: the mixer runs from then on
bool started = false;
std::vector<int16_t> effectsamples[sfx_count];
typevoice voices[maxvoices];
uint32_t epoch = 0;
int holds = 0;
int32_t musicgain = volumegain[7], effectsgain = volumegain[8];
bool muted = false;
bool musicon = true;
bool danger = false;
int16_t wanted = -1; // the track the screen asked for
bool trackfailed[track_count];
typemusicplayer playing, spare;

struct typelock {
    typelock() { host_lockaudio(); }
    ~typelock() { host_unlockaudio(); }
    typelock(const typelock &) = delete;
    typelock &operator=(const typelock &) = delete;
};

// The whole file; false when it is missing, unreadable or too large to be a sound.
bool readwhole(const char *dosname, std::vector<uint8_t> *bytes, const char **why) {
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) {
        *why = "missing";
        return false;
    }
    bytes->clear();
    uint8_t buffer[16384];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes->size() <= largestfile)
        bytes->insert(bytes->end(), buffer, buffer + n);
    bool failed = ferror(f) != 0;
    fclose(f);
    *why = failed ? "cannot be read" : bytes->size() > largestfile ? "too large" : "";
    return **why == 0;
}

int effectrate = 0; // the rate the effects are decoded at

void loadeffect(int e) {
    char dosname[32];
    snprintf(dosname, sizeof dosname, "sound\\%s.wav", sfx_name[e]);
    std::vector<uint8_t> bytes;
    const char *why;
    std::string reason;
    if (readwhole(dosname, &bytes, &why))
        reason = wave_decode(bytes.data(), bytes.size(), effectrate, &effectsamples[e]);
    else
        reason = why;
    if (!reason.empty()) mylog("%s: %s; that sound is silent\n", dosname, reason.c_str());
}

// An effect whose file is still on its way (the web page's data set comes in parts) is loaded
// when it is first played, so that the start does not wait for it.
bool effectlater[sfx_count];

void loadeffects(void) {
    for (int e = 0; e < sfx_count; e++) {
        char dosname[32];
        snprintf(dosname, sizeof dosname, "sound\\%s.wav", sfx_name[e]);
        effectlater[e] = host_datalater(dosname);
        if (!effectlater[e]) loadeffect(e);
    }
}

void unload(typemusicplayer *p) {
    tracker_unload(&p->tracker);
    p->track = -1;
}

// The track's file: a player's module of another kind in the home directory first (the data
// set has only XM), then "music\T.xm" from home or data.
bool readtrack(int16_t track, std::vector<uint8_t> *bytes, std::string *dosname, const char **why) {
    static const char *const kinds[] = {"mod", "s3m", "it", "xm"};
    for (const char *kind : kinds) {
        char name[40];
        snprintf(name, sizeof name, "music\\%s.%s", track_name[track], kind);
        *dosname = name;
        if (readwhole(name, bytes, why)) return true;
        if (strcmp(*why, "missing") != 0) return false;
    }
    return false;
}

void starttrack(int16_t track) {
    const int rate = outrate.load();
    if (playing.tracker.loaded && playing.track == track && !(playing.once && playing.ended))
        return;
    std::vector<uint8_t> bytes;
    std::string dosname, reason;
    const char *why;
    if (readtrack(track, &bytes, &dosname, &why))
        reason = tracker_load(&spare.tracker, bytes.data(), bytes.size(), rate);
    else
        reason = why;
    if (reason.empty()) {
        spare.track = track;
        spare.once = track == track_win || track == track_loss;
        spare.ended = false;
    } else if (!trackfailed[track]) {
        trackfailed[track] = true;
        mylog("%s: %s; that music is silent\n", dosname.c_str(), reason.c_str());
    }
    {
        typelock lock;
        std::swap(playing, spare);
        danger = false;
    }
    unload(&spare); // the track that played, or nothing
}

void stopmusic(void) {
    {
        typelock lock;
        std::swap(playing, spare);
    }
    unload(&spare);
}

// Adds one voice's next n frames into the mix.
void mixvoice(typevoice *v, int32_t *mix, int n) {
    const std::vector<int16_t> &s = effectsamples[v->effect];
    const uint32_t length = (uint32_t)s.size();
    const int32_t gl = v->left * effectsgain >> 15, gr = v->right * effectsgain >> 15;
    for (int k = 0; k < n; k++) {
        if (v->position >= length) {
            v->effect = -1;
            return;
        }
        int32_t x = s[v->position];
        if (v->step != 65536) {
            int32_t next = v->position + 1 < length ? s[v->position + 1] : 0;
            x += (int32_t)(((int64_t)(next - x) * v->fraction) >> 16);
            uint32_t f = v->fraction + v->step;
            v->position += f >> 16;
            v->fraction = f & 0xFFFF;
        } else {
            v->position++;
        }
        mix[2 * k] += x * gl >> 15;
        mix[2 * k + 1] += x * gr >> 15;
    }
}

void mixchunk(int16_t *out, int n) {
    static int16_t music[2 * chunk];
    static int32_t mix[2 * chunk];
    if (playing.tracker.loaded && !playing.ended && musicgain > 0 && !muted) {
        // The end of a jingle, or a module that broke off, is silence from there.
        if (!tracker_render(&playing.tracker, music, n, playing.once)) playing.ended = true;
        for (int k = 0; k < 2 * n; k++) mix[k] = music[k] * musicgain >> 15;
    } else {
        memset(mix, 0, sizeof(int32_t) * 2 * (size_t)n);
    }
    for (typevoice &v : voices)
        if (v.effect >= 0) mixvoice(&v, mix, n);
    for (int k = 0; k < 2 * n; k++)
        out[k] = (int16_t)(mix[k] > 32767 ? 32767 : mix[k] < -32768 ? -32768 : mix[k]);
}

} // namespace

int16_t track_formatch(int16_t level) {
    if (level < 0) return track_match1;
    if (level == 0) return track_match4;
    int16_t place = (int16_t)((level - 1) / 4);
    return (int16_t)(track_match1 + (place > 4 ? 4 : place));
}

bool sound_start(int rate) {
    if (started || rate <= 0) return false;
    started = true;
    effectrate = rate;
    loadeffects();
    for (bool &f : trackfailed) f = false;
    outrate.store(rate);
    if (musicon && wanted >= 0) starttrack(wanted);
    return true;
}

bool sound_init(void) {
    if (started) return false;
    const char *why = "";
    int rate = host_startaudio(sound_mix, &why);
    if (rate == 0) {
        if (!host_isheadless())
            mylog("sound: no audio device (%s); the game plays silently\n", why);
        return false;
    }
    atexit(sound_end);
    return sound_start(rate);
}

void sound_end(void) {
    if (!started) return;
    host_stopaudio();
    long late = host_audiounderruns();
    if (late > 0)
        mylog("sound: %ld buffers of the audio device were filled late (the sound may have "
              "stuttered)\n",
              late);
    outrate.store(0);
    started = false;
    wanted = -1;
    danger = false;
    for (typemusicplayer *p : {&playing, &spare}) {
        tracker_free(&p->tracker);
        p->track = -1;
    }
    for (auto &s : effectsamples) std::vector<int16_t>().swap(s);
    for (typevoice &v : voices) v.effect = -1;
}

void sound_play(int16_t effect, int16_t pan) {
    sound_playpitched(effect, pan, 0);
}

void sound_playpitched(int16_t effect, int16_t pan, int16_t semitones) {
    if (outrate.load() == 0 || holds > 0 || muted || effectsgain == 0) return;
    if (effect < 0 || effect >= sfx_count) return;
    if (effectlater[effect]) { // the mixer never reads an effect that has no samples yet
        effectlater[effect] = false;
        loadeffect(effect);
    }
    if (effectsamples[effect].empty()) return;
    if (pan < -100) pan = -100;
    if (pan > 100) pan = 100;
    if (semitones < 0) semitones = 0;
    if (semitones > 24) semitones = 24;
    typelock lock;
    typevoice *slot = nullptr;
    for (typevoice &v : voices) {
        if (v.effect == effect && v.pan == pan && v.epoch == epoch && v.position == 0) return;
        if (v.effect < 0 && slot == nullptr) slot = &v;
    }
    if (slot == nullptr) { // every voice busy: the one furthest into its sound gives way
        slot = &voices[0];
        for (typevoice &v : voices)
            if (v.position > slot->position) slot = &v;
    }
    typevoice &v = *slot;
    v.effect = effect;
    v.pan = pan;
    v.position = v.fraction = 0;
    v.step = semitonestep[semitones];
    // Equal power: the two gains' squares add up to one wherever the sound stands.
    v.left = (int32_t)lround(32768.0 * std::sqrt((100 - pan) / 200.0));
    v.right = (int32_t)lround(32768.0 * std::sqrt((100 + pan) / 200.0));
    v.epoch = epoch;
}

void sound_stopall(void) {
    typelock lock;
    for (typevoice &v : voices) v.effect = -1;
}

int16_t sound_panat(int16_t x) {
    int v = x - 160;
    return (int16_t)(v < -100 ? -100 : v > 100 ? 100 : v);
}

void sound_hold(bool on) {
    holds += on ? 1 : -1;
    if (holds < 0) holds = 0;
}

void sound_setvolumes(int16_t music, int16_t effects, bool mute) {
    auto gain = [](int16_t v) { return volumegain[v < 0 ? 0 : v > 10 ? 10 : v]; };
    typelock lock;
    musicgain = gain(music);
    effectsgain = gain(effects);
    muted = mute;
    if (mute || effectsgain == 0)
        for (typevoice &v : voices) v.effect = -1;
}

void music_play(int16_t track) {
    if (track < 0 || track >= track_count) return;
    wanted = track;
    if (musicon && outrate.load() != 0) starttrack(track);
}

void music_enable(bool on) {
    if (on == musicon) return;
    musicon = on;
    if (outrate.load() == 0) return;
    if (on && wanted >= 0)
        starttrack(wanted);
    else if (!on)
        stopmusic();
}

bool music_enabled(void) {
    return musicon;
}

void music_danger(bool on) {
    if (on == danger || outrate.load() == 0) return;
    typelock lock;
    danger = on;
    tracker_danger(&playing.tracker, on);
}

void sound_mix(int16_t *out, int frames) {
    if (outrate.load() == 0) {
        memset(out, 0, (size_t)frames * 4);
        return;
    }
    while (frames > 0) {
        int n = frames < chunk ? frames : chunk;
        mixchunk(out, n);
        out += 2 * n;
        frames -= n;
    }
    epoch++;
}

std::string music_test(const void *data, size_t size) {
    typetracker t;
    std::string why = tracker_load(&t, data, size, 48000);
    static int16_t buffer[2 * chunk];
    for (int k = 0; k < 4 && why.empty() && tracker_render(&t, buffer, chunk, true); k++) {
    }
    tracker_free(&t);
    return why;
}
