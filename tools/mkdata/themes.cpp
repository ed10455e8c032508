// The match themes of the scenario's five places, each with instruments, a stereo picture and an
// arrangement of its own, looping after a minute or more: an opening heard once, then the tune's
// sections, a passage where the drums rest, and the sections again in other colours.
//
// Every theme carries a danger layer: two channels played only by instruments named "danger..."
// (a fast sixteenth-note rhythm and a high arpeggio over the chords), muted by the game until a
// board is past 80 % full.
#include <cmath>
#include <string>
#include <vector>

#include "audio.h"
#include "compose.h"
#include "engine/sound.h"

namespace mk {

namespace {

constexpr int r = instrumentrate;

// The danger layer over a section: sixteenth notes of `hit`, the accent on each beat, and an
// arpeggio of `arp` in octave `octave`.
void dangerlayer(xmpattern &p, int channel, int hit, int arp, const char *chordtext, int octave) {
    // The layer fills two channels, the hits on `channel` and the arpeggio on the next, so a theme
    // must leave channel + 1 free: each one sets channels to danger + 2. Both figures have 16
    // characters, one for each row of a bar.
    drums(p, channel, bars("xXxxXxxxXxxxXxxx"), {{'x', hit, 36}, {'X', hit, 56}});
    line(p, channel + 1, arp, chordtext, "0124212401242124", octave, 16, 20);
}

// A short noise through a band (hp, lp), in `count` bursts `gap` seconds apart, then a tail:
// hand claps and finger snaps.
signal clap(int count, double gap, double tail, float hp, float lp, uint32_t seed) {
    // clap(3, 0.01, 0.12, ...) puts 12 ms bursts at 0, 10 and 20 ms and the tail at 30 ms, so the
    // sound lasts 0.15 s. Neighbouring bursts overlap when gap is below 12 ms.
    signal s;
    for (int k = 0; k <= count; k++) {
        const bool last = k == count;
        signal b = noise(last ? tail : 0.012, seed + (uint32_t)k, r);
        // Both time constants are a third of the piece's length, so each has fallen to about 5 %
        // where it ends and stops without much of a click.
        decay(b, last ? tail / 3 : 0.004, r);
        addinto(s, b, samplesof(gap * k, r), last ? 0.8f : 1.0f);
    }
    highpass(s, hp, r);
    lowpass(s, lp, r);
    return s;
}

// Harmonics 1..n: 1/n^slope, each lifted by a bump around harmonic `at` (a formant).
std::vector<float> shaped(int n, double slope, double at, double width, double lift) {
    // shaped(12, 0.9, 4, 2, 0.8) lifts harmonic 4 from 4^-0.9 = 0.29 to 0.52, while harmonic 2,
    // one width away, gains only 29 %. The bump belongs to a harmonic's number, so it moves with
    // the note, unlike a voice's formant.
    std::vector<float> h((size_t)n);
    for (int k = 1; k <= n; k++)
        h[(size_t)k - 1] =
            (float)(std::pow(k, -slope) * (1 + lift * std::exp(-std::pow((k - at) / width, 2))));
    return h;
}

// ---- The garden: a meadow morning. Ocarina and marimba over a nylon guitar, a round bass,
// kick, finger snaps, shaker and tambourine; G major, 124 BPM. ----

void garden(void) {
    // Channels by number. A gap in the numbering leaves room for an instrument that plays chords:
    // the guitar starts at 2 and the bass at 5, so 3 and 4 are the guitar's too. The list given to
    // newsong has one value for each channel, ten here, so a channel added in the middle needs a
    // value at the same place.
    enum { lead, counter, guitar, bass = 5, drumkit, perc, danger, channels = 10 };
    xmsong song =
        newsong("Garden Path", channels, 124, {128, 204, 52, 92, 132, 128, 128, 210, 200, 56});
    // Envelope points in an XM file are counted in ticks of 2.5 / bpm seconds, about 20 ms at 124
    // BPM, so the envelopes are made with the song's own tempo.
    const int bpm = song.bpm;
    xminstrument ocarina = held("ocarina", {1, 0.18f, 0.1f, 0.04f, 0.02f}, 32);
    volumeenvelope(&ocarina, bpm, 0.05, 0.8, true, 0.2);
    ocarina.vibdepth = 3, ocarina.vibrate = 12, ocarina.vibsweep = 40;
    const int oca = addinstrument(song, ocarina);
    // Each partial is a frequency ratio, a level and a decay time. The ratios 1, 4 and 10 are
    // close to those of a tuned marimba bar, and the upper two die within hundredths of a second,
    // leaving a knock and then a nearly pure tone.
    xminstrument marimba =
        struck("marimba", {{1, 1, 0.35}, {4, 0.35f, 0.06}, {10, 0.12f, 0.02}}, 0.08, 1, 44);
    volumeenvelope(&marimba, bpm, 0, 0.45, false, 0.1);
    const int mar = addinstrument(song, marimba);
    std::vector<partial> strings;
    // The factor sin(pi n / 5) is that of a string plucked at a fifth of its length: harmonics 5
    // and 10 vanish. The decay time falls from 0.7 s for the first harmonic to about 0.1 s for the
    // twelfth, so a note begins bright and mellows.
    for (int n = 1; n <= 12; n++)
        strings.push_back({(double)n, (float)(std::fabs(std::sin(3.14159265 * n * 0.2)) / n),
                           0.7 / std::pow(n, 0.8)});
    xminstrument nylon = struck("nylon guitar", strings, 0.15, 1, 30);
    volumeenvelope(&nylon, bpm, 0, 1.1, false, 0.15);
    const int gtr = addinstrument(song, nylon);
    std::vector<partial> round;
    for (int n = 1; n <= 6; n++)
        round.push_back({(double)n, (float)std::pow(n, -1.3), 0.5 / std::sqrt((double)n)});
    xminstrument b = struck("round bass", round, 0.1, 1, 50);
    volumeenvelope(&b, bpm, 0, 0.7, false, 0.1);
    const int bas = addinstrument(song, b);
    // Made at half the instrument rate, which is enough for so low a drum and halves its data. The
    // same r / 2 goes to kickdrum and to oneshot: if they differed, the drum would sound at the
    // wrong pitch.
    const int kick = addinstrument(
        song, oneshot("soft kick", kickdrum(0.22, 120, 50, 0.08, 0.3f, r / 2), r / 2, 16, 64));
    const int snap =
        addinstrument(song, oneshot("snap", clap(2, 0.009, 0.06, 1000, 6000, 51), r, 8, 38));
    signal sh = noise(0.07, 53, r);
    // One pass of this filter cuts gently; the second doubles its slope and leaves a thin hiss.
    highpass(sh, 5000, r);
    highpass(sh, 5000, r);
    envelope(sh, {{0, 0}, {0.012, 1}, {0.07, 0}}, r);
    const int shaker = addinstrument(song, oneshot("shaker", sh, r, 8, 20));
    const int tamb =
        addinstrument(song, oneshot("tambourine", metalnoise(0.22, 6500, 0.07, 55, r), r, 8, 22));
    const int dshaker = addinstrument(
        song, oneshot("danger shaker", metalnoise(0.03, 7000, 0.007, 57, r), r, 8, 24));
    // The name must go on starting with "danger", the mark of the instruments allowed on the
    // layer's two channels.
    xminstrument whistle = held("danger whistle", {1, 0.15f, 0.05f}, 22);
    volumeenvelope(&whistle, bpm, 0, 0.12);
    const int dwhistle = addinstrument(song, whistle);
    // The letters of the drum texts, each with its instrument and sometimes a volume of its own.
    // Where a small letter and its capital share an instrument, the small one is the softer hit. A
    // letter used in a text needs an entry here; the dot is a rest.
    const std::vector<typedrum> kit = {{'k', kick, 54}, {'K', kick},       {'s', snap, 36},
                                       {'S', snap},     {'h', shaker, 14}, {'H', shaker, 26},
                                       {'m', tamb}};

    // One chord for each bar, then the tune, its bars parted by strokes. The number after a slash
    // is a length in rows, and a bar must add up to 16: 2 + 2 + 4 + 2 + 2 + 4 for the first. Four
    // bars fill a pattern's 64 rows.
    const typesection A = {"G Em C D", "D5/2 G5/2 B5/4 A5/2 G5/2 D5/4 | E5/4 G5/4 B5/6 A5/2 | "
                                       "G5/2 E5/2 C5/4 E5/2 G5/2 E5/4 | A5/8 F#5/4 D5/4"};
    const typesection B = {"G Em Am D", "B5/4 A5/2 G5/2 A5/4 B5/4 | G5/6 E5/6 D5/4 | "
                                        "C6/4 B5/2 A5/2 B5/4 C6/4 | D6/8 A5/4 F#5/4"};
    const typesection C = {"C D Bm Em", "E6/6 D6/2 C6/8 | D6/6 C6/2 A5/8 | B5/4 A5/4 F#5/4 D5/4 | "
                                        "E5/12 r/4"};
    const typesection D = {"C D G G",
                           "E5/4 G5/4 C6/4 E6/4 | D6/4 C6/4 A5/4 F#5/4 | G5/8 B5/4 D6/4 | "
                           "G6/8 r/8"};
    const typesection E = {"Am Bm C D", "A5/6 C6/2 E6/8 | F#5/6 A5/2 D6/8 | G5/4 E5/4 C5/4 E5/4 | "
                                        "F#5/8 A5/8"};
    // The tune can be empty because the opening does not read it; it uses the chords alone.
    const typesection intro = {"G C G D", ""};
    enum { opening, full, marimbalead, breakdown };
    // Builds one section as a 64-row pattern and appends it, so the numbers in song.order follow
    // the order of the make calls below. The kind picks who plays the tune and how full the band
    // is; the flags add to that.
    auto make = [&](const typesection &s, int kind, bool fill, bool counterline, bool tambourine) {
        xmpattern p(64, channels);
        if (kind == marimbalead) {
            melody(p, lead, mar, s.lead, 0, 48);
            // The tune moves to the marimba, and the ocarina steps back to the counter channel
            // with one note a bar.
            line(p, counter, oca, s.chords, "3...............", 5, 16, 26);
        } else if (kind != opening) {
            melody(p, lead, oca, s.lead);
        }
        if (kind == opening) line(p, counter, mar, s.chords, "0.1.2.3.4.3.2.1.", 5, 16, 34);
        // The counter channel has one user at a time: the opening's marimba, the ocarina behind
        // the marimba lead, this line, or the breakdown's echo. That is why the calls below ask
        // for counterline with `full` only.
        if (counterline) line(p, counter, mar, s.chords, "0...2...1...2...", 5, 16, 30);
        if (kind == breakdown) {
            // echo is given channels but no notes: it works from the lead already in p, so it has
            // to come after melody.
            echo(p, lead, counter, 3, 40, song);
            line(p, guitar, gtr, s.chords, "0.1.2.1.3.1.2.1.", 4, 16, 34);
            line(p, bass, bas, s.chords, "R...............", 2);
            drums(p, perc, bars("h.H.h.H.h.H.h.H."), kit);
        } else {
            comp(p, guitar, gtr, s.chords, "x..x..x...x..x..", 16, kind == opening ? 22 : 26);
            line(p, bass, bas, s.chords, kind == opening ? "R.......5......." : "R.....R.5...O...",
                 2);
            if (kind == opening) {
                drums(p, drumkit, bars("................", "........k...k.k."), kit);
                drums(p, perc, bars("h...h...h...h..."), kit);
            } else {
                drums(p, drumkit, bars("k.....k.s.......", fill ? "k.....k.s...ssSS" : nullptr),
                      kit);
                drums(p, perc, bars(tambourine ? "h.H.m.H.h.H.m.H." : "h.H.h.H.h.H.h.H."), kit);
            }
        }
        // Every pattern gets the layer, the opening and the quiet breakdown too, so it is in step
        // with the music whenever the game lets it be heard.
        dangerlayer(p, danger, dshaker, dwhistle, s.chords, 5);
        song.patterns.push_back(p);
    };
    // A pattern is 16 beats, 7.7 s at 124 BPM. The eight that repeat make about 62 s; taking one
    // out would bring the loop under a minute.
    make(intro, opening, false, false, false);
    make(A, full, false, false, false);
    make(B, full, false, true, false);
    make(C, full, false, false, true);
    make(D, full, true, false, false);
    make(A, marimbalead, false, false, true);
    make(E, breakdown, false, false, false);
    make(B, full, false, true, true);
    make(D, full, true, true, false);
    song.order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // After the last entry, play goes on from position 1, which leaves out pattern 0, the opening.
    song.restart = 1;
    writesong(track_name[track_match1], song, 99);
}

// ---- The library: dusty stacks. A clarinet over harpsichord figures, an organ, a pizzicato
// bass, brushes and a clock's tick and tock; E minor, 116 BPM. ----

void library(void) {
    // The organ begins at 3 and the bass at 6, leaving 4 and 5 for the organ's other chord notes.
    enum { lead, harpsi, harpsilow, organ, bass = 6, drumkit, clock, danger, channels = 11 };
    xmsong song = newsong("Dusty Stacks", channels, 116,
                          {112, 196, 72, 44, 128, 212, 128, 128, 216, 200, 56});
    const int bpm = song.bpm;
    // The odd harmonics are strong and the even ones at most 0.05, the hollow sound of a
    // clarinet's low notes.
    xminstrument clarinet =
        held("clarinet", {1, 0.05f, 0.45f, 0.03f, 0.22f, 0.02f, 0.12f, 0.01f, 0.06f}, 30);
    volumeenvelope(&clarinet, bpm, 0.04, 1.0, true, 0.18);
    clarinet.vibdepth = 2, clarinet.vibrate = 10, clarinet.vibsweep = 80;
    const int cla = addinstrument(song, clarinet);
    std::vector<partial> quill;
    for (int n = 1; n <= 14; n++)
        quill.push_back({(double)n, (float)(std::pow(n, -0.8) * (n % 2 ? 1 : 0.8)),
                         0.9 / std::sqrt((double)n)});
    xminstrument harpsichord = struck("harpsichord", quill, 0.08, 1, 28);
    volumeenvelope(&harpsichord, bpm, 0, 0.9, false, 0.1);
    const int hps = addinstrument(song, harpsichord);
    xminstrument pipes = held("organ", {1, 0.8f, 0.5f, 0.6f, 0, 0.3f, 0, 0.25f}, 18);
    volumeenvelope(&pipes, bpm, 0.08, 2.0, true, 0.15);
    const int org = addinstrument(song, pipes);
    std::vector<partial> pizz;
    for (int n = 1; n <= 8; n++)
        pizz.push_back({(double)n, (float)std::pow(n, -1.5), 0.25 / std::pow(n, 0.3)});
    xminstrument pz = struck("pizzicato", pizz, 0.08, 1, 54);
    volumeenvelope(&pz, bpm, 0, 0.35, false, 0.08);
    const int piz = addinstrument(song, pz);
    const int kick = addinstrument(
        song, oneshot("felt kick", kickdrum(0.25, 110, 48, 0.1, 0.2f, r / 2), r / 2, 16, 56));
    signal swish = noise(0.2, 61, r);
    lowpass(swish, 6000, r);
    highpass(swish, 800, r);
    envelope(swish, {{0, 0}, {0.015, 1}, {0.05, 0.5f}, {0.2, 0}}, r);
    const int brush = addinstrument(song, oneshot("brush", swish, r, 8, 30));
    // 2.75 * 4 = 11, a whole number, so both partials come round together after 4 periods of the
    // lower one, the number handed to struck.
    xminstrument wb = struck("woodblock", {{1, 1, 0.03}, {2.75, 0.5f, 0.015}}, 0.06, 4, 56);
    volumeenvelope(&wb, bpm, 0, 0.05, false, 0.05);
    const int wood = addinstrument(song, wb);
    signal tick = tone(0.025, 2000, 1800, {1, 0.3f}, r);
    decay(tick, 0.006, r);
    const int dtick = addinstrument(song, oneshot("danger tick", tick, r, 16, 26));
    xminstrument dq = held("danger quill", squareharmonics(5), 20);
    volumeenvelope(&dq, bpm, 0, 0.1);
    const int dquill = addinstrument(song, dq);
    // The clock's tick and tock are one woodblock at two pitches: w on note 84 and v five
    // semitones lower, on 79.
    const std::vector<typedrum> kit = {{'k', kick, 54},
                                       {'K', kick},
                                       {'b', brush, 26},
                                       {'B', brush},
                                       {'w', wood, 48, xmnote(84)},
                                       {'v', wood, 42, xmnote(79)}};

    const typesection A = {"Em C Am B", "E5/4 G5/4 B5/6 A5/2 | G5/4 E5/4 C5/8 | "
                                        "A4/4 C5/4 E5/6 D#5/2 | B4/12 r/4"};
    const typesection B = {"Em G C B", "B5/4 A5/2 G5/2 F#5/4 G5/4 | D5/6 E5/2 G5/8 | "
                                       "C6/4 B5/4 A5/4 G5/4 | F#5/8 D#5/4 B4/4"};
    const typesection C = {"Am D G C", "A5/6 C6/2 E6/8 | F#6/6 E6/2 D6/8 | B5/6 D6/2 G6/8 | "
                                       "E6/4 D6/4 C6/4 B5/4"};
    const typesection D = {"Am B Em Em", "C6/4 B5/4 A5/4 E5/4 | F#5/4 A5/4 D#6/8 | E6/16 | "
                                         "B5/4 G5/4 E5/8"};
    const typesection intro = {"Em Am B Em", ""};
    enum { opening, full, arpeggios, solo };
    auto make = [&](const typesection &s, int kind, bool organpad, bool fill) {
        xmpattern p(64, channels);
        if (kind == full || kind == arpeggios) melody(p, lead, cla, s.lead);
        // In the solo the clarinet's channel stays empty: the harpsichord takes the tune, and its
        // second channel a figure on the chords.
        if (kind == solo) {
            melody(p, harpsi, hps, s.lead, 0, 40);
            line(p, harpsilow, hps, s.chords, "0.2.1.2.0.2.1.2.", 3, 16, 24);
        } else if (kind == arpeggios) {
            line(p, harpsi, hps, s.chords, "0.1.2.3.4.3.2.1.", 4, 16, 34);
            line(p, harpsilow, hps, s.chords, "R.......5.......", 3, 16, 32);
        } else if (kind == full) {
            line(p, harpsi, hps, s.chords, "0212021202120212", 4, 16, 28);
            line(p, harpsilow, hps, s.chords, "R...5...O...5...", 3, 16, 32);
        }
        // The opening and the solo get the organ whatever organpad says; the flag decides only for
        // the other two kinds.
        if (organpad || kind == opening || kind == solo) pad(p, organ, org, s.chords, 16, 16);
        line(p, bass, piz, s.chords, kind == opening ? "R.......5......." : "R.......R.5.R...", 2);
        if (kind != opening) {
            // The solo is where the kick rests: just the brush is left, on the second and fourth
            // beats, rows 4 and 12.
            drums(p, drumkit,
                  bars(kind == solo ? "....b.......b..." : "k...b...k.k.b...",
                       fill ? "k...b...k.b.bbBB" : nullptr),
                  kit);
        }
        // The clock runs through every section, on each beat in the opening and on every second
        // beat afterwards.
        drums(p, clock, bars(kind == opening ? "w...v...w...v..." : "w.......v......."), kit);
        dangerlayer(p, danger, dtick, dquill, s.chords, 5);
        song.patterns.push_back(p);
    };
    // A, C and D come back with another kind of accompaniment than the first time, which gives
    // variety to the eight looping patterns, about 66 s at 116 BPM.
    make(intro, opening, true, false);
    make(A, full, false, false);
    make(B, full, true, false);
    make(C, arpeggios, true, false);
    make(D, full, true, true);
    make(A, solo, true, false);
    make(A, arpeggios, false, false);
    make(C, full, true, false);
    make(D, arpeggios, true, true);
    song.order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    song.restart = 1;
    writesong(track_name[track_match2], song, 95);
}

// ---- The caves: glowing stone. A glass lead and water drops, each with its echo on the other
// side, a dark drone, a sub bass, taiko and kick, and a metal clank; C minor, 104 BPM. ----

void caves(void) {
    enum { lead, leadecho, drip, dripecho, drone, bass = 7, drumkit, metal, danger, channels = 12 };
    xmsong song = newsong("Glow Caves", channels, 104,
                          {96, 216, 184, 48, 40, 128, 216, 128, 128, 80, 200, 56});
    const int bpm = song.bpm;
    xminstrument glass = held("glass", {1, 0, 0.12f, 0, 0.05f}, 32);
    volumeenvelope(&glass, bpm, 0.12, 1.5, true, 0.5);
    glass.vibdepth = 3, glass.vibrate = 8, glass.vibsweep = 60;
    const int gls = addinstrument(song, glass);
    xminstrument water =
        struck("drop", {{1, 1, 0.12}, {2, 0.3f, 0.05}, {3, 0.1f, 0.03}}, 0.05, 1, 36);
    volumeenvelope(&water, bpm, 0, 0.2, false, 0.1);
    const int drp = addinstrument(song, water);
    std::vector<float> dark(8);
    for (int n = 1; n <= 8; n++) dark[(size_t)n - 1] = 1.0f / (float)(n * n);
    xminstrument dr = held("drone", dark, 24, 64, {0, 1, -1});
    volumeenvelope(&dr, bpm, 0.8, 3.0, true, 1.0);
    const int drn = addinstrument(song, dr);
    xminstrument sub = held("sub bass", {1, 0.3f, 0.1f}, 52);
    volumeenvelope(&sub, bpm, 0.02, 2.0, true, 0.2);
    const int sbs = addinstrument(song, sub);
    // The taiko is a falling tone with 20 ms of dull noise over its start for the stroke. Each
    // step is given r / 2; one left at r would come out wrong in pitch, length or colour.
    signal taiko = tone(0.5, 90, 55, {1, 0.25f}, r / 2);
    decay(taiko, 0.2, r / 2);
    signal thump = noise(0.02, 71, r / 2);
    lowpass(thump, 1200, r / 2);
    addinto(taiko, thump, 0, 0.5f);
    const int tko = addinstrument(song, oneshot("taiko", taiko, r / 2, 16, 56));
    const int kick = addinstrument(
        song, oneshot("deep kick", kickdrum(0.3, 100, 38, 0.14, 0.25f, r / 2), r / 2, 16, 52));
    // In eighths the ratios are whole: 2.375 * 8 = 19, 4.25 * 8 = 34 and 6.625 * 8 = 53. So even
    // this jangling set of partials repeats after 8 periods, the number given to struck.
    xminstrument clank =
        struck("clank", {{1, 1, 0.3}, {2.375, 0.6f, 0.2}, {4.25, 0.4f, 0.12}, {6.625, 0.25f, 0.08}},
               0.1, 8, 30);
    volumeenvelope(&clank, bpm, 0, 0.6, false, 0.2);
    const int clk = addinstrument(song, clank);
    xminstrument dd = held("danger drop", {1, 0.2f}, 24);
    volumeenvelope(&dd, bpm, 0, 0.06);
    const int ddrop = addinstrument(song, dd);
    xminstrument dg = held("danger glow", triangleharmonics(7), 20);
    volumeenvelope(&dg, bpm, 0, 0.12);
    const int dglow = addinstrument(song, dg);
    const std::vector<typedrum> kit = {{'k', kick, 46},
                                       {'K', kick},
                                       {'t', tko, 40},
                                       {'T', tko},
                                       {'c', clk, 30, xmnote(48)},
                                       {'C', clk, 40, xmnote(43)}};

    const typesection A = {"Cm Ab Bb G", "C5/6 Eb5/2 G5/8 | Ab5/6 G5/2 Eb5/8 | "
                                         "F5/6 G5/2 Bb5/4 Ab5/4 | G5/12 r/4"};
    const typesection B = {"Cm Fm Ab G", "G5/4 Eb5/4 C5/4 Eb5/4 | F5/4 Ab5/4 C6/8 | "
                                         "Bb5/4 Ab5/4 G5/4 F5/4 | D5/8 B4/8"};
    const typesection C = {"Ab Bb Gm Cm", "C6/6 Bb5/2 Ab5/8 | D6/6 C6/2 Bb5/8 | "
                                          "G5/4 Bb5/4 D6/4 G6/4 | Eb6/12 r/4"};
    const typesection D = {"Fm G Cm Cm", "Ab5/4 G5/4 F5/4 C5/4 | D5/4 F5/4 B5/8 | C6/16 | r/16"};
    // Drops fall unevenly: a rhythm of two bars.
    const char *drops = "2.....0...4.....1..3......0.....";
    enum { opening, full, still };
    auto make = [&](const typesection &s, int kind, bool fill) {
        xmpattern p(64, channels);
        if (kind == full) {
            melody(p, lead, gls, s.lead);
            echo(p, lead, leadecho, 3, 40, song);
        }
        // The drops sound in every section and are louder in `still`, where the lead and the drone
        // are silent.
        line(p, drip, drp, s.chords, drops, 6, 16, kind == still ? 56 : 44);
        echo(p, drip, dripecho, 2, 50, song);
        if (kind != still) pad(p, drone, drn, s.chords, 16, 22, 48);
        line(p, bass, sbs, s.chords, kind == full ? "R.......R...R.O." : "R...............", 2, 16,
             kind == full ? -1 : 40);
        if (kind == full) {
            drums(p, drumkit, bars("k.......T.....k.", fill ? "k.......T...tttT" : nullptr), kit);
            drums(p, metal, bars("....c.......c...", "....c.......c.C."), kit);
        } else {
            // Outside `full` there is no kick: `still` has the clank alone, and the opening adds a
            // few taiko strokes to it.
            drums(p, metal, bars(kind == still ? "C.......c......." : "C..............."), kit);
            if (kind == opening)
                drums(p, drumkit, bars("................", "........t...t.tT"), kit);
        }
        dangerlayer(p, danger, ddrop, dglow, s.chords, 5);
        song.patterns.push_back(p);
    };
    // No separate introduction is written: the opening takes A's chords and leaves out its tune,
    // which then enters over the same chords.
    make(A, opening, false);
    make(A, full, false);
    make(B, full, false);
    make(C, full, false);
    make(D, full, true);
    make(B, still, false);
    make(C, full, false);
    make(D, full, true);
    // Seven of these repeat, each 16 beats or 9.2 s at 104 BPM, about 65 s in all.
    song.order = {0, 1, 2, 3, 4, 5, 6, 7};
    song.restart = 1;
    writesong(track_name[track_match3], song, 88);
}

// ---- The clouds: a garden in the sky. A bright synth lead, chip arpeggios with their echo, a
// choir's "ah", a pulse bass, a punchy kick, claps and hats; D major, 132 BPM. ----

void clouds(void) {
    enum { lead, arp, arpecho, choir, bass = 6, drumkit, hats, danger, channels = 11 };
    xmsong song =
        newsong("Cloud Steps", channels, 132, {128, 60, 210, 40, 128, 216, 128, 128, 180, 200, 56});
    const int bpm = song.bpm;
    xminstrument bright = held("sky lead", shaped(12, 0.9, 4, 2, 0.8), 40);
    volumeenvelope(&bright, bpm, 0.02, 1.0, true, 0.2);
    bright.vibdepth = 4, bright.vibrate = 12, bright.vibsweep = 30;
    const int sky = addinstrument(song, bright);
    xminstrument chip = held("chip", squareharmonics(9), 26);
    volumeenvelope(&chip, bpm, 0, 0.18);
    const int chp = addinstrument(song, chip);
    // "Ah": formants near 700, 1200 and 2600 Hz over middle C's harmonics.
    std::vector<float> ah(16);
    for (int n = 1; n <= 16; n++) {
        // Harmonic 3, at 785 Hz, lies near the first formant and gets about 0.85; harmonic 5, at
        // 1308 Hz, near the second, gets about 0.49. The 0.1 / n keeps the ones in between from
        // vanishing. The peaks are in place at middle C and shift with the pitch on other notes.
        const double f = 261.6 * n;
        ah[(size_t)n - 1] = (float)(std::exp(-std::pow((f - 700) / 180, 2)) +
                                    0.6 * std::exp(-std::pow((f - 1200) / 220, 2)) +
                                    0.25 * std::exp(-std::pow((f - 2600) / 350, 2)) + 0.1 / n);
    }
    xminstrument ch = held("choir", ah, 28, 64, {0, 1, -1});
    volumeenvelope(&ch, bpm, 0.5, 3.0, true, 0.8);
    const int chr = addinstrument(song, ch);
    std::vector<float> pulse(12);
    // The series of a pulse that is high for an eighth of its period: harmonic 8 gets sin(pi) = 0.
    for (int n = 1; n <= 12; n++) pulse[(size_t)n - 1] = (float)(std::sin(3.14159265 * n / 8) / n);
    xminstrument pb = held("pulse bass", pulse, 60);
    volumeenvelope(&pb, bpm, 0, 0.35, false, 0.08);
    const int pbs = addinstrument(song, pb);
    const int kick = addinstrument(
        song, oneshot("punchy kick", kickdrum(0.25, 170, 50, 0.09, 0.5f, r / 2), r / 2, 16, 64));
    const int clp =
        addinstrument(song, oneshot("clap", clap(3, 0.01, 0.12, 900, 5000, 81), r, 8, 40));
    const int hat =
        addinstrument(song, oneshot("hat", metalnoise(0.04, 7000, 0.01, 83, r), r, 8, 40));
    const int ohat =
        addinstrument(song, oneshot("open hat", metalnoise(0.25, 6000, 0.08, 85, r), r, 8, 20));
    xminstrument cr = ringing("crash", metalnoise(0.3, 3000, 0.5, 87, r), 0.12, 0.12, r, 8, 22);
    volumeenvelope(&cr, bpm, 0, 0.8, false, 0.3);
    const int crash = addinstrument(song, cr);
    const int dhat =
        addinstrument(song, oneshot("danger hat", metalnoise(0.03, 7500, 0.007, 89, r), r, 8, 24));
    xminstrument dc = held("danger chip", {1, 0.5f, 0.24f, 0, 0.14f, 0.17f}, 20);
    volumeenvelope(&dc, bpm, 0, 0.1);
    const int dchip = addinstrument(song, dc);
    const std::vector<typedrum> kit = {{'k', kick, 58}, {'K', kick},   {'c', clp, 36},
                                       {'C', clp},      {'h', hat},    {'o', ohat},
                                       {'x', crash},    {'g', clp, 14}};

    const typesection A = {"D Bm G A", "F#5/2 A5/2 D6/4 C#6/2 B5/2 A5/4 | B5/4 F#5/4 D5/4 F#5/4 | "
                                       "G5/2 A5/2 B5/4 D6/4 B5/4 | A5/8 E5/4 C#5/4"};
    const typesection B = {"D F#m G A", "D6/4 C#6/2 B5/2 A5/4 F#5/4 | C#6/4 A5/4 F#5/4 C#5/4 | "
                                        "D5/2 G5/2 B5/4 A5/2 G5/2 F#5/4 | E5/8 A5/8"};
    const typesection C = {"Em A F#m Bm", "E5/4 G5/4 B5/4 E6/4 | C#6/6 B5/2 A5/8 | "
                                          "F#5/4 A5/4 C#6/4 F#6/4 | D6/8 B5/8"};
    // The last bar rests for 8 rows and then runs up in eighth notes, towards the F#5 that opens A
    // when the theme loops.
    const typesection D = {"G A D D", "B5/4 D6/4 G6/6 F#6/2 | E6/4 C#6/4 A5/8 | D6/16 | "
                                      "r/8 A4/2 B4/2 C#5/2 E5/2"};
    enum { opening, full, floating, rising };
    auto make = [&](const typesection &s, int kind, bool fill, bool crashfirst) {
        xmpattern p(64, channels);
        if (kind == full || kind == floating) melody(p, lead, sky, s.lead);
        if (kind != floating) {
            // In the rising section the arpeggio sounds on every row instead of every second one,
            // which builds tension without a tune.
            line(p, arp, chp, s.chords, kind == rising ? "0120012001200120" : "0.1.2.1.0.1.2.1.", 5,
                 16, 22);
            echo(p, arp, arpecho, 3, 45, song);
        }
        pad(p, choir, chr, s.chords, 16, kind == floating ? 36 : 30);
        if (kind == floating)
            line(p, bass, pbs, s.chords, "R.......R.......", 2, 16, 40);
        else if (kind != opening)
            line(p, bass, pbs, s.chords, "R.R.O.R.R.R.O.5.", 2);
        if (kind == full) {
            std::string k = bars("k...c...k...c...", fill ? "k...c...k.k.cCcC" : nullptr);
            // Row 0 is the first character, so a harder kick, and below it a crash, replace the
            // plain hits there. The flag is set for A after the opening and after the rising
            // section; as the loop returns to the first of these, it begins with a crash too.
            if (crashfirst) k[0] = 'K';
            drums(p, drumkit, k, kit);
            std::string h = bars("h.h.h.h.h.h.h.o.");
            if (crashfirst) h[0] = 'x';
            drums(p, hats, h, kit);
        } else if (kind == rising) {
            drums(p, drumkit, bars("k...k...k...k...", "k.c.k.c.kcccCCCC"), kit);
            drums(p, hats, bars("..h...h...h...h.", "h.h.h.h.hhhhhhhh"), kit);
        } else if (kind == opening) {
            drums(p, hats, bars("................", "h.h.h.h.h.h.hhhh"), kit);
        }
        dangerlayer(p, danger, dhat, dchip, s.chords, 5);
        song.patterns.push_back(p);
    };
    make(A, opening, false, false);
    make(A, full, false, true);
    make(B, full, false, false);
    make(C, full, false, false);
    make(D, full, true, false);
    make(C, floating, false, false);
    make(A, rising, false, false);
    make(A, full, false, true);
    make(B, full, false, false);
    make(D, full, true, false);
    song.order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    song.restart = 1;
    writesong(track_name[track_match4], song, 106);
}

// ---- The castle: the high walls of the summit. Brass over string ostinatos, timpani, a march
// of kick and snare, a tubular bell; A minor, 140 BPM. ----

void castle(void) {
    enum {
        lead,
        second,
        ostinato,
        strings,
        bass = 6,
        timpani,
        drumkit,
        cymbal,
        danger,
        channels = 12
    };
    xmsong song = newsong("High Walls", channels, 140,
                          {144, 92, 56, 40, 128, 216, 128, 160, 128, 188, 200, 56});
    const int bpm = song.bpm;
    xminstrument horn = held("brass", shaped(14, 1.0, 4, 2.5, 1.5), 42);
    volumeenvelope(&horn, bpm, 0.06, 1.0, true, 0.2);
    horn.vibdepth = 3, horn.vibrate = 10, horn.vibsweep = 50;
    const int brs = addinstrument(song, horn);
    std::vector<float> bow = sawharmonics(12);
    // n counts from 0, so the fundamental stays as it is, while harmonic 6 is halved again, from
    // 1/6 to 1/12: softer than a plain saw.
    for (size_t n = 0; n < bow.size(); n++) bow[n] /= 1.0f + (float)n * 0.2f;
    xminstrument st = held("strings", bow, 24, 64, {0, 1, -1});
    volumeenvelope(&st, bpm, 0.05, 2.0, true, 0.3);
    const int str = addinstrument(song, st);
    // Ratios in halves repeat after 2 periods, the number passed to struck. The bell below follows
    // the same rule with quarters, 4.25 and 5.5, and passes 4.
    xminstrument tp = struck(
        "timpani", {{1, 1, 0.6}, {1.5, 0.5f, 0.4}, {2, 0.35f, 0.3}, {2.5, 0.2f, 0.2}}, 0.12, 2, 56);
    volumeenvelope(&tp, bpm, 0, 0.9, false, 0.2);
    const int tmp = addinstrument(song, tp);
    const int kick = addinstrument(
        song, oneshot("war kick", kickdrum(0.3, 130, 42, 0.13, 0.35f, r / 2), r / 2, 16, 54));
    const int snare = addinstrument(
        song, oneshot("field snare", snaredrum(0.25, 190, 0.06, 0.1, 1.1f, 91, r), r, 8, 46));
    xminstrument cr = ringing("crash", metalnoise(0.3, 3000, 0.5, 93, r), 0.12, 0.12, r, 8, 24);
    volumeenvelope(&cr, bpm, 0, 0.9, false, 0.3);
    const int crash = addinstrument(song, cr);
    xminstrument tb =
        struck("tubular bell",
               {{1, 1, 1.5}, {2, 0.6f, 1.0}, {3, 0.4f, 0.7}, {4.25, 0.3f, 0.5}, {5.5, 0.2f, 0.35}},
               0.1, 4, 30);
    volumeenvelope(&tb, bpm, 0, 1.6, false, 0.3);
    const int bell = addinstrument(song, tb);
    const int dsnare = addinstrument(
        song, oneshot("danger snare", snaredrum(0.08, 220, 0.02, 0.03, 1.0f, 95, r), r, 8, 26));
    xminstrument dh = held("danger horn", sawharmonics(6), 20);
    volumeenvelope(&dh, bpm, 0, 0.1);
    const int dhorn = addinstrument(song, dh);
    const std::vector<typedrum> kit = {{'k', kick, 48}, {'K', kick},      {'s', snare, 40},
                                       {'S', snare},    {'g', snare, 16}, {'x', crash}};

    const typesection A = {"Am F G E", "A5/6 B5/2 C6/4 E6/4 | F6/6 E6/2 C6/8 | "
                                       "D6/6 C6/2 B5/4 G5/4 | G#5/12 r/4"};
    const typesection B = {"Am F Dm E", "E6/4 D6/2 C6/2 B5/4 A5/4 | C6/6 A5/2 F5/8 | "
                                        "D5/4 F5/4 A5/4 D6/4 | B5/8 G#5/4 E5/4"};
    const typesection C = {"F G C Am", "C6/6 D6/2 E6/8 | D6/6 C6/2 B5/8 | C6/4 E6/4 G6/8 | "
                                       "E6/8 A5/8"};
    const typesection D = {"Dm E Am Am", "F6/4 E6/4 D6/4 A5/4 | B5/4 D6/4 G#6/8 | A6/16 | r/16"};
    enum { opening, full, unison, hall };
    auto make = [&](const typesection &s, int kind, bool fill, bool bells) {
        xmpattern p(64, channels);
        // The tune is written an octave above where the brass plays it: -12 brings A5 down to A4.
        // In unison the second channel doubles it another octave lower, at -24.
        if (kind == full || kind == unison) melody(p, lead, brs, s.lead, -12);
        if (kind == unison) melody(p, second, brs, s.lead, -24, 26);
        if (kind == full) line(p, second, brs, s.chords, "3.......5.......", 4, 16, 24);
        // The bell borrows the cymbal's channel, which is free in the hall because the drum block
        // below runs just for `full` and `unison`.
        if (kind == hall) melody(p, cymbal, bell, s.lead, -12, 40);
        if (kind != hall)
            line(p, ostinato, str, s.chords, "0^0^1^0^2^0^1^0^", 4, 16, kind == opening ? 44 : 40);
        if (kind != opening) pad(p, strings, str, s.chords, 16, kind == hall ? 24 : 18, 57);
        line(p, bass, str, s.chords, "R.......R.......", 2, 16, 34);
        // The hall has one stroke a bar. Elsewhere a bar has strokes on rows 0 and 8 and two more
        // at its end, which a fill turns into four in a row, on rows 12 to 15.
        line(p, timpani, tmp, s.chords,
             kind == hall ? "R..............."
             : fill       ? "R.......R...RRRR"
                          : "R.......R...R.R.",
             2, 16, kind == hall ? 30 : -1);
        if (kind == full || kind == unison) {
            std::string k = bars("k...s...k.k.s...", fill ? "k.k.s.k.sSsSsSSS" : nullptr);
            drums(p, drumkit, k, kit);
            // Crash and bell share one channel, so a section has one or the other: a single crash
            // on row 0 of 64, or a bell note at the start of each bar.
            if (!bells) {
                std::string c(64, '.');
                c[0] = 'x';
                drums(p, cymbal, c, kit);
            } else {
                line(p, cymbal, bell, s.chords, "0...............", 5, 16, 30);
            }
        }
        dangerlayer(p, danger, dsnare, dhorn, s.chords, 5);
        song.patterns.push_back(p);
    };
    // The nine patterns after the opening last 6.9 s each at 140 BPM, about 62 s together, so
    // dropping one would bring the loop under a minute.
    make(A, opening, false, false);
    make(A, full, false, false);
    make(B, full, false, true);
    make(C, full, false, false);
    make(D, full, true, true);
    make(A, hall, false, false);
    make(A, unison, false, false);
    make(B, unison, false, true);
    make(C, full, false, true);
    make(D, unison, true, false);
    song.order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    song.restart = 1;
    writesong(track_name[track_match5], song, 88);
}

} // namespace

// The themes are private to the unnamed namespace above; these wrappers are the names by which
// other code can call them.
void makegarden(void) {
    garden();
}
void makelibrary(void) {
    library();
}
void makecaves(void) {
    caves();
}
void makeclouds(void) {
    clouds();
}
void makecastle(void) {
    castle();
}

} // namespace mk
