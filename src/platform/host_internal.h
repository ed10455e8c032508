// Between the parts of the platform: its core (host.cpp: options, time, key delivery,
// recording), its SDL2 window (host_sdl.cpp) and its file roots (host_files.cpp). Nothing above
// the platform includes this, tests and benchmarks aside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

union SDL_Event;
struct SDL_VirtualJoystickDesc;
struct typescriptevent;

// Opens the window; false after printing a one-line error (no display, say).
bool window_open(const typewindowoptions *options);
// New settings for the open window: its size, the picture's layout and fullscreen change now.
void window_apply(const typewindowoptions *options);
// Whether the window covers the display (Alt+Enter toggles it).
bool window_isfullscreen(void);
// Closes it; safe when it is not open.
void window_close(void);
// Shows the frame through the DAC now.
void window_show(const uint8_t *screen, const uint8_t (*dac)[3]);
// Handles every pending window event: key bytes go to host_livekey, a close ends the run,
// Alt+Enter toggles fullscreen, focus loss releases the held keys, the pads' events go to
// pads_sdlevent.
void window_pump(void);

// The set 1 make code of a key by its SDL scancode (a USB HID usage number); 0 for a key the
// PC keyboard did not have.
uint8_t window_scancode(int sdlscancode);

// A key byte from the window, to be delivered at the next delivery point.
void host_livekey(uint8_t byte);

// Forgets the data and home roots; they are chosen again on first use.
void files_forgetroots(void);

// Writes "<time> <text>" to the recording (the time of the delivery point), when there is one.
void host_record(const std::string &text);

// ---- The pads (host_pads.cpp) ----

// Opens SDL's game controllers: the window's run always, headless with --pads. False after
// printing a one-line reason when SDL cannot give them (the run goes on without pads).
bool pads_open(void);
// Closes them (before SDL_Quit); safe when they are not open.
void pads_close(void);
// One SDL event that may be a pad's: hot-plug, buttons, sticks and triggers.
void pads_sdlevent(const SDL_Event &e);
// Headless with SDL's pads open: takes every pending SDL event.
void pads_pump(void);
// At every delivery point, first: whether pads other than a script's count now (no script is
// playing; real pads found while one played take their numbers now), and the key bytes held
// back from the last delivery point for this one, appended to *out.
void pads_deliverypoint(bool live, std::vector<uint8_t> *out);
// A script's pad line at its time: the key bytes it gives, appended to *out.
void pads_scripted(const typescriptevent &e, std::vector<uint8_t> *out);
// Every byte passes here on its way to the game. Once a pulled-out pad is back, the next press
// becomes the pause key's press (which plays on). True: deliver *byte.
bool pads_resume(uint8_t *byte);
// Forgets every pad, layout, key and state (host_testreset).
void pads_reset(void);
// What an SDL virtual pad of the platform's (a script's pad) is: a game controller with SDL's
// standard mapping, its buttons A to D-pad right and its six axes.
SDL_VirtualJoystickDesc pads_virtualdesc(void);
