// The statistics screen of a match: both boards' heights over time as a plot, the chain of
// every turn, the pieces a minute, the longest chain, the blocks sent and received and the
// spells cast, at 320 x 200 over a darkened copy of the picture it was opened from (the
// result of the match, or the browser's).
#pragma once

#include <cstdint>

struct typematchstats;

// Draws the screen over what destination holds; heading names the match (one line).
void statistics_draw(const typematchstats &stats, const char *heading, uint8_t *destination);

// Shows the screen over a darkened copy of `under` (a 320 x 200 picture in the palette on
// screen) until Esc or Tab, with a key handler of its own meanwhile. Inside a match (inmatch),
// the keys the match held and that were let go meanwhile are handed back to it, so none stays
// held there.
void statistics_show(const typematchstats &stats, const char *heading, const uint8_t *under,
                     bool inmatch);
