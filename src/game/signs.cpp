#include "game/signs.h"

#include <cstdio>
#include <string>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "game/board.h"
#include "game/matchrecord.h"
#include "platform/scancode.h"

namespace {

// The fonts' uses: 0 the key names (a key cap's label), 1 text, 2 large letters.
constexpr int16_t font_keys = 0, font_text = 1, font_large = 2;
constexpr int16_t lineheight = 15; // one prompt line: a key cap and its action
constexpr int16_t capgap = 5;      // between a key cap and its action
constexpr int16_t padding = 6;     // inside a plate

// The colours of the plates and caps, matched to the palette on screen.
struct typesigncolors {
    uint8_t face, rimlight, rimdark, capface, caplight, capdark, chevron;
};

typesigncolors signcolors(void) {
    return {nearestcolor(10, 12, 36),  nearestcolor(150, 162, 196), nearestcolor(20, 22, 40),
            nearestcolor(44, 50, 80),  nearestcolor(190, 198, 224), nearestcolor(16, 18, 32),
            nearestcolor(255, 220, 80)};
}

bool practice() {
    return generalinfo.gametype == 2;
}

// Prints text with the top of its capitals at y.
void printat(int16_t x, int16_t y, int16_t fontno, const char *text, uint8_t *destination) {
    int16_t top, bottom;
    fontinkrows(fontno, &top, &bottom);
    print(x, (int16_t)(y - top), text, fontno, destination);
}

int16_t capheight(int16_t fontno) {
    int16_t top, bottom;
    fontinkrows(fontno, &top, &bottom);
    return (int16_t)(bottom - top + 1);
}

int16_t capwidth(const char *key) {
    return (int16_t)(textwidth(font_keys, key) + 6);
}

// A line without a key (a null key) is text alone.
int16_t linewidth(const typeprompt &line) {
    if (line.key == nullptr) return textwidth(font_text, line.action);
    return (int16_t)(capwidth(line.key) + capgap + textwidth(font_text, line.action));
}

// One prompt line with its top at y: the key cap, then the action, both letters on one line.
void drawline(const typeprompt &line, int16_t x, int16_t y, const typesigncolors &c,
              uint8_t *destination) {
    const int16_t textdy = (int16_t)((lineheight - capheight(font_keys)) / 2);
    if (line.key == nullptr) {
        printat(x, (int16_t)(y + textdy), font_text, line.action, destination);
        return;
    }
    char label[16];
    keycaplabel(line.key, label, sizeof label);
    bevelbox(x, y, capwidth(label), lineheight - 1, c.capface, c.caplight, c.capdark, destination);
    printat((int16_t)(x + 3), (int16_t)(y + textdy), font_keys, label, destination);
    printat((int16_t)(x + capwidth(label) + capgap), (int16_t)(y + textdy), font_text, line.action,
            destination);
}

// Prompts side by side from x, their top at y; an item without an action is followed at once
// by the next key ("Up" "Down" "choose"). Returns the width taken; with no destination it only
// measures.
int16_t drawrow(const typeprompt *items, int16_t n, int16_t x, int16_t y, uint8_t *destination) {
    const typesigncolors c = signcolors();
    int16_t at = x;
    for (int16_t k = 0; k < n; k++) {
        typeprompt cap = {items[k].key, ""};
        if (destination != nullptr) drawline(cap, at, y, c, destination);
        at = (int16_t)(at + capwidth(items[k].key));
        if (items[k].action[0] != 0) {
            if (destination != nullptr)
                printat((int16_t)(at + capgap),
                        (int16_t)(y + (lineheight - capheight(font_keys)) / 2), font_text,
                        items[k].action, destination);
            at = (int16_t)(at + capgap + textwidth(font_text, items[k].action));
        }
        if (k + 1 < n) at = (int16_t)(at + (items[k].action[0] != 0 ? 2 * capgap : 2));
    }
    return (int16_t)(at - x);
}

// A plate: an optional title in large letters, then prompt lines, centred on x, top at y.
struct typeplate {
    const char *title; // null: none
    const typeprompt *lines;
    int16_t n;
};

void platebox(const typeplate &p, int16_t x, int16_t y, int16_t box[4]) {
    int16_t w = p.title != nullptr ? textwidth(font_large, p.title) : 0;
    for (int16_t k = 0; k < p.n; k++)
        if (linewidth(p.lines[k]) > w) w = linewidth(p.lines[k]);
    int16_t h = (int16_t)(p.n * lineheight);
    if (p.title != nullptr) h = (int16_t)(h + capheight(font_large) + padding);
    box[2] = (int16_t)(w + 2 * padding);
    box[3] = (int16_t)(h + 2 * padding);
    box[0] = (int16_t)(x - box[2] / 2);
    box[1] = y;
}

void drawplate(const typeplate &p, int16_t x, int16_t y, uint8_t *destination) {
    const typesigncolors c = signcolors();
    int16_t box[4];
    platebox(p, x, y, box);
    bevelbox(box[0], box[1], box[2], box[3], c.face, c.rimlight, c.rimdark, destination);
    int16_t liney = (int16_t)(box[1] + padding);
    if (p.title != nullptr) {
        printat((int16_t)(x - textwidth(font_large, p.title) / 2), liney, font_large, p.title,
                destination);
        liney = (int16_t)(liney + capheight(font_large) + padding);
    }
    // Lines are set flush left under one another, the block of them centred.
    int16_t w = 0;
    for (int16_t k = 0; k < p.n; k++)
        if (linewidth(p.lines[k]) > w) w = linewidth(p.lines[k]);
    for (int16_t k = 0; k < p.n; k++)
        drawline(p.lines[k], (int16_t)(x - w / 2), (int16_t)(liney + k * lineheight), c,
                 destination);
}

// --- The signs ---

constexpr int16_t hiddenrows = 8; // rows 0..7 lie above the visible field

const typeprompt pauseprompt[] = {{"p", "play on"}};
const typeplate pauseplate = {"PAUSED", pauseprompt, 1};

// The signs the front end shows its own in place of.
bool replaced[sign_result + 1] = {};

// After the result: the key that goes on (in practice, after a loss, that plays again), and the
// one that shows the match's statistics (the front end opens them with Tab). A plate grows by a
// line for each.
const typeprompt resultcontinue[] = {{"Enter", "continue"}, {key_name[scan_tab], "statistics"}};

// Practice has nobody to lose to: its end is the end of a practice game, with its score, over
// the board's ribbon.
char practicescore[32];
typeprompt practiceend[] = {
    {nullptr, practicescore}, {"Enter", "play again"}, {key_name[scan_tab], "statistics"}};

typeplate resultplate(void) {
    if (!practice()) return {nullptr, resultcontinue, 2};
    snprintf(practicescore, sizeof practicescore, "SCORE %lu", (unsigned long)player[0].score);
    return {"GAME OVER", practiceend, 3};
}

bool resultshown(void) {
    if (practice()) return player[0].gamestat == game_over;
    return player[0].gamestat == game_winner || player[1].gamestat == game_winner;
}

// The centre of the screen's boards (one centred board in practice, the strip between two).
constexpr int16_t centrex = 160;

int16_t pausetop(void) {
    int16_t box[4];
    platebox(pauseplate, centrex, 0, box);
    return (int16_t)(100 - box[3] / 2);
}

// Just under the result words, which are centred on the board with its hidden rows; in practice
// over them, so that no ribbon calls the player a loser.
int16_t resulttop(void) {
    const typegeneralinfo &g = generalinfo;
    const typeboard &b = player[0].board;
    int16_t wh = g.winner_height > g.loser_height ? g.winner_height : g.loser_height;
    const int16_t words = (int16_t)(b.y + (b.height * g.blockheight - wh) / 2);
    return practice() ? (int16_t)(words - padding) : (int16_t)(words + wh + 6);
}

// Two chevrons, the sign of fast play, on a small plate.
const char *const chevrons[7] = {"#...#...", "##..##..", ".##..##.", "..##..##",
                                 ".##..##.", "##..##..", "#...#..."};
constexpr int16_t fastw = 12, fasth = 11;

void fastbox(int16_t box[4]) {
    // Over the top of the strip between the boards; in practice, right of the board.
    box[0] = practice() ? (int16_t)300
                        : (int16_t)(generalinfo.link.x + generalinfo.linkwidth / 2 - fastw / 2);
    box[1] = 1;
    box[2] = fastw;
    box[3] = fasth;
}

void drawfast(uint8_t *destination) {
    const typesigncolors c = signcolors();
    int16_t box[4];
    fastbox(box);
    bevelbox(box[0], box[1], box[2], box[3], c.face, c.rimlight, c.rimdark, destination);
    for (int16_t j = 0; j < 7; j++)
        for (int16_t i = 0; i < 8; i++)
            if (chevrons[j][i] == '#')
                pset((int16_t)(box[0] + 2 + i), (int16_t)(box[1] + 2 + j), c.chevron, destination);
}

// --- Beside the boards ---

// The players of a network match by name, and the board played here (-1: watched).
std::string playernames[2];
int16_t playedhere = -1;

// Who plays a board, as its label says: in a duel the boards are one and two, or, in a network
// match, the one played here "YOU" and the other "RIVAL"; a board of the keyboard is "YOU", the
// CPU's "RIVAL" against a player and "CPU" when it plays itself.
const char *boardlabel(int p) {
    if (generalinfo.gametype == 1 && playedhere >= 0 && !playernames[p].empty())
        return p == playedhere ? "YOU" : "RIVAL";
    if (generalinfo.gametype == 1) return p == 0 ? "ONE" : "TWO";
    if (player[p].controller != 0) return "YOU";
    return player[1 - p].controller != 0 ? "RIVAL" : "CPU";
}

// Where the labels stand: under "NEXT", beside the preview.
const typecoord labelat[2] = {{4, 22}, {283, 22}};

// The labels of a player's five spell slots: the keys themselves when every one of them is
// named by one character (as "1" or "q"), else the slot numbers 1 to 5 throughout, the spell
// keys' places on the controls screen, so that no label names a key that is not this player's.
void slotlabels(const typeplayer &pl, char labels[5]) {
    bool own = true;
    for (int s = 0; s < 5; s++) {
        const char *name = key_name[pl.key_spell[s] & 0x7F];
        own = own && name != nullptr && name[0] != 0 && name[1] == 0 && mini_has(name[0]);
        labels[s] = own ? name[0] : 0;
    }
    for (int s = 0; s < 5; s++)
        if (!own) labels[s] = (char)('1' + s);
}

// Under each slot of a player at the keyboard, the key that casts its spell, lit like the
// slot's lines: white when the spell can be paid, a grey light enough to read when not.
void drawslotkeys(int p, uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    const typeplayer &pl = player[p];
    if (pl.controller == 0) return;
    char labels[5];
    slotlabels(pl, labels);
    const uint8_t dim = nearestcolor(120, 124, 140);
    for (int s = 0; s < 5; s++) {
        const typecoord at = g.spell[p][s];
        const char label[2] = {labels[s], 0};
        mini_print((int16_t)(at.x + (g.spellwidth - mini_width(label)) / 2),
                   (int16_t)(at.y + g.spellheight + 2), label, pl.spell_approved[s] ? white : dim,
                   destination);
    }
}

// --- The controls screen ---

const typeprompt controlskeys[] = {
    {"Up", ""}, {"Down", "choose"}, {"Enter", "change"}, {"Esc", "done"}};
const typeprompt waitingkeys[] = {{"Esc", "keep the key it has"}};
constexpr int16_t controlsnamex = 30; // where the screen prints the key names
// The top of the note's plate: over the lower entries, or the upper ones when the entry chosen
// is among the lower, so that it stays in sight.
constexpr int16_t controlsnotelow = 148, controlsnotehigh = 48;

} // namespace

void signs_drawcontrols(int16_t p, const typemenu *menu, int16_t waiting,
                        const typecontrolsnote *note, uint8_t *destination) {
    const char *title = (p & 1) == 0 ? "LEFT PLAYER" : "RIGHT PLAYER";
    printat((int16_t)(centrex - textwidth(font_large, title) / 2), 5, font_large, title,
            destination);
    const bool waits = menu != nullptr && waiting >= 0 && waiting < menu->noofchoices &&
                       menu->choice[waiting] != nullptr;
    const typeprompt *row = waits ? waitingkeys : controlskeys;
    const int16_t n = waits ? 1 : (int16_t)(sizeof controlskeys / sizeof controlskeys[0]);
    int16_t w = drawrow(row, n, 0, 0, nullptr);
    drawrow(row, n, (int16_t)(centrex - w / 2), 23, destination);
    if (waits) {
        const typeobject *entry = menu->choice[waiting];
        rectangle((int16_t)(entry->x - 2), (int16_t)(entry->y - 1),
                  (int16_t)(entry->x + entry->width + 1), (int16_t)(entry->y + entry->height),
                  yellow, destination);
        printat(controlsnamex, (int16_t)(entry->y + (entry->height - capheight(font_text)) / 2),
                font_text, "press a key", destination);
    }
    if (note == nullptr) return;
    const typeprompt lines[2] = {{note->key, note->text}, {nullptr, note->more}};
    const typeobject *chosen =
        menu != nullptr && menu->currentchoice >= 0 && menu->currentchoice < menu->noofchoices
            ? menu->choice[menu->currentchoice]
            : nullptr;
    const bool low = chosen != nullptr && chosen->y >= controlsnotelow - 20;
    drawplate({nullptr, lines, (int16_t)(note->more[0] != 0 ? 2 : 1)}, centrex,
              low ? controlsnotehigh : controlsnotelow, destination);
}

// A network match's player's name on a plate over the top of its board, cut to the board's
// width.
void drawname(int p, uint8_t *destination) {
    const std::string &name = playernames[p];
    if (name.empty()) return;
    const typeboard &b = player[p].board;
    const int16_t boardw = (int16_t)(b.width * generalinfo.blockwidth);
    std::string shown = name;
    while (shown.size() > 1 && textwidth(font_text, shown.c_str()) + 2 * padding > boardw)
        shown.pop_back();
    const int16_t w = (int16_t)(textwidth(font_text, shown.c_str()) + 2 * padding);
    const int16_t h = (int16_t)(capheight(font_text) + 4), x = (int16_t)(b.x + (boardw - w) / 2);
    const typesigncolors c = signcolors();
    bevelbox(x, 1, w, h, c.face, c.rimlight, c.rimdark, destination);
    printat((int16_t)(x + padding), 3, font_text, shown.c_str(), destination);
}

void signs_drawmatch(uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    if (g.gametype == 1)
        for (int p = 0; p < 2; p++) drawname(p, destination);
    for (int p = 0; p < (practice() ? 1 : 2); p++) {
        myprintf(labelat[p].x, (int16_t)(labelat[p].y - 1), font_text, destination, "%s",
                 boardlabel(p));
        drawslotkeys(p, destination);
    }
    if (g.fastforward) drawfast(destination);
    if (resultshown() && !replaced[sign_result])
        drawplate(resultplate(), centrex, resulttop(), destination);
    if (g.gamepause && !replaced[sign_pause]) signs_drawpause(nullptr, destination);
}

void signs_replace(typesign s, bool on) {
    replaced[s] = on;
}

void signs_drawpause(const char *line, uint8_t *destination) {
    if (line == nullptr) {
        drawplate(pauseplate, centrex, pausetop(), destination);
        return;
    }
    const typeprompt text[] = {{nullptr, line}};
    drawplate({pauseplate.title, text, 1}, centrex, pausetop(), destination);
}

void signs_players(const char *left, const char *right, int16_t here) {
    playernames[0] = left != nullptr ? left : "";
    playernames[1] = right != nullptr ? right : "";
    playedhere = left != nullptr ? here : -1;
}

void signs_drawboardnote(int16_t p, const char *title, const char *const lines[], int16_t n,
                         uint8_t *destination) {
    typeprompt prompts[4];
    if (n > 4) n = 4;
    for (int16_t k = 0; k < n; k++) prompts[k] = {nullptr, lines[k]};
    const typeboard &b = player[p & 1].board;
    drawplate({title, prompts, n}, (int16_t)(b.x + b.width * generalinfo.blockwidth / 2),
              (int16_t)(b.y + hiddenrows * generalinfo.blockheight + 12), destination);
}

void signs_box(typesign s, int16_t box[4]) {
    switch (s) {
    case sign_pause:
        platebox(pauseplate, centrex, pausetop(), box);
        break;
    case sign_fastplay:
        fastbox(box);
        break;
    case sign_result:
        platebox(resultplate(), centrex, resulttop(), box);
        break;
    }
}
