// Blocks, boards and the cells of pieces, matching, explosion and the fall of loose blocks, the
// drawing of blocks and boards, and the game image set; the player's record (its state machine
// is game/player.h).
//
// Units: screen pixels (x right, y down); board cells (i, j) = (column, row), rows counted from
// the top, eight hidden rows above the visible field and a floor row of untouchable frozen
// blocks below it. A tick is one updateall. Speeds are 1/1024 pixel per tick, accelerations
// 1/1024 pixel per tick per tick, the fraction carried in a 10-bit phase.
#pragma once

#include <cstdint>

#include "engine/misc.h"

enum : uint8_t {
    color_frozen = 14, // a frozen block (sent by the opponent; also the floor row)
    color_empty = 15,  // an empty cell, whatever its other fields hold
};

// One cell of a board or a piece: 32 bits, copied as one unit.
struct typeblock {
    uint32_t color : 4;       // 0..13 a colour, 14 frozen, 15 empty
    uint32_t image : 4;       // link mask: 1 right, 2 above, 4 left, 8 below of the same colour
    uint32_t powerup : 8;     // 0..3 the power-up carried, 255 none
    uint32_t countdown : 8;   // 255 idle, otherwise ticks left before the block explodes
    uint32_t melayes : 1;     // the joint overlay is drawn at the top-left corner
    uint32_t untouchable : 1; // the floor row: never explodes
    uint32_t unused : 6;
};
static_assert(sizeof(typeblock) == 4, "a cell is one 32-bit unit");

// A cell with nothing in it, and a frozen block (sent by the opponent, and the floor row).
constexpr typeblock block_empty = {color_empty, 0, 255, 255, 0, 0, 0};
constexpr typeblock block_frozen = {color_frozen, 0, 255, 255, 0, 0, 0};
inline bool block_isempty(typeblock b) {
    return b.color == color_empty;
}
// A block that takes part in lines and links: neither empty nor frozen.
inline bool block_iscoloured(typeblock b) {
    return b.color != color_empty && b.color != color_frozen;
}

constexpr int16_t board_hiddenrows = 8;  // rows 0..7 lie above the visible field
constexpr int16_t board_resttime = 70;   // ticks a resting piece waits before it is fixed
constexpr int16_t board_slabrows = 5;    // most rows of frozen blocks that arrive at once
constexpr int16_t board_clearedrows = 5; // rows 0..4 are emptied at the end of every turn
constexpr uint32_t board_maxscore = 999999999;

struct typeboard {
    typeblock blocks[30][59]; // [column][row]
    int16_t x, y;             // board: screen position of cell (0, 0); piece shape: offset
    int8_t width, height;     // columns and rows in use (the floor is row `height`)
};

enum typepiecestatus : int16_t {
    piece_descending = 0, // under the player's control
    piece_falling = 1,    // dropped or a falling group: accelerating, no control
    piece_sticking = 2,   // resting, counting down to being fixed
};

struct typepiece {
    typepiecestatus status;
    typeboard shape;     // the cells; shape.x, shape.y the pixel offset from the board origin
    int16_t dy;          // current downward speed
    int16_t ay;          // current acceleration (0 while descending)
    int16_t lsd;         // descent speed
    int16_t hsd;         // descent speed while the fast key is held
    int16_t fa;          // acceleration of a dropped or falling piece
    int16_t phase;       // sub-pixel fraction of y, 0..1023
    int16_t sticktime;   // ticks resting; fixed at 70
    int16_t rotateshift; // rotation animation progress in pixels (+ up, - down), 0 when none
};

enum typegamestat : int16_t {
    game_idle = 0,
    game_pause = 1,
    game_piece = 2,
    game_collapsing = 3,
    game_over = 4,
    game_winner = 5,
};

// The CPU player's plan.
struct player_ai {
    int16_t col;       // target column
    int16_t rotate;    // rotate-down presses still to make (negative: rotate-up)
    int16_t spell;     // not used
    int16_t level;     // difficulty level 0..16
    int16_t prevcol;   // the piece's column at the previous action
    int16_t countdown; // ticks before the next action
    int16_t willfall;  // nonzero once the drop is decided
    int16_t spelluse[5];
};

struct typeplayer {
    int16_t index; // 0 left, 1 right; the opponent is player[index ^ 1]
    uint32_t score;
    uint16_t avalanchlevel; // chain level of the current turn
    int16_t noofcolors;
    int16_t spellavailable[5];
    uint16_t energy[4];
    int16_t spellinuse[30];
    int16_t spellsinaction;
    int16_t spell_approved[5];
    typenode *spells;        // spells in action against this player
    typenode *spellsqueuing; // spells aimed at this player, not started yet
    int16_t blocksonway;     // frozen blocks waiting to drop onto this board
    int16_t onwaylock;       // nonzero while the opponent's chain runs
    uint8_t key_right, key_left, key_rotateup, key_rotatedown, key_fall, key_fast;
    uint8_t key_spell[5];
    typegamestat gamestat;
    int16_t nextpieceon;
    typeblock nextpiece[3]; // top block first
    int16_t controller;     // 1 the keyboard, 0 the CPU
    player_ai playerai;
    typepiece piece;
    typeboard board;
};

struct typecoord {
    int16_t x, y;
};

enum typecassette : int16_t { none = 0, record = 1, playback = 2 };

struct typegeneralinfo {
    int16_t blockwidth, blockheight;
    int16_t talyeesawidth, talyeesaheight;
    int16_t powerupwidth, powerupheight;
    int16_t linkwidth, linkheight;
    int16_t spellwidth, spellheight;
    int16_t characterwidth, characterheight; // not used
    int16_t borderthick;
    int16_t infinitywidth, infinityheight;
    int16_t winner_width, winner_height;
    int16_t loser_width, loser_height;
    uint8_t *boardandborder; // background, frame and every resting block; kept cell by cell
    uint8_t *patch;          // blockwidth x blockheight scratch for erasing one cell
    char bgfile[34];         // the level's background picture
    // Images: circular typeframe lists (the head is the current frame).
    typenode *block_images[16][16]; // [color][link mask]
    typenode *block_talyeesa[16];
    typenode *frozen_image[3]; // [0] one waiting block, [1] a frozen block / a row, [2] 5 rows
    typenode *infinity_image;
    typenode *powerup_images[4];
    typenode *spell_images[30];
    typenode *link_image;
    typenode *border_left, *border_right, *border_top, *border_bottom;
    typenode *border_topleft, *border_topright, *border_bottomleft, *border_bottomright;
    typenode *winner_word, *loser_word;
    uint8_t block_color[16]; // particle colour per block colour
    uint8_t masked_color;    // transparent colour of the image set
    typecoord scoreword[2];
    typecoord score[2];
    typecoord nextpiece[2];
    typecoord power[2][4];
    typecoord spell[2][5];
    typecoord link;
    typecoord powermeter[2][4];
    typecoord spellstatus[2];
    typecoord spellstack[2];
    uint32_t scorevalue[2]; // the score as shown, counting towards the real one
    int16_t meterwidth, meterheight;
    int16_t metervalue[2][4];
    uint8_t metercolor1, metercolor2;
    uint8_t metercolors[100];
    // The match's own (names into game/matchstate.h: a snapshot holds them).
    typenode *&flyingpower;
    int16_t &gamepause;
    int16_t &fastforward;
    int16_t &gametype; // 0 scenario, 1 two players, 2 practice
    typecassette cassette;
    int16_t doredraw;
    int16_t flyingspeed;
    int16_t maxspeed;
};

// A play aid of ours, off unless the settings turn it on: a faint outline where the falling
// piece of a player at the keys would land. It is drawn only; no rule or state depends on it.
extern bool board_landingshadow;

// Names into the match's state (game/matchstate.h).
extern typeplayer (&player)[2];
inline typeplayer *player_opponent(typeplayer *p) {
    return &player[(p->index ^ 1) & 1];
}
extern typegeneralinfo generalinfo;
// Unpaused ticks since the match started.
extern uint32_t &globalcounter;

// Block sizes as divisors: an image set that failed to load leaves them 0, and the board
// arithmetic must still never divide by zero.
inline int16_t board_blockw() {
    return generalinfo.blockwidth > 0 ? generalinfo.blockwidth : 1;
}
inline int16_t board_blockh() {
    return generalinfo.blockheight > 0 ? generalinfo.blockheight : 1;
}
// The screen position of cell (i, j) of a board.
inline int16_t board_cellx(const typeboard *board, int i) {
    return board->x + i * generalinfo.blockwidth;
}
inline int16_t board_celly(const typeboard *board, int j) {
    return board->y + j * generalinfo.blockheight;
}

// --- Piece generation and control ---

// A random block of one of n colours, 4 in 10 carrying a power-up.
void generateone(typeblock *block, int16_t n);
// The piece becomes a group of blocks falling from its shape's y with no player control (an
// arriving slab, a spell's frozen rows): `width` columns from the board's left edge.
void piece_startfalling(typepiece *piece, int8_t width);
// Copies a resting piece into the board: 0 nothing more; 1 loose blocks fall (the piece holds
// them); 2 matches were marked.
int16_t fix(typepiece *piece, typeboard *board);

// --- Matching, explosion and collapse ---

// Marks the line of three centred on (i, j) in direction (isign, jsign) when it matches.
int16_t column_check(typeboard *board, int16_t i, int16_t j, int16_t isign, int16_t jsign);
// All four directions at every cell; 1 when any line matched.
int16_t columns_check(typeboard *board);
void block_collapse(typeblock *block, int16_t countdown);
// The explosion effect, the erase from the board picture, the cell made empty.
void block_explode(typeblock *block, int16_t x, int16_t y, int16_t avalanchlevel);
// Lifts every loose block into the piece as one rigid falling group; 1 when any was found.
int16_t completefalling(typepiece *piece, typeboard *board);
void putglitter(int16_t i, int16_t j, typepiece *piece, typeboard *board);

// --- A player's board ---

// The stereo position of the player's sounds: the centre of its board on the screen.
int16_t player_pan(const typeplayer *player);
// The board is past 80 % full: its stack of resting blocks (from the highest row holding a block
// down to the floor) fills more than four fifths of the visible rows.
bool board_danger(const typeboard *board);

// --- Drawing ---

void block_draw(int16_t x, int16_t y, typeblock cell, uint8_t *destination);
// The cell without its top k lines, at (x, y).
void block_drawtop(int16_t x, int16_t y, int16_t k, typeblock cell, uint8_t *destination);
// The cell clipped to the rows between ceiling and ground.
void block_drawspecial(int16_t x, int16_t y, int16_t ceiling, int16_t ground, typeblock cell,
                       uint8_t *destination);
// Recomputes the cell's links and joint flag; redraws it into boardandborder when they changed.
void block_setimage(int16_t i, int16_t j, typeboard *board);
void piece_draw(typeboard *board, typepiece *piece, uint8_t *destination);
// Every visible resting cell and the board's top and bottom edges.
void board_draw(typeboard *board, uint8_t *destination);
void blocksonway_draw(int16_t x, int16_t y, int16_t count, uint8_t *destination);

// --- The game image set ---

// Cuts every picture of a match from "images\images.pcx" as "images\images.ini" lists them.
void loadimages(void);
void deleteimages(void);
