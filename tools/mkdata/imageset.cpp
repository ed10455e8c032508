// The match's sheet "images\images.pcx" and its description "images\images.ini", and the
// sparkle sheet. Every sprite is drawn in palette indices; black (entry 0) is the colour key
// of everything drawn masked.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "mkdata.h"

namespace mk {

// ---- Blocks ----

// A 4 x 4 sign per colour in the middle of the face, so that no colour needs to be told by
// its hue alone: ring, dot, cross, bar, upright, corners, square, slash, checks, backslash,
// double bar, double upright, bell, arrow.
const char *const emblems[14] = {
    "####/#..#/#..#/####", "..../.##./.##./....", "#..#/.##./.##./#..#", "..../####/####/....",
    ".##./.##./.##./.##.", "#..#/..../..../#..#", "####/####/####/####", "...#/..#./.#../#...",
    "#.#./.#.#/#.#./.#.#", "#.../.#../..#./...#", "####/..../..../####", "#..#/#..#/#..#/#..#",
    "####/#..#/.##./.##.", ".##./.##./####/####",
};

bool darkface(int c) {
    rgb b = colourof(shade(c, 4));
    return 0.3f * b.r + 0.59f * b.g + 0.11f * b.b < 105;
}

// One block picture. Links: bit 0 right, bit 1 up, bit 2 left, bit 3 down; a linked side has
// no edge, so neighbours of one colour read as one body.
void drawblock(pic &p, int x, int y, int c, int links) {
    bool r = links & 1, u = links & 2, l = links & 4, d = links & 8;
    p.fill(x, y, blockw, blockh, shade(c, 4));
    int x0 = l ? 0 : 1, x1 = r ? blockw - 1 : blockw - 2;
    int y0 = u ? 0 : 1, y1 = d ? blockh - 1 : blockh - 2;
    if (!u)
        for (int i = x0; i <= x1; i++) p.set(x + i, y + 1, shade(c, 6));
    if (!l)
        for (int j = y0; j <= y1; j++) p.set(x + 1, y + j, shade(c, 6));
    if (!d)
        for (int i = x0; i <= x1; i++) p.set(x + i, y + blockh - 2, shade(c, 2));
    if (!r)
        for (int j = y0; j <= y1; j++) p.set(x + blockw - 2, y + j, shade(c, 2));
    // Where a lit edge meets a shaded one the bevel turns through the face colour.
    if (!u && !r) p.set(x + blockw - 2, y + 1, shade(c, 4));
    if (!d && !l) p.set(x + 1, y + blockh - 2, shade(c, 4));
    if (!u && !l) p.set(x + 1, y + 1, shade(c, 7));
    for (int i = 0; i < blockw; i++) {
        if (!u) p.set(x + i, y, shade(c, 0));
        if (!d) p.set(x + i, y + blockh - 1, shade(c, 0));
    }
    for (int j = 0; j < blockh; j++) {
        if (!l) p.set(x, y + j, shade(c, 0));
        if (!r) p.set(x + blockw - 1, y + j, shade(c, 0));
    }
    // An inner corner (both sides linked) keeps a notch; the joint overlay fills it when the
    // diagonal neighbour has the colour too.
    if (u && l) p.set(x, y, shade(c, 2));
    if (u && r) p.set(x + blockw - 1, y, shade(c, 2));
    if (d && l) p.set(x, y + blockh - 1, shade(c, 2));
    if (d && r) p.set(x + blockw - 1, y + blockh - 1, shade(c, 2));
    uint8_t ink = darkface(c) ? shade(c, 7) : shade(c, 1);
    const char *e = emblems[c];
    for (int j = 0, k = 0; j < 4; j++, k++) {
        for (int i = 0; i < 4; i++, k++)
            if (e[k] == '#') p.set(x + 3 + i, y + 4 + j, ink);
    }
}

void drawminiblock(pic &p, int x, int y, int size, int c) {
    p.fill(x, y, size, size, shade(c, 4));
    for (int i = 0; i < size; i++) {
        p.set(x + i, y, shade(c, 6));
        p.set(x, y + i, shade(c, 6));
        p.set(x + i, y + size - 1, shade(c, 1));
        p.set(x + size - 1, y + i, shade(c, 1));
    }
    p.set(x, y, shade(c, 7));
    if (size >= 5) {
        p.set(x + 1, y + 1, shade(c, 5));
        for (int i = 1; i < size - 1; i++) p.set(x + i, y + size - 2, shade(c, 3));
        for (int j = 1; j < size - 1; j++) p.set(x + size - 2, y + j, shade(c, 3));
    }
}

// ---- Power-up symbols: a thin frame in the element's colours, the block seen through it ----

// The window (columns 3..6, rows 4..7 of the block) is never covered, so a block carrying a
// power-up still shows its sign.
static bool powerwindow(int i, int j) {
    return i >= 3 && i <= 6 && j >= 4 && j <= 7;
}

// Outer silhouette of each symbol, in pixel units of the 10 x 10 picture.
static bool powershape(int kind, float px, float py) {
    switch (kind) {
    case 0: { // fire: a frame crowned with three flames, the middle one tallest
        static const char *const flames[3] = {"....##....", ".#..##..#.", ".##.##.##."};
        if (py < 3.0f) return flames[(int)py][(int)px] == '#';
        return !(py > 9.0f && (px < 1 || px > 9));
    }
    case 1: { // water: a drop
        float dx = px - 5.0f, dy = py - 6.0f;
        if (dx * dx + dy * dy <= 4.9f * 4.9f) return true;
        return py < 6.0f && std::fabs(dx) <= py * 0.85f;
    }
    case 2: // air: a diamond
        return std::fabs(px - 5.0f) / 5.3f + std::fabs(py - 5.5f) / 5.7f <= 1.0f;
    default: { // earth: a square with its corners cut, studs on the cuts
        float dx = std::fabs(px - 5.0f), dy = std::fabs(py - 5.5f);
        return dx <= 5.0f && dy <= 4.5f && dx + dy <= 8.2f;
    }
    }
}

// Only the silhouette's rim is drawn, one pixel wide (and the fire's flames whole), lit where it
// faces up or left: most of the block's face shows through, so a block keeps its colour at a
// glance whatever power it carries (tests/test_data.cpp measures what stays visible).
void drawpowerup(pic &p, int x, int y, int kind) {
    // rim, lit rim
    static const uint8_t colours[4][2] = {
        {(uint8_t)(pal_fire + 10), (uint8_t)(pal_fire + 14)},
        {(uint8_t)(pal_block + 8 + 5), (uint8_t)(pal_block + 5 * 8 + 7)},
        {(uint8_t)(pal_grey + 12), (uint8_t)(pal_grey + 14)},
        {(uint8_t)(pal_block + 11 * 8 + 4), (uint8_t)(pal_block + 11 * 8 + 7)},
    };
    auto in = [&](int i, int j) {
        return i >= 0 && j >= 0 && i < powerw && j < powerh && !powerwindow(i, j) &&
               powershape(kind, i + 0.5f, j + 0.5f);
    };
    // Outside the silhouette: the window is inside it.
    auto outside = [&](int i, int j) {
        return i < 0 || j < 0 || i >= powerw || j >= powerh ||
               !powershape(kind, i + 0.5f, j + 0.5f);
    };
    for (int j = 0; j < powerh; j++)
        for (int i = 0; i < powerw; i++) {
            if (!in(i, j)) continue;
            const bool flame = kind == 0 && j < 3;
            const bool rim =
                outside(i - 1, j) || outside(i + 1, j) || outside(i, j - 1) || outside(i, j + 1);
            if (!flame && !rim) continue;
            const bool lit = outside(i - 1, j) || outside(i, j - 1);
            uint8_t c = colours[kind][lit ? 1 : 0];
            if (flame) c = j == 0 ? fire(15) : j == 1 ? fire(13) : fire(11);
            p.set(x + i, y + j, c);
        }
}

// ---- Spell icons (12 x 8; the outer columns stay black, the colour key of the queue) ----

// Hand-drawn icons: '.' is black, other letters name colours.
static uint8_t legend(char ch) {
    const std::pair<char, uint8_t> colours[] = {
        {'w', white},       {'g', grey(10)},    {'d', grey(6)},     {'k', grey(3)},
        {'r', shade(2, 4)}, {'R', shade(2, 6)}, {'b', shade(1, 4)}, {'B', shade(1, 6)},
        {'c', shade(5, 4)}, {'C', shade(5, 7)}, {'y', shade(4, 4)}, {'Y', shade(4, 6)},
        {'o', fire(9)},     {'O', fire(12)},    {'G', shade(3, 5)}, {'e', shade(3, 3)},
        {'p', shade(7, 5)}, {'i', ice(6)},      {'I', ice(4)},      {'s', steel(8)},
        {'S', steel(12)},   {'n', warm(9)},
    };
    for (auto &[key, colour] : colours)
        if (key == ch) return colour;
    return pal_black;
}

static const char *const stillicons[16][8] = {
    // 0 nothing: an empty socket
    {"...dddd...", "..d....d..", ".d......d.", ".d......d.", ".d......d.", ".d......d.",
     "..d....d..", "...dddd..."},
    {},
    {},
    {},
    // 4 fewcolors: two greyed blocks and a minus
    {"..........", "gggg..dddd", "gwwg..dkkd", "gwwg..dkkd", "gggg..dddd", "..........",
     "...RRRR...", ".........."},
    // 5 nopowers: a power ring struck through
    {"...ooo..R.", "..oOOOoR..", ".oO..oR...", ".oO..R....", ".oO.RO....", "..oRoo....",
     "..Rooo....", ".R........"},
    {},
    // 7 opensink: a floor with its gap and the way down
    {"....CC....", "....CC....", "..CCCCCC..", "...CCCC...", "....CC....", "sss....sss",
     "SSs....sSS", ".........."},
    // 8 seal: frozen columns at both sides, locked
    {"ii......ii", "iI..yy..Ii", "iI.y..y.Ii", "iI.YYYY.Ii", "iI.YyyY.Ii", "iI.YYYY.Ii",
     "iI......Ii", "ii......ii"},
    // 9 norotate: the turning arrow, barred
    {"...BBBR...", "..B...RB..", ".B...R.BBB", ".B..R...B.", ".B.R......", "..RB...B..",
     ".R.BBBB...", "R........."},
    // 10 addrow: three rows come up
    {"....ww....", "...wwww...", "..w.ww.w..", "....ww....", "dgdgdgdgdg", "gdgdgdgdgd",
     "dgdgdgdgdg", ".........."},
    {},
    {},
    // 13 hidenext: the eye, closed by a bar
    {"..........", "...gggg...", "..g....g..", ".g.bBBb.g.", "RRRRRRRRRR", ".g.bBBb.g.",
     "..g....g..", "...gggg..."},
    // 14 reversekeys: two arrows that cross
    {"GG......rr", "GGG....rrr", "..GG..rr..", "...GGrr...", "...rrGG...", "..rr..GG..",
     "rrr....GGG", "rr......GG"},
    // 15 rasp: an energy bar drained
    {"wwwwwww...", "wGGYk.w.R.", "wGGYk.w.R.", "wwwwwww.R.", "......RRRR", ".......RR.",
     "........R.", ".........."},
};

int spellframes(int kind) {
    switch (kind) {
    case 1:
        return 4; // waterfall
    case 2:
        return 4; // firetongue
    case 3:
        return 4; // manycolors
    case 6:
        return 4; // removeall
    case 11:
        return 2; // exchange
    case 12:
        return 2; // fastpiece
    default:
        return 1;
    }
}

static void iconpixel(pic &p, int x, int y, int i, int j, uint8_t c) {
    if (i >= 0 && i < 10 && j >= 0 && j < 8) p.set(x + 1 + i, y + j, c);
}

void drawspellicon(pic &p, int x, int y, int kind, int f) {
    p.fill(x, y, spellw, spellh, pal_black);
    if (stillicons[kind][0] != nullptr) {
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 10; i++) iconpixel(p, x, y, i, j, legend(stillicons[kind][j][i]));
        return;
    }
    switch (kind) {
    case 1: // waterfall: a crest of foam over falling water
        for (int i = 0; i < 10; i++) {
            int crest = (i + f * 2) % 5 < 2 ? 0 : 1;
            for (int j = crest; j < 8; j++) {
                uint8_t c = j == crest                 ? shade(5, 7)
                            : (j + i + 2 * f) % 4 == 0 ? shade(5, 5)
                                                       : (j < 4 ? shade(1, 5) : shade(1, 4));
                iconpixel(p, x, y, i, j, c);
            }
        }
        break;
    case 2: // firetongue: a flickering jet of flame
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 10; i++) {
                float cy = 3.5f, len = 9.5f;
                float half = 3.6f * (1 - i / len) + 0.4f;
                float wob = 0.8f * std::sin(i * 1.3f + f * 1.7f);
                float dy = std::fabs(j + 0.5f - cy - wob * (i / len));
                if (dy > half) continue;
                float heat = 1 - dy / half;
                int k = 5 + (int)(heat * 10) - (i * 3 + f * 5 + j) % 3;
                iconpixel(p, x, y, i, j, fire(std::min(15, std::max(3, k))));
            }
        break;
    case 3: { // manycolors: six gems changing hue
        static const int order[6] = {2, 4, 3, 5, 1, 7};
        for (int g = 0; g < 6; g++) {
            int c = order[(g + f) % 6];
            int gx = (g % 3) * 3 + (g / 3), gy = (g / 3) * 4;
            for (int j = 0; j < 3; j++)
                for (int i = 0; i < 3; i++)
                    iconpixel(p, x, y, gx + i, gy + j,
                              (i == 0 || j == 0)   ? shade(c, 6)
                              : (i == 2 || j == 2) ? shade(c, 2)
                                                   : shade(c, 4));
        }
        break;
    }
    case 6: { // removeall: a burst that grows and falls back
        static const float radius[4] = {1.6f, 2.8f, 3.9f, 3.0f};
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 10; i++) {
                float dx = i + 0.5f - 5, dy = j + 0.5f - 4;
                float a = std::atan2(dy, dx), d = std::sqrt(dx * dx + dy * dy);
                float r = radius[f] * (0.75f + 0.35f * std::fabs(std::cos(4 * a + f)));
                if (d > r) continue;
                int k = 15 - (int)(d / r * 9);
                iconpixel(p, x, y, i, j, d < 1.2f ? white : fire(std::max(4, k)));
            }
        break;
    }
    case 11: { // exchange: one arrow each way, sliding
        int s = f % 2;
        // right-pointing arrow, rows 0..3
        for (int i = 0; i < 8; i++) iconpixel(p, x, y, i + s, 1, fire(11));
        for (int i = 0; i < 8; i++) iconpixel(p, x, y, i + s, 2, fire(8));
        iconpixel(p, x, y, 7 + s, 0, fire(11));
        iconpixel(p, x, y, 8 + s, 1, fire(13));
        iconpixel(p, x, y, 8 + s, 2, fire(13));
        iconpixel(p, x, y, 7 + s, 3, fire(8));
        // left-pointing arrow, rows 4..7
        for (int i = 0; i < 8; i++) iconpixel(p, x, y, i + 2 - s, 5, shade(5, 6));
        for (int i = 0; i < 8; i++) iconpixel(p, x, y, i + 2 - s, 6, shade(5, 4));
        iconpixel(p, x, y, 2 - s, 4, shade(5, 6));
        iconpixel(p, x, y, 1 - s, 5, shade(5, 7));
        iconpixel(p, x, y, 1 - s, 6, shade(5, 7));
        iconpixel(p, x, y, 2 - s, 7, shade(5, 4));
        break;
    }
    case 12: { // fastpiece: a bolt with speed lines
        static const char *const bolt[8] = {".....YYY..", "....YYY...", "...YYY....", "..YYYYYY..",
                                            ".....YY...", "....YY....", "...Y......", "..Y......."};
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 10; i++)
                if (bolt[j][i] == 'Y') iconpixel(p, x, y, i, j, j < 4 ? shade(4, 7) : shade(4, 5));
        for (int j = 1; j < 8; j += 3)
            for (int i = 0; i < 3; i++)
                if ((i + f) % 2 == 0) iconpixel(p, x, y, i, j, grey(12));
        break;
    }
    }
}

// ---- Frozen blocks, the infinity sign, the result words, the strip, the frame ----

// The frozen block: grey frost, since the board shows it with 65 % of the field through it (a
// dim grey, well apart from the white stone and the blues), lit on its edges, cracked with ice.
static void drawfrozen(pic &p, int x, int y) {
    p.fill(x, y, blockw, blockh, grey(12));
    p.frame(x, y, blockw, blockh, grey(10));
    for (int i = 1; i < blockw - 1; i++) p.set(x + i, y + 1, white);
    for (int j = 1; j < blockh - 1; j++) p.set(x + 1, y + j, white);
    for (int i = 2; i < blockw - 1; i++) p.set(x + i, y + blockh - 2, grey(11));
    for (int j = 2; j < blockh - 1; j++) p.set(x + blockw - 2, y + j, grey(11));
    static const int crack[][2] = {{3, 3}, {4, 4}, {4, 5}, {5, 6}, {6, 6},
                                   {5, 7}, {5, 8}, {6, 3}, {3, 7}};
    for (auto &c : crack) p.set(x + c[0], y + c[1], ice(2));
}

static void drawfrozensmall(pic &p, int x, int y) {
    int s = 6, ox = x + 2, oy = y + 5;
    p.fill(ox, oy, s, s, ice(6));
    p.frame(ox, oy, s, s, ice(4));
    for (int i = 1; i < s - 1; i++) {
        p.set(ox + i, oy + 1, ice(7));
        p.set(ox + 1, oy + i, ice(7));
    }
    p.set(ox + 3, oy + 3, ice(3));
}

// Five rows on the way: stacked slabs glowing red.
static void drawfrozenmany(pic &p, int x, int y) {
    for (int r = 0; r < 3; r++) {
        int oy = y + r * 4;
        p.fill(x, oy, blockw, 3, ice(6));
        for (int i = 0; i < blockw; i++) {
            p.set(x + i, oy, ice(7));
            p.set(x + i, oy + 2, shade(2, 3));
        }
        p.set(x, oy + 1, shade(2, 4));
        p.set(x + blockw - 1, oy + 1, shade(2, 4));
    }
}

static void drawinfinity(pic &p, int x, int y, int w, int h) {
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            float u = (i + 0.5f - w / 2.0f) / (w / 4.0f), v = (j + 0.5f - h / 2.0f) / (h / 2.6f);
            // two loops side by side
            float d1 = std::fabs(std::hypot(u + 1, v) - 0.85f),
                  d2 = std::fabs(std::hypot(u - 1, v) - 0.85f);
            float d = std::min(d1, d2);
            if (d < 0.34f)
                p.set(x + i, y + j, fire(15 - (int)(d * 20) - (j > h / 2 ? 3 : 0)));
            else if (d < 0.5f)
                p.set(x + i, y + j, fire(2));
        }
}

// A result word on a ribbon.
static void drawword(pic &p, int x, int y, int w, int h, const std::string &word, bool win) {
    uint8_t rim = win ? fire(12) : steel(10), rimdark = win ? fire(6) : steel(5);
    uint8_t inside = win ? dusk(1) : night(2);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // rounded ends
            int cx = i < h / 2 ? h / 2 : i >= w - h / 2 ? w - 1 - h / 2 : i;
            float d = std::hypot(i - cx, j + 0.5f - h / 2.0f);
            if (d > h / 2.0f) continue;
            uint8_t c = d > h / 2.0f - 1.2f ? rimdark : d > h / 2.0f - 2.4f ? rim : inside;
            p.set(x + i, y + j, c);
        }
    std::vector<uint8_t> ramp;
    if (win)
        for (int k = 0; k < 14; k++) ramp.push_back(fire(15 - k / 2));
    else
        for (int k = 0; k < 14; k++)
            ramp.push_back(k < 7 ? ice(7 - k / 2) : shade(2, 6 - (k - 7) / 2));
    int tw = textwidth(font_large, word);
    drawtext(p, x + (w - tw) / 2, y + (h - 14) / 2, font_large, word, ramp,
             win ? fire(1) : night(0));
}

// One tile of the strip between the boards: a steel pillar with light running down its core.
static void drawstrip(pic &p, int x, int y, int f, int frames) {
    for (int j = 0; j < linkh; j++) {
        p.set(x + 0, y + j, steel(2));
        p.set(x + 1, y + j, steel(11));
        p.set(x + 2, y + j, steel(7));
        p.set(x + 7, y + j, steel(6));
        p.set(x + 8, y + j, steel(4));
        p.set(x + 9, y + j, steel(1));
        for (int i = 3; i <= 6; i++) {
            // pulses one tile apart, moving down linkh / frames pixels a frame
            int phase = ((j - f * linkh / frames) % linkh + linkh) % linkh;
            float dist = std::fabs(phase - linkh / 2.0f) / (linkh / 2.0f);
            float core = (i == 4 || i == 5) ? 1.0f : 0.55f;
            int k = (int)((1 - dist) * (1 - dist) * 11 * core);
            p.set(x + i, y + j, k <= 0 ? dusk(0) : dusk(std::min(15, 1 + k)));
        }
    }
    // a rivet on each side at the tile's top
    p.set(x + 1, y + 2, steel(15));
    p.set(x + 8, y + 2, steel(9));
}

// The frame: steel with a gold inlay, lit from the top left. Ring 0 touches the outside.
static uint8_t framecolour(int ring) {
    static const uint8_t rings[4] = {steel(2), steel(11), fire(11), steel(5)};
    return rings[ring];
}

// ---- The sheet ----

struct place {
    int x, y;
};
static const place p_blocks = {0, 0}, p_joints = {0, 86}, p_power = {60, 86}, p_frozen = {104, 86},
                   p_infinity = {136, 86}, p_frame = {164, 86}, p_strip = {200, 86},
                   p_spells = {0, 108}, p_winner = {0, 136}, p_loser = {100, 136};
constexpr int infinityw = 24, infinityh = 12, wordw = 88, wordh = 22, stripframes = 10;

static std::string record_i(int frames, int w, int h, std::vector<place> at, int time) {
    std::string s =
        std::to_string(frames) + " " + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (auto &a : at)
        s += "  " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(time) +
             "\n";
    return s;
}

void makeimageset(void) {
    pic sheet(320, 200);
    std::string ini;
    ini += "; The game's image set: every picture of a match, cut from images\\images.pcx.\n"
           "; Six groups in fixed order: four grids (blocks, joints, power-ups, spell icons),\n"
           "; then the three frozen pictures, the infinity sign and the two words, then the\n"
           "; strip and the eight frame pieces. Times are in hundredths of a second.\n"
           "; The masked colour is the sheet's pixel (51, 84): black.\n\n";

    // Blocks: 14 colours x 16 link masks, 32 to a row.
    for (int c = 0; c < 14; c++)
        for (int m = 0; m < 16; m++) {
            int t = c * 16 + m;
            drawblock(sheet, p_blocks.x + (t % 32) * blockw, p_blocks.y + (t / 32) * blockh, c, m);
        }
    ini += "[blocks] ; count x y width height per-row, then frames and time of each\n";
    ini += "224 0 0 10 12 32\n";
    for (int c = 0; c < 14; c++) {
        ini += " ";
        for (int m = 0; m < 16; m++) ini += " 1 0";
        ini += " ; colour " + std::to_string(c) + "\n";
    }

    // Joint overlays: the face colour, laid over the corner where four blocks meet.
    for (int c = 0; c < 14; c++)
        sheet.fill(p_joints.x + c * jointw, p_joints.y, jointw, jointh, shade(c, 4));
    ini += "\n[joints]\n14 0 86 4 4 14\n ";
    for (int c = 0; c < 14; c++) ini += " 1 0";
    ini += "\n";

    for (int k = 0; k < 4; k++) drawpowerup(sheet, p_power.x + k * powerw, p_power.y, k);
    ini += "\n[power-ups] ; fire, water, air, earth\n4 60 86 10 10 4\n  1 0 1 0 1 0 1 0\n";

    // Spell icons, kinds 0..15, some animated.
    ini += "\n[spells] ; kinds 0..15\n";
    int tile = 0;
    std::string frames;
    for (int k = 0; k < 16; k++) {
        int n = spellframes(k);
        frames += "  " + std::to_string(n);
        for (int f = 0; f < n; f++, tile++) {
            drawspellicon(sheet, p_spells.x + (tile % 20) * spellw,
                          p_spells.y + (tile / 20) * spellh, k, f);
            frames += n > 1 ? " 12" : " 0";
        }
        frames += " ; " + std::string(spellname[k]) + "\n";
    }
    ini += std::to_string(16) + " " + std::to_string(p_spells.x) + " " +
           std::to_string(p_spells.y) + " 12 8 20\n" + frames;

    drawfrozen(sheet, p_frozen.x + blockw, p_frozen.y);
    drawfrozenmany(sheet, p_frozen.x + 2 * blockw, p_frozen.y);
    drawfrozensmall(sheet, p_frozen.x, p_frozen.y);
    drawinfinity(sheet, p_infinity.x, p_infinity.y, infinityw, infinityh);
    drawword(sheet, p_loser.x, p_loser.y, wordw, wordh, "LOSER", false);
    drawword(sheet, p_winner.x, p_winner.y, wordw, wordh, "WINNER", true);
    ini += "\n[frozen block on the board; also one waiting row]\n" +
           record_i(1, 10, 12, {{p_frozen.x + blockw, p_frozen.y}}, 0);
    ini +=
        "[five waiting rows]\n" + record_i(1, 10, 12, {{p_frozen.x + 2 * blockw, p_frozen.y}}, 0);
    ini += "[one waiting block]\n" + record_i(1, 10, 12, {{p_frozen.x, p_frozen.y}}, 0);
    ini += "[more than 200 waiting]\n" +
           record_i(1, infinityw, infinityh, {{p_infinity.x, p_infinity.y}}, 0);
    ini += "[loser]\n" + record_i(1, wordw, wordh, {{p_loser.x, p_loser.y}}, 0);
    ini += "[winner]\n" + record_i(1, wordw, wordh, {{p_winner.x, p_winner.y}}, 0);

    std::vector<place> strip;
    for (int f = 0; f < stripframes; f++) {
        drawstrip(sheet, p_strip.x + f * linkw, p_strip.y, f, stripframes);
        strip.push_back({p_strip.x + f * linkw, p_strip.y});
    }
    ini += "\n[strip between the boards]\n" + record_i(stripframes, linkw, linkh, strip, 4);

    // Frame pieces, in the order of the description: top-left, top, top-right, right,
    // bottom-right, bottom, bottom-left, left. Ring 0 is the outside edge.
    int fx = p_frame.x, fy = p_frame.y;
    const place topleft = {fx, fy}, top = {fx + 4, fy}, topright = {fx + 14, fy},
                right = {fx + 18, fy}, bottomright = {fx + 22, fy}, bottom = {fx + 4, fy + 8},
                bottomleft = {fx + 14, fy + 8}, left = {fx, fy + 8};
    for (int i = 0; i < blockw; i++)
        for (int r = 0; r < border; r++) {
            sheet.set(top.x + i, top.y + r, framecolour(r));
            sheet.set(bottom.x + i, bottom.y + border - 1 - r, framecolour(r));
        }
    for (int j = 0; j < blockh; j++)
        for (int r = 0; r < border; r++) {
            sheet.set(left.x + r, left.y + j, framecolour(r));
            sheet.set(right.x + border - 1 - r, right.y + j, framecolour(r));
        }
    for (int j = 0; j < border; j++)
        for (int i = 0; i < border; i++) {
            int ring = std::min(i, j); // top-left: both outside edges lit
            sheet.set(topleft.x + i, topleft.y + j, framecolour(ring));
            sheet.set(topright.x + border - 1 - i, topright.y + j, framecolour(ring));
            sheet.set(bottomright.x + border - 1 - i, bottomright.y + border - 1 - j,
                      framecolour(ring));
            sheet.set(bottomleft.x + i, bottomleft.y + border - 1 - j, framecolour(ring));
        }
    // a gem at each corner
    for (const place &c : {topleft, topright, bottomright, bottomleft}) {
        sheet.set(c.x + 1, c.y + 1, shade(7, 6));
        sheet.set(c.x + 2, c.y + 1, shade(7, 4));
        sheet.set(c.x + 1, c.y + 2, shade(7, 4));
        sheet.set(c.x + 2, c.y + 2, shade(7, 2));
    }
    ini += "\n[frame: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left]\n";
    ini += record_i(1, 4, 4, {topleft}, 0) + record_i(1, 10, 4, {top}, 0) +
           record_i(1, 4, 4, {topright}, 0) + record_i(1, 4, 12, {right}, 0) +
           record_i(1, 4, 4, {bottomright}, 0) + record_i(1, 10, 4, {bottom}, 0) +
           record_i(1, 4, 4, {bottomleft}, 0) + record_i(1, 4, 12, {left}, 0);

    sheet.set(51, 84, pal_black);
    writepcx("images\\images.pcx", sheet);
    writetext("images\\images.ini", ini);

    // Sparkles: a row per block colour 0..7, eight pictures of a star that opens and fades.
    pic sparkle(320, 200);
    for (int row = 0; row < 8; row++)
        for (int k = 0; k < 8; k++) {
            int ox = 13 * k, oy = 13 * row;
            static const float arm[8] = {1.5f, 3.0f, 4.5f, 6.0f, 5.5f, 4.5f, 3.0f, 1.5f};
            static const int bright[8] = {7, 7, 7, 7, 6, 5, 4, 3};
            for (int j = 0; j < 13; j++)
                for (int i = 0; i < 13; i++) {
                    float dx = std::fabs(i - 6.0f), dy = std::fabs(j - 6.0f);
                    float a = arm[k];
                    bool cross = (dx < 0.6f && dy <= a) || (dy < 0.6f && dx <= a);
                    bool diag = std::fabs(dx - dy) < 0.6f && dx <= a * 0.45f;
                    bool core = dx + dy <= (k < 4 ? 1.0f + k * 0.4f : 2.0f - (k - 4) * 0.5f);
                    if (!(cross || diag || core)) continue;
                    int s = bright[k] - (int)((dx + dy) / 2.5f);
                    uint8_t c = core && k < 5 ? white : shade(row, std::max(2, s));
                    sparkle.set(ox + i, oy + j, c);
                }
        }
    writepcx("images\\sparkle.pcx", sparkle);
}

} // namespace mk
