// The game's own simulation inside the server: the game started headless on its data set (no
// window, no sound), and the starts of the matches the server gives, made by the one function
// the host of a peer-to-peer match makes them with (game/netstart.h).
#pragma once

#include <cstdint>
#include <string>

#include "game/matchrecord.h"
#include "game/replayfile.h"
#include "platform/host_time.h"

// Starts the game headless on the data directory (its home, for what the game writes, in
// home); false with *error when the data set is not there.
bool starts_init(const std::string &data, const std::string &home, std::string *error);
// The data set's identity, as a game's hello gives it.
uint64_t starts_datahash(void);
// A replay file of an online match kept now: this program, the online kind, the wall clock's
// date and time (local time) and the data set's identity; its record and scores are the caller's.
typereplay starts_replay(void);
// A network match's start: the two players' rules of "2players.lvl", both boards on their fixed
// keys, scores and energies from 0, each board played by a person or the CPU (controllers),
// the random generator seeded with seed. Made from one start the game made as the server
// started (a board's player and the seed are all that differ), so that after starts_init the
// game's state is touched by nothing but the server's own play of its matches.
typematchstart starts_make(const uint8_t controllers[2], uint32_t seed);
