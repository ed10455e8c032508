// The drawing the replay screens share: bevelled plates, key caps with what the key does,
// text measured in the game's fonts, and a darkened copy of a picture to set plates over. Every
// colour is matched to the palette on screen, so the same code draws over a match and over a
// menu's picture.
#pragma once

#include <cstdint>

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
