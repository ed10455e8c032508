// A match is a function of its start and its inputs. These records are that pair, the one notion
// of a match's inputs that the replay files, the network's messages, the rollback of a network
// match and the match statistics share. A match is played from them through the match driver
// (game/match.h): live (the start taken from the state in force, the inputs from the keyboard
// as they come) or replayed (both from a record).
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
#include <string>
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
    bool music = true;                  // the music was on as it began (its F9s turn it on, off)
};

// The record of the match being played or the last one played: filled as a live match goes.
extern typematchrecord match_last;

// The start of the next match taken from the state in force: the players' records, the
// background, "pracitce.lvl" for practice (the keys, the key states and the clock reading come
// with matchstart_capturekeys and the clock: level_start takes them all).
void matchstart_capture(typematchstart *start, int16_t gametype, bool demo, int16_t level);

// The start applied to the players' records and the match settings, as the match begins
// (before level_init; the keys and the key states come after it, with matchstart_applykeys).
void matchstart_apply(const typematchstart *start);
// The keys and key states of the start, after level_init has read "config.ini".
void matchstart_applykeys(const typematchstart *start);
// The keys and key states in force taken into the start, once "config.ini" has been read.
void matchstart_capturekeys(typematchstart *start);

// The start as bytes, field by field and little-endian (docs/network.md and docs/replays.md lay
// them out): the network's start message and the replay file both hold it so.
void matchstart_write(typebytewriter *w, const typematchstart &start);
// Reads a start: false when the bytes end first. *inrange tells whether every enumerated value
// (the flags, the key states, the pieces' states) was one of its own; matchstart_problem checks
// the rest.
bool matchstart_read(typebytereader *r, typematchstart *start, bool *inrange);
// Whether every field of a start is one a match of this program can have begun with (the one
// check of the network's starts and the replays' alike): "" when it is, else what is out of its
// range, in words. A start out of range may play a match that never ends.
std::string matchstart_problem(const typematchstart &start);
