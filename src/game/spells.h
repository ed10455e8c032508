// The spell kinds (costs, victims, records, behaviours), casting and paying, the queue and the
// list of spells in action on each player, and every kind's behaviour.
//
// Durations are frames of the 70 Hz display.
#pragma once

#include <cstdint>

#include "../engine/misc.h"

enum typeexchangestatus : int16_t { ex_waiting = 0, ex_moving = 1 };

struct typedefaultspell {
    int16_t type;   // the kind
    int16_t victim; // the player the spell acts on
};
struct typewaterfallspell : typedefaultspell {
    int16_t time;
    int16_t y; // the water line's offset below the top of the board
};
struct typefiretonguespell : typedefaultspell {
    int16_t x, phasex, dx, ax;
    int16_t row;
};
struct typecolorsspell : typedefaultspell {
    uint16_t countdown;
    int16_t diffcolors;
};
struct typesinkspell : typedefaultspell {
    uint16_t countdown;
    int16_t col;
};
struct typenorotatespell : typedefaultspell {
    uint16_t countdown;
    uint8_t key1, key2;
};
struct typeexchangespell : typedefaultspell {
    int16_t x0, x1;
    typeexchangestatus status;
    int16_t exchanged;
};
struct typefastpiecespell : typedefaultspell {
    int16_t lsd, hsd;
    uint16_t countdown;
};
struct typetimerspell : typedefaultspell {
    uint16_t countdown;
};

union typespell {
    int16_t type;
    typedefaultspell _default;
    typewaterfallspell waterfall;
    typefiretonguespell firetongue;
    typecolorsspell colors;
    typesinkspell sink;
    typenorotatespell norotate;
    typeexchangespell exchange;
    typefastpiecespell fastpiece;
    typetimerspell timer;
};

extern int16_t spell_size[30];
extern int16_t spell_cost[30][4];
extern void (*spell_init[30])(typespell *spell);
extern int16_t (*spell_update[30])(typespell *spell);
extern void (*spell_draw[30])(typespell *spell, uint8_t *destination);
extern int16_t spell_white_or_black[30]; // 0 acts on the caster, 1 on the opponent
extern int16_t spell_synchronus[30];     // 1: the victim gets no new piece meanwhile

struct typeplayer;

// Fills the seven tables. Once, from initall.
void initspells(void);
// Sets the player's spell_approved for its five slots.
void spell_check(typeplayer *thisplayer);
// Pays and queues a spell on its victim; null when refused (short energy glitters).
typespell *spell_add(int16_t owner, int16_t type);
// Starts the queued spells that can start; 1 when the player must get no piece this tick.
int16_t castspells(typeplayer *player);
void updatespells(typeplayer *player);
void drawspells(typeplayer *player, uint8_t *destination);
// The column of queued spell icons from (x, y) down.
void drawstack(int16_t x, int16_t y, typenode *spells, uint8_t *destination);
