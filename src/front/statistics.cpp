#include "front/statistics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "game/matchrecord.h"
#include "game/matchstats.h"
#include "platform/host_input.h"
#include "front/panels.h"
#include "platform/scancode.h"

namespace {

// Where things stand on the screen: the title's capitals from y = 4, the heading under it, the
// three plates and the prompt, which ends four rows above the bottom edge.
constexpr int16_t titley = 4, headingy = 22;
constexpr int16_t plotx = 8, ploty = 32, plotw = 304, ploth = 50;
constexpr int16_t chainy = 84, chainh = 28;
constexpr int16_t tabley = 114;
constexpr int16_t prompty = 183;
constexpr int16_t axisx = plotx + 62; // where the plots begin, their labels left of it
// The table's numbers end here: the left board's (practice's, beside its wider heads), the right
// board's or the records.
constexpr int16_t leftcolumn = 242, practicecolumn = 222, rightcolumn = 304;
constexpr int16_t rowpitch = 10;

void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t color, uint8_t *d) {
    int dx = abs(x1 - x0), dy = -abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        pset(x0, y0, color, d);
        if (x0 == x1 && y0 == y1) return;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 = (int16_t)(x0 + sx);
        }
        if (e2 <= dx) {
            err += dx;
            y0 = (int16_t)(y0 + sy);
        }
    }
}

// The heights over time: a line a board, rows 0 at the bottom to the tallest board at the top.
void drawheights(const typematchstats &s, const typepanelcolors &c, uint8_t *d) {
    panel_plate(plotx, ploty, plotw, ploth, d);
    panel_text((int16_t)(plotx + 5), (int16_t)(ploty + ploth / 2 - 5), font_text, "HEIGHT", d);
    const int16_t x0 = axisx, x1 = (int16_t)(plotx + plotw - 6);
    const int16_t y0 = (int16_t)(ploty + ploth - 6), y1 = (int16_t)(ploty + 5);
    int rows = s.rows > 0 ? s.rows : 1;
    for (int r = 5; r < rows; r += 5) {
        int16_t y = (int16_t)(y0 - (y0 - y1) * r / rows);
        horizonline(x0, y, (int16_t)(x1 - x0 + 1), c.grid, d);
    }
    horizonline(x0, y0, (int16_t)(x1 - x0 + 1), c.rimlight, d);
    verticalline(x0, y1, (int16_t)(y0 - y1 + 1), c.rimlight, d);
    char text[16];
    snprintf(text, sizeof text, "%d", rows);
    panel_rightaligned((int16_t)(x0 - 3), y1, font_digits, text, d);
    panel_rightaligned((int16_t)(x0 - 3), (int16_t)(y0 - 7), font_digits, "0", d);
    const size_t samples = s.board[0].heights.size();
    if (samples < 2) {
        panel_centred((int16_t)((x0 + x1) / 2), (int16_t)(ploty + ploth / 2 - 5), font_text,
                      "TOO SHORT TO PLOT", d);
        return;
    }
    for (int side = s.boards - 1; side >= 0; side--) {
        const std::vector<uint8_t> &h = s.board[side].heights;
        const uint8_t color = side == 0 ? c.left : c.right;
        int16_t px = x0, py = y0;
        for (size_t k = 0; k < h.size(); k++) {
            int16_t x = (int16_t)(x0 + (long)(x1 - x0) * (long)(k + 1) / (long)h.size());
            int v = h[k] < rows ? h[k] : rows;
            int16_t y = (int16_t)(y0 - (y0 - y1) * v / rows);
            line(px, py, x, y, color, d);
            px = x;
            py = y;
        }
    }
}

// The chain of every turn, a strip a board: a bar as tall as the chain, a dot for none.
void drawchains(const typematchstats &s, const typepanelcolors &c, uint8_t *d) {
    panel_plate(plotx, chainy, plotw, chainh, d);
    panel_text((int16_t)(plotx + 5), (int16_t)(chainy + 9), font_text, "CHAINS", d);
    const int16_t x0 = axisx, width = (int16_t)(plotx + plotw - 6 - axisx);
    size_t turns = 1;
    for (int side = 0; side < s.boards; side++)
        if (s.board[side].chains.size() > turns) turns = s.board[side].chains.size();
    for (int side = 0; side < s.boards; side++) {
        const int16_t base = (int16_t)(chainy + 13 + side * 12);
        const uint8_t color = side == 0 ? c.left : c.right;
        const std::vector<uint8_t> &chains = s.board[side].chains;
        horizonline(x0, base, width, c.grid, d);
        for (size_t k = 0; k < chains.size(); k++) {
            int16_t x = (int16_t)(x0 + (long)width * (long)k / (long)turns);
            int16_t tall = (int16_t)(chains[k] * 2 > 10 ? 10 : chains[k] * 2);
            if (tall > 0) verticalline(x, (int16_t)(base - tall), tall, color, d);
        }
    }
}

void row(int16_t y, const char *label, const char *left, const char *right, int16_t leftx,
         uint8_t *d) {
    panel_text((int16_t)(plotx + 5), y, font_text, label, d);
    panel_rightaligned(leftx, y, font_text, left, d);
    if (right != nullptr) panel_rightaligned(rightcolumn, y, font_text, right, d);
}

// A column's head, ending at x, with the colour of its board's line when it has one.
void head(int16_t x, int16_t y, const char *text, const uint8_t *colour, uint8_t *d) {
    if (colour != nullptr) {
        const int16_t at = (int16_t)(x - panel_textwidth(font_text, text) - 10);
        filledrectangle(at, (int16_t)(y + 1), (int16_t)(at + 5), (int16_t)(y + 6), *colour, d);
    }
    panel_rightaligned(x, y, font_text, text, d);
}

// The table: the rows of numbers under their columns' heads, a board a column; practice's one
// board beside the player's records, without the blocks sent and received.
void drawtable(const typematchstats &s, const typepracticelines *practice, const typepanelcolors &c,
               uint8_t *d) {
    struct typerow {
        const char *label;
        std::string left, right; // right: "" for none
    };
    auto count = [](uint32_t n) { return std::to_string(n); };
    auto perminute = [&](int side) {
        char text[24];
        snprintf(text, sizeof text, "%.1f", stats_piecesperminute(s, side));
        return std::string(text);
    };
    std::vector<typerow> rows;
    if (practice != nullptr) {
        rows = {
            {"SCORE", count(practice->score), count(practice->bestscore)},
            {"LONGEST CHAIN", count(s.board[0].longestchain), count(practice->bestchain)},
            {"PIECES A MINUTE", perminute(0), ""},
            {"SPELLS CAST", count(s.board[0].spells), ""},
        };
    } else {
        const bool two = s.boards > 1;
        auto both = [&](uint32_t typeboardstats::*field) {
            return typerow{"", count(s.board[0].*field), two ? count(s.board[1].*field) : ""};
        };
        rows = {{"PIECES A MINUTE", perminute(0), two ? perminute(1) : ""},
                {"LONGEST CHAIN", count(s.board[0].longestchain),
                 two ? count(s.board[1].longestchain) : ""}};
        for (auto [label, field] : {std::pair{"BLOCKS SENT", &typeboardstats::sent},
                                    std::pair{"BLOCKS RECEIVED", &typeboardstats::received},
                                    std::pair{"SPELLS CAST", &typeboardstats::spells}}) {
            typerow r = both(field);
            r.label = label;
            rows.push_back(r);
        }
    }
    const int16_t h = (int16_t)(16 + rows.size() * rowpitch);
    panel_plate(plotx, tabley, plotw, h, d);
    int16_t y = (int16_t)(tabley + 3);
    const int16_t leftx = practice != nullptr ? practicecolumn : leftcolumn;
    if (practice != nullptr) {
        head(leftx, y, "THIS MATCH", &c.left, d);
        head(rightcolumn, y, "YOUR BEST", nullptr, d);
    } else {
        head(leftcolumn, y, s.boards > 1 ? "LEFT" : "BOARD", &c.left, d);
        if (s.boards > 1) head(rightcolumn, y, "RIGHT", &c.right, d);
    }
    y = (int16_t)(y + 11);
    for (const typerow &r : rows) {
        row(y, r.label, r.left.c_str(), r.right.empty() ? nullptr : r.right.c_str(), leftx, d);
        y = (int16_t)(y + rowpitch);
    }
}

// The statistics screen's own keys: a press is a make byte of a key that was up.
bool held[128];
bool pressed[128];
uint8_t lastbyte[128];

void statskey(uint8_t byte) {
    const int k = byte & 0x7F;
    const bool down = byte < 0x80;
    if (down && !held[k]) pressed[k] = true;
    held[k] = down;
    lastbyte[k] = byte;
}

} // namespace

void statistics_draw(const typematchstats &stats, const char *heading,
                     const typepracticelines *practice, uint8_t *destination) {
    const typepanelcolors c = panel_colors();
    cls(c.backdrop, destination);
    panel_centred(160, (int16_t)(titley - panel_inktop(font_large)), font_large, "STATISTICS",
                  destination);
    panel_centred(160, headingy, font_text, heading, destination);
    drawheights(stats, c, destination);
    drawchains(stats, c, destination);
    drawtable(stats, practice, c, destination);
    const typekeyprompt back[] = {{"Esc", "back"}};
    panel_prompts(160, prompty, back, 1, destination);
}

std::vector<uint8_t> statistics_show(const typematchstats &stats, const char *heading,
                                     const typepracticelines *practice, bool inmatch) {
    std::vector<uint8_t> handback;
    uint8_t *picture = (uint8_t *)mymalloc(64000);
    if (picture == nullptr) return handback;
    statistics_draw(stats, heading, practice, picture);
    memset(held, 0, sizeof held);
    memset(pressed, 0, sizeof pressed);
    memset(lastbyte, 0, sizeof lastbyte);
    // A key held as the screen opens is held still: its repeats are no press.
    for (int k = 0; k < 128; k++)
        held[k] = keyboard.key[k] == _key_pressed || keyboard.key[k] == _key_down;
    const bool before = key_divert(true);
    flipscreen(picture, SCREEN);
    while (!pressed[scan_esc] && !pressed[match_statskey]) {
        wait_vretrais();
        host_awaitkey();
        for (uint8_t b : key_taken()) statskey(b);
    }
    key_divert(before);
    if (inmatch)
        for (int k = 0; k < 128; k++)
            if (lastbyte[k] == (k | 0x80) &&
                (keyboard.key[k] == _key_pressed || keyboard.key[k] == _key_down))
                handback.push_back((uint8_t)(k | 0x80));
    myfree(picture);
    return handback;
}
