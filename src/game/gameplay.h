// The match: start-up of the whole game, a match's set-up and frame loop, level records, the
// walk through the scenario, flying power-ups and the key configuration.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/misc.h"

struct typeplayer;      // game/board.h
struct typematchrecord; // game/matchrecord.h
struct typematchstart;  // game/matchrecord.h

// A power-up symbol flying from an exploded block to its owner's energy meter.
struct typeflyingpower {
    int16_t x, y;
    int16_t targetx, targety;
    int16_t phasex, phasey;
    int16_t dx, dy;
    int16_t powerup;
    int16_t owner;
    int16_t power;
};

// One 64-byte level record (read field by field, little-endian).
struct typelevelheader {
    int16_t lsd, hsd, fa;
    int16_t cpulevel;
    int16_t spellavailable[2][5]; // the left player's five slots, then the right player's
    int16_t noofcolors;
    char bgfile[34]; // zero-terminated in memory even when the record's 34 bytes hold none
};

// --- Match loop ---

// Prepares the whole game once at program start.
void initall(void);
void level_init(void);
void level_end(void);
// One tick: pause and fast-play keys, the players, particles, flying power-ups, animations.
void updateall(void);
void updateallimages(void);
// One frame: compose, wait for the retrace (a replay's key bytes of the frame arrive then) and
// show.
void drawall(void);
// The frame composed into the back buffer, without the wait and the copy to the screen.
void drawmatch(void);
void drawborder(uint8_t *destination);
void redrawboardandborder(uint8_t *destination);
// Plays one match of a kind (0 scenario, 1 two players, 2 practice): 0 left without a result,
// 1 the left player won, 2 the left player lost.
int16_t level_play(int16_t gametype);
// The match loop of level_play from a start record: live into *record (replay null), or a replay
// of *replay (see matchrecord.h). Returns what level_play returns.
int16_t match_play(typematchrecord *record, const typematchrecord *replay);

// What match_play's frame loop carries from frame to frame.
struct typematchloop {
    typenode *held;    // the components set apart while the match plays (gui_hold)
    int16_t result;    // level_result of the last frame
    int16_t linger;    // a demo's frames still to show after its result
    bool leftbyitself; // Enter after the result, or the end of a demo's linger, pressed Esc
};
// The pieces of match_play, for a frame loop of its own (a network match): the set-up of a match
// from its start (with capture null the start is given whole: its clock seeds the match and its
// keys and key states are applied; else the clock read now and the keys in force go into
// *capture), the end of every frame (after its ticks and its key bytes: the result, a practice
// restart, the leaving), and the tear-down, which returns the result.
void match_begin(const typematchstart *start, typematchstart *capture, typematchloop *loop);
void match_frameend(typematchloop *loop);
int16_t match_finish(const typematchstart *start, typematchloop *loop);
// Record n (from 1) of "levels.lvl" played at once as a match of kind 0, scores and energies
// from 0: the right player is the CPU at the record's level, and with demo the CPU plays the
// left board too, at the same level, and the match leaves by itself three seconds after its
// result. -1 (nothing played) when the record cannot be read, else level_play's outcome;
// *resultticks (may be null) gets the ticks played until the result, or all of them.
int16_t level_playcpu(int16_t n, bool demo, uint32_t *resultticks);
// The ticks of one displayed frame of level_play: 1, 3 with fast play on, 7 while Tab is also
// held. Returns how many ran.
int16_t level_frameticks(void);
// The frame's result, tested after it is drawn: 1 the right player lost (tested first, so the
// left one wins when both lose together), 2 the left player lost, 0 none. The other player
// becomes the winner. A practice loss is no result (0).
int16_t level_result(void);
// Practice after a loss: the board starts again on "pracitce.lvl", score and energy kept.
void practice_restart(void);

// --- Level records ---

// Applies record n (from 1) of an open level file: 1 when read, 0 (nothing changed) otherwise.
int16_t level_load(FILE *file, int16_t n);
// Applies a level record's 64 bytes to both players, the CPU and the background.
void level_apply(const uint8_t record[64]);
// The record's fields from its 64 bytes (bgfile always terminated).
void level_parse(const uint8_t record[64], typelevelheader *header);

// --- Scenario ---

// Moves the scenario file to just after the n-th "level" tag; returns how many were missing.
int16_t level_seek(FILE *file, int16_t n);
// Plays the scenario from the file's position: level n, levels reached m (saved when it grows).
void scenario_play(FILE *file, int16_t *n, int16_t *m);

// --- Flying power-ups ---

void flyingpower_add(int16_t x, int16_t y, int16_t type, int16_t owner, int16_t power);
int16_t flyingpower_update(typeflyingpower *f);
void updateflyingpowers(typenode **list);
void flyingpower_draw(typeflyingpower *f, uint8_t *destination);
void drawflyingpowers(typenode *list, uint8_t *destination);

// --- Key configuration ---

// The eleven keys of a player in the order of "config.ini" and of the controls screen: right,
// left, rotate up, rotate down, fast descent ("down"), drop ("fall"), the five spells.
void player_keys(typeplayer *player, uint8_t *keys[11]);
// Reads both players' keys from "config.ini" (a missing file changes nothing).
void loadconfig(void);
// Rewrites "config.ini" as a whole (the old file stays whole when the write fails).
void writeconfig(void);
// The controls screen of player p (0 left, 1 right).
void definekeys(int16_t p);
