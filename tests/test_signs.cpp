// The signs drawn over the match and the controls screen, on the generated data set: each shows
// in its place exactly while the match calls for it and leaves no trace after, none changes the
// match, the labels beside the boards say who plays them, the spell slots name their keys, and
// the controls screen shows the entry that waits for its key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "game/board.h"
#include "game/matchstate.h"
#include "game/gameplay.h"
#include "game/signs.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

class Signs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!havedata()) return;
        ASSERT_TRUE(startheadless());
        scratch = std::make_unique<scratchdir>("signs");
        host_setroots(SPELLSTACK_TEST_DATADIR, scratch->dir.c_str());
        initall();
    }
    static void TearDownTestSuite() { scratch.reset(); }
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    }
    // A match of a kind set up as level_play does it, nothing paused, no result (the match
    // started before ends first).
    void start(int16_t gametype, int16_t leftcontroller = 1, int16_t rightcontroller = 1) {
        if (running) level_end();
        generalinfo.gametype = gametype;
        player[0].controller = leftcontroller;
        player[1].controller = rightcontroller;
        level_init();
        running = true;
    }
    void TearDown() override {
        if (running) level_end();
    }
    bool running = false;
    // The frame drawall shows.
    static std::vector<uint8_t> frame() {
        drawall();
        return std::vector<uint8_t>(SCREEN, SCREEN + 64000);
    }
    static std::unique_ptr<scratchdir> scratch;
};
std::unique_ptr<scratchdir> Signs::scratch;

bool inside(int x, int y, const int16_t box[4]) {
    return x >= box[0] && y >= box[1] && x < box[0] + box[2] && y < box[1] + box[3];
}

// Pause and fast play, in a duel and in practice: the sign changes the frame inside its box and
// nowhere else, and the frame after it is over is the frame before.
TEST_F(Signs, PauseAndFastPlayShowOnlyWhileOnAndOnlyInTheirBoxes) {
    struct signcase {
        const char *name;
        int16_t gametype;
        typesign sign;
        int16_t typematchstate::*flag;
    };
    const signcase cases[] = {
        {"pause, two players", 1, sign_pause, &typematchstate::gamepause},
        {"pause, practice", 2, sign_pause, &typematchstate::gamepause},
        {"fast play, two players", 1, sign_fastplay, &typematchstate::fastforward},
        {"fast play, practice", 2, sign_fastplay, &typematchstate::fastforward},
    };
    for (const signcase &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.gametype);
        std::vector<uint8_t> before = frame();
        matchstate.*c.flag = 1;
        std::vector<uint8_t> on = frame();
        int16_t box[4];
        signs_box(c.sign, box);
        matchstate.*c.flag = 0;
        std::vector<uint8_t> after = frame();
        EXPECT_EQ(before, after) << "the sign leaves nothing behind";
        int changed = 0, outside = 0;
        for (int k = 0; k < 64000; k++) {
            if (on[k] == before[k]) continue;
            if (inside(k % 320, k / 320, box))
                changed++;
            else
                outside++;
        }
        EXPECT_GT(changed, box[2] * box[3] / 2) << "the sign covers its box";
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(box[0] >= 0 && box[1] >= 0 && box[0] + box[2] <= 320 && box[1] + box[3] <= 200);
    }
}

// After the result the prompt shows under the words, on the boards: in a duel once one player
// has won, in practice once the player has lost (the key plays again there).
TEST_F(Signs, TheResultsPromptShowsUnderTheWords) {
    for (int16_t gametype : {1, 2}) {
        SCOPED_TRACE(gametype == 1 ? "two players" : "practice");
        start(gametype);
        int16_t box[4];
        signs_box(sign_result, box);
        std::vector<uint8_t> before = frame();
        player[0].gamestat = game_over;
        if (gametype == 1) player[1].gamestat = game_winner;
        std::vector<uint8_t> after = frame();
        int changed = 0;
        for (int y = box[1]; y < box[1] + box[3]; y++)
            for (int x = box[0]; x < box[0] + box[2]; x++)
                changed += after[y * 320 + x] != before[y * 320 + x];
        EXPECT_GT(changed, box[2] * box[3] / 2);
        const typeboard &b = player[0].board;
        const int wordbottom =
            b.y + (b.height * generalinfo.blockheight + generalinfo.loser_height) / 2;
        EXPECT_GE(box[1], wordbottom) << "under the words";
        EXPECT_LE(box[1] + box[3], b.y + b.height * generalinfo.blockheight) << "over the field";
        player[0].gamestat = player[1].gamestat = game_idle;
    }
}

// Drawing every sign at once reads the match and writes only the frame: the players, the
// layout and match state and the keys are as they were.
TEST_F(Signs, DrawingTheSignsChangesNothingOfTheMatch) {
    start(0, 1, 0);
    generalinfo.gamepause = 1;
    generalinfo.fastforward = 1;
    player[1].gamestat = game_winner;
    player[0].gamestat = game_over;
    player[0].spell_approved[2] = 1;
    std::vector<uint8_t> players(sizeof player), info(sizeof generalinfo), keys(sizeof keyboard);
    memcpy(players.data(), player, sizeof player);
    memcpy(info.data(), &generalinfo, sizeof generalinfo);
    memcpy(keys.data(), &keyboard, sizeof keyboard);
    signs_drawmatch(backbuffer);
    EXPECT_EQ(memcmp(players.data(), player, sizeof player), 0);
    EXPECT_EQ(memcmp(info.data(), &generalinfo, sizeof generalinfo), 0);
    EXPECT_EQ(memcmp(keys.data(), &keyboard, sizeof keyboard), 0);
}

// The ink the signs put into a rectangle of an empty surface.
std::vector<bool> ink(const uint8_t *surface, int x, int y, int w, int h) {
    std::vector<bool> mask;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) mask.push_back(surface[j * 320 + i] != black);
    return mask;
}

struct labels {
    std::vector<bool> left, right, leftslots, rightslots;
};

labels drawnlabels() {
    std::vector<uint8_t> surface(64000, black);
    signs_drawmatch(surface.data());
    const typecoord a = generalinfo.spell[0][0], b = generalinfo.spell[1][0];
    const int under = a.y + generalinfo.spellheight + 1, slots = 5 * generalinfo.spellwidth;
    // the labels stand at (4, 22) and (283, 22)
    return {ink(surface.data(), 4, 20, 36, 12), ink(surface.data(), 283, 20, 36, 12),
            ink(surface.data(), a.x, under, slots, 6), ink(surface.data(), b.x, under, slots, 6)};
}

bool empty(const std::vector<bool> &mask) {
    for (bool b : mask)
        if (b) return false;
    return true;
}

// Who plays each board: a demo's two CPU boards are labelled alike and neither as the player's
// own; a duel's two boards differently. Only a board of the keyboard shows the spell keys.
TEST_F(Signs, TheLabelsSayWhoPlaysEachBoard) {
    start(0, 1, 0);
    labels cpu = drawnlabels();
    start(0, 0, 0);
    labels demo = drawnlabels();
    start(1);
    labels duel = drawnlabels();

    EXPECT_FALSE(empty(cpu.left));
    EXPECT_FALSE(empty(demo.left));
    EXPECT_EQ(demo.left, demo.right) << "both CPU boards say the same";
    EXPECT_NE(demo.left, cpu.left) << "the demo's left board is not the player's";
    EXPECT_NE(duel.left, duel.right);
    EXPECT_FALSE(empty(cpu.leftslots));
    EXPECT_TRUE(empty(cpu.rightslots)) << "the CPU's keys are nobody's";
    EXPECT_TRUE(empty(demo.leftslots));
    EXPECT_TRUE(empty(demo.rightslots));
    EXPECT_FALSE(empty(duel.rightslots));
}

// The keys under the slots: a player's own keys when all five are named by one character, else
// the slot numbers throughout, whatever the keys are called.
TEST_F(Signs, TheSlotsNameTheirKeysOrTheirNumbers) {
    start(1);
    auto slotink = [](const char *names) {
        for (int s = 0; s < 5; s++) {
            char name[2] = {names[s], 0};
            player[0].key_spell[s] = (uint8_t)key_find(name);
        }
        return drawnlabels().leftslots;
    };
    const std::vector<bool> digits = slotink("12345"), letters = slotink("qwert");
    EXPECT_NE(digits, letters);
    const uint8_t named[5] = {82, 71, 73, 83, 79}; // Insert, home, Page up, Delete, End
    for (int s = 0; s < 5; s++) player[0].key_spell[s] = named[s];
    EXPECT_EQ(drawnlabels().leftslots, digits) << "long names give the slot numbers";
    player[0].key_spell[4] = named[4];
    for (int s = 0; s < 4; s++) player[0].key_spell[s] = (uint8_t)(16 + s); // q w e r
    EXPECT_EQ(drawnlabels().leftslots, digits) << "one long name gives numbers to all five";
}

// The controls screen, run by the program: once Enter is pressed on an entry, the frame shown
// while the screen waits frames that entry in yellow; the key pressed then is the entry's, and
// no frame after shows the wait.
TEST(Controls, TheEntryWaitingForItsKeyShowsIt) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir s("signs");
    // The intro skipped, Down four times to the left player's keys, Enter; then Enter on the
    // first entry, q, Esc out of the screen and out of the menu.
    ASSERT_TRUE(writefile(s.dir / "keys.txt",
                          "0 clock 1\n5 tap Esc\n150 tap Down\n160 tap Down\n170 tap Down\n"
                          "180 tap Down\n190 tap Enter\n300 tap Enter\n330 tap q\n360 tap Esc\n"
                          "560 tap Esc\n800 end\n"));
    fs::path frames = s.dir / "frames";
    fs::create_directories(frames);
    runresult r = rungame(
        s.dir,
        {"--script", (s.dir / "keys.txt").string(), "--dump-frames", frames.string() + ":290-420"},
        s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readfile(s.dir / "config.ini").find("right = 'q'"), std::string::npos);
    // Frames in order, each as the frames with a pure yellow pixel (the frame of the wait).
    std::vector<std::pair<int, bool>> shown;
    for (int f = 290; f <= 420; f++) {
        char name[32];
        snprintf(name, sizeof name, "frame%06d.ppm", f);
        std::vector<uint8_t> ppm = readbytes(frames / name);
        if (ppm.size() != 15 + 64000 * 3) continue;
        bool yellow = false;
        for (size_t k = 15; k + 2 < ppm.size() && !yellow; k += 3)
            yellow = ppm[k] == 255 && ppm[k + 1] == 255 && ppm[k + 2] == 0;
        shown.push_back({f, yellow});
    }
    ASSERT_FALSE(shown.empty());
    int waiting = 0, first = -1, last = -1;
    for (auto [f, yellow] : shown)
        if (yellow) {
            waiting++;
            if (first < 0) first = f;
            last = f;
        }
    EXPECT_GE(waiting, 1) << "the wait is shown";
    EXPECT_GT(first, 300) << "after Enter";
    EXPECT_LE(last, 331) << "and not once the key has come";
    EXPECT_FALSE(shown.back().second);
}

} // namespace
