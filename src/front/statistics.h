// The statistics screen of a match: both boards' heights over time as a plot, the chain of
// every turn, the pieces a minute, the longest chain, the blocks sent and received and the
// spells cast, at 320 x 200, a screen of its own (nothing of the match or the browser shows
// through it).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/scancode.h"

struct typematchstats;

// Tab: after a match's result, the key that opens its statistics (and closes them).
constexpr uint8_t match_statskey = scan_tab;

// Practice's own lines beside its statistics: the score the match stands at and the player's
// records (front/records.h).
struct typepracticelines {
    uint32_t score, bestscore;
    uint16_t bestchain;
};

// Draws the whole screen into destination; heading names the match (one line); practice, for a
// practice match (else null), adds its score and the records and leaves out what means nothing
// with nobody to play against (blocks sent and received).
void statistics_draw(const typematchstats &stats, const char *heading,
                     const typepracticelines *practice, uint8_t *destination);

// Shows the screen until Esc or Tab, taking the keys for itself meanwhile. Inside a match
// (inmatch), it returns the releases of the keys the match held and that were let go meanwhile,
// for the match to take with its next frame's inputs, so that none stays held there.
std::vector<uint8_t> statistics_show(const typematchstats &stats, const char *heading,
                                     const typepracticelines *practice, bool inmatch);
