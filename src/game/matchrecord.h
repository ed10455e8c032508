// A match is a function of its start and its inputs. These records are that pair, the one notion
// of a match's inputs that the replay files, the rollback of a network match and the match
// statistics share.
//
// The start holds everything a match takes from outside itself when it begins: the kind, the
// level records it applies, who plays each board and with which keys, what the scenario carries
// in, the clock reading that seeds the random generator, and the keys held as it begins. The
// inputs are the key bytes the match received, each with the frame at whose retrace wait it
// arrived. Frames are counted from 0 at the start of the match; with fast play off (as in a
// network match) a frame is one tick.
#pragma once

#include <cstdint>
#include <vector>

#include "../engine/keyboard.h"

struct typematchstart {
    int16_t gametype;          // 0 against the CPU (scenario, a CPU match, a demo), 1 two
                               // players, 2 practice
    bool demo;                 // the CPU plays the left board too; the match leaves by itself
    uint8_t levelrecord[64];   // the level record in force, byte for byte as its file holds it
    uint8_t restartrecord[64]; // practice: the record a restart after a loss applies
    int16_t controller[2];     // per board: 1 the keyboard, 0 the CPU
    int16_t cpulevel[2];       // per board: the CPU's level
    uint8_t keys[2][11];       // per board: the eleven keys, in the order of player_keys
    uint32_t score[2];         // per board: the score carried in
    uint16_t energy[2][4];     // per board: the energies carried in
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
};
