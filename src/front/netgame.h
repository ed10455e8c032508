// Network games: the NETWORK GAME screens of the main menu (host: wait on a port, showing it and
// this machine's addresses; join: type an address), the waiting with its cancel, the hellos and
// the start, the match (game/rollback.h), the result and the rematch; and the same from the
// command line (--host PORT, --join HOST:PORT, with --match cpu the CPU plays this side and the
// run ends by itself after the result, printing it as a demo does).
#pragma once

#include <cstdint>
#include <string>

struct typerollbackresult; // game/rollback.h

// Takes the network options out of argv[*i] (and the value after it): 1 taken, 0 not one of
// them, -1 malformed (after printing a one-line error).
int netgame_option(int argc, char **argv, int *i);
// A network game was asked for on the command line (--host or --join).
bool netgame_asked(void);
// Checks the network options together; false after printing a one-line error.
bool netgame_checkoptions(bool levelgiven);
// The network game of the command line: level 0 plays the two players' rules ("2players.lvl"),
// n record n of "levels.lvl"; cpu: the CPU plays this side. Returns the exit status.
int netgame_run(bool cpu, int16_t level);
// The NETWORK GAME screen of the main menu, until Esc.
void netgame_menu(void);

// What an online match (front/online.h) shares with a network game of the command line: the
// name asked for (--name; "" when not given), the input delay (--input-delay).
std::string netgame_givenname(void);
int16_t netgame_delay(void);
// What a network match leaves: its record as match_last, kept as a replay and in the files the
// command line asked for (--match-file, --hash-ticks), its account on standard error, and, when
// the two games' matches differed, the record kept for study; side: the board played here;
// online: played or watched through the server (the replay's kind says so).
void netgame_keep(const typerollbackresult &r, int16_t side, bool online);
