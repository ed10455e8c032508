// The statistics of a match: a turn with a known chain of three gives its known numbers (one
// piece, a chain of 3, 4 + 8 blocks sent and received), a spell cast counts once and a spell
// refused not at all; and a whole match gathers the same numbers live and replayed.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/matchstats.h"
#include "game/spells.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/kit.h"
#include "support/players.h"

namespace fs = std::filesystem;
using namespace twoboards;

namespace {

// One tick as the match loop runs it, the statistics reading it afterwards.
void observedtick() {
    tick();
    stats_aftertick();
}

TEST(MatchStats, AKnownChainGivesItsKnownNumbers) {
    ASSERT_TRUE(startheadless());
    initgraphx();
    initspells();
    initeffects();
    setupgeneralinfo();
    resetkeyboard();
    globalcounter = 0;
    mysrand(12345);
    setupplayer(0);
    setupplayer(1);
    typeplayer &p0 = player[0], &p1 = player[1];
    // The next piece, 5 over 3 over 1, comes in at column 4 and is dropped: it completes 111,
    // then 222 falls into line, then 333: a chain of three, sending 4 and then 8 blocks.
    board_fromtext(&p0.board, W, H, {"..33.....", "..22.....", ".211....."});
    p0.nextpiece[0] = cell_ofcolor(5);
    p0.nextpiece[1] = cell_ofcolor(3);
    p0.nextpiece[2] = cell_ofcolor(1);
    p0.gamestat = game_idle;
    p1.gamestat = game_idle;
    p0.spellavailable[0] = kind_hidenext; // 5 of each energy, on the opponent

    stats_begin();
    observedtick(); // the piece comes in
    ASSERT_EQ(p0.gamestat, game_piece);
    kbint(keys[0].fall);
    int t = 0;
    for (; t < 3000 && p0.gamestat != game_idle; t++) observedtick();
    ASSERT_EQ(p0.gamestat, game_idle) << "the turn did not end";
    kbint((uint8_t)(keys[0].fall | 0x80));

    const typeboardstats &l = match_stats.board[0], &r = match_stats.board[1];
    EXPECT_EQ(l.pieces, 1u);
    EXPECT_EQ(l.chains, std::vector<uint8_t>{3});
    EXPECT_EQ(l.longestchain, 3);
    EXPECT_EQ(l.sent, 12u) << "nothing for the first step, then 4 and 8";
    EXPECT_EQ(r.received, 12u);
    EXPECT_EQ(l.received, 0u);
    EXPECT_EQ(r.sent, 0u);
    EXPECT_EQ(match_stats.ticks, (uint32_t)t + 1);
    EXPECT_EQ(l.heights.size(), match_stats.ticks / stats_heightstep);

    // A spell it cannot pay is no spell cast; one it can is one.
    kbint(keys[0].spell[0]);
    observedtick();
    kbint((uint8_t)(keys[0].spell[0] | 0x80));
    EXPECT_EQ(l.spells, 0u);
    for (uint16_t &e : p0.energy) e = 100;
    kbint(keys[0].spell[0]);
    observedtick();
    EXPECT_EQ(l.spells, 1u);
    EXPECT_EQ(p0.energy[0], 95);
    stats_end();
    removealleffects();
    endgraphx();
}

TEST(MatchStats, AMatchGathersTheSameLiveAndReplayed) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir scratch("matchstats");
    ASSERT_TRUE(startheadless({"--data", SPELLSTACK_TEST_DATADIR, "--home", scratch.dir.string()}));
    initall();
    // A demo of a level with spells: both CPUs cast, chain and send.
    ASSERT_GT(level_playcpu(12, true, nullptr), 0);
    const typematchstats live = match_stats;
    const typematchrecord record = match_last;
    EXPECT_GT(live.board[0].pieces + live.board[1].pieces, 20u);
    EXPECT_GT(live.board[0].sent + live.board[1].sent, 0u);
    EXPECT_GT(live.board[0].spells + live.board[1].spells, 0u);
    EXPECT_FALSE(live.board[0].heights.empty());

    // Replayed unseen, as the statistics of a replay are gathered.
    match_begin(&record.start);
    size_t next = 0;
    while (match_playframe(&record, &next)) {
    }
    match_end();
    const typematchstats &again = match_stats;
    EXPECT_EQ(again.ticks, live.ticks);
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        const typeboardstats &a = live.board[side], &b = again.board[side];
        EXPECT_EQ(a.pieces, b.pieces);
        EXPECT_EQ(a.sent, b.sent);
        EXPECT_EQ(a.received, b.received);
        EXPECT_EQ(a.spells, b.spells);
        EXPECT_EQ(a.chains, b.chains);
        EXPECT_EQ(a.heights, b.heights);
    }
    EXPECT_EQ(live.board[0].sent, live.board[1].received);
    endgraphx();
    kbend();
    host_testreset();
}

} // namespace
