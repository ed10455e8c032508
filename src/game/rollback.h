// A network match: two machines play one match, each the board of its player, over a connection
// (game/transport.h: the platform's ENet link, or through spellstack-server), by rollback. The
// match is played through the match driver (game/match.h); this module holds what rollback adds:
// the inputs by frame, the snapshots of the last frames, the predictions and the messages.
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
#include "game/netmessage.h"
#include "game/transport.h"

constexpr int16_t rollback_window = 12;      // the most frames played on predictions
constexpr int16_t rollback_maxdelay = 4;     // the input delay is 0..4 frames
constexpr int16_t rollback_linger = 210;     // frames the result shows before the match is left
constexpr uint32_t rollback_checkevery = 70; // frames between two hash checks
// After its end a side goes on sending until the other holds all its inputs, this long at most.
constexpr unsigned rollback_endwaitms = 3000;
// A side that waits at its window for the other side's inputs this many frames on end (10 s of
// waiting) gives the match up: the other side is there but sends nothing.
constexpr uint32_t rollback_silentframes = 700;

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
    // The frames waited on end at the window before the match is given up (0:
    // rollback_silentframes). Through spellstack-server, which itself ends a match whose side
    // dropped and did not come back, a side waits as long as the server does.
    uint32_t patience = 0;
};

struct typerollbackstats {
    uint32_t rollbacks = 0;          // times frames were played again
    uint32_t replayed = 0;           // frames played again
    uint32_t deepest = 0;            // the most frames played again at once
    uint32_t waits = 0;              // frames waited at the window
    uint32_t syncwaits = 0;          // frames given up by the time sync
    uint64_t sent = 0, received = 0; // UDP payload bytes during the match
    uint32_t roundtrip = 0;          // the round trip at the end, ms
    uint32_t checksheld = 0;         // the most of the other side's checks held at once
};

struct typerollbackresult {
    rollbackend end = rollback_over;
    std::string message;          // for every end but rollback_over: what happened, in words
    typematchrecord record;       // the frames both sides held every input of
    std::vector<uint64_t> hashes; // the state hash of each of those frames (match_hash)
    uint32_t resultticks = 0;     // the ticks played until the result
    typerollbackstats stats;
};

// A network match as a third party holds it (spellstack-server, which relays it; a watcher; a
// side coming back after its connection dropped): the start and each board's key bytes as its
// side sent them.
struct typenetheld {
    typematchstart start;
    std::vector<typematchinput> inputs[2]; // each board's key bytes, in frame order
    uint32_t through[2] = {0, 0};          // a board's bytes are all here for the frames before
    uint32_t have[2] = {0, 0};             // what each side last said it holds of the other's
};
// A side's inputs message taken into *held (what is new of it): taken; a gap after what is held
// (an earlier one was lost: the side repeats what is not acknowledged, so a later one fills it;
// nothing taken); or a key byte that is not its board's (nothing taken: no game sends one).
enum rollbackhold { hold_taken, hold_gap, hold_foreign };
// Every key byte of the message is one of the board's keys (pressed or let go).
bool rollback_boardbytes(const uint8_t keys[11], const typeinputs &in);
rollbackhold rollback_hold(typenetheld *held, int side, const typeinputs &in);

// A held match played through the match driver (begun by the caller from held->start), frame by
// frame as each side's rollback plays a frame once both sides' inputs of it are known: the key
// bytes of the left board, then the right board's, then the Enter that leaves the match once
// the result has shown rollback_linger frames.
struct typeheldplay {
    size_t next[2] = {0, 0};      // each board's next key byte
    typematchrecord record;       // the frames played, as each side's own record holds them
    bool keephashes = false;      // the state hash of every frame goes to hashes
    std::vector<uint64_t> hashes; //
    uint64_t endhash = 0;         // the state hash of the frame whose Enter leaves the match
    bool leaving = false;         // the frame just played leaves it: its next step ends it
    bool over = false;            // the match was left: no frame follows (record.result is set)
};
// The next frame's match_step, when both boards' inputs of it are held: false (nothing played)
// when they are not yet, or once the match is left (play->over). The caller may draw it then.
bool rollback_heldstep(const typenetheld *held, typeheldplay *play);
// The key bytes of the frame just stepped, as above, through match_input.
void rollback_heldinput(const typenetheld *held, typeheldplay *play);
// Plays the held frames unseen and unheard (match_step and match_input, effects and sounds held)
// until the held inputs end, the match is left or frame `upto` is next; the frames played.
uint32_t rollback_heldplay(const typenetheld *held, typeheldplay *play, uint32_t upto = UINT32_MAX);

// Plays the network match of *start (the same on both machines) to its end over *link, the
// hellos exchanged: the match begun and ended, the person's keys taken meanwhile. With resume,
// the side comes back to a match under way: the held frames are played unseen first (see
// rollback_open).
void rollback_play(const typematchstart *start, const typerollbackside *me,
                   const typetransport *link, typerollbackresult *out,
                   const typenetheld *resume = nullptr);

// The same in steps, for a program that plays several sides at once (the tests play both sides
// of a match in one program, each session keeping its own match state). The match of *start is
// begun (match_begin) by the caller, once for all the sessions of it, before the first opens;
// the state in force is the start's as a session opens. With resume (a side coming back), the
// frames both boards' inputs are held for are played from the start unseen, their records and
// hashes kept as this side's, and the session goes on from there with the held key bytes as both
// sides' so far: the person's new keys go to the frames after those its side had sent.
struct typerollback;
typerollback *rollback_open(const typematchstart *start, const typerollbackside *me,
                            const typetransport *link, typerollbackresult *out,
                            const typenetheld *resume = nullptr);
// A key byte of the person playing this session (the keyboard's, as the platform delivers it).
void rollback_press(typerollback *r, uint8_t byte);
// One displayed frame of the match, or a wait at the window: false once it is over for this
// side (*out says how).
bool rollback_frame(typerollback *r);
// After the end: true while the other side may still need inputs of this side (they are sent
// again and the answers taken, waiting up to waitms for the first).
bool rollback_flush(typerollback *r, unsigned waitms);
// *out completed and the session gone (the match is ended by the caller, once).
void rollback_close(typerollback *r);
