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
// Every key that goes down, in any screen (the keyboard's hook): F9 turns the music on or off,
// and the settings keep it.
void options_everyscreenkey(uint8_t code);

// The options screen, from the main menu, until Esc: volumes, the window, the players' pads
// ("press a button on the pad" claims one) and the landing shadow. Every change takes effect at
// once and is saved. Ends faded to black.
void options(void);

// After player p's controls screen: the pad buttons it bound go into the settings, saved when
// they changed.
void options_keptpadlayout(int16_t p);
