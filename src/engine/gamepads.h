// Game controllers as the game is played with them: each player's pad (its number) and layout
// (the button of each of the player's eleven actions), the key byte every button of every pad
// presses (a player's key in a match; outside one, the D-pad as the arrow keys, A and Start as
// Enter, B and Back as Esc), and the pause a pulled-out pad brings to its player's match. The
// platform only carries out what these steps hand it; the game never hears of a pad: it tells
// the keyboard its players' keys and what its match is doing (engine/keyboard.h).
#pragma once

#include <cstdint>

// Player p's (0 left, 1 right) pad layout: the button of each of its eleven actions, in the
// order of player_keys, -1 for none. Given at start from the settings; changed by the controls
// screen.
void gamepad_setlayout(int p, const int8_t buttons[11]);
void gamepad_layout(int p, int8_t buttons[11]);
// The pad (1..4, 0 none) of each player; a pad's player LED shows it where it has one.
void gamepad_setowners(int left, int right);
int gamepad_owner(int p);
// The buttons a player may bind to an action: every one but Back, Guide and Start, which leave,
// belong to the system, and pause.
bool gamepad_bindable(int button);
// Player p's pad was pulled out while the match was played, and is not back yet.
bool gamepad_missing(int p);
// Waits for a press of a key other than the last one pressed, or of a pad's button: the key's
// scan code, or 0 with *button set to the button.
uint8_t gamepad_getch(int8_t *button);

// Hands the platform every pad's map as things stand (kbinit, once the platform is started).
void gamepad_start(void);
// The keyboard hands on here what the game told it (player p's keys; the match's state).
void gamepad_setkeys(int p, const uint8_t keys[11]);
void gamepad_setmatch(bool playing, bool paused, unsigned humans);
