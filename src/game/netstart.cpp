/*
 * Makes the start of a network match and the hashes by which data sets are told apart.
 * netstart_make uses the live player records as its workbench: it saves them, loads the level into
 * them, captures the result and puts them back. The two hash functions each compute their value on
 * the first call and keep it for the rest of the run.
 */
#include "game/netstart.h"

#include <cstdio>
#include <cstring>

#include "game/board.h"
#include "game/gameplay.h"
#include "game/netmessage.h"
#include "platform/host_files.h"

namespace {

constexpr uint64_t fnvbasis = 14695981039346656037ull, fnvprime = 1099511628211ull;

// FNV-1a of a file's bytes into h; false when there is no such file.
bool hashfile(const char *name, uint64_t *h) {
    FILE *f = host_fopen(name, "rb");
    if (f == nullptr) return false;
    // An int, so that a byte of 0xFF is not taken for EOF.
    int c;
    while ((c = fgetc(f)) != EOF) *h = (*h ^ (uint8_t)c) * fnvprime;
    fclose(f);
    return true;
}

} // namespace

typematchstart netstart_make(int16_t level, const uint8_t controllers[2], uint32_t clock) {
    typeplayer kept[2];
    memcpy(kept, player, sizeof kept);
    // Level 3 reads record 3 of "levels.lvl"; level 0 reads record 1 of "2players.lvl".
    FILE *f = host_fopen(level > 0 ? "levels.lvl" : "2players.lvl", "rb");
    if (f != nullptr) {
        level_load(f, level > 0 ? level : 1);
        fclose(f);
    }
    player[0].playerai.level = player[1].playerai.level; // a CPU plays at the record's level
    for (int side = 0; side < 2; side++) {
        typeplayer &p = player[side];
        p.controller = controllers[side];
        p.score = 0;
        for (uint16_t &e : p.energy) e = 0;
        generalinfo.scorevalue[side] = 0;
        for (int16_t &m : generalinfo.metervalue[side]) m = 0;
    }
    typematchstart start;
    matchstart_capture(&start, 1, false, level);
    memcpy(player, kept, sizeof kept);
    // The fixed keys go into the captured start, not into the players' records; netmsg_checkstart
    // refuses a start without them.
    for (int side = 0; side < 2; side++)
        memcpy(start.board[side].keys, netmsg_boardkeys[side], sizeof start.board[side].keys);
    memset(&start.keyboard, 0, sizeof start.keyboard);
    start.clock = clock;
    return start;
}

uint64_t netstart_datahash(void) {
    // The data set does not change during a run: read once, not at every connection.
    static bool known = false;
    static uint64_t identity = 0;
    if (known) return identity;
    uint64_t h = fnvbasis;
    for (const char *name :
         {"levels.lvl", "2players.lvl", "images\\images.ini", "images\\images.pcx"}) {
        hashfile(name, &h);
        // The extra step also marks where a file ends, so bytes moved from the end of one file to
        // the beginning of the next change the hash.
        h = (h ^ 0xFF) * fnvprime; // a missing file counts too
    }
    identity = h;
    known = true;
    return identity;
}

// No end mark is mixed in between the files here, unlike in netstart_datahash; replay files keep
// this value, so another way of hashing would no longer match them.
uint64_t netstart_imagehash(void) {
    static bool known = false;
    static uint64_t identity = 0;
    if (known) return identity;
    uint64_t h = fnvbasis;
    for (const char *name : {"images\\images.ini", "images\\images.pcx"}) hashfile(name, &h);
    identity = h;
    known = true;
    return identity;
}
