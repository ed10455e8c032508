// Replays: every match played is kept in the home directory's folder "replays" (the file's
// layout is in docs/replays.md), the newest 50 and every starred one; the browser lists them,
// plays one back frame for frame with its viewer's controls, shows its statistics, stars and
// deletes, and hands the keyboard any moment of one ("play from here"). --replay FILE watches
// one from the command line, or renders it to a video with --export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/replayfile.h"

// How many replays that are not starred are kept; older ones make room for new ones.
constexpr int replays_keep = 50;

// One file of the folder.
struct typereplayentry {
    std::string name;    // as the host spells it
    uint32_t number = 0; // from its name: a newer replay has a higher number
    std::string problem; // "" when it reads, else why not
    typereplay replay;   // its header and start, without its key bytes
};

// Keeps a match that has ended (its record, the players' scores as they are now) as a replay.
// Every match played live comes here; a network match is handed here by its screen.
void replays_keepmatch(const typematchrecord *record);
// The statistics screen over a live match that shows its result (match_last, match_stats);
// returns the key bytes the match is to take with its next frame's inputs.
std::vector<uint8_t> replays_livestatistics(void);
// A match that has ended as a replay (the players' scores as they are now), not yet kept.
typereplay replays_make(const typematchrecord &record);
// The matches that follow are the scenario's (on) or not: the level selection sets it around
// the scenario's walk, so that its levels are told from a match against the CPU.
void replays_inscenario(bool on);

// The folder's replays, newest first (files of other names are not listed).
std::vector<typereplayentry> replays_list(void);
// Keeps a replay as a new file, written whole or not at all, then makes room: of those that
// are not starred and read, the newest replays_keep stay. Its number follows the highest one
// whose next is free; a name taken by anything (a folder, a special file, the name in other
// letters) is passed for the next, and nothing the game did not write is ever replaced. False
// (nothing written, "log.txt" says why) when it cannot be written.
bool replays_save(const typereplay &replay);
// Reads a replay of the folder by its name: "" when read, else why it was refused.
std::string replays_load(const char *name, typereplay *replay);
// Stars a replay or takes its star away (the file is written anew, whole or not at all).
bool replays_setkept(const char *name, bool kept);
// Removes a replay from the folder.
bool replays_remove(const char *name);
// The identity of the data set in use (its image set, which fixes the sizes of a match).
uint64_t replays_dataset(void);

// Plays a record back with the viewer's controls, to its end (or until the viewer's Esc); the
// match's result (a match played on from one of its moments is kept).
int16_t replays_watch(const typematchrecord &record);

// The kind of match a replay holds as the list and the statistics name it ("TWO PLAYERS",
// "NETWORK", "ONLINE", "CPU LEVEL 3", ...).
std::string replays_modetext(const typereplay &replay);
// A count of frames (or ticks) as minutes and seconds, to the nearest second ("0:22" for 1536).
std::string replays_clocktext(uint32_t frames);

// Replays are watched and exported with every paused stretch at its length (on), or, as by
// default, with a pause longer than a second and a half passed over in that time, a plate saying
// how long it was (only what is shown changes; the replay and its match are the same).
void replays_keeppauses(bool on);

// The browser, from the main menu, until Esc.
void replays(void);
// --replay FILE: watches the replay (headless it ends by itself at the replay's end), or, with
// --export, renders it to a video. FILE is a host path; a bare name that is no file here is
// one of the replays folder's. Returns the exit status: 1 when it cannot be read (anything
// but a regular file is refused without waiting on it).
int replays_run(const char *path);
