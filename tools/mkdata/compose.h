// Writing music as data: notes, chords and rhythms as short strings, placed into the patterns of
// an XM song (tools/mkdata/audio.h). Four rows are one beat, sixteen a bar, a pattern of 64 rows
// four bars.
#pragma once

#include <string>
#include <vector>

#include "audio.h"

namespace mk {

// A song of so many channels at a tempo (six ticks a row), each channel's pan as given.
xmsong newsong(const char *name, int channels, int bpm, const std::vector<int> &pan);

// Four bars of chords and the melody over them.
struct typesection {
    const char *chords;
    const char *lead;
};

// Adds an instrument to the song: its number (from 1) for the patterns.
int addinstrument(xmsong &song, const xminstrument &in);

// "C4", "F#3", "Bb5": its MIDI number (middle C 60); the text after it is left in *rest.
int pitch(const char *s, const char **rest);
// A MIDI note as XM counts it (C-4, 49, is middle C).
int xmnote(int midi);

struct chord {
    int root;               // pitch class
    std::vector<int> tones; // semitones above the root
};
// "Dm Bb F#m A7 Esus Cmaj7 Gadd9": one chord a word.
std::vector<chord> chords(const char *text);
// The chord tone `index` (past the last tone: the next octave up) of c, from MIDI note `base`.
int chordtone(const chord &c, int index, int base);

// A note at a row (note 97 lets the channel's note go); volume 0..64, or -1 for the sample's.
void put(xmpattern &p, int row, int channel, int note, int instrument, int volume = -1);
void letgo(xmpattern &p, int row, int channel);

// A melody: "D5/6 E5/2 F5@40/4 r/4 -/4" — a note and how many rows it holds (an @volume may
// follow the note), r a rest (the note before is let go), - the note before holds on; '|' and
// blanks only part the bars. Starts at row `from`.
void melody(xmpattern &p, int channel, int instrument, const char *text, int transpose = 0,
            int volume = -1, int from = 0);

// One character a row from the pattern's start, each drawn from the kit ('.' nothing).
struct typedrum {
    char mark;
    int instrument;
    int volume = -1;
    int note = 49; // C-4: the sample as it was made
};
void drums(xmpattern &p, int channel, const std::string &rows, const std::vector<typedrum> &kit);
// A bar's rhythm repeated `count` times, the last replaced by a fill when given.
std::string bars(const char *bar, const char *fill = nullptr, int count = 4);

// Held chords: the chord's first `voices` tones laid close from `low` (a MIDI note) up, one
// channel each from `channel`, a chord every `span` rows.
void pad(xmpattern &p, int channel, int instrument, const char *text, int span = 16,
         int volume = -1, int low = 55, int voices = 3);
// Chords struck together on `voices` channels from `channel`, laid as pad() lays them, at every
// 'x' of the rhythm (repeated; 'X' louder by a quarter, '^' lets them go, '.' nothing).
void comp(xmpattern &p, int channel, int instrument, const char *text, const char *rhythm,
          int span = 16, int volume = 40, int low = 55, int voices = 3);
// A line over the chords, one character a row, the rhythm repeated: R the root, O the root an
// octave up, 5 the fifth, 3 the third, 0..9 chord tones up from the root (0 the root), ^ lets
// the note go, '.' nothing; in octave `octave` (4: from middle C), a chord every `span` rows.
void line(xmpattern &p, int channel, int instrument, const char *text, const char *rhythm,
          int octave, int span = 16, int volume = -1);
// Each note of channel `from` again on channel `to`, `delay` rows later, at `percent` of its
// volume (its instrument's in the song, when it set none): an echo, placed elsewhere in the
// stereo picture.
void echo(xmpattern &p, int from, int to, int delay, int percent, const xmsong &song);

// Writes the song as "music\<name>.xm": every note carries its channel's place in the stereo
// picture, every volume is scaled by `percent` (the songs' loudness matched), and the
// instruments no note plays keep their numbers but not their samples.
void writesong(const char *name, xmsong song, int percent = 100);

} // namespace mk
