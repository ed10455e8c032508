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
    std::vector<uint8_t> pending; // handed back by a screen shown over the match
};
// The match begun (its frames played so far are in *record) is played live from now on.
void live_begin(typelive *live, typematchrecord *record);
// The rest of a frame whose retrace wait is over: `first` and the keys that arrived are its
// inputs, recorded and given to the match; the frame is shown; once the match shows its end,
// the statistics key opens the statistics screen.
void live_endframe(typelive *live, const std::vector<uint8_t> &first);
// What the pads are told once a frame of a match, before it is drawn: played or over, paused,
// and who is at the controls (nobody in a replay).
void live_tellpads(bool replaying);
// Over the frame just drawn: the note of a player whose pad was pulled out while the match stands
// paused for it (which pad, and how to play on).
void live_padnotes(void);
// The match's next frames, live, until it is left (match_step false). The keys go to the match
// meanwhile.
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
// Plays the scenario from the file's position: level n, levels reached m (saved when it grows).
void scenario_play(FILE *file, int16_t *n, int16_t *m);
