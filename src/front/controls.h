// A player's controls screen: each of the eleven actions with its key (kept in "config.ini") and
// its pad button (kept in "settings.ini"); Enter on an action waits for its new key or button.
#pragma once

#include <cstdint>

// The controls screen of player p (0 left, 1 right), until Esc.
void definekeys(int16_t p);
