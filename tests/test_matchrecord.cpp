// A match played from its record: every kind of match played live from a key script, then
// replayed from the record it left, shows the same frames and ends the same way, even when the
// state the replay starts from has been disturbed (keys, speeds, the keyboard, "config.ini").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "front/replays.h"
#include "game/matchrecord.h"
#include "game/spells.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "platform/scancode.h"

namespace fs = std::filesystem;

namespace {

class MatchRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        home = scratch.dir / "home";
        fs::create_directories(home);
    }

    void TearDown() override {
        endgraphx(); // the surfaces of the last start
        kbend();
    }

    // Starts the platform headless on the data set, with a script and a frame-hash file (the
    // surfaces of an earlier start are freed first).
    void start(const std::string &script, const fs::path &hashes) {
        endgraphx();
        writefile(scratch.dir / "script.txt", script);
        ASSERT_TRUE(startheadless({"--data", SPELLSTACK_TEST_DATADIR, "--home", home.string(),
                                   "--script", (scratch.dir / "script.txt").string(),
                                   "--hash-frames", hashes.string()}));
        initall();
    }

    // The record just played, replayed on a disturbed state: its frame hashes and outcome must
    // be the live run's.
    void replaysame(const fs::path &livehashes, int16_t liveresult) {
        const typematchrecord live = match_last;
        ASSERT_GT(live.frames, 0u);
        const fs::path again = scratch.dir / "replay.txt";
        start("", again);
        for (typeplayer &p : player) {
            p.piece.lsd = 5;
            p.key_left = p.key_right = 30;
            p.energy[2] = 77;
            p.controller ^= 1;
        }
        keyboard.key[scan_enter] = _key_pressed;
        dir[0] = -dir[0];
        writefile(home / "config.ini", "player = 'left'\nleft = 'Up'\nright = 'Down'\n");
        int16_t w = replays_watch(live);
        host_testreset(); // closes the hash files
        EXPECT_EQ(w, liveresult);
        std::string a = readfile(livehashes), b = readfile(again);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "the replay's frames differ from the live run's";
        fs::remove(home / "config.ini");
    }

    scratchdir scratch{"matchrecord"};
    fs::path home;
};

TEST_F(MatchRecord, TwoPlayersReplayFrameForFrame) {
    const fs::path hashes = scratch.dir / "live.txt";
    start(busyscript(900, true), hashes);
    int16_t w = level_play(1);
    EXPECT_FALSE(match_last.inputs.empty());
    EXPECT_EQ(match_last.frames, 900u) << "the match ends with the frame whose wait took the Esc";
    EXPECT_EQ(match_last.start.gametype, 1);
    host_testreset();
    replaysame(hashes, w);
}

TEST_F(MatchRecord, PracticeWithItsRestartsReplaysFrameForFrame) {
    // Drops in one column until the board is full, Enter to play again, and so on.
    std::string s = "0 clock 7\n";
    for (int f = 10; f < 2400; f += 6) s += std::to_string(f) + " tap Space\n";
    for (int f = 300; f < 2400; f += 200) s += std::to_string(f) + " tap Enter\n";
    s += "2400 tap Esc\n";
    const fs::path hashes = scratch.dir / "live.txt";
    start(s, hashes);
    int16_t w = level_play(2);
    EXPECT_TRUE(match_last.start.restartvalid) << "the restart's record is read as it begins";
    host_testreset();
    replaysame(hashes, w);
}

TEST_F(MatchRecord, AgainstTheCpuAndADemoReplayFrameForFrame) {
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "against the CPU");
        const fs::path hashes = scratch.dir / "live.txt";
        // Against the CPU the match ends at the result's Enter, or at Esc.
        start(demo ? "0 clock 31\n" : busyscript(3000, true) + "1500 tap Enter\n", hashes);
        int16_t w = level_playcpu(6, demo, nullptr);
        EXPECT_EQ(match_last.start.level, 6);
        EXPECT_EQ(match_last.start.demo, demo);
        host_testreset();
        replaysame(hashes, w);
    }
}

} // namespace
