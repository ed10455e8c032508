// The full-screen pictures: the level backgrounds with their match display, the title, the
// level selection, the help pages and the about screen.
#include <cmath>
#include <string>

#include "engine/misc.h"
#include "mkdata.h"

#ifndef SPELLSTACK_VERSION
#error "the build gives the version (CMake's PROJECT_VERSION)"
#endif

namespace mk {

// ---- The match display painted into every level background ----

// A recessed box: darkened, with its shadow on the top and left and its light below and right.
static void recess(canvas &c, int x, int y, int w, int h, float f) {
    c.darken(x, y, w, h, f, rgb8(8, 10, 28), 0.35f);
    c.rect(x, y, w, 1, rgb8(0, 0, 8), 0.7f);
    c.rect(x, y, 1, h, rgb8(0, 0, 8), 0.7f);
    c.rect(x, y + h - 1, w, 1, rgb8(170, 180, 210), 0.45f);
    c.rect(x + w - 1, y, 1, h, rgb8(170, 180, 210), 0.45f);
}

// A soft dark backing for text and icons over the scenery, its edges feathered.
static void backing(canvas &c, int x, int y, int w, int h, float f) {
    const int feather = 3;
    for (int j = y - feather; j < y + h + feather; j++)
        for (int i = x - feather; i < x + w + feather; i++) {
            if (!c.inside(i, j)) continue;
            float dx = std::max(0, std::max(x - i, i - (x + w - 1)));
            float dy = std::max(0, std::max(y - j, j - (y + h - 1)));
            float d = std::sqrt(dx * dx + dy * dy) / feather;
            if (d >= 1) continue;
            float k = 1 - (1 - f) * (1 - d);
            rgb &p = c.at(i, j);
            p = mix({p.r * k, p.g * k, p.b * k}, rgb8(8, 10, 30), 0.3f * (1 - d));
        }
}

// The playing field: the scenery dimmed far down, so blocks stand out, with faint guides
// between the columns.
static void well(canvas &c, int x, int cols) {
    int w = cols * blockw;
    c.darken(x, fieldtop, w, fieldbottom - fieldtop, 0.3f, rgb8(10, 12, 44), 0.45f);
    for (int i = 1; i < cols; i++)
        c.rect(x + i * blockw - 1, fieldtop, 1, fieldbottom - fieldtop, rgb8(90, 100, 170), 0.1f);
    for (int j = fieldtop + blockh; j < fieldbottom; j += blockh)
        for (int i = 1; i < cols; i++)
            c.blend(x + i * blockw - 1, j - 1, rgb8(140, 150, 220), 0.3f);
    // the row of waiting blocks above the frame
    c.darken(x, 0, w, 12, 0.45f, rgb8(10, 12, 40), 0.3f);
}

// One player's side of the display: the queue's chute beside the frame, the preview, the
// score, the status column, the spell tray, the meters and their signs.
static void side(canvas &c, bool right) {
    int chutex = right ? 259 : 50, base = right ? 271 : 0;
    recess(c, chutex, 0, 11, 200, 0.5f);
    backing(c, base + 2, 4, 30, 25, 0.45f); // labels
    int previewx = right ? 270 : 40;
    recess(c, previewx - 1, 4, blockw + 2, 3 * blockh + 2, 0.25f);
    backing(c, right ? 273 : 3, 39, 45, 24, 0.4f);  // score
    backing(c, right ? 272 : 1, 64, 38, 42, 0.45f); // spells in action
    backing(c, right ? 274 : 0, 123, 45, 70, 0.5f); // meters
    for (int t = 0; t < 4; t++) {
        int ix = (powerw + 1) * t + (right ? 275 : 1);
        recess(c, ix - 1, 179, powerw + 2, powerh + 2, 0.5f);
    }
}

// The spell tray and the energy wells, one dark recess in palette colours: the tray holds the
// five slots (icons at y = 110, the game's lines at 109 and 118) and under them the keys that
// cast them (the game prints those at 120..124); the wells hang from it, one for each energy
// at the meters' place (125..174, five wide), opaque and tinted by its element, with notches at
// 25, 50 and 75.
static void spelltray(pic &p, bool right) {
    const int trayx = right ? 259 : 0, meterbase = right ? 275 : 1;
    const int wellx0 = meterbase + 3 - 3, wellx1 = (powerw + 1) * 3 + meterbase + 3 + 5 + 2;
    const int traytop = 107, traybottom = 124, welltop = 125, wellbottom = 175;
    auto inside = [&](int x, int y) {
        bool tray = x >= trayx && x <= trayx + 60 && y >= traytop && y <= traybottom;
        bool wells = x >= wellx0 && x <= wellx1 && y > traybottom && y <= wellbottom + 1;
        return tray || wells;
    };
    for (int y = traytop; y <= wellbottom + 1; y++)
        for (int x = trayx; x <= trayx + 60; x++) {
            if (!inside(x, y)) continue;
            uint8_t c = night(1);
            if (!inside(x - 1, y) || !inside(x, y - 1)) c = night(0); // shadow above and left
            if (!inside(x + 1, y) || !inside(x, y + 1)) c = steel(6); // light below and right
            p.set(x, y, c);
        }
    // fire, water, air, earth: the well's inside and its rim
    const uint8_t tint[4][3] = {{fire(1), fire(6), fire(10)},
                                {shade(1, 0), shade(1, 3), shade(1, 5)},
                                {steel(2), steel(8), steel(12)},
                                {leaf(1), leaf(6), leaf(10)}};
    for (int t = 0; t < 4; t++) {
        int mx = (powerw + 1) * t + meterbase + 3;
        for (int y = welltop; y <= wellbottom; y++) {
            p.set(mx - 1, y, tint[t][1]);
            p.set(mx + 5, y, tint[t][1]);
        }
        p.fill(mx - 1, wellbottom, 7, 1, tint[t][1]);
        p.fill(mx, welltop, 5, wellbottom - welltop, tint[t][0]);
        for (int e : {25, 50, 75}) { // where the meter's line for that energy is drawn
            int y = welltop + 50 - e * 50 / 100;
            p.set(mx - 1, y, tint[t][2]);
            p.set(mx + 5, y, tint[t][2]);
        }
    }
}

// The painted label of the preview. Who plays each board ("YOU", "RIVAL", "ONE", "CPU") the
// game prints under it, at (4, 22) and (283, 22), since that depends on the match.
static void labels(pic &p, bool right) {
    int x = right ? 283 : 4;
    drawtext(p, x, 8, font_small, "NEXT", {grey(13)}, -1, grey(2));
    drawtext(p, x + (right ? -3 : 26), 8, font_small, right ? "<" : ">", {fire(12)}, -1, grey(2));
}

// A level background: the place, the dark fields, the frame's surroundings and both sides.
static pic matchbackground(int scene, uint32_t seed, bool practice) {
    canvas c = scenery(scene, seed);
    if (practice) {
        well(c, practicex, practicecols);
        side(c, false);
    } else {
        well(c, leftboardx, boardcols);
        well(c, rightboardx, boardcols);
        side(c, false);
        side(c, true);
    }
    pic p = quantise(c);
    labels(p, false);
    spelltray(p, false);
    if (!practice) {
        labels(p, true);
        spelltray(p, true);
    }
    return p;
}

// ---- The level selection ----

static void arena(void) {
    canvas c = scenery(4, 3);
    c.darken(0, 0, 320, 200, 0.75f);
    paintower(c, 92, 200, 40, 150, 0.85f);
    c.darken(176, 0, 116, 200, 0.55f, rgb8(6, 8, 24), 0.3f); // calm behind the levels
    pic p = quantise(c);
    std::vector<uint8_t> ramp;
    for (int r = 0; r < 14; r++) ramp.push_back(fire(15 - r / 2));
    std::string title = "LEVELS";
    drawtext(p, 88 - textwidth(font_large, title) / 2, 10, font_large, title, ramp, fire(1),
             grey(1));
    std::string sub = "Choose where to duel";
    drawtext(p, 88 - textwidth(font_small, sub) / 2, 30, font_small, sub,
             {dusk(15), dusk(14), dusk(14), dusk(13), dusk(13), dusk(12), dusk(12)}, -1, night(0));
    static const char *const help[3] = {"Up, Down: choose", "Enter: play", "Esc: back"};
    for (int k = 0; k < 3; k++)
        drawtext(p, 8, 168 + k * 10, font_small, help[k], {grey(13)}, -1, night(0));
    writepcx("images\\arenaplt.pcx", p);
    writepcx("images\\arena.pcx", p);
}

// ---- The title ----

// The name of the game, each letter built of small blocks of one colour.
pic logo(void) {
    const std::string name = "SPELLSTACK";
    const int cell = 4;
    int w = 0;
    for (char ch : name) w += (glyphof(font_small, ch).w + 1) * (cell + 1);
    pic p(w + 4, 7 * (cell + 1) + 4);
    static const int colours[10] = {2, 8, 4, 3, 5, 1, 7, 9, 2, 8};
    int x = 2;
    for (size_t k = 0; k < name.size(); k++) {
        const glyph &g = glyphof(font_small, name[k]);
        for (int j = 0; j < 7; j++)
            for (int i = 0; i < g.w; i++)
                if (g.rows[j][i] == '#') {
                    // a dark shadow block behind each, one pixel down-right
                    p.fill(x + i * (cell + 1) + 2, 2 + j * (cell + 1) + 2, cell, cell, night(1));
                }
        for (int j = 0; j < 7; j++)
            for (int i = 0; i < g.w; i++)
                if (g.rows[j][i] == '#')
                    drawminiblock(p, x + i * (cell + 1), 2 + j * (cell + 1), cell, colours[k]);
        x += (g.w + 1) * (cell + 1);
    }
    return p;
}

// The tower of the title stands at the left edge, its top at y = 70: the subtitle (y = 58),
// the intro's captions (y = 80 and 96, from x = 78) and the main menu (from x = 120) stand
// clear of it.
constexpr float towerx = 44;

// calm: the menu's side of the screen is darkened, with soft edges, for the title's menu.
static canvas titlepainting(bool calm) {
    canvas c(320, 200);
    mysrand(2024);
    c.vgradient(0, 199, rgb8(8, 6, 30), rgb8(110, 40, 90));
    for (int k = 0; k < 220; k++)
        c.blend(randomdraw(320), randomdraw(120), rgb8(255, 255, 230),
                0.3f + 0.7f * randomdraw(100) / 100.0f);
    c.glow(towerx, 150, 140, rgb8(255, 120, 80), 0.45f);
    // distant mountains
    for (int x = 0; x < 320; x++) {
        float h = 150 - 40 * fbm(x / 70.0f, 0.3f, 11, 4);
        for (int y = (int)h; y < 200; y++)
            c.blend(x, y, mix(rgb8(60, 30, 80), rgb8(20, 10, 40), (y - h) / 50.0f), 1);
    }
    paintower(c, towerx, 200, 46, 130, 1.0f);
    for (int x = 0; x < 320; x++) {
        float h = 178 - 14 * fbm(x / 40.0f, 0.8f, 12, 3);
        for (int y = (int)h; y < 200; y++) c.blend(x, y, rgb8(14, 8, 24), 1);
    }
    if (calm)
        for (int y = 56; y < 200; y++)
            for (int x = 180; x < 320; x++) {
                float t = std::min(1.0f, (x - 180) / 30.0f) * std::min(1.0f, (y - 56) / 30.0f);
                c.blend(x, y, rgb8(8, 6, 24), 0.55f * t);
            }
    return c;
}

static void title(void) {
    pic p = quantise(titlepainting(true));
    pic l = logo();
    // The name from y = 4, so that the main menu's nine entries, from y = 44 under it, end four
    // rows above the bottom edge.
    p.blit(l, (320 - l.w) / 2, 4, pal_black);
    std::string tag = "A duel of falling stones and spells";
    // Under the name's left half, clear of the main menu's first entry at the right.
    drawtext(p, (320 - l.w) / 2 + 2, 44, font_small, tag,
             {dusk(15), dusk(14), dusk(14), dusk(13), dusk(13), dusk(12), dusk(12)}, -1, night(1));
    writepcx("images\\intro.pcx", p);
    // The intro plays over the same evening, before the name has arrived.
    writepcx("images\\introbg.pcx", quantise(titlepainting(false)));
    // The menus' palette picture: the same palette, a plain dark screen.
    canvas plain(320, 200, rgb8(6, 6, 20));
    writepcx("images\\main_plt.pcx", quantise(plain));
}

// ---- Help ----

static const std::vector<uint8_t> headline = {fire(15), fire(14), fire(13), fire(12),
                                              fire(11), fire(10), fire(9)};

static void helpbackground(void) {
    canvas c(320, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            float n = fbm(x / 50.0f, y / 50.0f, 31, 5);
            float v = 0.55f + 0.45f * n;
            c.at(x, y) = {44 * v, 30 * v, 22 * v};
        }
    // a parchment sheet with darkened edges
    for (int y = 4; y < 196; y++)
        for (int x = 4; x < 316; x++) {
            float ex = std::min(x - 4, 315 - x) / 12.0f, ey = std::min(y - 4, 195 - y) / 12.0f;
            float edge = std::min(1.0f, std::min(ex, ey));
            float n = fbm(x / 25.0f, y / 25.0f, 32, 4);
            rgb paper = mix(rgb8(150, 110, 70), rgb8(236, 214, 170), edge * (0.8f + 0.2f * n));
            c.at(x, y) = paper;
        }
    writepcx("images\\help_bg.pcx", quantise(c));
}

// Text pages are drawn on black, their transparent colour (pixel (0, 0)); ink is dark brown.
static const uint8_t ink = pal_warm + 1, inkhead = pal_fire + 2;

static int helpheading(pic &p, int x, int y, const std::string &text) {
    drawtext(p, x, y, font_small, text, {inkhead}, -1, -1);
    for (int i = x; i < x + textwidth(font_small, text); i++) p.set(i, y + 8, fire(6));
    return y + 10;
}

// A heading and its paragraph in a column 144 pixels wide; the y below them.
static int helpsection(pic &p, int x, int y, const char *heading, const char *text) {
    y = helpheading(p, x, y, heading);
    return drawparagraph(p, x, y, 144, text, ink, -1, 9) + 2;
}

// The title stands clear of the parchment's darkened edge (12 pixels from y = 4).
static void helptitle(pic &p, const std::string &t) {
    drawtext(p, (320 - textwidth(font_large, t)) / 2, 12, font_large, t,
             {fire(6), fire(6), fire(5), fire(5), fire(4), fire(4), fire(3)}, -1, -1);
}

// Every page waits for Enter, which turns to the next, or Esc, which leaves the help: its footer
// says so, and which page of how many it is.
static void helpfooter(pic &p, int page, int pages) {
    std::string what = page < pages ? "Enter: next page     Esc: back to the menu"
                                    : "Enter or Esc: back to the menu";
    std::string which = std::to_string(page) + " / " + std::to_string(pages);
    for (int x = 16; x < 304; x++) p.set(x, 182, fire(6));
    drawtext(p, 16, 185, font_small, what, {inkhead});
    drawtext(p, 304 - textwidth(font_small, which), 185, font_small, which, {ink});
}

constexpr int helppages = 3;

// Page one: the keys as config.ini first sets them (named as the controls screen names them),
// the keys of a match on a line of their own, the rules, chains, frozen stones.
static void helppage1(void) {
    pic p(320, 200);
    helptitle(p, "HOW TO PLAY");
    int y = 29;
    static const char *const rows[][3] = {
        {"", "Left", "Right"},
        {"Move", "A  D", "Left  Right"},
        {"Rotate", "W  S", "Up  Down"},
        {"Fast", "L Shift", "R Shift"},
        {"Drop", "Space", "Ctrl"},
        {"Spells", "1 2 3 4 5", "Insert  Home  Page Up  Delete  End"},
    };
    for (int r = 0; r < 6; r++) {
        bool head = r == 0;
        drawtext(p, 16, y, font_small, rows[r][0], {inkhead});
        drawtext(p, 56, y, font_small, rows[r][1], {head ? inkhead : ink});
        drawtext(p, 106, y, font_small, rows[r][2], {head ? inkhead : ink});
        y += 9;
    }
    // The keys of a match, in two rows of columns: each key in the headings' colour, what it
    // does after it.
    static const char *const matchkeys[][2] = {{"P", "pause"},
                                               {"~", "fast play"},
                                               {"Tab", "faster yet"},
                                               {"F12", "picture"},
                                               {"Esc", "leave the match"}};
    drawtext(p, 16, y, font_small, "Match", {inkhead});
    for (int k = 0; k < 5; k++) {
        const int x = 56 + (k % 3) * 80, ky = y + (k / 3) * 9;
        drawtext(p, x, ky, font_small, matchkeys[k][0], {inkhead});
        drawtext(p, x + textwidth(font_small, matchkeys[k][0]) + 4, ky, font_small, matchkeys[k][1],
                 {ink});
    }
    y += 18;
    for (int i = 16; i < 304; i++) p.set(i, y + 1, fire(6));
    const int top = y + 4, lx = 16, rx = 164;
    int ly = helpsection(p, lx, top, "The stones",
                         "Stones fall in threes. Three of a colour in a row, a column or a "
                         "diagonal burst.");
    int ry = helpsection(p, rx, top, "Chains",
                         "Stones above a burst fall; a new line is a chain: more points, frozen "
                         "stones sent.");
    helpsection(p, lx, ly, "Frozen stones", "They never match; a burst beside one breaks it.");
    helpsection(p, rx, ry, "The end",
                "A full middle column loses. Ringed stones hold power for spells (next "
                "page).");
    helpfooter(p, 1, helppages);
    p.set(0, 0, pal_black);
    writepcx("images\\help1.pcx", p);
}

// Three by five digits, as the game prints the keys under the spell slots.
static const char *const slotdigits[5] = {".#.##..#..#.###", "##...#.#.#..###", "##...#.#...###.",
                                          "#.##.####..#..#", "####..##...###."};

// Page two: the player's side of the match display as the game draws it, each part named.
static void helppage2(void) {
    pic p(320, 200);
    helptitle(p, "BESIDE YOUR FIELD");
    // The left player's display from its status column down, moved to (x0, y0).
    const int x0 = 18, top = 65, y0 = 36 - top;
    pic side(61, 200, pal_black);
    spelltray(side, false);
    auto blitpart = [&](int y, int h) {
        for (int j = y; j < y + h; j++)
            for (int i = 0; i < 61; i++)
                if (side.at(i, j) != pal_black) p.set(x0 + i, y0 + j, side.at(i, j));
    };
    p.fill(x0, y0 + top - 2, 61, 190 - top + 4, night(2)); // the display's dark backing
    blitpart(107, 70);
    // two spells at work: an icon and the seconds left (font 3 is the game's; letters here)
    static const int working[2] = {13, 9};
    const std::string left[2] = {"84.2", "12.9"};
    for (int r = 0; r < 2; r++) {
        pic icon(spellw, spellh);
        drawspellicon(icon, 0, 0, working[r], 0);
        p.blit(icon, x0 + 1, y0 + top + r * spellh, pal_black);
        drawtext(p, x0 + 1 + spellw, y0 + top + r * spellh, font_small, left[r], {shade(5, 6)});
    }
    // the slots with their lines and keys; the first three can be paid
    static const int slots[5] = {2, 1, 12, 13, 9};
    for (int s = 0; s < 5; s++) {
        int sx = x0 + s * spellw, sy = y0 + 110;
        uint8_t line = s < 3 ? white : grey(5);
        p.fill(sx, sy - 1, spellw, 1, line);
        p.fill(sx, sy + spellh, spellw, 1, line);
        pic icon(spellw, spellh);
        drawspellicon(icon, 0, 0, slots[s], 0);
        p.blit(icon, sx, sy, pal_black);
        for (int k = 0; k < 15; k++)
            if (slotdigits[s][k] == '#')
                p.set(sx + 4 + k % 3, sy + spellh + 2 + k / 3, s < 3 ? white : grey(9));
    }
    // the meters: fire half full, water full (framed in blue), air a little, earth empty
    static const int energy[4] = {50, 100, 15, 0};
    for (int t = 0; t < 4; t++) {
        int mx = x0 + (powerw + 1) * t + 1 + 3, my = y0 + 125;
        int h = energy[t] * 50 / 100;
        for (int k = 0; k < h; k++) p.fill(mx, my + 50 - k - 1, 5, 1, pal_meter + k * 10 / 50);
        if (energy[t] == 100) p.frame(mx, my, 5, 50, pal_pure + 2);
        drawpowerup(p, x0 + (powerw + 1) * t + 1, y0 + 180, t);
    }
    // the queue beside the field: two spells cast at this player, waiting
    const int qx = x0 + 50;
    p.fill(qx - 1, y0 + top - 2, spellw + 1, 50, night(1));
    for (int r = 0; r < 2; r++) {
        pic icon(spellw, spellh);
        drawspellicon(icon, 0, 0, r == 0 ? 14 : 10, 0);
        p.blit(icon, qx, y0 + top + r * spellh, pal_black);
    }
    // what each part is, with a line to it
    struct note {
        int y;     // the part's height on the page, where the line starts
        int fromx; // the part's right edge
        const char *text;
    };
    const note notes[] = {
        {y0 + top + 6, qx + spellw + 1,
         "Spells cast at you wait in the column beside your field until you are free; the "
         "ones at work show on the left with the seconds they have left."},
        {y0 + 114, x0 + 61,
         "Your spell slots. Spell key 1 casts the first and 5 the last: the keys stand under "
         "the slots (right player: Insert Home Page Up Delete End). A lit slot can be paid now."},
        {y0 + 150, x0 + 46,
         "Energy: fire, water, air and earth, 100 at most (a full meter is framed in blue). "
         "A ringed stone fills its meter when it bursts, more in a chain; a spell takes its "
         "cost from them."},
    };
    int ty = 34;
    for (const note &n : notes) {
        const int tx = 100;
        int end = drawparagraph(p, tx, ty, 204, n.text, ink, -1, 9);
        // a leader from the part to its text's first line
        const int lx0 = n.fromx + 2, lx1 = tx - 4, ly = ty + 3;
        for (int x = lx0; x <= lx1; x++)
            p.set(x, n.y + (ly - n.y) * (x - lx0) / (lx1 - lx0), fire(6));
        ty = end + 8;
    }
    helpfooter(p, 2, helppages);
    p.set(0, 0, pal_black);
    writepcx("images\\help2.pcx", p);
}

// What each spell does, in a line short enough for its column (134 pixels).
static const char *const spelleffect[16] = {
    "Does nothing.",
    "Recolours rival's stones",
    "Burns your bottom row",
    "Rival: 3 colours more, 2 min",
    "You: 3 colours fewer, 2 min",
    "Rival's stones lose power",
    "All your stones burst",
    "Right column drains, 2 min",
    "Rival's edges freeze",
    "Rival cannot turn, 45 s",
    "3 frozen rows fall on rival",
    "The two fields swap",
    "Rival falls faster, 45 s",
    "Rival's preview gone, 2 min",
    "Rival's keys swap, 2 min",
    "Rival: -50 of each energy",
};

// Page three: every spell with its icon, its cost in each energy and its effect, each column
// clear of the next.
static void helppage3(void) {
    pic p(320, 200);
    helptitle(p, "SPELLS");
    int y = 32;
    const int iconx = 14, namex = 28, costx = 102, costw = 16, effectx = 170;
    drawtext(p, namex, y, font_small, "Spell", {inkhead});
    for (int e = 0; e < 4; e++) { // each energy's symbol on a dark tile, as under the meters
        p.fill(costx + e * costw + 2, y - 2, powerw, powerh, night(1));
        drawpowerup(p, costx + e * costw + 2, y - 2, e);
    }
    drawtext(p, effectx, y, font_small, "What it does", {inkhead});
    y += 10;
    for (int k = 1; k < 16; k++) {
        // the icon on its own dark tile, as it shows in the slots
        pic icon(spellw, spellh);
        drawspellicon(icon, 0, 0, k, 0);
        for (int j = 0; j < spellh; j++)
            for (int i = 0; i < spellw; i++)
                p.set(iconx + i, y + j, icon.at(i, j) == pal_black ? night(1) : icon.at(i, j));
        drawtext(p, namex, y, font_small, spellname[k], {inkhead});
        for (int e = 0; e < 4; e++) {
            int c = spellcost(k, e);
            std::string v = c == 0 ? "-" : std::to_string(c);
            drawtext(p, costx + e * costw + 7 - textwidth(font_small, v) / 2, y, font_small, v,
                     {ink});
        }
        drawtext(p, effectx, y, font_small, spelleffect[k], {ink});
        y += 9;
    }
    helpfooter(p, 3, helppages);
    writepcx("images\\help3.pcx", p);
}

// ---- About ----

static void aboutscreens(void) {
    canvas bg = titlepainting(false);
    bg.darken(0, 0, 320, 200, 0.55f);
    for (int y = 60; y < 190; y++)
        bg.darken(30, y, 260, 1, 0.45f + 0.3f * std::fabs(y - 125) / 65.0f);
    writepcx("images\\about_bg.pcx", quantise(bg));

    pic a(320, 200);
    pic l = logo();
    a.blit(l, (320 - l.w) / 2, 14, pal_black);
    // The version is the build's, the one "spellstack --version" prints.
    static const char version[] = "Version " SPELLSTACK_VERSION;
    static const char *const lines[] = {
        version,
        "",
        "A duel of falling stones for one or two players.",
        "Stack three of a colour, set off chains,",
        "catch the power they release and spend it on spells.",
        "",
        "Every picture, letter, level and line of the story",
        "was drawn and written for this game.",
        "",
        "Thank you for playing.",
    };
    int y = 66;
    for (const char *s : lines) {
        std::string text = s;
        drawtext(a, (320 - textwidth(font_small, text)) / 2, y, font_small, text,
                 {grey(14), grey(14), grey(13), grey(13), grey(12), grey(12), grey(11)}, -1,
                 night(1));
        y += 11;
    }
    // The screen waits for a key once this picture has risen.
    std::string more = "Enter or Esc: go on";
    drawtext(a, (320 - textwidth(font_small, more)) / 2, 184, font_small, more, {grey(13)}, -1,
             night(1));
    writepcx("images\\about.pcx", a);

    // The second picture: a stepped pile of stones in bands of colour, joined where they
    // touch, then the way out.
    pic b(320, 200);
    const int rows = 6, cols = 12, px = 160 - cols * blockw / 2, base = 170;
    auto colour = [&](int r, int i) {
        if (r < 0 || r >= rows || i < r || i >= cols - r) return -1;
        static const int bands[6] = {2, 8, 4, 3, 1, 7};
        return bands[(r + (i < cols / 2 ? 0 : 1)) % 6];
    };
    for (int r = 0; r < rows; r++)
        for (int i = r; i < cols - r; i++) {
            int c = colour(r, i);
            int links = (colour(r, i + 1) == c ? 1 : 0) | (colour(r + 1, i) == c ? 2 : 0) |
                        (colour(r, i - 1) == c ? 4 : 0) | (colour(r - 1, i) == c ? 8 : 0);
            drawblock(b, px + i * blockw, base - (r + 1) * blockh, c, links);
        }
    std::string s1 = "The tower still stands. Go and climb it again!";
    drawtext(b, (320 - textwidth(font_small, s1)) / 2, 70, font_small, s1,
             {fire(14), fire(13), fire(12), fire(12), fire(11), fire(10), fire(10)}, -1, night(1));
    std::string s2 = "Enter or Esc: back to the menu";
    drawtext(b, (320 - textwidth(font_small, s2)) / 2, 184, font_small, s2, {grey(13)}, -1,
             night(1));
    writepcx("images\\anim.pcx", b);
}

void makescreens(void) {
    for (int n = 1; n <= 20; n++) {
        const levelinfo &l = levels[n - 1];
        writepcx(levelbgfile(n).c_str(), matchbackground(l.scene, (uint32_t)n, false));
    }
    writepcx("images\\duel.pcx", matchbackground(3, 99, false));
    writepcx("images\\practice.pcx", matchbackground(1, 98, true));
    title();
    arena();
    helpbackground();
    helppage1();
    helppage2();
    helppage3();
    aboutscreens();
}

} // namespace mk
