// The generated data set, read through the game's own readers: every file the program names is
// there and loads; the image set gives the board its fixed size; the match display, the menus
// where they come to rest and the key names all lie on screen without covering each other;
// signs, icons and symbols can be told apart; fonts have every character the game prints;
// level records are valid and the scenario grows harder; the scripts name only files that
// exist; the default keys of both players are distinct. A match frame and the menu screens
// are kept as pictures in "data-frames/" of the build for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/player.h"
#include "game/spells.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace {

namespace fs = std::filesystem;

const fs::path data = SPELLSTACK_TEST_DATADIR;
// Pictures for a person to look at go beside the data set, in the build tree.
const fs::path looks = data.parent_path() / "data-frames";

struct box {
    int x, y, w, h;
};

bool overlap(const box &a, const box &b) {
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
           a.y < b.y + b.h && b.y < a.y + a.h;
}
bool onscreen(const box &a) {
    return a.x >= 0 && a.y >= 0 && a.x + a.w <= 320 && a.y + a.h <= 200;
}

std::string describe(const box &a) {
    return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") " + std::to_string(a.w) +
           " x " + std::to_string(a.h);
}

// The part of a picture that is not its colour key, relative to its corner (0 x 0 when none).
box inkbox(const uint8_t *pixels, int w, int h, uint8_t key) {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (pixels[j * w + i] != key) {
                x0 = std::min(x0, i);
                y0 = std::min(y0, j);
                x1 = std::max(x1, i);
                y1 = std::max(y1, j);
            }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

const uint8_t *frameof(typenode *image) {
    return image == nullptr ? nullptr : ((typeframe *)image->current)->buffer;
}

int framecount(typenode *image) {
    if (image == nullptr) return 0;
    int n = 1;
    for (typenode *k = image->next; k != image; k = k->next) n++;
    return n;
}

// The whole game is started once, headless: surfaces, components, the layout of the match.
class Data : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool started = false;
        if (started) return;
        started = true;
        ASSERT_TRUE(startheadless());
        ASSERT_TRUE(fs::exists(data / "images" / "images.pcx")) << "no data set in " << data;
        host_setroots(data.c_str(), fs::temp_directory_path().c_str());
        initall();
    }
    void SetUp() override { host_setroots(data.c_str(), home.c_str()); }
    void TearDown() override {
        destructcomponents();
        EXPECT_FALSE(fs::exists(home / "log.txt")) << "a reader logged a fault";
    }
    scratchdir scratch{"data"};
    fs::path home = scratch.dir;
};

std::vector<std::string> pcxfiles() {
    std::vector<std::string> names;
    for (const char *folder : {"images", "images/menus"})
        for (const auto &entry : fs::directory_iterator(data / folder))
            if (entry.path().extension() == ".pcx") {
                std::string name = std::string(folder) + "/" + entry.path().filename().string();
                std::replace(name.begin(), name.end(), '/', '\\');
                names.push_back(name);
            }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<typecolor> palettefile(const char *dosname) {
    std::vector<typecolor> palette(256);
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) return {};
    readpcxpalette(f, palette.data());
    fclose(f);
    return palette;
}

// Every picture is a whole 320 x 200 screen of one 8-bit plane, and all share the palette of
// the image set, so fitting one to the palette on screen changes no pixel.
TEST_F(Data, PicturesAreWholeScreensInOnePalette) {
    std::vector<typecolor> common = palettefile("images\\images.pcx");
    ASSERT_EQ(common.size(), 256u);
    std::set<std::tuple<int, int, int>> distinct;
    for (const typecolor &c : common) distinct.insert({c.red, c.green, c.blue});
    EXPECT_EQ(distinct.size(), 256u) << "a repeated entry would take another's pixels";
    std::vector<std::string> names = pcxfiles();
    EXPECT_GT(names.size(), 50u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        FILE *f = host_fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        typepcxheader header;
        readpcxheader(f, &header);
        fclose(f);
        EXPECT_EQ(header.xmin, 0);
        EXPECT_EQ(header.ymin, 0);
        EXPECT_EQ(header.xmax, 319);
        EXPECT_EQ(header.ymax, 199);
        EXPECT_EQ(header.Bits_per_pixel, 8);
        EXPECT_EQ(header.nplanes, 1);
        std::vector<typecolor> palette = palettefile(name.c_str());
        ASSERT_EQ(palette.size(), 256u);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), common.begin(), [](auto a, auto b) {
            return a.red == b.red && a.green == b.green && a.blue == b.blue;
        }));
        EXPECT_EQ(openpcx(name.c_str(), backbuffer), 0);
    }
}

// The files the program opens by name, and the level backgrounds the level files name.
TEST_F(Data, EveryFileTheProgramNamesExists) {
    static const char *const pictures[] = {
        "images\\images.pcx", "images\\fonts.pcx",    "images\\sparkle.pcx", "images\\main_plt.pcx",
        "images\\intro.pcx",  "images\\arenaplt.pcx", "images\\arena.pcx",   "images\\help_bg.pcx",
        "images\\help1.pcx",  "images\\help2.pcx",    "images\\help3.pcx",   "images\\about_bg.pcx",
        "images\\about.pcx",  "images\\anim.pcx",
    };
    for (const char *name : pictures) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openpcx(name, backbuffer), 0);
    }
    static const char *const others[] = {
        "images\\images.ini",
        "images\\fonts.ini",
        "images\\menus\\mainmenu.ini",
        "images\\menus\\newgame.ini",
        "images\\menus\\levels.ini",
        "images\\menus\\controls.ini",
        "images\\menus\\options.ini",
        "levels.lvl",
        "2players.lvl",
        "practice.lvl",
        "pracitce.lvl",
        "scenario.snr",
        "intro.txt",
        "config.ini",
    };
    for (const char *name : others) EXPECT_TRUE(host_exists(name)) << name;
    // The help pages and the about pictures show over a background through the colour of
    // their pixel (0, 0); the sparkle sheet keys its pictures the same way, so each of its
    // 8 x 8 pictures must hold something besides that colour.
    ASSERT_EQ(openpcx("images\\sparkle.pcx", backbuffer), 0);
    uint8_t key = backbuffer[0];
    for (int row = 0; row < 8; row++)
        for (int k = 0; k < 8; k++) {
            std::vector<uint8_t> cell(13 * 13);
            getimage((int16_t)(13 * k), (int16_t)(13 * row), 13, 13, backbuffer, cell.data());
            EXPECT_GT(inkbox(cell.data(), 13, 13, key).w, 0) << "sparkle " << row << "," << k;
        }
}

// The sizes of the image set fix the board: 9 columns of 10-pixel blocks (the CPU's list of
// moves holds 27), 23 rows with the floor's edge on the last lines of the screen.
TEST_F(Data, ImageSetGivesANineColumnBoard) {
    loadimages();
    const typegeneralinfo &g = generalinfo;
    EXPECT_EQ(g.masked_color, black) << "power-ups cropped at the top are keyed by black";
    EXPECT_EQ(g.blockwidth, 10);
    EXPECT_EQ(g.blockheight, 12);
    EXPECT_EQ(90 / g.blockwidth, 9);
    int height = (200 - g.spellheight - 2 * g.borderthick) / g.blockheight + 8;
    EXPECT_EQ(height, 23);
    EXPECT_LE(height, 58);
    EXPECT_EQ(g.linkwidth, 10) << "the strip fills the gap between boards at 65 and 165";
    EXPECT_EQ(5 * g.spellwidth, 60);
    EXPECT_LE(g.powerupwidth, g.blockwidth);
    EXPECT_LE(g.powerupheight, g.blockheight);
    EXPECT_EQ(g.talyeesawidth, 4) << "a joint overlay reaches 2 pixels into each of four blocks";
    EXPECT_EQ(g.talyeesaheight, 4);
    EXPECT_LE(g.winner_width, 90);
    EXPECT_LE(g.loser_width, 90);
    for (int c = 0; c < 14; c++) {
        for (int m = 0; m < 16; m++) EXPECT_NE(g.block_images[c][m], nullptr) << c << " " << m;
        EXPECT_NE(g.block_talyeesa[c], nullptr) << c;
    }
    for (int t = 0; t < 4; t++) EXPECT_NE(g.powerup_images[t], nullptr) << t;
    int animated = 0;
    for (int k = 0; k < 16; k++) {
        EXPECT_NE(g.spell_images[k], nullptr) << k;
        animated += framecount(g.spell_images[k]) > 1;
    }
    EXPECT_GT(animated, 0);
    EXPECT_GT(framecount(g.link_image), 1) << "the strip is animated";
    for (typenode *image :
         {g.frozen_image[0], g.frozen_image[1], g.frozen_image[2], g.infinity_image, g.winner_word,
          g.loser_word, g.link_image, g.border_left, g.border_right, g.border_top, g.border_bottom,
          g.border_topleft, g.border_topright, g.border_bottomleft, g.border_bottomright})
        EXPECT_NE(image, nullptr);
    deleteimages();
}

// Everything the match draws per player, where the layout puts it, as the pixels it can cover
// (icons and glyphs by their ink: their keyed margins may meet a neighbour).
TEST_F(Data, MatchDisplayLiesOnScreenWithoutOverlap) {
    loadimages();
    loadfonts();
    const typegeneralinfo &g = generalinfo;
    const int width = 90 / g.blockwidth,
              height = (200 - g.spellheight - 2 * g.borderthick) / g.blockheight + 8;
    const int boardy = 200 - g.borderthick - height * g.blockheight;
    const int fieldtop = boardy + 8 * g.blockheight, fieldbottom = boardy + height * g.blockheight;
    const int leftx = 160 - g.linkwidth / 2 - width * g.blockwidth, rightx = 160 + g.linkwidth / 2;

    // The spell icons' ink, over every frame of every kind.
    int ix0 = g.spellwidth, iy0 = g.spellheight, ix1 = 0, iy1 = 0;
    for (int k = 0; k < 16; k++) {
        typenode *f = g.spell_images[k];
        for (int n = framecount(f); n > 0; n--, f = f->next) {
            box b = inkbox(((typeframe *)f->current)->buffer, g.spellwidth, g.spellheight, black);
            if (b.w == 0) continue;
            ix0 = std::min(ix0, b.x);
            iy0 = std::min(iy0, b.y);
            ix1 = std::max(ix1, b.x + b.w);
            iy1 = std::max(iy1, b.y + b.h);
        }
    }
    const box icon = {ix0, iy0, ix1 - ix0, iy1 - iy0};
    // "Score" in font 1, by its ink.
    const typefont &f1 = fonts[1], &f3 = fonts[3];
    std::vector<uint8_t> word(5 * (f1.width + f1.xpitch) * f1.height, black);
    const char *score = "Score";
    for (int k = 0; k < 5; k++) {
        ASSERT_NE(f1.image[(int)score[k]], nullptr);
        for (int j = 0; j < f1.height; j++)
            for (int i = 0; i < f1.width; i++)
                word[j * 5 * (f1.width + f1.xpitch) + k * (f1.width + f1.xpitch) + i] =
                    f1.image[(int)score[k]][j * f1.width + i];
    }
    box scoreink = inkbox(word.data(), 5 * (f1.width + f1.xpitch), f1.height, black);
    const int digit = f3.width + f3.xpitch;

    std::vector<std::pair<std::string, box>> items;
    auto add = [&](const std::string &name, box b) { items.push_back({name, b}); };
    const int framel = leftx - g.borderthick, framer = rightx + width * g.blockwidth;
    const int framet = fieldtop - g.borderthick;
    add("left field", {leftx, fieldtop, width * g.blockwidth, fieldbottom - fieldtop});
    add("right field", {rightx, fieldtop, width * g.blockwidth, fieldbottom - fieldtop});
    add("frame left", {framel, framet, g.borderthick, fieldbottom + g.borderthick - framet});
    add("frame right", {framer, framet, g.borderthick, fieldbottom + g.borderthick - framet});
    add("strip", {g.link.x, 0, g.linkwidth, 200});
    for (int p = 0; p < 2; p++) {
        std::string who = p == 0 ? "left " : "right ";
        int bx = p == 0 ? leftx : rightx;
        add(who + "waiting blocks", {bx, 0, width * g.blockwidth, g.blockheight});
        add(who + "Score",
            {g.scoreword[p].x + scoreink.x, g.scoreword[p].y + scoreink.y, scoreink.w, scoreink.h});
        add(who + "score", {g.score[p].x, g.score[p].y, 9 * digit, f3.height});
        add(who + "preview", {g.nextpiece[p].x, g.nextpiece[p].y, g.blockwidth, 3 * g.blockheight});
        // five rows of the status column, each an icon and up to "120.0"
        add(who + "status", {g.spellstatus[p].x, g.spellstatus[p].y, g.spellwidth + 5 * digit,
                             4 * g.spellheight + 3 + f3.height});
        add(who + "slots",
            {g.spell[p][0].x, g.spell[p][0].y - 1, 5 * g.spellwidth, g.spellheight + 2});
        // the queue's icons down to the slots' top line
        int queued = (g.spell[p][0].y - 1) / g.spellheight;
        add(who + "queue", {g.spellstack[p].x + icon.x, icon.y, icon.w, queued * g.spellheight});
        for (int t = 0; t < 4; t++) {
            add(who + "meter " + std::to_string(t),
                {g.powermeter[p][t].x, g.powermeter[p][t].y, g.meterwidth, g.meterheight});
            add(who + "symbol " + std::to_string(t),
                {g.power[p][t].x, g.power[p][t].y, g.powerupwidth, g.powerupheight});
        }
    }
    for (auto &[name, b] : items) EXPECT_TRUE(onscreen(b)) << name << " " << describe(b);
    for (size_t a = 0; a < items.size(); a++)
        for (size_t b = a + 1; b < items.size(); b++)
            EXPECT_FALSE(overlap(items[a].second, items[b].second))
                << items[a].first << " " << describe(items[a].second) << " and " << items[b].first
                << " " << describe(items[b].second);
    EXPECT_GE(framet, g.blockheight) << "the waiting blocks stand above the frame";
    // The result words sit over the visible field, centred on the whole board.
    for (auto [w, h] :
         {std::pair{g.winner_width, g.winner_height}, std::pair{g.loser_width, g.loser_height}}) {
        int y = boardy + (height * g.blockheight - h) / 2;
        EXPECT_GE(y, fieldtop);
        EXPECT_LE(y + h, fieldbottom);
        EXPECT_LE(w, width * g.blockwidth);
    }
    // Practice: one board of 20 columns, centred, frame included.
    EXPECT_GE(160 - 20 * g.blockwidth / 2 - g.borderthick, 0);
    EXPECT_LE(160 + 20 * g.blockwidth / 2 + g.borderthick, 320);
    deletefonts();
    deleteimages();
}

// Colour-blind play: every block colour carries a sign of its own, and no power-up symbol
// covers it; the spell icons and the power-up symbols are all different pictures.
TEST_F(Data, SignsIconsAndSymbolsAreDistinct) {
    loadimages();
    const typegeneralinfo &g = generalinfo;
    const int bw = g.blockwidth, bh = g.blockheight;
    std::vector<std::vector<uint8_t>> signs;
    for (int c = 0; c < 14; c++) {
        // fully linked: no edges, so what differs from the face is the sign (and the notches)
        const uint8_t *p = frameof(g.block_images[c][15]);
        const uint8_t face = p[(bh / 2) * bw + 1];
        std::vector<uint8_t> sign(bw * bh);
        for (int k = 0; k < bw * bh; k++) sign[k] = p[k] != face;
        for (int t = 0; t < 4; t++) {
            const uint8_t *s = frameof(g.powerup_images[t]);
            for (int j = 0; j < g.powerupheight; j++)
                for (int i = 0; i < g.powerupwidth; i++) {
                    bool corner = (i == 0 || i == bw - 1) && (j == 0 || j == bh - 1);
                    if (sign[j * bw + i] && !corner) {
                        EXPECT_EQ(s[j * g.powerupwidth + i], g.masked_color)
                            << "power-up " << t << " covers the sign of colour " << c;
                    }
                }
        }
        signs.push_back(sign);
    }
    // Two signs differ in a quarter of the sign's 16 pixels at least, not in a stray pixel.
    for (int a = 0; a < 14; a++)
        for (int b = a + 1; b < 14; b++) {
            int differ = 0;
            for (int k = 0; k < bw * bh; k++) differ += signs[a][k] != signs[b][k];
            EXPECT_GE(differ, 4) << "colours " << a << " and " << b;
        }

    auto differ = [](typenode *a, typenode *b, int size) {
        return memcmp(frameof(a), frameof(b), (size_t)size) != 0;
    };
    for (int a = 0; a < 16; a++) {
        EXPECT_GT(inkbox(frameof(g.spell_images[a]), g.spellwidth, g.spellheight, black).w, 0) << a;
        for (int b = a + 1; b < 16; b++)
            EXPECT_TRUE(differ(g.spell_images[a], g.spell_images[b], g.spellwidth * g.spellheight))
                << "spells " << a << " and " << b;
    }
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            EXPECT_TRUE(
                differ(g.powerup_images[a], g.powerup_images[b], g.powerupwidth * g.powerupheight))
                << "power-ups " << a << " and " << b;
    deleteimages();
}

// --- Colour distance: CIELAB and CIEDE2000 ---

struct lab {
    double L, a, b;
};

// An sRGB colour (D65) in CIELAB.
lab tolab(double r8, double g8, double b8) {
    auto linear = [](double u) {
        u /= 255;
        return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    const double r = linear(r8), g = linear(g8), b = linear(b8);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double degrees(double radians) {
    return radians * 180 / M_PI;
}
double radians(double degrees) {
    return degrees * M_PI / 180;
}

// CIEDE2000 (Sharma, Wu and Dalal's formulation), with the lightness weight kL (kC = kH = 1).
double ciede2000(lab p, lab q, double kL = 1) {
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.L - p.L, dC = C2 - C1;
    double dh = 0;
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(radians(dh / 2));
    const double Lm = (p.L + q.L) / 2, Cm = (C1 + C2) / 2;
    double hm = h1 + h2;
    if (C1 * C2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hm = (h1 + h2) / 2;
        else
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(hm - 30)) + 0.24 * std::cos(radians(2 * hm)) +
                     0.32 * std::cos(radians(3 * hm + 6)) - 0.20 * std::cos(radians(4 * hm - 63));
    const double dtheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25, 7)));
    const double sl = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
    const double sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
    const double rt = -std::sin(radians(2 * dtheta)) * rc;
    const double l = dL / (kL * sl), c = dC / sc, h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

// The distance above matches the published test data of the formula.
TEST(ColourDistance, MatchesTheReferencePairs) {
    struct pair {
        lab p, q;
        double distance;
    };
    const pair pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
        {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    };
    for (const pair &t : pairs) {
        EXPECT_NEAR(ciede2000(t.p, t.q), t.distance, 1e-4);
        EXPECT_NEAR(ciede2000(t.q, t.p), t.distance, 1e-4);
    }
    const lab white = tolab(255, 255, 255);
    EXPECT_NEAR(white.L, 100, 1e-3);
    EXPECT_NEAR(white.a, 0, 1e-3);
    EXPECT_NEAR(white.b, 0, 1e-3);
}

// The colour a tile shows at a glance: the mean of its pixels' light (in linear sRGB). A tile
// drawn with transparency t is mixed into `under` first, as transparentpset mixes it.
lab tilecolour(const uint8_t *pixels, int size, const typecolor *under = nullptr, int t = 0) {
    auto linear = [](double u) {
        u /= 255;
        return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    auto encode = [](double v) {
        return 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    double sum[3] = {0, 0, 0};
    for (int k = 0; k < size; k++) {
        typecolor c = screenpalette[pixels[k]];
        if (under != nullptr) {
            c.red = (uint8_t)(under->red * t / 100 + c.red * (100 - t) / 100);
            c.green = (uint8_t)(under->green * t / 100 + c.green * (100 - t) / 100);
            c.blue = (uint8_t)(under->blue * t / 100 + c.blue * (100 - t) / 100);
        }
        sum[0] += linear(c.red);
        sum[1] += linear(c.green);
        sum[2] += linear(c.blue);
    }
    return tolab(encode(sum[0] / size), encode(sum[1] / size), encode(sum[2] / size));
}

// No two block colours that a match can show, and none and a frozen block, look alike: at
// least 16 apart in CIEDE2000 with lightness weighted by half (kL = 2: the tiles are small,
// shaded and signed, and a frozen block lets the field through, so hue and colourfulness tell
// them apart first). Each is taken as the colour its tile shows at a glance, the mean of its
// pixels: a block unlinked, with its edges and its sign; a frozen block as the board shows it,
// 65 % of the field through it (the game's blend), over the mean field of every background a
// level file names. The colours a match can show: up to the most a level record gives, three
// more where one of its slots holds More Colours. A block carrying a power-up is taken as the
// part of it that the power-up's frame leaves visible.
TEST_F(Data, BlockColoursCannotBeConfused) {
    const double threshold = 16, kL = 2;
    loadimages();
    const typegeneralinfo &g = generalinfo;
    const int bw = g.blockwidth, bh = g.blockheight;
    // The fields of the two boards, or of practice's one wide board, in every background.
    const int rows = (200 - g.spellheight - 2 * g.borderthick) / bh + 8;
    const int fieldtop = 200 - g.borderthick - rows * bh + 8 * bh,
              fieldbottom = 200 - g.borderthick;
    int colours = 0;
    std::vector<typecolor> fields;
    for (const char *file : {"levels.lvl", "2players.lvl", "practice.lvl", "pracitce.lvl"}) {
        std::vector<uint8_t> bytes = readbytes(data / file);
        const bool wide = std::string(file).find("rac") != std::string::npos;
        for (size_t r = 0; r + 64 <= bytes.size(); r += 64) {
            typelevelheader l;
            level_parse(bytes.data() + r, &l);
            int n = l.noofcolors;
            for (auto &side : l.spellavailable)
                for (int16_t kind : side)
                    if (kind == kind_manycolors) n = l.noofcolors + 3;
            colours = std::max(colours, n);
            ASSERT_EQ(openpcx(l.bgfile, background), 0) << l.bgfile;
            std::vector<std::pair<int, int>> spans; // columns of the fields
            const int half = g.linkwidth / 2, w9 = 9 * bw;
            if (wide)
                spans = {{160 - 10 * bw, 160 + 10 * bw}};
            else
                spans = {{160 - half - w9, 160 - half}, {160 + half, 160 + half + w9}};
            double sum[3] = {0, 0, 0};
            long count = 0;
            for (int y = fieldtop; y < fieldbottom; y++)
                for (auto [x0, x1] : spans)
                    for (int x = x0; x < x1; x++) {
                        const typecolor &c = screenpalette[background[y * 320 + x]];
                        sum[0] += c.red;
                        sum[1] += c.green;
                        sum[2] += c.blue;
                        count++;
                    }
            fields.push_back({(uint8_t)std::lround(sum[0] / count),
                              (uint8_t)std::lround(sum[1] / count),
                              (uint8_t)std::lround(sum[2] / count)});
        }
    }
    ASSERT_EQ(openpcx("images\\images.pcx", backbuffer), 0); // the sheet's palette
    ASSERT_GE(colours, 3);
    ASSERT_LE(colours, 14);
    std::vector<lab> blocks;
    for (int c = 0; c < colours; c++)
        blocks.push_back(tilecolour(frameof(g.block_images[c][0]), bw * bh));
    std::vector<lab> frozenshown;
    for (const typecolor &f : fields)
        frozenshown.push_back(tilecolour(frameof(g.frozen_image[1]), bw * bh, &f, 65));
    double nearest = 1e9;
    for (int a = 0; a < colours; a++) {
        for (int b = a + 1; b < colours; b++) {
            double d = ciede2000(blocks[a], blocks[b], kL);
            nearest = std::min(nearest, d);
            EXPECT_GE(d, threshold) << "colours " << a << " and " << b;
        }
        for (size_t f = 0; f < frozenshown.size(); f++) {
            double d = ciede2000(blocks[a], frozenshown[f], kL);
            nearest = std::min(nearest, d);
            EXPECT_GE(d, threshold) << "colour " << a << " and a frozen block on background " << f;
        }
    }
    // Under a power-up: what its frame leaves of the block, beside the same power-up on another
    // colour, a plain block of another colour and a frozen block; and at least half the block
    // shows through.
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE("power-up " + std::to_string(k));
        const uint8_t *symbol = frameof(g.powerup_images[k]);
        std::vector<lab> visible;
        for (int c = 0; c < colours; c++) {
            const uint8_t *block = frameof(g.block_images[c][0]);
            std::vector<uint8_t> shown;
            for (int j = 0; j < bh; j++)
                for (int i = 0; i < bw; i++)
                    if (j >= g.powerupheight || i >= g.powerupwidth ||
                        symbol[j * g.powerupwidth + i] == (uint8_t)g.masked_color)
                        shown.push_back(block[j * bw + i]);
            EXPECT_GE(shown.size() * 2, (size_t)(bw * bh)) << "colour " << c;
            visible.push_back(tilecolour(shown.data(), (int)shown.size()));
        }
        for (int a = 0; a < colours; a++) {
            for (int b = 0; b < colours; b++) {
                if (b == a) continue;
                const double under = ciede2000(visible[a], visible[b], kL),
                             plain = ciede2000(visible[a], blocks[b], kL);
                nearest = std::min({nearest, under, plain});
                EXPECT_GE(under, threshold) << "colours " << a << " and " << b << ", both under it";
                EXPECT_GE(plain, threshold) << "colour " << a << " under it, " << b << " plain";
            }
            for (const lab &f : frozenshown) {
                const double d = ciede2000(visible[a], f, kL);
                nearest = std::min(nearest, d);
                EXPECT_GE(d, threshold) << "colour " << a << " under it and a frozen block";
            }
        }
    }
    RecordProperty("nearest", std::to_string(nearest));
    deleteimages();
}

// The landing shadow of each block colour a match can show is drawn in a colour of its own,
// nearer (as above) to its own block's tile than to any other block's, so that no two colours'
// shadows look alike.
TEST_F(Data, EachColoursShadowLooksLikeItsOwnBlock) {
    loadimages();
    const typegeneralinfo &g = generalinfo;
    ASSERT_EQ(openpcx("images\\images.pcx", backbuffer), 0); // the sheet's palette
    int colours = 0; // the most a level record gives, three more with More Colours
    for (const char *file : {"levels.lvl", "2players.lvl", "practice.lvl", "pracitce.lvl"}) {
        std::vector<uint8_t> bytes = readbytes(data / file);
        for (size_t r = 0; r + 64 <= bytes.size(); r += 64) {
            typelevelheader l;
            level_parse(bytes.data() + r, &l);
            int n = l.noofcolors;
            for (auto &side : l.spellavailable)
                for (int16_t kind : side)
                    if (kind == kind_manycolors) n = l.noofcolors + 3;
            colours = std::max(colours, n);
        }
    }
    ASSERT_GE(colours, 3);
    ASSERT_LE(colours, 14);
    std::vector<lab> blocks;
    for (int c = 0; c < colours; c++)
        blocks.push_back(tilecolour(frameof(g.block_images[c][0]), g.blockwidth * g.blockheight));
    for (int c = 0; c < colours; c++) {
        SCOPED_TRACE(c);
        const typecolor s = screenpalette[player_shadowcolour((int16_t)c)];
        const lab shadow = tolab(s.red, s.green, s.blue);
        for (int other = 0; other < colours; other++) {
            if (other == c) continue;
            EXPECT_LT(ciede2000(shadow, blocks[c], 2), ciede2000(shadow, blocks[other], 2))
                << "nearer block colour " << other;
        }
    }
    deleteimages();
}

bool hasink(const typefont &f, char c) {
    const uint8_t *glyph = f.image[(unsigned char)c & 0x7F];
    if (glyph == nullptr) return false;
    return inkbox(glyph, f.width, f.height, black).w > 0;
}

// Font 0 prints the key names on the controls screen, font 1 "Score", font 3 the score and
// the seconds left of a spell; every character they print has a glyph with ink.
TEST_F(Data, FontsHoldEveryPrintedCharacter) {
    loadfonts();
    for (int k = 0; k < 128; k++)
        for (const char *c = key_displayname((uint8_t)k); *c != '\0'; c++)
            if (*c != ' ') {
                EXPECT_TRUE(hasink(fonts[0], *c)) << "'" << *c << "' of " << key_displayname(k);
            }
    for (char c : std::string("Score")) EXPECT_TRUE(hasink(fonts[1], c)) << c;
    for (char c : std::string("0123456789.")) EXPECT_TRUE(hasink(fonts[3], c)) << c;
    for (int c = 33; c < 127; c++)
        for (int f : {0, 1, 2})
            EXPECT_TRUE(hasink(fonts[f], (char)c)) << "font " << f << " code " << c;
    EXPECT_LE(fonts[3].width + fonts[3].xpitch, 5) << "nine digits from x = 272 end before 320";
    deletefonts();
}

struct menucase {
    const char *file;
    int choices;
    int firstx, firsty; // the move that puts the menu off screen
    int dx, dy;         // where it comes to rest, in all
    int margin;         // from the top and bottom edges, at least
};

// Each menu where its screen lets it rest: every choice wholly on screen (the level bars clear
// of the edges), no two choices and no choice and the cursor beside another overlapping; it
// starts off the right edge.
TEST_F(Data, MenusComeToRestOnScreen) {
    const menucase menus[] = {
        {"images\\menus\\mainmenu.ini", 9, 350, 44, 110, 44, 4},
        {"images\\menus\\newgame.ini", 4, 300, 80, 100, 80, 0},
        // all twenty levels open: the column, centred, keeps clear of both edges
        {"images\\menus\\levels.ini", 20, 300, 10, 80, 10, 8},
        {"images\\menus\\controls.ini", 12, 0, 41, 0, 41, 0},
        {"images\\menus\\options.ini", 10, 0, 0, -56, 24, 0},
    };
    for (const menucase &m : menus) {
        SCOPED_TRACE(m.file);
        typemenu *menu = loadmenu(nullptr, m.file, (int16_t)m.choices);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->noofchoices, m.choices);
        ASSERT_NE(menu->cursor, nullptr);
        const typeobject *cur = menu->cursor;
        EXPECT_GT(framecount(cur->imagedata), 1) << "the cursor is animated";
        std::vector<box> placed;
        for (int i = 0; i < m.choices; i++) {
            const typeobject *c = menu->choice[i];
            ASSERT_NE(c, nullptr);
            box b = {c->x + m.dx, c->y + m.dy, c->width, c->height};
            EXPECT_TRUE(onscreen(b)) << "choice " << i << " " << describe(b);
            EXPECT_GE(b.y, m.margin) << "choice " << i;
            EXPECT_LE(b.y + b.h, 200 - m.margin) << "choice " << i;
            if (m.firstx != 0) {
                EXPECT_GE(c->x + m.firstx, 320) << "choice " << i << " slides in";
            }
            placed.push_back(b);
        }
        for (int i = 0; i < m.choices; i++) {
            box cursor = {placed[i].x + placed[i].w + menu->cursor_deltax,
                          placed[i].y + menu->cursor_deltay, cur->width, cur->height};
            EXPECT_TRUE(onscreen(cursor)) << "cursor at choice " << i << " " << describe(cursor);
            for (int j = 0; j < m.choices; j++) {
                if (j == i) continue;
                EXPECT_FALSE(overlap(placed[i], placed[j])) << "choices " << i << " and " << j;
                EXPECT_FALSE(overlap(cursor, placed[j]))
                    << "cursor at " << i << " over choice " << j;
            }
        }
        destructcomponents();
    }
}

// The controls screen prints each key's name (as screens show it) at x = 30 on its choice's row
// (its eleven actions; the twelfth gives back the keys the game came with): the longest name in
// font 0 ends before the choices begin, and the ink of a name stays in its choice's row, clear
// of the next one.
TEST_F(Data, KeyNamesFitBesideTheControls) {
    loadfonts();
    typemenu *menu = loadmenu(nullptr, "images\\menus\\controls.ini", 12);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->noofchoices, 12);
    size_t longest = 0;
    int inkbottom = -1; // the lowest inked row of every glyph a key name holds
    for (int k = 0; k < 128; k++) {
        const char *name = key_displayname((uint8_t)k);
        longest = std::max(longest, strlen(name));
        for (const char *c = name; *c != 0; c++) {
            const uint8_t *glyph = fonts[0].image[(unsigned char)*c & 0x7F];
            if (glyph == nullptr || *c == ' ') continue;
            box b = inkbox(glyph, fonts[0].width, fonts[0].height, black);
            inkbottom = std::max(inkbottom, b.y + b.h - 1);
        }
    }
    ASSERT_GE(inkbottom, 0);
    const int end = 30 + (int)longest * (fonts[0].width + fonts[0].xpitch);
    for (int i = 0; i < 11; i++) {
        SCOPED_TRACE(i);
        const typeobject *c = menu->choice[i], *next = menu->choice[i + 1];
        EXPECT_LT(end, c->x);
        EXPECT_LT(c->y + inkbottom, next->y) << "the name reaches into the next row";
    }
    destructcomponents();
    deletefonts();
}

std::vector<uint8_t> readbytes(const char *dosname) {
    std::vector<uint8_t> bytes;
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = fgetc(f)) != EOF;) bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

// Every record of every level file is valid; the scenario starts gentle and ends hard.
TEST_F(Data, LevelRecordsAreValidAndTheScenarioRises) {
    const int maxspeed = (generalinfo.blockheight - 1) * 1024;
    std::vector<typelevelheader> scenario;
    for (const char *file : {"levels.lvl", "2players.lvl", "practice.lvl", "pracitce.lvl"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = readbytes(file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.size() % 64, 0u);
        for (size_t r = 0; r + 64 <= bytes.size(); r += 64) {
            SCOPED_TRACE("record " + std::to_string(r / 64 + 1));
            typelevelheader l;
            level_parse(bytes.data() + r, &l);
            EXPECT_GT(l.lsd, 0);
            EXPECT_LT(l.lsd, l.hsd);
            EXPECT_LT(l.hsd, maxspeed);
            EXPECT_GT(l.fa, 0);
            EXPECT_GE(l.cpulevel, 0);
            EXPECT_LE(l.cpulevel, 16);
            for (auto &side : l.spellavailable)
                for (int16_t kind : side) {
                    EXPECT_GE(kind, 0);
                    EXPECT_LE(kind, 15);
                }
            EXPECT_GE(l.noofcolors, 3);
            EXPECT_LE(l.noofcolors, 11) << "three colours more must stay below the frozen colour";
            EXPECT_EQ(openpcx(l.bgfile, backbuffer), 0) << l.bgfile;
            if (std::string(file) == "levels.lvl") scenario.push_back(l);
        }
    }
    ASSERT_EQ(scenario.size(), 20u);
    EXPECT_EQ(scenario.front().cpulevel, 16);
    EXPECT_LE(scenario.back().cpulevel, 1);
    EXPECT_GT(scenario.back().lsd, scenario.front().lsd);
    EXPECT_GT(scenario.back().noofcolors, scenario.front().noofcolors);
    for (size_t n = 1; n < scenario.size(); n++) {
        SCOPED_TRACE("level " + std::to_string(n + 1));
        EXPECT_LE(scenario[n].cpulevel, scenario[n - 1].cpulevel);
        EXPECT_GE(scenario[n].lsd, scenario[n - 1].lsd);
        EXPECT_GE(scenario[n].noofcolors, scenario[n - 1].noofcolors);
    }
    // the player's first duel has spells to learn, and the CPU none yet
    int first = 0, cpu = 0;
    for (int s = 0; s < 5; s++) {
        first += scenario.front().spellavailable[0][s] != 0;
        cpu += scenario.front().spellavailable[1][s] != 0;
    }
    EXPECT_GT(first, 0);
    EXPECT_EQ(cpu, 0);
}

// One tag of a script: its properties in order, names in lower case.
using tag = std::vector<std::pair<std::string, std::string>>;

std::vector<tag> readtags(const char *dosname) {
    std::vector<tag> tags;
    FILE *f = host_fopen(dosname, "r");
    if (f == nullptr) return tags;
    char body[1000];
    while (readtag(f, body) != -1) {
        typenode *list = nullptr;
        tagparser(body, &list);
        tag t;
        for (typenode *n = list; n != nullptr; n = n->next) {
            auto *p = (typeproperty *)n->current;
            std::string name = p->name;
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            t.push_back({name, p->value});
        }
        deletetag(&list);
        tags.push_back(t);
    }
    fclose(f);
    return tags;
}

// Walks one video from tags[at] (just after its "video" tag, or the start of a script) to its
// "/video": every file it names exists and loads, every id it uses was made before. Returns
// the index after "/video" and adds the frames the video lasts to *frames.
size_t checkvideo(const std::vector<tag> &tags, size_t at, long *frames) {
    std::set<int> images, objects;
    for (; at < tags.size(); at++) {
        const tag &t = tags[at];
        if (t.empty()) continue;
        const std::string &command = t[0].first;
        SCOPED_TRACE("tag " + std::to_string(at) + " <" + command + ">");
        *frames += 1;
        if (command == "/video") return at + 1;
        int id = 0, pictures = 0;
        std::string src;
        for (auto &[name, value] : t) {
            if (name == "id") id = atoi(value.c_str());
            if (name == "src") src = value;
            if (name == "frames") *frames += command == "wait" ? atoi(value.c_str()) : 0;
            if (name == "1/100seconds")
                *frames += command == "wait" ? atoi(value.c_str()) * 70 / 100 : 0;
            bool picture = name == "pcxfile" || (name == "background" && command == "background");
            if (picture && !value.empty()) {
                EXPECT_EQ(openpcx2(value.c_str(), backbuffer), 0) << value;
                pictures++;
            }
        }
        if (command == "loadpalette" || command == "background") {
            EXPECT_EQ(pictures, 1) << "the command names its picture";
        }
        EXPECT_TRUE(id >= 0 && id < 50) << id;
        if (!src.empty()) {
            typeimage image = {};
            loadimage(src.c_str(), &image);
            EXPECT_NE(image.imagedata, nullptr) << src;
            EXPECT_GT(image.width, 0) << src;
            frame_delete(&image.imagedata);
        }
        bool image = command.rfind("img", 0) == 0, object = command.rfind("object", 0) == 0;
        std::set<int> &ids = image ? images : objects;
        if (command == "img" || command == "object") {
            EXPECT_FALSE(src.empty()) << "every picture names its file";
            ids.insert(id);
        } else if (image || object) {
            EXPECT_TRUE(ids.count(id)) << "id " << id << " used before it was made";
            if (command.find(".delete") != std::string::npos) ids.erase(id);
        } else {
            static const std::set<std::string> known = {"loadpalette", "background", "wait"};
            EXPECT_TRUE(known.count(command)) << "unknown command";
        }
    }
    ADD_FAILURE() << "a video without its end";
    return at;
}

// The scenario: 20 levels, each with a story scene before it and its "playlevel", then the
// ending and "/game". The intro: one video of a few seconds.
TEST_F(Data, ScriptsParseAndNameOnlyFilesThatExist) {
    std::vector<tag> tags = readtags("scenario.snr");
    ASSERT_FALSE(tags.empty());
    int levels = 0, played = 0, videos = 0;
    bool videobefore = false, ended = false;
    for (size_t at = 0; at < tags.size();) {
        const std::string command = tags[at].empty() ? "" : tags[at][0].first;
        EXPECT_FALSE(ended) << "nothing after /game";
        at++;
        if (command == "level") {
            levels++;
            videobefore = false;
        } else if (command == "video") {
            long frames = 0;
            at = checkvideo(tags, at, &frames);
            videos++;
            videobefore = true;
            EXPECT_GT(frames, 70) << "a scene lasts long enough to be read";
        } else if (command == "playlevel") {
            played++;
            EXPECT_EQ(played, levels) << "one playlevel per level";
            EXPECT_TRUE(videobefore) << "a story scene before level " << levels;
        } else if (command == "/game") {
            ended = true;
            EXPECT_TRUE(videobefore) << "an ending scene";
        } else {
            ADD_FAILURE() << "unexpected tag <" << command << ">";
        }
    }
    EXPECT_EQ(levels, 20);
    EXPECT_EQ(played, 20);
    EXPECT_EQ(videos, 21);
    EXPECT_TRUE(ended);

    std::vector<tag> intro = readtags("intro.txt");
    long frames = 0;
    EXPECT_EQ(checkvideo(intro, 0, &frames), intro.size());
    EXPECT_GE(frames, 3 * 70);
    EXPECT_LE(frames, 10 * 70) << "the intro takes a few seconds";
}

// The default keys: eleven for each player, all distinct, none a key the match itself reads.
TEST_F(Data, DefaultKeysServeBothPlayersAtOnce) {
    for (typeplayer &p : player) {
        p.key_right = p.key_left = p.key_rotateup = p.key_rotatedown = p.key_fast = p.key_fall = 0;
        memset(p.key_spell, 0, sizeof p.key_spell);
    }
    loadconfig();
    std::set<int> keys;
    for (const typeplayer &p : player) {
        std::vector<int> mine = {p.key_right,      p.key_left, p.key_rotateup,
                                 p.key_rotatedown, p.key_fast, p.key_fall};
        for (uint8_t k : p.key_spell) mine.push_back(k);
        for (int k : mine) {
            EXPECT_NE(k, 0) << "player " << p.index << " has a key unset";
            keys.insert(k);
        }
    }
    EXPECT_EQ(keys.size(), 22u) << "no key serves two purposes";
    for (int reserved : {1, 15, 25, 28, 41, 88})
        EXPECT_FALSE(keys.count(reserved)) << key_name[reserved];
}

// --- Pictures for a person to look at ---

void writeppm(const fs::path &path, const uint8_t *surface, const typecolor *palette) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "P6\n320 200\n255\n");
    for (int k = 0; k < 64000; k++) {
        const typecolor &c = palette[surface[k]];
        fputc(c.red, f);
        fputc(c.green, f);
        fputc(c.blue, f);
    }
    fclose(f);
}

struct menuscreen {
    const char *name, *file;
    int choices;
    const char *palette, *picture; // null: a black screen
    int firstx, firsty, dx, dy, time, pitch;
    int chosen;
};

// Each menu screen as it shows once its menu has slid in, drawn by the game's own menu and
// component code (the controls screen with its key names); every choice shows whole where the
// layout says it rests.
TEST_F(Data, MenuFramesForALook) {
    const menuscreen screens[] = {
        {"mainmenu", "images\\menus\\mainmenu.ini", 9, "images\\main_plt.pcx", "images\\intro.pcx",
         350, 44, -240, 0, 50, 10, 3},
        {"newgame", "images\\menus\\newgame.ini", 3, "images\\main_plt.pcx", "images\\intro.pcx",
         300, 80, -200, 0, 50, 10, 1},
        {"levels", "images\\menus\\levels.ini", 20, "images\\arenaplt.pcx", "images\\arena.pcx",
         300, 10, -220, 0, 20, 4, 12},
        {"controls", "images\\menus\\controls.ini", 12, "images\\main_plt.pcx", nullptr, 0, 41, 0,
         0, 0, 0, 4},
    };
    loadfonts();
    loadconfig();
    for (const menuscreen &s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(openpcx(s.palette, background), 0);
        if (s.picture != nullptr)
            ASSERT_EQ(openpcx2(s.picture, background), 0);
        else
            cls(black, background);
        typemenu *menu = loadmenu(nullptr, s.file, (int16_t)s.choices);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->noofchoices, s.choices);
        std::vector<box> rest;
        for (int i = 0; i < s.choices; i++) {
            const typeobject *c = menu->choice[i];
            rest.push_back({c->x + s.firstx + s.dx, c->y + s.firsty + s.dy, c->width, c->height});
        }
        menu_choose(menu, (int16_t)s.chosen, 0);
        menu_move(menu, (int16_t)s.firstx, (int16_t)s.firsty, 0, 0);
        menu_move(menu, (int16_t)s.dx, (int16_t)s.dy, (int16_t)s.time, (int16_t)s.pitch);
        for (int f = 0; f < s.time + s.choices * s.pitch + 10; f++) updatecomponents();
        flipscreen(background, backbuffer);
        drawcomponents(backbuffer);
        if (s.picture == nullptr) {
            const uint8_t order[11] = {
                player[0].key_right,      player[0].key_left,     player[0].key_rotateup,
                player[0].key_rotatedown, player[0].key_fast,     player[0].key_fall,
                player[0].key_spell[0],   player[0].key_spell[1], player[0].key_spell[2],
                player[0].key_spell[3],   player[0].key_spell[4]};
            for (int i = 0; i < 11; i++)
                myprintf(30, menu->choice[i]->y, 0, backbuffer, "%s", key_displayname(order[i]));
        }
        for (int i = 0; i < s.choices; i++) {
            const typeobject *c = menu->choice[i];
            EXPECT_EQ(c->x, rest[i].x) << "choice " << i;
            EXPECT_EQ(c->y, rest[i].y) << "choice " << i;
            const uint8_t *pixels = frameof(c->imagedata);
            int same = 0, inked = 0;
            for (int j = 0; j < c->height; j++)
                for (int x = 0; x < c->width; x++) {
                    uint8_t p = pixels[j * c->width + x];
                    if (p == (uint8_t)c->maskedcolor) continue;
                    inked++;
                    same += backbuffer[(c->y + j) * 320 + c->x + x] == p;
                }
            EXPECT_GT(inked, 20) << "choice " << i;
            EXPECT_EQ(same, inked) << "choice " << i << " shows whole where it came to rest";
        }
        fs::create_directories(looks);
        writeppm(looks / (std::string(s.name) + ".ppm"), backbuffer, screenpalette);
        destructcomponents();
    }
    deletefonts();
}

// A two-player match through the program, headless, after a few dropped pieces.
TEST_F(Data, MatchFrameForALook) {
    fs::path script = home / "script.txt";
    ASSERT_TRUE(writefile(script, "60 tap Space\n90 tap a\n100 tap Space\n150 tap Ctrl\n"
                                  "200 tap w\n210 tap Space\n260 tap Right\n270 tap Ctrl\n"
                                  "330 tap Space\n420 end\n"));
    fs::path frames = home / "frames";
    fs::create_directories(frames);
    runresult r = rungame(
        home,
        {"--match", "two", "--script", script.string(), "--dump-frames", frames.string() + ":400"},
        home);
    ASSERT_EQ(r.killedby, 0);
    EXPECT_EQ(r.status, 0);
    fs::path frame = frames / "frame000400.ppm";
    ASSERT_TRUE(fs::exists(frame));
    EXPECT_EQ(fs::file_size(frame), 15u + 64000 * 3);
    fs::create_directories(looks);
    fs::copy_file(frame, looks / "match.ppm", fs::copy_options::overwrite_existing);
}

} // namespace
