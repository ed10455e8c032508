// The state of the match being played: everything a frame reads or writes that a later frame
// depends on, gathered in one record, so that a snapshot is a copy of it (and of the lists it
// holds) and nothing can be left out by accident. A global that a tick writes belongs here.
//
// The design's names are names into it: `player`, `globalcounter` (board.h), `dir` (spells.h),
// and generalinfo's `gametype`, `gamepause`, `fastforward` and `flyingpower`.
//
// Two more pieces of a match live in the engine, below the game, and a snapshot copies them
// beside this record: the key states and timers (`keyboard`) and the random generator's state.
//
// Outside, because they only draw or sound and no later frame reads them back: the particles
// (effects.h), the board picture (generalinfo.boardandborder, redrawn after a load), the images'
// current animation frames, the score and meters as shown (generalinfo.scorevalue, metervalue,
// counting towards the real ones as frames are drawn), generalinfo.doredraw, the fonts, the
// sounds (and which danger and result sounds were heard), and the statistics gathered
// (matchstats.h), which only watch.
#pragma once

#include <cstdint>

#include "game/board.h"

// The frame loop's own part.
struct typematchloop {
    uint32_t frame;       // frames played since the start (stepped and given their inputs)
    int16_t result;       // the result the end of the last frame found (level_result)
    int16_t linger;       // a demo's frames still to show after its result
    bool leftbyitself;    // Enter after the result, or the end of a demo's linger, pressed Esc
    bool left;            // the match was left: no frame follows
    int32_t resultframes; // frames ended since the result (-1: none yet)
    uint32_t resultticks; // globalcounter as the result was first found
};

struct typematchstate {
    typeplayer player[2];
    uint32_t globalcounter; // unpaused ticks since the match started
    int16_t dir[2];         // per board: the side the next fire tongue starts from
    int16_t gametype;       // 0 against the CPU, 1 two players, 2 practice
    int16_t gamepause, fastforward;
    typenode *flyingpower; // the power-ups in flight
    bool demo;             // the CPU plays the left board too; the match leaves by itself
    typematchloop loop;
};

extern typematchstate matchstate;
