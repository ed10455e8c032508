// A network match: two machines play one match, each the board of its player, over the
// connection the platform holds (platform/host_net.h), by rollback.
//
// Both machines play the same frames from the same start; a frame's inputs are the key bytes of
// both boards (the left board's first). Each side applies its own key bytes at once (after the
// input delay it chose) and, for a frame whose key bytes from the other side have not come yet,
// predicts that the other side's keys stay as they are (no byte). When they come and differ, the
// side loads the snapshot of the frame before and plays the frames again to the present without
// drawing (particles held). A side never plays more than rollback_window frames past the last one
// whose inputs it holds from the other side: there it waits. Time sync: the side that runs ahead
// gives up a frame now and then. Every second the hash of a frame both sides hold every input
// of is exchanged: a mismatch ends the match.
//
// The person at this machine plays with its own keys from "config.ini", taken onto the board's
// fixed keys (netmsg_boardkeys); no other key reaches the match, so pause and fast play do not
// exist in a network match. Esc leaves it (the other side is told); F12 still saves a picture.
// A board the CPU plays is played by the CPU on both machines alike: it needs no messages.
// The result shows for rollback_linger frames, then the match is left as if Enter was pressed
// then (the record holds that Enter, so a replay ends the same way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/matchrecord.h"

constexpr int16_t rollback_window = 12;      // the most frames played on predictions
constexpr int16_t rollback_maxdelay = 4;     // the input delay is 0..4 frames
constexpr int16_t rollback_linger = 210;     // frames the result shows before the match is left
constexpr uint32_t rollback_checkevery = 70; // frames between two hash checks

enum rollbackend {
    rollback_over,      // the match was played to its end
    rollback_quit,      // the player here left it
    rollback_otherquit, // the other side left it
    rollback_lost,      // the connection was lost, or the other side sent what cannot be read
    rollback_desync,    // the two machines' matches differ
};

struct typerollbackside {
    int16_t side;     // the board played here (0 left, 1 right)
    int16_t delay;    // the input delay in frames, 0..rollback_maxdelay
    uint8_t keys[11]; // the person's own keys (player_keys order), taken onto the board's
    uint8_t match;    // the number of the match on this connection
};

struct typerollbackstats {
    uint32_t rollbacks = 0;          // times frames were played again
    uint32_t replayed = 0;           // frames played again
    uint32_t deepest = 0;            // the most frames played again at once
    uint32_t waits = 0;              // frames waited at the window
    uint32_t syncwaits = 0;          // frames given up by the time sync
    uint64_t sent = 0, received = 0; // UDP payload bytes during the match
    uint32_t roundtrip = 0;          // the round trip at the end, ms
};

struct typerollbackresult {
    rollbackend end = rollback_over;
    std::string message;          // for every end but rollback_over: what happened, in words
    typematchrecord record;       // the frames both sides held every input of
    std::vector<uint64_t> hashes; // the state hash of each of those frames (match_hash)
    uint32_t resultticks = 0;     // the ticks played until the result
    typerollbackstats stats;
};

// Plays the network match of *start (the same on both machines) to its end; the connection is
// made and the hellos exchanged. The match's pieces are set up and torn down as match_play does.
void rollback_play(const typematchstart *start, const typerollbackside *me,
                   typerollbackresult *out);
