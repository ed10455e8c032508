// The power-ups in flight: the symbol of a power-up that exploded flies from its block to its
// owner's energy meter of that kind, which it fills as it arrives.
#pragma once

#include <cstdint>

#include "engine/misc.h"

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

// A power-up of type 0..3 of owner (0, 1) sets out from (x, y), worth power.
void flyingpower_add(int16_t x, int16_t y, int16_t type, int16_t owner, int16_t power);
// One tick of a symbol: 1 when it has reached its meter (and filled it), else 0.
int16_t flyingpower_update(typeflyingpower *f);
// One tick of every symbol of the list; those that arrived leave it.
void updateflyingpowers(typenode **list);
void flyingpower_draw(typeflyingpower *f, uint8_t *destination);
// Every symbol of the list (one partly off the screen is not drawn).
void drawflyingpowers(typenode *list, uint8_t *destination);
