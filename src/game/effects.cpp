#include "game/effects.h"

#include <cmath>
#include <cstring>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/mystd.h"

typenode *effects = nullptr;
int16_t noofeffects = 0;
int16_t effect_size[10];
uint8_t *sparkle_image[8][8];
uint8_t sparkle_masked = 0;

namespace {

constexpr int16_t maxeffects = 1000;
bool held = false; // effects_hold
// The sparkle sheet: an 8 x 8 grid of 13 x 13 pictures in the top-left corner of the picture,
// one row per colour, eight animation pictures per row.
constexpr int16_t sparklesize = 13;
constexpr int16_t sparklehalf = 6;
constexpr int16_t sparklefinished = 8;
// The rectangle a particle must stay inside; leaving it removes the particle.
constexpr int16_t screenleft = 4, screenright = 315, screentop = 4, screenbottom = 195;

void (*effect_update[10])(typeeffect *effect);
void (*effect_draw[10])(typeeffect *effect, uint8_t *destination);

inline int16_t random16(int32_t k) {
    return (int16_t)randomdraw(k);
}
inline int16_t wrap(int32_t v) {
    return (int16_t)v;
}
// A sine or cosine times an integer, truncated toward zero.
inline int16_t scaled(float f, int32_t k) {
    return (int16_t)(f * (float)k);
}

// Counts the phase down; true on the update that found it 0 (the picture changes then).
inline bool phasedue(int16_t *phaseshape) {
    return (*phaseshape)-- == 0;
}

// --- Glitter: a speck that rises while it swings from side to side ---

void glitter_update(typeeffect *e) {
    typeglitter *g = &e->glitter;
    g->ax = wrap(-g->omegasquared * wrap(g->x - g->cx));
    default_update(g);
    if (phasedue(&g->phaseshape)) {
        g->shape = (int16_t)((g->shape + 1) % 4);
        g->phaseshape = 8;
    }
}

void glitter_draw(typeeffect *e, uint8_t *d) {
    const typeglitter *g = &e->glitter;
    int16_t x = g->x, y = g->y;
    uint8_t c = g->color;
    switch (g->shape) {
    case 0:
        transparentpset(x, y, c, 50, d);
        break;
    case 1:
    case 3:
        transparentpset(x, y, c, 25, d);
        transparentpset(wrap(x + 1), y, c, 50, d);
        transparentpset(wrap(x - 1), y, c, 50, d);
        transparentpset(x, wrap(y + 1), c, 50, d);
        transparentpset(x, wrap(y - 1), c, 50, d);
        break;
    case 2:
        transparentpset(x, y, c, 0, d);
        for (int16_t r = 1; r <= 2; r++) {
            uint8_t t = r == 1 ? 25 : 50;
            transparentpset(wrap(x + r), y, c, t, d);
            transparentpset(wrap(x - r), y, c, t, d);
            transparentpset(x, wrap(y + r), c, t, d);
            transparentpset(x, wrap(y - r), c, t, d);
        }
        break;
    default:
        break;
    }
}

// --- Bullet: one pixel shot out at a random angle and speed, falling ---

void moveonly_update(typeeffect *e) {
    default_update(&e->_default);
}

void bullet_draw(typeeffect *e, uint8_t *d) {
    pset(e->_default.x, e->_default.y, e->_default.color, d);
}

// --- Star: thrown out at an even spread of angles, shrinking once ---

void star_update(typeeffect *e) {
    typebullet *s = &e->bullet;
    default_update(s);
    // The phase is not reloaded: it counts on below zero and the star shrinks only once.
    if (phasedue(&s->phaseshape)) s->shape = (int16_t)(s->shape - 1);
}

void star_draw(typeeffect *e, uint8_t *d) {
    const typebullet *s = &e->bullet;
    int16_t x = s->x, y = s->y;
    uint8_t c = s->color;
    auto row = [&](int16_t dy, int16_t from, int16_t to) {
        horizonline(wrap(x + from), wrap(y + dy), (int16_t)(to - from + 1), c, d);
    };
    if (s->shape == 1) {
        pset(x, wrap(y - 3), c, d);
        row(-2, -1, 1);
        row(-1, -3, 3);
        row(0, -2, 2);
        row(1, -2, 2);
        row(2, -2, -1);
        row(2, 1, 2);
    } else if (s->shape == 0) {
        pset(x, wrap(y - 2), c, d);
        row(-1, -2, 2);
        row(0, -1, 1);
        pset(wrap(x - 1), wrap(y + 1), c, d);
        pset(wrap(x + 1), wrap(y + 1), c, d);
    }
}

// --- Shine: flips between a plus and a cross while it flies and falls ---

void shine_update(typeeffect *e) {
    typeshine *s = &e->shine;
    default_update(s);
    if (phasedue(&s->phaseshape)) {
        s->shape = (int16_t)(s->shape ^ 1);
        s->phaseshape = 10;
    }
}

void shine_draw(typeeffect *e, uint8_t *d) {
    const typeshine *s = &e->shine;
    int16_t x = s->x, y = s->y, l = s->length;
    if (x < l || x > 319 - l || y < l || y > 199 - l) return;
    uint8_t c = s->color;
    if (s->shape == 0) {
        auto plus = [&](int16_t i, bool solid) {
            int16_t px[4] = {wrap(x - i), wrap(x + i + 1), wrap(x + 1), x};
            int16_t py[4] = {y, y, wrap(y + i + 1), wrap(y - i - 1)};
            for (int k = 0; k < 4; k++) {
                if (solid)
                    pset(px[k], py[k], c, d);
                else
                    transparentpset(px[k], py[k], c, 50, d);
            }
        };
        for (int16_t i = (int16_t)(l / 2); i >= 0; i--) plus(i, true);
        for (int16_t i = (int16_t)(l / 2); i <= l - 1; i++) plus(i, false);
    } else if (s->shape == 1) {
        for (int16_t i = 0; i <= 3; i++) {
            int16_t px[4] = {wrap(x - i), wrap(x + i), wrap(x - i), wrap(x + i)};
            int16_t py[4] = {wrap(y - i), wrap(y - i), wrap(y + i), wrap(y + i)};
            for (int k = 0; k < 4; k++) {
                if (i < 2)
                    pset(px[k], py[k], c, d);
                else
                    transparentpset(px[k], py[k], c, 50, d);
            }
        }
    }
}

// --- Bubble: a ring shot out like a bullet ---

void bubble_draw(typeeffect *e, uint8_t *d) {
    const typebullet *b = &e->bullet;
    int16_t x = b->x, y = b->y;
    uint8_t c = b->color;
    horizonline(wrap(x - 1), wrap(y - 3), 3, c, d);
    horizonline(wrap(x - 1), wrap(y + 3), 3, c, d);
    verticalline(wrap(x - 3), wrap(y - 1), 3, c, d);
    verticalline(wrap(x + 3), wrap(y - 1), 3, c, d);
    pset(wrap(x - 2), wrap(y - 2), c, d);
    pset(wrap(x - 2), wrap(y + 2), c, d);
    pset(wrap(x + 2), wrap(y - 2), c, d);
    pset(wrap(x + 2), wrap(y + 2), c, d);
    transparentpset(wrap(x + 1), wrap(y + 1), c, 20, d);
}

// --- Sparkle: a standing animation from the sparkle sheet ---

void sparkle_update(typeeffect *e) {
    typesparkle *s = &e->sparkle;
    if (s->shape == sparklefinished) s->timeout = 0;
    if (phasedue(&s->phaseshape)) {
        s->shape = (int16_t)(s->shape + 1);
        s->phaseshape = 4;
    }
}

void sparkle_draw(typeeffect *e, uint8_t *d) {
    const typesparkle *s = &e->sparkle;
    if (s->shape < 0 || s->shape >= sparklefinished) return;
    // The sheet has eight rows; a record made by hand with another colour still picks one.
    const uint8_t *picture = sparkle_image[s->color & 7][s->shape];
    if (picture == nullptr) return; // its allocation failed at the start of the match
    // The primitives clip what lies past an edge of the surface.
    plotmaskedimage(wrap(s->x - sparklehalf), wrap(s->y - sparklehalf), sparklesize, sparklesize, 0,
                    sparkle_masked, picture, d);
}

// The sheet row a sparkle of block colour c shows: 14 (frozen) picks one at random per
// particle; the colours past the eight rows (8..13 on boards of many colours) reuse the rows
// in turn.
uint8_t sparklerow(uint8_t c) {
    if (c == 14) return (uint8_t)randomdraw(8);
    return (uint8_t)(c % 8);
}

// Template records: bullet, star, shine and bubble fall at 60 with a timeout of 30 (always
// overwritten); glitter and sparkle start from zeros.
template <typename T> T fallingtemplate(effecttype type) {
    T t;
    memset(&t, 0, sizeof t);
    t.type = type;
    t.ay = 60;
    t.timeout = 30;
    return t;
}

template <typename T> T zerotemplate(effecttype type) {
    T t;
    memset(&t, 0, sizeof t);
    t.type = type;
    return t;
}

inline void add(void *record) {
    effect_add((typeeffect *)record);
}

// Bullets and bubbles: a random angle in angle1..angle2 and a random speed below 2500.
void shoot(effecttype type, int16_t x, int16_t y, int16_t angle1, int16_t angle2, bool randomcolor,
           uint8_t color, int16_t n) {
    typebullet b = fallingtemplate<typebullet>(type);
    b.x = x;
    b.y = y;
    b.color = color;
    for (int16_t k = 0; k < n; k++) {
        if (randomcolor) b.color = (uint8_t)randomdraw(256);
        int16_t angle = wrap(angle1 + random16(wrap(angle2 - angle1)));
        int16_t speed = random16(2500);
        b.dx = scaled(mycos(angle), speed);
        b.dy = scaled(mysin(angle), -speed);
        b.timeout = wrap(50 + random16(50));
        b.shape = random16(2);
        add(&b);
    }
}

// Stars and shines: speed 1800 at angles spread evenly from angle1 towards angle2.
template <typename T>
void spread(T *t, int16_t angle1, int16_t angle2, uint8_t color, int16_t n, void (*shape)(T *)) {
    int16_t angle = angle1;
    for (int16_t k = 0; k < n; k++) {
        if (color == 0) t->color = (uint8_t)randomdraw(256);
        t->dx = scaled(mycos(angle), 1800);
        t->dy = scaled(mysin(angle), -1800);
        t->timeout = wrap(50 + random16(50));
        shape(t);
        add(t);
        int16_t left = (int16_t)(n - 1 - k); // particles still to make
        angle = wrap(angle + (angle2 - angle) / (left + 1));
    }
}

} // namespace

void initeffects(void) {
    struct kind {
        void (*update)(typeeffect *effect);
        void (*draw)(typeeffect *effect, uint8_t *destination);
        int16_t size;
    };
    static const kind kinds[6] = {
        {moveonly_update, bullet_draw, sizeof(typebullet)},  // _bullet
        {glitter_update, glitter_draw, sizeof(typeglitter)}, // _glitter
        {star_update, star_draw, sizeof(typebullet)},        // _star
        {shine_update, shine_draw, sizeof(typeshine)},       // _shine
        {moveonly_update, bubble_draw, sizeof(typebullet)},  // _bubble
        {sparkle_update, sparkle_draw, sizeof(typesparkle)}, // _sparkle
    };
    for (int k = 0; k < 10; k++) {
        effect_update[k] = k < 6 ? kinds[k].update : nullptr;
        effect_draw[k] = k < 6 ? kinds[k].draw : nullptr;
        effect_size[k] = k < 6 ? kinds[k].size : 0;
    }

    // A missing sheet leaves the back buffer as it is; the pictures are cut from that.
    openpcx2("images\\sparkle.pcx", backbuffer);
    sparkle_masked = backbuffer[0];
    endeffects(); // pictures left by a match that was not ended
    for (int16_t j = 0; j < 8; j++) {
        for (int16_t k = 0; k < 8; k++) {
            uint8_t *picture = (uint8_t *)mymalloc(sparklesize * sparklesize);
            sparkle_image[j][k] = picture;
            // Without memory the picture stays null and the sparkles of that cell are not drawn.
            if (picture != nullptr)
                getimage((int16_t)(sparklesize * k), (int16_t)(sparklesize * j), sparklesize,
                         sparklesize, backbuffer, picture);
        }
    }
    removealleffects(); // the list starts empty, whatever a previous match left
}

void endeffects(void) {
    for (auto &row : sparkle_image) {
        for (uint8_t *&picture : row) {
            if (picture != nullptr) myfree(picture);
            picture = nullptr;
        }
    }
}

typeeffect *effect_add(typeeffect *effect) {
    if (held || noofeffects >= maxeffects) return nullptr;
    int16_t type = effect->type;
    // A kind without a size is no particle (only kinds 0..5 are registered).
    if (type < 0 || type >= 10 || effect_size[type] == 0) return nullptr;
    noofeffects++;
    return (typeeffect *)addnode(effect, &effects, effect_size[type])->current;
}

void effects_hold(bool h) {
    held = h;
}

void updateeffects(void) {
    if (held) return;
    typenode **link = &effects;
    while (*link != nullptr) {
        typenode *node = *link;
        typeeffect *e = (typeeffect *)node->current;
        effect_update[e->type](e);
        typedefault *p = &e->_default;
        bool gone = p->x > screenright || p->x < screenleft || p->y > screenbottom ||
                    p->y < screentop || p->timeout == 0;
        if (gone) {
            // Unlinks in place: *link is the cell, so the deletion is immediate.
            deletenode(node, link);
            noofeffects--;
        } else {
            p->timeout--;
            link = &node->next;
        }
    }
}

void draweffects(uint8_t *destination) {
    for (typenode *n = effects; n != nullptr; n = n->next) {
        typeeffect *e = (typeeffect *)n->current;
        effect_draw[e->type](e, destination);
    }
}

void removealleffects(void) {
    deletelist(&effects);
    noofeffects = 0;
}

void default_update(typedefault *p) {
    p->dx = wrap(p->dx + p->ax);
    p->phasex = wrap(p->phasex + p->dx);
    p->x = wrap(p->x + (p->phasex >> 10));
    p->phasex = (int16_t)(p->phasex & 1023);
    p->dy = wrap(p->dy + p->ay);
    p->phasey = wrap(p->phasey + p->dy);
    p->y = wrap(p->y + (p->phasey >> 10));
    p->phasey = (int16_t)(p->phasey & 1023);
}

void glitter_add(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t color, int16_t n) {
    typeglitter g = zerotemplate<typeglitter>(_glitter);
    for (int16_t k = 0; k < n; k++) {
        g.color = color;
        if (color == black) {
            uint8_t r = (uint8_t)(128 + randomdraw(128));
            uint8_t gr = (uint8_t)(128 + randomdraw(128));
            uint8_t b = (uint8_t)(128 + randomdraw(128));
            g.color = nearestcolor(r, gr, b);
        }
        g.cx = wrap(x + width / 2);
        g.x = wrap(g.cx - width / 2 + random16(width - 1));
        g.y = wrap(y + random16(height));
        g.dy = -1000;
        g.ay = 0;
        g.omegasquared = 20;
        g.timeout = wrap(50 + random16(50));
        g.shape = random16(4);
        g.phaseshape = 0;
        // The swing's start speed, from the 16-bit bracket and product. Past a width of 80 the
        // product wraps negative; such a speck starts without sideways speed.
        int16_t offset = wrap(g.x - g.cx);
        int16_t bracket = wrap(wrap(width * width) / 4 - wrap(offset * offset));
        int16_t product = wrap(bracket * g.omegasquared);
        g.dx = product > 0 ? (int16_t)std::sqrt((double)product) : 0;
        add(&g);
    }
}

void bullet_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n) {
    shoot(_bullet, x, y, angle1, angle2, color == 0, color, n);
}

void bubble_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n) {
    shoot(_bubble, x, y, angle1, angle2, color == black, color, n);
}

void star_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n) {
    typebullet s = fallingtemplate<typebullet>(_star);
    s.x = x;
    s.y = y;
    s.color = color;
    s.ax = 0;
    s.ay = 0; // stars do not fall
    spread<typebullet>(&s, angle1, angle2, color, n, [](typebullet *t) {
        t->phaseshape = 25;
        t->shape = 1;
    });
}

void shine_add(int16_t x, int16_t y, int16_t angle1, int16_t angle2, uint8_t color, int16_t n) {
    typeshine s = fallingtemplate<typeshine>(_shine);
    s.x = x;
    s.y = y;
    s.color = color;
    spread<typeshine>(&s, angle1, angle2, color, n, [](typeshine *t) {
        t->phaseshape = 10;
        t->shape = 1;
        t->length = 4;
    });
}

void sparkle_add(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t color, int16_t n) {
    typesparkle s = zerotemplate<typesparkle>(_sparkle);
    for (int16_t k = 0; k < n; k++) {
        s.color = sparklerow(color);
        s.x = wrap(x + random16(width));
        s.y = wrap(y + random16(height));
        s.phaseshape = 4;
        s.shape = 0;
        s.timeout = wrap(50 + random16(50));
        add(&s);
    }
}
