#include "front/panels.h"

#include "engine/graphx.h"
#include "engine/gui.h"

namespace {

constexpr int16_t capgap = 4;    // between a key cap and its action
constexpr int16_t promptgap = 9; // between two prompts of a row

} // namespace

typepanelcolors panel_colors(void) {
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
    return (int16_t)(panel_textwidth(font_keys, label) + 6);
}

// The cell's top for text of a font whose capitals stand in the middle of a cap at y.
int16_t inked(int16_t fontno, int16_t y) {
    int16_t top, bottom;
    fontinkrows(fontno, &top, &bottom);
    const int16_t ink = (int16_t)(bottom - top + 1), caph = panel_promptheight - 1;
    return (int16_t)(y + (caph - ink + 1) / 2 - top);
}

} // namespace

int16_t panel_promptwidth(const typekeyprompt &prompt) {
    char label[16];
    keycaplabel(prompt.key, label, sizeof label);
    return (int16_t)(capwidth(label) + capgap + panel_textwidth(font_text, prompt.action));
}

int16_t panel_promptswidth(const typekeyprompt *prompts, int16_t n) {
    int16_t w = 0;
    for (int16_t k = 0; k < n; k++) w = (int16_t)(w + panel_promptwidth(prompts[k]));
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
    int16_t at = (int16_t)(x - panel_promptswidth(prompts, n) / 2);
    for (int16_t k = 0; k < n; k++) {
        panel_prompt(at, y, prompts[k], destination);
        at = (int16_t)(at + panel_promptwidth(prompts[k]) + promptgap);
    }
}
