// The drawing the replay screens share: bevelled plates, key caps with what the key does,
// text measured in the game's fonts, and a darkened copy of a picture to set plates over. Every
// colour is matched to the palette on screen, so the same code draws over a match and over a
// menu's picture. Then the screens of plates that the ONLINE and NETWORK GAME screens are made
// of: a title, a column of plates, notes, key prompts and a message over them, on the backdrop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game's four fonts by their use.
constexpr int16_t font_keys = 0, font_text = 1, font_large = 2, font_digits = 3;

struct typepanelcolors {
    uint8_t face, rimlight, rimdark;    // a plate
    uint8_t capface, caplight, capdark; // a key cap
    uint8_t selected;                   // the rim of a chosen plate
    uint8_t left, right;                // the two boards' lines in a plot
    uint8_t grid;                       // a plot's guide lines
    uint8_t backdrop;                   // a screen of panels, behind them
};

// The colours nearest to the panels' own in the palette on screen.
typepanelcolors panel_colors(void);

// The row of a font's cell where its capitals begin: text printed at y - panel_inktop has its
// capitals' top at y.
int16_t panel_inktop(int16_t fontno);
// Width in pixels of text in a font (the space after the last letter not counted).
int16_t panel_textwidth(int16_t fontno, const char *text);
// Text with its top-left corner at (x, y); centred on x; ending at x.
void panel_text(int16_t x, int16_t y, int16_t fontno, const char *text, uint8_t *destination);
void panel_centred(int16_t x, int16_t y, int16_t fontno, const char *text, uint8_t *destination);
void panel_rightaligned(int16_t x, int16_t y, int16_t fontno, const char *text,
                        uint8_t *destination);

// A bevelled box: the face, its top and left edges lit, bottom and right shaded.
void panel_bevel(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t face, uint8_t light,
                 uint8_t dark, uint8_t *destination);
// A plate of the panels' colours.
void panel_plate(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t *destination);

// A key and what it does, as a prompt shows it.
struct typekeyprompt {
    const char *key;
    const char *action;
};
constexpr int16_t panel_promptheight = 14;
// Width of one prompt, and of a row of them n apart by a gap.
int16_t panel_promptwidth(const typekeyprompt &prompt);
int16_t panel_promptswidth(const typekeyprompt *prompts, int16_t n);
// One prompt with its top-left at (x, y): the key's name in capitals on a cap, the action beside.
void panel_prompt(int16_t x, int16_t y, const typekeyprompt &prompt, uint8_t *destination);
// A row of prompts centred on x.
void panel_prompts(int16_t x, int16_t y, const typekeyprompt *prompts, int16_t n,
                   uint8_t *destination);

// ---- a screen of plates ----

// The menus' palette on screen (whatever the screen before faded it to), the backdrop of the
// panel screens in background, and the fonts loaded.
void panel_backdrop(void);

// Text cut into lines of at most width pixels of the text font: at the last space that fits,
// or within a word longer than the width.
std::vector<std::string> panel_wrap(const std::string &text, int16_t width);

struct typepanelview {
    std::string title;
    std::string status;            // top right: who you are
    std::vector<std::string> rows; // a plate each; a tab between the cells of a table's row
    // A table's columns: where each cell of a row begins (pixels from the screen's left; a
    // negative one: where a cell ends, at its absolute value). A cell is cut to end before the
    // next column. None, or a row without a tab: the row is one text.
    std::vector<int16_t> columns;
    int chosen = -1;                // the row chosen (-1 none)
    int top = 0;                    // the first row shown
    std::vector<std::string> notes; // lines under the rows, each wrapped to the screen
    std::vector<typekeyprompt> prompts;
    std::vector<std::string> plate; // a message over the rest (its first line its heading)
};
// The rows a view shows at once; the others scroll into them.
constexpr int16_t panel_viewrows = 8;
// The whole screen into destination: background (the backdrop) and the view over it.
void panel_view(const typepanelview &view, uint8_t *destination);
