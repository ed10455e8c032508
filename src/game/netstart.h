// The start of a network match and the identities of the data set a match is played on: one
// copy for the game (its network screens, its replays) and for spellstack-server.
#pragma once

#include <cstdint>

#include "game/matchrecord.h"

// The start a network match is played from: level record n of "levels.lvl" (0: the two
// players' rules of "2players.lvl") for both boards, scores and energies from 0, each board on
// its fixed keys (netmsg_boardkeys) and played by controllers[side] (1 a person, 0 the CPU, at
// the record's level), no key held, the random generator seeded with clock. Made from the
// players' records in force (the game started), which are left as they were.
typematchstart netstart_make(int16_t level, const uint8_t controllers[2], uint32_t clock);
// The identity of what a match reads its rules and sizes from, as two games compare it before
// they play: FNV-1a over "levels.lvl", "2players.lvl", "images\images.ini" and
// "images\images.pcx" as this program reads them (a missing file counts too).
uint64_t netstart_datahash(void);
// The identity of the image set (which fixes the sizes of a match), as a replay file keeps it:
// FNV-1a over "images\images.ini" and "images\images.pcx". Read once a run.
uint64_t netstart_imagehash(void);
