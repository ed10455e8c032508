// The five menus: their sheets and their description files.
//
// A menu's choices stand in a column whose right edge the loader puts at x = 200, one pixel
// apart, and the screens then move it: the main menu by (110, 44) in all, the new-game menu by
// (100, 80), the options by (-56, 24), the level menu by (80, 0) (one column of up to twenty),
// the controls menu down by 41, with the key names printed at x = 30 beside it. The cursor
// stands one pixel right of the chosen entry, so it is at most 9 pixels wide.
#include <cctype>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mkdata.h"

namespace mk {

constexpr int cursorw = 9, cursorframes = 8;

// A gem that turns: its width follows the cosine of the turn, its facets catch the light.
static void drawcursor(pic &p, int x, int y, int h, int f) {
    float turn = f * 3.14159f / cursorframes;
    float half = 2.6f + 1.9f * std::fabs(std::cos(turn));
    float cy = h / 2.0f, tall = std::min(7.5f, h / 2.0f - 0.2f);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < cursorw; i++) {
            float dx = (i + 0.5f - cursorw / 2.0f), dy = (j + 0.5f - cy);
            float d = std::fabs(dx) / half + std::fabs(dy) / tall;
            if (d > 1) continue;
            bool front = std::cos(turn) >= 0 ? dx < 0 : dx > 0;
            int s = dy < 0 ? (front ? 7 : 5) : (front ? 5 : 3);
            if (d > 0.78f) s = 1;
            p.set(x + i, y + j, shade(5, s));
        }
    // a glint that travels with the turn
    if (f % 4 == 1) p.set(x + 3, y + (int)cy - 2, white);
}

struct menuwriter {
    pic sheet{320, 200};
    std::string text;
    int cursorx = 0, cursory = 0;

    menuwriter(const char *sheetname, const char *what, int cursorh) {
        text = std::string(sheetname) + "\n; " + what +
               "\n; The sheet; then the cursor's transparent pixel and its animation;\n"
               "; then for each choice its transparent pixel and its picture.\n"
               "; Each picture: frames width height, then x y time of every frame.\n";
        cursorx = 300;
        text += "319 199\n" + std::to_string(cursorframes) + " " + std::to_string(cursorw) + " " +
                std::to_string(cursorh) + "\n";
        for (int f = 0; f < cursorframes; f++) {
            int y = f * (cursorh + 1);
            drawcursor(sheet, cursorx, y, cursorh, f);
            text += "  " + std::to_string(cursorx) + " " + std::to_string(y) + " 8\n";
        }
    }
    void choice(const pic &picture, int x, int y, const std::string &label) {
        sheet.blit(picture, x, y);
        text += "; " + label + "\n319 199 1 " + std::to_string(picture.w) + " " +
                std::to_string(picture.h) + " " + std::to_string(x) + " " + std::to_string(y) +
                " 0\n";
    }
    void write(const char *sheetname, const char *inifile) {
        sheet.set(319, 199, pal_black);
        writepcx(sheetname, sheet);
        writetext(inifile, text);
    }
};

// A word of the title menus: large letters in a gradient, outlined, with a shadow.
static pic menuword(const std::string &word, const std::vector<uint8_t> &ramp, uint8_t outline) {
    int w = textwidth(font_large, word) + 3, h = 17;
    pic p(w, h);
    drawtext(p, 1, 1, font_large, word, ramp, outline, night(1));
    return p;
}

static std::vector<uint8_t> goldramp(void) {
    std::vector<uint8_t> r;
    for (int k = 0; k < 14; k++) r.push_back(fire(15 - (k * 9) / 13));
    return r;
}

// A plaque with a bevelled rim: the choices of the controls and level menus.
static pic plaque(int w, int h, uint8_t rimlight, uint8_t rim, uint8_t rimdark, uint8_t face) {
    pic p(w, h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            bool corner = (i == 0 || i == w - 1) && (j == 0 || j == h - 1);
            if (corner) continue;
            uint8_t c = face;
            if (i == 0 || j == 0)
                c = rimlight;
            else if (i == w - 1 || j == h - 1)
                c = rimdark;
            else if (i == 1 || j == 1 || i == w - 2 || j == h - 2)
                c = rim;
            p.set(i, j, c);
        }
    return p;
}

// Nine words, each cut to the 16 rows their capitals and outline take, so that they stack 17
// pixels apart from y = 44 to four rows above the bottom of the screen.
static void mainmenufile(void) {
    menuwriter m("images\\menus\\mainmenu.pcx", "The main menu: nine choices.", 16);
    // The controls entries name whose keys they set, so that neither reads as the keys that
    // move a piece right or left.
    static const char *const words[9] = {
        "NEW GAME", "HELP",    "INTRO", "RIGHT PLAYER KEYS", "LEFT PLAYER KEYS", "ABOUT",
        "OPTIONS",  "REPLAYS", "QUIT"};
    for (int k = 0; k < 9; k++) {
        pic word = menuword(words[k], goldramp(), fire(1));
        m.choice(word.crop(0, 0, word.w, 16), 0, k * 20, words[k]);
    }
    m.write("images\\menus\\mainmenu.pcx", "images\\menus\\mainmenu.ini");
}

static void newgamefile(void) {
    menuwriter m("images\\menus\\newgame.pcx",
                 "The new-game menu: scenario, two players, practice, a network game.", 17);
    static const char *const words[4] = {"SCENARIO", "TWO PLAYERS", "PRACTICE", "NETWORK GAME"};
    std::vector<uint8_t> ramp;
    for (int k = 0; k < 14; k++) ramp.push_back(k < 5 ? white : k < 9 ? shade(5, 6) : shade(5, 5));
    for (int k = 0; k < 4; k++) m.choice(menuword(words[k], ramp, night(3)), 0, k * 20, words[k]);
    m.write("images\\menus\\newgame.pcx", "images\\menus\\newgame.ini");
}

// A menu of plaques w x h pixels with a word on each, laid two to a row on its sheet (columns
// `pitch` apart, rows `rowpitch`): the controls and the options.
static void plaquemenu(const char *sheet, const char *inifile, const char *what,
                       const std::vector<const char *> &words, int w, int h, int pitch,
                       int rowpitch) {
    menuwriter m(sheet, what, h);
    for (size_t k = 0; k < words.size(); k++) {
        pic p = plaque(w, h, steel(12), steel(8), steel(3), night(4));
        drawtext(p, 6, (h - 7) / 2, font_small, words[k],
                 {white, white, grey(13), grey(13), grey(12), grey(12), grey(11)}, -1, night(0));
        m.choice(p, (int)(k % 2) * pitch, (int)(k / 2) * rowpitch, words[k]);
    }
    m.write(sheet, inifile);
}

// The options: ten settings, plaques 15 high a row apart by 16, so that the tenth stands above
// the screen's line of keys.
static void optionsfile(void) {
    plaquemenu("images\\menus\\options.pcx", "images\\menus\\options.ini",
               "The options: ten settings.",
               {"MUSIC VOLUME", "EFFECTS VOLUME", "FULLSCREEN", "WINDOW SCALE", "INTEGER SCALING",
                "ASPECT CORRECTION", "LEFT PLAYER PAD", "RIGHT PLAYER PAD", "LANDING SHADOW",
                "ONLINE SERVER"},
               120, 15, 130, 16);
}

// The controls: the eleven keys of one player and, last, the entry that gives them back as the
// game came: twelve plaques 12 high in one column (to y = 196 once the screen has moved it under
// its title and its line of instructions, to y = 41), the key names printed beside them at
// x = 30 and the pad buttons at x = 215.
static void controlsfile(void) {
    plaquemenu("images\\menus\\controls.pcx", "images\\menus\\controls.ini",
               "The controls: eleven keys of one player, then the keys the game came with.",
               {"RIGHT", "LEFT", "ROTATE UP", "ROTATE DOWN", "FAST DESCENT", "DROP", "SPELL 1",
                "SPELL 2", "SPELL 3", "SPELL 4", "SPELL 5", "DEFAULT KEYS"},
               86, 12, 100, 13);
}

// The levels: one column of twenty bars eight pixels high, 179 in all, so that the screen can
// keep the column clear of the top and bottom edges and centre it on as many levels as are
// open (every bar starts off the right edge and slides in; a second column would start at
// x = 75 + 300, half on screen).
static void levelsfile(void) {
    menuwriter m("images\\menus\\levels.pcx", "The levels of the scenario, all twenty in order.",
                 8);
    // rim colours by place: meadow, library, caves, garden, summit
    static const int tint[5] = {3, 10, 0, 9, 1};
    const int w = 100, h = 8;
    for (int n = 0; n < 20; n++) {
        int t = tint[levels[n].scene];
        pic p(w, h);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                bool corner = (i == 0 || i == w - 1) && (j == 0 || j == h - 1);
                if (corner) continue;
                uint8_t c = night(3);
                if (j == 0)
                    c = shade(t, 5);
                else if (j == h - 1)
                    c = shade(t, 1);
                else if (i == 0)
                    c = shade(t, 4);
                else if (i == w - 1)
                    c = shade(t, 2);
                else if (i < 17)
                    c = shade(t, 1);
                p.set(i, j, c);
            }
        // the letters stand on the bar's lower rim: capitals and digits only, seven rows
        std::string num = std::to_string(n + 1), name = levels[n].name;
        for (char &ch : name) ch = (char)toupper(ch);
        drawtext(p, 14 - textwidth(font_small, num), 1, font_small, num,
                 {fire(15), fire(14), fire(13), fire(12), fire(11), fire(10), fire(9)});
        drawtext(p, 21, 1, font_small, name,
                 {white, white, grey(13), grey(13), grey(12), grey(12), grey(11)});
        m.choice(p, 0, n * (h + 1), levels[n].name);
    }
    m.write("images\\menus\\levels.pcx", "images\\menus\\levels.ini");
}

void makemenus(void) {
    mainmenufile();
    newgamefile();
    controlsfile();
    optionsfile();
    levelsfile();
}

} // namespace mk
