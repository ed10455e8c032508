// Matches played live: the frame loop of every match a person plays or watches the CPU play (the
// scenario's levels, two players, practice, matches against the CPU and demos), over the match
// driver (game/match.h). The keys of the keyboard (and the pads) are its inputs; every match is
// kept as a replay, and once it shows its result the statistics screen is one key away.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct typematchstart;  // game/matchrecord.h
struct typematchrecord; // game/matchrecord.h

// Plays the match of *start live into match_last and keeps it as a replay. Returns 0 when it
// was left without a result, 1 when the left player won, 2 when the left player lost.
int16_t play_live(const typematchstart *start);

// A match played live from some frame on (from its start, or from a moment of a replay).
struct typelive {
    typematchrecord *record; // every key byte the match takes goes here with its frame
    // The statistics key: held as the bytes go (its repeats are no new press), and whether a
    // press has come since the result was first shown.
    bool statsheld, resultshown, statswanted;
    bool ended; // the match showed its end at the frame before (a practice game over)
    std::vector<uint8_t> pending; // handed back by a screen shown over the match
};
// The match begun (its frames played so far are in *record) is played live from now on.
void live_begin(typelive *live, typematchrecord *record);
// The rest of a frame whose retrace wait is over: `first` and the keys that arrived are its
// inputs, recorded and given to the match; the frame is shown; once the match shows its end,
// the statistics key opens the statistics screen. A practice game that ends goes to the records.
void live_endframe(typelive *live, const std::vector<uint8_t> &first);
// What the pads are told once a frame of a match, before it is drawn: played or over, paused,
// and who is at the controls (nobody in a replay).
void live_tellpads(bool replaying);
// Before a frame of a match is drawn: which players' pad notes stand (a pad pulled out while the
// match stands paused, out still or back with the pause not yet over); while one stands the
// frame leaves out the pause's sign, whose place the note takes.
void live_padnotesdue(void);
// Over the frame just drawn: those notes (which pad, paused, and how to play on).
void live_padnotes(void);
// The match's next frames, live, until it is left (match_step false). The keys go to the match
// meanwhile; a practice match left goes to the records with the score it reached.
void live_play(typelive *live);

// Plays one match of a kind (0 against the CPU, 1 two players, 2 practice) from the state in
// force; returns as play_live.
int16_t level_play(int16_t gametype);
// Record n (from 1) of "levels.lvl" played at once as a match against the CPU, scores and
// energies from 0: the right player is the CPU at the record's level, and with demo the CPU plays
// the left board too, at the same level, and the match leaves by itself three seconds after its
// result. -1 (nothing played) when the record cannot be read, else level_play's outcome;
// *resultticks (may be null) gets the ticks played until the result, or all of them.
int16_t level_playcpu(int16_t n, bool demo, uint32_t *resultticks);
// The result line a demo prints (and a network or online run headless): "demo: winner left,
// scores 7056 1516, ticks 8185"; winner as a match's result (1 left, 2 right, else none).
void play_printresult(int16_t winner, uint32_t left, uint32_t right, uint32_t ticks);
// Plays the scenario from the file's position: level n, levels reached m (saved when it grows).
void scenario_play(FILE *file, int16_t *n, int16_t *m);
