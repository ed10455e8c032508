#include "engine/keyboard.h"

#include <strings.h>

#include "engine/gamepads.h"
#include "engine/sound.h"
#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/scancode.h"

keyboardstatus keyboard;

// The byte the handler last read from the keyboard.
static uint8_t x;
// Whether the platform's bytes are kept for the taker instead of going to kbint, and those kept.
static bool diverted = false;
static std::vector<uint8_t> kept;

// clang-format off
const char *const key_name[128] = {
    "",
    "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "back space",
    "Tab", "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]", "Enter",
    "Ctrl", "a", "s", "d", "f", "g", "h", "j", "k", "l", ";", "'", "~", "L Shift",
    "Backspace", "z", "x", "c", "v", "b", "n", "m", "<", ">", "/", "R Shift", "*", "Alt",
    "Space", "Caps lock", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "Num lock",
    "Scroll lock",
    "home", "Up", "Page up", "Num dash", "Left", "Num 5", "Right", "Num Plus", "End", "Down",
    "Page down", "Insert", "Delete",
    "", "", "",
    "f11", "f12",
    // 89..127: no name
};

const int8_t ascii[128] = {
    0, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 92,
    0, 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 10,
    0, 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 59, 39, 96, 0,
    0, 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0, '*', 0,
    32,
    // 58..127: no character
};
// clang-format on

// Every byte the platform delivers comes here first.
static void keydelivery(uint8_t byte) {
    if (diverted)
        kept.push_back(byte);
    else
        kbint(byte);
}

// Key numbers are 0..127; a code from a damaged file or a synthesised key never indexes
// outside the tables.
static inline int keyindex(int8_t key_no) {
    // The unsigned cast comes before the mask: -1 becomes 255, then 127.
    return (uint8_t)key_no & 0x7F;
}

void kbint(uint8_t byte) {
    x = byte;
    if (x < 0x80) {
        int k = x;
        const bool wasup = keyboard.key[k] == _key_up || keyboard.key[k] == _key_released;
        if (keyboard.key[k] != _key_down) { // a held key ignores the keyboard's auto-repeat
            keyboard.key[k] = _key_pressed;
            keyboard.lastkeypressed = (uint8_t)k;
            keyboard.timer[k] = 0;
        }
        // F9 turns the music on or off in every screen, a match's too (the settings keep it).
        if (wasup && k == scan_f9) music_enable(!music_enabled());
    } else {
        int k = x & 0x7F;
        if (keyboard.key[k] != _key_up) {
            keyboard.key[k] = _key_released;
            keyboard.timer[k] = 0;
        }
    }
}

void kbinit(void) {
    for (int k = 0; k < 256; k++) {
        keyboard.key[k] = _key_up;
        keyboard.timer[k] = 0;
    }
    keyboard.lastkeypressed = 0;
    x = 0;
    diverted = false;
    kept.clear();
    host_startkeys(keydelivery);
    gamepad_start();
}

bool key_divert(bool on) {
    const bool before = diverted;
    diverted = on;
    if (!on) kept.clear();
    return before;
}

std::vector<uint8_t> key_taken(void) {
    std::vector<uint8_t> bytes;
    bytes.swap(kept);
    return bytes;
}

void kbend(void) {
    host_stopkeys();
}

int16_t key_pressed(int8_t key_no) {
    int k = keyindex(key_no);
    if (keyboard.key[k] != _key_pressed) return 0;
    keyboard.key[k] = _key_down;
    return 1;
}

int16_t key_released(int8_t key_no) {
    int k = keyindex(key_no);
    if (keyboard.key[k] != _key_released) return 0;
    keyboard.key[k] = _key_up;
    return 1;
}

// Consumes a fresh press, so a key_pressed call after it returns 0 for the same stroke.
int16_t key_down(int8_t key_no) {
    if (key_pressed(key_no)) return 1;
    return keyboard.key[keyindex(key_no)] == _key_down;
}

int16_t key_up(int8_t key_no) {
    if (key_released(key_no)) return 1;
    return keyboard.key[keyindex(key_no)] == _key_up;
}

// Sets the state alone: lastkeypressed, the timer and the hook are untouched, so mygetch does not
// wake for it.
void key_press(int8_t key_no) {
    keyboard.key[keyindex(key_no)] = _key_pressed;
}

void key_release(int8_t key_no) {
    keyboard.key[keyindex(key_no)] = _key_released;
}

// Counts calls, not time; kbint restarts it at zero on a press or release.
uint16_t key_timer(int8_t key_no) {
    return ++keyboard.timer[keyindex(key_no)];
}

int16_t key_find(const char *s) {
    for (int k = 0; k <= scan_f12; k++)
        if (key_name[k] != nullptr && strcasecmp(s, key_name[k]) == 0) return (int16_t)k;
    return 0;
}

uint8_t mygetch(void) {
    uint8_t last = keyboard.lastkeypressed;
    while (keyboard.lastkeypressed == last) {
        host_awaitkey();
        host_delay(5);
    }
    return keyboard.lastkeypressed;
}

void key_setplayerkeys(int p, const uint8_t keys[11]) {
    gamepad_setkeys(p, keys);
}

void key_setmatch(bool playing, bool paused, unsigned humans) {
    gamepad_setmatch(playing, paused, humans);
}
