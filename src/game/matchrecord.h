// A match is a function of its start and its inputs. These records are that pair, the one notion
// of a match's inputs that the replay files, the rollback of a network match and the match
// statistics share; and the two ways a match is played from them: live (the start is taken from
// the state in force and the inputs from the keyboard as they come) and replayed (both from a
// record).
//
// The start holds everything a match takes from outside itself: the kind, what each board carries
// in (who plays it and with which keys, the level record's values in force, the score and the
// energies, what the previous match left in the player's record), the background, the record a
// practice restart applies, the clock reading that seeds the random generator and the keys held
// as it begins. The inputs are the key bytes the match received, each with the frame at whose
// retrace wait it arrived. Frames are counted from 0 at the start of the match; with fast play
// off (as in a network match) a frame is one tick.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/keyboard.h"
#include "game/board.h"

// What one board carries into a match.
struct typeboardstart {
    int16_t controller;        // 1 the keyboard, 0 the CPU
    uint8_t keys[11];          // in the order of player_keys
    uint32_t score;            // carried in (the scenario carries the player's)
    uint32_t scoreshown;       // the score as shown, counting towards the real one
    uint16_t energy[4];        // carried in
    int16_t metershown[4];     // the meters as shown
    int16_t noofcolors;        // the level record's values in force
    int16_t spellavailable[5]; //
    int16_t lsd, hsd, fa;      // descent speeds and drop acceleration (a match speeds them up)
    player_ai ai;              // the CPU's level, and what is left of its last plan
    // What the previous match left in the player's record that a match start does not reset.
    uint16_t avalanchlevel;
    int16_t onwaylock;
    int16_t spell_approved[5];
    typepiecestatus piecestatus;
    int16_t piecedy, pieceay, piecephase, piecesticktime, piecerotateshift;
};

struct typematchstart {
    int16_t gametype;          // 0 against the CPU (scenario, a CPU match, a demo), 1 two
                               // players, 2 practice
    bool demo;                 // the CPU plays the left board too; the match leaves by itself
    int16_t level;             // the record of "levels.lvl" played (0: another level file)
    typeboardstart board[2];   // left, right
    int16_t firedir[2];        // per board: the side the next fire tongue starts from
    char bgfile[34];           // the level's background picture
    bool restartvalid;         // practice: a restart applies restartrecord (its file was there)
    uint8_t restartrecord[64]; // practice: the level record a restart after a loss applies
    uint32_t clock;            // the clock reading that seeds the random generator
    keyboardstatus keyboard;   // the key states and timers as the match begins
};

// One key byte the match received (make code, or make code | 0x80 for a release).
struct typematchinput {
    uint32_t frame; // the frame at whose retrace wait it arrived
    uint8_t byte;
};

struct typematchrecord {
    typematchstart start;
    std::vector<typematchinput> inputs; // in the order received
    uint32_t frames = 0;                // frames played (the match's length)
    int16_t result = 0;                 // as level_play returns it
};

// The record of the match being played or the last one played: filled as a live match goes.
extern typematchrecord match_last;

// The start of the next match taken from the state in force: the players' records, the
// background, "pracitce.lvl" for practice. The clock reading and the keys are taken as the
// match begins.
void matchstart_capture(typematchstart *start, int16_t gametype, bool demo, int16_t level);

// The start applied to the players' records and the match settings, as the match begins
// (before level_init; the keys and the key states come after it, with matchstart_applykeys).
void matchstart_apply(const typematchstart *start);
// The keys and key states of the start, after level_init has read "config.ini".
void matchstart_applykeys(const typematchstart *start);
// The keys and key states in force taken into the start, after level_init.
void matchstart_capturekeys(typematchstart *start);

// The start as bytes, field by field and little-endian (docs/network.md and docs/replays.md lay
// them out): the network's start message and the replay file both hold it so.
void matchstart_write(typebytewriter *w, const typematchstart &start);
// Reads a start: false when the bytes end first. *inrange tells whether every enumerated value
// (the flags, the key states, the pieces' states) was one of its own; the caller checks the rest.
bool matchstart_read(typebytereader *r, typematchstart *start, bool *inrange);

// From now on the match is played live into *record (every key byte received is appended to
// its inputs with the frame it came in), or replayed from *replay (its key bytes are delivered
// at match_afterretrace). Frames count from 0. Called as the match's first frame begins.
void matchinput_begin(typematchrecord *record, const typematchrecord *replay);
// The match is over: no more recording or replaying.
void matchinput_end(void);

// Called by the match loop once per displayed frame, right after its retrace wait and before
// the frame is shown: a replay delivers the frame's key bytes here (and presses Esc once the
// record holds no more frames, so that a replay always ends). Then the frame count moves on.
void match_afterretrace(void);

// From now on watcher (null: none) is called at every match_afterretrace with the frame, once
// the frame's key bytes are in: the point where a network match saves and hashes its state, so
// a test or --hash-ticks can hash a local match at the same point.
void matchinput_watch(void (*watcher)(uint32_t frame));

// A key byte for the match, delivered (and recorded) with the bytes of the next frame's retrace
// wait. A screen shown in the middle of a match, with its own key handler, hands back so the
// releases of the keys the match held and that were let go meanwhile.
void matchinput_pending(uint8_t byte);

// The viewer of a replay hands the match to the keyboard at the frame being replayed (called
// from match_replayframe): that frame's key bytes are not delivered, and from now on the match
// is live, recorded into *record: the replay's start, its key bytes before this frame, then the
// ones received from now on.
void matchinput_takeover(typematchrecord *record);

// Called by the match loop once per displayed frame while the result is shown: a new press of
// match_statskey received since (a live match only) opens match_statistics.
void match_resultframe(void);

// --- Set by the front end (null: none) ---

// A live match of level_play has ended: its record, result included (match_last).
extern void (*match_finished)(const typematchrecord *record);
// The statistics screen, opened by match_statskey once a live match shows its result; it
// returns when the player leaves it, the match left as it was.
extern void (*match_statistics)(void);
constexpr uint8_t match_statskey = 15; // Tab
// Every replayed frame, at its retrace wait and before its key bytes are delivered: a viewer's
// controls. It may hold the frame there (a pause), end the match (a press of Esc), or take the
// match over (matchinput_takeover).
extern void (*match_replayframe)(uint32_t frame, const typematchrecord *replay);

// The match frame being played (frames since the start of the match).
uint32_t match_frame(void);
