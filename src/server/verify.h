// The server's own play of the matches it relays, so that a result is never a client's word:
// each match is played from the start the server gave and the key bytes both sides sent,
// through the game's match driver (game/rollback.h: a held match, frame by frame as each side's
// rollback plays it), and what that play finds is handed back: the result, the frames, the last
// frame's hash and the replay file. One thread of its own plays them, the only thread that
// touches the game's state from the time it starts (the match state is one global record, and
// the game was started before it): matches in by verify_post, findings out by verify_take on
// the server's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/rollback.h"

struct typeverifyjob {
    uint32_t match = 0;
    typenetheld held; // the start and both sides' key bytes as relayed
};

struct typeverified {
    uint32_t match = 0;
    bool over = false;    // the held inputs reach the match's end (else what follows is not set)
    uint8_t reached = 0;  // the result the held frames reach (over or not): 0 none yet
    uint8_t result = 0;   // as a replay's: 1 the left player won, 2 lost, 0 none
    uint32_t frames = 0;  // the match's length
    uint64_t endhash = 0; // the state hash of its last frame, as each side's rollback has it
    std::vector<uint8_t> replay; // the replay file of the match (docs/replays.md)
};

// Starts the thread; done is called on it after each finding (the loop is woken to take it).
void verify_start(std::function<void()> done);
// Stops it: a match being played is finished, those waiting are dropped.
void verify_stop(void);
// A match to play.
void verify_post(typeverifyjob job);
// A finding, when one is there.
bool verify_take(typeverified *out);

// Plays a held match on the calling thread, as the thread does (the benchmark's).
typeverified verify_play(const typeverifyjob &job);
