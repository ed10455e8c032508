// The match's costs: one busy two-player frame (updateall + drawall), loading the image set, and
// a whole match start (level_init). They run on the generated data set, headless.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "platform/host_files.h"
#include "support/kit.h"

namespace {

// The program's start-up, headless (so the retrace wait never sleeps), on the data set.
bool startgame() {
    return startgameonce(SPELLSTACK_TEST_DATADIR, "bench-match");
}

// A two-player match set up as level_play sets it up.
void startmatch() {
    generalinfo.gametype = 1;
    if (FILE *f = host_fopen("2players.lvl", "rb")) {
        level_load(f, 1);
        fclose(f);
    }
    player[0].controller = player[1].controller = 1;
    level_init();
}

// Both players get a piece; then the left board's bottom row becomes a line of one colour and
// the left player collapses it (its piece, no longer moved, stays drawn), while the right
// player's piece keeps descending.
void busyboards() {
    for (int k = 0; k < 3; k++) updateall();
    typeplayer &l = player[0];
    typeboard &b = l.board;
    const int row = b.height - 1;
    for (int i = 0; i < b.width; i++) {
        b.blocks[i][row].color = 2;
        b.blocks[i][row].countdown = 255;
        b.blocks[i][row - 1].color = (uint32_t)(i % 2 == 0 ? 3 : 4);
    }
    columns_check(&b);
    l.gamestat = game_collapsing;
    l.avalanchlevel = 1;
    generalinfo.doredraw = 1;
    drawall();
}

// 300 particles alive, of every kind, spread over the middle of the screen.
void threehundredparticles() {
    removealleffects();
    for (int k = 0; k < 10; k++) {
        int16_t x = (int16_t)(60 + 20 * k), y = (int16_t)(60 + 8 * k);
        bullet_add(x, y, 10, 170, 40, 8);
        star_add(x, y, 0, 360, 41, 6);
        shine_add(x, y, 0, 180, 42, 6);
        glitter_add(x, y, 9, 9, 43, 6);
        sparkle_add(x, y, 20, 20, 3, 4);
    }
}

void BM_BusyFrame(benchmark::State &state) {
    if (!startgame()) {
        state.SkipWithError("no generated data set");
        return;
    }
    mysrand(5);
    startmatch();
    busyboards();
    const typeplayer saved[2] = {player[0], player[1]};
    long particles = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player[0] = saved[0];
        player[1] = saved[1];
        threehundredparticles();
        particles += noofeffects;
        frames++;
        state.ResumeTiming();
        updateall();
        drawall();
    }
    state.counters["particles"] = frames > 0 ? (double)particles / (double)frames : 0;
    state.counters["collapsing"] = player[0].gamestat == game_collapsing;
    state.counters["rightpiece"] = player[1].gamestat == game_piece;
    level_end();
}
BENCHMARK(BM_BusyFrame)->Unit(benchmark::kMicrosecond);

void BM_LoadImages(benchmark::State &state) {
    if (!startgame()) {
        state.SkipWithError("no generated data set");
        return;
    }
    for (auto _ : state) {
        loadimages();
        state.PauseTiming();
        deleteimages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadImages)->Unit(benchmark::kMillisecond);

void BM_MatchStart(benchmark::State &state) {
    if (!startgame()) {
        state.SkipWithError("no generated data set");
        return;
    }
    generalinfo.gametype = 1;
    for (auto _ : state) {
        level_init();
        state.PauseTiming();
        level_end();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MatchStart)->Unit(benchmark::kMillisecond);

} // namespace
