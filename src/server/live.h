// The matches this server plays: each seat's player and connection, the start the server gave,
// both sides' key bytes as relayed (kept packed, a few bytes each), the hash checks waiting for
// the other side's, and the watchers. What a spectator or a side coming back is sent to catch
// up, and the record of a match cut short, are made from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/matchrecord.h"
#include "game/netmessage.h"
#include "game/replayfile.h"
#include "game/rollback.h"
#include "server/store.h"

enum livestate : uint8_t {
    live_seating,  // made: waiting for both players to connect here
    live_starting, // the starts sent: waiting for both sides' ready
    live_playing,
};

struct typeseat {
    typeplayerrecord player;
    uint64_t conn = 0; // 0: not connected here (yet, or dropped)
    uint8_t controller = 1;
    int64_t droppedat = 0;
    bool ready = false;
    bool done = false; // its claim of the end came
    uint8_t claim = 0;
    uint32_t claimframes = 0;
    uint64_t claimhash = 0;
    // The side's key bytes: per byte the frames since the previous one's (LEB128), then the byte.
    std::vector<uint8_t> inputs;
    uint32_t through = 0;   // the frames 0..through-1 have all their key bytes here
    uint32_t lastframe = 0; // the frame of the last byte kept
    uint32_t playing = 0;   // the frame the side last said it plays next
    uint32_t have = 0;      // what the side last said it holds of the other side's inputs
};

struct typelive {
    uint32_t id = 0;
    uint8_t kind = 0;
    uint8_t number = 1; // the network match's number in its messages
    livestate state = live_seating;
    typematchstart start;
    typeseat seats[2];
    std::vector<uint64_t> watchers;
    int64_t made = 0, began = 0;
    std::map<uint32_t, uint64_t> checks[2]; // a side's hashes the other has not sent yet
    // The server's own play of it (server/verify.h): being played, when the first side's claim
    // of the end came (steady ms), and the frames held when it was last asked for.
    bool verifying = false;
    int64_t claimed = 0;
    uint32_t askedat = 0;
    int8_t leaver = -1;  // the side that left or did not come back (-1 none)
    std::string leftwhy; // and how
};

typelive *live_add(uint32_t id, uint8_t kind, const typematchstart &start);
typelive *live_find(uint32_t id);
typelive *live_ofplayer(int64_t player);
void live_remove(uint32_t id);
std::vector<uint32_t> live_ids(void);
size_t live_count(void);

// A side's inputs message, as relayed: its key bytes past those kept are kept, as
// rollback_hold takes them: a gap after them keeps nothing (an earlier one was lost: the side
// repeats what the other has not acknowledged, so a later message fills it), and so does a key
// byte that is not the side's board's.
rollbackhold live_record(typelive *live, int side, const typeinputs &in);
// A side's hash of a frame: true when the other side's hash of it differs (*frame says which).
bool live_check(typelive *live, int side, uint32_t frame, uint64_t hash, uint32_t *at);
// The frames whose inputs the server holds from both sides.
uint32_t live_frames(const typelive *live);
// The packed key bytes of both sides.
size_t live_inputbytes(const typelive *live);
void live_unwatch(typelive *live, uint64_t conn);
// A side's key bytes, unpacked.
std::vector<typematchinput> live_inputs(const typeseat &seat);
// What a watcher (or a side coming back) is sent to catch up, as network match messages: the
// start, then each side's key bytes so far as inputs messages (side says whose).
void live_catchup(const typelive *live,
                  const std::function<void(uint8_t side, const std::vector<uint8_t> &)> &emit,
                  uint8_t startside = 0);
// The match as held so far: the start, both sides' key bytes and the frames they cover.
typenetheld live_held(const typelive *live);
// The record of a match cut short: the frames both sides' inputs are held for, each frame's
// bytes left board's first, and an Esc after the last, as a side's own record of it ends.
bool live_cutshort(const typelive *live, typereplay *replay);
