// The music: ten tracker modules in the manner of the early-1990s PC trackers, composed here as
// data (tools/mkdata/compose.h). This file holds the tracks of the screens around the matches —
// the title, the level selection, the story's scenes, the win's and the loss's jingles — which
// share one set of instruments: a flute, a harp, bells, a string pad, a round bass and a small
// drum kit. The five places' match themes, each with instruments of its own, are in themes.cpp.
//
// Every channel has its own place in the stereo picture; the leads' echoes sit on the other side.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "compose.h"
#include "engine/sound.h"

namespace mk {

namespace {

struct typecommon {
    int flute, harp, bell, pad, bass, lead, kick, snare, hat, crash, tom;
    std::vector<typedrum> kit; // k K kick, s S snare, h hat, c crash, t T tom
};

typecommon commonset(xmsong &song) {
    const int bpm = song.bpm, r = instrumentrate;
    typecommon c;
    // Flute: nearly a sine, breathy vibrato.
    xminstrument flute = held("flute", {1, 0.25f, 0.08f, 0.03f}, 34);
    volumeenvelope(&flute, bpm, 0.06, 1.2, true, 0.25);
    flute.vibdepth = 4, flute.vibrate = 14, flute.vibsweep = 40;
    c.flute = addinstrument(song, flute);
    // Harp: a plucked string, the upper harmonics dying first.
    std::vector<partial> harp;
    for (int n = 1; n <= 12; n++)
        harp.push_back({(double)n, 1.0f / (float)std::pow(n, 1.5), 0.9 / std::pow(n, 0.6)});
    xminstrument h = struck("harp", harp, 0.12, 1, 36);
    volumeenvelope(&h, bpm, 0, 1.0, false, 0.15);
    c.harp = addinstrument(song, h);
    // Bells: a struck bar's partials, loop of eight periods.
    xminstrument bell = struck(
        "bell",
        {{1, 1, 1.2}, {2, 0.5f, 0.8}, {2.75, 0.35f, 0.5}, {5.375, 0.2f, 0.25}, {8.875, 0.1f, 0.12}},
        0.1, 8, 34);
    volumeenvelope(&bell, bpm, 0, 1.4, false, 0.3);
    c.bell = addinstrument(song, bell);
    // Pad: three saws a little apart (64, 65 and 63 periods a loop), soft at both ends.
    std::vector<float> padh = sawharmonics(10);
    for (size_t n = 0; n < padh.size(); n++) padh[n] /= 1.0f + (float)n * 0.35f;
    xminstrument pad = held("pad", padh, 22, 64, {0, 1, -1});
    volumeenvelope(&pad, bpm, 0.4, 3.0, true, 0.6);
    c.pad = addinstrument(song, pad);
    // Bass: a round plucked bass.
    std::vector<partial> bass;
    for (int n = 1; n <= 8; n++)
        bass.push_back({(double)n, 1.0f / (float)n / (1.0f + (float)(n * n) / 16.0f),
                        0.8 / std::sqrt((double)n)});
    xminstrument b = struck("bass", bass, 0.1, 1, 48);
    volumeenvelope(&b, bpm, 0, 1.4, false, 0.12);
    c.bass = addinstrument(song, b);
    // Lead: a pulse of a quarter duty, with a slow vibrato coming in (the jingles).
    std::vector<float> pulse(10);
    for (int n = 1; n <= 10; n++) pulse[n - 1] = (float)(std::sin(3.14159265 * n * 0.25) / n);
    xminstrument lead = held("lead", pulse, 34);
    volumeenvelope(&lead, bpm, 0.02, 1.0, true, 0.2);
    lead.vibdepth = 3, lead.vibrate = 10, lead.vibsweep = 60;
    c.lead = addinstrument(song, lead);
    c.kick = addinstrument(
        song, oneshot("kick", kickdrum(0.3, 150, 45, 0.12, 0.4f, r / 2), r / 2, 16, 64));
    c.snare = addinstrument(
        song, oneshot("snare", snaredrum(0.2, 210, 0.05, 0.07, 0.9f, 11, r), r, 8, 42));
    c.hat = addinstrument(song, oneshot("hat", metalnoise(0.05, 6000, 0.012, 13, r), r, 8, 26));
    xminstrument crash = ringing("crash", metalnoise(0.3, 3000, 0.5, 19, r), 0.12, 0.12, r, 8, 24);
    volumeenvelope(&crash, bpm, 0, 0.7, false, 0.3);
    c.crash = addinstrument(song, crash);
    signal tom = tone(0.4, 110, 70, {1, 0.2f}, r / 2);
    decay(tom, 0.13, r / 2);
    c.tom = addinstrument(song, oneshot("tom", tom, r / 2, 16, 50));
    c.kit = {{'k', c.kick, 56}, {'K', c.kick},      {'s', c.snare, 44},
             {'S', c.snare},    {'g', c.snare, 16}, {'h', c.hat},
             {'c', c.crash},    {'t', c.tom, 40},   {'T', c.tom}};
    return c;
}

// The title theme: an opening of bells over the chords, then the tune twice and its middle,
// the flute answered by its echo on the right, a harp under it.
void maketitle(void) {
    enum { lead, bells, harp, pads, bass = 6, drumkit, hats, leadecho, channels };
    xmsong song =
        newsong("The Tower", channels, 112, {120, 196, 64, 44, 128, 212, 128, 128, 180, 216});
    const typecommon c = commonset(song);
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
        xmpattern p(64, channels);
        const typesection &sec = sections[k];
        melody(p, lead, c.flute, sec.lead);
        echo(p, lead, leadecho, 3, 35, song);
        line(p, bells, c.bell, sec.chords, k == 0 ? "2...1...0...1..." : "0.......2.......", 5, 16,
             k == 0 ? 48 : 26);
        if (k > 0) line(p, harp, c.harp, sec.chords, "0.1.2.1.3.1.2.1.", 4, 16, 26);
        pad(p, pads, c.pad, sec.chords);
        line(p, bass, c.bass, sec.chords, k == 0 ? "R.......R......." : "R...R.O.R...R.5.", 2);
        if (k > 0) {
            std::string kicks = bars("k.......s.......", k == 4 ? "k.......s...sSSS" : nullptr);
            std::string hits = bars("h...h...h...h...");
            if (k == 1) kicks[0] = 'K', hits[0] = 'c';
            drums(p, drumkit, kicks, c.kit);
            drums(p, hats, hits, c.kit);
        }
        song.patterns.push_back(p);
    }
    song.order = {0, 1, 2, 3, 4};
    song.restart = 1;
    writesong(track_name[track_title], song, 86);
}

// The level selection: a quiet tune of flute and harp, in four sections.
void makeleveltrack(void) {
    enum { lead, harp, pads, bass = 5, drumkit, hats, leadecho, channels };
    xmsong song = newsong("The Climb", channels, 96, {128, 72, 44, 128, 212, 128, 128, 184, 212});
    const typecommon c = commonset(song);
    const typesection sections[4] = {
        {"F Am Bb C", "A5/4 C6/4 F5/8 | E5/4 G5/4 C5/8 | D5/4 F5/4 Bb5/6 A5/2 | G5/12 r/4"},
        {"Dm Bb Gm C", "F5/4 A5/4 D6/8 | D6/4 C6/2 Bb5/2 F5/8 | G5/4 Bb5/4 D6/4 C6/4 | "
                       "C6/12 r/4"},
        {"Bb C Am Dm", "D6/6 C6/2 Bb5/8 | C6/6 Bb5/2 G5/8 | C6/4 A5/4 E5/4 C5/4 | D5/12 r/4"},
        {"Gm C F F", "Bb5/4 A5/4 G5/4 D5/4 | E5/4 G5/4 C6/8 | A5/8 C6/4 F6/4 | F6/12 r/4"},
    };
    for (int k = 0; k < 4; k++) {
        const typesection &sec = sections[k];
        xmpattern p(64, channels);
        melody(p, lead, c.flute, sec.lead);
        echo(p, lead, leadecho, 3, 30, song);
        line(p, harp, c.harp, sec.chords, k % 2 ? "0.1.2.3.2.1.2.1." : "0.1.2.1.0.1.2.1.", 4, 16,
             30);
        pad(p, pads, c.pad, sec.chords, 16, 18);
        line(p, bass, c.bass, sec.chords, "R.......5.......", 2, 16, 44);
        drums(p, drumkit, bars("t.......t.......", k == 3 ? "t.......t...t.t." : nullptr), c.kit);
        drums(p, hats, bars("..h...h...h...h."), c.kit);
        song.patterns.push_back(p);
    }
    song.order = {0, 1, 2, 3};
    writesong(track_name[track_levels], song, 87);
}

// The story's scenes: bells and a slow heartbeat under them, a low flute between.
void makestorytrack(void) {
    enum { lead, flute, pads, bass = 5, drumkit, leadecho, channels };
    xmsong song =
        newsong("Once in the Valley", channels, 76, {116, 156, 44, 128, 212, 128, 128, 200});
    const typecommon c = commonset(song);
    const typesection sections[4] = {
        {"Am F C G", "E5/8 A5/8 | C6/8 A5/8 | G5/8 E5/8 | D5/16"},
        {"Am F Dm E", "E5/4 G5/4 A5/8 | F5/4 A5/4 C6/8 | D6/8 C6/4 A5/4 | B5/8 G#5/8"},
        {"F G Em Am", "A5/8 C6/8 | B5/8 D6/8 | G5/8 E5/8 | A5/16"},
        {"Dm Am E E", "F5/4 A5/4 D6/8 | C6/8 A5/8 | G#5/8 B5/8 | E5/16"},
    };
    const char *const low[4] = {
        "r/8 E4/8 | r/8 F4/8 | r/8 E4/8 | r/8 D4/8", "r/8 E4/8 | r/8 F4/8 | r/8 F4/8 | r/8 E4/8",
        "r/8 F4/8 | r/8 G4/8 | r/8 E4/8 | r/8 E4/8", "r/8 F4/8 | r/8 E4/8 | r/8 D4/8 | r/8 B3/8"};
    for (int k = 0; k < 4; k++) {
        const typesection &sec = sections[k];
        xmpattern p(64, channels);
        melody(p, lead, c.bell, sec.lead);
        echo(p, lead, leadecho, 6, 30, song);
        melody(p, flute, c.flute, low[k]);
        pad(p, pads, c.pad, sec.chords, 16, 18);
        line(p, bass, c.bass, sec.chords, "R...............", 2, 16, 44);
        drums(p, drumkit, bars("t...t..........."), c.kit);
        song.patterns.push_back(p);
    }
    song.order = {0, 1, 2, 3};
    writesong(track_name[track_story], song, 103);
}

// The jingles: three bars, then the last chord dies away; played once, silent at the end.
void makejingle(int16_t track, const char *name, int bpm, const char *chordtext, const char *lead,
                const char *kicks, int percent) {
    enum { tune, bells, pads, bass = 5, drumkit, channels };
    xmsong song = newsong(name, channels, bpm, {110, 184, 44, 128, 212, 128, 128});
    const typecommon c = commonset(song);
    xmpattern p(64, channels);
    melody(p, tune, c.lead, lead);
    melody(p, bells, c.bell, lead, 12);
    pad(p, pads, c.pad, chordtext, 8);
    line(p, bass, c.bass, chordtext, "R...O...", 2, 8);
    drums(p, drumkit, kicks, c.kit);
    for (int ch = 0; ch < channels; ch++) letgo(p, 48, ch);
    song.patterns.push_back(p);
    song.order = {0};
    writesong(track_name[track], song, percent);
}

} // namespace

void makemusic(void) {
    maketitle();
    makeleveltrack();
    makestorytrack();
    makegarden();
    makelibrary();
    makecaves();
    makeclouds();
    makecastle();
    makejingle(track_win, "Victory", 150, "G G C D G G",
               "D5/2 G5/2 B5/2 D6/4 B5/2 D6/4 | E6/4 C6/4 F#6/4 A6/4 | G6/12 r/4",
               "K...s...k...s...k.k.s.s.sSsSsSSSc...............", 89);
    makejingle(track_loss, "Defeat", 90, "Am Am Dm E Am Am",
               "E5/4 D#5/4 D5/4 C#5/4 | C5/8 B4/8 | A4/12 r/4",
               "k.......s.......k.......t.t.t.T.K...............", 103);
}

} // namespace mk
