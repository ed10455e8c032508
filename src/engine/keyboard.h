// Key states and timers per scan code, the handler step that turns each scan code byte into a
// state change, key names, and the wait for a new key.
//
// Keys are PC scan code set 1 make codes 0..127; a release arrives as make code | 0x80. The
// platform delivers every byte to kbint on the main thread (inside the retrace wait and the
// millisecond delay), so reading and changing a state needs no lock.
#pragma once

#include <cstdint>
#include <vector>

enum keystatus : int16_t {
    _key_up = 0,       // not held, nothing to report
    _key_pressed = 1,  // went down; the press has not been taken yet
    _key_down = 2,     // held; the press has been taken
    _key_released = 3, // went up; the release has not been taken yet
};

struct keyboardstatus {
    keystatus key[256];     // state per scan code (only 0..127 are used)
    uint8_t lastkeypressed; // scan code of the last key that went down
    uint16_t timer[256];    // key_timer calls since the last press or release of the key
};

extern keyboardstatus keyboard;

// Names used in "config.ini": 128 entries, 89..127 null (no name), some empty.
extern const char *const key_name[128];
// Character of each key, 0 where a key has none.
extern const int8_t ascii[128];

// Starts the delivery of key bytes to kbint and resets every key. Called once by initall.
void kbinit(void);
// Stops the delivery. Called once at shut-down.
void kbend(void);
// The handler step for one byte from the keyboard.
void kbint(uint8_t x);
// The one way to take the keys: while diverted (on), the bytes the platform delivers are kept
// for key_taken instead of going to kbint (kbint still takes what is handed to it). A match
// takes them so, to hand them to the match driver as its inputs; a screen over a match (the
// replay viewer, the statistics) to read them for itself. Returns whether they were diverted
// before, to put back; turned off, what was kept and not taken is dropped.
bool key_divert(bool on);
// The bytes kept since the last call, in the order they came (none when not diverted).
std::vector<uint8_t> key_taken(void);

// 1 once for each press (the state becomes _key_down), else 0.
int16_t key_pressed(int8_t key_no);
// 1 once for each release (the state becomes _key_up), else 0.
int16_t key_released(int8_t key_no);
// key_pressed, or else whether the key is held.
int16_t key_down(int8_t key_no);
// key_released, or else whether the key is up.
int16_t key_up(int8_t key_no);
// Synthesise a press or release (the CPU player's keys, the F12 hand-over); timer untouched.
void key_press(int8_t key_no);
void key_release(int8_t key_no);
// Adds 1 to the key's timer and returns the new value (for repeating actions).
uint16_t key_timer(int8_t key_no);
// The scan code whose name equals s without regard to case; 0 when none does.
int16_t key_find(const char *s);
// Waits for a press of a key other than the last one pressed and returns its scan code.
uint8_t mygetch(void);

// The keys of player p (0 left, 1 right), in the order of player_keys: what that player's pad
// presses in a match. Told whenever "config.ini" has been read or written, and as a match
// begins.
void key_setplayerkeys(int p, const uint8_t keys[11]);
// Once a frame of a match, before it is drawn: whether it is being played (no result yet),
// whether it stands paused, and which players are at the controls (bit 0 left, bit 1 right);
// once more with playing false when it is over. A player's pad pulled out while the match plays
// pauses it with the pause key's press; once it is back, the next press of a key or a button
// plays on (the pause key's press again).
void key_setmatch(bool playing, bool paused, unsigned humans);
