// The replay file: a match record (its start and its key bytes) with what a list of replays
// shows about it, in bytes of our own versioned layout (docs/replays.md). Reading refuses, with
// a one-line reason, a file of another format version, a damaged one (its checksum) and one
// whose values no match could have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_time.h"
#include "game/matchrecord.h"

// The newest format version this program writes and reads. A replay is written in the oldest
// version that holds it: format 1 for one that began with the music on, format 2 (the same
// layout, with a flag for the music) for one that began with it off, format 3 (the same again,
// with the kinds of a network and an online match) for a match played over the network.
constexpr uint16_t replay_version = 3;

// What kind of match a replay holds.
enum : uint8_t {
    replay_scenario = 0, // a level of the scenario, against the CPU
    replay_two = 1,      // two players
    replay_practice = 2, // practice
    replay_cpu = 3,      // a match against the CPU started at once (--match cpu)
    replay_demo = 4,     // the CPU on both boards
    replay_network = 5,  // two players' rules, a board on each of two machines (format 3)
    replay_online = 6,   // the same through spellstack-server, played or watched (format 3)
};

struct typereplay {
    bool kept = false;     // starred: never removed to make room
    char program[16] = {}; // the version of the program that played it (terminated)
    typedate date = {};    // when it was played
    uint8_t mode = replay_two;
    uint64_t dataset = 0;   // the identity of the data set it was played on
    uint32_t fromframe = 0; // played on from a moment of another replay: that frame (0: none)
    uint32_t score[2] = {}; // both scores at the end
    typematchrecord record; // the start, the key bytes, the length and the result
};

// The whole file.
std::vector<uint8_t> replay_encode(const typereplay &replay);
// Reads a whole file into *replay: "" when it was read, else why it was refused (*replay is
// then unspecified). Without inputs the key bytes are checked but not kept (for a list).
std::string replay_decode(const uint8_t *data, size_t size, typereplay *replay, bool inputs = true);
// The checksum a file ends with: CRC-32 (as zip and PNG have it) of every byte before it.
uint32_t replay_checksum(const uint8_t *data, size_t size);
// The 64-byte level record (as the level files hold it) of a match's start: the left board's
// speeds and colours, the CPU's level, both boards' spells and the background.
void replay_levelrecord(const typematchstart &start, uint8_t record[64]);
// The kind of match a start describes (a level against the CPU is replay_cpu unless the
// caller knows it came from the scenario).
uint8_t replay_modeof(const typematchstart &start);
