// A snapshot of a match: everything a tick reads or changes that a later tick depends on, saved
// at the end of a frame and loaded back, so that a network match can go back to a frame and
// play it again with other inputs; and the hash of that state, by which two machines, a replay
// and a live run are compared.
//
// In it: both players' records (boards, pieces, keys, energies, the CPU's plan), the spells
// waiting and acting on each (deep copies of both lists), the power-ups in flight (a deep copy),
// the key states and timers, the game's random generator, the tick counter, the fire tongues'
// sides, and the pause and fast-play switches.
//
// Left out, because nothing in a match reads them: the particles (they draw from the random
// generator as they are made, but how many draws a burst takes never depends on the particles
// alive, and nothing reads them back; a network match holds them with effects_hold while it
// plays frames again), the score and meters as shown (they count towards the real ones as
// frames are drawn), the board picture (redrawn whole after a load), the animations' current
// pictures and the loop's frame count of the match record.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/keyboard.h"
#include "game/board.h"

struct typesnapshot {
    typeplayer player[2]; // list heads null: their cells are in `cells`
    keyboardstatus keyboard;
    uint32_t randomstate;
    uint32_t globalcounter;
    int16_t dir[2];
    int16_t gamepause, fastforward;
    // The five lists (left spells, left queue, right spells, right queue, power-ups in flight),
    // cell after cell: the cell count of each, then per cell its size (2 bytes) and its bytes.
    uint16_t count[5];
    std::vector<uint8_t> cells;
};

// The state of the match in force saved into *s (its buffer is reused).
void match_save(typesnapshot *s);
// The match in force set back to *s: the lists are rebuilt from their copies, the board picture
// is redrawn at the next frame.
void match_load(const typesnapshot *s);
// The hash of the match in force: the same state gives the same hash on every machine (padding,
// list addresses and the cells outside the boards in use play no part).
uint64_t match_hash(void);
