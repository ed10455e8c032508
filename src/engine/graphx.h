// The picture: the three 320 x 200 surfaces, every drawing primitive, animation frame lists,
// the palette (the DAC copy, colour matching, named colours, fades), the retrace wait and the
// screen capture.
//
// A surface is 64,000 bytes, one palette index per pixel, row by row. An image is width x height
// bytes with no header; its size travels with it. A window into a wider picture is passed as a
// pointer to its top-left pixel plus `shift`, the bytes skipped after each row.
//
// Frame journey: the game draws into `backbuffer` (over a copy of `background`), waits for the
// retrace and copies the frame into SCREEN; the platform shows SCREEN through the DAC. The VGA
// DAC takes 6 bits per component, so a palette entry is shifted right by 2 on its way there.
//
// Primitives never write or read outside their surface: whatever lies past an edge is clipped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/misc.h"

// The visible picture (the platform's display memory) and the two off-screen surfaces.
extern uint8_t *SCREEN;
extern uint8_t *backbuffer;
extern uint8_t *background;

// One frame of an animated image; an animated image is a circular list of these, its head the
// current frame.
struct typeframe {
    uint8_t *buffer;   // the frame's pixels, owned by the frame
    int16_t counter;   // frame_update calls left before the next frame is due
    int16_t frametime; // what counter is reloaded with when the frame becomes current
};

// Opens the display, allocates backbuffer, background and the colour lookup table and clears
// both surfaces to black. Called once at start, before anything is drawn.
void initgraphx(void);
// Closes the display and frees what initgraphx allocated. Called once at exit.
void endgraphx(void);

// Copies a whole surface; a copy into SCREEN shows the frame. Then the F12 check: a press is
// captured when the destination is SCREEN, and otherwise put back for the next copy to SCREEN.
void flipscreen(const uint8_t *source, uint8_t *destination);
// Whole-surface copy with colour key `masked` (those pixels leave the destination as it was).
void flipmaskedscreen(uint8_t masked, const uint8_t *source, uint8_t *destination);

void pset(int16_t x, int16_t y, uint8_t color, uint8_t *destination);
// Blends color over the pixel: transparency 0..100 is how much of the old pixel shows through.
void transparentpset(int16_t x, int16_t y, uint8_t color, uint8_t transparency,
                     uint8_t *destination);
// The pixel's palette index (0 outside the surface).
uint8_t pget(int16_t x, int16_t y, const uint8_t *source);
// Every pixel of source equal to oldcolor makes the same pixel of destination newcolor.
void changecolor(uint8_t oldcolor, uint8_t newcolor, const uint8_t *source, uint8_t *destination);
// Remaps size bytes of destination through the 256-entry table newcolors.
void changecolors(const uint8_t *newcolors, uint16_t size, uint8_t *destination);
void cls(uint8_t color, uint8_t *destination);
void horizonline(int16_t x, int16_t y, int16_t length, uint8_t color, uint8_t *destination);
void verticalline(int16_t x, int16_t y, int16_t length, uint8_t color, uint8_t *destination);
// Outline, corners included.
void rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color, uint8_t *destination);
// Filled box, corners included; nothing when y2 < y1.
void filledrectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color,
                     uint8_t *destination);
// Shift the content by steps rows or pixels (negative steps scroll the other way); the band
// uncovered keeps what it held.
void scrollup(int16_t steps, uint8_t *destination);
void scrolldown(int16_t steps, uint8_t *destination);
void scrollleft(int16_t steps, uint8_t *destination);
void scrollright(int16_t steps, uint8_t *destination);

// Copies an image (or a window: source rows are width + shift bytes apart) onto a surface.
void plotimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shift,
               const uint8_t *source, uint8_t *destination);
// Blends a plain image onto a surface, every pixel through transparentpset.
void plottransparentimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t transparency,
                          const uint8_t *source, uint8_t *destination);
// Copies an image with colour key masked.
void plotmaskedimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shift,
                     uint8_t masked, const uint8_t *source, uint8_t *destination);
// Cuts a rectangle of a surface into a plain image of width x height bytes.
void getimage(int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t *source,
              uint8_t *destination);

// Advances an animation by one displayed frame (a frame of frametime T is current T + 1 calls).
void frame_update(typenode **image);
// Frees a frame list and every frame's pixels; the head becomes null.
void frame_delete(typenode **image);
// The current frame's pixels; null for an image that was never loaded.
const uint8_t *frame_pixels(const typenode *image);

// Writes source as the next free "shot%04d.pcx" (the header of "images\images.pcx", the
// run-length encoded lines, the palette). Skipped when the sheet's header cannot be read.
void capture(const uint8_t *source);
// While off, a press of F12 is taken as ever but saves nothing: a replay's recorded presses never
// write a picture into the watcher's home. On at start.
void capture_allow(bool on);

// --- Palette ---

// One palette entry, 8 bits per component as a PCX palette holds them.
struct typecolor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The palette as last written to the DAC (the DAC itself is never read back).
extern typecolor screenpalette[256];
// 16 x 16 x 16 cells of RGB space, each the palette index nearest to its lowest corner; cell of
// (r, g, b) = (b / 16) * 256 + (g / 16) * 16 + r / 16. Rebuilt by set_palettes.
extern uint8_t *colors_lookuptable;

// Palette indices nearest to fixed colours, recomputed by every set_palettes.
extern uint8_t white, red, green, blue, violet, cyan, black, grey, yellow;

// Writes one entry to the DAC (components >> 2) and to screenpalette.
void set_palette(uint8_t index, typecolor color);
void get_palette(uint8_t index, typecolor *color);
// Exhaustive search in the order 255, 0, 1, ..., 254 by sum of absolute differences.
uint8_t oldnearestcolor(uint8_t r, uint8_t g, uint8_t b);
// The lookup-table answer (the nearest colour to the cell's lowest corner); before initgraphx
// made the table, the same answer by the search.
uint8_t nearestcolor(uint8_t r, uint8_t g, uint8_t b);
// Sets all 256 entries and nothing else.
void fast_set_palettes(const typecolor *colors);
// Sets all 256 entries, rebuilds the lookup table, recomputes the named colours.
void set_palettes(const typecolor *colors);
// One step of pitch towards black; 1 when the whole palette is black.
int16_t fadeout(uint8_t pitch);
// One step of pitch towards white (entries 0..254).
void fadein(uint8_t pitch);
// Moves one component one step towards target: 0 when it has reached it, 1 otherwise.
int16_t fade_one(uint8_t *col, uint8_t target, uint8_t pitch);
// One step towards a target palette (entries 0..254).
void fade(const typecolor *targetpalette, uint8_t pitch);
// One step towards the grey of each entry (entries 0..254).
void fadetogray(uint8_t pitch);
// Returns when the next vertical retrace begins (1/70 s pacing).
void wait_vretrais(void);
// The hand-over between screens: fades the palette to black, one step of 16 per retrace, then
// clears SCREEN to black.
void fadeandclear(void);

// --- The PCX encoder (the capture writes with it) ---

// The PCX encoder: a 128-byte header for an 8-bit, one-plane picture of width x height, and a
// whole file: header, lines run-length encoded one by one (a run holds at most 63 pixels and
// the last pixel of a line always starts a run of its own), byte 12, the 768-byte palette.
// Returns false when a write fails.
void pcx_makeheader(uint8_t header[128], uint16_t width, uint16_t height);
std::vector<uint8_t> pcx_encode(const uint8_t header[128], const uint8_t *pixels, uint16_t width,
                                uint16_t height, const typecolor *palette);
bool pcx_write(FILE *file, const uint8_t header[128], const uint8_t *pixels, uint16_t width,
               uint16_t height, const typecolor *palette);
