// The display: the VGA's memory and DAC, the retrace, and the window that shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// "Mode 13h on": opens the window (or the headless surface). Called by initgraphx.
void host_opendisplay(void);
// "Back to text mode": closes the window. Called by endgraphx; safe to call twice.
void host_closedisplay(void);

// The 64,000-byte VGA display memory: 320 x 200 palette indices, row by row. Valid for the
// whole run (before host_opendisplay too).
uint8_t *host_screen(void);

// Writes one DAC entry, 6 bits per component (0..63), as the VGA's port 0x3C9 took them.
void host_setdac(uint8_t index, uint8_t r6, uint8_t g6, uint8_t b6);

// Shows SCREEN through the DAC now. Called by graphx whenever a frame has been copied into
// SCREEN; the retrace wait also re-shows it when the DAC or SCREEN changed in between.
void host_present(void);

// Tells the platform that SCREEN was written by something other than a whole-frame present, so
// that the next retrace wait shows it.
void host_screenchanged(void);

// Returns at the start of the next 1/70 s (the next point of a fixed 70 Hz grid of wall-clock
// time; headless, at once). Shows SCREEN first when it or the DAC changed since it was last
// shown, and delivers pending key bytes before it returns.
void host_waitretrace(void);

// ---- The window's settings ----

struct typewindowoptions {
    int scale;       // window size: scale x 320 x 240 (x 200 without aspect), 1..16, at most
                     // what fits the display
    bool aspect;     // 320 x 200 shown as 4:3, like the CRT
    bool integer;    // whole multiples of the base size only
    bool fullscreen; // borderless over the whole display
};
enum : unsigned { window_scale = 1, window_aspect = 2, window_integer = 4, window_fullscreen = 8 };

// What the command line said of the window: the window_ bit of every option it gave, their
// values in *given. The game's settings give the rest.
unsigned host_windowgiven(typewindowoptions *given);
// The window's settings in force from now on: an open window takes them at once (its size, the
// picture's layout, fullscreen); otherwise the window opens with them. Called at start, before
// the display opens, and whenever the options screen changes one.
void host_setwindow(const typewindowoptions *options);
// The settings in force (fullscreen as Alt+Enter left it, the scale as the display lets it).
void host_getwindow(typewindowoptions *options);
// The largest scale whose window fits the display's usable area (task bars left out), 1 when
// none does: the window never opens or grows past it. 16 headless, with no display to fit.
int host_maxscale(bool aspect);
