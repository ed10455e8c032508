// The signs a player needs that the pictures cannot hold: what the match is doing (paused,
// fast play, the key that goes on after the result). They are drawn over a finished frame
// and only read the match: no rule, timing or state of a match depends on them.
#pragma once

#include <cstdint>

enum typesign : int16_t {
    sign_pause,    // "PAUSED" over both boards, and the key that plays on
    sign_fastplay, // a small fast-forward sign while fast play is on
    sign_result,   // after the result: the key that goes on
};

// A key and what it does, as a prompt shows it: the key's name in a key cap, the action beside.
struct typeprompt {
    const char *key;
    const char *action;
};

// Once a frame of a match, after everything else is drawn, before the retrace: each sign the
// match calls for as it stands.
void signs_drawmatch(uint8_t *destination);
// Where sign s stands in a match of the current kind: x, y, width, height.
void signs_box(typesign s, int16_t box[4]);
