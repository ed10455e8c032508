// The players the suites set up: two human players on small boards, as the board and spell
// suites play them (and the board benchmark sizes them), and two CPU players at the start of a
// match without drawing, as the CPU suite and its benchmark play them.
#pragma once

#include <cstdint>

// generalinfo all zero, and the match's own part of it (in the match state) too.
void cleargeneralinfo();

namespace twoboards {

// An image set of 10 x 12 blocks and 12 x 8 spell icons with a 4-pixel border; 9 x 23 boards
// whose visible field ends 4 lines above the bottom of the screen, the left one at x 10 and the
// right one at x 160; pieces at these speeds, and a fastest fall of a pixel less than a block a
// tick.
constexpr int W = 9, H = 23, BW = 10, BH = 12, SW = 12, SH = 8;
constexpr int16_t LSD = 200, HSD = 2000, FA = 400, MAXSPEED = (BH - 1) * 1024;
constexpr int16_t X0 = 10, X1 = 160, BOARDY = 200 - 4 - H * BH;

// Scan codes of a player's keys.
struct keyset {
    uint8_t right, left, up, down, fall, fast;
    uint8_t spell[5];
};
extern const keyset keys[2];

// generalinfo all zero but for that image set, the fastest fall and a two-player match.
void setupgeneralinfo();
// Player p afresh (player_init): a human with four colours, keys[p], the pieces' speeds, its
// board in place.
void setupplayer(int p);
// Every key up with its timer at 0, and no key pressed last.
void resetkeyboard();
// One tick as the match loop runs it: the counter first, then the left and the right player.
void tick();

} // namespace twoboards

// The start of a CPU-against-CPU match without drawing: generalinfo all zero but for a 10-pixel
// image set (9 x 25 boards), a 4-pixel border, the fastest fall and particle colours apart from
// black (black ones are matched against a palette); every key up; the generator seeded; the two
// players CPUs of these levels with five colours, no spells, both pieces at the same speeds,
// keys of their own and the boards side by side.
void cpumatch_start(int16_t level0, int16_t level1, uint32_t seed);
