// A scenario file of any bytes, walked as the level selection walks it: level_seek to the
// chosen level, then the walk's steps (scenario_next, scenario_played) with each level's match
// replaced by an outcome taken from the input (the videos play as they are). The first three bytes
// are the chosen level, the levels open and eight outcomes (2 bits each: left without a
// result, won, lost, won); the rest is the file.
//
// The walk always ends; the levels open only grow, and "player.ply" then holds the code of
// the highest; the level number never falls below the one chosen; no tag, list or component
// is left allocated and "temp.xxx" is never left behind.
//
// A video's wait lasts what it asks, up to 32767 frames; inputs with more than eight waits of
// four digits or more are passed over, as they only take time (a timeout is no finding).
#include <cctype>
#include <cstring>

#include "engine/format.h"
#include "engine/gui.h"
#include "fuzzhome.h"
#include "game/gameplay.h"
#include "game/progress.h"

namespace {

uint16_t outcomes;  // two bits per match still to play
int matchesleft;    // the walk leaves at the first match past them
int16_t levelsopen; // m as the walk goes, to see it never fall

int16_t stubmatch(int16_t n) {
    fuzz_require(n >= 1, "a level below 1 played");
    if (matchesleft == 0) return 0;
    matchesleft--;
    int16_t w = (int16_t)(outcomes & 3);
    outcomes >>= 2;
    return w == 3 ? 1 : w;
}

// The tags holding "wait" with a number of four digits or more.
int longwaits(const uint8_t *data, size_t size) {
    int count = 0;
    for (size_t i = 0; i + 4 <= size; i++) {
        if (strncasecmp((const char *)data + i, "wait", 4) != 0) continue;
        size_t digits = 0;
        for (size_t j = i + 4; j < size && data[j] != '>' && digits < 4; j++)
            digits = isdigit(data[j]) ? digits + 1 : 0;
        if (digits == 4) count++;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    if (size < 3 || longwaits(data, size) > 8) return 0;
    int16_t chosen = (int16_t)(data[0] % 21 + 1); // 1..21: one past the last level too
    int16_t m = (int16_t)(data[1] % 20 + 1);
    outcomes = (uint16_t)(data[2] | data[2] << 8);
    matchesleft = 8;
    levelsopen = m;
    std::error_code ignored;
    std::filesystem::remove(fuzz_root / "home" / "player.ply", ignored);
    int32_t before = allocation, tags = ntags;

    FILE *f = fuzz_memfile(data + 3, size - 3);
    int16_t missing = level_seek(f, chosen);
    fuzz_require(missing >= 0 && missing <= chosen, "level_seek's count out of range");
    int16_t n = chosen;
    while (scenario_next(f, &n, &m) && scenario_played(f, n, stubmatch(n))) {
    }
    fclose(f);

    fuzz_require(n >= chosen, "the level number fell below the one chosen");
    fuzz_require(m >= levelsopen, "the levels open fell");
    if (m > levelsopen)
        fuzz_require(progress_load() == (m < 20 ? m : 20),
                     "player.ply does not hold the levels reached");
    else
        fuzz_require(!host_exists("player.ply"), "progress saved without a new level");
    destructcomponents();
    fuzz_require(!host_exists("temp.xxx"), "temp.xxx left behind");
    fuzz_require(ntags == tags, "ntags out of step");
    fuzz_require(allocation == before, "a tag, list or component left allocated");
    return 0;
}
