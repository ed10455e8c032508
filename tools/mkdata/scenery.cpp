// The five places of the story, painted in true colour: the meadow at the foot of the tower,
// its library, the crystal caves under it, the sky garden on its flank and its storm-beaten
// summit. Level backgrounds and story scenes are painted from these.
#include <cmath>

#include "engine/misc.h"
#include "mkdata.h"

namespace mk {

// Takes 0 to 4 without a check. The order must match the painters table in scenery().
const char *scenename(int scene) {
    static const char *const names[5] = {"meadow", "library", "caves", "garden", "summit"};
    return names[scene];
}

// A random draw of the game's own generator, as a float in 0..1.
static float frand(void) {
    // Each call advances the one generator that randomdraw() also uses, so adding, removing or
    // moving a draw changes whatever is painted after it from the same seed.
    return randomdraw(10000) / 10000.0f;
}

static void stars(canvas &c, int count, int ymax, float bright) {
    for (int k = 0; k < count; k++) {
        int x = randomdraw(c.w), y = randomdraw(ymax);
        // Stars range from 0.4 to 1 times bright, so even the faintest stays visible.
        float b = bright * (0.4f + 0.6f * frand());
        c.blend(x, y, rgb8(255, 255, 240), b);
        // About one star in twelve gets four half-bright arms; blend() drops those that fall off
        // the canvas.
        if (frand() < 0.08f) {
            c.blend(x - 1, y, rgb8(200, 220, 255), b * 0.5f);
            c.blend(x + 1, y, rgb8(200, 220, 255), b * 0.5f);
            c.blend(x, y - 1, rgb8(200, 220, 255), b * 0.5f);
            c.blend(x, y + 1, rgb8(200, 220, 255), b * 0.5f);
        }
    }
}

static void clouds(canvas &c, int y0, int y1, rgb light, rgb dark, float cover, uint32_t seed) {
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < c.w; x++) {
            // Dividing x by 60 but y by 22 stretches the noise sideways, which makes the clouds
            // wider than they are tall.
            float n = fbm(x / 60.0f, y / 22.0f, seed, 5);
            // Half a sine wave over the band: zero at y0, one in the middle, near zero again at
            // y1. Without it the bank would end in a straight cut.
            float edge = std::sin((float)(y - y0) / (y1 - y0) * 3.14159f);
            // Only noise above 1 - cover becomes cloud. With cover 0.45 the threshold is 0.55, so
            // n = 0.65 in mid-band gives an opacity of 0.3.
            float a = (n - (1 - cover)) * 3.0f * edge;
            if (a <= 0) continue;
            // Shading uses its own seed and a finer scale, so light and dark patches do not simply
            // follow the cloud's outline.
            float shadeby = fbm(x / 30.0f, (y + 6) / 12.0f, seed + 7, 3);
            c.blend(x, y, mix(light, dark, std::min(1.0f, shadeby * 1.2f)), std::min(1.0f, a));
        }
}

// A ridge of hills: height from noise, filled below with a colour that darkens downwards.
static void hills(canvas &c, float base, float amp, float scale, rgb top, rgb bottom,
                  uint32_t seed) {
    for (int x = 0; x < c.w; x++) {
        // The noise is read along a single row, one value per column, and h stays between base -
        // amp and base. A base of 150 with amp 28 puts the ridge at y = 122 to 150.
        float h = base - amp * fbm(x / scale, 0.5f, seed, 4);
        for (int y = std::max(0, (int)h); y < c.h; y++) {
            float t = std::min(1.0f, (y - h) / 60.0f);
            rgb col = mix(top, bottom, t);
            // Centred on zero, so the grain lightens as much as it darkens, by at most an eighth
            // either way.
            float grain = fbm(x / 6.0f, y / 6.0f, seed + 3, 2) - 0.5f;
            col = {col.r * (1 + grain * 0.25f), col.g * (1 + grain * 0.25f),
                   col.b * (1 + grain * 0.25f)};
            c.blend(x, y, col, y == (int)h ? h - (int)h + 0.3f : 1);
        }
    }
}

// The tower of the story, made of stacked stones with coloured gems in its courses.
void paintower(canvas &c, float cx, float basey, float width, float height, float light) {
    float topy = basey - height;
    for (int y = std::max(0, (int)topy); y < std::min(c.h, (int)basey); y++) {
        float t = (y - topy) / height;
        // The tower tapers from full width at the foot to 80% at the top: a width of 26 gives a
        // half-width of 13 below and 10.4 above.
        float half = width / 2 * (0.8f + 0.2f * t);
        for (int x = (int)(cx - half); x <= (int)(cx + half); x++) {
            float u = (x - (cx - half)) / (2 * half);
            // Light comes from the left: full at u = 0, falling to 35% at the right edge.
            float lum = (0.35f + 0.65f * (1 - u)) * light;
            int course = (int)((y - topy) / 6);
            // Adding 40 keeps the value positive left of the centre, where int casts and % would
            // otherwise round the other way, as long as the half-width stays below 40. Odd courses
            // shift by 3, half a stone.
            int brick = (int)((x - cx + 40 + (course % 2) * 3) / 6);
            bool mortar =
                (int)(y - topy) % 6 == 0 || (int)(x - cx + 40 + (course % 2) * 3) % 6 == 0;
            rgb stone = rgb8(120, 116, 140);
            // 7 and 11 share no factor, so each course has one purple stone in every eleven, and
            // the course term moves it along from row to row.
            if ((brick * 7 + course * 3) % 11 == 0) stone = rgb8(150, 90, 160);
            // Tested last so that joints win over the colour of the stone.
            if (mortar) stone = rgb8(60, 56, 76);
            c.blend(x, y, {stone.r * lum, stone.g * lum, stone.b * lum}, 1);
        }
    }
    // battlements and a glowing window
    for (int k = -2; k <= 2; k++)
        c.rect((int)(cx + k * width / 5 - width / 12), (int)topy - 5, (int)(width / 6), 6,
               rgb8(90 * light, 86 * light, 110 * light));
    c.ellipse(cx, topy + height * 0.15f, width * 0.12f, width * 0.18f, rgb8(255, 210, 120));
    // Added after the window is drawn, so it brightens the window as well as the stones around it.
    c.glow(cx, topy + height * 0.15f, width * 0.8f, rgb8(255, 180, 80), 0.35f);
}

static void meadow(canvas &c, uint32_t seed) {
    // Everything here is painted from back to front: sky, sun, clouds, far hills, tower, near
    // hills, flowers. Each layer covers the one before, so the order is part of the picture.
    c.vgradient(0, 130, rgb8(56, 104, 200), rgb8(176, 212, 240));
    // The seed picks one of five places for the sun, x = 130 to 250. The disc on the next line
    // repeats the sum and must change with it.
    c.glow(250 - (seed % 5) * 30, 30, 70, rgb8(255, 240, 190), 0.8f);
    c.ellipse(250 - (seed % 5) * 30, 30, 9, 9, rgb8(255, 250, 220));
    clouds(c, 5, 80, rgb8(255, 255, 255), rgb8(170, 180, 210), 0.45f, seed);
    hills(c, 118, 30, 90, rgb8(110, 150, 170), rgb8(80, 120, 140), seed + 1);
    // The tower stands on the meadow: its foot goes down behind the near hills, which reach
    // y = 150 at their lowest, so it never ends in the sky above the far ones.
    paintower(c, 60 + (seed % 3) * 90, 152, 26, 128, 0.95f);
    // Each ridge gets its own seed offset; with the same one they would share their noise and look
    // alike.
    hills(c, 150, 28, 70, rgb8(80, 170, 60), rgb8(30, 90, 30), seed + 2);
    hills(c, 178, 20, 50, rgb8(60, 140, 40), rgb8(16, 60, 20), seed + 3);
    for (int k = 0; k < 260; k++) {
        // Flowers start at y = 160, below the lowest point of the middle ridge, so none floats in
        // the sky.
        int x = randomdraw(320), y = 160 + randomdraw(40);
        static const rgb flowers[4] = {rgb8(255, 240, 120), rgb8(255, 140, 180),
                                       rgb8(250, 250, 255), rgb8(200, 120, 255)};
        c.blend(x, y, flowers[randomdraw(4)], 0.9f);
    }
}

static void library(canvas &c, uint32_t seed) {
    c.vgradient(0, 199, rgb8(70, 40, 24), rgb8(30, 16, 10));
    // an arched window full of night
    float wx = 40 + (seed % 4) * 80;
    // The window's centre wx is 40, 120, 200 or 280. A rectangle and an ellipse of the same colour
    // merge into the arch, and the stars and bars must come after both.
    c.rect((int)wx - 22, 20, 44, 70, rgb8(24, 30, 70));
    c.ellipse(wx, 20, 22, 18, rgb8(24, 30, 70));
    for (int k = 0; k < 30; k++)
        c.blend((int)(wx - 20 + randomdraw(40)), 6 + randomdraw(80), rgb8(255, 255, 220), 0.8f);
    c.line(wx, 4, wx, 90, 2, rgb8(50, 30, 20));
    c.line(wx - 22, 50, wx + 22, 50, 2, rgb8(50, 30, 20));
    // shelves
    for (int shelf = 0; shelf < 4; shelf++) {
        // Shelves lie 25 rows apart, with the board 20 rows below y. The tallest book is 19 rows
        // high and starts at y + 1, so it clears the board above.
        int y = 100 + shelf * 25;
        c.rect(0, y + 20, 320, 4, rgb8(110, 66, 36));
        c.rect(0, y + 23, 320, 1, rgb8(40, 20, 10));
        int x = randomdraw(6);
        while (x < 320) {
            int w = 3 + randomdraw(4), h = 12 + randomdraw(8);
            static const rgb spines[7] = {rgb8(150, 30, 30),  rgb8(30, 70, 140),  rgb8(40, 110, 50),
                                          rgb8(160, 120, 40), rgb8(100, 40, 120), rgb8(120, 70, 40),
                                          rgb8(40, 100, 110)};
            rgb s = spines[randomdraw(7)];
            for (int i = 0; i < w; i++) {
                // A bright left column and a dark right one make each spine look rounded.
                float lum = i == 0 ? 1.3f : i == w - 1 ? 0.6f : 1.0f;
                c.rect(x + i, y + 20 - h, 1, h,
                       {std::min(255.0f, s.r * lum), std::min(255.0f, s.g * lum),
                        std::min(255.0f, s.b * lum)});
            }
            // A gold band three rows below the top of the book, so it follows the height of each
            // one.
            c.rect(x, y + 23 - h, w, 1, rgb8(230, 200, 120), 0.6f);
            // Roughly one book in nine is followed by a gap. Widths are at least 3, so x always
            // moves on and the loop ends.
            x += w + (randomdraw(9) == 0 ? 4 : 0);
        }
    }
    // candles
    for (int k = 0; k < 3; k++) {
        float x = 30 + k * 130 + randomdraw(30), y = 94;
        c.rect((int)x - 2, (int)y - 10, 4, 10, rgb8(240, 230, 200));
        c.ellipse(x, y - 13, 1.6f, 3, rgb8(255, 220, 100));
        c.glow(x, y - 13, 40, rgb8(255, 160, 60), 0.5f);
    }
    // Laid on last, so the blue night light also falls on the shelves and books, down to about y =
    // 140.
    c.glow(wx, 50, 90, rgb8(60, 70, 140), 0.15f);
}

static void caves(canvas &c, uint32_t seed) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            float n = fbm(x / 40.0f, y / 30.0f, seed, 5);
            // Noise of 0 to 1 becomes a brightness of 0.25 to 0.85, so the rock is never black and
            // never at its full colour.
            float v = 0.25f + 0.6f * n;
            c.at(x, y) = {28 * v, 52 * v, 72 * v};
        }
    // a ceiling of stalactites
    for (int x = 0; x < 320; x++) {
        // Lengths run from 20 to 50 rows. The sine repeats about every 9 columns and makes the
        // single spikes, while the noise varies how long they are.
        float len = 20 + 30 * fbm(x / 9.0f, 1.5f, seed + 9, 3) * (0.5f + 0.5f * std::sin(x * 0.7f));
        for (int y = 0; y < len; y++) c.blend(x, y, rgb8(14, 22, 34), 1);
    }
    // an underground lake with reflections
    for (int y = 160; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            float ripple = std::sin(x * 0.15f + y * 0.9f) * 0.5f + 0.5f;
            // The ripples grow stronger towards the viewer, from nothing at y = 160 to 39 / 60 =
            // 0.65 at the bottom. An opacity of 0.85 lets a little rock show through.
            c.blend(x, y, mix(rgb8(10, 40, 70), rgb8(40, 110, 150), ripple * (y - 160) / 60.0f),
                    0.85f);
        }
    // glowing crystals
    static const rgb glows[4] = {rgb8(120, 240, 255), rgb8(220, 120, 255), rgb8(120, 255, 170),
                                 rgb8(255, 140, 200)};
    for (int k = 0; k < 14; k++) {
        float x = randomdraw(320), base = 140 + randomdraw(30), h = 14 + randomdraw(30),
              w = 4 + randomdraw(6);
        rgb g = glows[randomdraw(4)];
        float lean = (frand() - 0.5f) * 10;
        // The glow goes down before the crystal, so the crystal stands in front of its own light.
        c.glow(x, base - h / 2, h * 1.6f, g, 0.35f);
        c.polygon({x - w, base, x + lean, base - h, x + w, base},
                  mix(g, rgb8(255, 255, 255), 0.3f));
        // A second, darker triangle over the right side of the first gives the crystal a shaded
        // face.
        c.polygon({x + lean, base - h, x + w, base, x + w * 0.2f, base},
                  mix(g, rgb8(0, 0, 40), 0.35f));
        // its reflection
        c.polygon({x - w, 160 + (160 - base) * 0.3f, x + lean, 160 + (160 - base + h) * 0.5f, x + w,
                   160 + (160 - base) * 0.3f},
                  g, 0.25f);
    }
    // the rocky shore in front, where the story's people stand
    for (int x = 0; x < 320; x++) {
        // The edge of the shore wavers between y = 176 and 181. It is drawn after the crystals, so
        // it covers the lower part of the lake and their reflections.
        float top = 181 - 5 * fbm(x / 14.0f, 3.5f, seed + 4, 3);
        for (int y = (int)top; y < 200; y++) {
            float n = fbm(x / 8.0f, y / 8.0f, seed + 5, 3);
            c.blend(x, y, mix(rgb8(26, 34, 46), rgb8(64, 78, 90), n), 1);
        }
    }
}

static void garden(canvas &c, uint32_t seed) {
    c.vgradient(0, 199, rgb8(60, 30, 100), rgb8(255, 170, 120));
    // Gives x = 110, 160 or 210. The seed is unsigned, and with 160 added first the sum never
    // drops below zero, where it would wrap.
    c.glow(160 + (seed % 3) * 50 - 50, 150, 120, rgb8(255, 200, 120), 0.7f);
    // Two banks with a clear strip between y = 110 and 120. The islands come later and float in
    // front of both.
    clouds(c, 20, 110, rgb8(255, 190, 200), rgb8(140, 70, 130), 0.5f, seed);
    clouds(c, 120, 200, rgb8(255, 220, 200), rgb8(200, 120, 140), 0.55f, seed + 5);
    // floating islands with trees
    for (int k = 0; k < 4; k++) {
        float x = 30 + k * 85 + randomdraw(30), y = 60 + randomdraw(80), w = 26 + randomdraw(20);
        // The underside of the island: a flat top and two low points off the centre, so it looks
        // like torn rock. The grass then covers its upper edge.
        c.polygon({x - w, y, x + w, y, x + w * 0.3f, y + w * 0.9f, x - w * 0.2f, y + w * 0.7f},
                  rgb8(90, 60, 70));
        c.rect((int)(x - w), (int)y - 3, (int)(2 * w), 4, rgb8(80, 160, 70));
        for (int t = 0; t < 3; t++) {
            // Three trees at -0.6, 0 and 0.6 of the half-width, so they stay on the island
            // whatever its size.
            float tx = x - w * 0.6f + t * w * 0.6f;
            c.rect((int)tx, (int)y - 10, 2, 8, rgb8(70, 40, 30));
            c.ellipse(tx + 1, y - 13, 6, 5, rgb8(50 + t * 20, 140, 60));
            c.ellipse(tx - 1, y - 15, 3, 2, rgb8(120, 200, 100), 0.8f);
        }
    }
    // the terrace of the garden, with its balustrade
    c.rect(0, 184, 320, 16, rgb8(150, 120, 130));
    // A light lip on the first two rows. The stone texture starts at y = 186 to leave it
    // uncovered.
    c.rect(0, 184, 320, 2, rgb8(220, 190, 180));
    for (int x = 0; x < 320; x++)
        for (int y = 186; y < 200; y++) {
            float n = fbm(x / 9.0f, y / 5.0f, seed + 8, 2);
            c.blend(x, y,
                    rgb8(110 * (0.8f + 0.4f * n), 84 * (0.8f + 0.4f * n), 100 * (0.8f + 0.4f * n)),
                    1);
        }
    for (int x = 4; x < 320; x += 12) {
        // Posts fill y = 166 to 183, exactly between the rail above and the terrace at 184; moving
        // one means moving all three.
        c.rect(x, 166, 4, 18, rgb8(200, 170, 170));
        c.rect(x + 3, 166, 1, 18, rgb8(120, 90, 100));
    }
    c.rect(0, 162, 320, 4, rgb8(230, 200, 190));
    // Darkens the last row of the rail just drawn, as its shadow side.
    c.rect(0, 165, 320, 1, rgb8(130, 100, 110));
}

static void summit(canvas &c, uint32_t seed) {
    // The gradient ends at y = 150, but the battlements fill every column from 148 or higher to
    // the bottom, so no row stays unpainted.
    c.vgradient(0, 150, rgb8(6, 6, 24), rgb8(40, 30, 80));
    stars(c, 260, 140, 1.0f);
    // One of four places for the moon, x = 50, 120, 190 or 260, shared by its glow, disc and
    // shading. All come after the stars, so the disc hides those behind it.
    float mx = 50 + (seed % 4) * 70;
    c.glow(mx, 36, 50, rgb8(200, 210, 255), 0.5f);
    c.ellipse(mx, 36, 12, 12, rgb8(236, 240, 255));
    c.ellipse(mx + 4, 33, 10, 10, rgb8(40, 36, 90), 0.25f);
    // lightning
    float lx = 20 + randomdraw(280), ly = 0;
    for (int k = 0; k < 10; k++) {
        // Each piece drops 10 to 17 rows and strays less than 12 columns to either side. Ten of
        // them end between y = 100 and 170, where clouds and battlements, painted later, cover
        // part of the bolt.
        float nx = lx + (frand() - 0.5f) * 24, ny = ly + 10 + randomdraw(8);
        c.line(lx, ly, nx, ny, 1, rgb8(230, 230, 255));
        c.glow(nx, ny, 14, rgb8(120, 120, 255), 0.2f);
        lx = nx;
        ly = ny;
    }
    clouds(c, 60, 140, rgb8(110, 100, 150), rgb8(30, 26, 60), 0.45f, seed);
    // battlements of the summit
    for (int x = 0; x < 320; x++) {
        int merlon = (x / 16) % 2;
        // Columns alternate in blocks of 16 between raised stone from y = 140 and gaps from 148.
        int top = merlon ? 140 : 148;
        for (int y = top; y < 200; y++) {
            // Courses count from 140 even in the gaps, so the joints run level across the whole
            // wall. Each course shifts the upright joints by 8, half a block.
            int course = (y - 140) / 7;
            bool mortar = (y - 140) % 7 == 0 || (x + course * 8) % 16 == 0;
            float lum = 0.6f + 0.4f * fbm(x / 10.0f, y / 10.0f, seed + 2, 2);
            rgb s = mortar ? rgb8(26, 24, 40) : rgb8(70 * lum, 66 * lum, 96 * lum);
            c.blend(x, y, s, 1);
        }
    }
    // banners
    for (int k = 0; k < 3; k++) {
        float x = 40 + k * 120 + randomdraw(20);
        c.line(x, 90, x, 142, 2, rgb8(90, 80, 70));
        // The points are fixed in height and move with x only; the middle banner is red and the
        // outer two are blue.
        c.polygon({x + 1, 92, x + 22, 96, x + 18, 104, x + 23, 112, x + 1, 110},
                  k == 1 ? rgb8(160, 30, 40) : rgb8(60, 40, 140));
    }
}

// The painters assume this 320 by 200 size in many loops and positions, so the canvas cannot
// change without them.
canvas scenery(int scene, uint32_t seed) {
    canvas c(320, 200);
    // Restarts the shared generator from scene and seed, so the same pair gives the same picture
    // whatever was drawn before. Callers that need their own sequence afterwards must seed again,
    // as location() does.
    mysrand(seed * 7919u + (uint32_t)scene * 104729u + 1);
    static void (*const painters[5])(canvas &, uint32_t) = {meadow, library, caves, garden, summit};
    // The table follows the order of scenename(). A number outside 0 to 4 falls back to the
    // summit.
    painters[scene >= 0 && scene < 5 ? scene : 4](c, seed);
    return c;
}

} // namespace mk

// ---- The twenty locations of the story: each level's place with its own landmark ----
//
// The landmarks stand in the middle of the picture, between where Mira (x = 64) and the keeper
// (x = 228) stop, under the captions (y = 6..44), on the ground the two stand on (y = 184).

namespace mk {

namespace {

// Does not cap the result; the factors used below stay at 1 or less, so the channels cannot pass
// 255.
rgb scale(rgb c, float f) {
    return {c.r * f, c.g * f, c.b * f};
}

// A round-topped tree: trunk, a crown of three blobs, fruit when fruit is given.
void tree(canvas &c, float x, float base, float size, rgb leaves, const rgb *fruit) {
    // The extra pixel keeps the trunk visible on a very small tree; size 30 gives (int)4.8 + 1 = 5
    // columns.
    c.rect((int)(x - size * 0.08f), (int)(base - size), (int)(size * 0.16f) + 1, (int)size,
           rgb8(80, 50, 30));
    // The darkened blob goes first and the lightened one last, so the crown looks shaded at the
    // back and lit at the top.
    c.ellipse(x, base - size * 1.15f, size * 0.55f, size * 0.45f, scale(leaves, 0.75f));
    c.ellipse(x - size * 0.3f, base - size * 1.0f, size * 0.4f, size * 0.32f, leaves);
    c.ellipse(x + size * 0.3f, base - size * 1.05f, size * 0.42f, size * 0.34f, leaves);
    c.ellipse(x - size * 0.1f, base - size * 1.35f, size * 0.3f, size * 0.22f,
              mix(leaves, rgb8(255, 255, 200), 0.25f));
    if (fruit != nullptr)
        for (int k = 0; k < 7; k++)
            c.ellipse(x + (frand() - 0.5f) * size, base - size * (0.85f + 0.5f * frand()), 1.4f,
                      1.4f, *fruit);
}

// An arched opening: a dark arch with a frame of stones.
void arch(canvas &c, float x, float top, float w, float base, rgb frame, rgb inside) {
    // Here top is where the curve begins, not the highest point: the frame rises another w / 2 + 4
    // above it. The frame is drawn whole first and the opening laid over it, which leaves a border
    // of 4.
    c.rect((int)(x - w / 2 - 4), (int)top, (int)w + 8, (int)(base - top), frame);
    c.ellipse(x, top, w / 2 + 4, w / 2 + 4, frame);
    c.rect((int)(x - w / 2), (int)top, (int)w, (int)(base - top), inside);
    c.ellipse(x, top, w / 2, w / 2, inside);
}

void gardengate(canvas &c) {
    for (int x = 0; x < 320; x++) // a low wall across the meadow
        for (int y = 150; y < 184; y++) {
            // Rows are 8 high, and each shifts the upright joints by 6, half of the 12-wide
            // stones.
            bool mortar = (y - 150) % 8 == 0 || (x + ((y - 150) / 8) * 6) % 12 == 0;
            c.blend(x, y, mortar ? rgb8(90, 80, 70) : rgb8(150, 140, 120), 1);
        }
    // Comes after the wall so that the opening cuts through it. The bars follow, inside the
    // opening from x = 143 to 176.
    arch(c, 160, 136, 34, 184, rgb8(120, 110, 96), rgb8(96, 60, 34));
    for (int k = 0; k < 6; k++) c.rect(146 + k * 5, 122, 2, 62, rgb8(60, 36, 20)); // the gate
    c.rect(143, 150, 34, 3, rgb8(60, 36, 20));
    // Every third blob is green and the rest red, scattered over the top six rows above the wall.
    for (int k = 0; k < 40; k++) // roses along the wall
        c.ellipse(8 + frand() * 304, 150 - frand() * 6, 2, 2,
                  k % 3 ? rgb8(220, 40, 70) : rgb8(60, 130, 50));
}

void oldorchard(canvas &c) {
    const rgb apple = rgb8(230, 30, 30);
    // Trees stand 60 apart with up to 14 of jitter, on slightly different ground lines. Each is
    // given the fruit colour, so each also uses up draws for its apples.
    for (int k = 0; k < 5; k++)
        tree(c, 40 + k * 60 + frand() * 14, 176 + frand() * 6, 26 + frand() * 10,
             rgb8(60 + randomdraw(30), 130 + randomdraw(30), 50), &apple);
}

void millpond(canvas &c) {
    c.ellipse(160, 172, 90, 16, rgb8(50, 110, 170)); // the pond
    c.ellipse(150, 168, 60, 7, rgb8(140, 190, 230), 0.5f);
    c.rect(196, 104, 50, 56, rgb8(170, 140, 110)); // the mill
    c.polygon({190, 106, 221, 82, 252, 106}, rgb8(120, 50, 40));
    c.rect(214, 130, 12, 30, rgb8(80, 50, 30));
    c.ellipse(190, 140, 22, 22, rgb8(90, 60, 40)); // its wheel
    // A pale, half-clear disc inside the brown one leaves a rim of 4. The wheel is drawn after the
    // mill and so stands in front of its wall.
    c.ellipse(190, 140, 18, 18, rgb8(150, 190, 220), 0.6f);
    for (int k = 0; k < 8; k++) {
        // Eight spokes, an eighth of a turn apart.
        float a = k * 3.14159f / 4;
        c.line(190, 140, 190 + 20 * std::cos(a), 140 + 20 * std::sin(a), 2, rgb8(90, 60, 40));
    }
}

void towerdoor(canvas &c) {
    for (int x = 70; x < 250; x++) // the foot of the tower fills the middle
        for (int y = 40; y < 184; y++) {
            int course = (y - 40) / 9;
            bool mortar = (y - 40) % 9 == 0 || (x + course * 7) % 14 == 0;
            // Half a sine wave across the 180 columns: 0.75 at the edges and 1 at x = 160, so the
            // flat wall looks round. Joints keep one colour.
            float lum = 0.75f + 0.25f * std::sin((x - 70) / 180.0f * 3.14159f);
            c.blend(x, y, mortar ? rgb8(60, 56, 76) : scale(rgb8(128, 122, 148), lum), 1);
        }
    arch(c, 160, 116, 40, 184, rgb8(90, 84, 110), rgb8(70, 40, 24));
    // The bars start at y = 100 because the arch, with its curve beginning at 116 and a radius of
    // 20, reaches up to 96.
    for (int k = 0; k < 4; k++) c.rect(142 + k * 10, 100, 2, 84, rgb8(40, 24, 14));
    c.ellipse(172, 152, 2, 2, rgb8(230, 190, 90)); // the ring of the door
    for (float tx : {110.0f, 210.0f}) {            // torches
        c.rect((int)tx - 1, 112, 3, 12, rgb8(70, 50, 30));
        c.ellipse(tx, 108, 3, 5, rgb8(255, 190, 60));
        c.glow(tx, 108, 30, rgb8(255, 150, 50), 0.5f);
    }
}

void dustystacks(canvas &c) {
    // Each shaft slants to the left and widens as it falls. The low opacity of 0.12 keeps the
    // shelves readable behind it.
    for (int k = 0; k < 3; k++) // shafts of light full of dust
        c.polygon(
            {120.0f + k * 40, 0, 150.0f + k * 40, 0, 130.0f + k * 40, 184, 90.0f + k * 40, 184},
            rgb8(255, 230, 170), 0.12f);
    for (int k = 0; k < 120; k++)
        c.blend(90 + randomdraw(140), randomdraw(184), rgb8(255, 240, 200), 0.6f);
    c.line(176, 60, 196, 184, 2, rgb8(120, 80, 40)); // a ladder against the shelves
    c.line(194, 60, 214, 184, 2, rgb8(120, 80, 40));
    for (int y = 70; y < 184; y += 12) {
        // The fraction of the way down the rails, which lean 20 columns over 124 rows. The rung at
        // y = 94 has t = 0.27 and runs from about x = 181 to 199, meeting both rails.
        float t = (y - 60) / 124.0f;
        c.line(176 + 20 * t, (float)y, 194 + 20 * t, (float)y, 1, rgb8(150, 100, 50));
    }
}

// A pool of lamplight in the dark of the shelves, for a room's furnishings.
void lamplit(canvas &c, float x, float y) {
    for (int j = 100; j < 200; j++)
        for (int i = 90; i < 230; i++) {
            // Darkens an ellipse of the background: 35% brightness in the middle, rising to no
            // change at the rim where d = 1. This quiets the shelves behind the furniture. The
            // scan covers x = 90 to 229, which fits a centre of x = 160.
            float d = std::hypot((i - x) / 70.0f, (j - y) / 50.0f);
            if (d < 1) c.at(i, j) = scale(c.at(i, j), 0.35f + 0.65f * d * d);
        }
}

void readingroom(canvas &c) {
    // Must come before any furniture, since it darkens whatever is already on the canvas.
    lamplit(c, 160, 160);
    c.ellipse(160, 186, 100, 10, rgb8(130, 40, 40)); // a rug
    c.rect(118, 150, 84, 6, rgb8(110, 66, 36));      // the desk
    c.rect(122, 156, 6, 28, rgb8(80, 46, 24));
    c.rect(192, 156, 6, 28, rgb8(80, 46, 24));
    c.polygon({134, 150, 160, 144, 186, 150}, rgb8(236, 224, 190)); // an open book
    c.line(160, 144, 160, 150, 1, rgb8(120, 100, 80));
    c.rect(186, 134, 2, 16, rgb8(200, 170, 80)); // its lamp
    c.polygon({180, 134, 194, 134, 190, 126, 184, 126}, rgb8(80, 140, 80));
    // Added last, so the lamp lights the desk, the book and the rug as well as the shelves.
    c.glow(187, 138, 40, rgb8(255, 220, 130), 0.55f);
}

void scriptorium(canvas &c) {
    lamplit(c, 160, 150);
    for (float dx : {110.0f, 210.0f}) { // writing desks with scrolls
        // The desk top is a slanted strip, higher on the right, so its right leg starts 4 rows
        // above the left one.
        c.polygon({dx - 28, 150, dx + 28, 144, dx + 28, 150, dx - 28, 156}, rgb8(110, 66, 36));
        c.rect((int)dx - 24, 154, 4, 30, rgb8(80, 46, 24));
        c.rect((int)dx + 20, 150, 4, 34, rgb8(80, 46, 24));
        c.rect((int)dx - 14, 144, 22, 5, rgb8(230, 214, 170));
        c.ellipse(dx + 14, 141, 3, 3, rgb8(20, 20, 30));            // the ink pot
        c.line(dx + 14, 140, dx + 20, 128, 1, rgb8(240, 240, 240)); // a quill
    }
    c.rect(154, 120, 12, 16, rgb8(60, 200, 190), 0.8f); // the jar with the stolen teal
    c.rect(152, 118, 16, 3, rgb8(120, 80, 50));
    c.glow(160, 128, 36, rgb8(60, 220, 200), 0.6f);
    // The board lies at y = 136, directly under the jar, which fills rows 120 to 135.
    c.rect(140, 136, 40, 4, rgb8(110, 66, 36));
}

void starchart(canvas &c) {
    c.ellipse(160, 120, 120, 100, rgb8(10, 14, 40)); // the dome
    for (int k = 0; k < 90; k++)
        c.blend(60 + randomdraw(200), 30 + randomdraw(120), rgb8(255, 255, 220), 0.7f);
    static const float stars[][2] = {{110, 60}, {130, 74}, {152, 66}, {170, 86},
                                     {194, 78}, {214, 96}, {186, 110}};
    // Joins each star to the next, six lines for seven stars. The 7 is written out here and must
    // follow the table; the loop below takes its length from it.
    for (int k = 0; k + 1 < 7; k++)
        c.line(stars[k][0], stars[k][1], stars[k + 1][0], stars[k + 1][1], 1, rgb8(120, 150, 230),
               0.7f);
    // Drawn after the lines so that the stars cover the joints.
    for (auto &s : stars) c.ellipse(s[0], s[1], 1.5f, 1.5f, rgb8(255, 250, 200));
    c.line(150, 180, 196, 128, 5, rgb8(190, 150, 60)); // a brass telescope
    c.line(160, 184, 170, 160, 2, rgb8(90, 60, 30));
    c.line(180, 184, 170, 160, 2, rgb8(90, 60, 30));
}

void glowcaves(canvas &c) {
    static const rgb glows[3] = {rgb8(120, 240, 255), rgb8(180, 255, 120), rgb8(255, 160, 230)};
    for (int k = 0; k < 9; k++) { // glowing mushrooms on the shore
        float x = 100 + k * 15 + frand() * 6, h = 8 + frand() * 12;
        rgb g = glows[k % 3];
        c.rect((int)x - 1, (int)(182 - h), 3, (int)h, rgb8(200, 210, 190));
        // The cap sits on top of the stem and grows with it: a height of 12 gives radii of 9 and
        // 5.
        c.ellipse(x, 182 - h, 6 + h / 4, 3 + h / 6, g);
        c.glow(x, 182 - h, 22, g, 0.35f);
    }
}

void deeplake(canvas &c) {
    // Starts 40 rows above the lake that caves() painted and lightens towards the viewer. It is
    // laid over the finished cave, so the crystals there show through only faintly.
    for (int y = 120; y < 182; y++) // the lake reaches far back
        c.rect(0, y, 320, 1, mix(rgb8(10, 30, 60), rgb8(30, 90, 130), (y - 120) / 62.0f), 0.85f);
    c.polygon({124, 160, 196, 160, 186, 170, 134, 170}, rgb8(90, 56, 30)); // the ferry
    c.line(160, 160, 160, 128, 2, rgb8(70, 44, 24));
    c.ellipse(160, 126, 3, 4, rgb8(255, 210, 100));
    c.glow(160, 126, 40, rgb8(255, 190, 80), 0.5f);
    c.ellipse(160, 176, 30, 3, rgb8(255, 200, 100), 0.25f); // its light on the water
}

void crystalmaze(canvas &c) {
    for (int k = 0; k < 6; k++) { // walls of mirror crystal
        // Walls stand 32 apart but are 36 wide, so neighbours overlap by 4 and leave no gap at the
        // ground. Heights cycle through 90, 115 and 140.
        float x = 80 + k * 32, h = 90 + (k % 3) * 25, w = 18;
        rgb g = k % 2 ? rgb8(150, 220, 255) : rgb8(210, 160, 255);
        c.polygon(
            {x - w, 184, x - w * 0.6f, 184 - h, x, 184 - h - 12, x + w * 0.6f, 184 - h, x + w, 184},
            mix(g, rgb8(255, 255, 255), 0.2f), 0.85f);
        // Covers the right half of the same outline with a darker tint, which makes a ridge down
        // the middle.
        c.polygon({x, 184 - h - 12, x + w * 0.6f, 184 - h, x + w, 184, x, 184},
                  mix(g, rgb8(0, 0, 40), 0.3f), 0.85f);
        c.glow(x, 184 - h / 2, 40, g, 0.15f);
    }
}

void dragonhoard(canvas &c) {
    // The centre is on the ground line, so the lower half of the mound runs past the bottom of the
    // canvas and blend() drops that part.
    c.ellipse(160, 184, 80, 26, rgb8(150, 104, 30)); // the hoard
    c.ellipse(160, 180, 64, 18, rgb8(196, 148, 44));
    // One piece in four is purple and the others gold. They come before the dragon, which covers
    // those it lies on.
    for (int k = 0; k < 80; k++)
        c.ellipse(90 + frand() * 140, 166 + frand() * 18, 1.5f, 1.2f,
                  k % 4 ? rgb8(255, 220, 90) : rgb8(200, 60, 200));
    c.ellipse(150, 148, 44, 16, rgb8(40, 60, 50)); // the sleeping dragon, curled on top
    c.ellipse(196, 144, 12, 9, rgb8(40, 60, 50));
    c.polygon({110, 150, 92, 160, 114, 158}, rgb8(40, 60, 50));
    // The five spikes are 8 wide and 9 apart, along the upper edge of the body.
    for (int k = 0; k < 5; k++)
        c.polygon({130.0f + k * 9, 134, 134.0f + k * 9, 126, 138.0f + k * 9, 134},
                  rgb8(60, 90, 70));
    c.ellipse(200, 142, 2, 1, rgb8(255, 200, 60));
}

void cloudsteps(canvas &c) {
    for (int k = 0; k < 7; k++) { // steps climbing through the clouds
        // Each step is 20 to the right and 16 up, from (96, 176) to (216, 80). A width of 22
        // overlaps the next one by 2, so the stairs have no gaps.
        float x = 96 + k * 20, y = 176 - k * 16;
        c.rect((int)x, (int)y, 22, 6, rgb8(170, 150, 160));
        c.rect((int)x, (int)y + 6, 22, 3, rgb8(110, 90, 110));
        // Hides the underside of its own step, while the next step is drawn over it.
        c.ellipse(x + 4, y + 10, 14, 5, rgb8(255, 230, 230), 0.7f);
    }
}

void windgarden(canvas &c) {
    for (int k = 0; k < 3; k++) { // pinwheels on poles
        float x = 120 + k * 40, y = 110 + (k % 2) * 16;
        c.line(x, y, x, 184, 2, rgb8(110, 80, 60));
        static const rgb vanes[4] = {rgb8(240, 80, 80), rgb8(250, 220, 80), rgb8(80, 180, 240),
                                     rgb8(120, 220, 120)};
        for (int v = 0; v < 4; v++) {
            // Vanes are a quarter turn apart. Adding k turns each wheel by another radian, so the
            // three do not look copied.
            float a = v * 3.14159f / 2 + k;
            // A vane is a triangle from the hub with two points 12 away, 0.6 radians apart.
            c.polygon({x, y, x + 12 * std::cos(a), y + 12 * std::sin(a),
                       x + 12 * std::cos(a + 0.6f), y + 12 * std::sin(a + 0.6f)},
                      vanes[v]);
        }
    }
    for (int k = 0; k < 30; k++) // leaves in the wind
        c.ellipse(20 + frand() * 280, 50 + frand() * 120, 2, 1,
                  k % 2 ? rgb8(230, 140, 40) : rgb8(200, 80, 40));
}

void rainbowarch(canvas &c) {
    static const rgb bow[7] = {rgb8(230, 40, 40), rgb8(250, 140, 30), rgb8(250, 230, 60),
                               rgb8(60, 200, 70), rgb8(60, 140, 250), rgb8(80, 60, 200),
                               rgb8(170, 70, 220)};
    for (int y = 40; y < 184; y++)
        for (int x = 40; x < 280; x++) {
            float d = std::hypot(x - 160.0f, y - 184.0f);
            // Bands are 5 wide and count inwards from radius 112, red first: at distance 100, 12 /
            // 5 gives band 2, yellow. Within a radius of 77 the index reaches 7 and the sky is
            // left as it was.
            int band = (int)((112 - d) / 5);
            if (band >= 0 && band < 7) c.blend(x, y, bow[band], 0.8f);
        }
}

void stormgate(canvas &c) {
    // Dims the whole summit before anything is added, so the gate and the lightning keep their
    // full colours against it.
    c.darken(0, 0, 320, 200, 0.6f, rgb8(20, 10, 40), 0.3f);
    // A fixed seed, so this bank keeps its shape whatever seed the scenery used.
    clouds(c, 0, 70, rgb8(80, 70, 100), rgb8(20, 16, 30), 0.7f, 77);
    c.rect(120, 90, 12, 94, rgb8(70, 66, 90)); // the gate's towers and its bars
    c.rect(188, 90, 12, 94, rgb8(70, 66, 90));
    c.rect(132, 100, 56, 6, rgb8(60, 56, 80));
    for (int k = 0; k < 7; k++) c.rect(136 + k * 8, 106, 2, 78, rgb8(40, 38, 54));
    float lx = 160, ly = 0; // lightning onto the gate
    for (int k = 0; k < 7; k++) {
        // Seven steps of 14 rows end at y = 98, just above the crossbar at 100, where the glow is
        // centred.
        float nx = lx + (frand() - 0.5f) * 20, ny = ly + 14;
        c.line(lx, ly, nx, ny, 1.5f, rgb8(240, 240, 255));
        lx = nx;
        ly = ny;
    }
    c.glow(160, 96, 50, rgb8(160, 160, 255), 0.4f);
}

void highwalls(canvas &c) {
    for (float tx : {110.0f, 210.0f}) { // watch towers on the walls
        // The tower ends at y = 141, just into the raised stones that summit() starts at 140.
        c.rect((int)tx - 14, 70, 28, 72, rgb8(80, 76, 106));
        // Three teeth 6 wide and 11 apart span exactly the 28 columns of the tower: 0 to 5, 11 to
        // 16 and 22 to 27.
        for (int k = 0; k < 3; k++) c.rect((int)tx - 14 + k * 11, 62, 6, 8, rgb8(80, 76, 106));
        c.rect((int)tx - 3, 90, 6, 10, rgb8(255, 200, 100));
        c.glow(tx, 95, 24, rgb8(255, 170, 60), 0.5f);
    }
}

void clockroom(canvas &c) {
    c.ellipse(160, 104, 54, 54, rgb8(120, 90, 40)); // a great clock face
    c.ellipse(160, 104, 48, 48, rgb8(230, 220, 190));
    for (int h = 0; h < 12; h++) {
        float a = h * 3.14159f / 6;
        // Sine for x and minus cosine for y put hour 0 at the top and run clockwise: h = 3 lands
        // at (202, 104).
        c.ellipse(160 + 42 * std::sin(a), 104 - 42 * std::cos(a), 2, 2, rgb8(60, 40, 20));
    }
    // Both hands point straight up; the long one is thin and the short one thick, so they can
    // still be told apart.
    c.line(160, 104, 160, 64, 2, rgb8(40, 30, 20)); // stopped at midnight
    c.line(160, 104, 160, 78, 4, rgb8(40, 30, 20));
    // Starts at y = 158, the lowest point of the rim (104 + 54), so the rod seems to hang from the
    // clock.
    c.line(160, 158, 160, 184, 3, rgb8(160, 130, 60)); // its pendulum
    c.ellipse(160, 184, 8, 8, rgb8(200, 170, 80));
}

void thronehall(canvas &c) {
    // The carpet widens from 40 columns at y = 184 to 160 at the bottom edge, which gives the
    // floor its depth.
    c.polygon({140, 184, 180, 184, 240, 200, 80, 200}, rgb8(150, 30, 40)); // the carpet
    c.rect(130, 172, 60, 12, rgb8(90, 80, 110));                           // the dais
    c.rect(144, 110, 32, 62, rgb8(170, 130, 40));                          // the throne
    c.rect(150, 118, 20, 40, rgb8(130, 30, 50));
    c.polygon({144, 110, 160, 92, 176, 110}, rgb8(200, 160, 50));
    for (float px : {96.0f, 224.0f}) c.rect((int)px - 6, 60, 12, 124, rgb8(110, 104, 136));
}

void thesummit(canvas &c) {
    c.polygon({150, 140, 160, 40, 170, 140}, rgb8(60, 54, 80)); // Gray's spire
    c.ellipse(160, 60, 4, 4, rgb8(220, 120, 255));
    c.glow(160, 60, 40, rgb8(200, 100, 255), 0.5f);
    for (int b = 0; b < 2; b++) { // bolts on either side
        // The two bolts start at x = 60 and 260, well clear of the spire at 160; each step strays
        // at most 11 columns.
        float lx = 60 + b * 200, ly = 0;
        for (int k = 0; k < 8; k++) {
            float nx = lx + (frand() - 0.5f) * 22, ny = ly + 12;
            c.line(lx, ly, nx, ny, 1.5f, rgb8(230, 230, 255));
            lx = nx;
            ly = ny;
        }
    }
}

} // namespace

canvas location(int level) {
    // Entry n - 1 belongs to level n, and each landmark is drawn for the place that level uses, so
    // this table and levels must stay in step.
    static void (*const landmarks[20])(canvas &) = {
        gardengate,  oldorchard, millpond,  towerdoor,   dustystacks, readingroom, scriptorium,
        starchart,   glowcaves,  deeplake,  crystalmaze, dragonhoard, cloudsteps,  windgarden,
        rainbowarch, stormgate,  highwalls, clockroom,   thronehall,  thesummit,
    };
    // Levels count from 1; anything outside 1 to 20 is painted as level 1, which keeps both table
    // lookups in range.
    const int n = level >= 1 && level <= 20 ? level : 1;
    // Adding the level number gives levels that share a scene different clouds, hills and window
    // or sun positions.
    canvas c = scenery(levels[n - 1].scene, 40 + (uint32_t)n);
    // Seeds again because scenery() has used an amount of draws that depends on the scene. This
    // way a change in a background does not move the parts of the landmark.
    mysrand(7 * (uint32_t)n + 3);
    landmarks[n - 1](c);
    return c;
}

} // namespace mk
