// The mixer's state is shared by the main thread (the game's calls) and whoever pulls samples
// (the audio device's thread). Every change the main thread makes to what the mixer reads is
// made between host_lockaudio and host_unlockaudio; slow work (reading files, loading a
// module) is done outside, on a second music player the mixer never touches, which is then
// swapped in under the lock.
#include "engine/sound.h"

#include <algorithm>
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
constexpr int releasevoices = 4;          // effects that gave way, fading out
constexpr int chunk = 1024;               // frames mixed at a time
constexpr size_t largestfile = 16u << 20; // a bigger sound file is not read

// Every change of the music is faded, so that no waveform is cut: the music is rendered
// `fadeframes` ahead of what is heard, and a track that is left (a new track, F9, a jingle's
// end) fades out over those frames; a new track fades in. A volume change, mute and unmute move
// the gain in a straight line over a few milliseconds; an effect that gives way to a
// seventeenth fades out as fast.
constexpr int fadeoutms = 10, fadeinms = 5, rampms = 5;

// The limiter that keeps every volume setting from clipping: no sample leaves the mixer beyond
// `ceiling` (about -2 dBFS). It looks `lookahead` frames ahead, so that the gain comes down in
// a smooth ramp that ends where the peak is, and goes back up with a time constant of 2^12
// frames (85 ms at 48 kHz). Below the ceiling it changes nothing: its output is its input,
// `lookahead` frames later.
constexpr int32_t ceiling = 26000;
constexpr int lookahead = 64;
constexpr int releaseshift = 12;
constexpr int64_t unity = int64_t(1) << 30; // the limiter's gains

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
    int32_t fading = 0;          // a voice that gave way: the frames of its fade still to go
};

// A music player and the track it holds.
struct typemusicplayer {
    typetracker tracker;
    int16_t track = -1;
    bool once = false; // a jingle: played to its end, not looped
    bool ended = false;
};

// The limiter's state: the input delayed, the least gain the frames ahead need (a queue of
// falling gains), the gain after its release, and the sum of the last `lookahead` of those.
struct typelimiter {
    int32_t delayed[2 * lookahead];
    int64_t needed[128];
    uint32_t neededat[128];
    uint32_t head, tail;
    int64_t released;
    int64_t recent[lookahead];
    int64_t sum;
    uint32_t frame;
};

std::atomic<int> outrate{0}; // published last by sound_start: the mixer runs from then on
bool started = false;
std::vector<int16_t> effectsamples[sfx_count];
typevoice voices[maxvoices], leaving[releasevoices];
uint32_t epoch = 0;
int holds = 0;
int32_t musicgain = volumegain[7], effectsgain = volumegain[8];
bool muted = false;
bool musicon = true;
bool danger = false;
int16_t wanted = -1; // the track the screen asked for
bool trackfailed[track_count];
typemusicplayer playing, spare;

// The mixer's own, set up by sound_start: the music rendered ahead (fadeframes, then room for
// a chunk), the fades' lengths and the gains as they are heard.
int fadeframes = 0, fadeinframes = 1, rampstep = 1, releaseframes = 1;
std::vector<int16_t> ahead;
bool trackchanged = false; // set under the lock: what is rendered ahead belongs to the old track
int fadedin = 0;           // frames of the current track's fade-in done
int32_t musicheard = 0, effectsheard = 0;
typelimiter limiter;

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

// Swaps the spare player in, under the lock: the old track's frames rendered ahead fade out.
void swapplayers(void) {
    typelock lock;
    std::swap(playing, spare);
    danger = false;
    trackchanged = true;
}

void starttrack(int16_t track) {
    const int rate = outrate.load();
    {
        typelock lock; // the mixer marks a jingle's end
        if (playing.tracker.loaded && playing.track == track && !(playing.once && playing.ended))
            return;
    }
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
    swapplayers();
    unload(&spare); // the track that played, or nothing
}

void stopmusic(void) {
    swapplayers();
    unload(&spare);
}

// Multiplies frames [from, to) of a stereo buffer by a straight fade from 1 to 0 over them.
void fadeout(int16_t *s, int from, int to) {
    const int n = to - from;
    for (int k = 0; k < n; k++) {
        const int32_t g = (int32_t)((int64_t)(n - k) * 32768 / n);
        for (int c = 0; c < 2; c++) {
            int16_t &x = s[2 * (from + k) + c];
            x = (int16_t)(x * g >> 15);
        }
    }
}

// The music heard over the next n frames (before its volume) into music: what was rendered
// ahead, while the track renders n frames more. A track that ends fades out before its end.
void rendermusic(int16_t *music, int n) {
    const int32_t target = muted ? 0 : musicgain;
    int16_t *fresh = ahead.data() + 2 * fadeframes;
    if (musicheard == 0 && target == 0) {
        // Silent: the track keeps its place, and a change meanwhile leaves nothing to fade.
        memset(music, 0, sizeof(int16_t) * 2 * (size_t)n);
        if (trackchanged) memset(ahead.data(), 0, sizeof(int16_t) * 2 * (size_t)fadeframes);
        if (trackchanged) fadedin = 0;
        trackchanged = false;
        return;
    }
    if (trackchanged) {
        fadeout(ahead.data(), 0, fadeframes);
        fadedin = 0;
        trackchanged = false;
    }
    if (playing.tracker.loaded && !playing.ended) {
        // The end of a jingle, or a module that broke off, is silence from there.
        const bool more = tracker_render(&playing.tracker, fresh, n, playing.once);
        for (int k = 0; fadedin < fadeinframes && k < n; k++, fadedin++) {
            const int32_t g = fadedin * 32768 / fadeinframes;
            fresh[2 * k] = (int16_t)(fresh[2 * k] * g >> 15);
            fresh[2 * k + 1] = (int16_t)(fresh[2 * k + 1] * g >> 15);
        }
        if (!more) {
            playing.ended = true;
            int end = fadeframes + n; // past the last frame that sounds
            while (end > 0 && ahead[2 * (size_t)end - 2] == 0 && ahead[2 * (size_t)end - 1] == 0)
                end--;
            fadeout(ahead.data(), end > fadeframes ? end - fadeframes : 0, end);
        }
    } else {
        memset(fresh, 0, sizeof(int16_t) * 2 * (size_t)n);
    }
    memcpy(music, ahead.data(), sizeof(int16_t) * 2 * (size_t)n);
    memmove(ahead.data(), ahead.data() + 2 * n, sizeof(int16_t) * 2 * (size_t)fadeframes);
}

// Adds one voice's next n frames into the mix, at the full effects volume.
void mixvoice(typevoice *v, int32_t *mix, int n) {
    const std::vector<int16_t> &s = effectsamples[v->effect];
    const uint32_t length = (uint32_t)s.size();
    for (int k = 0; k < n; k++) {
        if (v->position >= length || (v->fading > 0 && --v->fading == 0)) {
            v->effect = -1;
            v->fading = 0;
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
        if (v->fading > 0) x = x * v->fading / releaseframes;
        mix[2 * k] += x * v->left >> 15;
        mix[2 * k + 1] += x * v->right >> 15;
    }
}

void limiter_reset(void) {
    memset(&limiter, 0, sizeof limiter);
    limiter.released = unity;
    for (int64_t &r : limiter.recent) r = unity;
    limiter.sum = unity * lookahead;
}

// One frame through the limiter: the frame `lookahead` frames back, at the gain that keeps
// every frame from there to this one within the ceiling.
void limit(int32_t left, int32_t right, int16_t *out) {
    typelimiter &l = limiter;
    const uint32_t t = l.frame++;
    const int32_t peak = std::max(std::abs(left), std::abs(right));
    const int64_t need = peak > ceiling ? (int64_t)ceiling * unity / peak : unity;
    while (l.tail != l.head && l.needed[(l.tail - 1) & 127] >= need) l.tail--;
    l.needed[l.tail & 127] = need;
    l.neededat[l.tail & 127] = t;
    l.tail++;
    while ((int32_t)(t - l.neededat[l.head & 127]) > lookahead) l.head++;
    const int64_t least = l.needed[l.head & 127];
    int64_t r = l.released + ((unity - l.released) >> releaseshift);
    if (unity - r < (1 << 14)) r = unity;
    l.released = r = std::min(r, least);
    const int slot = (int)(t % lookahead);
    l.sum += r - l.recent[slot];
    l.recent[slot] = r;
    const int64_t gain = l.sum / lookahead;
    // The oldest frame of the delay line goes out; this one takes its place.
    const int32_t dl = l.delayed[2 * slot], dr = l.delayed[2 * slot + 1];
    l.delayed[2 * slot] = left;
    l.delayed[2 * slot + 1] = right;
    const int64_t ol = gain == unity ? dl : (int64_t)dl * gain >> 30;
    const int64_t orr = gain == unity ? dr : (int64_t)dr * gain >> 30;
    out[0] = (int16_t)std::clamp<int64_t>(ol, -32768, 32767);
    out[1] = (int16_t)std::clamp<int64_t>(orr, -32768, 32767);
}

// Moves a heard gain one frame's step toward its target.
int32_t ramp(int32_t heard, int32_t target) {
    if (heard < target) return std::min(target, heard + rampstep);
    return std::max(target, heard - rampstep);
}

void mixchunk(int16_t *out, int n) {
    static int16_t music[2 * chunk];
    static int32_t effects[2 * chunk];
    rendermusic(music, n);
    memset(effects, 0, sizeof(int32_t) * 2 * (size_t)n);
    for (typevoice &v : voices)
        if (v.effect >= 0) mixvoice(&v, effects, n);
    for (typevoice &v : leaving)
        if (v.effect >= 0) mixvoice(&v, effects, n);
    const int32_t musictarget = muted ? 0 : musicgain, effectstarget = muted ? 0 : effectsgain;
    for (int k = 0; k < n; k++) {
        musicheard = ramp(musicheard, musictarget);
        effectsheard = ramp(effectsheard, effectstarget);
        // Sixteen effects at full scale sum to far more than 16 bits: their gain in 64.
        const int32_t l = (music[2 * k] * musicheard >> 15) +
                          (int32_t)((int64_t)effects[2 * k] * effectsheard >> 15);
        const int32_t r = (music[2 * k + 1] * musicheard >> 15) +
                          (int32_t)((int64_t)effects[2 * k + 1] * effectsheard >> 15);
        limit(l, r, &out[2 * k]);
    }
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
    fadeframes = std::max(1, rate * fadeoutms / 1000);
    fadeinframes = std::max(1, rate * fadeinms / 1000);
    releaseframes = fadeinframes;
    rampstep = std::max(1, 32768 / std::max(1, rate * rampms / 1000));
    ahead.assign(2 * (size_t)(fadeframes + chunk), 0);
    trackchanged = false;
    fadedin = fadeinframes;
    musicheard = muted ? 0 : musicgain;
    effectsheard = muted ? 0 : effectsgain;
    limiter_reset();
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
    for (typevoice &v : leaving) v.effect = -1;
    std::vector<int16_t>().swap(ahead);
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
        // ... and fades out in a voice of its own (the one nearest its end, when all fade).
        typevoice *out = &leaving[0];
        for (typevoice &v : leaving)
            if (v.effect < 0 || (out->effect >= 0 && v.fading < out->fading)) out = &v;
        *out = *slot;
        out->fading = releaseframes;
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
    v.fading = 0;
}

void sound_stopall(void) {
    typelock lock;
    for (typevoice &v : voices) v.effect = -1;
    for (typevoice &v : leaving) v.effect = -1;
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
    muted = mute; // the mixer moves the gains heard to these, and the effects play on unheard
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
