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
// turns their buttons into key bytes, delivered as the keyboard's are: the byte each button
// presses is the engine's to say (a player's key in a match, a menu key elsewhere), as is the
// byte a pad pulled out of a match presses (the pause); the platform knows no key of the game.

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

// From now on a press of button b of pad n (1..4) gives bytes[b] (0: nothing); its release the
// same byte going up. Until the engine says, a pad's buttons press nothing.
void host_setpadmap(int n, const uint8_t bytes[pad_buttons]);
// The web page's touch controls, the buttons of a pad of its own beside the picture.
enum hosttouch : int8_t {
    touch_left,
    touch_right,
    touch_up,
    touch_down,
    touch_turnup,
    touch_turndown,
    touch_drop,
    touch_spell1, // .. touch_spell1 + 4
    touch_pause = touch_spell1 + 5,
    touch_ok,
    touch_back,
    touch_controls
};
// From now on touch control c presses bytes[c] (0: nothing), as host_setpadmap's buttons do.
void host_settouchmap(const uint8_t bytes[touch_controls]);
// Pad n's player LED shows player (0 left, 1 right, -1 none), where it has one.
void host_setpadlight(int n, int player);
// Once a frame of a match, before it is shown: whether it is being played, whether it stands
// paused, which pads its players at the controls hold (bit n for pad n), and the byte that
// pauses it. Once more with playing false when it is over. A watched pad pulled out while the
// match plays unpaused presses `pause` (and lets it go at the next delivery point); once every
// such pad is back, the next press of a key or a button becomes `pause` (which plays on).
void host_padmatch(bool playing, bool paused, unsigned watched, uint8_t pause);
// Pad n, watched, was pulled out during the match and is not back yet.
bool host_padmissing(int n);
// Pad n (1..4) is plugged in.
bool host_padpresent(int n);

// While on, the next press of a button on any pad is kept for host_padtake instead of pressing a
// key (claiming a pad on the options screen, binding a button on the controls screen).
void host_padcapture(bool on);
// The pad (1..4) whose press was kept, its button in *button, taken once; 0 when none.
int host_padtake(int *button);
