// Particles: the removal rule, the 1000 limit, the motion step, the creation spreads and
// colours, the animations, the sparkle sheet, and the pixels each kind draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/effects.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace {

// Shared by the whole Effects suite and empty until SetUpTestSuite fills it, so no directory is
// created during static initialisation. It is released after endgraphx, once the graphics side has
// shut down.
std::unique_ptr<scratchdir> tempdir;

// Walks the list from its head and returns pointers to the particles themselves, not copies. Tests
// can therefore change a particle through the result, but a pointer is good only until that
// particle is removed. The order is that of the list, which the star and shine test relies on to
// match particle k with angle k.
std::vector<typeeffect *> live() {
    std::vector<typeeffect *> out;
    for (typenode *n = effects; n != nullptr; n = n->next) out.push_back((typeeffect *)n->current);
    return out;
}

// A still particle of a kind (no speed, no gravity), made by hand.
typeeffect still(effecttype type, int x, int y, int timeout) {
    typeeffect e;
    // The kinds share storage: a value written through one view, such as type, is read back
    // through another, such as _default.type. Clearing the whole record first leaves speed,
    // gravity, phases and shape at 0 whichever view a test reads.
    memset(&e, 0, sizeof e);
    e.type = type;
    e._default.x = (int16_t)x;
    e._default.y = (int16_t)y;
    e._default.timeout = (int16_t)timeout;
    return e;
}

// The palette is a grey ramp turned round: index k is (255 - k) grey, so black is 255 and
// white is 0, and colour matching reads back what it blends.
void setgreypalette() {
    typecolor pal[256];
    for (int k = 0; k < 256; k++)
        pal[k] = {(uint8_t)(255 - k), (uint8_t)(255 - k), (uint8_t)(255 - k)};
    // Once this is installed the global black reads 255, which the colour tests need for their
    // "black" rows to mean anything.
    set_palettes(pal);
}

// The screen is started once for the suite, while palette, random seed and pictures are set again
// for each test. A test that wants to watch initeffects work must call endeffects first, because
// SetUp has already run it.
class Effects : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        EXPECT_TRUE(startheadless());
        tempdir = std::make_unique<scratchdir>("effects");
        // No "images\sparkle.pcx" here: the pictures are cut from the back buffer as it is.
        host_setroots(tempdir->dir.c_str(), tempdir->dir.c_str());
        initgraphx();
        generatesines();
    }
    static void TearDownTestSuite() {
        endgraphx();
        tempdir.reset();
    }
    void SetUp() override {
        setgreypalette();
        // A fixed seed makes the random angles, speeds and colours of a test the same whether it
        // runs alone or after others.
        mysrand(7);
        initeffects();
    }
    // Particles go first, then the pictures. The sheet test ends with its own endeffects, so the
    // call here can be the second in a row and has to cope with pictures already given back.
    void TearDown() override {
        removealleffects();
        endeffects();
    }
};

// --- The removal rule ---

TEST_F(Effects, RemovedWhenLeavingTheRectangleOrTimedOut) {
    struct Case {
        int x, y, timeout, dx;
        int updateskept; // updates after which it is still alive
    } cases[] = {
        {160, 100, 0, 0, 0}, // timeout 0 inside: gone at the first update, never drawn
        {160, 100, 5, 0, 5}, // drawn for timeout + 1 frames
        {4, 100, 3, 0, 3},   {3, 100, 50, 0, 0}, // x = 4 stays, x = 3 goes whatever its timeout
        {315, 100, 3, 0, 3}, {316, 100, 50, 0, 0}, {160, 4, 3, 0, 3},      {160, 3, 50, 0, 0},
        {160, 195, 3, 0, 3}, {160, 196, 50, 0, 0}, {5, 100, 50, -1024, 1}, // the test follows the
                                                                           // move: 5 -> 4 stays, 4
                                                                           // -> 3 goes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "x " << c.x << " y " << c.y << " timeout " << c.timeout);
        removealleffects();
        typeeffect e = still(_bullet, c.x, c.y, c.timeout);
        // Speed is in 1/1024 pixel per update, so -1024 is exactly one pixel to the left each
        // time.
        e._default.dx = (int16_t)c.dx;
        ASSERT_NE(effect_add(&e), nullptr);
        int kept = 0;
        // An update counts only if the particle is still there afterwards: with timeout 5, updates
        // 1 to 5 count and the sixth removes it, giving 5. The cap of 200 ends the loop if a
        // particle is never removed.
        while (noofeffects > 0 && kept < 200) {
            updateeffects();
            if (noofeffects > 0) kept++;
        }
        EXPECT_EQ(kept, c.updateskept);
        EXPECT_EQ(effects, nullptr);
    }
}

TEST_F(Effects, NoMoreThanAThousandLive) {
    // Taken before the first particle exists, so the comparison at the end shows that removing a
    // full list gives back everything that adding took.
    const int32_t before = allocation;
    // Asks for 200 more than fit. The surplus is dropped without an error, and the counter is then
    // checked against the real length of the list.
    bullet_add(160, 100, 0, 360, 9, 1200);
    EXPECT_EQ(noofeffects, 1000);
    EXPECT_EQ(live().size(), 1000u);
    typeeffect e = still(_bullet, 160, 100, 10);
    EXPECT_EQ(effect_add(&e), nullptr);

    // Only this one can leave in the next update: the others start at the middle of the screen,
    // move about 2.4 pixels at most and have timeouts of 50 or more. The count must therefore be
    // exactly 999, which frees one place.
    live()[0]->_default.x = 0; // leaves the screen at the next update
    updateeffects();
    EXPECT_EQ(noofeffects, 999);
    typeeffect *copy = effect_add(&e);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->_default.timeout, 10);
    EXPECT_EQ(noofeffects, 1000);

    removealleffects();
    EXPECT_EQ(noofeffects, 0);
    EXPECT_EQ(allocation, before);
}

TEST_F(Effects, KindsWithoutARecordAreRefused) {
    // A refusal shows as a null result with the count still 0, so callers have to check the
    // pointer before they use it.
    typeeffect e = still((effecttype)7, 160, 100, 10);
    EXPECT_EQ(effect_add(&e), nullptr);
    EXPECT_EQ(noofeffects, 0);
}

// --- Motion ---

TEST_F(Effects, DefaultUpdateCarriesTheFractionAndFloors) {
    // d, a and phase are speed, acceleration and carried fraction in 1/1024 pixel. The
    // acceleration is added before the move: with 500, 100 and 500 the speed becomes 600, the
    // phase 1100, which is one pixel and 76 left over. Using the old speed would give 1000 and no
    // move at all.
    struct Case {
        int d, a, phase;
        int moved, phaseafter, dafter;
    } cases[] = {
        {1024, 0, 0, 1, 0, 1024},        {500, 100, 500, 1, 76, 600},
        {-1, 0, 0, -1, 1023, -1}, // an arithmetic shift: a step back, not a truncation to 0
        {-1024, -1024, 0, -2, 0, -2048}, {0, 60, 1000, 1, 36, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "d " << c.d << " a " << c.a << " phase " << c.phase);
        typedefault p;
        memset(&p, 0, sizeof p);
        p.x = 100, p.y = 50;
        // Both axes get the same values, so a single expected row covers x and y and catches an
        // axis handled differently.
        p.dx = p.dy = (int16_t)c.d;
        p.ax = p.ay = (int16_t)c.a;
        p.phasex = p.phasey = (int16_t)c.phase;
        default_update(&p);
        EXPECT_EQ(p.x, 100 + c.moved);
        EXPECT_EQ(p.y, 50 + c.moved);
        EXPECT_EQ(p.phasex, c.phaseafter);
        EXPECT_EQ(p.phasey, p.phasex);
        EXPECT_EQ(p.dx, c.dafter);
        EXPECT_EQ(p.dy, c.dafter);
    }
}

// --- Creation ---

TEST_F(Effects, StarsAndShinesSpreadTheirAnglesEvenly) {
    // The angles match a whole-number step worked out afresh for each particle, as the arc left
    // divided by the particles left. For 0 to 180 with seven: 180/7 = 25, 155/6 = 25, 130/5 = 26,
    // then 26 each time, hence 0, 25, 50, 76, 102, 128, 154. The end angle itself gets no
    // particle.
    struct Case {
        int16_t angle1, angle2;
        std::vector<int> angles;
    } cases[] = {
        {0, 360, {0, 45, 90, 135, 180, 225, 270, 315}},
        {30, 90, {30}}, // one particle leaves at angle1
        {0, 180, {0, 25, 50, 76, 102, 128, 154}},
    };
    for (const Case &c : cases) {
        for (bool stars : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << (stars ? "stars " : "shines ") << c.angle1 << ".." << c.angle2);
            removealleffects();
            int16_t n = (int16_t)c.angles.size();
            if (stars)
                star_add(160, 100, c.angle1, c.angle2, 9, n);
            else
                shine_add(160, 100, c.angle1, c.angle2, 9, n);
            std::vector<typeeffect *> all = live();
            ASSERT_EQ(all.size(), c.angles.size());
            for (size_t k = 0; k < all.size(); k++) {
                const typedefault &p = all[k]->_default;
                // The expected speeds repeat the same float product and the same cut to int16_t,
                // so they can be compared exactly. The minus sign for dy is there because y grows
                // downwards: a positive sine has to move the particle up.
                EXPECT_EQ(p.dx, (int16_t)(mycos((int16_t)c.angles[k]) * 1800.0f)) << k;
                EXPECT_EQ(p.dy, (int16_t)(mysin((int16_t)c.angles[k]) * -1800.0f)) << k;
                EXPECT_EQ(p.ax, 0);
                EXPECT_EQ(p.ay, stars ? 0 : 60); // stars do not fall, shines do
                EXPECT_GE(p.timeout, 50);
                EXPECT_LT(p.timeout, 100);
                EXPECT_EQ(p.color, 9);
                if (stars) {
                    EXPECT_EQ(all[k]->bullet.shape, 1);
                    // The phase is a countdown to the next change of shape. It starts at 25 for
                    // stars and 10 for shines, which agrees with the first changes at updates 26
                    // and 11 in the animation test.
                    EXPECT_EQ(all[k]->bullet.phaseshape, 25);
                } else {
                    EXPECT_EQ(all[k]->shine.shape, 1);
                    EXPECT_EQ(all[k]->shine.phaseshape, 10);
                    EXPECT_EQ(all[k]->shine.length, 4);
                }
            }
        }
    }
}

TEST_F(Effects, BulletsAndBubblesFlyWithinTheirAnglesAndFall) {
    // Angle and speed are random here, so only bounds are checked. The shape of a bubble is read
    // through the bullet view, which works because the two keep it in the same place.
    for (effecttype kind : {_bullet, _bubble}) {
        SCOPED_TRACE(kind == _bullet ? "bullets" : "bubbles");
        removealleffects();
        if (kind == _bullet)
            bullet_add(160, 100, 10, 170, 9, 200);
        else
            bubble_add(160, 100, 10, 170, 9, 200);
        for (typeeffect *e : live()) {
            const typedefault &p = e->_default;
            EXPECT_EQ(p.type, kind);
            EXPECT_EQ(p.ay, 60);
            EXPECT_LE(p.dy, 0); // every angle of 10..170 points up
            double speed = std::hypot((double)p.dx, (double)p.dy);
            EXPECT_LT(speed, 2501.0);
            EXPECT_GE(p.timeout, 50);
            EXPECT_LT(p.timeout, 100);
            EXPECT_TRUE(e->bullet.shape == 0 || e->bullet.shape == 1);
        }
    }
}

// bullet_add, star_add and shine_add pick random colours for 0; bubble_add and glitter_add for
// black (here palette index 255), glitter a light one.
TEST_F(Effects, RandomColoursFollowTheirOwnSignal) {
    // The rows below write black as the literal 255. With another palette they would test an
    // ordinary colour, so the test stops here if that does not hold.
    ASSERT_EQ(black, 255);
    // The lambdas capture nothing, so they convert to plain function pointers. distinct is a lower
    // bound when above 1, set well under the 60 particles made because random picks repeat.
    struct Case {
        const char *name;
        void (*add)(uint8_t color);
        uint8_t color;
        size_t distinct; // 1: every particle has the colour given
    } cases[] = {
        {"bullet 0", [](uint8_t c) { bullet_add(160, 100, 0, 360, c, 60); }, 0, 10},
        {"bullet black", [](uint8_t c) { bullet_add(160, 100, 0, 360, c, 60); }, 255, 1},
        {"star 0", [](uint8_t c) { star_add(160, 100, 0, 360, c, 60); }, 0, 10},
        {"shine 0", [](uint8_t c) { shine_add(160, 100, 0, 360, c, 60); }, 0, 10},
        {"bubble black", [](uint8_t c) { bubble_add(160, 100, 0, 360, c, 60); }, 255, 10},
        {"bubble 0", [](uint8_t c) { bubble_add(160, 100, 0, 360, c, 60); }, 0, 1},
        // Light colours of a grey ramp: a handful of greys from 128 up.
        {"glitter black", [](uint8_t c) { glitter_add(150, 90, 20, 20, c, 60); }, 255, 4},
        {"glitter 0", [](uint8_t c) { glitter_add(150, 90, 20, 20, c, 60); }, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removealleffects();
        c.add(c.color);
        std::set<int> colours;
        for (typeeffect *e : live()) colours.insert(e->_default.color);
        if (c.distinct > 1) {
            EXPECT_GE(colours.size(), c.distinct);
        } else {
            EXPECT_EQ(colours, std::set<int>{c.color});
        }
    }
    // The set above shows variety but not lightness. On the reversed ramp index 127 is grey 128,
    // so an index of 127 or less means a grey of 128 or more.
    removealleffects();
    glitter_add(150, 90, 20, 20, black, 100);
    for (typeeffect *e : live()) EXPECT_LE(e->_default.color, 127) << "a light grey";
}

// A headless set-up that makes a glitter before any screen exists: no colour lookup table, an
// all-zero palette, and a block colour of 0, which is black before any palette is installed.
// The light colour is then found by the full search.
TEST(EffectsWithoutScreen, GlitterWithoutALookupTable) {
    // Outside the fixture on purpose, as the suite set-up would create a screen. In the default
    // order this runs after the Effects suite has ended, so it also depends on endgraphx leaving
    // the table pointer null.
    ASSERT_EQ(colors_lookuptable, nullptr);
    // The palette and black are globals that outlive this test, so both are saved here and put
    // back at the end.
    typecolor saved[256];
    memcpy(saved, screenpalette, sizeof saved);
    memset(screenpalette, 0, sizeof screenpalette);
    const uint8_t savedblack = black;
    black = 0;
    mysrand(7);
    static uint8_t sheet[64000]; // the kinds registered, the sparkle sheet read somewhere
    // The back buffer is lent only while initeffects cuts the pictures from it. It is null again
    // before glitter_add, which must manage without it.
    backbuffer = sheet;
    initeffects();
    backbuffer = nullptr;
    glitter_add(150, 90, 20, 20, 0, 10);
    EXPECT_EQ(live().size(), 10u);
    // All 256 palette entries are equal and so equally near to any light colour. The order of the
    // search alone decides the winner, and 255 pins that order.
    for (typeeffect *e : live()) EXPECT_EQ(e->_default.color, 255) << "the search's first entry";
    removealleffects();
    endeffects();
    black = savedblack;
    memcpy(screenpalette, saved, sizeof saved);
}

TEST_F(Effects, GlitterStartsInsideItsBoxAndSwingsFromTheCentre) {
    struct Case {
        int16_t width;
    } cases[] = {{1}, {2}, {9}, {10}, {80}, {120}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width);
        removealleffects();
        glitter_add(100, 60, c.width, 12, 9, 40);
        for (typeeffect *e : live()) {
            const typeglitter &g = e->glitter;
            // Halves are rounded down: width 9 puts the centre at 104, width 1 at 100, the left
            // edge itself.
            EXPECT_EQ(g.cx, 100 + c.width / 2);
            EXPECT_GE(g.x, 100);
            // The last column of the box is not used as a start: width 10 gives 100 to 108. The
            // max keeps the bound at 100 for width 1, where width - 2 is negative.
            EXPECT_LE(g.x, 100 + std::max(0, c.width - 2));
            EXPECT_GE(g.y, 60);
            EXPECT_LT(g.y, 72);
            EXPECT_EQ(g.dy, -1000);
            EXPECT_EQ(g.omegasquared, 20);
            EXPECT_GE(g.dx, 0);
            if (c.width == 1) {
                EXPECT_EQ(g.x, 100);
                EXPECT_EQ(g.dx, 0); // the bracket is 0
            }
            // The sideways speed follows from the start offset: the square root of (width squared
            // / 4 - offset squared) * 20. At width 10 a speck at the centre gets sqrt(25 * 20),
            // cut to 22, and one at the left edge gets 0. At width 80 the product is at most
            // 32000, within int16_t; at 120 it can reach 72000, and there only the sign of dx is
            // checked.
            if (c.width <= 80) {
                int offset = g.x - g.cx;
                int expected =
                    (int)std::sqrt((double)((c.width * c.width / 4 - offset * offset) * 20));
                EXPECT_EQ(g.dx, expected);
            }
        }
    }
}

TEST_F(Effects, SparkleRowsStayOnTheSheet) {
    // Colour 14 asks for random rows. The other values from 8 up keep their low three bits: 8
    // gives row 0, 13 gives 5, 15 gives 7. Without that they would index past the eight rows of
    // pictures.
    struct Case {
        uint8_t color;
        std::set<int> rows; // empty: several rows at random
    } cases[] = {
        {3, {3}}, {0, {0}}, {7, {7}}, {14, {}}, {8, {0}}, {13, {5}}, {15, {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "colour " << (int)c.color);
        removealleffects();
        sparkle_add(100, 50, 20, 10, c.color, 60);
        std::set<int> rows;
        for (typeeffect *e : live()) {
            const typesparkle &s = e->sparkle;
            // For a sparkle, color holds a row of the sheet and not a palette index.
            rows.insert(s.color);
            EXPECT_GE(s.x, 100);
            EXPECT_LT(s.x, 120);
            EXPECT_GE(s.y, 50);
            EXPECT_LT(s.y, 60);
            EXPECT_EQ(s.dx, 0);
            EXPECT_EQ(s.ay, 0);
            EXPECT_EQ(s.shape, 0);
        }
        if (c.rows.empty()) {
            EXPECT_GT(rows.size(), 4u);
            EXPECT_LE(*rows.rbegin(), 7);
        } else {
            EXPECT_EQ(rows, c.rows);
        }
    }
}

// --- Animations ---

TEST_F(Effects, PicturesChangeOnTheirOwnBeats) {
    // The update counts are totals since creation and must rise within a row, since done is never
    // wound back. The sparkle changes every fifth update: picture 1 at 5, 2 at 10, 8 at 40, and it
    // is gone at 41.
    struct Case {
        const char *name;
        void (*add)();
        std::vector<std::pair<int, int>> shapes; // (updates done, shape then; -1 removed)
    } cases[] = {
        {"sparkle",
         [] { sparkle_add(160, 100, 1, 1, 2, 1); },
         {{4, 0}, {5, 1}, {10, 2}, {39, 7}, {40, 8}, {41, -1}}},
        {"star", [] { star_add(160, 100, 0, 0, 9, 1); }, {{25, 1}, {26, 0}, {45, 0}}},
        {"shine", [] { shine_add(160, 100, 90, 90, 9, 1); }, {{10, 1}, {11, 0}, {21, 0}, {22, 1}}},
    };
    // The star has to survive 45 updates for its last check. Its timeout is at least 50, and at
    // 1800/1024 pixel per update it travels about 79 pixels from x = 160, well inside the right
    // limit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removealleffects();
        c.add();
        int done = 0;
        for (auto [updates, shape] : c.shapes) {
            while (done < updates) {
                updateeffects();
                done++;
            }
            SCOPED_TRACE(::testing::Message() << updates << " updates");
            if (shape < 0) {
                EXPECT_EQ(noofeffects, 0);
                continue;
            }
            ASSERT_EQ(noofeffects, 1);
            const typeeffect *e = live()[0];
            // Star and sparkle are both read through the bullet view, while a shine keeps its
            // shape in its own member.
            EXPECT_EQ(e->type == _shine ? e->shine.shape : e->bullet.shape, shape);
        }
    }
}

TEST_F(Effects, GlitterTwinklesEveryNineUpdatesAndIsPulledToItsCentre) {
    glitter_add(150, 100, 20, 1, 9, 1);
    ASSERT_EQ(noofeffects, 1);
    // Points into the live particle, so it shows each update without being fetched again. It is
    // valid only while the speck lives, here for all 40 updates of the test.
    typeglitter *g = &live()[0]->glitter;
    const int first = g->shape;
    updateeffects();
    // The very first update already changes the shape. Updates 2 to 9 leave it alone and the tenth
    // changes it again, going round through four shapes from whichever one it began with.
    EXPECT_EQ(g->shape, (first + 1) % 4);
    for (int k = 0; k < 8; k++) updateeffects();
    EXPECT_EQ(g->shape, (first + 1) % 4);
    updateeffects();
    EXPECT_EQ(g->shape, (first + 2) % 4);
    // The spring: its pull is set from where the speck was before it moves.
    for (int k = 0; k < 30; k++) {
        // Read before the update because the position may change during it. A speck 3 pixels right
        // of its centre must get an acceleration of -60, pointing back.
        const int before = g->x;
        updateeffects();
        ASSERT_EQ(g->ax, -20 * (before - g->cx)) << k;
    }
}

// --- The sparkle sheet ---

TEST_F(Effects, SparklePicturesAreCutFromTheGridOfTheSheet) {
    // Gives back the pictures cut in SetUp, so the allocation count below is a true starting point
    // without them.
    endeffects();
    const int32_t before = allocation;
    // One step sideways changes the value by 7 and one step down by 13 (modulo 256), so a picture
    // cut a single pixel off does not match.
    auto pixel = [](int x, int y) { return (uint8_t)((x * 7 + y * 13 + 1) & 255); };
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) backbuffer[y * 320 + x] = pixel(x, y);
    initeffects();
    // One allocation for each of the 8 x 8 pictures.
    EXPECT_EQ(allocation, before + 64);
    // The see-through colour is whatever the top-left pixel of the sheet holds, here 1.
    EXPECT_EQ(sparkle_masked, pixel(0, 0));
    for (auto [j, k] : {std::pair{0, 0}, {0, 7}, {3, 5}, {7, 0}, {7, 7}}) {
        SCOPED_TRACE(::testing::Message() << "row " << j << " picture " << k);
        ASSERT_NE(sparkle_image[j][k], nullptr);
        for (int r = 0; r < 13; r++)
            for (int c = 0; c < 13; c++)
                ASSERT_EQ(sparkle_image[j][k][r * 13 + c], pixel(13 * k + c, 13 * j + r))
                    << r << "," << c;
    }
    endeffects();
    EXPECT_EQ(allocation, before);
    // The pointers must be cleared as well as freed, because TearDown calls endeffects again.
    for (auto &row : sparkle_image)
        for (uint8_t *p : row) EXPECT_EQ(p, nullptr);
}

TEST_F(Effects, APictureWithoutMemoryIsSkipped) {
    endeffects();
    memset(backbuffer, 40, 64000);
    mymalloc_failat(1); // the first picture, row 0 picture 0
    initeffects();
    // Switched off straight after initeffects, so that the particle added below gets its memory.
    mymalloc_failat(0);
    EXPECT_EQ(sparkle_image[0][0], nullptr);
    EXPECT_NE(sparkle_image[0][1], nullptr);
    typeeffect e = still(_sparkle, 100, 100, 60);
    e.sparkle.phaseshape = 4;
    effect_add(&e); // row 0, picture 0
    std::vector<uint8_t> surface(64000, 7);
    // The particle is in the list but its picture pointer is null. Drawing has to pass over it
    // instead of reading through the pointer.
    draweffects(surface.data());
    EXPECT_EQ(std::count(surface.begin(), surface.end(), 7), 64000);
}

// --- Drawing ---

// The pixels a kind draws around its position: '#' exactly its colour, '+' a blend (any
// change), '.' untouched. `left` and `top` are the offsets of the first column and row.
struct Shape {
    const char *name;
    typeeffect effect;
    int left, top;
    // Each row is a zero-ended string, and the drawing test finds its width from that end mark, so
    // rows may differ in length from shape to shape.
    std::vector<const char *> rows;
};

// Glitter and shine keep the shape in members of their own, so the kind decides where it is
// written. The rest use the bullet view. length matters only for a shine and is ignored otherwise.
typeeffect withshape(effecttype type, int shape, int length = 0) {
    typeeffect e = still(type, 100, 100, 50);
    e._default.color = 200;
    if (type == _glitter) {
        e.glitter.shape = (int16_t)shape;
    } else if (type == _shine) {
        e.shine.shape = (int16_t)shape;
        e.shine.length = (int16_t)length;
    } else {
        e.bullet.shape = (int16_t)shape;
    }
    return e;
}

TEST_F(Effects, EachKindDrawsItsShape) {
    // A star of shape -1 is a valid state that draws nothing, hence its single '.'. In the bubble,
    // the lone '+' is a blended spot one pixel right of and below the centre.
    const Shape shapes[] = {
        {"bullet", withshape(_bullet, 0), 0, 0, {"#"}},
        {"star 1",
         withshape(_star, 1),
         -3,
         -3,
         {"...#...", //
          "..###..", //
          "#######", //
          ".#####.", //
          ".#####.", //
          ".##.##."}},
        {"star 0",
         withshape(_star, 0),
         -2,
         -2,
         {"..#..", //
          "#####", //
          ".###.", //
          ".#.#."}},
        {"star shrunk away", withshape(_star, -1), 0, 0, {"."}},
        {"bubble",
         withshape(_bubble, 0),
         -3,
         -3,
         {"..###..", //
          ".#...#.", //
          "#.....#", //
          "#.....#", //
          "#...+.#", //
          ".#...#.", //
          "..###.."}},
        {"shine plus",
         withshape(_shine, 0, 4),
         -3,
         -4,
         {"...+....", //
          "...+....", //
          "...#....", //
          "...#....", //
          "++####++", //
          "....#...", //
          "....#...", //
          "....+...", //
          "....+..."}},
        {"shine cross",
         withshape(_shine, 1, 4),
         -3,
         -3,
         {"+.....+", //
          ".+...+.", //
          "..#.#..", //
          "...#...", //
          "..#.#..", //
          ".+...+.", //
          "+.....+"}},
        {"glitter 0", withshape(_glitter, 0), 0, 0, {"+"}},
        {"glitter 1", withshape(_glitter, 1), -1, -1, {".+.", "+++", ".+."}},
        {"glitter 3", withshape(_glitter, 3), -1, -1, {".+.", "+++", ".+."}},
        {"glitter 2",
         withshape(_glitter, 2),
         -2,
         -2,
         {"..+..", //
          "..+..", //
          "+++++", //
          "..+..", //
          "..+.."}},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        removealleffects();
        typeeffect e = s.effect;
        ASSERT_NE(effect_add(&e), nullptr);
        std::vector<uint8_t> surface(64000, 0);
        draweffects(surface.data());
        int marked = 0;
        for (size_t r = 0; r < s.rows.size(); r++) {
            for (size_t c = 0; s.rows[r][c] != 0; c++) {
                // Turns a place in the drawing into a pixel: the tip of star 1 is column 3 of row
                // 0, so x = 100 - 3 + 3 = 100 and y = 97.
                int x = 100 + s.left + (int)c, y = 100 + s.top + (int)r;
                uint8_t got = surface[y * 320 + x];
                char want = s.rows[r][c];
                SCOPED_TRACE(::testing::Message() << "offset " << x - 100 << "," << y - 100);
                if (want == '#') {
                    EXPECT_EQ(got, 200);
                } else if (want == '+') {
                    EXPECT_NE(got, 0);
                } else {
                    EXPECT_EQ(got, 0);
                }
                marked += want != '.';
            }
        }
        // Every marked pixel was checked above to be non-zero, so if the number of changed pixels
        // equals the number of marks, no pixel elsewhere was touched.
        EXPECT_EQ(64000 - std::count(surface.begin(), surface.end(), 0), marked)
            << "nothing outside the shape";
    }
}

TEST_F(Effects, ShinesNearTheEdgeAreNotDrawn) {
    // The limits equal those of the removal rule, but no update runs here, so the drawing must
    // test them itself. Arms of length 4 then just fit: from x = 4 they reach column 0, from x =
    // 315 column 319.
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{4, 100, true}, {3, 100, false}, {315, 100, true}, {316, 100, false},
                 {100, 4, true}, {100, 3, false}, {100, 195, true}, {100, 196, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        removealleffects();
        typeeffect e = withshape(_shine, 1, 4);
        e._default.x = (int16_t)c.x;
        e._default.y = (int16_t)c.y;
        effect_add(&e);
        std::vector<uint8_t> surface(64000, 0);
        draweffects(surface.data());
        EXPECT_EQ(std::count(surface.begin(), surface.end(), 0) < 64000, c.drawn);
    }
}

// A sparkle shows its 13 x 13 picture centred on it, keyed; near an edge the part outside the
// surface is cut off and nothing is written past it.
TEST_F(Effects, SparklesAreCentredAndClippedAtTheEdges) {
    // Overwrites the pictures in place, 13 * 13 = 169 bytes each. Only row 5, picture 3 holds 77,
    // so drawing any other picture would leave 90s and fail the comparison.
    for (auto &row : sparkle_image)
        for (uint8_t *p : row) memset(p, 90, 169);
    memset(sparkle_image[5][3], 77, 169);
    sparkle_image[5][3][0] = sparkle_masked; // the top-left pixel is see-through
    struct Case {
        int x, y;
    } cases[] = {{100, 100}, {2, 2}, {317, 197}, {0, 199}, {319, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        removealleffects();
        typeeffect e = still(_sparkle, c.x, c.y, 60);
        e.sparkle.color = 5;
        e.sparkle.shape = 3;
        effect_add(&e);
        // The surface sits between two guard bands that must stay as they are.
        std::vector<uint8_t> memory(3 * 64000, 11);
        uint8_t *surface = memory.data() + 64000;
        memset(surface, 0, 64000);
        draweffects(surface);
        EXPECT_EQ(std::count(memory.begin(), memory.begin() + 64000, 11), 64000);
        EXPECT_EQ(std::count(memory.begin() + 128000, memory.end(), 11), 64000);
        int drawn = 0;
        for (int y = 0; y < 200; y++) {
            for (int x = 0; x < 320; x++) {
                // Thirteen pixels centred on the particle reach 6 to each side. At (100, 100) that
                // leaves 168 pixels after the keyed one. At (2, 2) only columns and rows 0 to 8
                // remain, 81 pixels, and the keyed corner at (-4, -4) is cut off with the rest.
                bool inside = std::abs(x - c.x) <= 6 && std::abs(y - c.y) <= 6;
                bool keyed = x == c.x - 6 && y == c.y - 6;
                uint8_t want = inside && !keyed ? 77 : 0;
                drawn += surface[y * 320 + x] == 77;
                ASSERT_EQ(surface[y * 320 + x], want) << x << "," << y;
            }
        }
        // Sparkles have no edge margin like that of shines: even with the centre on the border, as
        // at (0, 199), the part on the surface must appear.
        EXPECT_GT(drawn, 0);
    }
}

} // namespace
