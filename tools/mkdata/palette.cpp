// The one palette of the game: greys, a ramp of eight shades for each of the 14 block colours,
// ice, steel, and the ramps the scenery is painted from. Entry 0 is black, the masked colour of
// every sprite sheet; every entry is distinct, so fitting a picture to this palette on screen
// changes no pixel.
#include <cmath>
#include <cstdlib>

#include "mkdata.h"

namespace mk {

typecolor palette[256];

// Face colours of the 14 block colours. The first eight keep the hues of the particle colours
// the game gives them (teal, blue, red, green, yellow, cyan, white, purple). The first ten, all
// that a match shows (seven on the hardest levels, three more under More Colours), are chosen
// so that no two of their tiles, and none and a frozen block as the board shows it, look alike:
// tests/test_data.cpp holds every pair to a CIEDE2000 distance of 16 between the tiles' mean
// colours, lightness weighted by half (kL = 2).
static const int blockbase[14][3] = {
    {31, 150, 111},  // 0 teal
    {0, 120, 251},   // 1 blue
    {232, 14, 39},   // 2 red
    {73, 210, 18},   // 3 green
    {249, 241, 47},  // 4 yellow
    {73, 213, 245},  // 5 cyan
    {240, 240, 244}, // 6 white
    {124, 12, 221},  // 7 purple
    {229, 124, 27},  // 8 orange
    {254, 166, 222}, // 9 pink
    {152, 92, 44},   // 10 brown
    {172, 224, 40},  // 11 lime
    {84, 84, 100},   // 12 charcoal
    {112, 232, 172}, // 13 mint
};

static void setentry(int i, rgb c) {
    auto clamp = [](float v) { return (uint8_t)std::lround(v < 0 ? 0 : v > 255 ? 255 : v); };
    palette[i] = {clamp(c.r), clamp(c.g), clamp(c.b)};
}

// A ramp of n entries through the given stops, evenly spaced.
static void ramp(int first, int n, std::initializer_list<rgb> stops) {
    std::vector<rgb> s(stops);
    for (int k = 0; k < n; k++) {
        float t = n == 1 ? 0 : (float)k / (n - 1) * (s.size() - 1);
        int i = (int)t;
        if (i >= (int)s.size() - 1) i = (int)s.size() - 2;
        setentry(first + k, mix(s[i], s[i + 1], t - i));
    }
}

rgb rgb8(int r, int g, int b) {
    return {(float)r, (float)g, (float)b};
}
rgb mix(rgb a, rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void buildpalette(void) {
    setentry(0, {0, 0, 0});
    static const int greys[15] = {16,  28,  40,  52,  64,  80,  96, 112,
                                  128, 148, 168, 188, 208, 232, 255};
    for (int k = 0; k < 15; k++)
        setentry(pal_grey + k, {(float)greys[k], (float)greys[k], (float)greys[k]});
    for (int c = 0; c < 14; c++) {
        rgb base = rgb8(blockbase[c][0], blockbase[c][1], blockbase[c][2]);
        rgb black = {0, 0, 0}, whitec = {255, 255, 255};
        static const float dark[4] = {0.22f, 0.42f, 0.62f, 0.82f};
        static const float light[3] = {0.28f, 0.55f, 0.82f};
        for (int s = 0; s < 4; s++) setentry(shade(c, s), mix(black, base, dark[s]));
        setentry(shade(c, 4), base);
        for (int s = 0; s < 3; s++) setentry(shade(c, 5 + s), mix(base, whitec, light[s]));
    }
    ramp(pal_ice, 8,
         {rgb8(28, 44, 72), rgb8(88, 136, 176), rgb8(176, 220, 240), rgb8(244, 252, 255)});
    ramp(pal_steel, 16,
         {rgb8(10, 12, 20), rgb8(52, 60, 84), rgb8(120, 132, 160), rgb8(236, 240, 252)});
    ramp(pal_night, 16, {rgb8(2, 3, 12), rgb8(10, 14, 44), rgb8(30, 40, 96), rgb8(72, 96, 168)});
    ramp(pal_warm, 16,
         {rgb8(36, 18, 10), rgb8(112, 64, 36), rgb8(196, 140, 96), rgb8(236, 204, 160),
          rgb8(252, 240, 212)});
    ramp(pal_fire, 16,
         {rgb8(44, 8, 0), rgb8(150, 32, 4), rgb8(236, 108, 8), rgb8(255, 204, 48),
          rgb8(255, 252, 200)});
    ramp(pal_leaf, 16, {rgb8(4, 18, 10), rgb8(18, 60, 24), rgb8(60, 120, 40), rgb8(156, 204, 92)});
    ramp(pal_dusk, 16,
         {rgb8(26, 10, 40), rgb8(88, 30, 96), rgb8(172, 64, 112), rgb8(232, 124, 112),
          rgb8(255, 196, 148)});
    for (int k = 0; k < 10; k++) {
        float t = (k + 1) / 11.0f;
        setentry(pal_meter + k, {255 * (1 - t), 255 * t, 0});
    }
    static const int pure[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {255, 0, 255}, {0, 255, 255}, {255, 255, 0}};
    for (int k = 0; k < 6; k++) setentry(pal_pure + k, rgb8(pure[k][0], pure[k][1], pure[k][2]));
    ramp(pal_cave, 8, {rgb8(4, 16, 22), rgb8(14, 56, 66), rgb8(40, 120, 128)});

    // Distinct entries also in the DAC's 6 bits: nudge any entry that repeats an earlier one.
    for (int i = 1; i < 256; i++) {
        for (bool again = true; again;) {
            again = false;
            for (int j = 0; j < i; j++) {
                if (palette[i].red >> 2 == palette[j].red >> 2 &&
                    palette[i].green >> 2 == palette[j].green >> 2 &&
                    palette[i].blue >> 2 == palette[j].blue >> 2) {
                    palette[i].blue = (uint8_t)(palette[i].blue < 128 ? palette[i].blue + 4
                                                                      : palette[i].blue - 4);
                    again = true;
                }
            }
        }
    }
}

rgb colourof(uint8_t i) {
    return rgb8(palette[i].red, palette[i].green, palette[i].blue);
}

// Scenery is fitted through a cache of 32 x 32 x 32 cells.
static uint8_t nearestcache[32 * 32 * 32];
static bool cachevalid[32 * 32 * 32];

static uint8_t search(int r, int g, int b) {
    int best = 0, bestd = 1 << 30;
    for (int i = 0; i < 256; i++) {
        // The pure colours are for the game's named colours, not for paintings.
        if (i >= pal_pure && i < pal_pure + 6) continue;
        int d = std::abs(palette[i].red - r) + std::abs(palette[i].green - g) +
                std::abs(palette[i].blue - b);
        if (d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

uint8_t nearest(rgb c) {
    auto q = [](float v) { return v < 0 ? 0 : v > 255 ? 31 : (int)v >> 3; };
    int key = (q(c.r) << 10) | (q(c.g) << 5) | q(c.b);
    if (!cachevalid[key]) {
        nearestcache[key] = search((q(c.r) << 3) + 4, (q(c.g) << 3) + 4, (q(c.b) << 3) + 4);
        cachevalid[key] = true;
    }
    return nearestcache[key];
}

uint8_t dither(rgb c, int x, int y) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    float t = (bayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
    const float spread = 28;
    return nearest({c.r + t * spread, c.g + t * spread, c.b + t * spread});
}

} // namespace mk
