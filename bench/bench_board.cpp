// The board's per-tick costs: one player_update of a busy board (a piece falling, a board
// collapsing with many marked cells, a tick in which a row explodes) and a line search over a
// full 9 x 25 board.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/effects.h"
#include "platform/host.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/players.h"

namespace {

constexpr int W = 9, H = 23;

void setup() {
    static bool surfaces = false;
    if (!surfaces) { // particles match their colours through the palette's table
        static char name[] = "bench_board", headless[] = "--headless";
        static char *argv[] = {name, headless, nullptr};
        int argc = 2;
        host_init(&argc, argv);
        initgraphx();
        surfaces = true;
    }
    cleargeneralinfo();
    generalinfo.blockwidth = 10;
    generalinfo.blockheight = 12;
    generalinfo.spellwidth = 12;
    generalinfo.spellheight = 8;
    generalinfo.borderthick = 4;
    generalinfo.maxspeed = 11 * 1024;
    generalinfo.gametype = 1;
    for (auto &k : keyboard.key) k = _key_up;
    globalcounter = 1;
    mysrand(1);
    for (int p = 0; p < 2; p++) {
        player[p] = typeplayer{};
        player[p].index = (int16_t)p;
        player[p].noofcolors = 4;
        player[p].controller = 1;
        player[p].piece.lsd = 200;
        player[p].piece.hsd = 2000;
        player[p].piece.fa = 400;
        player_init(&player[p]);
        player[p].board.y = -80;
    }
}

// Rows 8..22 each of one colour: every visible cell is part of a line.
void stripes(typeboard *board) {
    for (int i = 0; i < W; i++)
        for (int j = 8; j < H; j++) board->blocks[i][j] = cell_ofcolor((uint32_t)(j % 4));
}

void remark(typeboard *board, int countdown) {
    for (int i = 0; i < W; i++)
        for (int j = 8; j < H; j++) board->blocks[i][j].countdown = (uint32_t)countdown;
}

void BM_PlayerUpdateFalling(benchmark::State &state) {
    setup();
    typeplayer *p = &player[0];
    generatenext(p);
    p->piece.status = piece_falling;
    p->piece.ay = p->piece.fa;
    int n = 0;
    for (auto _ : state) {
        player_update(p);
        if (++n == 16) { // back to the top before it lands
            p->piece.shape.y = 60;
            p->piece.dy = 200;
            n = 0;
            removealleffects();
        }
    }
    removealleffects();
}
BENCHMARK(BM_PlayerUpdateFalling);

void BM_PlayerUpdateCollapsing(benchmark::State &state) {
    setup();
    typeplayer *p = &player[0];
    stripes(&p->board);
    remark(&p->board, 250);
    p->gamestat = game_collapsing;
    p->avalanchlevel = 1;
    int n = 0;
    for (auto _ : state) {
        player_update(p);
        if (++n == 240) {
            remark(&p->board, 250);
            n = 0;
        }
    }
}
BENCHMARK(BM_PlayerUpdateCollapsing);

// The tick in which a whole marked row explodes, with the rest of the board still counting.
void BM_PlayerUpdateExploding(benchmark::State &state) {
    setup();
    typeplayer *p = &player[0];
    for (auto _ : state) {
        stripes(&p->board);
        remark(&p->board, 250);
        for (int i = 0; i < W; i++) p->board.blocks[i][H - 1].countdown = 1;
        p->gamestat = game_collapsing;
        p->avalanchlevel = 1;
        auto start = std::chrono::steady_clock::now();
        player_update(p);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        removealleffects();
    }
}
BENCHMARK(BM_PlayerUpdateExploding)->UseManualTime();

void BM_ColumnsCheckFull(benchmark::State &state) {
    setup();
    typeboard board = player[0].board;
    board.height = 25;
    bool lines = state.range(0) != 0;
    for (int i = 0; i < W; i++)
        for (int j = 0; j < 25; j++)
            board.blocks[i][j] = cell_ofcolor((uint32_t)(lines ? j % 4 : (i + 2 * j) % 4));
    for (auto _ : state) {
        benchmark::DoNotOptimize(columns_check(&board));
        benchmark::ClobberMemory();
    }
}
// 0: a full board with no line; 1: every row a line.
BENCHMARK(BM_ColumnsCheckFull)->Arg(0)->Arg(1);

} // namespace
