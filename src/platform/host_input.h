// Key delivery ("the keyboard interrupt") and game controllers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The names that scripts and recordings spell keys with: the keyboard's table of 128 (null or
// empty where a key has none). Handed down first thing in main, before host_init reads a
// script; until then keys are read and written by scan code only.
void host_keynames(const char *const names[128]);

// From now on every key event is delivered as its scan code set 1 byte to handler (make code,
// or make code | 0x80 for a release). Called by kbinit / kbend.
void host_startkeys(void (*handler)(uint8_t));
void host_stopkeys(void);

// The game is blocked until a key goes down (a wait for a new key, or for Enter or Esc being
// down). Headless, with the script exhausted, no key can ever come: the run ends with exit
// status 0 and a one-line message on standard error. Elsewhere it does nothing.
void host_awaitkey(void);

// ---- Pads ----
//
// Game controllers, at most four at once, numbered 1 to 4: a pad plugged in takes the lowest
// free number (a pad plugged back after it was pulled out takes its number again). The platform
// turns their buttons into key bytes, delivered as the keyboard's are, so the game knows no pad:
// in a match a pad drives the player it belongs to through that player's own keys; outside a
// match every pad answers the menus (the D-pad as the arrow keys, A and Start as Enter, B and
// Back as Esc). Only the screens that claim a pad or bind a button ask for a pad's button.

constexpr int host_maxpads = 4;

// The buttons by the names scripts and "settings.ini" use ("a", "lb", "up", ...). The left stick
// counts as the D-pad; the triggers as buttons.
enum hostpadbutton : int8_t {
    pad_a,
    pad_b,
    pad_x,
    pad_y,
    pad_back,
    pad_guide,
    pad_start,
    pad_lstick,
    pad_rstick,
    pad_lb,
    pad_rb,
    pad_up,
    pad_down,
    pad_left,
    pad_right,
    pad_lt,
    pad_rt,
    pad_buttons
};
// The name of a button; null out of range.
const char *host_padbuttonname(int button);
// The button of a name, without regard to case; -1 when none has it.
int host_padbuttonfind(const char *name);
// The buttons a player may bind to an action: every one but Back, Guide and Start, which leave,
// belong to the system, and pause.
bool host_padbindable(int button);

// Player p's (0 left, 1 right) pad layout: the button of each of its eleven actions, in the order
// of player_keys, -1 for none. Given at start from the settings; changed by the controls screen.
void host_setpadlayout(int p, const int8_t buttons[11]);
void host_padlayout(int p, int8_t buttons[11]);
// Player p's eleven key bytes, in the same order: what its pad's buttons press in a match. Given
// whenever "config.ini" has been read or written, and as a match begins.
void host_setpadkeys(int p, const uint8_t keys[11]);
// The pad (1..4, 0 none) of each player; a pad's player LED shows it where it has one.
void host_setpadowners(int left, int right);
int host_padowner(int p);

// Once a frame of a match, before it is shown: whether it is being played (no result yet),
// whether it stands paused, and which players are at the controls (bit 0 left, bit 1 right).
// Once more with playing false when it is over. A pad pulled out while its player plays pauses
// the match with the pause key's press; once it is back, the next press of a key or a button
// plays on (the pause key's press again).
void host_padmatch(bool playing, bool paused, unsigned humans);
// Player p's pad was pulled out during the match and is not back yet.
bool host_padmissing(int p);
// Pad n (1..4) is plugged in.
bool host_padpresent(int n);

// While on, the next press of a button on any pad is kept for host_padtake instead of pressing a
// key (claiming a pad on the options screen, binding a button on the controls screen).
void host_padcapture(bool on);
// The pad (1..4) whose press was kept, its button in *button, taken once; 0 when none.
int host_padtake(int *button);
