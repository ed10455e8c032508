// Sound effects and music: what the game asks for (an effect at an event, a track for a screen),
// the volumes, and the mixer that turns them into samples.
//
// The music is a tracker module played by libxmp; the effects are WAV samples this module adds
// into libxmp's output itself, each with its own gain and pan. The platform pulls the mixed
// samples (the audio device's thread, or the headless WAV render once per retrace wait), so
// nothing here knows SDL or the clock: the sound of a run is a function of the calls made and
// the samples pulled, nothing else. Sound never feeds back into the game: no call here changes
// a frame or a match, and none draws from the game's random generator.
//
// Files: effect E is "sound\E.wav", track T "music\T.xm" (or T.mod, T.s3m, T.it); a file of
// that name in the home directory wins over the data set's. A missing or damaged file is one
// line in "log.txt" and silence for that sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum soundeffect : int16_t {
    sfx_menumove,   // a menu's selection moves
    sfx_menuchoose, // an entry is chosen
    sfx_menuback,   // a screen is left with Esc
    sfx_move,       // the piece moves a column
    sfx_rotate,     // the piece's blocks turn
    sfx_fast,       // the fast descent begins
    sfx_drop,       // the piece is dropped
    sfx_land,       // a piece or a falling group touches down
    sfx_explode,    // blocks burst (pitched up by the chain level)
    sfx_chain,      // a chain goes on to its next step (pitched up by the level)
    sfx_throw,      // a chain sends frozen blocks (the sender's side)
    sfx_frozenland, // frozen blocks land (the receiver's side)
    sfx_powerfly,   // a power-up leaves its block for the meter
    sfx_powerin,    // a power-up reaches its meter
    sfx_meterfull,  // a meter reaches 100
    sfx_waterfall,  // the fifteen spells cast, in the order of their kinds (1..15)
    sfx_firetongue,
    sfx_manycolors,
    sfx_fewcolors,
    sfx_nopowers,
    sfx_removeall,
    sfx_opensink,
    sfx_seal,
    sfx_norotate,
    sfx_addrow,
    sfx_exchange,
    sfx_fastpiece,
    sfx_hidenext,
    sfx_reversekeys,
    sfx_rasp,
    sfx_refused,  // a spell key whose spell cannot be paid (or has no victim)
    sfx_spellhit, // a spell starts acting on its victim
    sfx_spellend, // a lasting spell ends
    sfx_danger,   // a board goes past 80 % full
    sfx_win,      // the winner's board at the result
    sfx_loss,     // the loser's board at the result
    sfx_pauseon,
    sfx_pauseoff,
    sfx_rise,  // the about screen's picture rises
    sfx_hop,   // a figure of a story scene hops
    sfx_slide, // a figure or picture of a scene glides to its place
    sfx_shot,  // F12 saved a picture of the screen
    sfx_count,
};

// The effect of casting a spell of kind 1..15; -1 (no sound) for any other kind.
constexpr int16_t sfx_cast(int16_t kind) {
    return kind >= 1 && kind <= 15 ? (int16_t)(sfx_waterfall + kind - 1) : (int16_t)-1;
}

enum musictrack : int16_t {
    track_title,  // the intro, the main menu and its screens
    track_levels, // the level selection
    track_story,  // the scenes of the scenario
    track_match1, // the matches of the scenario's five places, four levels each
    track_match2,
    track_match3,
    track_match4,
    track_match5,
    track_win, // jingles: played once, then silence
    track_loss,
    track_count,
};

// The file names (no folder, no extension): "explode", "title".
extern const char *const sfx_name[sfx_count];
extern const char *const track_name[track_count];

// The track of a match: scenario level 1..20 (its place), or 0 for two players, -1 for practice.
int16_t track_formatch(int16_t level);

// Starts the sound output (the platform's audio device or WAV render) and loads the effects.
// Without an output (no device, a headless run without --audio-out) everything below does
// nothing; a device that cannot be opened is one line in "log.txt". Once, at program start.
bool sound_init(void);
// Prepares the mixer for output at `rate` without starting any output: for a caller that pulls
// sound_mix itself (tests, benchmarks). Loads the effects; false when already started.
bool sound_start(int rate);
// Stops the output and frees everything; a device that was fed late is one line in "log.txt".
// Safe to call twice.
void sound_end(void);

// Plays an effect (sfx_...) at a stereo position, -100 (left) .. 100 (right). The same effect at
// the same place twice before the mixer runs again sounds once.
void sound_play(int16_t effect, int16_t pan);
// The same, `semitones` (0..24) higher.
void sound_playpitched(int16_t effect, int16_t pan, int16_t semitones);
// Ends every effect at once (the benchmarks start from no effect playing).
void sound_stopall(void);
// The stereo position of screen column x (0..319): the boards' centres lie at -50 and 50.
int16_t sound_panat(int16_t x);
// While held (calls with true outnumber those with false), effects make no sound: a match
// played again tick by tick (network play's rollback) is heard only once.
void sound_hold(bool on);
// Volumes 0..10 (each step 3 dB, 0 silent) and mute (nothing at all); from the settings.
void sound_setvolumes(int16_t music, int16_t effects, bool mute);

// The screen's track: starts it from its beginning unless it is already playing (a finished
// jingle starts again). With the music off it is remembered for when the music comes on.
void music_play(int16_t track);
// Music on or off (the settings' switch, the F9 key); on again, the screen's track starts.
void music_enable(bool on);
bool music_enabled(void);
// A board is past 80 % full: the track's danger layer plays (its channels whose instruments are
// named "danger..."), and the tempo rises. Starting a track ends it.
void music_danger(bool on);

// The mixer: `frames` stereo frames (left, right) at the output rate into out.
void sound_mix(int16_t *out, int frames);

// Loads a module as the music would (libxmp), plays a little of it and unloads it: "" when it
// plays, else why not. For the module loader's fuzz target and tests.
std::string music_test(const void *data, size_t size);
