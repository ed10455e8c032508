// The spell kinds (costs, victims, records, behaviours), casting and paying, the queue and the
// list of spells in action on each player, and every kind's behaviour.
//
// Durations are frames of the 70 Hz display.
#pragma once

#include <cstdint>

#include "engine/misc.h"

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

// The kind numbers: level files name a slot's spell by them.
enum : int16_t {
    kind_nothing = 0,
    kind_waterfall = 1,
    kind_firetongue = 2,
    kind_manycolors = 3,
    kind_fewcolors = 4,
    kind_nopowers = 5,
    kind_removeall = 6,
    kind_opensink = 7,
    kind_seal = 8,
    kind_norotate = 9,
    kind_addrow = 10,
    kind_exchange = 11,
    kind_fastpiece = 12,
    kind_hidenext = 13,
    kind_reversekeys = 14,
    kind_rasp = 15,
    noofspellkinds = 16, // kinds 16..29 have table entries but no behaviour and are never cast
};

extern int16_t spell_size[30];
extern int16_t spell_cost[30][4];
extern void (*spell_init[30])(typespell *spell);
extern int16_t (*spell_update[30])(typespell *spell);
extern void (*spell_draw[30])(typespell *spell, uint8_t *destination);
extern int16_t spell_white_or_black[30]; // 0 acts on the caster, 1 on the opponent
extern int16_t spell_synchronus[30];     // 1: the victim gets no new piece meanwhile

// Direction of each player's next fire tongue (1 left to right, -1 right to left); starts at
// {1, -1} and lives for the whole run, flipped at every fire tongue start.
extern int16_t (&dir)[2]; // a name into the match's state (game/matchstate.h)

struct typeplayer;

// Fills the seven tables. Once, from initall.
void initspells(void);
// Sets the player's spell_approved for its five slots (0 for a slot whose kind is not 0..15).
void spell_check(typeplayer *thisplayer);
// Pays and queues a spell on its victim; null when refused: the victim has lost, energy is short
// (each short kind glitters) or the kind is not 0..15 (no sign at all).
typespell *spell_add(int16_t owner, int16_t type);
// Starts the queued spells that can start; 1 when the player must get no piece this tick.
int16_t castspells(typeplayer *player);
// One frame of every spell in action on the player; removes those that ended.
void updatespells(typeplayer *player);
// The visible part of every spell in action on the player.
void drawspells(typeplayer *player, uint8_t *destination);
// The column of queued spell icons from (x, y) down.
void drawstack(int16_t x, int16_t y, typenode *spells, uint8_t *destination);
