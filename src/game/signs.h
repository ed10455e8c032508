// The signs a player needs that the pictures cannot hold: what the match is doing (paused,
// fast play, the key that goes on after the result), and notes over a board. They are drawn over
// a finished frame and only read the match: no rule, timing or state of a match depends on them.
#pragma once

#include <cstdint>

struct typemenu; // engine/gui.h

enum typesign : int16_t {
    sign_pause,    // "PAUSED" over both boards, and the key that plays on
    sign_fastplay, // a small fast-forward sign while fast play is on
    sign_result,   // after the result: the key that goes on (practice: GAME OVER, its score)
};

// A key and what it does, as a prompt shows it: the key's name in a key cap, the action beside.
struct typeprompt {
    const char *key;
    const char *action;
};

// The players of the network matches that follow, by name, over the top of their boards, and
// the board played at this machine (its label "YOU", the other "RIVAL"; -1 for a match watched);
// null names: none (the boards are ONE and TWO again). Set by the network screens around a match.
void signs_players(const char *left, const char *right, int16_t here);
// Once a frame of a match, after everything else is drawn, before the retrace: each sign the
// match calls for as it stands, but those the front end puts its own in place of.
void signs_drawmatch(uint8_t *destination);
// From now on the front end shows a sign of its own in place of s (on), or no longer: while on,
// the match's frames leave s out (a pad's note stands for the pause, the replay viewer says its
// own). Off at start; only what is drawn changes.
void signs_replace(typesign s, bool on);
// The pause's plate as the match draws it, its prompt ("P play on") or, given, a line of text in
// its place, over a finished frame.
void signs_drawpause(const char *line, uint8_t *destination);
// A plate over player p's board, where the signs stand: a title in large letters (null: none)
// and up to four lines of text, what the match itself cannot say (a pad pulled out). Drawn
// after the match's frame.
void signs_drawboardnote(int16_t p, const char *title, const char *const lines[], int16_t n,
                         uint8_t *destination);
// Where sign s stands in a match of the current kind: x, y, width, height.
void signs_box(typesign s, int16_t box[4]);

// The controls screen moves its menu down by this much, under its title and instructions.
constexpr int16_t signs_controlsdown = 41;
// What the controls screen says of the key just chosen, on a plate over the screen: the key in a
// key cap with the text beside it, and a second line under them ("" for none).
struct typecontrolsnote {
    const char *key;
    const char *text;
    const char *more;
};
// Over a frame of player p's controls screen: the title naming the player and the line of
// instructions; with waiting an entry of the menu (else -1), that entry waits for its key and
// the line says how to keep the old one; with a note (else null), the note's plate.
void signs_drawcontrols(int16_t p, const typemenu *menu, int16_t waiting,
                        const typecontrolsnote *note, uint8_t *destination);
