// A snapshot of a match: its state (game/matchstate.h) saved at the end of a frame and loaded
// back, so that a network match can go back to a frame and play it again with other inputs; and
// the hash of that state, by which two machines, a replay and a live run are compared.
//
// A snapshot is a copy of the match's record, of the engine's two pieces of it (the key states
// and timers, the random generator), and of the cells of the five lists the record holds (both
// players' spells in action and waiting, the power-ups in flight). What the record leaves out
// (what only draws or sounds) matchstate.h names; a network match holds the particles with
// effects_hold while it plays frames again.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/keyboard.h"
#include "game/matchstate.h"

struct typesnapshot {
    typematchstate match; // its list heads null: their cells are in `cells`
    keyboardstatus keyboard;
    uint32_t randomstate;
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
// Every byte of the match in force as a snapshot holds it, the list heads left out (the
// addresses of cells differ from run to run; their bytes are there): two states are the same
// state exactly when these are the same.
std::vector<uint8_t> match_statebytes(void);
