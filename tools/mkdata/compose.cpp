// Notes, chords, rhythms and echoes into patterns; the song written with its stereo places.
#include "compose.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mkdata.h"

namespace mk {

// The song starts with no order, patterns or instruments; the caller fills these in before
// writesong encodes it.
xmsong newsong(const char *name, int channels, int bpm, const std::vector<int> &pan) {
    xmsong s;
    s.name = name;
    s.channels = channels;
    s.speed = 6;
    s.bpm = bpm;
    s.pan = pan;
    return s;
}

// The size after the push is the new instrument's number counted from 1, as cells need it, since 0
// in a cell means no instrument. The first call returns 1.
int addinstrument(xmsong &song, const xminstrument &in) {
    song.instruments.push_back(in);
    return (int)song.instruments.size();
}

// MIDI 60 becomes 60 - 11 = 49, which is C-4. Notes outside the range are clamped to 1..96, so
// none can turn into 97, the let-go mark.
int xmnote(int midi) {
    int n = midi - 11;
    return n < 1 ? 1 : n > 96 ? 96 : n;
}

// Reads a letter, an optional # or b and one octave digit, and leaves *rest just after them, so
// melody can go on parsing from there. "Bb3" gives 12 * 4 + 11 - 1 = 58.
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

namespace {

chord parsechord(const std::string &name) {
    const size_t letters = name.size() > 1 && (name[1] == '#' || name[1] == 'b') ? 2 : 1;
    // pitch needs an octave digit; the 4 is dropped again by the % 12, which leaves a root of
    // 0..11.
    const std::string withoctave = name.substr(0, letters) + "4";
    const char *rest;
    chord c;
    c.root = pitch(withoctave.c_str(), &rest) % 12;
    // What follows the root picks the intervals, in semitones above it. A bare root or an unknown
    // suffix falls through to the major triad.
    const std::string quality = name.substr(letters);
    if (quality == "m")
        c.tones = {0, 3, 7};
    else if (quality == "7")
        c.tones = {0, 4, 7, 10};
    else if (quality == "m7")
        c.tones = {0, 3, 7, 10};
    else if (quality == "maj7")
        c.tones = {0, 4, 7, 11};
    else if (quality == "sus")
        c.tones = {0, 5, 7};
    else if (quality == "add9")
        c.tones = {0, 4, 7, 14};
    else if (quality == "dim")
        c.tones = {0, 3, 6};
    else
        c.tones = {0, 4, 7};
    return c;
}

} // namespace

std::vector<chord> chords(const char *text) {
    std::vector<chord> out;
    std::string word;
    for (const char *p = text;; p++) {
        // The terminating zero is handled like a space, so the last word is stored before the loop
        // ends. Repeated spaces give no empty chords.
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

// Indices past the last tone go on into the next octave. For C major on base 60, index 4 is tone 1
// an octave up: 60 + 0 + 4 + 12 = 76.
int chordtone(const chord &c, int index, int base) {
    const int n = (int)c.tones.size();
    return base + c.root + c.tones[(size_t)(index % n)] + 12 * (index / n);
}

// Rows outside the pattern are ignored, so callers may run past its end; the channel is not
// checked and must exist. An effect already in the cell stays.
void put(xmpattern &p, int row, int channel, int note, int instrument, int volume) {
    if (row < 0 || row >= p.rows) return;
    xmcell &c = p.at(row, channel);
    c.note = (uint8_t)note;
    c.instrument = (uint8_t)instrument;
    // A negative volume leaves the column empty, so the instrument's own sample volume applies,
    // while 0 is stored as 0x10, an explicit silence.
    c.volume = volume >= 0 ? (uint8_t)(0x10 + (volume > 64 ? 64 : volume)) : 0;
}

void letgo(xmpattern &p, int row, int channel) {
    if (row < 0 || row >= p.rows) return;
    xmcell &c = p.at(row, channel);
    // The whole cell is cleared first, so an instrument, volume or effect put there earlier is
    // lost.
    c = xmcell{};
    c.note = 97;
}

// Each item is a note, 'r' or '-', then an optional @volume and an optional /length in rows, in
// that order. From row 0, "C4@40/2 r/2" plays C4 at volume 40 on row 0, lets it go on row 2 and
// ends at row 4. The @volume holds for its own item; the next starts from the default again.
void melody(xmpattern &p, int channel, int instrument, const char *text, int transpose, int volume,
            int from) {
    int row = from;
    const char *s = text;
    while (*s != 0) {
        while (*s == ' ' || *s == '|') s++;
        if (*s == 0) break;
        int note = -1, v = volume;
        bool rest = false;
        if (*s == 'r') {
            rest = true;
            s++;
        } else if (*s == '-') {
            // A '-' writes no cell, so the note before rings on while the row advances.
            s++;
        } else {
            note = pitch(s, &s) + transpose;
        }
        if (*s == '@') v = (int)strtol(s + 1, (char **)&s, 10);
        int length = 1;
        if (*s == '/') length = (int)strtol(s + 1, (char **)&s, 10);
        if (rest) letgo(p, row, channel);
        if (note >= 0) put(p, row, channel, xmnote(note), instrument, v);
        row += length;
    }
}

// The pattern or the string ends the loop, whichever is shorter. Marks not in the kit leave their
// cell alone, and if two kit entries share a mark the later one overwrites the earlier.
void drums(xmpattern &p, int channel, const std::string &rows, const std::vector<typedrum> &kit) {
    for (int row = 0; row < p.rows && row < (int)rows.size(); row++) {
        const char mark = rows[(size_t)row];
        for (const typedrum &d : kit)
            if (d.mark == mark) put(p, row, channel, d.note, d.instrument, d.volume);
    }
}

std::string bars(const char *bar, const char *fill, int count) {
    std::string s;
    // The fill replaces the last bar rather than following it: a count of 4 gives three bars and
    // the fill.
    for (int b = 0; b < count; b++) s += b == count - 1 && fill != nullptr ? fill : bar;
    return s;
}

// The voices take neighbouring channels from `channel` on, and chord k starts at row k * span.
// With more voices than chord tones the extra ones double earlier voices at the same pitch.
void pad(xmpattern &p, int channel, int instrument, const char *text, int span, int volume, int low,
         int voices) {
    std::vector<chord> cs = chords(text);
    for (size_t k = 0; k < cs.size(); k++) {
        for (int v = 0; v < voices; v++) {
            const int pc = (cs[k].root + cs[k].tones[(size_t)v % cs[k].tones.size()]) % 12;
            // Moves the pitch class to the first such note at or above low, so voices stay within
            // low..low + 11 whatever the root. Adding 12 before the second % handles negative
            // remainders: for C with low 55, -55 % 12 is -7, which becomes 5, giving note 60.
            const int note = low + ((pc - low) % 12 + 12) % 12;
            put(p, (int)k * span, channel + v, xmnote(note), instrument, volume);
        }
    }
}

// Voices are placed as in pad, but struck by the rhythm: 'x' plays, 'X' accents, '^' lets go, and
// other characters leave the row alone. Writing stops when the chords run out, so two chords with
// a span of 16 fill rows 0 to 31.
void comp(xmpattern &p, int channel, int instrument, const char *text, const char *rhythm, int span,
          int volume, int low, int voices) {
    std::vector<chord> cs = chords(text);
    const int length = (int)strlen(rhythm);
    for (int row = 0; row < p.rows && row / span < (int)cs.size(); row++) {
        const chord &c = cs[(size_t)(row / span)];
        // The rhythm repeats over the whole pattern, not from each chord change, and must not be
        // empty because its length is the divisor.
        const char r = rhythm[row % length];
        for (int v = 0; v < voices; v++) {
            if (r == '^') letgo(p, row, channel + v);
            if (r != 'x' && r != 'X') continue;
            const int pc = (c.root + c.tones[(size_t)v % c.tones.size()]) % 12;
            const int note = low + ((pc - low) % 12 + 12) % 12;
            // The accent is a quarter louder, 40 becoming 50; put caps it at 64.
            put(p, row, channel + v, xmnote(note), instrument, r == 'X' ? volume * 5 / 4 : volume);
        }
    }
}

void line(xmpattern &p, int channel, int instrument, const char *text, const char *rhythm,
          int octave, int span, int volume) {
    std::vector<chord> cs = chords(text);
    // The same octave numbering as pitch: octave 2 gives 36, so an 'R' under an A chord is 36 + 9
    // = 45.
    const int base = 12 * (octave + 1);
    const int length = (int)strlen(rhythm);
    for (int row = 0; row < p.rows && row / span < (int)cs.size(); row++) {
        const chord &c = cs[(size_t)(row / span)];
        const char r = rhythm[row % length];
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

// Run this once the source channel is finished and its instruments are in the song. Echoes
// overwrite what the target channel holds on those rows, and those that would fall past the last
// row are dropped, not carried into the next pattern.
void echo(xmpattern &p, int from, int to, int delay, int percent, const xmsong &song) {
    // Going from the bottom up means that with from equal to to, a row is read before its echo
    // lands there, so echoes are not echoed again.
    for (int row = p.rows - 1 - delay; row >= 0; row--) {
        const xmcell c = p.at(row, from);
        if (c.note == 97) letgo(p, row + delay, to);
        if (c.note == 0 || c.note == 97 || c.instrument == 0) continue;
        // Without a volume of its own the note plays at its sample's volume, so the echo is scaled
        // from that: 64 at 50 percent gives 32.
        const int v = c.volume ? c.volume - 0x10 : song.instruments[c.instrument - 1].sample.volume;
        put(p, row + delay, to, c.note, c.instrument, v * percent / 100);
    }
}

// The song is taken by value, so the scaling and the added cells stay out of the caller's copy.
void writesong(const char *name, xmsong song, int percent) {
    // Rounds to the nearest step and caps at 64: 45 at 50 percent is 2300 / 100 = 23.
    auto scaled = [percent](int v) { return std::min(64, (v * percent + 50) / 100); };
    std::vector<bool> used(song.instruments.size() + 1, false);
    for (xmpattern &p : song.patterns) {
        // A channel a pattern leaves empty is silent there: a held note of the pattern before
        // is let go.
        for (int ch = 0; ch < p.channels; ch++) {
            bool empty = true;
            for (int row = 0; row < p.rows && empty; row++) empty = p.at(row, ch).note == 0;
            if (empty) letgo(p, 0, ch);
        }
        for (int row = 0; row < p.rows; row++)
            for (int ch = 0; ch < p.channels; ch++) {
                xmcell &c = p.at(row, ch);
                // Empty cells mark entry 0, which stands for no instrument and is not looked at
                // below.
                if (c.instrument < used.size()) used[c.instrument] = true;
                if (c.volume >= 0x10 && c.volume <= 0x50)
                    c.volume = (uint8_t)(0x10 + scaled(c.volume - 0x10));
                // The channel's place, with every note (a note's instrument would set its own).
                if (c.note >= 1 && c.note <= 96 && c.effect == 0 && c.param == 0 &&
                    (size_t)ch < song.pan.size()) {
                    c.effect = 8;
                    c.param = (uint8_t)song.pan[(size_t)ch];
                }
            }
    }
    for (size_t k = 0; k < song.instruments.size(); k++) {
        xmsample &s = song.instruments[k].sample;
        // Notes with an empty volume column play at this volume, so it is scaled by the same
        // percentage as the cells to keep the balance.
        s.volume = scaled(s.volume);
        // An unused instrument loses its sample data but keeps its slot, so the numbers in the
        // cells still match.
        if (!used[k + 1]) s = xmsample{};
    }
    char dosname[40];
    snprintf(dosname, sizeof dosname, "music\\%s.xm", name);
    writebytes(dosname, xm_encode(song));
}

} // namespace mk
