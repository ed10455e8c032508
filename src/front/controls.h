// A player's controls screen: each of the eleven actions with its key (kept in "config.ini") and
// its pad button (kept in "settings.ini"); Enter on an action waits for its new key or button,
// and the last entry gives the player back the keys the game came with.
#pragma once

#include <cstdint>

// The controls screen of player p (0 left, 1 right), until Esc.
void definekeys(int16_t p);

// The keys the game keeps for itself, which no action may have: Esc, P (pause), ~ (fast play),
// F9 (music) and F12 (a picture of the screen).
bool controls_keptkey(uint8_t key);

enum typecontrolsoutcome : int16_t {
    controls_bound,   // the action has the key (it may have had it already)
    controls_swapped, // ... and the action that had it took the action's old key
    controls_kept,    // refused: a key the game keeps (nothing changed)
};
struct typecontrolsbinding {
    int16_t outcome;
    int16_t player, action; // swapped: the action that took the old key, and whose it is
    uint8_t old;            // the action's key before
};
// Action a (0..10, in the order of player_keys) of player p takes the key: another action of
// the player's or of the other player's that had it takes a's old key, so that a key does one
// thing. The players' records change; "config.ini" is written when the screen ends.
typecontrolsbinding controls_bindkey(int16_t p, int16_t a, uint8_t key);

// Whether a key chosen makes, with one of both players' keys (the left player's eleven then the
// right player's, the chosen one among them), a shortcut the browser keeps outside fullscreen
// (Ctrl with W, T, N or Tab): the name of the other key, and in *does what the browser does;
// null when it makes none.
const char *controls_browsershortcut(uint8_t key, const uint8_t keys[22], const char **does);
