// The match: flying power-ups, level records, the key configuration, the tick and the frame of
// the match loop, and whole matches run by the program from key scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/effects.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "game/spells.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "support/players.h"
#include "platform/scancode.h"

namespace fs = std::filesystem;

namespace {

// The cast leaves codes up to 127 unchanged; the two tapped in these tests, 25 and 41, lie in that
// range. The key is seen when the next tick reads the keyboard, so a test taps first and then runs
// updateall or level_frameticks.
void tap(uint8_t key) {
    key_press((int8_t)key);
}

// Both players on small boards of a 9-pixel image set, keys and spells of their own.
void smallmatch(int16_t gametype) {
    // Comes before the assignments below, so that nothing it resets can undo them.
    cleargeneralinfo();
    generalinfo.blockwidth = generalinfo.blockheight = 9;
    generalinfo.spellwidth = generalinfo.spellheight = 16;
    generalinfo.powerupwidth = 8;
    generalinfo.powerupheight = 6;
    generalinfo.borderthick = 4;
    generalinfo.linkwidth = 10;
    // One pixel less than a block, times 1024: with 9-pixel blocks (9 - 1) * 1024 = 8192. The
    // start-up test expects initall to arrive at the same rule.
    generalinfo.maxspeed = 8 * 1024;
    // Counted in 1024ths of a pixel a tick: 1500 / 1024 is about 1.46 pixels, which the flight
    // test's limits are built on.
    generalinfo.flyingspeed = 1500;
    generalinfo.gametype = gametype;
    for (int16_t p = 0; p < 2; p++) {
        typeplayer &pl = player[p];
        // Both lists are freed before the memset below, which would zero their heads and leave the
        // nodes allocated with nothing pointing to them. The allocation counts compared in later
        // tests rely on this order.
        deletelist(&pl.spells);
        deletelist(&pl.spellsqueuing);
        memset(&pl, 0, sizeof pl);
        pl.index = p;
        // 1 is a human and 0 the CPU, the values writeconfig turns into 'human' and 'cpu'. With
        // both human, no key is pressed unless the test presses it.
        pl.controller = 1;
        pl.noofcolors = 4;
        pl.piece.lsd = 300;
        pl.piece.hsd = 3000;
        pl.piece.fa = 300;
        player_init(&pl);
    }
    // The meters stand 30 pixels apart: x is 20, 50, 80 and 110 for the left player, and 220, 250,
    // 280 and 310 for the right. The flight tests use these points as targets.
    for (int p = 0; p < 2; p++)
        for (int t = 0; t < 4; t++)
            generalinfo.power[p][t] = {(int16_t)(20 + 30 * t + 200 * p), 180};
    globalcounter = 0;
    kbinit();
}

// The display and the scratch directory last for a whole suite, while the match state is rebuilt
// before each test. Googletest runs the static set-up again for a suite derived from this one, so
// MatchLoop and WholeMatch get a display and a directory of their own.
class Gameplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        EXPECT_TRUE(startheadless());
        scratch = std::make_unique<scratchdir>("gameplay");
        dir = scratch->dir.string();
        // Both roots point at the scratch directory, so config.ini and the level files a test
        // writes there are the ones the game code opens by bare name.
        host_setroots(dir.c_str(), dir.c_str());
        initgraphx();
        generatesines();
    }
    static void TearDownTestSuite() {
        endgraphx();
        scratch.reset();
    }
    void SetUp() override {
        // A file left by one test would change another: the test of loadconfig without a file
        // needs config.ini to be absent.
        for (const auto &entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        // A fixed seed gives each test the same random sequence, whatever ran before it.
        mysrand(11);
        smallmatch(1);
    }
    void TearDown() override {
        deletelist(&generalinfo.flyingpower);
        removealleffects();
        // Lifts the limit on writes even when a test stopped early; otherwise the files the next
        // test writes could be cut short.
        host_failwritesafter(-1);
    }
    static std::unique_ptr<scratchdir> scratch;
    static std::string dir;
};
std::unique_ptr<scratchdir> Gameplay::scratch;
std::string Gameplay::dir;

// The pointers lead into the live list. An update frees the records of symbols that arrive, so a
// test that needs a record afterwards copies it first.
std::vector<typeflyingpower *> flying() {
    std::vector<typeflyingpower *> out;
    for (typenode *n = generalinfo.flyingpower; n != nullptr; n = n->next)
        out.push_back((typeflyingpower *)n->current);
    return out;
}

// --- Flying power-ups ---

TEST_F(Gameplay, ASymbolWithinThreeOfItsTargetArrivesWithoutMoving) {
    // The distance is the sum of both offsets, not the straight line: (1,2) adds up to 3 and
    // arrives, while (2,2) adds up to 4 and does not, although it is only 2.83 pixels away.
    struct Case {
        int dx, dy;
        bool arrives;
    } cases[] = {{0, 0, true},  {3, 0, true},   {-3, 0, true}, {1, 2, true},
                 {0, -3, true}, {-2, -1, true}, {4, 0, false}, {2, 2, false}};
    const typecoord target = generalinfo.power[0][1];
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.dx << "," << c.dy);
        // Set again for each case, because an arrival adds its power to the meter: 10 + 7 = 17.
        player[0].energy[1] = 10;
        flyingpower_add((int16_t)(target.x + c.dx), (int16_t)(target.y + c.dy), 1, 0, 7);
        // A copy is updated, so the node stays in the list whatever the result and has to be
        // deleted at the end of the case. The return value tells the caller that the symbol has
        // arrived; the meter is already credited by then.
        typeflyingpower f = *flying()[0];
        EXPECT_EQ(flyingpower_update(&f), c.arrives ? 1 : 0);
        EXPECT_EQ(player[0].energy[1], c.arrives ? 17 : 10);
        if (c.arrives) {
            EXPECT_EQ(f.x, target.x + c.dx);
            EXPECT_EQ(f.y, target.y + c.dy);
        }
        deletelist(&generalinfo.flyingpower);
    }
}

TEST_F(Gameplay, EnergyStopsAtAHundred) {
    // Several symbols may land in one update, and the limit holds for their sum: 95 with three
    // times 10 ends at 100, not 125. The case 60 + 20 + 20 reaches the limit exactly.
    struct Case {
        uint16_t start;
        std::vector<int16_t> powers;
        uint16_t end;
    } cases[] = {{0, {30}, 30},
                 {95, {10, 10, 10}, 100},
                 {100, {1}, 100},
                 {60, {20, 20}, 100},
                 {99, {1}, 100}};
    const typecoord target = generalinfo.power[1][2];
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.start);
        player[1].energy[2] = c.start;
        // Each symbol starts on its target, so the single update below delivers them all and
        // leaves the list empty.
        for (int16_t p : c.powers) flyingpower_add(target.x, target.y, 2, 1, p);
        updateflyingpowers(&generalinfo.flyingpower);
        EXPECT_EQ(player[1].energy[2], c.end);
        EXPECT_EQ(generalinfo.flyingpower, nullptr);
        EXPECT_EQ(player[0].energy[2], 0) << "the other player gets nothing";
    }
}

TEST_F(Gameplay, SymbolsFlyStraightToTheirMeter) {
    struct Case {
        int x, y, type, owner;
    } cases[] = {{0, 0, 0, 0}, {310, 5, 3, 0}, {160, 100, 1, 1}, {5, 190, 2, 1}, {300, 180, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.x << "," << c.y);
        player[c.owner].energy[c.type] = 0;
        flyingpower_add((int16_t)c.x, (int16_t)c.y, (int16_t)c.type, (int16_t)c.owner, 5);
        const typecoord target = generalinfo.power[c.owner][c.type];
        const double distance = std::hypot(target.x - c.x, target.y - c.y);
        int updates = 0;
        // The limit of 1000 ends the loop if a symbol circles its target without arriving; the
        // check for an empty list after the loop then fails instead of the test hanging.
        while (generalinfo.flyingpower != nullptr && updates < 1000) {
            // Copied, not pointed to: the update may free this record.
            typeflyingpower before = *flying()[0];
            updateflyingpowers(&generalinfo.flyingpower);
            updates++;
            // The last update removed the symbol, so there is no new position to compare with.
            if (generalinfo.flyingpower == nullptr) break;
            const typeflyingpower &now = *flying()[0];
            // About 1.46 pixels a tick, always closer to the target.
            EXPECT_LE(std::abs(now.x - before.x), 2);
            EXPECT_LE(std::abs(now.y - before.y), 2);
            // The 0.01 absorbs floating-point rounding in the two distances; a step that really
            // leads away from the target is larger and fails.
            EXPECT_LE(std::hypot(target.x - now.x, target.y - now.y),
                      std::hypot(target.x - before.x, target.y - before.y) + 0.01);
        }
        EXPECT_EQ(generalinfo.flyingpower, nullptr);
        // The speed is taken a little low, 1.4 instead of 1.46, and 3 updates are added for
        // rounding. From (300,180) to the meter at (20,180) it is 280 pixels, so about 203 updates
        // are allowed where some 190 are needed.
        EXPECT_LE(updates, (int)(distance / 1.4) + 3);
        EXPECT_EQ(player[c.owner].energy[c.type], 5);
    }
}

TEST_F(Gameplay, ArrivedSymbolsLeaveTheListAndTheOthersKeepTheirOrder) {
    // Symbols 1 and 3 start on the meter and symbols 2 and 4 far from it, so one update removes
    // nodes at the head and in the middle of the list. Removing a node must not make the walk skip
    // or lose the one after it.
    const typecoord t = generalinfo.power[0][0];
    flyingpower_add(t.x, t.y, 0, 0, 1);
    flyingpower_add(100, 20, 0, 0, 2);
    flyingpower_add(t.x, t.y, 0, 0, 3);
    flyingpower_add(120, 20, 0, 0, 4);
    const int32_t before = allocation;
    updateflyingpowers(&generalinfo.flyingpower);
    std::vector<typeflyingpower *> left = flying();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->power, 2);
    EXPECT_EQ(left[1]->power, 4);
    // The two that arrived carried 1 and 3.
    EXPECT_EQ(player[0].energy[0], 4);
    // The counter goes by blocks, not bytes: a list cell and its record for each of the two
    // symbols.
    EXPECT_EQ(allocation, before - 4) << "two cells and their records freed";
}

TEST_F(Gameplay, OnlyASymbolWhollyOnTheScreenIsDrawn) {
    generalinfo.masked_color = 0;
    generalinfo.powerup_images[2] = makeframes(8, 6, 33);
    // With an 8 by 6 picture the limits lie two pixels inside the far edges: x 310 + 8 = 318 is
    // still drawn and 311 is not, y 192 + 6 = 198 is drawn and 193 is not. At the near edges 0 is
    // drawn and -1 is not. A symbol past a limit is left out whole, not clipped.
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{0, 0, true},    {310, 0, true},  {311, 0, false}, {0, 192, true},
                 {0, 193, false}, {-1, 50, false}, {50, -1, false}, {150, 90, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        typeflyingpower f{};
        f.x = (int16_t)c.x;
        f.y = (int16_t)c.y;
        f.powerup = 2;
        // A 320 by 200 surface filled with 5, a colour the picture lacks, so the number of 33s is
        // the number of pixels drawn: 48 for a whole picture, and no other count is accepted.
        std::vector<uint8_t> surface(64000, 5);
        flyingpower_draw(&f, surface.data());
        int count = (int)std::count(surface.begin(), surface.end(), 33);
        EXPECT_EQ(count, c.drawn ? 48 : 0);
        if (c.drawn) {
            EXPECT_EQ(surface[c.y * 320 + c.x], 33);
        }
    }
    frame_delete(&generalinfo.powerup_images[2]);
}

TEST_F(Gameplay, SymbolsWithoutAMeterAreNotMade) {
    // Types run from 0 to 3 and owners from 0 to 1. Each case breaks just one of the two, so
    // neither check can hide behind the other. An index let through would reach past the meters of
    // generalinfo.power.
    struct Case {
        int16_t type, owner;
    } cases[] = {{4, 0}, {-1, 0}, {255, 1}, {0, 2}, {1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " owner " << c.owner);
        flyingpower_add(100, 100, c.type, c.owner, 5);
        EXPECT_EQ(generalinfo.flyingpower, nullptr);
    }
}

// --- Level records ---

struct Record {
    // In the file these are 16-bit numbers: 4 + 10 + 1 of them make 30 bytes, and the name's 34
    // bring the record to 64. The first five spells belong to the left player, the last five to
    // the right.
    int16_t lsd, hsd, fa, cpulevel;
    int16_t spells[10];
    int16_t colors;
    std::string bg; // up to 34 bytes, padded with zeros
};

std::string bytes(const Record &r) {
    std::string out;
    // Writes the low byte first by hand, so the file does not depend on the byte order of the
    // machine: -2 becomes FE FF and 300 becomes 2C 01.
    auto put = [&](int16_t v) {
        out += (char)(v & 0xFF);
        out += (char)((uint16_t)v >> 8);
    };
    put(r.lsd), put(r.hsd), put(r.fa), put(r.cpulevel);
    for (int16_t s : r.spells) put(s);
    put(r.colors);
    std::string bg = r.bg;
    // Pads a short name with zeros. A name of 34 bytes fills the field and leaves no zero, which
    // is what the case without a terminator needs.
    bg.resize(34, '\0');
    return out + bg;
}

const Record first = {300, 3000, 250, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 29}, 5, "images\\level1.pcx"};
// Differs from the first record in each number and in the name, so reading the wrong record shows.
// The negative lsd checks that the two bytes are read back as a signed number.
const Record second = {-2, 700, 1, 16, {0, 0, 0, 0, 0, 10, 11, 12, 13, 14}, 9, "images\\b.pcx"};

void expectapplied(const Record &r) {
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(p == 0 ? "left player" : "right player");
        EXPECT_EQ(player[p].piece.lsd, r.lsd);
        EXPECT_EQ(player[p].piece.hsd, r.hsd);
        EXPECT_EQ(player[p].piece.fa, r.fa);
        EXPECT_EQ(player[p].noofcolors, r.colors);
        // The right player's spells start at index 5: spell 2 of player 1 is r.spells[7], the one
        // the bad-spell case changes.
        for (int s = 0; s < 5; s++) EXPECT_EQ(player[p].spellavailable[s], r.spells[5 * p + s]);
    }
    // Checked for the right player alone, since a record holds one CPU level. The caller checks
    // that the left player's level has not moved.
    EXPECT_EQ(player[1].playerai.level, r.cpulevel);
    // The field keeps 33 characters and a closing zero, so a name of 34 bytes loses its last one.
    EXPECT_EQ(std::string(generalinfo.bgfile), r.bg.substr(0, 33));
}

TEST_F(Gameplay, LevelRecordsAreReadFieldByField) {
    Record noterm = first;
    noterm.bg = std::string(34, 'x'); // 34 bytes and no zero among them
    Record badspell = first;
    badspell.spells[7] = 30;
    Record negspell = first;
    negspell.spells[0] = -1;
    // Records count from 1, and record n starts at byte (n - 1) * 64. With 64 + 40 bytes in the
    // file, record 2 begins but does not end, and has to be refused as a whole.
    struct Case {
        const char *name;
        std::string file;
        int16_t n;
        const Record *applied; // null: nothing changes, result 0
    } cases[] = {
        {"record 1 is the first 64 bytes", bytes(first) + bytes(second), 1, &first},
        {"record 2", bytes(first) + bytes(second), 2, &second},
        {"past the end", bytes(first) + bytes(second), 3, nullptr},
        {"a 63-byte file has no record", bytes(first).substr(0, 63), 1, nullptr},
        {"record 0", bytes(first), 0, nullptr},
        {"a short second record", bytes(first) + bytes(second).substr(0, 40), 2, nullptr},
        {"a name without its zero", bytes(noterm), 1, &noterm},
        {"a spell kind past the table is loaded (and never cast)", bytes(badspell), 1, &badspell},
        {"a negative spell kind is loaded too", bytes(negspell), 1, &negspell},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that is applied changes both players, so each case starts from a new match.
        smallmatch(1);
        // 3 and 7 differ from the CPU levels of both records, 4 and 16, so a level that is
        // overwritten cannot go unnoticed.
        player[0].playerai.level = 3;
        player[1].playerai.level = 7;
        strcpy(generalinfo.bgfile, "before.pcx");
        const typeplayer saved[2] = {player[0], player[1]};
        std::string path = dir + "/level.lvl";
        writefile(path, c.file);
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int16_t result = level_load(f, c.n);
        fclose(f);
        EXPECT_EQ(result, c.applied != nullptr ? 1 : 0);
        if (c.applied != nullptr) {
            expectapplied(*c.applied);
            EXPECT_EQ(player[0].playerai.level, 3) << "the left player's level is its own";
        } else {
            // Comparing the whole player catches a refused record that was applied in part,
            // whichever field it touched.
            EXPECT_EQ(memcmp(&player[0], &saved[0], sizeof saved[0]), 0);
            EXPECT_EQ(memcmp(&player[1], &saved[1], sizeof saved[1]), 0);
            EXPECT_STREQ(generalinfo.bgfile, "before.pcx");
        }
    }
}

TEST_F(Gameplay, LevelParseTerminatesTheName) {
    std::string raw = bytes(first);
    // The name begins at byte 30, after fifteen 16-bit numbers, and runs to the end of the record.
    raw.replace(30, 34, std::string(34, 'y'));
    typelevelheader h;
    // Fills the header with a byte that is not zero, so the zero that ends the name must come from
    // level_parse itself.
    memset(&h, 0x55, sizeof h);
    level_parse((const uint8_t *)raw.data(), &h);
    EXPECT_EQ(std::string(h.bgfile), std::string(33, 'y'));
    EXPECT_EQ(h.lsd, 300);
    EXPECT_EQ(h.spellavailable[1][4], 29);
    EXPECT_EQ(h.noofcolors, 5);
}

// --- Key configuration ---

// The eleven keys of a player in the order of the file: right, left, rotate_up, rotate_down,
// down, fall, spell1..spell5.
std::vector<uint8_t *> keyslots(int p) {
    typeplayer &pl = player[p];
    return {&pl.key_right,    &pl.key_left,     &pl.key_rotateup, &pl.key_rotatedown,
            &pl.key_fast,     &pl.key_fall,     &pl.key_spell[0], &pl.key_spell[1],
            &pl.key_spell[2], &pl.key_spell[3], &pl.key_spell[4]};
}

// Expects at least eleven codes, in the order of keyslots; a shorter list would be read past its
// end.
void setkeys(int p, std::vector<int> codes) {
    std::vector<uint8_t *> slots = keyslots(p);
    for (int i = 0; i < 11; i++) *slots[i] = (uint8_t)codes[i];
}

std::vector<int> keysof(int p) {
    std::vector<int> codes;
    for (uint8_t *k : keyslots(p)) codes.push_back(*k);
    return codes;
}

// Every key of both players set to a code of its own, none of them named in the files below.
void markkeys() {
    for (int p = 0; p < 2; p++) {
        std::vector<int> codes;
        // The left player gets 100 to 110 and the right 111 to 121. A test can then tell from the
        // code alone which slot kept its mark.
        for (int i = 0; i < 11; i++) codes.push_back(100 + 11 * p + i);
        setkeys(p, codes);
    }
}

TEST_F(Gameplay, LoadconfigSetsTheKeysItNames) {
    struct Change {
        int p, slot, code; // slot in file order: right, left, rotate_up, ... spell5
    };
    // Lines apply to the left player until a player line names the right one, and an unknown side
    // such as 'middle' leaves the choice as it was. Names are matched without regard to case. An
    // unknown key name or an empty one keeps the old key, and a controller line changes nothing.
    struct Case {
        const char *text;
        std::vector<Change> changes;
    } cases[] = {
        {"RIGHT = 'space'\n", {{0, 0, 57}}},
        {"player = 'right'\nfall = 'Enter'\n", {{1, 5, 28}}},
        {"player = 'Right'\nleft = 'a'\nplayer = 'LEFT'\nleft = 'b'\n", {{1, 1, 30}, {0, 1, 48}}},
        {"player = 'middle'\nspell5 = 'f1'\n", {{0, 10, 59}}},
        {"down = 'q' fall = 'w'\n", {{0, 4, 16}}}, // only the first property of a line
        {"controller = 'cpu'\nrotate_up = 'Up'\n", {{0, 2, 72}}},
        {"colour = 'red'\nrotate_down = 'nosuchkey'\n\n\n   \nspell1 = '1'\n", {{0, 6, 2}}},
        {"player = 'right'\nrotate_down = 'L Shift'\nspell3 = ''\n", {{1, 3, 42}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writefile(dir + "/config.ini", c.text);
        markkeys();
        std::vector<int> expected[2] = {keysof(0), keysof(1)};
        // The expected keys are the marks with the named changes put in, so a line that also
        // disturbs some other slot of either player fails too.
        for (const Change &ch : c.changes) expected[ch.p][ch.slot] = ch.code;
        player[0].controller = 1;
        player[1].controller = 1;
        // Taken after the test's own preparations, so a difference at the end comes from
        // loadconfig alone.
        const int32_t tags = ntags, before = allocation;
        loadconfig();
        EXPECT_EQ(keysof(0), expected[0]);
        EXPECT_EQ(keysof(1), expected[1]);
        EXPECT_EQ(player[1].controller, 1) << "the kind of match decides who plays";
        EXPECT_EQ(player[0].controller, 1);
        EXPECT_EQ(ntags, tags) << "every line parsed is freed";
        EXPECT_EQ(allocation, before);
    }
}

TEST_F(Gameplay, LoadconfigWithoutAFileChangesNothing) {
    markkeys();
    std::vector<int> before[2] = {keysof(0), keysof(1)};
    loadconfig();
    EXPECT_EQ(keysof(0), before[0]);
    EXPECT_EQ(keysof(1), before[1]);
}

// Thirteen lines a player: the side, the controller and eleven keys. A key without a name is
// written as an empty value, as spell3 and spell4 of the left player show.
const char *const writtenconfig = "player = 'left'\n"
                                  "controller = 'human'\n"
                                  "right = 'd'\n"
                                  "left = 'a'\n"
                                  "rotate_up = 'w'\n"
                                  "rotate_down = 's'\n"
                                  "down = 'L Shift'\n"
                                  "fall = 'Space'\n"
                                  "spell1 = '1'\n"
                                  "spell2 = '2'\n"
                                  "spell3 = ''\n"
                                  "spell4 = ''\n"
                                  "spell5 = 'f10'\n"
                                  "player = 'right'\n"
                                  "controller = 'cpu'\n"
                                  "right = 'Right'\n"
                                  "left = 'Left'\n"
                                  "rotate_up = 'Up'\n"
                                  "rotate_down = 'Down'\n"
                                  "down = 'Num 5'\n"
                                  "fall = 'Enter'\n"
                                  "spell1 = 'Insert'\n"
                                  "spell2 = 'Delete'\n"
                                  "spell3 = 'home'\n"
                                  "spell4 = 'End'\n"
                                  "spell5 = 'Page down'\n";

void writtenkeys() {
    setkeys(0, {32, 30, 17, 31, 42, 57, 2, 3, 0, 120, 68}); // 0 and 120 have no name
    setkeys(1, {77, 75, 72, 80, 76, 28, 82, 83, 71, 79, 81});
    player[0].controller = 1;
    player[1].controller = 0;
}

TEST_F(Gameplay, WriteconfigWritesTwoBlocksOfThirteenLines) {
    writtenkeys();
    writeconfig();
    EXPECT_EQ(readfile(dir + "/config.ini"), writtenconfig);

    // What it wrote reads back as the same keys (those with names).
    markkeys();
    loadconfig();
    // The two nameless keys were written empty, so reading leaves the marks in their slots: 100 +
    // 8 = 108 and 100 + 9 = 109.
    EXPECT_EQ(keysof(0), (std::vector<int>{32, 30, 17, 31, 42, 57, 2, 3, 108, 109, 68}));
    EXPECT_EQ(keysof(1), (std::vector<int>{77, 75, 72, 80, 76, 28, 82, 83, 71, 79, 81}));
}

TEST_F(Gameplay, TheKeyNamedByAQuoteSurvivesASave) {
    writtenkeys();
    player[0].key_right = 40; // named "'"
    writeconfig();
    // A value holding a single quote is put in double quotes, since between single quotes it would
    // end at its own first character. The line breaks in the pattern make sure that the whole line
    // is matched.
    EXPECT_NE(readfile(dir + "/config.ini").find("\nright = \"'\"\n"), std::string::npos);
    markkeys();
    loadconfig();
    EXPECT_EQ(player[0].key_right, 40);
}

TEST_F(Gameplay, AnInterruptedWriteKeepsTheOldFile) {
    const std::string old = "player = 'left'\nfall = 'Space'\n";
    writefile(dir + "/config.ini", old);
    writtenkeys();
    // The cuts run from nothing written to all but the last byte. The old file has to survive each
    // of them, so writeconfig may not replace it before the new text is completely written.
    for (long cut : {0L, 1L, 100L, (long)strlen(writtenconfig) - 1}) {
        SCOPED_TRACE(::testing::Message() << "the write fails after " << cut << " bytes");
        host_failwritesafter(cut);
        writeconfig();
        EXPECT_EQ(readfile(dir + "/config.ini"), old);
    }
    host_failwritesafter(-1);
    writeconfig();
    EXPECT_EQ(readfile(dir + "/config.ini"), writtenconfig);
}

// --- The tick and the frame ---

TEST_F(Gameplay, PauseFreezesThePlayersButNotTheRest) {
    initeffects();
    star_add(160, 100, 90, 90, 9, 1); // straight up, no gravity
    const typecoord target = generalinfo.power[0][3];
    // Twenty pixels from its meter, with arrival at 3: the remaining 17 take about 12 ticks at
    // 1.46 pixels, well within the 30 run while paused.
    flyingpower_add((int16_t)(target.x + 20), target.y, 3, 0, 9);

    tap(25); // "p"
    updateall();
    EXPECT_EQ(generalinfo.gamepause, 1);
    const int16_t y0 = ((typeeffect *)effects->current)->_default.y;
    for (int k = 0; k < 30; k++) updateall();
    // Not even the tick that read the key is counted: the pause takes effect before the counter
    // and the players move.
    EXPECT_EQ(globalcounter, 0u);
    EXPECT_EQ(player[0].gamestat, game_idle);
    EXPECT_EQ(player[1].gamestat, game_idle);
    ASSERT_NE(effects, nullptr);
    EXPECT_LT(((typeeffect *)effects->current)->_default.y, y0) << "particles go on";
    EXPECT_EQ(player[0].energy[3], 9) << "a symbol arrives while paused";

    tap(25);
    updateall();
    EXPECT_EQ(generalinfo.gamepause, 0);
    // The tick that reads the second press already plays: it is counted, and both players get
    // their first piece in it.
    EXPECT_EQ(globalcounter, 1u);
    EXPECT_EQ(player[0].gamestat, game_piece);
    EXPECT_EQ(player[1].gamestat, game_piece);
    removealleffects();
    endeffects();
}

// Without memory for the board picture a frame is still built, on the back buffer itself.
TEST_F(Gameplay, TheSpellsStillWaitingOrActingEndWithTheMatch) {
    // Taken before level_init, so the blocks of the match itself have to be given back as well as
    // the spells added below.
    const int32_t before = allocation;
    level_init();
    typespell s{};
    // The first number is the spell's kind, which also selects its size in spell_size and its mark
    // in spellinuse.
    s._default = {14, 1};
    addnode(&s, &player[1].spells, spell_size[14]);
    player[1].spellinuse[14] = 1;
    s._default = {9, 0};
    addnode(&s, &player[0].spellsqueuing, spell_size[9]);
    // Two waiting spells of the same kind, so that freeing just the head of the queue would be
    // noticed.
    addnode(&s, &player[0].spellsqueuing, spell_size[9]);
    player[0].spellsinaction = 1;
    level_end();
    for (const typeplayer &p : player) {
        EXPECT_EQ(p.spells, nullptr);
        EXPECT_EQ(p.spellsqueuing, nullptr);
        EXPECT_EQ(p.spellinuse[14], 0);
        EXPECT_EQ(p.spellsinaction, 0);
    }
    EXPECT_EQ(allocation, before) << "the match's blocks and the three spells' are given back";
}

TEST_F(Gameplay, AFrameWithoutTheBoardPictureIsBuiltOnTheBackBuffer) {
    // Fills the background with a colour of its own. Finding 77 in the frame shows that the
    // background was copied there, and finding it still in the background shows that the border
    // was not drawn into it.
    cls(77, background);
    generalinfo.border_topleft = makeframes(4, 4, 33);
    player[0].board.x = 20;
    player[0].board.y = 10;
    const int corner = (10 + 8 * 9 - 4) * 320 + 16; // (board x - 4, first visible row - 4)
    generalinfo.boardandborder = nullptr;
    // No redraw is asked for, yet the border has to appear: with no board picture to copy from, it
    // must be drawn for each frame anew.
    generalinfo.doredraw = 0;
    drawall();
    EXPECT_EQ(SCREEN[0], 77);
    EXPECT_EQ(SCREEN[corner], 33) << "the frame is drawn";
    EXPECT_EQ(background[corner], 77) << "into the frame, not into the background";
    frame_delete(&generalinfo.border_topleft);
}

TEST_F(Gameplay, PracticeUpdatesOnlyTheLeftPlayer) {
    smallmatch(2);
    updateall();
    EXPECT_EQ(player[0].gamestat, game_piece);
    EXPECT_EQ(player[1].gamestat, game_idle);
}

TEST_F(Gameplay, FastPlayRunsThreeOrSevenTicksAFrame) {
    // Tab alone changes nothing; it raises fast play from 3 ticks to 7. Since the first tick reads
    // "~", switching on still gives 1 + 2 = 3 ticks in that frame, and switching off ends the
    // frame after 1, even with Tab held.
    struct Case {
        int16_t fastforward;
        bool pressfast, holdtab;
        int16_t ticks;
    } cases[] = {
        {0, false, false, 1}, {0, false, true, 1}, {1, false, false, 3},
        {1, false, true, 7},  {0, true, false, 3}, // "~" is read by the frame's first tick
        {1, true, true, 1},                        // and turns fast play off there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "fast " << c.fastforward << " press " << c.pressfast
                                          << " tab " << c.holdtab);
        // Drops the Tab still held from the case before.
        kbinit();
        player[0].gamestat = player[1].gamestat = game_over;
        generalinfo.fastforward = c.fastforward;
        if (c.pressfast) tap(41);
        if (c.holdtab) kbint(scan_tab);
        // Starts away from zero, so the return value is checked against how far the counter moved
        // and not against its absolute value.
        globalcounter = 100;
        EXPECT_EQ(level_frameticks(), c.ticks);
        EXPECT_EQ(globalcounter, 100u + c.ticks);
    }
}

TEST_F(Gameplay, TheRightPlayersLossIsTestedFirst) {
    // The result w is 1 when the left player wins, 2 when the right one does and 0 when there is
    // none. If both boards are over, the right player's loss decides, so the left one wins. A
    // board that is still collapsing has not lost. When a loss is found in a match of two, the
    // other side becomes the winner whatever it was doing.
    struct Case {
        int16_t gametype;
        typegamestat left, right;
        int16_t w;
        typegamestat leftafter, rightafter;
    } cases[] = {
        {1, game_over, game_over, 1, game_winner, game_over},
        {1, game_piece, game_over, 1, game_winner, game_over},
        {1, game_over, game_collapsing, 2, game_over, game_winner},
        {1, game_piece, game_idle, 0, game_piece, game_idle},
        {0, game_idle, game_over, 1, game_winner, game_over},
        {2, game_over, game_idle, 0, game_over, game_winner}, // a practice loss is no result
        {2, game_piece, game_over, 0, game_piece, game_over}, // the right board takes no part
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "kind " << c.gametype << ": " << c.left << " / " << c.right);
        generalinfo.gametype = c.gametype;
        player[0].gamestat = c.left;
        player[1].gamestat = c.right;
        EXPECT_EQ(level_result(), c.w);
        EXPECT_EQ(player[0].gamestat, c.leftafter);
        EXPECT_EQ(player[1].gamestat, c.rightafter);
    }
}

TEST_F(Gameplay, APracticeRestartKeepsTheScoreOnTheCentredBoard) {
    Record restart = first;
    restart.lsd = 123;
    restart.colors = 6;
    restart.bg = "";
    writefile(dir + "/pracitce.lvl", bytes(restart));
    // A second level under the other spelling with a different lsd. If the restart read this file,
    // lsd would be 999 and not 123.
    Record other = first;
    other.lsd = 999;
    writefile(dir + "/practice.lvl", bytes(other));

    smallmatch(2);
    player[0].score = 4321;
    player[0].energy[0] = 40;
    player[0].energy[3] = 100;
    player[0].gamestat = game_over;
    // A position and a block left over from the lost game, both of which the restart has to
    // replace.
    player[0].board.x = 3;
    player[0].board.blocks[5][12].color = 2;
    generalinfo.doredraw = 0;
    practice_restart();
    const typeplayer &p = player[0];
    EXPECT_EQ(p.gamestat, game_idle);
    EXPECT_EQ(p.piece.lsd, 123) << "the restart reads \"pracitce.lvl\"";
    EXPECT_EQ(p.noofcolors, 6);
    EXPECT_EQ(p.score, 4321u);
    EXPECT_EQ(p.energy[0], 40);
    EXPECT_EQ(p.energy[3], 100);
    EXPECT_EQ(p.board.width, 20);
    // Half the board's width left of the middle of the screen: 160 - 90 = 70.
    EXPECT_EQ(p.board.x, 160 - 20 * 9 / 2);
    EXPECT_EQ(player[1].board.x, p.board.x);
    EXPECT_EQ(p.board.blocks[5][12].color, color_empty);
    EXPECT_EQ(generalinfo.doredraw, 1);
}

// --- Start-up ---

// With no data at all the game still starts: the layout follows whatever sizes it has, and the
// meter runs from red at the bottom to green at the top.
TEST_F(Gameplay, InitallSetsTheLayoutAndTheMeterGradient) {
    // A palette in which red and green fall on the two ends of the index range, so the gradient's
    // colours can be checked as plain numbers.
    typecolor pal[256];
    // Index k is (k, 255 - k, 0): red is 255, green is 0. The gradient steps by 5 a line until
    // the truncated steps grow to 6 near the top, which stops one step short of green.
    for (int k = 0; k < 256; k++) pal[k] = {(uint8_t)k, (uint8_t)(255 - k), 0};
    set_palettes(pal);
    ASSERT_EQ(red, 255);
    ASSERT_EQ(green, 0);
    endgraphx(); // initall starts the display itself; the palette stays as it is
    initall();
    const typegeneralinfo &g = generalinfo;
    ASSERT_EQ(g.metercolor1, red);
    ASSERT_EQ(g.metercolor2, green);
    EXPECT_EQ(g.meterheight, 50);
    EXPECT_EQ(g.meterwidth, 5);
    for (int i = 0; i <= 45; i++) EXPECT_EQ(g.metercolors[i], 255 - 5 * i) << i;
    EXPECT_EQ(g.metercolors[46], 24);
    EXPECT_EQ(g.metercolors[47], 18);
    EXPECT_EQ(g.metercolors[48], 12);
    EXPECT_EQ(g.metercolors[49], 6);

    EXPECT_EQ(player[0].controller, 1);
    EXPECT_EQ(player[1].controller, 0);
    EXPECT_EQ(player[0].playerai.level, 1);
    EXPECT_EQ(player[1].playerai.level, 0);
    EXPECT_EQ(player[0].index, 0);
    EXPECT_EQ(player[1].index, 1);
    for (int p = 0; p < 2; p++) {
        const typeboard &b = player[p].board;
        EXPECT_EQ(b.y, 200 - g.borderthick - b.height * g.blockheight);
    }
    // The right player's five spells end flush with the right edge: the last one starts one spell
    // width before 320. The left player's start at 0.
    EXPECT_EQ(g.spell[1][0].x, 320 - 5 * g.spellwidth);
    EXPECT_EQ(g.spell[1][4].x, 320 - g.spellwidth);
    EXPECT_EQ(g.spell[0][3].x, 3 * g.spellwidth);
    EXPECT_EQ(g.power[1][3].x, 3 * (g.powerupwidth + 1) + 275);
    EXPECT_EQ(g.powermeter[1][3].x, g.power[1][3].x + 3);
    EXPECT_EQ(g.powermeter[0][0].y, 125);
    EXPECT_EQ(g.spellstatus[1].x, g.spellstack[1].x + g.spellwidth + 1);
    EXPECT_EQ(g.flyingspeed, 1500);
    EXPECT_EQ(g.maxspeed, (g.blockheight - 1) * 1024);
    EXPECT_EQ(g.boardandborder, nullptr) << "level_end freed the match's pictures";
    EXPECT_EQ(g.patch, nullptr);
}

// --- The match loop in this process, from a key script ---

class MatchLoop : public Gameplay {
  protected:
    // Plays one match of a kind with the keys of a script; returns its outcome.
    int16_t play(int16_t gametype, const std::string &script) {
        writefile(dir + "/script.txt", script);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(startheadless({"--script", dir + "/script.txt"}));
        kbinit();
        int16_t w = level_play(gametype);
        // Starts the host again without the script, so the rest of the test does not go on with
        // its keys.
        EXPECT_TRUE(startheadless());
        return w;
    }
};

TEST_F(MatchLoop, PauseAndFastPlayThroughTheFrames) {
    // Frames 0-9 one tick each, 10-19 three, 20-29 seven (Tab held), 30-39 three, 40-49 paused,
    // 50-59 three again; Esc at 60 ends the match without a result.
    const std::string script = "10 tap ~\n20 down Tab\n30 up Tab\n40 tap p\n50 tap p\n60 tap Esc\n";
    EXPECT_EQ(play(1, script), 0);
    // 170 ticks in all. Fast play outlasts the pause, so frames 50 to 59 run three ticks each
    // again, and the paused ten add nothing.
    EXPECT_EQ(globalcounter, 10u + 30 + 70 + 30 + 0 + 30);
}

TEST_F(MatchLoop, EscBeforeAnyResultReturnsNothing) {
    for (int16_t kind : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        EXPECT_EQ(play(kind, "5 tap Esc\n"), 0);
        // Frames 0 to 4 run one tick each; the frame that reads Esc leaves before its own tick.
        EXPECT_EQ(globalcounter, 5u);
        EXPECT_EQ(generalinfo.boardandborder, nullptr);
    }
}

TEST_F(MatchLoop, WhatTheCpuPressedIsLetGoWhenTheMatchEnds) {
    const std::vector<int> keys = {77, 75, 72, 80, 76, 30, 82, 83, 71, 79, 81};
    setkeys(1, keys);
    // The CPU holds its fast-descent key from each drop decision to the next piece, and lets
    // go of its other keys only at its next tick: matches left at many moments end in the
    // middle of that.
    for (int end = 100; end < 400; end += 7) {
        SCOPED_TRACE(::testing::Message() << "left at frame " << end);
        EXPECT_EQ(play(0, std::to_string(end) + " tap Esc\n"), 0);
        EXPECT_EQ(player[1].controller, 0);
        for (int k : keys) {
            SCOPED_TRACE(k);
            EXPECT_NE(keyboard.key[k], _key_pressed) << "a press no key made would reach menus";
            EXPECT_NE(keyboard.key[k], _key_down) << "the player's next press would be dropped";
        }
    }
}

// --- Whole matches through the program ---

// A run of the program; its home directory goes when the run does.
struct ProgramRun {
    // Declared before home, which is built from it: members are initialised in the order of their
    // declaration.
    scratchdir scratch{"match"};
    std::string home = scratch.dir.string();
    int status = -1;
    std::string output; // what it wrote on standard output and error
};

void runmatch(ProgramRun &run, const std::string &mode, const std::string &script,
              const std::string &config) {
    writefile(run.home + "/script.txt", script);
    writefile(run.home + "/config.ini", config);
    // The script, the configuration and the record share the run's own home, so one run cannot
    // pick up the files of another.
    runresult r = rungame(run.home,
                          {"--match", mode, "--script", run.home + "/script.txt", "--record",
                           run.home + "/record.txt"},
                          run.home);
    run.status = r.status;
    run.output = r.out + r.err;
}

// The frame at which a recorded run ended (its last line, "<frame> end").
long endframe(const std::string &record) {
    std::string text = readfile(record);
    // Searches from the back for the last end mark, then back to the line break before it: "6400
    // end" gives 6400. Without a mark the result is -1, which fails the callers' lower limits.
    size_t end = text.rfind(" end");
    if (end == std::string::npos) return -1;
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return std::stol(text.substr(start, end - start));
}

// The keys of the scripts: the left player drops with Space, nobody else presses anything.
const char *const matchconfig = "player = 'left'\nright = 'd'\nleft = 'a'\nrotate_up = 'w'\n"
                                "rotate_down = 's'\ndown = 'x'\nfall = 'Space'\n"
                                "player = 'right'\nright = 'Right'\nleft = 'Left'\n"
                                "rotate_up = 'Up'\nrotate_down = 'Down'\ndown = 'Num 5'\n"
                                "fall = 'Insert'\n";

// Where a picture lies in a surface, its keyed pixels left out; (-1, -1) when nowhere.
typecoord find(const uint8_t *surface, const uint8_t *pic, int w, int h, uint8_t key) {
    // Goes row by row and returns the first place where each pixel outside the key colour agrees.
    // The limits keep the whole picture inside the surface, so a word cut off by an edge is not
    // found.
    for (int y = 0; y + h <= 200; y++) {
        for (int x = 0; x + w <= 320; x++) {
            bool match = true;
            for (int j = 0; j < h && match; j++)
                for (int i = 0; i < w && match; i++) {
                    uint8_t c = pic[j * w + i];
                    match = c == key || surface[(y + j) * 320 + x + i] == c;
                }
            if (match) return {(int16_t)x, (int16_t)y};
        }
    }
    return {-1, -1};
}

class WholeMatch : public Gameplay {
  protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and googletest then leaves out the test's body, so
        // nothing below runs without the pictures.
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        Gameplay::SetUp();
    }
    // Reads a capture the program wrote into a surface (the palette of the capture is set).
    std::vector<uint8_t> shot(const ProgramRun &run, int k) {
        // Stays zero where the capture cannot be read; the failed check below names the file, and
        // the comparisons go on with an empty picture.
        std::vector<uint8_t> surface(64000, 0);
        char name[32];
        snprintf(name, sizeof name, "shot%04d.pcx", k);
        host_setroots(SPELLSTACK_TEST_DATADIR, run.home.c_str());
        EXPECT_EQ(openpcx(name, surface.data()), 0) << name;
        return surface;
    }
};

// The left player drops every piece at once and loses; the right one, never touched, wins. The
// result freezes both boards; Enter then leaves the match as Esc would.
TEST_F(WholeMatch, TwoPlayersUntilOneLoses) {
    std::string script;
    // A tap every 12 frames from 100 to 4996. The last comes some 1000 frames before the first
    // capture, so no key is due between the two pictures.
    for (int f = 100; f < 5000; f += 12) script += std::to_string(f) + " tap Space\n";
    script += "6000 tap f12\n6300 tap f12\n"; // both long after the loss: the particles are gone
    // The capture at 6500 is a trap: it leaves a third file if Enter did not end the match. The
    // end at 7000 stops the program in that case.
    script += "6400 tap Enter\n6500 tap f12\n7000 end\n";
    ProgramRun run;
    runmatch(run, "two", script, matchconfig);
    EXPECT_EQ(run.status, 0) << run.output;
    const long end = endframe(run.home + "/record.txt");
    EXPECT_GE(end, 6400); // the key comes in that frame's retrace wait and counts at once
    EXPECT_LT(end, 6500) << "Enter after the result ends the match";
    ASSERT_TRUE(fs::exists(run.home + "/shot0000.pcx"));
    ASSERT_TRUE(fs::exists(run.home + "/shot0001.pcx"));
    EXPECT_FALSE(fs::exists(run.home + "/shot0002.pcx"));

    // The image set, to know the words and the sizes.
    host_setroots(SPELLSTACK_TEST_DATADIR, dir.c_str());
    // Has to come before the searches: the words, their sizes and the key colour are read from the
    // loaded set.
    loadimages();
    const typegeneralinfo &g = generalinfo;
    std::vector<uint8_t> a = shot(run, 0), b = shot(run, 1);
    auto pixels = [](typenode *image) { return ((typeframe *)image->current)->buffer; };
    ASSERT_NE(g.loser_word, nullptr);
    ASSERT_NE(g.winner_word, nullptr);
    typecoord loser =
        find(a.data(), pixels(g.loser_word), g.loser_width, g.loser_height, g.masked_color);
    typecoord winner =
        find(a.data(), pixels(g.winner_word), g.winner_width, g.winner_height, g.masked_color);
    EXPECT_GE(loser.x, 0) << "the loser's word is shown";
    EXPECT_GE(winner.x, 0) << "the winner's word is shown";
    // The middle of each word is compared with 160, half the screen's width, so the test does not
    // depend on where exactly the boards stand.
    EXPECT_LT(loser.x + g.loser_width / 2, 160) << "over the left board";
    EXPECT_GT(winner.x + g.winner_width / 2, 160) << "over the right board";

    // Nothing on the winner's board moves any more: its visible field is the same in both
    // captures, the spell icons (which animate) left out.
    const int width = 90 / g.blockwidth * g.blockwidth;
    // A column in from each side: the centring of the word may be a pixel off the board's.
    const int bx = winner.x + g.winner_width / 2 - width / 2;
    int compared = 0, differing = 0;
    for (int y = 0; y < 200; y++) {
        // Takes the field without its outer columns: a width of 90 is compared from bx + 1 to bx +
        // 88. The limits 0 and 320 keep x inside its own row if the word is found near an edge.
        for (int x = std::max(bx + 1, 0); x < std::min(bx + width - 1, 320); x++) {
            // The strip at the right edge that holds the right player's five spells, with a line
            // to spare above and below.
            bool spell = y >= 109 && y <= 110 + g.spellheight && x >= 320 - 5 * g.spellwidth;
            if (spell) continue;
            compared++;
            differing += a[y * 320 + x] != b[y * 320 + x];
        }
    }
    // Makes sure that the comparison covered a real area; with a field pushed off the screen, no
    // difference would be found for want of pixels.
    EXPECT_GT(compared, 5000);
    EXPECT_EQ(differing, 0);
    deleteimages();
}

// Practice under fast play with Tab held (seven ticks a frame): the loss, reached inside a
// frame, is no result; Enter starts again and the match goes on until Esc.
TEST_F(WholeMatch, PracticeStartsAgainAfterALoss) {
    std::string script = "50 tap ~\n60 down Tab\n";
    for (int f = 100; f < 5000; f += 12) script += std::to_string(f) + " tap Space\n";
    // The capture at 5600 shows the game running again after Enter. The one at 5800 would leave a
    // second file if Esc had not ended practice 100 frames earlier.
    script += "5500 tap Enter\n5600 tap f12\n5700 tap Esc\n5800 tap f12\n6000 end\n";
    ProgramRun run;
    runmatch(run, "practice", script, matchconfig);
    EXPECT_EQ(run.status, 0) << run.output;
    const long end = endframe(run.home + "/record.txt");
    EXPECT_GE(end, 5700);
    EXPECT_LT(end, 5800) << "Esc ends practice";
    ASSERT_TRUE(fs::exists(run.home + "/shot0000.pcx"));
    EXPECT_FALSE(fs::exists(run.home + "/shot0001.pcx"));

    host_setroots(SPELLSTACK_TEST_DATADIR, dir.c_str());
    loadimages();
    const typegeneralinfo &g = generalinfo;
    std::vector<uint8_t> a = shot(run, 0);
    typecoord loser = find(a.data(), ((typeframe *)g.loser_word->current)->buffer, g.loser_width,
                           g.loser_height, g.masked_color);
    // An x of -1 means that the word was found nowhere on the screen, so the restart has taken the
    // loss off the board.
    EXPECT_EQ(loser.x, -1) << "after Enter the board plays again";
    deleteimages();
}

} // namespace
