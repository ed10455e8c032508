// The CPU opponent: scoring a trial placement with a chain simulation, choosing the move by
// the difficulty of its level and playing it through the player's own keys.
#pragma once

#include <cstdint>

struct typeboard;
struct typeplayer;

struct GameScore {
    int16_t NumberOfAvalanches;
    int16_t NumberOfBlocksRemoved;
    int16_t AmountOfPowerUpsGained[4];
    int16_t HeightOfMiddleColumn;
    int16_t NumberOfAvalancheWillBes;
    int16_t NumberOfBlocksOfTwo;
    int16_t NumberOfAvalancheChains; // not used
    int16_t i;                       // column of the placement
    int16_t j;                       // rotation 0..2
};

// Scores the board as it will be once the chain the placement starts has run out (played on a
// private copy; the board is only read). Fills all but NumberOfAvalancheChains, i and j. When
// the copy cannot be allocated every count is 0, so the placement ranks behind analysed ones.
void board_analyze(typeboard *board, GameScore *score);
// Nonzero when row 3 of the column is empty (a column that tall cannot be passed).
int16_t can_add(typeplayer *player, int16_t col);
// Writes the current piece, turned by rot (0..2 rotate-down presses), on top of the column of
// the real board: 1 when written, 0 (board untouched) when rows 0..2 of the column are not free.
int16_t add_piece(typeplayer *player, int16_t col, int16_t rot);
// Takes the three top blocks of the column off again (after a successful add_piece).
void remove_piece(typeplayer *player, int16_t col);
// Nonzero when first ranks ahead of max; a full tie is a fresh random draw at every call.
int16_t BetterOne(typeplayer *player, GameScore *first, GameScore *max);
// scores[index] = newScore.
void insert_into_scores(GameScore newScore, GameScore *scores, int16_t index, typeplayer *player);
// Sorts the first index entries best first (by BetterOne).
void sort_scores(typeplayer *player, int16_t index, GameScore *scores);
// Plans the move for a piece just spawned.
void cpu_getmove(typeplayer *player);
// Presses and releases the player's keys for this tick.
void cpu_applymove(typeplayer *player);

// Tries the current piece in every reachable column and rotation, in the order the CPU does
// (from the middle column rightwards, then leftwards, each sweep ending at the first column too
// tall to pass), and scores each; the board is as before afterwards. scores must hold three
// entries per board column. Returns the number of entries filled, in the order tried.
int16_t cpu_trymoves(typeplayer *player, GameScore *scores);
// The rank (0..9) that a percent draw p (0..99) selects on the difficulty row of the level;
// levels outside 0..16 play as the nearest of them.
int16_t cpu_rank(int16_t level, int32_t p);
