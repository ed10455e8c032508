// The journey of a frame to the window: 320 x 200 palette indices, through the DAC (6 bits per
// component, as the VGA held them, widened back to 8 bits so that 63 shows as full 255), then
// nearest-neighbour scaling into a rectangle of the window's 32-bit pixels.
#pragma once

#include <cstdint>
#include <vector>

// Where the picture lies in a window and which source pixel every window pixel shows.
struct typescaler {
    int windowwidth, windowheight;
    int x0, y0, width, height;    // the picture's rectangle inside the window
    std::vector<uint16_t> repeat; // window pixels per source column (320 entries)
    std::vector<uint16_t> row;    // source row of every picture row (height entries)
};

// A 6-bit DAC component shown at 8 bits (0 -> 0, 63 -> 255).
inline uint8_t dac_to8(uint8_t v6) {
    return (uint8_t)(((v6 & 63) << 2) | ((v6 & 63) >> 4));
}

// The largest window scale from 1 to 16 whose window (scale x 320 x 240, x 200 without aspect)
// fits in w x h pixels; 1 when none does; 16 when the room is not known (w or h not positive).
int scale_fit(int w, int h, bool aspect);

// Lays the picture out in a window of w x h: as large as fits, 4:3 when aspect (the CRT's
// shape) or 16:10 (square pixels) otherwise, a whole multiple of that base size when integer
// (never smaller than 1x), centred.
void scaler_layout(typescaler *s, int w, int h, bool aspect, bool integer);

// Draws screen through pal (one 32-bit window pixel per palette index) into the picture's
// rectangle of a window whose rows are pitch pixels apart. The borders are left alone.
void scaler_draw(const typescaler *s, const uint8_t *screen, const uint32_t pal[256],
                 uint32_t *window, int pitch);
