// A player: the next piece and its control, the frozen blocks that arrive, the collapse of the
// lines a turn made, the state machine of a turn, and the drawing of everything of the player's
// that changes from frame to frame.
#pragma once

#include <cstdint>

struct typeplayer; // game/board.h

// Spawns the next piece from the preview, or ends the player's game when the spawn cell is full.
void generatenext(typeplayer *player);
// Starts the arrival of the waiting frozen blocks as a slab, or ends the player's game.
void player_blockfall(typeplayer *player);
// One tick of the moving piece: 0 moving; 1 gone or landed with nothing more; 2 landed and a
// loose group falls in its place; 3 landed and matches were marked.
int16_t piece_update(typeplayer *player);
// One tick of the countdowns and explosions; 1 when no countdown ran (the collapse is over).
int16_t continuecollapsing(typeplayer *player);
void player_init(typeplayer *player);
// One tick of a player's state machine.
void player_update(typeplayer *player);
// Everything of player p that changes from frame to frame.
void player_draw(int16_t p, uint8_t *destination);
