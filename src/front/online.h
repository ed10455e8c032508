// Online play through spellstack-server (docs/online.md): the ONLINE screens of NETWORK GAME
// (quick match, a room made or joined by its code, the lobby with its challenges and matches to
// watch, the leaderboard, your name and rating), an online match played by rollback through
// the server with its result, its rating change and a rematch, a match watched, and the same
// from the command line (--online quick|create|join CODE|watch NAME|ID, --server HOST:PORT; with
// --match cpu the CPU plays this side). The server's address is a setting ("settings.ini",
// the options screen), --server over it for one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/onlinemsg.h"

// The server's usual port (spellstack-server's default).
constexpr uint16_t online_defaultport = 5171;

// Takes the online options out of argv[*i] (and the values after it): 1 taken, 0 not one of
// them, -1 malformed (after printing a one-line error).
int online_option(int argc, char **argv, int *i);
// An online run was asked for on the command line (--online).
bool online_asked(void);
// The online run of the command line (cpu: the CPU plays this side): the result printed as a
// demo prints its own, then the rating change; the exit status (1, with the reason on standard
// error, when it could not be played).
int online_run(bool cpu);
// The ONLINE screen of NETWORK GAME, until Esc.
void online_menu(void);

// The server's address in force: --server, else the setting; "HOST:PORT" ("" none).
std::string online_server(void);

// For the replays browser's ONLINE page: a list of matches that have replays on the server
// (which: 0 your latest, 1 the top players' latest), and one match's replay file, fetched
// through a connection made for them. False with *error (in words) when they cannot be had.
bool online_listmatches(uint8_t which, std::vector<typematchentry> *list, std::string *error);
bool online_fetchreplay(uint32_t id, std::vector<uint8_t> *file, std::string *error);
