// The statistics of a match, gathered as it is played or replayed: the height of each stack
// over time, the chain of every turn, the frozen blocks sent and received, the spells cast and
// the pieces played. They are read from the players' records after every tick and told of
// every spell cast; nothing here changes a match.
//
// A turn is one piece, from its coming into play until the board is idle again; its chain is
// the number of steps of explosions it set off (0: none). A chain step from the second on sends
// 2^step frozen blocks to the opponent as it ends, which are the opponent's received blocks.
#pragma once

#include <cstdint>
#include <vector>

// The stacks' heights are taken every this many ticks of play.
constexpr uint32_t stats_heightstep = 35;

struct typeboardstats {
    uint32_t pieces = 0;          // pieces that came into play
    uint32_t sent = 0;            // frozen blocks its chains sent
    uint32_t received = 0;        // frozen blocks the opponent's chains sent it
    uint32_t spells = 0;          // spells its player cast
    uint16_t longestchain = 0;    // the longest chain of a turn
    std::vector<uint8_t> chains;  // the chain of every finished turn, in order
    std::vector<uint8_t> heights; // rows filled above the floor, every stats_heightstep ticks
};

struct typematchstats {
    uint32_t ticks = 0; // ticks of play: paused ones and those once a board lost do not count
    int16_t boards = 2; // 1 in practice
    int16_t rows = 0;   // a board's rows, hidden ones included: the tallest a stack can be
    typeboardstats board[2];
};

// The statistics of the match being played or the last one played.
extern typematchstats match_stats;

// A match begins (after level_init): the statistics start from nothing.
void stats_begin(void);
// After every tick of the match loop: the state is read.
void stats_aftertick(void);
// A spell was cast by player owner (0 left, 1 right).
void stats_spellcast(int16_t owner, int16_t type);
// The match is over: nothing more is gathered.
void stats_end(void);

// Pieces per minute of play of one board (0 before any tick of play).
double stats_piecesperminute(const typematchstats &stats, int side);
// The rows filled above a board's floor (0 for an empty board).
int16_t stats_height(int side);
