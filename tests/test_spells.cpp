// Spells: the table, approval and payment, the queue and the spells in action, the status
// column, every board spell and every control spell, on boards written as text; and whole
// CPU-against-CPU matches with every kind in the slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/ai.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "game/spells.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/kit.h"
#include "support/players.h"

namespace {

using namespace twoboards;

// Particles match their colours through the palette, so the surfaces and the colour table
// exist for the whole run (headless).
class Surfaces : public ::testing::Environment {
  public:
    // Google Test runs this once before the first test, so the fixtures rely on the surfaces,
    // tables and spell handlers being there and don't build them again. SpellsMatch is the
    // exception: it closes the display and lets initall open it anew.
    void SetUp() override {
        startheadless();
        initgraphx();
        generatesines();
        initeffects();
        initspells();
    }
    void TearDown() override {
        endeffects();
        endgraphx();
    }
};
::testing::Environment *const surfaces = ::testing::AddGlobalTestEnvironment(new Surfaces);

// Size of an energy icon in pixels. It goes into generalinfo and also bounds the rectangle in
// which glitters() counts specks, so both uses must keep the same values.
constexpr int PW = 8, PH = 6;

// Energy icons well apart, so that glitter tells which kind was short.
typecoord powericon(int p, int c) {
    // Kinds lie 30 pixels apart and players 160. Icon 2 of player 1 is at x = 10 + 60 + 160 = 230,
    // and with icons 8 wide a gap of 22 pixels remains, so a speck can't count for two kinds.
    return {(int16_t)(10 + 30 * c + 160 * p), 180};
}

// The shared image set with power-up icons, and where the icons of both players lie.
void setupspellsinfo() {
    // The general set-up comes first and the places the spell tests need are laid over it. For
    // player 1 the status column starts at x = 271, and its five slot icons follow each other from
    // x = 250 in steps of the icon width.
    setupgeneralinfo();
    typegeneralinfo &g = generalinfo;
    g.powerupwidth = PW;
    g.powerupheight = PH;
    for (int p = 0; p < 2; p++) {
        for (int c = 0; c < 4; c++) g.power[p][c] = powericon(p, c);
        g.spellstatus[p] = {(int16_t)(1 + 270 * p), 65};
        for (int s = 0; s < 5; s++) g.spell[p][s] = {(int16_t)(s * SW + 250 * p), 110};
    }
}

// The kinds keep the order of the list. The tests use this to check the order in which spells were
// cast or started, not just which ones are there.
std::vector<int16_t> kinds(const typenode *list) {
    std::vector<int16_t> k;
    for (; list != nullptr; list = list->next)
        k.push_back(((const typespell *)list->current)->type);
    return k;
}

// The first spell of a kind in a list; null when there is none.
typespell *find(typenode *list, int16_t kind) {
    // The pointer leads into the record held by the list, so a test can change a running spell
    // through it, for example set its countdown. It must not be used after the update in which the
    // spell ends and leaves the list.
    for (; list != nullptr; list = list->next)
        if (((typespell *)list->current)->type == kind) return (typespell *)list->current;
    return nullptr;
}

// Glitter specks over each of a player's four energy icons.
std::vector<int> glitters(int p) {
    // The right and lower edges are exclusive: an icon at x = 40 takes specks from 40 to 47.
    // Effects of other types and glitter outside the four icons are not counted.
    std::vector<int> n(4, 0);
    for (const typenode *e = effects; e != nullptr; e = e->next) {
        const typeeffect *f = (const typeeffect *)e->current;
        if (f->type != _glitter) continue;
        for (int c = 0; c < 4; c++) {
            typecoord at = powericon(p, c);
            if (f->_default.x >= at.x && f->_default.x < at.x + PW && f->_default.y >= at.y &&
                f->_default.y < at.y + PH)
                n[c]++;
        }
    }
    return n;
}

// The countdown of a timed spell, whichever record it uses.
uint16_t *countdownof(typespell *s) {
    // Kinds 3 and 4 share one record layout, and 13 and 14 are the ones the tests here send to the
    // default branch. A kind without a countdown would also land there and get a pointer into
    // unrelated data, so pass timed kinds only.
    switch (s->type) {
    case 3:
    case 4:
        return &s->colors.countdown;
    case 7:
        return &s->sink.countdown;
    case 9:
        return &s->norotate.countdown;
    case 12:
        return &s->fastpiece.countdown;
    default:
        return &s->timer.countdown;
    }
}

// Puts the four keys in one string, in the order right, left, rotate up, rotate down. A single
// comparison then covers them all and a failure prints the whole set.
std::string keysof(const typeplayer &p) {
    char s[64];
    snprintf(s, sizeof s, "%d %d %d %d", p.key_right, p.key_left, p.key_rotateup, p.key_rotatedown);
    return s;
}

class Spells : public ::testing::Test {
  protected:
    // Tests with a table of cases call SetUp and TearDown themselves for each case, on top of the
    // calls Google Test makes. So SetUp must work twice in a row, and TearDown must work on lists
    // that are already empty.
    void SetUp() override {
        setupspellsinfo();
        resetkeyboard();
        globalcounter = 0;
        // A fixed seed makes the random colours and countdowns the same in each run, whatever
        // tests ran before.
        mysrand(4242);
        setupplayer(0);
        setupplayer(1);
        // The direction of each player's next fire tongue: 1 runs right from the left edge, -1
        // runs left from the right edge. It changes with each tongue, so it has to be put back
        // here or the result would depend on earlier tests.
        dir[0] = 1;
        dir[1] = -1;
        removealleffects();
    }
    // Both spell lists of both players are emptied, since a test may end with spells still waiting
    // or acting. This also cleans up after a failed ASSERT, which leaves the test body before its
    // own TearDown call.
    void TearDown() override {
        for (typeplayer &p : player) {
            deletelist(&p.spells);
            deletelist(&p.spellsqueuing);
        }
        removealleffects();
        deletelist(&generalinfo.flyingpower);
        resetkeyboard();
    }
    // Casts a kind from player `owner` with all the energy it needs (the energy is restored).
    typespell *cast(int16_t owner, int16_t kind) {
        // 100 in each meter covers the dearest kind, which costs 65 of each. Copying the old
        // values back undoes the payment, so tests of a spell's effect needn't care about energy.
        // A refusal for another reason, such as a victim that has lost, still gives null.
        uint16_t saved[4];
        memcpy(saved, player[owner].energy, sizeof saved);
        for (uint16_t &e : player[owner].energy) e = 100;
        typespell *s = spell_add(owner, kind);
        memcpy(player[owner].energy, saved, sizeof saved);
        return s;
    }
    typeplayer &p0 = player[0];
    typeplayer &p1 = player[1];
};

// ---------------------------------------------------------------- the table

TEST_F(Spells, InitspellsFillsTheKindsAndLeavesTheRestEmpty) {
    // opponent is 1 when the kind acts on the other player and 0 when it acts on the caster.
    // synchronus is 1 for the kinds that keep their victim without a new piece while they act or
    // wait.
    struct row {
        int16_t size, cost[4], opponent, synchronus;
    };
    const row table[16] = {
        {4, {0, 0, 0, 0}, 0, 1},     {8, {0, 20, 0, 0}, 1, 1},    {14, {8, 0, 0, 0}, 0, 1},
        {8, {15, 15, 15, 15}, 1, 0}, {8, {15, 15, 15, 15}, 0, 0}, {4, {30, 30, 15, 10}, 1, 0},
        {4, {65, 65, 65, 65}, 0, 0}, {8, {0, 15, 0, 30}, 0, 0},   {4, {0, 15, 0, 15}, 1, 0},
        {8, {0, 0, 15, 0}, 1, 0},    {4, {5, 20, 5, 20}, 1, 0},   {12, {50, 50, 50, 50}, 1, 1},
        {10, {20, 0, 0, 0}, 1, 0},   {6, {5, 5, 5, 5}, 1, 0},     {6, {0, 0, 0, 10}, 1, 0},
        {4, {15, 15, 15, 15}, 1, 0},
    };
    // The tables have 30 entries and 16 kinds. Entries 16 to 29 are compared with a zeroed row and
    // must have null handlers, which is how an unused kind is recognised.
    for (int t = 0; t < 30; t++) {
        SCOPED_TRACE(t);
        const row r = t < 16 ? table[t] : row{};
        EXPECT_EQ(spell_size[t], r.size);
        for (int c = 0; c < 4; c++) EXPECT_EQ(spell_cost[t][c], r.cost[c]) << c;
        EXPECT_EQ(spell_white_or_black[t], r.opponent);
        EXPECT_EQ(spell_synchronus[t], r.synchronus);
        EXPECT_EQ(spell_init[t] != nullptr, t < 16);
        EXPECT_EQ(spell_update[t] != nullptr, t < 16);
        EXPECT_EQ(spell_draw[t] != nullptr, t < 16);
    }
}

// ---------------------------------------------------------------- casting

TEST_F(Spells, ApprovalAndCastingCheckEveryEnergyKind) {
    // glitter holds the specks expected after spell_check and spell_add have both run: five for
    // each meter that is short, none for a meter that is sufficient. With {65, 64, 65, 0} against
    // a cost of 65 each, meters 1 and 3 are short, which gives {0, 5, 0, 5}.
    struct testcase {
        const char *name;
        int16_t kind;
        uint16_t energy[4];
        typegamestat victimstate; // of the player the kind acts on
        bool accepted;
        int glitter[4]; // specks over each energy icon of the caster
    };
    const testcase cases[] = {
        {"exactly the cost", 1, {0, 20, 0, 0}, game_idle, true, {0, 0, 0, 0}},
        {"one unit short", 1, {9, 19, 9, 9}, game_idle, false, {0, 5, 0, 0}},
        {"every short kind glitters", 6, {65, 64, 65, 0}, game_idle, false, {0, 5, 0, 5}},
        {"kind 0 costs nothing", 0, {0, 0, 0, 0}, game_idle, true, {0, 0, 0, 0}},
        {"kind 0 while the caster is collapsing",
         0,
         {0, 0, 0, 0},
         game_collapsing,
         true,
         {0, 0, 0, 0}},
        {"kind 0 after the caster lost", 0, {0, 0, 0, 0}, game_over, false, {0, 0, 0, 0}},
        {"a victim that lost, without a sign", 1, {0, 20, 0, 0}, game_over, false, {0, 0, 0, 0}},
        {"a victim that lost, short energy still glitters",
         1,
         {0, 3, 0, 0},
         game_over,
         false,
         {0, 5, 0, 0}},
        {"an empty kind", 16, {100, 100, 100, 100}, game_idle, false, {0, 0, 0, 0}},
        {"kind 200 from a damaged level",
         200,
         {100, 100, 100, 100},
         game_idle,
         false,
         {0, 0, 0, 0}},
        {"kind -3 from a damaged level", -3, {100, 100, 100, 100}, game_idle, false, {0, 0, 0, 0}},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A kind outside 0 to 15 must not index the table, so player 1 stands in as its victim;
        // the cast is refused anyway. For kinds 0 and 6 the victim is the caster, so victimstate
        // is then set on player 0.
        const int victim = c.kind >= 0 && c.kind < 16 ? spell_white_or_black[c.kind] : 1;
        player[victim].gamestat = c.victimstate;
        memcpy(p0.energy, c.energy, sizeof p0.energy);
        p0.spellavailable[2] = c.kind;
        // The check must come before the cast. It sets the approval flag of the slot without
        // taking energy, so spell_add then decides on the same amounts; the other way round, the
        // payment would already have changed them.
        spell_check(&p0);
        EXPECT_EQ(p0.spell_approved[2], c.accepted ? 1 : 0);

        typespell *s = spell_add(0, c.kind);
        EXPECT_EQ(s != nullptr, c.accepted);
        EXPECT_EQ(glitters(0), std::vector<int>(c.glitter, c.glitter + 4));
        const int queued = (int)(kinds(p0.spellsqueuing).size() + kinds(p1.spellsqueuing).size());
        EXPECT_EQ(queued, c.accepted ? 1 : 0);
        // An accepted cast takes exactly the cost, for example 20 - 20 = 0, and a refused one
        // takes nothing. The cost table is read only in the accepted branch, so kinds 200 and -3
        // never index it.
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(p0.energy[k], c.accepted ? c.energy[k] - spell_cost[c.kind][k] : c.energy[k])
                << "energy " << k;
        if (s != nullptr) {
            // The returned pointer is the record in the victim's queue itself, not a separate
            // copy. It is in the list of the player the spell acts on, which need not be the
            // caster's.
            EXPECT_EQ(s, (typespell *)player[victim].spellsqueuing->current);
            EXPECT_EQ(s->_default.type, c.kind);
            EXPECT_EQ(s->_default.victim, victim);
        }
        TearDown();
    }
}

TEST_F(Spells, AKeyOverADamagedSlotDoesNothing) {
    p0.spellavailable[0] = 200;
    p0.spellavailable[1] = -3;
    // Full meters rule out lack of energy as the reason for the refusal, so the result depends on
    // the kind in the slot alone. That is also why no glitter may appear.
    for (uint16_t &e : p0.energy) e = 100;
    p1.gamestat = game_over;
    p0.gamestat = game_collapsing; // keeps the board still; its keys are read all the same
    p0.avalanchlevel = 1;
    for (int s = 0; s < 2; s++) kbint(keys[0].spell[s]);
    tick();
    EXPECT_EQ(p0.spell_approved[0], 0);
    EXPECT_EQ(p0.spell_approved[1], 0);
    EXPECT_EQ(effects, nullptr) << "neither glitter nor the burst of a cast";
    EXPECT_EQ(p0.spellsqueuing, nullptr);
    EXPECT_EQ(p1.spellsqueuing, nullptr);
    for (uint16_t e : p0.energy) EXPECT_EQ(e, 100);
}

// ---------------------------------------------------------------- the queue

TEST_F(Spells, CastspellsStartsWhatItCanAndHoldsTheVictimForSynchronousOnes) {
    // castspells gives 1 when it started something, or when a synchronous kind is still acting or
    // waiting on the player; otherwise 0. That is why a queued 13 behind another 13 gives 0, while
    // a queued 1 behind another 1 gives 1 although nothing starts.
    struct testcase {
        const char *name;
        std::vector<int16_t> queue; // cast on player 1, in this order
        int16_t inuse;              // a kind already acting on player 1 (-1: none)
        int16_t result;
        std::vector<int16_t> started, left;
    };
    const testcase cases[] = {
        {"nothing queued", {}, -1, 0, {}, {}},
        {"one spell", {13}, -1, 1, {13}, {}},
        {"two of one kind", {13, 13}, -1, 1, {13}, {13}},
        {"behind its own kind", {13}, 13, 0, {}, {13}},
        {"synchronous behind its own kind", {1}, 1, 1, {}, {1}},
        {"different kinds start together", {15, 13, 9}, -1, 1, {15, 13, 9}, {}},
        {"only the oldest of a kind", {9, 15, 9, 13}, -1, 1, {9, 15, 13}, {9}},
    };
    // The last case traced: the first 9 starts and marks its kind as in use, 15 starts, the second
    // 9 is passed over, and 13 still starts. The started list is 9, 15, 13 and one 9 is left, so a
    // waiting spell doesn't block other kinds behind it.
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int16_t k : c.queue) ASSERT_NE(cast(0, k), nullptr);
        // Only the flag is set, with no record in p1.spells, so whatever turns up in the started
        // list was put there by this call of castspells.
        if (c.inuse >= 0) p1.spellinuse[c.inuse] = 1;
        EXPECT_EQ(castspells(&p1), c.result);
        EXPECT_EQ(kinds(p1.spells), c.started);
        EXPECT_EQ(kinds(p1.spellsqueuing), c.left);
        for (int16_t k : c.started) EXPECT_EQ(p1.spellinuse[k], 1) << k;
        TearDown();
    }
}

TEST_F(Spells, ASpellOfAKindStartsOnlyAfterTheFirstIsRemoved) {
    // Two waterfalls: the second is paid at once, waits in the stack and keeps the victim
    // without a piece although it has not started.
    for (uint16_t &e : p0.energy) e = 40;
    // Each waterfall costs 20 of meter 1, so 40 goes to 20 and then to 0 before castspells has run
    // at all. Payment belongs to the cast and not to the start.
    ASSERT_NE(spell_add(0, 1), nullptr);
    ASSERT_NE(spell_add(0, 1), nullptr);
    EXPECT_EQ(p0.energy[1], 0);
    EXPECT_EQ(castspells(&p1), 1);
    EXPECT_EQ(p1.spellsinaction, 1);
    int frames = 0;
    // The call in each frame shows that the second spell can't slip in while the first acts, and
    // that the result stays 1. The limit of 1000 keeps a spell that doesn't end from hanging the
    // run.
    while (find(p1.spells, 1) != nullptr && frames < 1000) {
        EXPECT_EQ(castspells(&p1), 1) << "frame " << frames;
        EXPECT_EQ(kinds(p1.spellsqueuing), std::vector<int16_t>{1});
        updatespells(&p1);
        frames++;
    }
    // The water sinks one pixel per update from the top of row 8, the first visible one, to the
    // top of the last row: H - 9 rows of BH pixels. The extra one is the update that removes the
    // spell.
    EXPECT_EQ(frames, (H - 9) * BH + 1);
    EXPECT_EQ(p1.spellinuse[1], 0);
    EXPECT_EQ(p1.spellsinaction, 0);
    EXPECT_EQ(castspells(&p1), 1);
    EXPECT_EQ(kinds(p1.spells), std::vector<int16_t>{1});
    EXPECT_EQ(p1.spellsqueuing, nullptr);
}

TEST_F(Spells, TheNothingSpellEndsAtItsFirstUpdateAndLeavesThePictureAsItWas) {
    ASSERT_NE(spell_add(0, 0), nullptr);
    EXPECT_EQ(castspells(&p0), 1);
    EXPECT_EQ(p0.spellsinaction, 1);
    // Colour 0 blended at transparency 100 keeps the colour of pixel (0, 0) (its index comes
    // through the lookup table) and touches nothing else.
    std::vector<uint8_t> surface(64000, 77), before = surface;
    drawspells(&p0, surface.data());
    const typecolor c = screenpalette[77];
    EXPECT_EQ(surface[0], nearestcolor(c.red, c.green, c.blue));
    surface[0] = 77;
    EXPECT_TRUE(surface == before);
    updatespells(&p0);
    EXPECT_EQ(p0.spells, nullptr);
    EXPECT_EQ(p0.spellinuse[0], 0);
    EXPECT_EQ(p0.spellsinaction, 0);
    EXPECT_EQ(castspells(&p0), 0) << "the next piece may come";
}

TEST_F(Spells, DamagedRecordsInTheListsAreDroppedUnstarted) {
    // 16 lies inside the 30-entry tables but has null handlers, while -3 and 200 lie outside them,
    // so a test for null alone would not do. The draw and the update meet the bad record in the
    // acting list; afterwards neither list may hold one.
    for (int16_t kind : {-3, 16, 200}) {
        SCOPED_TRACE(kind);
        typedefaultspell bad{kind, 1};
        addnode(&bad, &p1.spellsqueuing, sizeof bad);
        addnode(&bad, &p1.spells, sizeof bad);
        std::vector<uint8_t> surface(64000, 77);
        drawspells(&p1, surface.data());
        updatespells(&p1);
        EXPECT_EQ(castspells(&p1), 0);
        EXPECT_EQ(p1.spellsqueuing, nullptr);
        EXPECT_EQ(p1.spells, nullptr);
        EXPECT_EQ(p1.spellsinaction, 0);
    }
}

// ---------------------------------------------------------------- drawing

typecolor palette[256];
// Distinct colours with exact black, blue and red, so that the named colours are known.
const typecolor *testpalette() {
    // The red part equals the index, so no two of these entries are alike; entry 200, for example,
    // is {200, 0, 100}. The three exact colours are written last because the loop would overwrite
    // them.
    for (int k = 0; k < 256; k++) palette[k] = {(uint8_t)k, (uint8_t)(k * 3 % 200), 100};
    palette[250] = {255, 0, 0};
    palette[251] = {0, 0, 255};
    palette[253] = {0, 0, 0};
    return palette;
}

// The icons are filled with 20 to 35 and the border image with 31. BLANK and MASKED are neither,
// so a pixel that differs from BLANK has been drawn on.
constexpr uint8_t BLANK = 7, MASKED = 254;

class SpellDrawing : public Spells {
  protected:
    void SetUp() override {
        Spells::SetUp();
        set_palettes(testpalette());
        // The fill names the kind: a pixel of value 33 belongs to the icon of kind 13. These
        // images belong to this fixture, and its TearDown deletes them before that of the base
        // class runs.
        for (int k = 0; k < 16; k++) generalinfo.spell_images[k] = makeframes(SW, SH, 20 + k);
        generalinfo.border_bottom = makeframes(BW, 4, 31);
        generalinfo.masked_color = MASKED;
        surface.assign(64000, BLANK);
    }
    void TearDown() override {
        for (typenode *&image : generalinfo.spell_images) frame_delete(&image);
        frame_delete(&generalinfo.border_bottom);
        Spells::TearDown();
    }
    // The surface is 320 by 200 bytes, row after row. There is no range check, so x must be 0 to
    // 319 and y 0 to 199.
    uint8_t at(int x, int y) const { return surface[y * 320 + x]; }
    // Pixels of a row changed from the blank surface.
    int changed(int y, int x0 = 0, int x1 = 319) const {
        // Both ends are included, so a whole field is asked for as X1 to X1 + W * BW - 1.
        int n = 0;
        for (int x = x0; x <= x1; x++) n += at(x, y) != BLANK;
        return n;
    }
    std::vector<uint8_t> surface;
};

TEST_F(SpellDrawing, TheStackIsCutAtTheLastIconThatFitsOnTheScreen) {
    for (int k = 0; k < 30; k++) ASSERT_NE(cast(0, 13), nullptr);
    drawstack(100, 5, p1.spellsqueuing, surface.data());
    // Icons at 5, 13, ..., 189; one at 197 would not end above line 200.
    for (int y = 5; y <= 196; y++) EXPECT_EQ(at(100, y), 20 + 13) << y;
    for (int y = 197; y < 200; y++) EXPECT_EQ(at(100, y), BLANK) << y;
    EXPECT_EQ(at(100, 4), BLANK);
    EXPECT_EQ(at(100 + SW, 50), BLANK);
}

TEST_F(SpellDrawing, TimedSpellsShowTheirIconAndTheSecondsLeftInTheirRow) {
    host_setroots(SPELLSTACK_TEST_DATADIR, nullptr);
    loadfonts();
    if (fonts[3].image['0'] == nullptr) GTEST_SKIP() << "no generated fonts";
    struct testcase {
        int16_t kind, row;
        uint16_t countdown;
        const char *text;
    };
    // The countdown runs in frames at 70 per second and the text is cut, not rounded: 8400 / 70
    // gives 120.0, 8399 / 70 = 119.99 shows 119.9, and 69 / 70 = 0.99 shows 0.9. Kinds 3 and 4
    // share row 0.
    const testcase cases[] = {
        {3, 0, 8400, "120.0"}, {4, 0, 8399, "119.9"}, {9, 1, 3150, "45.0"},
        {12, 2, 3149, "44.9"}, {13, 3, 75, "1.0"},    {14, 4, 69, "0.9"},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.kind);
        surface.assign(64000, BLANK);
        typespell s{};
        // The record lives on the stack and its handlers are called directly, without the queue.
        // So the kind and the victim, here player 1, must be filled in before the init function,
        // which changes that victim.
        s._default = {c.kind, 1};
        spell_init[c.kind](&s);
        *countdownof(&s) = c.countdown;
        spell_draw[c.kind](&s, surface.data());

        // The expected picture is built from scratch: a solid icon, and the text right after it,
        // three lines lower. Comparing the whole surface also finds pixels drawn in the wrong
        // place.
        std::vector<uint8_t> expect(64000, BLANK);
        const int x = generalinfo.spellstatus[1].x, y = generalinfo.spellstatus[1].y + c.row * SH;
        for (int j = 0; j < SH; j++) memset(&expect[(y + j) * 320 + x], 20 + c.kind, SW);
        myprintf((int16_t)(x + SW), (int16_t)(y + 3), 3, expect.data(), "%s", c.text);
        EXPECT_TRUE(surface == expect);
        setupplayer(1); // the start changed the victim
    }
    deletefonts();
}

TEST_F(SpellDrawing, TheSinkBlinksInItsLastTenSeconds) {
    board_fromtext(&p0.board, W, H, {});
    ASSERT_NE(cast(0, 7), nullptr);
    castspells(&p0);
    typespell *s = find(p0.spells, 7);
    ASSERT_NE(s, nullptr);
    // Row H lies just below the field, so this is the floor under the rightmost column, where the
    // sink opens.
    const int x = X0 + (W - 1) * BW, y = BOARDY + H * BH;
    for (uint16_t countdown : {8400, 700, 699, 665, 664, 630, 35, 34, 0}) {
        SCOPED_TRACE(countdown);
        surface.assign(64000, BLANK);
        s->sink.countdown = countdown;
        drawspells(&p0, surface.data());
        // Below 700 the picture is on in the lower half of each 70 frames. 699 leaves 69 and is
        // dark, 665 leaves 35 and is dark, 664 leaves 34 and is lit, 630 leaves 0 and is lit. 700
        // also leaves 0 but is dark, since the blinking hasn't begun.
        const bool lit = countdown < 700 && countdown % 70 < 35;
        EXPECT_EQ(at(x, y) != BLANK, lit);
        EXPECT_EQ(at(x + BW - 1, y + 3) != BLANK, lit);
        EXPECT_EQ(changed(y) + changed(y + 3), lit ? 2 * BW : 0);
    }
}

TEST_F(SpellDrawing, WaterLineAndFlame) {
    board_fromtext(&p1.board, W, H, {});
    ASSERT_NE(cast(0, 1), nullptr); // the waterfall acts on the opponent
    castspells(&p1);
    for (int k = 0; k < 30; k++) updatespells(&p1);
    drawspells(&p1, surface.data());
    // The water starts at the top of row 8 and sinks one pixel per update, so 30 updates put its
    // upper edge 30 lines lower. The icon of kind 1 is drawn once per column from there.
    const int wy = BOARDY + 8 * BH + 30;
    for (int i = 0; i < W; i++) EXPECT_EQ(at(X1 + i * BW, wy), 20 + 1) << i;
    EXPECT_EQ(at(X1, wy - 1), BLANK);
    EXPECT_EQ(at(X1, wy + SH), BLANK);

    surface.assign(64000, BLANK);
    ASSERT_NE(cast(0, 2), nullptr); // the fire tongue runs on the caster's own board
    castspells(&p0);
    for (int k = 0; k < 10; k++) updatespells(&p0);
    drawspells(&p0, surface.data());
    // The flame is a red line one pixel wide and one cell high on the bottom row. The counts check
    // that nothing else changed on its first line, nor on the lines just above and below it.
    const int fx = X0 + find(p0.spells, 2)->firetongue.x, fy = BOARDY + (H - 1) * BH;
    EXPECT_GT(fx, X0);
    for (int y = fy; y < fy + BH; y++) EXPECT_EQ(at(fx, y), red) << y;
    EXPECT_EQ(changed(fy), 1);
    EXPECT_EQ(changed(fy - 1) + changed(fy + BH), 0);
}

TEST_F(SpellDrawing, TheIceFrameHollowAroundAnOrdinaryPieceAndCutAtTheField) {
    ASSERT_NE(cast(0, 9), nullptr);
    castspells(&p1);
    const int top = BOARDY + 8 * BH; // the first visible line
    struct testcase {
        const char *name;
        int shapey, width, height, avalanch;
        int firstrow, lastrow; // lines with ice; firstrow > lastrow: none
    };
    // Ice needs a piece one wide and three high outside a chain. At 10 * BH + 3 it begins 2 * BH +
    // 3 lines below the first visible line and ends 3 * BH - 1 lines later. At 7 * BH its first
    // cell is still hidden, so ice starts at the visible edge and covers two cells.
    const testcase cases[] = {
        {"wholly in view", 10 * BH + 3, 1, 3, 0, top + 2 * BH + 3, top + 5 * BH + 2},
        {"coming into view", 7 * BH, 1, 3, 0, top, top + 2 * BH - 1},
        {"a falling group", 10 * BH, 3, 2, 0, 1, 0},
        {"a piece during a chain", 10 * BH, 1, 3, 1, 1, 0},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        surface.assign(64000, BLANK);
        p1.gamestat = game_piece;
        p1.avalanchlevel = (uint16_t)c.avalanch;
        p1.piece.shape.x = 4 * BW;
        p1.piece.shape.y = (int16_t)c.shapey;
        p1.piece.shape.width = (int8_t)c.width;
        p1.piece.shape.height = (int8_t)c.height;
        drawspells(&p1, surface.data());
        const int x1 = X1 + 4 * BW, y1 = BOARDY + c.shapey;
        for (int y = top - 5; y < 200; y++) {
            const int n = changed(y, X1, X1 + W * BW - 1);
            if (y < c.firstrow || y > c.lastrow) {
                EXPECT_EQ(n, 0) << y;
                continue;
            }
            // The first and last BH / 5 lines of the piece are iced over its full width. Between
            // them there is only a strip of BW / 5 on either side, so the blocks can still be
            // seen.
            const bool band = y - y1 < BH / 5 || y - y1 > 3 * BH - 1 - BH / 5;
            EXPECT_EQ(n, band ? BW : 2 * (BW / 5)) << y;
            EXPECT_NE(at(x1, y), BLANK) << y;
            EXPECT_NE(at(x1 + BW - 1, y), BLANK) << y;
        }
    }
}

// ---------------------------------------------------------------- board spells

// Runs the spells on a player until the kind has ended; returns the frames it lasted.
int runout(typeplayer *p, int16_t kind, int limit = 20000) {
    // The update that removes the spell is counted too. A spell that ends at its first update
    // gives 1, and one with a countdown of n gives n + 1. A result equal to the limit means it
    // didn't end. The board itself gets no tick here.
    int frames = 0;
    while (find(p->spells, kind) != nullptr && frames < limit) {
        updatespells(p);
        frames++;
    }
    return frames;
}

TEST_F(Spells, TheWaterfallRecoloursRowByRowAndSettlesAnIdleBoard) {
    struct testcase {
        const char *name;
        std::initializer_list<const char *> rows, after;
        typegamestat state;
    };
    // With two colours every new colour is 0, or 1 under a 0, and then 0 again beside a 1.
    const testcase cases[] = {
        {"two colours",
         {"11.#.....", "1111.....", "1111#...."},
         {"00.#.....", "1000.....", "0101#...."},
         game_collapsing},
        {"an empty board", {}, {}, game_idle},
    };
    // Two colours traced: the top row becomes 00. Below it column 0 is under a 0 and gets 1,
    // column 1 is beside that 1 and gets 0, and columns 2 and 3 have no 0 above and get 0. The
    // bottom row alternates to 0101. Empty and frozen cells keep their state.
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        p1.noofcolors = 2;
        board_fromtext(&p1.board, W, H, c.rows);
        // Starting from a copy gives the expected board the same set-up as the real one; only its
        // blocks are then replaced by the result text.
        typeboard expect = p1.board;
        board_fromtext(&expect, W, H, c.after);
        ASSERT_NE(cast(0, 1), nullptr);
        castspells(&p1);
        EXPECT_EQ(runout(&p1, 1), (H - 9) * BH + 1);
        EXPECT_EQ(board_totext(&p1.board, 8), board_totext(&expect, 8));
        EXPECT_EQ(p1.gamestat, c.state);
        TearDown();
    }
}

TEST_F(Spells, TheWaterfallHandsOutOnlyBlockColoursAtSixteenColours) {
    // manycolors can raise the count to 16; colours 14 and 15 would be frozen and empty cells.
    for (int i = 0; i < W; i++)
        for (int j = 8; j < H; j++) p1.board.blocks[i][j].color = (uint32_t)((i * 5 + j * 3) % 14);
    p1.noofcolors = 16;
    ASSERT_NE(cast(0, 1), nullptr);
    castspells(&p1);
    runout(&p1, 1);
    int changedcells = 0;
    for (int i = 0; i < W; i++)
        for (int j = 8; j < H; j++) {
            EXPECT_LT(p1.board.blocks[i][j].color, 14u) << i << "," << j;
            changedcells += (int)p1.board.blocks[i][j].color != (i * 5 + j * 3) % 14;
        }
    // With 14 possible colours a cell seldom gets its old one back, so well over half the visible
    // cells should differ. Without this count the test would also pass if the water did nothing.
    EXPECT_GT(changedcells, W * (H - 8) / 2) << "the water recoloured the board";
}

TEST_F(Spells, FireTonguesAlternateTheirDirectionPerPlayer) {
    // Each player's tongue starts at its side, and the next one from the other side.
    struct testcase {
        int16_t player;
        int16_t startx, dx;
    };
    const testcase cases[] = {
        {0, 0, 2000}, {1, W * BW - 1, -2000}, {0, W * BW - 1, -2000}, {1, 0, 2000}, {0, 0, 2000},
    };
    // There is no SetUp between the cases, because the direction has to carry over from one tongue
    // to the next. Player 0 goes right, left, right in cases 1, 3 and 5, and the tongues of player
    // 1 in between don't disturb that.
    for (const testcase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player << " from " << c.startx);
        typeplayer &v = player[c.player];
        board_fromtext(&v.board, W, H, {"123412341"});
        ASSERT_NE(cast(c.player, 2), nullptr);
        castspells(&v);
        typespell *s = find(v.spells, 2);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->firetongue.x, c.startx);
        EXPECT_EQ(s->firetongue.dx, c.dx);
        EXPECT_EQ(s->firetongue.row, H - 1);
        // Half way, the columns behind the flame are burnt and those ahead of it stand.
        while (s->firetongue.x / BW != W / 2) updatespells(&v);
        // The flame has just entered column 4, whose block still stands. Going right it has burnt
        // columns 0 to 3 and leaves 12341 in columns 4 to 8; going left it has burnt 8 to 5 and
        // leaves 12341 in columns 0 to 4.
        std::string row = board_totext(&v.board, H - 1);
        EXPECT_EQ(row, c.dx > 0 ? "....12341" : "12341....");
        EXPECT_GT(runout(&v, 2), 0);
        EXPECT_EQ(board_totext(&v.board, H - 1), ".........");
        EXPECT_EQ(v.spellsinaction, 0);
    }
}

TEST_F(Spells, TheFireTongueBurnsTheBottomRowAndWhatStoodOnItFalls) {
    p1.gamestat = game_over;
    board_fromtext(&p0.board, W, H, {"..2.3....", "1.3.1.2..", "2.1.3.0.1"});
    for (int i = 0; i < W; i++) p0.board.blocks[i][H - 1].powerup = 1;
    p0.energy[0] = 8;
    ASSERT_NE(spell_add(0, 2), nullptr);
    const uint32_t score = p0.score;
    int ticks = 0;
    bool fell = false;
    // The tick must come before the test: right after the cast the spell is only queued, so the
    // acting list is empty and the player idle, and a plain while loop would end at once.
    do {
        tick();
        fell |= p0.gamestat == game_piece;
        ticks++;
    } while ((p0.spells != nullptr || p0.gamestat != game_idle) && ticks < 1000);
    EXPECT_TRUE(fell) << "the blocks on the burnt row fell as a group";
    EXPECT_EQ(board_totext(&p0.board, H - 3), ".........\n..2.3....\n1.3.1.2..");
    EXPECT_EQ(p0.score, score) << "burnt blocks score nothing";
    EXPECT_EQ(generalinfo.flyingpower, nullptr) << "and release no power-up";
    EXPECT_EQ(p0.spellsinaction, 0);
}

TEST_F(Spells, TheColourSpellsChangeTheCountWithinTwoAndSixteen) {
    struct testcase {
        int16_t kind, before, during;
    };
    const testcase cases[] = {
        {3, 4, 7}, {3, 14, 16}, {3, 16, 16}, {4, 9, 6}, {4, 4, 2}, {4, 2, 2},
    };
    // Kind 3 adds three and kind 4 takes three, held between 2 and 16: 14 + 3 = 17 becomes 16, and
    // 4 - 3 = 1 becomes 2. The end must undo the real change and not always three, or 14 would
    // come back as 13.
    for (const testcase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " on " << c.before);
        SetUp();
        typeplayer &v = player[spell_white_or_black[c.kind]];
        v.noofcolors = c.before;
        ASSERT_NE(cast(0, c.kind), nullptr);
        castspells(&v);
        EXPECT_EQ(v.noofcolors, c.during);
        EXPECT_EQ(runout(&v, c.kind), 8400 + 1);
        EXPECT_EQ(v.noofcolors, c.before);
        TearDown();
    }
}

TEST_F(Spells, ExtraColoursFreezeWhenTheLastColourSpellEnds) {
    // Player 1 suffers manycolors (4 -> 7) and casts fewcolors on itself (7 -> 4).
    struct testcase {
        const char *name;
        bool withfew;
        int16_t firstend; // the kind that ends first
    };
    const testcase cases[] = {
        {"manycolors alone", false, 3},
        {"manycolors ends first", true, 3},
        {"fewcolors ends first", true, 4},
    };
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_NE(cast(0, 3), nullptr);
        castspells(&p1);
        if (c.withfew) {
            ASSERT_NE(cast(1, 4), nullptr);
            castspells(&p1);
        }
        // Seven colours are in play, and the victim goes back to four. Colours 4, 5 and 6 then no
        // longer exist and turn into frozen blocks, on the board, in the piece and in the preview;
        // 0 to 3 stay.
        board_fromtext(&p1.board, W, H, {"0123456.#"});
        p1.piece.shape.blocks[0][0].color = 6;
        p1.piece.shape.blocks[0][1].color = 2;
        p1.nextpiece[0].color = 5;
        p1.nextpiece[1].color = 3;

        *countdownof(find(p1.spells, c.firstend)) = 0;
        updatespells(&p1);
        // While the other colour spell still acts nothing freezes, whichever ends first. Even when
        // manycolors ends first, its extra colours stay until fewcolors has ended as well.
        const bool frozennow = !c.withfew;
        EXPECT_EQ(board_totext(&p1.board, H - 1), frozennow ? "0123###.#" : "0123456.#");
        EXPECT_EQ(p1.piece.shape.blocks[0][0].color, frozennow ? 14u : 6u);
        EXPECT_EQ(p1.nextpiece[0].color, frozennow ? 14u : 5u);
        // The two kinds add up to 7, so 7 - firstend is the one still acting: 4 after 3, and 3
        // after 4.
        if (c.withfew) {
            *countdownof(find(p1.spells, (int16_t)(7 - c.firstend))) = 0;
            updatespells(&p1);
            EXPECT_EQ(p1.noofcolors, 4);
            EXPECT_EQ(board_totext(&p1.board, H - 1), "0123###.#");
            EXPECT_EQ(p1.piece.shape.blocks[0][0].color, 14u);
            EXPECT_EQ(p1.nextpiece[0].color, 14u);
        }
        EXPECT_EQ(p1.piece.shape.blocks[0][1].color, 2u);
        EXPECT_EQ(p1.nextpiece[1].color, 3u);
        EXPECT_EQ(p1.spells, nullptr);
        TearDown();
    }
}

TEST_F(Spells, NopowersTakesTheBoardsPowerUpsOnly) {
    // The power-ups given below run from 0 to 3, so 0 is a value that has to be cleared as well. A
    // cell without one holds 255.
    board_fromtext(&p1.board, W, H, {"0123.....", "1230....."});
    for (int i = 0; i < 4; i++) p1.board.blocks[i][H - 1].powerup = (uint32_t)i;
    p1.piece.shape.blocks[0][0].powerup = 2;
    p1.nextpiece[0].powerup = 1;
    ASSERT_NE(cast(0, 5), nullptr);
    castspells(&p1);
    for (int i = 0; i < W; i++)
        for (int j = 0; j < H; j++) EXPECT_EQ(p1.board.blocks[i][j].powerup, 255u);
    EXPECT_EQ(p1.piece.shape.blocks[0][0].powerup, 2u);
    EXPECT_EQ(p1.nextpiece[0].powerup, 1u);
    EXPECT_EQ(runout(&p1, 5), 1);
}

TEST_F(Spells, RemoveallExplodesTheWholeBoardWithinThirtyFrames) {
    p1.gamestat = game_over;
    board_fromtext(&p0.board, W, H, {"..1#.....", "0123#1230", "#10323012"});
    p0.board.blocks[1][H - 1].powerup = 2;
    for (uint16_t &e : p0.energy) e = 65;
    ASSERT_NE(spell_add(0, 6), nullptr);
    tick(); // started
    EXPECT_EQ(p0.gamestat, game_idle);
    tick(); // its update marks every cell, and the collapse runs its first tick
    EXPECT_EQ(p0.gamestat, game_collapsing);
    EXPECT_EQ(p0.spells, nullptr);
    // Empty cells keep the countdown they were given.
    for (int i = 0; i < W; i++) {
        for (int j = 0; j < H - 3; j++) {
            EXPECT_GE(p0.board.blocks[i][j].countdown, 1u);
            EXPECT_LE(p0.board.blocks[i][j].countdown, 30u);
        }
    }
    for (int t = 0; t < 29; t++) tick(); // the 30th tick of a countdown of 30 explodes it
    EXPECT_EQ(board_totext(&p0.board, H - 3), ".........\n.........\n.........");
    // 17 coloured blocks score 2 each at chain level 0; a frozen one scores too when its own
    // countdown comes before a neighbour's explosion destroys it.
    EXPECT_GE(p0.score, 2u * 17);
    // The upper bound counts the three frozen blocks too: 17 + 3 = 20 blocks at 2 points each. The
    // score therefore lies between 34 and 40, depending on the random countdowns.
    EXPECT_LE(p0.score, 2u * 20);
    EXPECT_NE(generalinfo.flyingpower, nullptr) << "the power-up flies";
    for (int i = 0; i < W; i++) EXPECT_EQ(p0.board.blocks[i][H].color, 14u) << "floor stays";
}

TEST_F(Spells, TheSinkDrainsTheRightmostColumnUntilItCloses) {
    p1.gamestat = game_over;
    board_fromtext(&p0.board, W, H, {"1......23", "2......12"});
    ASSERT_NE(cast(0, 7), nullptr);
    tick();
    // Colour 15 in row H means an open floor, and 14 a closed one. The 3 and the 2 of the last
    // column fall out through the opening, while the 2 and the 1 beside them stay.
    EXPECT_EQ(p0.board.blocks[W - 1][H].color, 15u);
    EXPECT_EQ(p0.gamestat, game_piece) << "the column above the opening falls";
    int ticks = 0;
    while (p0.gamestat != game_idle && ticks++ < 500) tick();
    EXPECT_EQ(board_totext(&p0.board, H - 2), "1......2.\n2......1.");
    typespell *s = find(p0.spells, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sink.col, W - 1);
    // With 1 left, the first update still keeps the floor open and only the next one, which finds
    // 0, closes it. The cell must also become untouchable again, like the rest of the floor.
    s->sink.countdown = 1;
    updatespells(&p0);
    EXPECT_EQ(p0.board.blocks[W - 1][H].color, 15u);
    updatespells(&p0);
    EXPECT_EQ(p0.board.blocks[W - 1][H].color, 14u);
    EXPECT_EQ(p0.board.blocks[W - 1][H].untouchable, 1u);
    EXPECT_EQ(p0.spells, nullptr);
}

TEST_F(Spells, TheSealFillsTheOuterColumnsToTheTopOfTheField) {
    const int visible = H - 8;
    struct testcase {
        const char *name;
        std::initializer_list<const char *> rows;
        int height; // of the falling group; 0: nothing happens
    };
    const testcase cases[] = {
        {"an empty board", {}, visible},
        {"some columns started", {"2.......2", "12.....31", "13..4..42"}, visible - 2},
    };
    // In the second case columns 0 and 8 hold three blocks but columns 1 and 7 only two. The group
    // must be as high as the longest of its four stacks, so it is visible - 2. It starts wholly
    // above the board and needs ticks to come down.
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        p0.gamestat = game_over;
        board_fromtext(&p1.board, W, H, c.rows);
        ASSERT_NE(cast(0, 8), nullptr);
        tick();
        ASSERT_EQ(p1.gamestat, game_piece);
        EXPECT_EQ(p1.piece.shape.height, c.height);
        EXPECT_EQ(p1.piece.shape.width, W);
        EXPECT_EQ(p1.piece.shape.y, -c.height * BH);
        EXPECT_EQ(p1.piece.status, piece_falling);
        int ticks = 0;
        while (p1.gamestat == game_piece && ticks++ < 1000) tick();
        EXPECT_EQ(p1.gamestat, game_idle);
        for (int i : {0, 1, W - 2, W - 1})
            for (int j = 8; j < H; j++)
                EXPECT_NE(p1.board.blocks[i][j].color, 15u) << "column " << i << " row " << j;
        for (int j = 8; j < H - 3; j++)
            EXPECT_EQ(p1.board.blocks[4][j].color, 15u) << "the middle stays open";
        TearDown();
    }
}

TEST_F(Spells, ASealOnFullOuterColumnsLeavesTheVictimAlone) {
    board_fromtext(&p1.board, W, H, {});
    for (int j = 8; j < H; j++)
        for (int i : {0, 1, W - 2, W - 1}) p1.board.blocks[i][j] = cell_fromchar('#');
    // These values only stand for an earlier piece. After the seal, height 0 shows that no group
    // was built, the untouched y of 77 that none was placed, and the idle state that nothing will
    // fall.
    p1.piece.shape.width = 1;
    p1.piece.shape.height = 3;
    p1.piece.shape.y = 77;
    const std::string before = board_totext(&p1.board, 0);
    ASSERT_NE(cast(0, 8), nullptr);
    castspells(&p1);
    EXPECT_EQ(p1.gamestat, game_idle);
    EXPECT_EQ(p1.piece.shape.height, 0);
    EXPECT_EQ(p1.piece.shape.y, 77);
    EXPECT_EQ(board_totext(&p1.board, 0), before);
    EXPECT_EQ(runout(&p1, 8), 1);
}

// A player has one shape for whatever is falling, and both spells fill it at their start. Their
// kinds differ, so a single castspells starts both, and the group of the later one replaces that
// of the earlier.
TEST_F(Spells, SealAndAddrowStartedTogetherTheLaterOneFalls) {
    for (bool sealfirst : {true, false}) {
        SCOPED_TRACE(sealfirst ? "seal, then addrow" : "addrow, then seal");
        SetUp();
        board_fromtext(&p1.board, W, H, {"1.......2"});
        ASSERT_NE(cast(0, sealfirst ? 8 : 10), nullptr);
        ASSERT_NE(cast(0, sealfirst ? 10 : 8), nullptr);
        EXPECT_EQ(castspells(&p1), 1);
        EXPECT_EQ(p1.gamestat, game_piece);
        typeboard &shape = p1.piece.shape;
        EXPECT_EQ(shape.width, W);
        if (sealfirst) { // three full rows from the top of the hidden rows
            EXPECT_EQ(shape.height, 3);
            EXPECT_EQ(shape.y, 0);
            for (int i = 0; i < W; i++)
                for (int j = 0; j < 3; j++) EXPECT_EQ(shape.blocks[i][j].color, 14u);
        } else { // four frozen stacks hanging from above the board
            EXPECT_EQ(shape.height, H - 8);
            EXPECT_EQ(shape.y, -(H - 8) * BH);
            for (int i = 0; i < W; i++) {
                const bool outer = i < 2 || i > W - 3;
                EXPECT_EQ(shape.blocks[i][0].color, outer ? 14u : 15u) << i;
            }
            EXPECT_EQ(shape.blocks[0][H - 9].color, 15u) << "one shorter over a block";
            EXPECT_EQ(shape.blocks[1][H - 9].color, 14u);
        }
        TearDown();
    }
}

TEST_F(Spells, AddrowDropsThreeFrozenRows) {
    p0.gamestat = game_over;
    board_fromtext(&p1.board, W, H, {"1...2...3"});
    ASSERT_NE(cast(0, 10), nullptr);
    tick();
    EXPECT_EQ(p1.gamestat, game_piece);
    int ticks = 0;
    while (p1.gamestat == game_piece && ticks++ < 1000) tick();
    // The slab rests on the three blocks, then what hangs over the gaps falls on.
    EXPECT_EQ(board_totext(&p1.board, H - 4), "#...#...#\n#########\n#########\n1###2###3");
}

// ---------------------------------------------------------------- the exchange

class Exchange : public Spells {
  protected:
    void SetUp() override {
        Spells::SetUp();
        board_fromtext(&p0.board, W, H, {"1......1.", "11....111"});
        // The third argument describes the floor and opens it at column 0 of player 1, while that
        // of player 0 is closed. The difference lets the test see that the blocks change places
        // and the floors don't.
        board_fromtext(&p1.board, W, H, {"2.2.2.2.2"}, "________.");
        left = board_totext(&p0.board, 0);
        right = board_totext(&p1.board, 0);
    }
    // A frame of both players' spells, the left player's first, as the match runs them.
    void frame() {
        updatespells(&p0);
        updatespells(&p1);
    }
    std::string left, right;
};

TEST_F(Exchange, WaitsForBothPlayersIdleThenSwapsAndReturns) {
    ASSERT_NE(cast(0, 11), nullptr);
    EXPECT_EQ(castspells(&p1), 1);
    EXPECT_EQ(p1.spellsinaction, 1);
    // The hold is a spell of kind 0 queued on the caster with its kind already marked as in use.
    // So castspells can't start it, but as it is synchronous the result stays 1, and the caster
    // gets no piece until the exchange clears the mark.
    EXPECT_EQ(kinds(p0.spellsqueuing), std::vector<int16_t>{0}) << "the caster's hold";
    EXPECT_EQ(p0.spellinuse[0], 1);

    p0.gamestat = game_piece; // the caster's piece is still falling
    for (int k = 0; k < 20; k++) {
        frame();
        EXPECT_EQ(castspells(&p0), 1) << "the caster gets no piece";
    }
    EXPECT_EQ(p0.board.x, X0);
    EXPECT_EQ(p1.board.x, X1);

    p0.gamestat = game_idle;
    int frames = 0, swappedat = -1;
    while (p1.spells != nullptr && frames < 1000) {
        frame();
        frames++;
        if (swappedat < 0 && board_totext(&p0.board, 0) == right) {
            swappedat = frames;
            EXPECT_LE(p0.board.x, p1.board.x) << "each board carries the other's blocks back";
        }
        if (p1.spells != nullptr) {
            EXPECT_EQ(castspells(&p0), 1);
        }
    }
    // The boards move one pixel per frame towards each other and meet after half the distance.
    // There they take each other's blocks and go back the same way, which makes X1 - X0 frames
    // altogether.
    EXPECT_EQ(swappedat, (X1 - X0) / 2);
    EXPECT_EQ(frames, X1 - X0);
    EXPECT_EQ(p0.board.x, X0);
    EXPECT_EQ(p1.board.x, X1);
    EXPECT_EQ(p0.board.y, BOARDY);
    EXPECT_EQ(board_totext(&p0.board, 0), right);
    EXPECT_EQ(board_totext(&p1.board, 0), left);
    EXPECT_EQ(p1.board.blocks[0][H].color, 15u) << "the floors stay with their boards";
    EXPECT_EQ(p0.board.blocks[0][H].color, 14u);
    EXPECT_EQ(p1.spellsinaction, 0);

    EXPECT_EQ(p0.spellinuse[0], 0) << "the caster's hold is released";
    // Once released, the waiting spell of kind 0 can start at last. It ends at its first update,
    // and only then does castspells give 0 and let the caster play on.
    EXPECT_EQ(castspells(&p0), 1);
    updatespells(&p0);
    EXPECT_EQ(castspells(&p0), 0);
    EXPECT_EQ(p0.spellsinaction, 0);
}

TEST_F(Exchange, EndsWhenTheCasterHasLost) {
    ASSERT_NE(cast(0, 11), nullptr);
    castspells(&p1);
    // One pixel per frame puts the board at X0 + 30, short of the middle. The blocks therefore
    // haven't changed places when the caster loses, and the text must still be the old one.
    for (int k = 0; k < 30; k++) frame();
    EXPECT_EQ(p0.board.x, X0 + 30);
    p0.gamestat = game_over;
    frame(); // the last step of the slide comes before the end
    EXPECT_EQ(p1.spells, nullptr);
    EXPECT_EQ(p0.spellinuse[0], 0);
    EXPECT_EQ(p0.board.x, X0 + 31) << "the boards stay where they were";
    EXPECT_EQ(board_totext(&p0.board, 0), left);
}

TEST_F(Exchange, TwoExchangesCastAtEachOtherRunOneAfterTheOther) {
    // The second is cast some frames after the first has started (while it still runs).
    for (int lag : {0, 1, 20, 74, 75, 76, 149}) {
        SCOPED_TRACE(lag);
        SetUp();
        // The updates run before the casts, so a spell started in one step gets its first update
        // in the next. Both players need castspells, because each of them ends up with a hold that
        // must start and end.
        auto step = [this] {
            frame();
            castspells(&p0);
            castspells(&p1);
        };
        ASSERT_NE(cast(0, 11), nullptr);
        castspells(&p1);
        for (int k = 0; k < lag; k++) step();
        ASSERT_NE(cast(1, 11), nullptr);
        castspells(&p0);
        // The hold on player 0 blocks only kind 0, so the second exchange also joins the acting
        // list at once. It must wait there for its turn and not in the queue.
        ASSERT_EQ(kinds(p0.spells), std::vector<int16_t>{11});
        ASSERT_EQ(kinds(p1.spells), std::vector<int16_t>{11});
        int frames = 0;
        while ((p0.spells != nullptr || p1.spells != nullptr) && frames < 2000) {
            step();
            frames++;
        }
        EXPECT_LT(frames, 2000) << "both exchanges end";
        EXPECT_EQ(p0.board.x, X0);
        EXPECT_EQ(p1.board.x, X1);
        EXPECT_EQ(board_totext(&p0.board, 0), left) << "swapped twice";
        EXPECT_EQ(board_totext(&p1.board, 0), right);
        for (typeplayer *p : {&p0, &p1}) {
            EXPECT_EQ(p->spellinuse[0], 0);
            EXPECT_EQ(p->spellsinaction, 0);
            EXPECT_EQ(castspells(p), 0) << "both play on";
        }
        TearDown();
    }
}

// ---------------------------------------------------------------- control spells

TEST_F(Spells, NorotateAndReversekeysRestoreEveryKeyInEveryOrder) {
    const std::string own = keysof(p1);
    // norotate sets both rotation keys to 0. reversekeys swaps right with left and up with down,
    // and with both acting the swapped 75 77 remain beside the two zeros.
    const std::string reversed = "75 77 80 72", frozen = "77 75 0 0", both = "75 77 0 0";
    // Steps: N or R queues a spell and starts what is queued; n, r end one; "nr" or "rn" end
    // both in the same frame (the list order is the starting order).
    struct step {
        const char *action;
        std::string keys;
    };
    struct testcase {
        const char *name;
        std::vector<step> steps;
    };
    const testcase cases[] = {
        {"N R n r", {{"N", frozen}, {"R", both}, {"n", reversed}, {"r", own}}},
        {"N R r n", {{"N", frozen}, {"R", both}, {"r", frozen}, {"n", own}}},
        {"R N n r", {{"R", reversed}, {"N", both}, {"n", reversed}, {"r", own}}},
        {"R N r n", {{"R", reversed}, {"N", both}, {"r", frozen}, {"n", own}}},
        {"N R, same frame", {{"N", frozen}, {"R", both}, {"nr", own}}},
        {"R N, same frame", {{"R", reversed}, {"N", both}, {"nr", own}}},
        {"started together", {{"NR", both}, {"nr", own}}},
        {"started together, reversed first", {{"RN", both}, {"nr", own}}},
    };
    // Each end may undo only its own spell. If reversekeys put back the keys it found at its
    // start, the order N R n r would bring back the zeros after norotate had already ended.
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const step &s : c.steps) {
            SCOPED_TRACE(s.action);
            const std::string a = s.action;
            // The first letter tells a start from an end. All letters of a step are cast before
            // the single castspells, or have their countdown cleared before the single update, so
            // they take effect in the same frame.
            if (a[0] == 'N' || a[0] == 'R') {
                for (char k : a) ASSERT_NE(cast(0, k == 'N' ? 9 : 14), nullptr);
                castspells(&p1);
                updatespells(&p1); // one frame in action: no countdown has run out
            } else {
                for (char k : a) *countdownof(find(p1.spells, k == 'n' ? 9 : 14)) = 0;
                updatespells(&p1);
                for (char k : a) EXPECT_EQ(find(p1.spells, k == 'n' ? 9 : 14), nullptr);
            }
            EXPECT_EQ(keysof(p1), s.keys);
        }
        TearDown();
    }
}

TEST_F(Spells, FastpieceMultipliesTheSpeedsUpToTheLimitAndRestoresThem) {
    struct testcase {
        int16_t lsd, hsd, fastlsd, fasthsd;
    };
    const testcase cases[] = {
        {200, 2000, 2000, 10000},
        {MAXSPEED / 10 + 1, 3000, MAXSPEED, MAXSPEED},
        {1000, MAXSPEED / 5, 10000, MAXSPEED / 5 * 5},
        {1000, MAXSPEED / 5 + 1, 10000, MAXSPEED},
        {MAXSPEED, MAXSPEED, MAXSPEED, MAXSPEED},
    };
    // The low speed is taken times 10 and the high speed times 5, each held at MAXSPEED. 200 gives
    // 2000 and 2000 gives 10000. MAXSPEED / 5 is the largest high speed that stays within the
    // limit, and one more is cut.
    for (const testcase &c : cases) {
        SCOPED_TRACE(c.lsd);
        SetUp();
        p1.piece.lsd = c.lsd;
        p1.piece.hsd = c.hsd;
        ASSERT_NE(cast(0, 12), nullptr);
        castspells(&p1);
        EXPECT_EQ(p1.piece.lsd, c.fastlsd);
        EXPECT_EQ(p1.piece.hsd, c.fasthsd);
        // The end must put back the speeds noted at the start. Dividing by 10 would give 0 from
        // this 5, and would also miss the old value wherever the limit had cut the product.
        p1.piece.lsd = 5; // a speed-up meanwhile is undone
        EXPECT_EQ(runout(&p1, 12), 3150 + 1);
        EXPECT_EQ(p1.piece.lsd, c.lsd);
        EXPECT_EQ(p1.piece.hsd, c.hsd);
        TearDown();
    }
}

TEST_F(Spells, RaspTakesFiftyFromEveryMeter) {
    const uint16_t before[4] = {30, 100, 50, 51};
    memcpy(p1.energy, before, sizeof before);
    ASSERT_NE(cast(0, 15), nullptr);
    castspells(&p1);
    // The meters are unsigned, so one with less than 50 must stop at 0: taking 50 from 30 directly
    // would wrap round to a huge value. 51 leaves 1.
    EXPECT_EQ(p1.energy[0], 0);
    EXPECT_EQ(p1.energy[1], 50);
    EXPECT_EQ(p1.energy[2], 0);
    EXPECT_EQ(p1.energy[3], 1);
    EXPECT_EQ(runout(&p1, 15), 1);
}

TEST_F(Spells, ASecondHidenextHidesThePreviewAgainAtTheNextIdleMoment) {
    // The victim is the CPU and plays on while the preview is hidden.
    p0.gamestat = game_over;
    p1.controller = 0;
    ASSERT_NE(cast(0, 13), nullptr);
    ASSERT_NE(cast(0, 13), nullptr);
    tick();
    EXPECT_EQ(p1.nextpieceon, 0);
    // The second spell waits because its kind is in use. The queue is looked at when the victim is
    // idle, so after the first ends, the preview stays visible for the rest of the current piece.
    EXPECT_EQ(kinds(p1.spellsqueuing), std::vector<int16_t>{13});
    while (p1.gamestat != game_piece) tick();
    for (int k = 0; k < 5; k++) tick();
    ASSERT_EQ(p1.gamestat, game_piece);
    *countdownof(find(p1.spells, 13)) = 0;
    tick();
    EXPECT_EQ(p1.nextpieceon, 1) << "the first has ended";
    int ticks = 0;
    while (p1.gamestat != game_idle && ticks++ < 2000) {
        EXPECT_EQ(p1.nextpieceon, 1);
        tick();
    }
    tick();
    EXPECT_EQ(p1.nextpieceon, 0) << "the second has started";
    EXPECT_EQ(p1.spellsqueuing, nullptr);
}

// The blocks of a piece after `rot` rotate-down presses (new top = old bottom).
std::string rotated(std::string cells, int rot) {
    // One press brings the bottom block to the top and moves the others down: 012 becomes 201,
    // then 120, and after three presses 012 again.
    for (int k = 0; k < rot; k++) cells = std::string{cells[2], cells[0], cells[1]};
    return cells;
}

TEST_F(Spells, ACpuVictimPlaysItsPlanUnderReversedOrFrozenKeys) {
    for (int16_t kind : {14, 9}) {
        SCOPED_TRACE(kind);
        SetUp();
        p0.gamestat = game_over;
        p1.controller = 0;
        ASSERT_NE(cast(0, kind), nullptr);
        tick();
        ASSERT_EQ(kinds(p1.spells), std::vector<int16_t>{kind});
        int pieces = 0, moved = 0, turned = 0;
        // The inner loop counts on the same t, so 3000 ticks are the budget for all the pieces of
        // a kind together and a stuck game still ends.
        for (int t = 0; t < 3000 && pieces < 10; t++) {
            const typegamestat before = p1.gamestat;
            tick();
            // Going from idle to piece within one tick marks a piece that has just come. Only then
            // do its cells still have their first order and its plan belong to it, so all other
            // ticks are passed over.
            if (before != game_idle || p1.gamestat != game_piece) continue;
            // A new piece and the CPU's plan for it.
            const int col = p1.playerai.col, rot = p1.playerai.rotate;
            std::string cells;
            for (int k = 0; k < 3; k++) cells += cell_char(p1.piece.shape.blocks[0][k]);
            // A new piece comes in at column W / 2, so another target column means the plan needs
            // a sideways move. These counts make sure the test doesn't pass on plans that press no
            // keys.
            moved += col != W / 2;
            turned += rot != 0;
            // Where the piece stands once dropped, or in its last tick of rest, is final.
            int lastcol = -1;
            std::string last;
            // The place and the cells are noted before each tick, since after the last one the
            // piece no longer exists. A dropped piece can't be steered any more, so the loop can
            // stop there.
            while (p1.gamestat == game_piece && t++ < 3000) {
                lastcol = p1.piece.shape.x / BW;
                last.clear();
                for (int k = 0; k < 3; k++) last += cell_char(p1.piece.shape.blocks[0][k]);
                if (p1.piece.status == piece_falling) break;
                tick();
            }
            EXPECT_EQ(lastcol, col) << "piece " << pieces;
            EXPECT_EQ(last, rotated(cells, rot)) << "piece " << pieces;
            pieces++;
        }
        EXPECT_EQ(pieces, 10);
        EXPECT_GT(moved, 0) << "some plans moved the piece";
        if (kind == 14) {
            EXPECT_GT(turned, 0) << "some plans turned it";
        } else {
            // The computer player has to allow for the frozen keys in its planning: a plan with a
            // turn could not be carried out and the piece would end up different from what was
            // intended.
            EXPECT_EQ(turned, 0) << "no plan turns a frozen piece";
        }
        TearDown();
    }
}

// ---------------------------------------------------------------- whole matches

// Two CPU players, every spell kind in some slot over the matches, full meters at the start.
TEST(SpellsMatch, CpuAgainstCpuWithEverySpellRunsToItsEndAndFreesEverything) {
    if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    scratchdir home("spells");
    host_setroots(SPELLSTACK_TEST_DATADIR, home.dir.c_str());
    endgraphx(); // initall starts the display itself
    initall();

    const int16_t slots[][2][5] = {
        {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
        {{11, 12, 13, 14, 15}, {0, 11, 9, 14, 1}},
        {{10, 8, 11, 7, 2}, {3, 5, 12, 13, 15}},
    };
    bool seen[16] = {};
    // The first two sets together hold each kind from 0 to 15, and the third brings some of them
    // together in other pairings. Each set is played with two seeds, which makes six matches.
    for (const auto &set : slots) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << "slots from " << set[0][0] << ", seed " << seed);
            // The count is taken before level_init and compared after level_end and player_init,
            // so whatever a match allocates has to be freed by then, including spells still acting
            // or waiting at its end.
            const int32_t before = allocation;
            generalinfo.gametype = 0;
            for (int p = 0; p < 2; p++) {
                typeplayer &pl = player[p];
                pl.controller = 0;
                pl.playerai.level = (int16_t)(p == 0 ? 2 : 4);
                pl.noofcolors = 5;
                pl.piece.lsd = 220;
                pl.piece.hsd = 3600;
                pl.piece.fa = 380;
                for (int s = 0; s < 5; s++) pl.spellavailable[s] = set[p][s];
                for (uint16_t &e : pl.energy) e = 100;
                pl.score = 0;
            }
            level_init();
            // Seeding after level_init lets the frames of the match start from a known random
            // state, however many numbers the set-up drew.
            mysrand(seed);
            long frames = 0;
            int16_t result = 0;
            // The limit stands for about 47 minutes of play at 70 frames per second, so a match
            // that reaches it is taken as one that doesn't end.
            for (; frames < 200000 && result == 0; frames++) {
                updateall();
                drawall();
                result = level_result();
                // The acting lists are read after each frame. A spell that ends at its first
                // update is still noticed, as it stays in the list from the frame it starts to the
                // next.
                for (const typeplayer &pl : player)
                    for (const typenode *n = pl.spells; n != nullptr; n = n->next)
                        seen[((const typespell *)n->current)->type] = true;
            }
            EXPECT_NE(result, 0) << "the match ended, after " << frames << " frames";
            level_end();
            // The next match's set-up empties the players' spell lists.
            for (typeplayer &pl : player) player_init(&pl);
            EXPECT_EQ(allocation, before);
        }
    }
    for (int k = 0; k < 16; k++) EXPECT_TRUE(seen[k]) << "kind " << k << " acted";
}

} // namespace
