// The match: start-up of the whole game, a match's set-up and the steps of its frames, level
// records, the walk through the scenario and flying power-ups.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/misc.h"

struct typeplayer;     // game/board.h
struct typematchstart; // game/matchrecord.h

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
// One frame: compose, wait for the retrace and show.
void drawall(void);
// The frame composed into the back buffer, without the wait and the copy to the screen.
void drawmatch(void);
void drawborder(uint8_t *destination);
void redrawboardandborder(uint8_t *destination);
// The seed of the next level_init: this clock reading instead of the host clock's (a match
// begun from a start record seeds from its clock).
void level_seedwith(uint32_t clock);
// The set-up of a match of a kind (0 against the CPU, 1 two players, 2 practice) from the state
// in force: who plays each board, the kind's level file ("2players.lvl", "practice.lvl"; the
// CPU's level is applied already), the scores and energies it resets; then its start taken into
// *start, with the keys of "config.ini", the key states as they are and the host clock's reading.
// demo: the CPU plays the left board too; level: the record of "levels.lvl" played (0: none).
void level_start(int16_t gametype, bool demo, int16_t level, typematchstart *start);
// Record n (from 1) of "levels.lvl" set up as a match against the CPU, scores and energies from
// 0, into *start (with demo the CPU plays the left board too, at the record's level); false
// (nothing changed) when the record cannot be read. *leftlevel gets the left player's CPU level,
// which the caller gives back to player[0] after the match (a demo plays it at the right one's).
bool level_startcpu(int16_t n, bool demo, typematchstart *start, int16_t *leftlevel);
// The ticks of one displayed frame of a match: 1, 3 with fast play on, 7 while Tab is also
// held. Returns how many ran.
int16_t level_frameticks(void);
// The frame's result, tested after it is drawn: 1 the right player lost (tested first, so the
// left one wins when both lose together), 2 the left player lost, 0 none. The other player
// becomes the winner. A practice loss is no result (0).
int16_t level_result(void);
// Practice after a loss: the board starts again on "pracitce.lvl", score and energy kept (the
// record the start of the match read as it began; with none, the file is read now).
void practice_restart(void);
// The start whose restart record practice_restart applies from now on (null: none).
void practice_restartfrom(const typematchstart *start);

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
// The scenario walked from the file's position to its next level match: the scenes on the way
// are played, *n counts the levels, *m the levels reached (saved when it grows). True when
// level *n is to be played now (its record applied, the rival's score and energies from 0, the
// player's energies capped at 40): the caller plays it as a match of kind 0 and hands its
// outcome to scenario_played. False at the end of the scenario.
bool scenario_next(FILE *file, int16_t *n, int16_t *m);
// The outcome w of level n (level_play's): a loss plays the level again from its "level" tag.
// False when the walk ends here (the level was left, or its tag cannot be found again).
bool scenario_played(FILE *file, int16_t n, int16_t w);
