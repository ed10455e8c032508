// The data set generator: draws every picture of the game, writes every description file,
// level, scenario, script and the default keys. Everything is made here, procedurally or from
// the hand-drawn bitmaps in these sources; nothing is read from anywhere.
//
// All pictures share one 256-colour palette, so a picture fitted to the palette on screen
// (openpcx2) keeps its exact colours. Sprites are drawn straight in palette indices; scenery is
// painted in true colour and brought to the palette with an ordered dither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphx.h"

namespace mk {

// ---- The fixed screen layout the pictures are made for ----

constexpr int blockw = 10, blockh = 12; // a 9-column board of height 23
constexpr int boardcols = 9, boardrows = 23;
constexpr int linkw = 10, linkh = 20; // the strip between the boards
constexpr int spellw = 12, spellh = 8;
constexpr int border = 4;
constexpr int powerw = 10, powerh = 10;
constexpr int jointw = 4, jointh = 4;
constexpr int leftboardx = 65, rightboardx = 165;         // 160 -/+ linkw / 2
constexpr int boardy = 200 - border - boardrows * blockh; // -80
constexpr int fieldtop = boardy + 8 * blockh;             // 16: first visible row
constexpr int fieldbottom = boardy + boardrows * blockh;  // 196: the floor's edge
constexpr int practicecols = 20;
constexpr int practicex = 160 - practicecols * blockw / 2; // 60

// ---- Palette ----

struct rgb {
    float r, g, b;
};

extern typecolor palette[256];

// Fixed places in the palette.
enum : uint8_t {
    pal_black = 0,
    pal_grey = 1,    // 15 greys, 1 (darkest) .. 15 (white)
    pal_block = 16,  // 14 block colours x 8 shades
    pal_ice = 128,   // 8 shades of ice
    pal_steel = 136, // 16 shades of blue-grey steel
    pal_night = 152, // 16 deep blues
    pal_warm = 168,  // 16 browns, skin and parchment
    pal_fire = 184,  // 16 embers to pale gold
    pal_leaf = 200,  // 16 greens of foliage
    pal_dusk = 216,  // 16 purples to rose and peach
    pal_meter = 232, // 10 steps between pure red and pure green
    pal_pure = 242,  // red, green, blue, violet, cyan, yellow
    pal_cave = 248,  // 8 dark teals
};

// Block colour c (0..13), shade s (0 outline .. 7 specular).
inline uint8_t shade(int c, int s) {
    return (uint8_t)(pal_block + c * 8 + s);
}
inline uint8_t grey(int k) {
    return (uint8_t)(pal_grey + k - 1);
} // k = 1..15
inline uint8_t steel(int k) {
    return (uint8_t)(pal_steel + k);
} // k = 0..15
inline uint8_t fire(int k) {
    return (uint8_t)(pal_fire + k);
}
inline uint8_t ice(int k) {
    return (uint8_t)(pal_ice + k);
}
inline uint8_t warm(int k) {
    return (uint8_t)(pal_warm + k);
}
inline uint8_t night(int k) {
    return (uint8_t)(pal_night + k);
}
inline uint8_t dusk(int k) {
    return (uint8_t)(pal_dusk + k);
}
inline uint8_t leaf(int k) {
    return (uint8_t)(pal_leaf + k);
}
inline uint8_t cave(int k) {
    return (uint8_t)(pal_cave + k);
}
constexpr uint8_t white = pal_grey + 14;

void buildpalette(void);
rgb colourof(uint8_t index);
// The palette entry nearest to c (sum of absolute differences).
uint8_t nearest(rgb c);
// Ordered (4 x 4) dither of c at pixel (x, y).
uint8_t dither(rgb c, int x, int y);

// ---- Pictures ----

// An indexed picture.
struct pic {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    pic() = default;
    pic(int width, int height, uint8_t fill = pal_black)
        : w(width), h(height), px((size_t)width * height, fill) {}
    uint8_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < w && y < h ? px[(size_t)y * w + x] : (uint8_t)pal_black;
    }
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[(size_t)y * w + x] = c;
    }
    void fill(int x, int y, int width, int height, uint8_t c);
    void frame(int x, int y, int width, int height, uint8_t c); // outline
    // Copies source at (x, y); pixels equal to key are skipped when key >= 0.
    void blit(const pic &source, int x, int y, int key = -1);
    pic crop(int x, int y, int width, int height) const;
};

// A true-colour painting, brought to the palette by quantise.
struct canvas {
    int w = 0, h = 0;
    std::vector<rgb> px;
    canvas(int width, int height, rgb fill = {0, 0, 0})
        : w(width), h(height), px((size_t)width * height, fill) {}
    rgb &at(int x, int y) { return px[(size_t)y * w + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    // Mixes c over the pixel with opacity a (0..1).
    void blend(int x, int y, rgb c, float a);
    void vgradient(int y0, int y1, rgb top, rgb bottom);
    void rect(int x, int y, int width, int height, rgb c, float a = 1);
    // Filled disc / ellipse with a soft one-pixel edge.
    void ellipse(float cx, float cy, float rx, float ry, rgb c, float a = 1);
    // Filled polygon (even-odd), points as x0, y0, x1, y1, ...
    void polygon(const std::vector<float> &pts, rgb c, float a = 1);
    void line(float x0, float y0, float x1, float y1, float width, rgb c, float a = 1);
    // Adds light around (cx, cy), falling off to nothing at radius r.
    void glow(float cx, float cy, float r, rgb c, float strength);
    // Multiplies every pixel of a box by f (darkening) and mixes a tint in with weight t.
    void darken(int x, int y, int width, int height, float f, rgb tint = {0, 0, 0}, float t = 0);
};

pic quantise(const canvas &c);
// Paints the indexed pixels of p (key skipped) into a canvas.
void paint(canvas &c, const pic &p, int x, int y, int key = pal_black);

// Smooth value noise in 0..1 (deterministic; seed picks the field).
float noise(float x, float y, uint32_t seed);
float fbm(float x, float y, uint32_t seed, int octaves);
rgb mix(rgb a, rgb b, float t);
rgb rgb8(int r, int g, int b);

// ---- Text in pictures ----

// Hand-drawn fonts: small (5 x 9 cell, proportional) and its doubled display cut.
enum fontkind { font_small, font_large };
struct glyph {
    int w = 0;                     // advance without spacing
    std::vector<std::string> rows; // '#' ink
};
const glyph &glyphof(fontkind f, char c);
int fontheight(fontkind f);
// Width in pixels of text with 1 (small) or 2 (large) pixels between letters.
int textwidth(fontkind f, const std::string &text);
// Ink mask of text: 1 where a stroke is.
pic textmask(fontkind f, const std::string &text);
// Draws text at (x, y): fill colours top to bottom from ramp (one per row, repeated at the
// end), a one-pixel outline in outline (>= 0) and a shadow one pixel down-right (>= 0).
void drawtext(pic &p, int x, int y, fontkind f, const std::string &text,
              const std::vector<uint8_t> &ramp, int outline = -1, int shadow = -1);
// Word-wrapped paragraph in the small font; returns the y after the last line.
int drawparagraph(pic &p, int x, int y, int width, const std::string &text, uint8_t colour,
                  int shadow, int linepitch = 10);

// ---- Output ----

// Writes a 320 x 200 (or smaller sheet) picture with the common palette.
void writepcx(const char *dosname, const pic &p);
void writetext(const char *dosname, const std::string &text);
void writebytes(const char *dosname, const std::vector<uint8_t> &bytes);

// ---- The parts of the data set ----

void makeimageset(void); // images.pcx, images.ini, sparkle.pcx
void makefonts(void);    // fonts.pcx, fonts.ini
void makemenus(void);    // the five menus and their sheets
void makescreens(void);  // title, arena, help, about, level backgrounds
void makestory(void);    // scenario.snr, intro.txt, the story pictures
void makelevels(void);   // the level files and config.ini

// Shared art.
void drawblock(pic &p, int x, int y, int colour, int links);
void drawspellicon(pic &p, int x, int y, int kind, int frame);
int spellframes(int kind);
void drawpowerup(pic &p, int x, int y, int kind);
// Mini block (size x size) for logos and decorations.
void drawminiblock(pic &p, int x, int y, int size, int colour);
// The 4 x 4 sign of each block colour ("#" ink, rows parted by "/"), and whether the colour's
// face is dark (its sign is then drawn light).
extern const char *const emblems[14];
bool darkface(int colour);

// The game's icon: "images\icon.bmp" (the window's, windowiconsize pixels square) and, when
// desktopdir is given, the desktop's icons in desktopdir/hicolor/<size>/apps (PNG at 16, 32, 48,
// 64, 128 and 256 pixels, and an SVG).
constexpr int windowiconsize = 64;
void makeicons(const char *desktopdir);

// The level table (shared by the level files, the level menu and the story).
struct levelinfo {
    const char *name; // shown in the level menu
    int cpulevel;
    int lsd, hsd, fa;
    int noofcolors;
    int left[5], right[5]; // spell kinds of the slots
    int scene;             // which scenery (0..4)
};
extern const levelinfo levels[20];
const char *scenename(int scene);
// Background picture file of level n (1..20).
std::string levelbgfile(int n);
// The scenery of a place, without the match display.
canvas scenery(int scene, uint32_t seed);
// The story's backdrop of level n (1..20): its place, with the landmark of its location.
canvas location(int level);
// Spell names for help and story, and what each costs per energy (fire, water, air, earth).
extern const char *const spellname[16];
int spellcost(int kind, int energy);
// The tower of the story, painted into a scene; the name of the game built of blocks.
void paintower(canvas &c, float cx, float basey, float width, float height, float light);
pic logo(void);

} // namespace mk
