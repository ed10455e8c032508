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

void board_analyze(typeboard *board, GameScore *score);
int16_t can_add(typeplayer *player, int16_t col);
int16_t add_piece(typeplayer *player, int16_t col, int16_t rot);
void remove_piece(typeplayer *player, int16_t col);
int16_t BetterOne(typeplayer *player, GameScore *first, GameScore *max);
void insert_into_scores(GameScore newScore, GameScore *scores, int16_t index, typeplayer *player);
void sort_scores(typeplayer *player, int16_t index, GameScore *scores);
// Plans the move for a piece just spawned.
void cpu_getmove(typeplayer *player);
// Presses and releases the player's keys for this tick.
void cpu_applymove(typeplayer *player);
