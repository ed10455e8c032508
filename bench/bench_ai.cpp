// The CPU opponent's costs: one trial scored, one whole decision (every trial and the sort), on
// a fixed mid-game board and on the boards of real matches, and CPU-against-CPU play without
// drawing, in ticks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/ai.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/gameplay.h"
#include "support/boardtext.h"
#include "support/players.h"

namespace {

constexpr int bw = 10; // a 10-pixel image set: 9 x 25 boards, as in a match

// A mid-game board: columns of uneven heights (about half full), five colours and a few frozen
// blocks, no line of three anywhere, drawn from a fixed seed.
void setupplayer(typeplayer *p) {
    static const int heights[9] = {10, 12, 9, 11, 8, 13, 10, 12, 11};
    memset(p, 0, sizeof *p);
    p->board.width = 9;
    p->board.height = 25;
    for (auto &column : p->board.blocks)
        for (auto &c : column) c = cell_ofcolor(color_empty);
    for (int i = 0; i < 9; i++) {
        p->board.blocks[i][25] = cell_ofcolor(color_frozen);
        p->board.blocks[i][25].untouchable = 1;
    }
    mysrand(7);
    for (int i = 0; i < 9; i++)
        for (int j = 24; j >= 25 - heights[i]; j--) {
            typeboard trial;
            do {
                const int32_t r = randomdraw(12);
                p->board.blocks[i][j] =
                    cell_ofcolor(r < 10 ? (uint32_t)(r % 5) : (uint32_t)color_frozen);
                trial = p->board;
            } while (columns_check(&trial));
        }
    p->piece.shape.width = 1;
    p->piece.shape.height = 3;
    for (int k = 0; k < 3; k++) p->piece.shape.blocks[0][k] = cell_ofcolor((uint32_t)(k + 1));
    p->piece.shape.x = 4 * bw;
    p->key_fast = 28;
    generalinfo.blockwidth = generalinfo.blockheight = bw;
}

typeplayer cpu;

void BM_board_analyze(benchmark::State &state) {
    setupplayer(&cpu);
    add_piece(&cpu, 6, 1); // the piece on the board, as during a decision
    GameScore score{};
    for (auto _ : state) {
        board_analyze(&cpu.board, &score);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_board_analyze);

void BM_cpu_getmove(benchmark::State &state) {
    setupplayer(&cpu);
    mysrand(1);
    for (auto _ : state) {
        cpu_getmove(&cpu);
        benchmark::DoNotOptimize(cpu.playerai);
    }
}
BENCHMARK(BM_cpu_getmove);

bool matchgoeson() {
    return player[0].gamestat != game_over && player[1].gamestat != game_over &&
           globalcounter < 200000;
}

// From the start of a match until one loses; items per second are ticks per second.
void BM_cpu_match(benchmark::State &state) {
    int64_t ticks = 0;
    uint32_t seed = 1;
    for (auto _ : state) {
        cpumatch_start(0, 16, seed++);
        while (matchgoeson()) updateall();
        deletelist(&generalinfo.flyingpower);
        ticks += globalcounter;
    }
    state.SetItemsProcessed(ticks);
}
BENCHMARK(BM_cpu_match)->Unit(benchmark::kMillisecond);

// The players as they were at every decision of a few whole matches (the tick a piece came in),
// early boards and full ones, chains and frozen blocks: the same one board decided again and
// again lets the processor learn its branches, these do not.
std::vector<typeplayer> &matchdecisions() {
    static std::vector<typeplayer> decided;
    if (!decided.empty()) return decided;
    for (uint32_t seed = 1; seed <= 4; seed++) {
        cpumatch_start(0, 16, seed);
        typegamestat before[2] = {game_idle, game_idle};
        while (matchgoeson()) {
            updateall();
            for (int n = 0; n < 2; n++) {
                if (before[n] == game_idle && player[n].gamestat == game_piece)
                    decided.push_back(player[n]);
                before[n] = player[n].gamestat;
            }
        }
        deletelist(&generalinfo.flyingpower);
    }
    return decided;
}

void BM_cpu_getmove_matchboards(benchmark::State &state) {
    std::vector<typeplayer> &decided = matchdecisions();
    generalinfo.blockwidth = generalinfo.blockheight = bw;
    mysrand(1);
    size_t k = 0;
    for (auto _ : state) {
        cpu_getmove(&decided[k]);
        benchmark::DoNotOptimize(decided[k].playerai);
        k = (k + 1) % decided.size();
    }
    state.counters["boards"] = (double)decided.size();
}
BENCHMARK(BM_cpu_getmove_matchboards);

// One trial of each of those decisions, in a column drawn for it.
void BM_board_analyze_matchboards(benchmark::State &state) {
    std::vector<typeplayer> &decided = matchdecisions();
    std::vector<typeplayer> trials;
    mysrand(2);
    for (typeplayer p : decided) {
        const int16_t col = (int16_t)randomdraw(p.board.width);
        if (add_piece(&p, col, (int16_t)randomdraw(3))) trials.push_back(p);
    }
    GameScore score{};
    size_t k = 0;
    for (auto _ : state) {
        board_analyze(&trials[k].board, &score);
        benchmark::DoNotOptimize(score);
        k = (k + 1) % trials.size();
    }
    state.counters["boards"] = (double)trials.size();
}
BENCHMARK(BM_board_analyze_matchboards);

} // namespace
