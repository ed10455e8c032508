// "config.ini": both players' keys, read and written, and the keys of a player's record as the
// file and the controls screen order them.
#pragma once

#include <cstdint>

struct typeplayer; // game/board.h

// The eleven keys of a player in the order of "config.ini" and of the controls screen: right,
// left, rotate up, rotate down, fast descent ("down"), drop ("fall"), the five spells.
void player_keys(typeplayer *player, uint8_t *keys[11]);
// Both players' keys told to the keyboard (engine/keyboard.h), which a pad of theirs presses.
void player_handkeys(void);
// Reads both players' keys from "config.ini" (a missing file changes nothing).
void loadconfig(void);
// Rewrites "config.ini" as a whole (the old file stays whole when the write fails).
void writeconfig(void);
// A key's name as "config.ini" and the screens spell it ("" for a key without one).
const char *config_keyname(uint8_t code);
