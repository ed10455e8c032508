// A level file of any bytes: the first byte picks the record (0 to 8, 0 and past-the-end ones
// included), the rest is the file. level_parse always terminates the picture's name;
// level_load applies a whole record or nothing, and draws the named background (any name:
// one that leaves the data and home roots finds nothing).
#include <cstring>

#include "engine/graphx.h"
#include "fuzzhome.h"
#include "game/board.h"
#include "game/gameplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    if (size == 0) return 0;
    const int16_t n = (int16_t)(data[0] % 9);
    const uint8_t *file = data + 1;
    const size_t filesize = size - 1;
    int32_t before = allocation;

    uint8_t record[64] = {};
    memcpy(record, file, filesize < 64 ? filesize : 64);
    typelevelheader h;
    level_parse(record, &h);
    fuzz_require(strlen(h.bgfile) < sizeof h.bgfile, "bgfile not terminated");

    for (typeplayer &p : player) p.piece.lsd = p.noofcolors = -7; // marks: nothing applied yet
    FILE *f = fuzz_memfile(file, filesize);
    int16_t loaded = level_load(f, n);
    fclose(f);
    bool whole = n >= 1 && filesize >= (size_t)n * 64;
    fuzz_require(loaded == (whole ? 1 : 0), "a record read that the file does not hold, or missed");
    if (loaded) {
        level_parse(file + (size_t)(n - 1) * 64, &h);
        for (int p = 0; p < 2; p++) {
            fuzz_require(player[p].piece.lsd == h.lsd && player[p].noofcolors == h.noofcolors,
                         "the record not applied to both players");
            fuzz_require(memcmp(player[p].spellavailable, h.spellavailable[p],
                                sizeof h.spellavailable[p]) == 0,
                         "a player got the other's spells");
        }
        fuzz_require(strcmp(generalinfo.bgfile, h.bgfile) == 0, "background name not taken");
    } else {
        fuzz_require(player[0].piece.lsd == -7 && player[1].noofcolors == -7,
                     "an unread record changed the players");
    }
    fuzz_require(allocation == before, "the background picture left allocated");
    return 0;
}
