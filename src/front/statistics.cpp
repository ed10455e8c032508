/*
 * Renders a match's collected numbers into one picture and holds it on screen until a fresh press
 * of Esc or match_statskey. statistics_show darkens the caller's picture into its own buffer,
 * statistics_draw lays the height plot, the chain strips and the table over it, and the result is
 * flipped to the screen once, since nothing on it moves. Meanwhile key bytes are diverted through
 * statskey into three arrays shared across the file, which are reset before each showing. After
 * the diversion ends, lastbyte and the keyboard's own state decide which releases go back to a
 * running match.
 */
#include "front/statistics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "game/matchrecord.h"
#include "game/matchstats.h"
#include "platform/host_input.h"
#include "front/panels.h"
#include "platform/scancode.h"

namespace {

// Where things stand on the screen.
constexpr int16_t plotx = 8, ploty = 31, plotw = 304, ploth = 56;
// The bands are stacked by hand: the plot ends at row 86, the chains take 89 to 116, the table 119
// to 184, and the prompt starts at 186. A taller band must push down those below it.
constexpr int16_t chainy = 89, chainh = 28;
constexpr int16_t tabley = 119, tableh = 66;
constexpr int16_t prompty = 186;
constexpr int16_t axisx = plotx + 62; // where the plots begin, their labels left of it

// Bresenham's line, both ends included. dy is kept negative so that one error term serves every
// slope, and both tests use the same e2, so a step may move in x and y together. From (0,0) to
// (3,1) it sets (0,0), (1,0), (2,1) and (3,1).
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
    // At least 1, because rows divides below. With 12 rows, the 45 pixels of height put the grid
    // line of row 5 at y = 81 - 18 = 63.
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
    // Drawn from the last board to the first, so the left board's line lies on top where the two
    // meet.
    for (int side = s.boards - 1; side >= 0; side--) {
        const std::vector<uint8_t> &h = s.board[side].heights;
        const uint8_t color = side == 0 ? c.left : c.right;
        int16_t px = x0, py = y0;
        for (size_t k = 0; k < h.size(); k++) {
            // Sample k ends at (k + 1) / size of the width, so the first segment climbs from the
            // origin and the last ends exactly at x1: four samples fall at 129, 188, 247 and 306.
            // Each board is spread by its own count, so both lines fill the width even if the
            // counts differ.
            int16_t x = (int16_t)(x0 + (long)(x1 - x0) * (long)(k + 1) / (long)h.size());
            // A height above the scale is held at its top, which keeps the line inside the plate.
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
    // The longer list sets one scale for both strips, so the same turn stands at the same x in
    // each. Starting at 1 keeps the division below defined when no turn was played.
    size_t turns = 1;
    for (int side = 0; side < s.boards; side++)
        if (s.board[side].chains.size() > turns) turns = s.board[side].chains.size();
    for (int side = 0; side < s.boards; side++) {
        const int16_t base = (int16_t)(chainy + 13 + side * 12);
        const uint8_t color = side == 0 ? c.left : c.right;
        const std::vector<uint8_t> &chains = s.board[side].chains;
        horizonline(x0, base, width, c.grid, d);
        for (size_t k = 0; k < chains.size(); k++) {
            // Past 236 turns several share a column; their bars stand on the same base, so the
            // tallest shows.
            int16_t x = (int16_t)(x0 + (long)width * (long)k / (long)turns);
            // Two pixels a step, capped at 10: a chain of 3 is 6 tall, and 5 or more look alike.
            // The strips are 12 apart, so the cap keeps a lower bar off the upper base line.
            int16_t tall = (int16_t)(chains[k] * 2 > 10 ? 10 : chains[k] * 2);
            if (tall > 0) verticalline(x, (int16_t)(base - tall), tall, color, d);
        }
    }
}

void row(int16_t y, const char *label, const char *left, const char *right, int16_t boards,
         uint8_t *d) {
    panel_text((int16_t)(plotx + 5), y, font_text, label, d);
    panel_rightaligned(242, y, font_text, left, d);
    if (boards > 1) panel_rightaligned(304, y, font_text, right, d);
}

void drawtable(const typematchstats &s, const typepanelcolors &c, uint8_t *d) {
    panel_plate(plotx, tabley, plotw, tableh, d);
    int16_t y = (int16_t)(tabley + 3);
    // The column heads with the colour of each board's line.
    const char *lefthead = s.boards > 1 ? "LEFT" : "BOARD";
    const int16_t lx = (int16_t)(242 - panel_textwidth(font_text, lefthead) - 10);
    filledrectangle(lx, (int16_t)(y + 1), (int16_t)(lx + 5), (int16_t)(y + 6), c.left, d);
    panel_rightaligned(242, y, font_text, lefthead, d);
    if (s.boards > 1) {
        const int16_t rx = (int16_t)(304 - panel_textwidth(font_text, "RIGHT") - 10);
        filledrectangle(rx, (int16_t)(y + 1), (int16_t)(rx + 5), (int16_t)(y + 6), c.right, d);
        panel_rightaligned(304, y, font_text, "RIGHT", d);
    }
    char a[24], b[24];
    y = (int16_t)(y + 11);
    snprintf(a, sizeof a, "%.1f", stats_piecesperminute(s, 0));
    // Board 1 is read even in a match of one board; row then leaves its text out.
    snprintf(b, sizeof b, "%.1f", stats_piecesperminute(s, 1));
    row(y, "PIECES A MINUTE", a, b, s.boards, d);
    const struct {
        const char *label;
        // A plain function pointer, so each lambda must return exactly uint32_t; the first one
        // spells that type out for this reason.
        uint32_t (*of)(const typeboardstats &b);
    } counts[] = {
        {"LONGEST CHAIN", [](const typeboardstats &t) -> uint32_t { return t.longestchain; }},
        {"BLOCKS SENT", [](const typeboardstats &t) { return t.sent; }},
        {"BLOCKS RECEIVED", [](const typeboardstats &t) { return t.received; }},
        {"SPELLS CAST", [](const typeboardstats &t) { return t.spells; }},
    };
    for (const auto &count : counts) {
        y = (int16_t)(y + 10);
        snprintf(a, sizeof a, "%u", (unsigned)count.of(s.board[0]));
        snprintf(b, sizeof b, "%u", (unsigned)count.of(s.board[1]));
        row(y, count.label, a, b, s.boards, d);
    }
}

// The statistics screen's own keys: a press is a make byte of a key that was up.
bool held[128];
bool pressed[128];
// The latest raw byte of each key while the screen is open; 0 means none came, and can never equal
// a release byte.
uint8_t lastbyte[128];

// The low seven bits name the key and the top bit marks a release: 0x0F is key 15 going down, 0x8F
// the same key going up.
void statskey(uint8_t byte) {
    const int k = byte & 0x7F;
    const bool down = byte < 0x80;
    if (down && !held[k]) pressed[k] = true;
    held[k] = down;
    lastbyte[k] = byte;
}

} // namespace

void statistics_draw(const typematchstats &stats, const char *heading, uint8_t *destination) {
    const typepanelcolors c = panel_colors();
    panel_centred(160, 1, font_large, "STATISTICS", destination);
    panel_centred(160, 19, font_text, heading, destination);
    drawheights(stats, c, destination);
    drawchains(stats, c, destination);
    drawtable(stats, c, destination);
    const typekeyprompt back[] = {{"Esc", "back"}};
    panel_prompts(160, prompty, back, 1, destination);
}

std::vector<uint8_t> statistics_show(const typematchstats &stats, const char *heading,
                                     const uint8_t *under, bool inmatch) {
    std::vector<uint8_t> handback;
    uint8_t *picture = (uint8_t *)mymalloc(64000);
    if (picture == nullptr) return handback;
    panel_darken(under, picture);
    statistics_draw(stats, heading, picture);
    // The arrays outlive a showing: without this, the press that closed the last one would close
    // this one at once.
    memset(held, 0, sizeof held);
    memset(pressed, 0, sizeof pressed);
    memset(lastbyte, 0, sizeof lastbyte);
    // A key held as the screen opens is held still: its repeats are no press.
    for (int k = 0; k < 128; k++)
        held[k] = keyboard.key[k] == _key_pressed || keyboard.key[k] == _key_down;
    const bool before = key_divert(true);
    flipscreen(picture, SCREEN);
    // A closing key still held from before the screen opened must be let go and pressed again to
    // count.
    while (!pressed[scan_esc] && !pressed[match_statskey]) {
        wait_vretrais();
        host_awaitkey();
        for (uint8_t b : key_taken()) statskey(b);
    }
    // The former state is restored rather than a plain false, so a diversion begun by the caller
    // stays in force.
    key_divert(before);
    // A release is handed back only if the key's last byte here was one and the keyboard still has
    // it down. A key let go and then pressed again ends on a make byte, so it stays held for the
    // match.
    if (inmatch)
        for (int k = 0; k < 128; k++)
            if (lastbyte[k] == (k | 0x80) &&
                (keyboard.key[k] == _key_pressed || keyboard.key[k] == _key_down))
                handback.push_back((uint8_t)(k | 0x80));
    myfree(picture);
    return handback;
}
