/*
 * Draws text, bevelled boxes and key prompts into a byte buffer the caller names, and builds whole
 * list screens from them. The small functions pass on to the engine's print, textwidth and
 * bevelbox; centred text and rows of prompts are placed from widths measured at each call.
 * panel_view sits on top: it copies background to the destination, then paints title, rows, notes,
 * prompts and message plate in that order, so later parts cover earlier ones. The only state
 * shared between calls is the engine's, so panel_backdrop must have filled background and loaded
 * the fonts before panel_view runs.
 */
#include "front/panels.h"

#include <algorithm>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"

namespace {

constexpr int16_t capgap = 4;    // between a key cap and its action
constexpr int16_t promptgap = 9; // between two prompts of a row

} // namespace

// Matches the colours anew at each call and keeps none, because an index found under one palette
// may show another colour under the next.
typepanelcolors panel_colors(void) {
    // The values fill typepanelcolors in the order its fields are declared, so a field moved or
    // inserted there needs the same change here: the seventh, 255, 210, 90, is selected.
    return {nearestcolor(14, 16, 40),   nearestcolor(150, 162, 196), nearestcolor(24, 26, 48),
            nearestcolor(44, 50, 80),   nearestcolor(190, 198, 224), nearestcolor(16, 18, 32),
            nearestcolor(255, 210, 90), nearestcolor(90, 210, 255),  nearestcolor(255, 140, 60),
            nearestcolor(48, 54, 90),   nearestcolor(4, 5, 16)};
}

int16_t panel_inktop(int16_t fontno) {
    int16_t top, bottom;
    fontinkrows(fontno, &top, &bottom);
    return top;
}

int16_t panel_textwidth(int16_t fontno, const char *text) {
    return textwidth(fontno, text);
}

void panel_text(int16_t x, int16_t y, int16_t fontno, const char *text, uint8_t *destination) {
    print(x, y, text, fontno, destination);
}

void panel_centred(int16_t x, int16_t y, int16_t fontno, const char *text, uint8_t *destination) {
    // Half an odd width is rounded down: text 25 wide centred on 160 starts at 148.
    print((int16_t)(x - panel_textwidth(fontno, text) / 2), y, text, fontno, destination);
}

void panel_rightaligned(int16_t x, int16_t y, int16_t fontno, const char *text,
                        uint8_t *destination) {
    print((int16_t)(x - panel_textwidth(fontno, text)), y, text, fontno, destination);
}

void panel_bevel(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t face, uint8_t light,
                 uint8_t dark, uint8_t *destination) {
    bevelbox(x, y, w, h, face, light, dark, destination);
}

void panel_plate(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t *destination) {
    const typepanelcolors c = panel_colors();
    panel_bevel(x, y, w, h, c.face, c.rimlight, c.rimdark, destination);
}

namespace {

int16_t capwidth(const char *label) {
    // The 6 is three pixels of margin on each side; panel_prompt prints the label at x + 3 to
    // match.
    return (int16_t)(panel_textwidth(font_keys, label) + 6);
}

// The cell's top for text of a font whose capitals stand in the middle of a cap at y.
int16_t inked(int16_t fontno, int16_t y) {
    int16_t top, bottom;
    fontinkrows(fontno, &top, &bottom);
    // The cap is 13 rows high. Capitals in rows 2 to 8 of their cell are 7 high, so the cell goes
    // to y + (13 - 7 + 1) / 2 - 2 = y + 1 and the capitals fill y + 3 to y + 9, three rows free on
    // either side. The + 1 puts an odd spare row above.
    const int16_t ink = (int16_t)(bottom - top + 1), caph = panel_promptheight - 1;
    return (int16_t)(y + (caph - ink + 1) / 2 - top);
}

} // namespace

// Measures the label as keycaplabel makes it, not prompt.key, and must add up the same parts as
// panel_prompt draws, or rows would no longer be centred.
int16_t panel_promptwidth(const typekeyprompt &prompt) {
    char label[16];
    keycaplabel(prompt.key, label, sizeof label);
    return (int16_t)(capwidth(label) + capgap + panel_textwidth(font_text, prompt.action));
}

int16_t panel_promptswidth(const typekeyprompt *prompts, int16_t n) {
    int16_t w = 0;
    for (int16_t k = 0; k < n; k++) w = (int16_t)(w + panel_promptwidth(prompts[k]));
    // There is one gap fewer than prompts: widths 40, 50 and 60 give 150 + 18 = 168. Without the
    // test an empty row would come out as -9.
    return n > 0 ? (int16_t)(w + (n - 1) * promptgap) : 0;
}

void panel_prompt(int16_t x, int16_t y, const typekeyprompt &prompt, uint8_t *destination) {
    const typepanelcolors c = panel_colors();
    char label[16];
    keycaplabel(prompt.key, label, sizeof label);
    panel_bevel(x, y, capwidth(label), panel_promptheight - 1, c.capface, c.caplight, c.capdark,
                destination);
    // The capitals of the label and of the action stand in the middle of the cap's height,
    // wherever each font puts them in its cell.
    print((int16_t)(x + 3), inked(font_keys, y), label, font_keys, destination);
    print((int16_t)(x + capwidth(label) + capgap), inked(font_text, y), prompt.action, font_text,
          destination);
}

void panel_prompts(int16_t x, int16_t y, const typekeyprompt *prompts, int16_t n,
                   uint8_t *destination) {
    // With widths 40, 50 and 60 centred on 160, the prompts start at 76, 125 and 184, and the last
    // ends at 244.
    int16_t at = (int16_t)(x - panel_promptswidth(prompts, n) / 2);
    for (int16_t k = 0; k < n; k++) {
        panel_prompt(at, y, prompts[k], destination);
        at = (int16_t)(at + panel_promptwidth(prompts[k]) + promptgap);
    }
}

void panel_backdrop(void) {
    // Both loads target background, so their order matters.
    openpcx("images\\main_plt.pcx", background);
    openpcx2("images\\about_bg.pcx", background);
    loadfonts();
}

// Each turn takes one line off the front of rest until what remains fits. Empty text gives one
// empty line, so the result is never empty.
std::vector<std::string> panel_wrap(const std::string &text, int16_t width) {
    std::vector<std::string> lines;
    std::string rest = text;
    while (panel_textwidth(font_text, rest.c_str()) > width) {
        size_t cut = rest.size();
        while (cut > 1 && panel_textwidth(font_text, rest.substr(0, cut).c_str()) > width) cut--;
        // The search includes the character at cut itself, so a word that ends right at the edge
        // stays whole. If nine letters of "press any key" fit, the line is "press any"; if eight
        // fit, the space at 5 is found and the line is "press".
        size_t space = rest.rfind(' ', cut);
        if (space != std::string::npos && space > 0) cut = space;
        lines.push_back(rest.substr(0, cut));
        // One space at the break is dropped; a break inside a word drops nothing.
        rest = rest.substr(cut + (cut < rest.size() && rest[cut] == ' ' ? 1 : 0));
    }
    lines.push_back(rest);
    return lines;
}

namespace {

constexpr int16_t rowy = 26, rowh = 12, rowpitch = 13;

} // namespace

namespace {

// A view's row at y: one text, or a table's cells at their columns, each cut to its room.
void drawrow(const typepanelview &v, const std::string &row, int16_t y, uint8_t *d) {
    if (v.columns.empty() || row.find('\t') == std::string::npos) {
        panel_text(14, y, font_text, row.c_str(), d);
        return;
    }
    size_t from = 0;
    // Stops at whichever runs out first, so cells beyond the last column are not drawn. After the
    // last cell, from is row.size() + 1, which ends the loop.
    for (size_t k = 0; k < v.columns.size() && from <= row.size(); k++) {
        size_t tab = row.find('\t', from);
        if (tab == std::string::npos) tab = row.size();
        std::string cell = row.substr(from, tab - from);
        from = tab + 1;
        const int16_t at = v.columns[k];
        const bool right = at < 0;
        const int16_t x = right ? (int16_t)-at : at;
        // The room: to the next column's start (or its cell's end), or the plate's edge.
        int16_t end = 306;
        // With columns 14, 120 and -306, the first cell may reach 116 and the second 306: a
        // negative column says where its cell ends, so it gives no start to stop at.
        if (!right && k + 1 < v.columns.size())
            end = (int16_t)(v.columns[k + 1] < 0 ? 306 : v.columns[k + 1] - 4);
        if (!right)
            while (!cell.empty() && x + panel_textwidth(font_text, cell.c_str()) > end)
                cell.pop_back();
        if (right)
            panel_rightaligned(x, y, font_text, cell.c_str(), d);
        else
            panel_text(x, y, font_text, cell.c_str(), d);
    }
}

} // namespace

void panel_view(const typepanelview &v, uint8_t *d) {
    flipscreen(background, d);
    const typepanelcolors c = panel_colors();
    panel_text(8, 2, font_large, v.title.c_str(), d);
    // Who you are, beside the title, or under it where the title leaves no room.
    const int16_t titlew = panel_textwidth(font_large, v.title.c_str());
    // A title 150 wide and a status of 140 need 306 and share the line; a status of 147 needs 313
    // and goes under it.
    const bool beside = 8 + titlew + 8 + panel_textwidth(font_text, v.status.c_str()) <= 312;
    panel_rightaligned(312, beside ? 8 : 17, font_text, v.status.c_str(), d);
    // Scrolling is the caller's work: top is taken as given, and a negative one shows no rows.
    for (int k = 0; k < panel_viewrows && v.top >= 0 && v.top + k < (int)v.rows.size(); k++) {
        const int16_t y = (int16_t)(rowy + k * rowpitch);
        const bool chosen = v.top + k == v.chosen;
        panel_bevel(8, y, 304, rowh, c.face, chosen ? c.selected : c.rimlight,
                    chosen ? c.selected : c.rimdark, d);
        drawrow(v, v.rows[v.top + k], (int16_t)(y + 1), d);
    }
    if (v.top > 0) panel_centred(160, rowy - 8, font_digits, "...", d);
    if (v.top + panel_viewrows < (int)v.rows.size())
        panel_centred(160, rowy + panel_viewrows * rowpitch - 1, font_digits, "...", d);
    // Counts all rows up to eight, not those left after top, so the notes stay put during
    // scrolling: three rows put them at 70, eight or more at 135.
    int16_t y = (int16_t)(rowy + std::min<int>(panel_viewrows, (int)v.rows.size()) * rowpitch + 5);
    for (const std::string &note : v.notes)
        for (const std::string &line : panel_wrap(note, 300)) {
            // Keeps the notes clear of the prompts at 167. This leaves only the inner loop, but y
            // stays past 158, so later notes draw nothing either.
            if (y > 158) break;
            panel_centred(160, y, font_text, line.c_str(), d);
            y = (int16_t)(y + 11);
        }
    const int16_t n = (int16_t)v.prompts.size();
    // Up to three prompts use the lower line alone; five become three above and two below.
    if (n > 3) {
        panel_prompts(160, 167, v.prompts.data(), 3, d);
        panel_prompts(160, 183, v.prompts.data() + 3, (int16_t)(n - 3), d);
    } else if (n > 0) {
        panel_prompts(160, 183, v.prompts.data(), n, d);
    }
    if (!v.plate.empty()) {
        std::vector<std::string> lines;
        for (size_t k = 1; k < v.plate.size(); k++)
            for (const std::string &line : panel_wrap(v.plate[k], 250)) lines.push_back(line);
        // The plate grows around row 96: two lines make it 48 high with its top at 72, its heading
        // at 77 and its lines at 92 and 103. The heading is not wrapped.
        const int16_t h = (int16_t)(26 + 11 * lines.size()), top = (int16_t)(96 - h / 2);
        panel_plate(28, top, 264, h, d);
        panel_centred(160, (int16_t)(top + 5), font_text, v.plate[0].c_str(), d);
        for (size_t k = 0; k < lines.size(); k++)
            panel_centred(160, (int16_t)(top + 20 + 11 * k), font_text, lines[k].c_str(), d);
    }
}
