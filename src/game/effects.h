// Particles: short-lived decorations drawn over the match (bullets, glitter, stars, shines,
// bubbles, sparkles), one global list, dispatched by kind. They have no effect on the game.
//
// Positions are screen pixels; velocities 1/1024 pixel per frame, accelerations 1/1024 pixel
// per frame per frame, the fraction in phasex / phasey.
#pragma once

#include <cstdint>

#include "engine/misc.h"

enum effecttype : int16_t {
    _bullet = 0,
    _glitter = 1,
    _star = 2,
    _shine = 3,
    _bubble = 4,
    _sparkle = 5,
};

struct typedefault {
    effecttype type;
    int16_t x, y;
    int16_t dx, dy;
    int16_t phasex, phasey;
    int16_t ax, ay;
    int16_t timeout; // updates left; removed at the update that finds it 0
    uint8_t color;   // palette index; for sparkles the row of the sparkle sheet
};

struct typeglitter : typedefault {
    int16_t shape;        // picture 0..3
    int16_t phaseshape;   // updates until the next picture
    int16_t cx;           // centre x of the swing
    int16_t amplitude;    // not read
    int16_t omegasquared; // stiffness of the swing
};

struct typebullet : typedefault {
    int16_t phaseshape;
    int16_t shape;
};

struct typeshine : typedefault {
    int16_t phaseshape;
    int16_t shape;
    int16_t length; // arm length in pixels
};

struct typesparkle : typedefault {
    int16_t phaseshape;
    int16_t shape; // picture 0..7, 8 = finished
};

union typeeffect {
    effecttype type;
    typedefault _default;
    typeglitter glitter;
    typebullet bullet;
    typeshine shine;
    typesparkle sparkle;
};

extern typenode *effects;
extern int16_t noofeffects; // never above 1000
extern int16_t effect_size[10];
extern uint8_t *sparkle_image[8][8]; // [row][picture], 13 x 13 each
extern uint8_t sparkle_masked;

// Fills the kind tables and cuts the sparkle pictures. At the start of every match.
void initeffects(void);
// Frees the sparkle pictures. At the end of every match, after removealleffects.
void endeffects(void);
// Appends a copy of the particle; null when 1000 live.
typeeffect *effect_add(typeeffect *effect);
// Moves every particle one frame and removes those that left the screen or timed out.
void updateeffects(void);
void draweffects(uint8_t *destination);
void removealleffects(void);
// While held, no particle is made and none moves (the random draws of a burst are still made):
// a network match holds them while it plays frames again, so the particles keep showing the
// frames as they were first drawn.
void effects_hold(bool held);
void default_update(typedefault *_default);

void glitter_add(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t color, int16_t n);
void bullet_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n);
void star_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n);
void shine_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n);
void bubble_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n);
void sparkle_add(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t color, int16_t n);
