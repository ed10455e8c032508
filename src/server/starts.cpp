#include "server/starts.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/keyboard.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "game/netmessage.h"
#include "game/onlinemsg.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/host_input.h"

namespace {

uint64_t datahash = 0;
typeplayer started[2]; // the players' records as the game's start-up left them
typematchstart made;   // every match's start but who plays each board and the seed

// The start as the host of a peer-to-peer match makes it: the level record of "2players.lvl"
// for both boards, scores and energies from 0, the fixed keys, no key held.
typematchstart makestart(void) {
    memcpy(player, started, sizeof started);
    FILE *f = host_fopen("2players.lvl", "rb");
    if (f != nullptr) {
        level_load(f, 1);
        fclose(f);
    }
    player[0].playerai.level = player[1].playerai.level; // a CPU plays at the record's level
    for (int side = 0; side < 2; side++) {
        typeplayer &p = player[side];
        p.controller = 1;
        p.score = 0;
        for (uint16_t &e : p.energy) e = 0;
        generalinfo.scorevalue[side] = 0;
        for (int16_t &m : generalinfo.metervalue[side]) m = 0;
    }
    typematchstart start;
    matchstart_capture(&start, 1, false, 0);
    memcpy(player, started, sizeof started);
    for (int side = 0; side < 2; side++)
        memcpy(start.board[side].keys, netmsg_boardkeys[side], sizeof start.board[side].keys);
    memset(&start.keyboard, 0, sizeof start.keyboard);
    start.clock = 0;
    return start;
}

} // namespace

bool starts_init(const std::string &data, const std::string &home, std::string *error) {
    std::error_code ignored;
    std::filesystem::create_directories(home, ignored);
    std::vector<std::string> args = {"spellstack-server", "--headless", "--home", home};
    if (!data.empty()) {
        args.push_back("--data");
        args.push_back(data);
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = (int)args.size();
    host_keynames(key_name);
    if (!host_init(&argc, argv.data())) {
        *error = "the game's platform would not start";
        return false;
    }
    if (!host_exists("images\\images.pcx")) {
        *error = "no game data " +
                 (data.empty() ? std::string("found (--data DIR)") : "in " + data) +
                 " (images/images.pcx is not there)";
        return false;
    }
    initall();
    memcpy(started, player, sizeof started);
    datahash = online_datahash();
    starts_dataset();
    made = makestart();
    return true;
}

uint64_t starts_dataset(void) {
    static uint64_t identity = 0;
    if (identity != 0) return identity;
    uint64_t h = 14695981039346656037ull;
    for (const char *name : {"images\\images.ini", "images\\images.pcx"}) {
        FILE *f = host_fopen(name, "rb");
        int c;
        if (f != nullptr) {
            while ((c = fgetc(f)) != EOF) h = (h ^ (uint8_t)c) * 1099511628211ull;
            fclose(f);
        }
    }
    identity = h;
    return identity;
}

typedate starts_today(void) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    typedate d;
    d.year = (int16_t)(t.tm_year + 1900);
    d.month = (uint8_t)(t.tm_mon + 1);
    d.day = (uint8_t)t.tm_mday;
    d.hour = (uint8_t)t.tm_hour;
    d.minute = (uint8_t)t.tm_min;
    d.second = (uint8_t)(t.tm_sec > 59 ? 59 : t.tm_sec);
    return d;
}

uint64_t starts_datahash(void) {
    return datahash;
}

typematchstart starts_make(const uint8_t controllers[2], uint32_t seed) {
    typematchstart start = made;
    for (int side = 0; side < 2; side++) start.board[side].controller = controllers[side];
    start.clock = seed;
    return start;
}
