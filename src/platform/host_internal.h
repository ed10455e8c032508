// Between the parts of the platform: its core (host.cpp: options, the virtual clock, key
// delivery, recording, frame hashes), its file roots (host_files.cpp), the keyboard by position
// (host_keymap.cpp) and one of two window backends, behind the same window_ and pace_ operations:
// the SDL2 window with the steady clock's pacing (host_sdl.cpp, host_native.cpp) or the web page
// (host_web.cpp). Nothing above the platform includes this, tests and benchmarks aside.
#pragma once

#include <cstddef>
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
// Handles every pending window event: key bytes go to host_livekey (through host_keys' steps),
// a close ends the run, Alt+Enter toggles fullscreen, focus loss releases the held keys.
void window_pump(void);

// The window's pacing (never headless). Returns at the start of the next 1/70 s, keeping the
// window's events flowing meanwhile.
void pace_retrace(void);
// Waits ms milliseconds of wall-clock time, keeping the window's events flowing.
void pace_sleep(unsigned ms);
// Forgets the pacing, as before the first retrace wait.
void pace_reset(void);

// A file of the home directory was saved, written or removed (the web page keeps the directory
// in the browser's storage and copies it there).
void window_homechanged(void);
// A file the player may want to take away was saved in the home directory (a screen picture):
// the web page offers it as a download.
void window_offerfile(const char *dosname);

// One key of today's keyboards and the PC key it stands for by position.
struct typekeyposition {
    int usage;           // its USB HID usage (keyboard page), as SDL's scancodes number keys
    uint8_t code;        // the set 1 make code of the PC key in its place
    const char *browser; // its KeyboardEvent.code
};
// Every key of today's keyboards that stands for a PC key, one row each.
const typekeyposition *keys_table(size_t *count);
// The set 1 make code of a key by its USB HID usage (an SDL scancode); 0 for a key the PC
// keyboard did not have.
uint8_t window_scancode(int usage);

// A key byte from the window, to be delivered at the next delivery point.
void host_livekey(uint8_t byte);
// Ends the run at once (host_exit(0)) when SIGINT or SIGTERM came; the pacing calls it while it
// waits.
void host_stopifsignalled(void);

// Ends the run when Ctrl+C or SIGTERM came (the network's waits call it: a headless network
// match may wait a long time without a retrace).
void host_stopifasked(void);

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
