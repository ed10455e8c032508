// The five places of the story, painted in true colour: the meadow at the foot of the tower,
// its library, the crystal caves under it, the sky garden on its flank and its storm-beaten
// summit. Level backgrounds and story scenes are painted from these.
#include <cmath>

#include "engine/misc.h"
#include "mkdata.h"

namespace mk {

const char *scenename(int scene) {
    static const char *const names[5] = {"meadow", "library", "caves", "garden", "summit"};
    return names[scene];
}

// A random draw of the game's own generator, as a float in 0..1.
static float frand(void) {
    return randomdraw(10000) / 10000.0f;
}

static void stars(canvas &c, int count, int ymax, float bright) {
    for (int k = 0; k < count; k++) {
        int x = randomdraw(c.w), y = randomdraw(ymax);
        float b = bright * (0.4f + 0.6f * frand());
        c.blend(x, y, rgb8(255, 255, 240), b);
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
            float n = fbm(x / 60.0f, y / 22.0f, seed, 5);
            float edge = std::sin((float)(y - y0) / (y1 - y0) * 3.14159f);
            float a = (n - (1 - cover)) * 3.0f * edge;
            if (a <= 0) continue;
            float shadeby = fbm(x / 30.0f, (y + 6) / 12.0f, seed + 7, 3);
            c.blend(x, y, mix(light, dark, std::min(1.0f, shadeby * 1.2f)), std::min(1.0f, a));
        }
}

// A ridge of hills: height from noise, filled below with a colour that darkens downwards.
static void hills(canvas &c, float base, float amp, float scale, rgb top, rgb bottom,
                  uint32_t seed) {
    for (int x = 0; x < c.w; x++) {
        float h = base - amp * fbm(x / scale, 0.5f, seed, 4);
        for (int y = std::max(0, (int)h); y < c.h; y++) {
            float t = std::min(1.0f, (y - h) / 60.0f);
            rgb col = mix(top, bottom, t);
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
        float half = width / 2 * (0.8f + 0.2f * t);
        for (int x = (int)(cx - half); x <= (int)(cx + half); x++) {
            float u = (x - (cx - half)) / (2 * half);
            float lum = (0.35f + 0.65f * (1 - u)) * light;
            int course = (int)((y - topy) / 6);
            int brick = (int)((x - cx + 40 + (course % 2) * 3) / 6);
            bool mortar =
                (int)(y - topy) % 6 == 0 || (int)(x - cx + 40 + (course % 2) * 3) % 6 == 0;
            rgb stone = rgb8(120, 116, 140);
            if ((brick * 7 + course * 3) % 11 == 0) stone = rgb8(150, 90, 160);
            if (mortar) stone = rgb8(60, 56, 76);
            c.blend(x, y, {stone.r * lum, stone.g * lum, stone.b * lum}, 1);
        }
    }
    // battlements and a glowing window
    for (int k = -2; k <= 2; k++)
        c.rect((int)(cx + k * width / 5 - width / 12), (int)topy - 5, (int)(width / 6), 6,
               rgb8(90 * light, 86 * light, 110 * light));
    c.ellipse(cx, topy + height * 0.15f, width * 0.12f, width * 0.18f, rgb8(255, 210, 120));
    c.glow(cx, topy + height * 0.15f, width * 0.8f, rgb8(255, 180, 80), 0.35f);
}

static void meadow(canvas &c, uint32_t seed) {
    c.vgradient(0, 130, rgb8(56, 104, 200), rgb8(176, 212, 240));
    c.glow(250 - (seed % 5) * 30, 30, 70, rgb8(255, 240, 190), 0.8f);
    c.ellipse(250 - (seed % 5) * 30, 30, 9, 9, rgb8(255, 250, 220));
    clouds(c, 5, 80, rgb8(255, 255, 255), rgb8(170, 180, 210), 0.45f, seed);
    hills(c, 118, 30, 90, rgb8(110, 150, 170), rgb8(80, 120, 140), seed + 1);
    paintower(c, 60 + (seed % 3) * 90, 120, 26, 96, 0.95f);
    hills(c, 150, 28, 70, rgb8(80, 170, 60), rgb8(30, 90, 30), seed + 2);
    hills(c, 178, 20, 50, rgb8(60, 140, 40), rgb8(16, 60, 20), seed + 3);
    for (int k = 0; k < 260; k++) {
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
    c.rect((int)wx - 22, 20, 44, 70, rgb8(24, 30, 70));
    c.ellipse(wx, 20, 22, 18, rgb8(24, 30, 70));
    for (int k = 0; k < 30; k++)
        c.blend((int)(wx - 20 + randomdraw(40)), 6 + randomdraw(80), rgb8(255, 255, 220), 0.8f);
    c.line(wx, 4, wx, 90, 2, rgb8(50, 30, 20));
    c.line(wx - 22, 50, wx + 22, 50, 2, rgb8(50, 30, 20));
    // shelves
    for (int shelf = 0; shelf < 4; shelf++) {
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
                float lum = i == 0 ? 1.3f : i == w - 1 ? 0.6f : 1.0f;
                c.rect(x + i, y + 20 - h, 1, h,
                       {std::min(255.0f, s.r * lum), std::min(255.0f, s.g * lum),
                        std::min(255.0f, s.b * lum)});
            }
            c.rect(x, y + 23 - h, w, 1, rgb8(230, 200, 120), 0.6f);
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
    c.glow(wx, 50, 90, rgb8(60, 70, 140), 0.15f);
}

static void caves(canvas &c, uint32_t seed) {
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            float n = fbm(x / 40.0f, y / 30.0f, seed, 5);
            float v = 0.25f + 0.6f * n;
            c.at(x, y) = {28 * v, 52 * v, 72 * v};
        }
    // a ceiling of stalactites
    for (int x = 0; x < 320; x++) {
        float len = 20 + 30 * fbm(x / 9.0f, 1.5f, seed + 9, 3) * (0.5f + 0.5f * std::sin(x * 0.7f));
        for (int y = 0; y < len; y++) c.blend(x, y, rgb8(14, 22, 34), 1);
    }
    // an underground lake with reflections
    for (int y = 160; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            float ripple = std::sin(x * 0.15f + y * 0.9f) * 0.5f + 0.5f;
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
        c.glow(x, base - h / 2, h * 1.6f, g, 0.35f);
        c.polygon({x - w, base, x + lean, base - h, x + w, base},
                  mix(g, rgb8(255, 255, 255), 0.3f));
        c.polygon({x + lean, base - h, x + w, base, x + w * 0.2f, base},
                  mix(g, rgb8(0, 0, 40), 0.35f));
        // its reflection
        c.polygon({x - w, 160 + (160 - base) * 0.3f, x + lean, 160 + (160 - base + h) * 0.5f, x + w,
                   160 + (160 - base) * 0.3f},
                  g, 0.25f);
    }
    // the rocky shore in front, where the story's people stand
    for (int x = 0; x < 320; x++) {
        float top = 181 - 5 * fbm(x / 14.0f, 3.5f, seed + 4, 3);
        for (int y = (int)top; y < 200; y++) {
            float n = fbm(x / 8.0f, y / 8.0f, seed + 5, 3);
            c.blend(x, y, mix(rgb8(26, 34, 46), rgb8(64, 78, 90), n), 1);
        }
    }
}

static void garden(canvas &c, uint32_t seed) {
    c.vgradient(0, 199, rgb8(60, 30, 100), rgb8(255, 170, 120));
    c.glow(160 + (seed % 3) * 50 - 50, 150, 120, rgb8(255, 200, 120), 0.7f);
    clouds(c, 20, 110, rgb8(255, 190, 200), rgb8(140, 70, 130), 0.5f, seed);
    clouds(c, 120, 200, rgb8(255, 220, 200), rgb8(200, 120, 140), 0.55f, seed + 5);
    // floating islands with trees
    for (int k = 0; k < 4; k++) {
        float x = 30 + k * 85 + randomdraw(30), y = 60 + randomdraw(80), w = 26 + randomdraw(20);
        c.polygon({x - w, y, x + w, y, x + w * 0.3f, y + w * 0.9f, x - w * 0.2f, y + w * 0.7f},
                  rgb8(90, 60, 70));
        c.rect((int)(x - w), (int)y - 3, (int)(2 * w), 4, rgb8(80, 160, 70));
        for (int t = 0; t < 3; t++) {
            float tx = x - w * 0.6f + t * w * 0.6f;
            c.rect((int)tx, (int)y - 10, 2, 8, rgb8(70, 40, 30));
            c.ellipse(tx + 1, y - 13, 6, 5, rgb8(50 + t * 20, 140, 60));
            c.ellipse(tx - 1, y - 15, 3, 2, rgb8(120, 200, 100), 0.8f);
        }
    }
    // the terrace of the garden, with its balustrade
    c.rect(0, 184, 320, 16, rgb8(150, 120, 130));
    c.rect(0, 184, 320, 2, rgb8(220, 190, 180));
    for (int x = 0; x < 320; x++)
        for (int y = 186; y < 200; y++) {
            float n = fbm(x / 9.0f, y / 5.0f, seed + 8, 2);
            c.blend(x, y,
                    rgb8(110 * (0.8f + 0.4f * n), 84 * (0.8f + 0.4f * n), 100 * (0.8f + 0.4f * n)),
                    1);
        }
    for (int x = 4; x < 320; x += 12) {
        c.rect(x, 166, 4, 18, rgb8(200, 170, 170));
        c.rect(x + 3, 166, 1, 18, rgb8(120, 90, 100));
    }
    c.rect(0, 162, 320, 4, rgb8(230, 200, 190));
    c.rect(0, 165, 320, 1, rgb8(130, 100, 110));
}

static void summit(canvas &c, uint32_t seed) {
    c.vgradient(0, 150, rgb8(6, 6, 24), rgb8(40, 30, 80));
    stars(c, 260, 140, 1.0f);
    float mx = 50 + (seed % 4) * 70;
    c.glow(mx, 36, 50, rgb8(200, 210, 255), 0.5f);
    c.ellipse(mx, 36, 12, 12, rgb8(236, 240, 255));
    c.ellipse(mx + 4, 33, 10, 10, rgb8(40, 36, 90), 0.25f);
    // lightning
    float lx = 20 + randomdraw(280), ly = 0;
    for (int k = 0; k < 10; k++) {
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
        int top = merlon ? 140 : 148;
        for (int y = top; y < 200; y++) {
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
        c.polygon({x + 1, 92, x + 22, 96, x + 18, 104, x + 23, 112, x + 1, 110},
                  k == 1 ? rgb8(160, 30, 40) : rgb8(60, 40, 140));
    }
}

canvas scenery(int scene, uint32_t seed) {
    canvas c(320, 200);
    mysrand(seed * 7919u + (uint32_t)scene * 104729u + 1);
    static void (*const painters[5])(canvas &, uint32_t) = {meadow, library, caves, garden, summit};
    painters[scene >= 0 && scene < 5 ? scene : 4](c, seed);
    return c;
}

} // namespace mk
