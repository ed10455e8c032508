// The statistics screen of a match: both boards' heights over time as a plot, the chain of
// every turn, the pieces a minute, the longest chain, the blocks sent and received and the
// spells cast, at 320 x 200 over a darkened copy of the picture it was opened from (the
// result of the match, or the browser's).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/scancode.h"

struct typematchstats;

// Tab: after a match's result, the key that opens its statistics (and closes them).
constexpr uint8_t match_statskey = scan_tab;

// Draws the screen over what destination holds; heading names the match (one line).
void statistics_draw(const typematchstats &stats, const char *heading, uint8_t *destination);

// Shows the screen over a darkened copy of `under` (a 320 x 200 picture in the palette on
// screen) until Esc or Tab, taking the keys for itself meanwhile. Inside a match (inmatch), it
// returns the releases of the keys the match held and that were let go meanwhile, for the match
// to take with its next frame's inputs, so that none stays held there.
std::vector<uint8_t> statistics_show(const typematchstats &stats, const char *heading,
                                     const uint8_t *under, bool inmatch);
