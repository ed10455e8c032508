// The costs of a network match's rollback: a snapshot saved and loaded again, and a rollback of
// 8 frames (the load and 8 frames played again without drawing, each saved and hashed as the
// network loop does), in a two-player match 600 frames on, on the generated data set, headless.
// Goals: save + load <= 20 us; the rollback <= 200 us, so even one of the 12-frame window fits
// easily in a 14.3 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/netmessage.h"
#include "game/snapshot.h"
#include "platform/host_files.h"
#include "support/kit.h"

namespace {

typematchstart start;
uint32_t frame = 0;

// A key byte of the left board now and then, as a person plays: moves, turns and drops.
void inputs(uint32_t f) {
    const uint8_t *keys = netmsg_boardkeys[0];
    const uint32_t t = f % 40, k = f / 40;
    uint8_t key = t < 8 ? keys[1] : t < 8 + 2 * (k % 7) ? keys[0] : t == 30 ? keys[5] : 0;
    const uint8_t byte = t % 2 == 1 ? (uint8_t)(key | 0x80) : key;
    match_input(&byte, key != 0 ? 1 : 0);
}

// One frame as the network loop plays it again: the end of the frame before, the ticks, the
// frame's key bytes, the snapshot and its hash.
void playframe(typesnapshot *s) {
    match_step();
    inputs(frame++);
    match_save(s);
    benchmark::DoNotOptimize(match_hash());
}

// The program's start-up, headless, and a two-player match (the right board the CPU) 600 frames
// on.
bool startmatch() {
    static bool started = false, ok = false;
    if (started) return ok;
    started = true;
    if (!startgameonce(SPELLSTACK_TEST_DATADIR, "bench-net")) return false;
    if (FILE *f = host_fopen("2players.lvl", "rb")) {
        level_load(f, 1);
        fclose(f);
    }
    player[0].controller = 1;
    player[1].controller = 0;
    matchstart_capture(&start, 1, false, 0);
    for (int s = 0; s < 2; s++) memcpy(start.board[s].keys, netmsg_boardkeys[s], 11);
    memset(&start.keyboard, 0, sizeof start.keyboard);
    start.clock = 4242;
    match_begin(&start);
    typesnapshot s;
    while (frame < 600) playframe(&s);
    ok = true;
    return true;
}

void BM_SnapshotSaveLoad(benchmark::State &state) {
    if (!startmatch()) {
        state.SkipWithError("no generated data set");
        return;
    }
    typesnapshot s;
    for (auto _ : state) {
        match_save(&s);
        match_load(&s);
    }
}
BENCHMARK(BM_SnapshotSaveLoad)->Unit(benchmark::kMicrosecond);

void BM_Rollback8(benchmark::State &state) {
    if (!startmatch()) {
        state.SkipWithError("no generated data set");
        return;
    }
    typesnapshot before, s;
    match_save(&before);
    const uint32_t from = frame;
    effects_hold(true);
    for (auto _ : state) {
        match_load(&before);
        frame = from;
        for (int k = 0; k < 8; k++) playframe(&s);
    }
    effects_hold(false);
}
BENCHMARK(BM_Rollback8)->Unit(benchmark::kMicrosecond);

} // namespace
