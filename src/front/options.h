// The options screen and the settings in force: what "settings.ini" says, the command line's
// window and sound options over it for one run, handed to the platform (the window, the pads),
// to the sound and to the board drawing (the landing shadow).
#pragma once

#include <cstdint>

// The settings in force at start, once "settings.ini" is read and before the display opens: the
// window (the command line's options win for this run and are never saved), the pads' layouts
// and owners, the landing shadow.
void options_start(void);

// The sound's settings in force at start: the volumes, mute and music of "settings.ini", with
// --mute and --no-music over them for this run (never saved).
void options_sound(bool mute, bool nomusic);
// F9 turns the music on or off in any screen (engine/keyboard.h); the front end calls this at
// every frame of its menus and before it ends, and the settings keep what F9 last made of it.
// A screen that changes the music for a while (a replay watched, its statistics gathered) puts it
// back as it was before anything here looks.
void options_keepmusic(void);
// This run was started with --no-music (and F9 has not turned the music on since).
bool options_runnomusic(void);

// The options screen, from the main menu, until Esc: volumes, the window, the players' pads
// ("press a button on the pad" claims one) and the landing shadow. Every change takes effect at
// once and is saved. Ends faded to black.
void options(void);

// After player p's controls screen: the pad buttons it bound go into the settings, saved when
// they changed.
void options_keptpadlayout(int16_t p);
