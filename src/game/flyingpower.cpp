/*
 * Carries power-up symbols across the screen to their owner's meter and credits the energy on
 * arrival, not at launch. Adding one fixes its target from the layout and puts it on the list in
 * generalinfo; each tick then tests for arrival, steers anew and moves it. Drawing only reads the
 * symbols.
 */
#include "game/flyingpower.h"

#include <cstdlib>

#include "engine/graphx.h"
#include "engine/sound.h"
#include "game/board.h"

namespace {

constexpr uint16_t fullenergy = 100;

// Points the symbol at its target at the flying speed.
void steer(typeflyingpower *f) {
    int16_t a = myarctan((int16_t)(f->targetx - f->x), (int16_t)(f->targety - f->y));
    f->dx = (int16_t)(mycos(a) * (float)generalinfo.flyingspeed);
    f->dy = (int16_t)(mysin(a) * (float)generalinfo.flyingspeed);
}

} // namespace

void flyingpower_add(int16_t x, int16_t y, int16_t type, int16_t owner, int16_t power) {
    // Only the four power-up kinds of the two players have a meter to fly to.
    if (type < 0 || type > 3 || owner < 0 || owner > 1) return;
    typeflyingpower f;
    f.x = x;
    f.y = y;
    f.targetx = generalinfo.power[owner][type].x;
    f.targety = generalinfo.power[owner][type].y;
    f.phasex = 0;
    f.phasey = 0;
    f.powerup = type;
    f.owner = owner;
    f.power = power;
    // Needs position and target set first, and fills dx and dy, the last fields still unset.
    steer(&f);
    addnode(&f, &generalinfo.flyingpower, sizeof f);
    sound_play(sfx_powerfly, player_pan(&player[owner]));
}

int16_t flyingpower_update(typeflyingpower *f) {
    // The distance is the sum of both axes; the slack matters because a step can cover two pixels
    // on an axis and jump over the exact target.
    if (abs(f->x - f->targetx) + abs(f->y - f->targety) <= 3) {
        uint16_t &energy = player[f->owner & 1].energy[f->powerup & 3];
        // Summed in 32 bits so that a negative result is clamped to 0 instead of wrapping.
        int32_t e = (int32_t)energy + f->power;
        // True only on the crossing: 95 plus 10 stores 100 and sounds full, while a meter already
        // at 100 gets the ordinary sound.
        const bool filled = energy < fullenergy && e >= fullenergy;
        energy = (uint16_t)(e > fullenergy ? fullenergy : e < 0 ? 0 : e);
        sound_play(filled ? sfx_meterfull : sfx_powerin, player_pan(&player[f->owner & 1]));
        return 1;
    }
    steer(f);
    // Whole pixels move x and the remainder stays in 0..1023, also leftwards: from phase 0, dx
    // -1500 gives -2 pixels and phase 548.
    f->phasex = (int16_t)(f->phasex + f->dx);
    f->x = (int16_t)(f->x + (f->phasex >> 10));
    f->phasex = (int16_t)(f->phasex & 1023);
    f->phasey = (int16_t)(f->phasey + f->dy);
    f->y = (int16_t)(f->y + (f->phasey >> 10));
    f->phasey = (int16_t)(f->phasey & 1023);
    return 0;
}

void updateflyingpowers(typenode **list) {
    // Points at the list head or a node's next field, so removing the first symbol needs no
    // special case.
    typenode **link = list;
    while (*link != nullptr) {
        typenode *node = *link;
        if (flyingpower_update((typeflyingpower *)node->current))
            deletenode(node, link); // *link is the cell: it goes at once, the walk goes on
        else
            link = &node->next;
    }
}

void flyingpower_draw(typeflyingpower *f, uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    // A symbol partly off the screen is not drawn.
    if (f->x < 0 || f->x >= 319 - g.powerupwidth || f->y < 0 || f->y >= 199 - g.powerupheight)
        return;
    const uint8_t *pixels = frame_pixels(g.powerup_images[f->powerup & 3]);
    if (pixels == nullptr) return;
    plotmaskedimage(f->x, f->y, g.powerupwidth, g.powerupheight, 0, g.masked_color, pixels,
                    destination);
}

void drawflyingpowers(typenode *list, uint8_t *destination) {
    for (typenode *n = list; n != nullptr; n = n->next)
        flyingpower_draw((typeflyingpower *)n->current, destination);
}
