/*
 * Boots the game without a window, checks that its data is present, and builds one template start
 * that later matches are copied from. starts_init has to succeed before the other functions give
 * meaningful answers, since it fills the data hash and the template they read. Replay headers are
 * built fresh on each call, with the time of that moment.
 */
#include "server/starts.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/keyboard.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "game/netstart.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/host_input.h"

namespace {

uint64_t datahash = 0;
typematchstart made; // every match's start but who plays each board and the seed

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
    // The pointers lead into the strings of args, so args must not grow or change from here on.
    // The closing null follows the convention for argv and is not counted in argc.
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
    datahash = netstart_datahash();
    netstart_imagehash();
    const uint8_t people[2] = {1, 1};
    // The controllers given here do not last: starts_make overwrites both, and the clock, in each
    // copy.
    made = netstart_make(0, people, 0);
    return true;
}

namespace {

typedate today(void) {
    time_t now = time(nullptr);
    struct tm t;
    // localtime_r fills the caller's own struct, so a call from the verifying thread shares no
    // static buffer with other threads.
    localtime_r(&now, &t);
    typedate d;
    d.year = (int16_t)(t.tm_year + 1900);
    d.month = (uint8_t)(t.tm_mon + 1);
    d.day = (uint8_t)t.tm_mday;
    d.hour = (uint8_t)t.tm_hour;
    d.minute = (uint8_t)t.tm_min;
    // tm_sec may be 60 in a leap second; it is stored as 59.
    d.second = (uint8_t)(t.tm_sec > 59 ? 59 : t.tm_sec);
    return d;
}

} // namespace

typereplay starts_replay(void) {
    typereplay r;
    // A version too long for the field is cut, and still ends in a zero.
    snprintf(r.program, sizeof r.program, "%s", SPELLSTACK_VERSION);
    r.mode = replay_online;
    r.date = today();
    r.dataset = netstart_imagehash();
    return r;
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
