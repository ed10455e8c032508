// The window's keys on their way to the game, as plain steps the window and the core call (and
// tests drive without a window):
//   - physical keys that give the same set 1 code (both Ctrl keys, both Alt keys, both Enter
//     keys, an arrow and its keypad key) are one key to the game: its make code goes out when
//     the first of them goes down, its break code when the last goes up;
//   - Alt+Enter, the window's fullscreen toggle, never reaches the game: an Alt press waits
//     until it is plainly not the start of one (another key goes down, Alt goes up, or Alt has
//     been held alone for keys_altwait ms), unless the game wants Alt at once (a player's key
//     in a match): then its press goes out as it goes down and only the Enter is the window's;
//   - at a delivery point, a release that arrives in the same delivery as its own press waits
//     for the next delivery, so that the game, which looks at the key states once a tick, sees
//     every press.
// The bytes that leave here are the ones the game receives and a recording keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Physical keys are numbered 0..keys_physical - 1 (the window's key numbers, USB HID usages).
constexpr int keys_physical = 512;
// How long an Alt press held alone waits for an Enter before it goes to the game.
constexpr uint32_t keys_altwait = 500;

enum keyaction { keys_down, keys_repeat, keys_up };

struct typewindowkeys {
    bool down[keys_physical];      // physical keys held
    uint8_t codeof[keys_physical]; // the code of each key held
    bool swallowed[keys_physical]; // held keys the game never hears of (an Alt+Enter's)
    uint8_t held[128];             // per set 1 code: physical keys held that the game hears of
    int16_t altsdown;              // Alt keys held, swallowed ones too
    bool altwaiting;               // an Alt press waits to see whether an Enter follows
    uint32_t altsince;             // when it began to wait
    bool atonce[128];              // per set 1 code: the game wants its press at once
};

// The codes whose presses the game wants the moment they go down, from now on (none before the
// first call); kept when the keys are let go.
void keys_setatonce(typewindowkeys *keys, const uint8_t *codes, size_t n);

// A key event of the window at time ms (any millisecond clock): physical key `key` gives set 1
// make code `code` (0: none, the event is dropped). The bytes for the game are appended to out.
// True when the event is the fullscreen toggle.
bool keys_event(typewindowkeys *keys, int key, uint8_t code, keyaction action, uint32_t ms,
                std::vector<uint8_t> *out);
// Called whenever the window's events have been taken: a waiting Alt press that has waited
// keys_altwait ms by now, or that the game now wants at once, goes out.
void keys_wait(typewindowkeys *keys, uint32_t ms, std::vector<uint8_t> *out);
// The window lost the keyboard: every key the game holds goes up; a waiting Alt press is
// dropped. What the game wants at once stays as it was.
void keys_releaseall(typewindowkeys *keys, std::vector<uint8_t> *out);

// The key bytes held back from one delivery point for the next.
struct typekeyhold {
    std::vector<uint8_t> waiting;
};

// The bytes to deliver at a delivery point, in order: those held back last time, then those
// that arrived since. A release of a key pressed earlier in the same delivery, and every later
// byte of that key, is held back for the next delivery point instead.
std::vector<uint8_t> keys_holdback(typekeyhold *hold, const std::vector<uint8_t> &arrived);
