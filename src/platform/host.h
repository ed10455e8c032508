// The platform layer: the one place that knows the host (SDL2, the browser, the OS, the file
// system). This header is the run itself (its options, its backend, its end); the rest of the
// interface is split by concern: host_display.h (the VGA: display memory, DAC, retrace, the
// window), host_input.h (key delivery and pads), host_time.h (delays, clocks, pace),
// host_audio.h (the sound output), host_files.h (DOS names over the data and home directories),
// host_net.h (network play), host_export.h (the video export) and host_test.h (test seams).
//
// The game above it is written as if it ran on a DOS PC with a VGA card: it writes palette
// entries to "the DAC", draws into SCREEN, waits for "the retrace", receives scan code bytes in
// "the keyboard interrupt" and opens files by DOS names. This interface makes each of those true
// on the host, through one of these backends:
//   - the SDL2 window (default): SCREEN is shown through the DAC, scaled, at exactly 70 retrace
//     waits per second of wall-clock time;
//   - the web page (the WebAssembly build, in place of the window): a canvas, paced at 70 retrace
//     waits per second by the display's frames, the home directory kept in the browser;
//   - headless (--headless): a virtual clock (1/70 s per retrace wait, the milliseconds of each
//     delay), key bytes from a script, nothing ever sleeps.
// Any backend can record (--record) or play back (--play) the key bytes and clock readings, so
// a recorded run replays frame for frame.
//
// Every key byte reaches the game on the main thread, inside host_waitretrace and host_delay, so
// the keyboard state needs no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Parses the platform's own options out of argv (they are removed, *argc shrinks); what is left
// is the game's. Picks the backend: the window, or headless with --headless (before host_init,
// and without it, the platform is headless). Returns false after printing a one-line error when
// a platform option is malformed. Called once, first thing in main.
bool host_init(int *argc, char **argv);

// The platform's part of the usage text (one line per option), for the game's --help.
const char *host_usage(void);

// True when running headless.
bool host_isheadless(void);

// The run is a web page's: the game has nothing to return to when it would end, and the browser
// sizes the picture (the game has no fullscreen or window scale of its own there).
bool host_inpage(void);
// The web page on a touch screen, with no key of a keyboard pressed so far: its touch controls
// play one player, so two players cannot play.
bool host_touchonly(void);
// The keys the browser keeps from the game, as one line a screen can show; "" when none are.
const char *host_keptkeys(void);

// Ends the program cleanly: recording flushed, display closed. Never returns.
[[noreturn]] void host_exit(int status);
