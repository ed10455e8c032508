// Between the parts of the platform: its core (host.cpp: options, time, key delivery,
// recording), its SDL2 window (host_sdl.cpp) and its file roots (host_files.cpp). Nothing above
// the platform includes this, tests and benchmarks aside.
#pragma once

#include <cstdint>

struct typewindowoptions {
    int scale;       // window size: scale x 320 x 240 (x 200 without aspect)
    bool aspect;     // 320 x 200 shown as 4:3, like the CRT
    bool integer;    // whole multiples of the base size only
    bool fullscreen; // start borderless fullscreen
};

// Opens the window; false after printing a one-line error (no display, say).
bool window_open(const typewindowoptions *options);
// Closes it; safe when it is not open.
void window_close(void);
// Shows the frame through the DAC now.
void window_show(const uint8_t *screen, const uint8_t (*dac)[3]);
// Handles every pending window event: key bytes go to host_livekey, a close ends the run,
// Alt+Enter toggles fullscreen, focus loss releases the held keys.
void window_pump(void);

// The set 1 make code of a key by its SDL scancode (a USB HID usage number); 0 for a key the
// PC keyboard did not have.
uint8_t window_scancode(int sdlscancode);

// A key byte from the window, to be delivered at the next delivery point.
void host_livekey(uint8_t byte);

// Forgets the data and home roots; they are chosen again on first use.
void files_forgetroots(void);

// The video export (host_export.cpp): the ffmpeg program fed the frames shown over a pipe.
// Whether a file name ends in an extension the export makes (.mp4, .webm, .gif).
bool export_supported(const char *path);
// Starts ffmpeg writing path; frames shown numbered from `first` on go to it, and `total` of
// them are expected (for the progress bar). False, with a message, when it cannot start.
bool export_start(const char *path, uint32_t total, uint32_t first);
bool export_active(void);
// A frame as shown (320 x 200 x RGB), with its number (the retrace waits before it).
void export_frame(const uint8_t *rgb, uint32_t number);
// The last frame, then the end of the video: waits for ffmpeg; false when it failed.
bool export_finish(void);
