// The music: ten tracker modules in the manner of the early-1990s PC trackers, composed here as
// data. Every track is written as chords (one per bar, or per half bar for the jingles) and
// per-channel parts: a melody as notes with lengths, a bass line and arpeggios as rhythms over
// the chords, drums as one character a row. Four rows are one beat.
//
// The match themes carry a danger layer: two channels played only by instruments named
// "danger..." (sixteenth-note hi-hats and a high arpeggio), muted by the game until a board is
// past 80 % full.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "engine/sound.h"
#include "mkdata.h"

namespace mk {

namespace {

// ---- Instruments ----

enum : int {
    ins_bass = 1,
    ins_lead,
    ins_pad,
    ins_pluck,
    ins_bell,
    ins_flute,
    ins_kick,
    ins_snare,
    ins_hat,
    ins_openhat,
    ins_crash,
    ins_tom,
    ins_dangerhat,
    ins_dangerarp,
};

constexpr int cycle = 128; // samples of one period of a looped wave at middle C

// A wave of `cycles` periods, each harmonic of `harmonics` (1 the fundamental), summed over the
// given detunings (periods per loop relative to `cycles`).
signal loopwave(int cycles, const std::vector<float> &harmonics, const std::vector<int> &detune) {
    const int n = cycles * cycle;
    signal s((size_t)n, 0.0f);
    for (int d : detune) {
        const double periods = cycles + d;
        for (int k = 0; k < n; k++) {
            double phase = 6.283185307179586 * periods * k / n;
            float v = 0;
            for (size_t h = 0; h < harmonics.size(); h++)
                v += harmonics[h] * (float)std::sin(phase * (double)(h + 1));
            s[(size_t)k] += v;
        }
    }
    return s;
}

xminstrument looped(const char *name, signal wave, int volume, float peak) {
    xminstrument in;
    in.name = name;
    normalise(wave, peak);
    in.sample.data = pcm16(wave);
    in.sample.loopstart = 0;
    in.sample.looplength = (int)in.sample.data.size();
    in.sample.volume = volume;
    tune(&in.sample, cycle);
    return in;
}

// A sound played once; at C-4 it plays as it was made.
xminstrument oneshot(const char *name, signal s, int volume, float peak) {
    xminstrument in;
    in.name = name;
    normalise(s, peak);
    fadeends(s, 0.0005, 0.01, instrumentrate);
    in.sample.data = pcm16(s);
    in.sample.volume = volume;
    in.sample.relnote = 24;
    return in;
}

// A tone made at middle C that dies away by itself (each harmonic at its own pace).
signal struck(double seconds, const std::vector<std::pair<double, float>> &partials, double tau,
              double hardness) {
    const int rate = instrumentrate;
    signal s(samplesof(seconds, rate), 0.0f);
    for (size_t p = 0; p < partials.size(); p++) {
        const double f = 261.6256 * partials[p].first;
        if (f > rate * 0.45) continue;
        const double t = tau / std::pow(partials[p].first, hardness);
        for (size_t k = 0; k < s.size(); k++) {
            double time = (double)k / rate;
            s[k] += partials[p].second *
                    (float)(std::sin(6.283185307179586 * f * time) * std::exp(-time / t));
        }
    }
    return s;
}

// Noise above `cutoff` Hz dying away with time constant tau: hats and cymbals.
xminstrument metal(const char *name, double seconds, uint32_t seed, float cutoff, double tau,
                   int volume) {
    signal s = noise(seconds, seed, instrumentrate);
    highpass(s, cutoff, instrumentrate);
    decay(s, tau, instrumentrate);
    return oneshot(name, s, volume, 0.9f);
}

std::vector<xminstrument> instruments(void) {
    std::vector<xminstrument> set;
    // Bass: a saw rounded off above the eighth harmonic; a short pluck, then it holds.
    std::vector<float> bassh(24);
    for (int n = 1; n <= 24; n++) bassh[n - 1] = 1.0f / (float)n / (1.0f + (n / 8.0f) * (n / 8.0f));
    xminstrument bass = looped("bass", loopwave(1, bassh, {0}), 52, 0.9f);
    bass.volenv = {{0, 64}, {4, 54}, {24, 40}, {80, 30}};
    bass.fadeout = 2000;
    set.push_back(bass);
    // Lead: a pulse of a quarter duty, with a slow vibrato coming in.
    std::vector<float> pulse(10);
    for (int n = 1; n <= 10; n++) pulse[n - 1] = (float)(std::sin(3.14159265 * n * 0.25) / n);
    xminstrument lead = looped("lead", loopwave(1, pulse, {0}), 34, 0.9f);
    lead.volenv = {{0, 0}, {2, 64}, {12, 50}, {40, 44}};
    lead.sustain = 3;
    lead.fadeout = 1200;
    lead.vibdepth = 3;
    lead.vibrate = 10;
    lead.vibsweep = 60;
    set.push_back(lead);
    // Pad: three saws a little apart (64, 65 and 63 periods a loop), soft at both ends.
    std::vector<float> padh = sawharmonics(10);
    for (size_t n = 0; n < padh.size(); n++) padh[n] /= 1.0f + (float)n * 0.35f;
    xminstrument pad = looped("pad", loopwave(64, padh, {0, 1, -1}), 22, 0.9f);
    pad.volenv = {{0, 0}, {24, 64}, {60, 52}};
    pad.sustain = 2;
    pad.fadeout = 600;
    set.push_back(pad);
    // Pluck: a harp-like string, the upper harmonics dying first.
    std::vector<std::pair<double, float>> pluckp;
    for (int n = 1; n <= 16; n++) pluckp.push_back({(double)n, 1.0f / (float)(n * n) * 3 + 0.02f});
    set.push_back(oneshot("pluck", struck(1.2, pluckp, 0.45, 0.8), 40, 0.9f));
    // Bell: a struck bar's partials.
    set.push_back(oneshot(
        "bell",
        struck(1.6, {{1, 1}, {2, 0.5f}, {2.76, 0.35f}, {5.4, 0.2f}, {8.93, 0.1f}}, 0.7, 0.5), 34,
        0.9f));
    // Flute: nearly a sine, breathy vibrato.
    xminstrument flute = looped("flute", loopwave(1, {1, 0.25f, 0.08f, 0.03f}, {0}), 38, 0.9f);
    flute.volenv = {{0, 0}, {6, 64}, {30, 54}};
    flute.sustain = 2;
    flute.fadeout = 900;
    flute.vibdepth = 4;
    flute.vibrate = 14;
    flute.vibsweep = 40;
    set.push_back(flute);

    const int r = instrumentrate;
    // Kick: a sine falling from 150 to 45 Hz with a click.
    signal kick = tone(0.32, 150, 45, {1, 0.1f}, r);
    decay(kick, 0.12, r);
    signal click = noise(0.006, 7, r);
    lowpass(click, 3000, r);
    addinto(kick, click, 0, 0.4f);
    set.push_back(oneshot("kick", kick, 58, 0.95f));
    // Snare: a short tone and a longer hiss.
    signal snare = tone(0.2, 210, 160, {1, 0.3f}, r);
    decay(snare, 0.05, r);
    signal hiss = noise(0.22, 11, r);
    highpass(hiss, 1500, r);
    decay(hiss, 0.07, r);
    addinto(snare, hiss, 0, 0.9f);
    set.push_back(oneshot("snare", snare, 44, 0.95f));
    // Hi-hats and the crash: bright noise dying away, closed, open and long.
    set.push_back(metal("hat", 0.05, 13, 6000, 0.012, 26));
    set.push_back(metal("open hat", 0.3, 17, 5500, 0.09, 22));
    set.push_back(metal("crash", 1.4, 19, 3000, 0.45, 24));
    // Tom: a low drum, also the story's heartbeat.
    signal tom = tone(0.4, 110, 70, {1, 0.2f}, r);
    decay(tom, 0.13, r);
    set.push_back(oneshot("tom", tom, 50, 0.95f));
    // The danger layer's own two: a tight hat and a bright square for the arpeggio.
    set.push_back(metal("danger hat", 0.03, 23, 7000, 0.007, 24));
    xminstrument darp = looped("danger arp", loopwave(1, squareharmonics(9), {0}), 20, 0.9f);
    darp.volenv = {{0, 64}, {4, 30}, {10, 12}, {16, 0}};
    set.push_back(darp);
    return set;
}

// ---- Notes and chords ----

// MIDI note numbers (middle C 60); XM numbers C-0 as 1, so C-4 (49) is middle C.
int xmnote(int midi) {
    int n = midi - 11;
    return n < 1 ? 1 : n > 96 ? 96 : n;
}

// "C4", "F#3", "Bb5": its MIDI number; the text after it is left in *rest.
int pitch(const char *s, const char **rest) {
    static const int letters[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    int p = letters[(s[0] - 'A') % 7];
    s++;
    if (*s == '#') p++, s++;
    if (*s == 'b') p--, s++;
    int octave = *s++ - '0';
    *rest = s;
    return 12 * (octave + 1) + p;
}

struct chord {
    int root;               // pitch class
    std::vector<int> tones; // semitones above the root
};

// "Dm", "Bb", "F#m", "A7", "Esus".
chord parsechord(const std::string &name) {
    const char *rest;
    std::string withoctave = name.substr(0, name[1] == '#' || name[1] == 'b' ? 2 : 1) + "4";
    chord c;
    c.root = pitch(withoctave.c_str(), &rest) % 12;
    std::string quality = name.substr(withoctave.size() - 1);
    if (quality == "m")
        c.tones = {0, 3, 7};
    else if (quality == "7")
        c.tones = {0, 4, 7, 10};
    else if (quality == "m7")
        c.tones = {0, 3, 7, 10};
    else if (quality == "sus")
        c.tones = {0, 5, 7};
    else
        c.tones = {0, 4, 7};
    return c;
}

std::vector<chord> chords(const char *text) {
    std::vector<chord> out;
    std::string word;
    for (const char *p = text;; p++) {
        if (*p == ' ' || *p == 0) {
            if (!word.empty()) out.push_back(parsechord(word));
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return out;
}

// The chord tone `index` (past the last tone: the next octave up) of c, from octave base.
int chordtone(const chord &c, int index, int base) {
    int n = (int)c.tones.size();
    int octave = index / n;
    return base + c.root + c.tones[(size_t)(index % n)] + 12 * octave;
}

// ---- Parts ----

void put(xmpattern &p, int row, int channel, int note, int instrument, int volume = -1) {
    if (row < 0 || row >= p.rows) return;
    xmcell &c = p.at(row, channel);
    c.note = (uint8_t)note;
    c.instrument = (uint8_t)instrument;
    if (volume >= 0) c.volume = (uint8_t)(0x10 + (volume > 64 ? 64 : volume));
}

void letgo(xmpattern &p, int row, int channel) {
    if (row < 0 || row >= p.rows) return;
    p.at(row, channel).note = 97;
}

// A melody: "D5/6 E5/2 F5@40/4 r/4 -/4": a note and how many rows it holds (an @volume may
// follow the note), r a rest (the note before is let go), - the note before holds on.
void melody(xmpattern &p, int channel, int instrument, const char *text, int transpose = 0) {
    int row = 0;
    const char *s = text;
    while (*s != 0) {
        while (*s == ' ' || *s == '|') s++;
        if (*s == 0) break;
        int note = -1, volume = -1;
        bool rest = false;
        if (*s == 'r') {
            rest = true;
            s++;
        } else if (*s == '-') {
            s++;
        } else {
            note = pitch(s, &s) + transpose;
        }
        if (*s == '@') volume = (int)strtol(s + 1, (char **)&s, 10);
        int length = 1;
        if (*s == '/') length = (int)strtol(s + 1, (char **)&s, 10);
        if (rest) letgo(p, row, channel);
        if (note >= 0) put(p, row, channel, xmnote(note), instrument, volume);
        row += length;
    }
}

// Drums, one character a row: k kick, s snare, h hat, o open hat, c crash, t tom, H the danger
// layer's hat, '.' nothing. Upper-case k, s and t are accents.
void drums(xmpattern &p, int channel, const char *rows) {
    for (int row = 0; rows[row] != 0 && row < p.rows; row++) {
        int ins = 0, volume = -1;
        switch (rows[row]) {
        case 'k':
            ins = ins_kick, volume = 48;
            break;
        case 'K':
            ins = ins_kick;
            break;
        case 's':
            ins = ins_snare, volume = 44;
            break;
        case 'S':
            ins = ins_snare;
            break;
        case 'g':
            ins = ins_snare, volume = 16;
            break; // a ghost note
        case 'h':
            ins = ins_hat;
            break;
        case 'o':
            ins = ins_openhat;
            break;
        case 'c':
            ins = ins_crash;
            break;
        case 't':
            ins = ins_tom, volume = 40;
            break;
        case 'T':
            ins = ins_tom;
            break;
        case 'H':
            ins = ins_dangerhat, volume = rows[row + 1] == 0 || row % 4 ? 40 : 64;
            break;
        default:
            break;
        }
        if (ins) put(p, row, channel, 49, ins, volume);
    }
}

// A bar's drums repeated over the pattern, the last bar replaced by a fill when given.
std::string bars(const char *bar, const char *fill = nullptr, int count = 4) {
    std::string s;
    for (int b = 0; b < count; b++) s += b == count - 1 && fill != nullptr ? fill : bar;
    return s;
}

// Held chords: the chord's first three tones laid close around G3..F#4, one channel each,
// each chord `span` rows.
void pad(xmpattern &p, int channel, int instrument, const char *text, int span = 16,
         int volume = -1) {
    std::vector<chord> cs = chords(text);
    for (size_t k = 0; k < cs.size(); k++) {
        for (int v = 0; v < 3; v++) {
            int pc = (cs[k].root + cs[k].tones[(size_t)v % cs[k].tones.size()]) % 12;
            int note = 55 + (pc - 55 % 12 + 12) % 12; // G3 .. F#4
            put(p, (int)k * span, channel + v, xmnote(note), instrument, volume);
        }
    }
}

// A line over the chords, one character a row, repeated each bar: R the root, O the root an
// octave up, 5 the fifth, 3 the third, digits 0..9 chord tones up from the root (0 the root),
// ^ lets the note go, '.' nothing.
void line(xmpattern &p, int channel, int instrument, const char *text, const char *rhythm,
          int octave, int span = 16, int volume = -1) {
    std::vector<chord> cs = chords(text);
    const int base = 12 * (octave + 1);
    const int length = (int)strlen(rhythm);
    for (int row = 0; row < p.rows && row / span < (int)cs.size(); row++) {
        const chord &c = cs[(size_t)(row / span)];
        char r = rhythm[row % length];
        int note = -1;
        if (r == 'R') note = base + c.root;
        if (r == 'O') note = base + c.root + 12;
        if (r == '5') note = base + c.root + 7;
        if (r == '3') note = base + c.root + c.tones[1];
        if (r >= '0' && r <= '9') note = chordtone(c, r - '0', base);
        if (r == '^') letgo(p, row, channel);
        if (note >= 0) put(p, row, channel, xmnote(note), instrument, volume);
    }
}

// ---- The tracks ----

// A song with the common instruments.
xmsong newsong(const char *name, int channels, int bpm) {
    xmsong s;
    s.name = name;
    s.channels = channels;
    s.speed = 6;
    s.bpm = bpm;
    s.instruments = instruments();
    return s;
}

// Writes the song as "music\T.xm"; the instruments no note plays keep their place (the numbers
// of the others) but not their samples.
void write(int16_t track, xmsong song) {
    std::vector<bool> used(song.instruments.size() + 1, false);
    for (const xmpattern &p : song.patterns)
        for (const xmcell &c : p.cells)
            if (c.instrument < used.size()) used[c.instrument] = true;
    for (size_t k = 0; k < song.instruments.size(); k++)
        if (!used[k + 1]) song.instruments[k].sample = xmsample{};
    char dosname[40];
    snprintf(dosname, sizeof dosname, "music\\%s.xm", track_name[track]);
    writebytes(dosname, xm_encode(song));
}

// Four bars of chords and the melody over them.
struct typesection {
    const char *chords;
    const char *lead;
};

// The five match themes share one arrangement: lead, arpeggio, three pad voices, bass, drums,
// hats; then the danger layer. The drums' last bar is a fill in the fourth section.
struct typematch {
    const char *name;
    int bpm;
    const char *bassrhythm, *arprhythm;
    int arpoctave;
    const char *kickbar, *kickfill, *hatbar;
    typesection sections[4];
};

void writematch(int16_t track, const typematch &m) {
    xmsong song = newsong(m.name, 10, m.bpm);
    for (int k = 0; k < 4; k++) {
        const typesection &sec = m.sections[k];
        xmpattern p(64, 10);
        melody(p, 0, ins_lead, sec.lead);
        line(p, 1, ins_pluck, sec.chords, m.arprhythm, m.arpoctave, 16, 34);
        pad(p, 2, ins_pad, sec.chords);
        line(p, 5, ins_bass, sec.chords, m.bassrhythm, 2);
        std::string kicks = bars(m.kickbar, k == 3 ? m.kickfill : nullptr);
        if (k == 0) kicks[0] = 'K';
        drums(p, 6, kicks.c_str());
        std::string hats = bars(m.hatbar);
        if (k == 0) hats[0] = 'c';
        drums(p, 7, hats.c_str());
        drums(p, 8, bars("HHHHHHHHHHHHHHHH").c_str());
        line(p, 9, ins_dangerarp, sec.chords, "0124212401242124", 5, 16, 40);
        song.patterns.push_back(p);
    }
    song.order = {0, 1, 2, 3};
    write(track, song);
}

void makematches(void) {
    writematch(track_match1,
               {"Garden Path",
                124,
                "R.O.R.O.R.O.5.O.",
                "0.1.2.1.0.1.2.1.",
                4,
                "k...s...k.k.s...",
                "k...s...k.s.sSsS",
                "h.h.h.h.h.h.h.o.",
                {{"G Em C D", "D5/2 G5/2 B5/4 A5/2 G5/2 D5/4 | E5/4 G5/4 B5/6 A5/2 | "
                              "G5/2 E5/2 C5/4 E5/2 G5/2 E5/4 | A5/8 F#5/4 D5/4"},
                 {"G Em Am D", "B5/4 A5/2 G5/2 A5/4 B5/4 | G5/6 E5/6 D5/4 | "
                               "C6/4 B5/2 A5/2 B5/4 C6/4 | D6/8 A5/4 F#5/4"},
                 {"C D Bm Em", "E6/6 D6/2 C6/8 | D6/6 C6/2 A5/8 | B5/4 A5/4 F#5/4 D5/4 | "
                               "E5/12 r/4"},
                 {"C D G G", "E5/4 G5/4 C6/4 E6/4 | D6/4 C6/4 A5/4 F#5/4 | G5/8 B5/4 D6/4 | "
                             "G6/8 r/8"}}});
    writematch(track_match2,
               {"Dusty Stacks",
                116,
                "R...R.R.O...R.O.",
                "0.2.1.2.0.2.1.2.",
                4,
                "k.....k.s.......",
                "k.....k.s...s.ss",
                "h.h.h.h.h.h.h.o.",
                {{"Em C Am B", "E5/4 G5/4 B5/6 A5/2 | G5/4 E5/4 C5/8 | A4/4 C5/4 E5/6 D#5/2 | "
                               "B4/12 r/4"},
                 {"Em G C B", "B5/4 A5/2 G5/2 F#5/4 G5/4 | D5/6 E5/2 G5/8 | "
                              "C6/4 B5/4 A5/4 G5/4 | F#5/8 D#5/4 B4/4"},
                 {"Am D G C", "A5/6 C6/2 E6/8 | F#6/6 E6/2 D6/8 | B5/6 D6/2 G6/8 | "
                              "E6/4 D6/4 C6/4 B5/4"},
                 {"Am B Em Em", "C6/4 B5/4 A5/4 E5/4 | F#5/4 A5/4 D#6/8 | E6/16 | "
                                "B5/4 G5/4 E5/8"}}});
    writematch(track_match3,
               {"Glow Caves",
                104,
                "R.......R...R.O.",
                "0...1...2...1...",
                5,
                "k.......s.....k.",
                "k.......s...tttT",
                "..h...h...h...h.",
                {{"Cm Ab Bb G", "C5/6 Eb5/2 G5/8 | Ab5/6 G5/2 Eb5/8 | F5/6 G5/2 Bb5/4 Ab5/4 | "
                                "G5/12 r/4"},
                 {"Cm Fm Ab G", "G5/4 Eb5/4 C5/4 Eb5/4 | F5/4 Ab5/4 C6/8 | "
                                "Bb5/4 Ab5/4 G5/4 F5/4 | D5/8 B4/8"},
                 {"Ab Bb Gm Cm", "C6/6 Bb5/2 Ab5/8 | D6/6 C6/2 Bb5/8 | G5/4 Bb5/4 D6/4 G6/4 | "
                                 "Eb6/12 r/4"},
                 {"Fm G Cm Cm", "Ab5/4 G5/4 F5/4 C5/4 | D5/4 F5/4 B5/8 | C6/16 | r/16"}}});
    writematch(track_match4,
               {"Cloud Steps",
                132,
                "R.R.O.R.R.R.O.5.",
                "0120012001200120",
                4,
                "k...s...k...s...",
                "k.k.s...k.ksSsSS",
                "h.h.h.h.h.h.h.h.",
                {{"D Bm G A", "F#5/2 A5/2 D6/4 C#6/2 B5/2 A5/4 | B5/4 F#5/4 D5/4 F#5/4 | "
                              "G5/2 A5/2 B5/4 D6/4 B5/4 | A5/8 E5/4 C#5/4"},
                 {"D F#m G A", "D6/4 C#6/2 B5/2 A5/4 F#5/4 | C#6/4 A5/4 F#5/4 C#5/4 | "
                               "D5/2 G5/2 B5/4 A5/2 G5/2 F#5/4 | E5/8 A5/8"},
                 {"Em A F#m Bm", "E5/4 G5/4 B5/4 E6/4 | C#6/6 B5/2 A5/8 | "
                                 "F#5/4 A5/4 C#6/4 F#6/4 | D6/8 B5/8"},
                 {"G A D D", "B5/4 D6/4 G6/6 F#6/2 | E6/4 C#6/4 A5/8 | D6/16 | "
                             "r/8 A4/2 B4/2 C#5/2 E5/2"}}});
    writematch(track_match5,
               {"High Walls",
                140,
                "R.R.O.R.R.R.O.R.",
                "0.1.2.1.2.1.0.1.",
                4,
                "k.k.s...k.k.s.k.",
                "k.k.s.k.sSsSsSSS",
                "h.h.h.h.h.h.h.h.",
                {{"Am F G E", "A5/6 B5/2 C6/4 E6/4 | F6/6 E6/2 C6/8 | D6/6 C6/2 B5/4 G5/4 | "
                              "G#5/12 r/4"},
                 {"Am F Dm E", "E6/4 D6/2 C6/2 B5/4 A5/4 | C6/6 A5/2 F5/8 | "
                               "D5/4 F5/4 A5/4 D6/4 | B5/8 G#5/4 E5/4"},
                 {"F G C Am", "C6/6 D6/2 E6/8 | D6/6 C6/2 B5/8 | C6/4 E6/4 G6/8 | E6/8 A5/8"},
                 {"Dm E Am Am", "F6/4 E6/4 D6/4 A5/4 | B5/4 D6/4 G#6/8 | A6/16 | r/16"}}});
}

// The title theme: an opening of bells over the chords, then the tune twice and its middle.
void maketitle(void) {
    xmsong song = newsong("The Tower", 8, 112);
    const typesection sections[5] = {
        {"Dm Bb F C", ""},
        {"Dm Bb F C", "D5/6 E5/2 F5/4 A5/4 | G5/6 F5/2 D5/8 | C5/6 D5/2 F5/4 C5/4 | E5/12 r/4"},
        {"Dm Bb Gm A", "D5/6 E5/2 F5/4 A5/4 | Bb5/6 A5/2 G5/4 F5/4 | G5/6 A5/2 Bb5/4 D6/4 | "
                       "C#6/8 A5/4 E5/4"},
        {"F C Dm Bb", "A5/4 C6/4 F6/6 E6/2 | D6/4 C6/4 G5/8 | A5/4 D6/4 F6/6 E6/2 | "
                      "D6/8 Bb5/4 F5/4"},
        {"Gm C A A", "G5/4 Bb5/4 D6/6 C6/2 | Bb5/4 A5/4 G5/4 E5/4 | A5/6 C#6/2 E6/8 | "
                     "A5/4 G5/4 F5/4 E5/4"},
    };
    for (int k = 0; k < 5; k++) {
        xmpattern p(64, 8);
        const typesection &sec = sections[k];
        melody(p, 0, ins_lead, sec.lead);
        line(p, 1, ins_bell, sec.chords, k == 0 ? "2...1...0...1..." : "0.......2.......", 5, 16,
             k == 0 ? 48 : 30);
        pad(p, 2, ins_pad, sec.chords);
        line(p, 5, ins_bass, sec.chords, k == 0 ? "R.......R......." : "R...R.O.R...R.5.", 2);
        if (k > 0) {
            std::string kicks = bars("k.......s.......", k == 4 ? "k.......s...sSSS" : nullptr);
            std::string hats = bars("h...h...h...h.o.");
            if (k == 1) kicks[0] = 'K', hats[0] = 'c';
            drums(p, 6, kicks.c_str());
            drums(p, 7, hats.c_str());
        }
        song.patterns.push_back(p);
    }
    song.order = {0, 1, 2, 3, 4};
    song.restart = 1;
    write(track_title, song);
}

// The level selection: a quiet tune of flute and harp.
void makeleveltrack(void) {
    xmsong song = newsong("The Climb", 8, 96);
    const typesection sections[2] = {
        {"F Am Bb C", "A5/4 C6/4 F5/8 | E5/4 G5/4 C5/8 | D5/4 F5/4 Bb5/6 A5/2 | G5/12 r/4"},
        {"Dm Bb Gm C", "F5/4 A5/4 D6/8 | D6/4 C6/2 Bb5/2 F5/8 | G5/4 Bb5/4 D6/4 C6/4 | "
                       "C6/12 r/4"},
    };
    for (const typesection &sec : sections) {
        xmpattern p(64, 8);
        melody(p, 0, ins_flute, sec.lead);
        line(p, 1, ins_pluck, sec.chords, "0.1.2.1.0.1.2.1.", 4, 16, 30);
        pad(p, 2, ins_pad, sec.chords, 16, 18);
        line(p, 5, ins_bass, sec.chords, "R.......5.......", 2, 16, 48);
        drums(p, 6, bars("t.......t.......").c_str());
        drums(p, 7, bars("..h...h...h...h.").c_str());
        song.patterns.push_back(p);
    }
    song.order = {0, 1};
    write(track_levels, song);
}

// The story's scenes: bells and a slow heartbeat under them.
void makestorytrack(void) {
    xmsong song = newsong("Once in the Valley", 8, 76);
    const typesection sections[2] = {
        {"Am F C G", "E5/8 A5/8 | C6/8 A5/8 | G5/8 E5/8 | D5/16"},
        {"Am F Dm E", "E5/4 G5/4 A5/8 | F5/4 A5/4 C6/8 | D6/8 C6/4 A5/4 | B5/8 G#5/8"},
    };
    for (const typesection &sec : sections) {
        xmpattern p(64, 8);
        melody(p, 0, ins_bell, sec.lead);
        melody(p, 1, ins_flute, "r/8 E4/8 | r/8 F4/8 | r/8 E4/8 | r/8 D4/8", 0);
        pad(p, 2, ins_pad, sec.chords, 16, 18);
        line(p, 5, ins_bass, sec.chords, "R...............", 2, 16, 44);
        drums(p, 6, bars("t...t...........").c_str());
        song.patterns.push_back(p);
    }
    song.order = {0, 1};
    write(track_story, song);
}

// The jingles: three bars, then the last chord dies away; played once.
void makejingle(int16_t track, const char *name, int bpm, const char *chordtext, const char *lead,
                const char *kicks) {
    xmsong song = newsong(name, 8, bpm);
    xmpattern p(64, 8);
    melody(p, 0, ins_lead, lead);
    melody(p, 1, ins_bell, lead, 12);
    pad(p, 2, ins_pad, chordtext, 8);
    line(p, 5, ins_bass, chordtext, "R...O...", 2, 8);
    drums(p, 6, kicks);
    for (int c = 0; c < 8; c++) letgo(p, 48, c);
    song.patterns.push_back(p);
    song.order = {0};
    write(track, song);
}

} // namespace

void makemusic(void) {
    maketitle();
    makeleveltrack();
    makestorytrack();
    makematches();
    makejingle(track_win, "Victory", 150, "G G C D G G",
               "D5/2 G5/2 B5/2 D6/4 B5/2 D6/4 | E6/4 C6/4 F#6/4 A6/4 | G6/12 r/4",
               "K...s...k...s...k.k.s.s.sSsSsSSSc...............");
    makejingle(track_loss, "Defeat", 90, "Am Am Dm E Am Am",
               "E5/4 D#5/4 D5/4 C#5/4 | C5/8 B4/8 | A4/12 r/4",
               "k.......s.......k.......t.t.t.T.K...............");
}

} // namespace mk
