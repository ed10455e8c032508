// Components (clipping, motion, the list and its bookmarks), menus, and text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "platform/scancode.h"

namespace {

// Headless, as the tests run everywhere: a virtual clock and no window.
class Headless : public ::testing::Environment {
  public:
    // A fatal failure in a global environment's SetUp keeps the tests from running, so none of
    // them meets an engine that did not start. GoogleTest owns and deletes the registered
    // environment.
    void SetUp() override { ASSERT_TRUE(startheadless()); }
};
::testing::Environment *const headless = ::testing::AddGlobalTestEnvironment(new Headless);

// Builds a record on the stack and returns the live component that component_add made from it, so
// callers can watch and change what the list holds. The result is used without a null check, which
// holds because component_object is a kind the list accepts.
typeobject *addobject(int x, int y, int w = 10, int h = 10, typenode *frames = nullptr) {
    typeobject r = objectrecord(component_object, x, y, w, h, frames);
    return &component_add((typecomponent *)&r)->object;
}

// Walks from the global head, so the count covers the cursors and choices that menus put on the
// list as well as the menus themselves.
int listlength() {
    int n = 0;
    for (typenode *c = components; c != nullptr; c = c->next) n++;
    return n;
}

// Gives each test an empty component list and a fresh keyboard. The allocation count is taken
// after both have started, so a test that compares with start sees only what it allocated itself.
class Gui : public ::testing::Test {
  protected:
    void SetUp() override {
        initgui();
        kbinit();
        start = allocation;
    }
    void TearDown() override {
        destructcomponents();
        kbend();
    }
    int32_t start = 0;
};

// --- Clipping ---

struct ClipCase {
    // The first four numbers are the picture's place and size; the rest are the expected clipping.
    // firstshift is the offset of the first visible pixel in the picture, shift the number of
    // pixels to skip from the end of one drawn row to the start of the next.
    const char *what;
    int x, y, w, h;
    int drawvisible, drawx, drawy, drawwidth, drawheight, firstshift, shift;
};

// With "all four edges", a 400 x 220 picture at (-40, -10) loses 10 rows and 40 columns before its
// first visible pixel: 10 * 400 + 40 = 4040. Each row then skips 400 - 320 = 80 pixels. One
// visible column counts as not visible (x = -29 or 319 with width 30), whereas one visible row is
// drawn (y = -19 or 199).
TEST_F(Gui, ClippingToTheSurface) {
    const ClipCase cases[] = {
        {"inside", 100, 50, 30, 20, 1, 100, 50, 30, 20, 0, 0},
        {"left edge", -10, 0, 30, 20, 1, 0, 0, 20, 20, 10, 10},
        {"right edge", 310, 0, 30, 20, 1, 310, 0, 10, 20, 0, 20},
        {"top edge", 0, -5, 8, 20, 1, 0, 0, 8, 15, 40, 0},
        {"bottom edge", 0, 190, 8, 20, 1, 0, 190, 8, 10, 0, 0},
        {"last row", 0, 199, 8, 50, 1, 0, 199, 8, 1, 0, 0},
        {"all four edges", -40, -10, 400, 220, 1, 0, 0, 320, 200, 40 + 4000, 80},
        {"two columns left", -28, 0, 30, 5, 1, 0, 0, 2, 5, 28, 28},
        {"one column left (x + width = 1)", -29, 0, 30, 5, 0, 0, 0, 0, 0, 0, 0},
        {"only x = 319", 319, 0, 30, 5, 0, 0, 0, 0, 0, 0, 0},
        {"x = 318", 318, 0, 30, 5, 1, 318, 0, 2, 5, 0, 28},
        {"above (y = -height)", 0, -20, 8, 20, 0, 0, 0, 0, 0, 0, 0},
        {"one row from the top", 0, -19, 8, 20, 1, 0, 0, 8, 1, 152, 0},
        {"below", 0, 200, 8, 20, 0, 0, 0, 0, 0, 0, 0},
        {"no width", 10, 10, 0, 20, 0, 0, 0, 0, 0, 0, 0},
        {"negative height", 10, 10, 8, -3, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(c.what);
        typeobject r = objectrecord(component_image, c.x, c.y, c.w, c.h);
        // Cleared first, so that the check below proves image_construct turns it on, even for a
        // picture that lies off the surface.
        r.enabled = 0;
        image_construct(&r);
        EXPECT_EQ(r.enabled, 1);
        ASSERT_EQ(r.drawvisible, c.drawvisible);
        // The draw fields are compared only for a visible picture; the zeros in the other cases
        // are fillers.
        if (!c.drawvisible) continue;
        EXPECT_EQ(r.drawx, c.drawx);
        EXPECT_EQ(r.drawy, c.drawy);
        EXPECT_EQ(r.drawwidth, c.drawwidth);
        EXPECT_EQ(r.drawheight, c.drawheight);
        EXPECT_EQ(r.firstshift, c.firstshift);
        EXPECT_EQ(r.shift, c.shift);
    }
}

// The picture lies wholly on the surface, so only its visible flag can keep drawvisible at 0. Code
// 1 sets that flag and code 3 leaves animated alone; drawvisible must follow in the same call,
// with no separate move.
TEST_F(Gui, HiddenImageIsNotDrawnButKeepsItsPlace) {
    typeobject r = objectrecord(component_image, 10, 10, 8, 8);
    r.visible = 0;
    image_construct(&r);
    EXPECT_EQ(r.drawvisible, 0);
    image_attr(&r, 1, 3);
    EXPECT_EQ(r.drawvisible, 1);
    EXPECT_EQ(r.drawx, 10);
}

// Code 0 clears a flag, 1 sets it, 2 flips it, and other values, such as 3, 7 and -1, leave it.
// The same table is run through the visible and the animated argument.
TEST_F(Gui, AttributeCodes) {
    struct {
        int8_t before, code, after;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1},
                 {1, 2, 0}, {0, 3, 0}, {1, 3, 1}, {1, 7, 1}, {0, -1, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << (int)c.before << " code " << (int)c.code);
        typeobject r = objectrecord(component_image, 0, 0, 8, 8);
        r.visible = c.before;
        // The other flag starts with the opposite value, so a code applied to the wrong flag would
        // show.
        r.animated = (int8_t)!c.before;
        image_attr(&r, c.code, 3);
        EXPECT_EQ(r.visible, c.after);
        EXPECT_EQ(r.animated, !c.before) << "animated code 3 leaves it";
        r.visible = (int8_t)!c.before;
        r.animated = c.before;
        image_attr(&r, 3, c.code);
        EXPECT_EQ(r.animated, c.after);
        EXPECT_EQ(r.visible, !c.before) << "visible code 3 leaves it";
    }
}

TEST_F(Gui, ImageMoveAbsoluteAndRelativeRecomputesTheClippingAndEnables) {
    typeobject r = objectrecord(component_image, 10, 20, 30, 8);
    image_construct(&r);
    r.enabled = 0;
    // The last argument 1 makes the move relative: 10 - 15 = -5 and 20 + 4 = 24. Five columns are
    // now off the left edge, hence firstshift 5.
    image_move(&r, -15, 4, 1);
    EXPECT_EQ(r.x, -5);
    EXPECT_EQ(r.y, 24);
    EXPECT_EQ(r.firstshift, 5);
    EXPECT_EQ(r.enabled, 1);
    // With 0 the numbers are a position. A 30-pixel picture at x = 300 has 320 - 300 = 20 columns
    // left to draw.
    image_move(&r, 300, 7, 0);
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.drawwidth, 20);
}

// --- Motion ---

TEST_F(Gui, GlideOf100PixelsIn50Updates) {
    // Velocities are held in 1/1024 pixel per update: 100 * 1024 / 50 = 2048, which is 2 pixels
    // each time. The target is reached at update 50, but moving stays 1 until one further update
    // ends the motion.
    typeobject *o = addobject(10, 30);
    object_move(o, 100, 0, 0, 0, 50, 1);
    EXPECT_EQ(o->dx, 2048);
    EXPECT_EQ(o->dy, 0);
    EXPECT_EQ(o->moving, 1);
    for (int k = 1; k <= 50; k++) {
        object_update(o);
        ASSERT_EQ(o->x, 10 + 2 * k) << "update " << k;
        ASSERT_EQ(o->moving, 1);
    }
    object_update(o);
    EXPECT_EQ(o->x, 110);
    EXPECT_EQ(o->y, 30);
    EXPECT_EQ(o->moving, 0);
    object_update(o);
    EXPECT_EQ(o->x, 110) << "a finished motion stays put";
}

TEST_F(Gui, GlidesEndOnTheirTargetAfterTimePlusOneUpdates) {
    // With position 1, dx and dy are offsets from (60, 70); with 0 they are the target itself. -37
    // pixels in 7 updates is not a whole number of 1/1024 pixels per update, and some cases also
    // accelerate, yet each must end exactly on its target.
    struct {
        int dx, dy, ax, ay, time, position;
    } cases[] = {
        {100, 0, 0, 0, 50, 1}, {-37, 13, 0, 0, 7, 1},   {50, -80, 30, -20, 20, 1},
        {3, 3, 0, 0, 1, 1},    {200, 150, 0, 0, 90, 0}, {-7, 0, 100, 0, 33, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.dx << "," << c.dy << " a " << c.ax << ","
                                        << c.ay << " time " << c.time);
        // Empties the list between cases; the object from the case before is gone after this, so a
        // new one is added.
        destructcomponents();
        typeobject *o = addobject(60, 70);
        int tx = c.position ? 60 + c.dx : c.dx, ty = c.position ? 70 + c.dy : c.dy;
        object_move(o, (int16_t)c.dx, (int16_t)c.dy, (int16_t)c.ax, (int16_t)c.ay, (int16_t)c.time,
                    (int16_t)c.position);
        // After exactly time updates the motion must still be running; the one extra update below
        // has to finish it.
        for (int k = 0; k < c.time; k++) object_update(o);
        EXPECT_EQ(o->moving, 1);
        object_update(o);
        EXPECT_EQ(o->moving, 0);
        EXPECT_EQ(o->x, tx);
        EXPECT_EQ(o->y, ty);
    }
}

TEST_F(Gui, GlideWithoutTimeMovesAtOnceAndLeavesARunningMotion) {
    typeobject *o = addobject(0, 0);
    object_move(o, 5, 6, 0, 0, 0, 1);
    EXPECT_EQ(o->x, 5);
    EXPECT_EQ(o->y, 6);
    EXPECT_EQ(o->moving, 0);
    object_move(o, 100, 0, 0, 0, 10, 1); // to (105, 6)
    // A move without time places the object but does not replace the motion under way. The glide
    // keeps its own target, so 11 updates later (10 plus the landing) the object is at (105, 6)
    // and not near (40, 40).
    object_move(o, 40, 40, 0, 0, 0, 0);
    EXPECT_EQ(o->x, 40);
    EXPECT_EQ(o->moving, 1);
    for (int k = 0; k < 11; k++) object_update(o);
    EXPECT_EQ(o->x, 105);
    EXPECT_EQ(o->y, 6);
}

// Updates pass a disabled object by without ending its motion: x stays 0 and moving stays 1, so
// the glide is still there to go on with once the object is enabled.
TEST_F(Gui, DisabledObjectDoesNotGlide) {
    typeobject *o = addobject(0, 0);
    object_move(o, 50, 0, 0, 0, 10, 1);
    o->enabled = 0;
    for (int k = 0; k < 20; k++) object_update(o);
    EXPECT_EQ(o->x, 0);
    EXPECT_EQ(o->moving, 1);
}

// The arguments are landing offset (0, 0), top offset -40, time 70, relative. For a level landing
// the start velocity is 4 * top / time, here -163840 / 70 = -2340 in 1/1024 pixel. The
// acceleration has to undo twice that over 70 updates: 8 * 40 * 1024 / 4900 = 66 after truncation.
// The top should then come near 150 - 40 = 110.
TEST_F(Gui, JumpRisesToItsTopAndComesBack) {
    typeobject *o = addobject(100, 150);
    object_jump(o, 0, 0, -40, 70, 1);
    EXPECT_EQ(o->dy, 1024 * 4 * -40 / 70);
    EXPECT_EQ(o->ay, 66);
    int top = 150;
    // Runs 71 times, the 70 updates of the arc and one to land. top keeps the smallest y, since y
    // grows downwards.
    for (int k = 0; k <= 70; k++) {
        object_update(o);
        top = std::min(top, (int)o->y);
    }
    // Integer velocities and pixels make the top approximate, so 2 pixels of slack are allowed.
    // The landing place has none.
    EXPECT_NEAR(top, 110, 2);
    EXPECT_EQ(o->y, 150);
    EXPECT_EQ(o->moving, 0);
}

// Arcs that cannot be drawn still end on the target, after at most time + 1 updates, without
// dividing by zero or turning a NaN into a velocity.
TEST_F(Gui, JumpsWithoutAMeaningfulArc) {
    // newx, newy and maxy are relative to the start at (100, 100). In "top below the landing
    // height" the landing is at y = 60 while the top would be at 90, so no arc passes through
    // both; the object may still not go above 60. For the huge values the limit of -32768 leaves
    // the height unchecked.
    struct {
        const char *what;
        int newx, newy, maxy, time;
        int updates; // after which the object must be on target
        int highest; // the smallest y seen may not go above this
    } cases[] = {
        {"time 0 lands at once", 30, -20, -40, 0, 0, 80},
        {"negative time lands at once", 30, -20, -40, -5, 0, 80},
        {"top at the start, level landing: a glide", 40, 0, 0, 20, 21, 100},
        {"top at the start, landing lower: a fall", 40, 30, 0, 20, 21, 100},
        {"top below the landing height", 10, -40, -10, 20, 21, 60},
        {"falling, top above the landing place", 10, 40, 10, 20, 21, 100},
        {"huge values", 300, 32000, -1, 1, 2, -32768},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        destructcomponents();
        typeobject *o = addobject(100, 100);
        object_jump(o, (int16_t)c.newx, (int16_t)c.newy, (int16_t)c.maxy, (int16_t)c.time, 1);
        int highest = 100;
        // With updates 0 the loop does not run, so object_jump itself must already have put the
        // object on its target and left moving at 0.
        for (int k = 0; k < c.updates; k++) {
            object_update(o);
            highest = std::min(highest, (int)o->y);
        }
        EXPECT_EQ(o->x, 100 + c.newx);
        EXPECT_EQ(o->y, (int16_t)(100 + c.newy));
        EXPECT_EQ(o->moving, 0);
        EXPECT_GE(highest, c.highest);
    }
}

TEST_F(Gui, AbsoluteJumpMeasuresFromTheCurrentHeight) {
    typeobject *o = addobject(10, 150);
    // Target and top are given as positions here. From (10, 150) they amount to 50 pixels across,
    // 0 down and a top of 110 - 150 = -40, so the acceleration must equal that of the relative
    // jump over the same time.
    object_jump(o, 60, 150, 110, 70, 0); // the same arc as a relative T = 0, M = -40
    EXPECT_EQ(o->ay, 66);
    EXPECT_EQ(o->dx, 50 * 1024 / 70);
    for (int k = 0; k <= 70; k++) object_update(o);
    EXPECT_EQ(o->x, 60);
    EXPECT_EQ(o->y, 150);
}

// --- The list ---

TEST_F(Gui, AddCopiesTheRecordAndConstructsTheCopy) {
    // moving = 1 and enabled = 0 are values that construction has to replace, and x = -10 gives a
    // clipping offset of 10. Finding the new values in the copy and the old ones in r shows that
    // construction ran on the copy.
    typeobject r = objectrecord(component_object, -10, 0, 30, 8);
    r.moving = 1;
    r.enabled = 0;
    typecomponent *live = component_add((typecomponent *)&r);
    ASSERT_NE(live, nullptr);
    EXPECT_NE((void *)live, (void *)&r);
    EXPECT_EQ(components->current, (void *)live);
    EXPECT_EQ(live->object.moving, 0);
    EXPECT_EQ(live->object.enabled, 1);
    EXPECT_EQ(live->object.firstshift, 10);
    EXPECT_EQ(r.moving, 1) << "the caller's record stays the caller's";
    EXPECT_EQ(r.firstshift, 0);
}

// A refused kind must leave nothing behind: no list node and no allocation, not only a null
// result.
TEST_F(Gui, KindsWithoutBehaviourAreRefused) {
    for (int16_t type : {3, 4, 5, -1, 1000}) {
        typeobject r = objectrecord(type, 0, 0, 8, 8);
        EXPECT_EQ(component_add((typecomponent *)&r), nullptr) << type;
    }
    EXPECT_EQ(components, nullptr);
    EXPECT_EQ(allocation, start);
}

TEST_F(Gui, BookmarkReleasesOnlyWhatCameAfterIt) {
    // The component takes over the frames it is given: releasing or deleting it frees them, which
    // is why the allocation count can be used to check the release.
    typeobject *kept = addobject(1, 1, 4, 4, makeframes(4, 4, 9));
    // The bookmark is the last node at the time of the call, so a release keeps that component and
    // drops the ones added later.
    guistat mark = gui_hold();
    EXPECT_EQ(mark->current, (void *)kept);
    int32_t before = allocation;
    addobject(2, 2, 4, 4, makeframes(4, 4, 9, 3));
    newcomponent(component_menu);
    EXPECT_EQ(listlength(), 3);
    gui_release(mark);
    EXPECT_EQ(listlength(), 1);
    EXPECT_EQ(components->current, (void *)kept);
    EXPECT_EQ(allocation, before) << "released components free their frames";
    addobject(3, 3);
    EXPECT_EQ(listlength(), 2) << "the list goes on after the bookmark";
}

// A null bookmark stands for "nothing was on the list", and releasing to it clears the whole list.
// It is a valid value and not an error, so callers pass on whatever gui_hold returned.
TEST_F(Gui, BookmarkOfAnEmptyListReleasesEverything) {
    guistat mark = gui_hold();
    EXPECT_EQ(mark, nullptr);
    addobject(0, 0, 4, 4, makeframes(4, 4, 1));
    addobject(5, 5, 4, 4, makeframes(4, 4, 2, 2));
    gui_release(mark);
    EXPECT_EQ(components, nullptr);
    EXPECT_EQ(allocation, start);
}

// A bookmark that is no longer found must not be taken for the null bookmark of an empty list:
// that would remove the component added later, which has to survive here.
TEST_F(Gui, BookmarkWhoseComponentIsGoneReleasesNothing) {
    typeobject *marked = addobject(0, 0);
    guistat mark = gui_hold();
    typeobject *after = addobject(1, 1);
    component_delete((typecomponent *)marked);
    gui_release(mark);
    ASSERT_EQ(listlength(), 1);
    EXPECT_EQ(components->current, (void *)after);
}

TEST_F(Gui, DeletingTwiceDoesNothingTheSecondTime) {
    typeobject *a = addobject(0, 0, 4, 4, makeframes(4, 4, 3));
    typeobject *b = addobject(1, 1);
    component_delete((typecomponent *)a);
    EXPECT_EQ(listlength(), 1);
    int32_t after = allocation;
    // The pointer now names a component that has left the list. The call has to find nothing to
    // remove, and both the list and the allocation count must stay as the first call left them.
    component_delete((typecomponent *)a);
    EXPECT_EQ(listlength(), 1);
    EXPECT_EQ(components->current, (void *)b);
    EXPECT_EQ(allocation, after);
}

// --- Drawing ---

struct Surface {
    // 320 x 200 pixels, one byte each, row after row. They start at 0, which the tests read as
    // "not drawn".
    std::vector<uint8_t> px = std::vector<uint8_t>(64000, 0);
    uint8_t at(int x, int y) const { return px[y * 320 + x]; }
};

// A picture whose pixel (i, j) has colour 1 + (i + j) % 200, so every offset shows.
typenode *gradient(int w, int h) {
    // The frame is allocated through makeframes and then painted over, so that the component can
    // free it like any other. The colours run from 1 to 200 and so differ from the surface's 0.
    typenode *frames = makeframes(w, h, 0);
    uint8_t *b = ((typeframe *)frames->current)->buffer;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) b[j * w + i] = (uint8_t)(1 + (i + j) % 200);
    return frames;
}

// Compares all 64,000 pixels, so drawing outside the clipped part fails as surely as a wrong
// offset. The tall picture starts 150 rows in, at offset 150 * 320 = 48,000, which is more than a
// signed 16-bit number can hold.
TEST_F(Gui, ClippedPicturesDrawTheirVisiblePart) {
    struct {
        const char *what;
        int x, y, w, h;
    } cases[] = {
        {"left and top", -10, -5, 30, 20},
        {"right and bottom", 310, 190, 30, 20},
        {"a full-width picture mostly above the screen", 0, -150, 320, 200},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        destructcomponents();
        addobject(c.x, c.y, c.w, c.h, gradient(c.w, c.h));
        Surface s;
        drawcomponents(s.px.data());
        int drawn = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                int i = x - c.x, j = y - c.y;
                bool inside = i >= 0 && i < c.w && j >= 0 && j < c.h;
                uint8_t want = inside ? (uint8_t)(1 + (i + j) % 200) : 0;
                ASSERT_EQ(s.at(x, y), want) << x << "," << y;
                drawn += inside;
            }
        EXPECT_GT(drawn, 0);
    }
}

TEST_F(Gui, LaterComponentsDrawOverEarlierOnesThroughTheirMaskedColour) {
    addobject(0, 0, 4, 4, makeframes(4, 4, 7));
    typenode *top = makeframes(4, 4, 8);
    uint8_t *b = ((typeframe *)top->current)->buffer;
    b[0] = 3; // the masked colour below
    // The record is built by hand because maskedcolor has to be set before component_add copies
    // it. The picture starts at x = 2, so its masked pixel falls on (2, 0), where the earlier
    // picture of colour 7 lies.
    typeobject r = objectrecord(component_image, 2, 0, 4, 4, top);
    r.maskedcolor = 3;
    component_add((typecomponent *)&r);
    Surface s;
    drawcomponents(s.px.data());
    EXPECT_EQ(s.at(1, 0), 7);
    EXPECT_EQ(s.at(2, 0), 7) << "masked pixel shows the picture below";
    EXPECT_EQ(s.at(3, 0), 8);
    EXPECT_EQ(s.at(5, 3), 8);
    EXPECT_EQ(s.at(6, 0), 0);
}

TEST_F(Gui, AnimationAdvancesOnlyWhenAnimatedAndEnabled) {
    // Three frames with colours 10, 11 and 12. Each update that is allowed to animate moves on by
    // one frame.
    typeobject *o = addobject(0, 0, 2, 2, makeframes(2, 2, 10, 3));
    auto colour = [&] { return ((typeframe *)o->imagedata->current)->buffer[0]; };
    updatecomponents();
    EXPECT_EQ(colour(), 11);
    // Stops the animation and leaves visible alone (code 3). After that, animated is set again
    // with enabled at 0, so each flag is shown to hold the picture still by itself.
    image_attr(o, 3, 0);
    updatecomponents();
    EXPECT_EQ(colour(), 11);
    image_attr(o, 3, 1);
    o->enabled = 0;
    updatecomponents();
    EXPECT_EQ(colour(), 11);
    o->enabled = 1;
    updatecomponents();
    EXPECT_EQ(colour(), 12);
}

// --- Menus ---

class Menu : public Gui {
  protected:
    // n choices 20 x 10 at x = 100, one pixel apart; the cursor 5 x 5.
    typemenu *build(int n) {
        // The cursor is set before the choices are added, which gives the list order menu, cursor,
        // choices. The final menu_choose with time 0 puts the cursor beside choice 0 at once, at x
        // = 100 + 20 + 1 = 121, so each test starts from a cursor at rest.
        typemenu *m = &newcomponent(component_menu)->menu;
        m->cursor_deltax = 1;
        m->cursor_deltay = 0;
        typeobject cursor = objectrecord(component_image, 0, 0, 5, 5);
        menu_setcursor(m, &cursor);
        for (int i = 0; i < n; i++) {
            typeobject c = objectrecord(component_object, 100, i * 11, 20, 10);
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not
            // compile in a function that returns a pointer.
            EXPECT_EQ(menu_addchoice(m, &c, 1), i);
        }
        menu_choose(m, 0, 0);
        return m;
    }
    // A fresh press: a key still held would take the make code as auto-repeat.
    void press(int8_t key) {
        // The top bit marks a release, so Down (80) goes in as 208 and then 80. The key stays down
        // afterwards, and the menu sees the press only at a later update.
        kbint((uint8_t)(key | 0x80));
        kbint((uint8_t)key);
    }
    void frames(int n) {
        for (int k = 0; k < n; k++) updatecomponents();
    }
    // Meant for a cursor at rest: 20 is the width of build's choices and 1 its cursor_deltax.
    // After a key the tests run at least 21 updates first, so that the cursor has finished its
    // glide.
    void expectcursorbeside(typemenu *m, int choice) {
        EXPECT_EQ(m->currentchoice, choice);
        EXPECT_EQ(m->cursor->x, m->choice[choice]->x + 20 + 1);
        EXPECT_EQ(m->cursor->y, m->choice[choice]->y);
    }
};

// A menu has 20 slots. Unused ones hold null, yet their enabled flag is already 1, so a choice
// added later starts out enabled.
TEST_F(Menu, ConstructorAndCursor) {
    typemenu *m = build(3);
    EXPECT_EQ(m->type, component_menu);
    EXPECT_EQ(m->noofchoices, 3);
    EXPECT_EQ(m->enabled, 1);
    EXPECT_EQ(m->countdown, 0);
    for (int i = 3; i < 20; i++) EXPECT_EQ(m->choice[i], nullptr);
    for (int i = 0; i < 20; i++) EXPECT_EQ(m->choice_enabled[i], 1);
    ASSERT_NE(m->cursor, nullptr);
    // The record was given as component_image, but the cursor on the list is a component_object,
    // the kind that can glide from choice to choice.
    EXPECT_EQ(m->cursor->type, component_object);
    EXPECT_EQ(listlength(), 1 + 1 + 3) << "menu, then cursor, then choices";
    EXPECT_EQ(components->next->current, (void *)m->cursor);
    expectcursorbeside(m, 0);
}

// Key 80 is Down and 72 is Up. From choice 2 of 3, Down leads to 0; from 0, Up leads to 2. A
// single choice wraps onto itself, and the last case does the wrap with all 20 slots in use.
TEST_F(Menu, UpAndDownWrapAround) {
    struct {
        int n, current;
        int8_t key;
        int expect;
    } cases[] = {{3, 2, 80, 0}, {3, 0, 72, 2}, {3, 1, 80, 2},  {3, 1, 72, 0},
                 {1, 0, 80, 0}, {1, 0, 72, 0}, {20, 19, 80, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.n << " choices, at " << c.current << ", key " << (int)c.key);
        destructcomponents();
        typemenu *m = build(c.n);
        menu_choose(m, (int16_t)c.current, 0);
        press(c.key);
        frames(21);
        expectcursorbeside(m, c.expect);
    }
}

// Both presses are pending when the next update comes, and it has to apply both: one step down and
// one up lead from choice 1 back to choice 1.
TEST_F(Menu, DownAndUpBeforeTheSameUpdateCancel) {
    typemenu *m = build(3);
    menu_choose(m, 1, 0);
    press(80);
    press(72);
    frames(25);
    expectcursorbeside(m, 1);
}

// The first move has no time and shifts the choices at once, 100 + 350 = 450. The second slides
// them by -240 to 210, with 50 updates for the first choice and 10 more for each one after it. The
// countdown is the time of the last: 50 + 2 * 10 = 70.
TEST_F(Menu, KeysWaitUntilTheMenuHasSlidIn) {
    typemenu *m = build(3);
    menu_move(m, 350, 73, 0, 0);
    EXPECT_EQ(m->choice[2]->x, 450);
    menu_move(m, -240, 0, 50, 10);
    EXPECT_EQ(m->countdown, 70);
    press(80);
    for (int k = 1; k <= 70; k++) {
        updatecomponents();
        ASSERT_EQ(m->currentchoice, 0) << "update " << k;
    }
    // Choice i arrives after 50 + 10 i updates of motion (+1 to land).
    EXPECT_EQ(m->choice[0]->x, 210);
    EXPECT_EQ(m->choice[1]->x, 210);
    EXPECT_EQ(m->choice[2]->x, 210);
    // Update 71 is the first with the countdown at 0, so the Down pressed before the slide acts
    // here, without being pressed again.
    updatecomponents();
    EXPECT_EQ(m->currentchoice, 1) << "the pending press acts after the countdown";
    frames(21);
    expectcursorbeside(m, 1);
}

// Keys pressed while the menu slides in, each at its own update, act in their order once it has
// arrived: the moves, then an Enter, which comes due for the owner once; what follows that
// Enter stays pending for whatever reads the keys next.
TEST_F(Menu, KeysPressedWhileSlidingActInOrderOnceArrived) {
    // There are four choices and the selection starts at 0. Down, Down, Up, Down therefore goes 1,
    // 2, 1, 2, and Up alone wraps to 3.
    struct {
        const char *what;
        std::vector<int8_t> keys; // one a few updates apart
        int choice;               // the selection once arrived
        bool entered;
        int8_t pending; // a key still pending afterwards (0: none)
    } cases[] = {
        {"Down, Enter", {scan_down, scan_enter}, 1, true, 0},
        {"Down, Down, Up, Down", {scan_down, scan_down, scan_up, scan_down}, 2, false, 0},
        {"Up wraps", {scan_up, scan_enter}, 3, true, 0},
        {"Enter, Down", {scan_enter, scan_down}, 0, true, scan_down},
        {"Down, Enter, Up", {scan_down, scan_enter, scan_up}, 1, true, scan_up},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        destructcomponents();
        // Starts the keyboard afresh, because press leaves its key down and a case may end with a
        // key still pending.
        kbinit();
        typemenu *m = build(4);
        // Out by 300 at once and back by 300 over time, so the choices end where build put them.
        // At most four keys, three updates apart, take 12 updates, well inside the slide of 35.
        menu_move(m, 300, 0, 0, 0);
        menu_move(m, -300, 0, 20, 5); // the last choice arrives after 35 updates
        for (int8_t key : c.keys) {
            press(key);
            frames(3);
        }
        // The menu collects keys during the slide instead of leaving them in the keyboard. An
        // owner that polled for Enter itself would find nothing; it has to ask menu_entered.
        EXPECT_EQ(key_pressed(scan_enter), 0) << "the menu took the Enter";
        while (m->countdown > 0) {
            ASSERT_EQ(m->currentchoice, 0) << "nothing acts during the slide";
            ASSERT_EQ(menu_entered(m), 0);
            frames(1);
        }
        // The loop above stops as the countdown reaches 0. This one update must then apply all the
        // collected moves, up to the first Enter.
        frames(1);
        EXPECT_EQ(m->currentchoice, c.choice);
        // An Enter comes due once the cursor stands beside the choice it opens.
        int entered = 0;
        // The cursor may still be gliding to the choice, so the Enter is asked for before each of
        // up to 30 updates. Asking again after it has been reported must give 0, or the choice
        // would open twice.
        for (int k = 0; k < 30 && entered == 0; k++) {
            entered = menu_entered(m);
            if (entered == 0) frames(1);
        }
        EXPECT_EQ(entered, c.entered ? 1 : 0);
        EXPECT_EQ(menu_entered(m), 0) << "once";
        if (c.pending != 0) {
            EXPECT_EQ(key_pressed(c.pending), 1) << "left pending";
        }
        if (!c.entered) frames(21);
        expectcursorbeside(m, c.choice);
    }
}

// Choice i glides for 10 + 5 * i updates and needs one more to land, so the three arrive by
// updates 11, 16 and 21. Each step checks that the next choice is still on its way.
TEST_F(Menu, ChoiceArrivalsAreStaggered) {
    typemenu *m = build(3);
    menu_move(m, -100, 0, 10, 5);
    frames(11);
    EXPECT_EQ(m->choice[0]->x, 0);
    EXPECT_NE(m->choice[1]->x, 0);
    frames(5);
    EXPECT_EQ(m->choice[1]->x, 0);
    EXPECT_NE(m->choice[2]->x, 0);
    frames(5);
    EXPECT_EQ(m->choice[2]->x, 0);
}

// The refusal must come before the choice is put on the component list; otherwise an object would
// be drawn that no slot of the menu refers to.
TEST_F(Menu, TwentyFirstChoiceIsRefused) {
    typemenu *m = build(20);
    int n = listlength();
    typeobject extra = objectrecord(component_object, 0, 0, 5, 5);
    EXPECT_EQ(menu_addchoice(m, &extra, 1), -1);
    EXPECT_EQ(m->noofchoices, 20);
    EXPECT_EQ(listlength(), n);
}

// 7 modulo 3 is 1. For -1 the C++ remainder is negative, so the result has to be brought back into
// range to reach the last choice, 2.
TEST_F(Menu, ChooseTakesTheNumberModuloTheChoices) {
    typemenu *m = build(3);
    menu_choose(m, 7, 0);
    expectcursorbeside(m, 1);
    EXPECT_EQ(m->cursor->moving, 0) << "time 0 places it at once";
    menu_choose(m, -1, 0);
    expectcursorbeside(m, 2);
}

// The menu has its own enabled flag beside those of its choices and cursor. menu_disable stops
// them all, menu_show turns on only the components, and menu_enable is needed before keys act
// again. So the choices finish their glide to 130 while the selection stays at 0.
TEST_F(Menu, DisableStopsKeysAndMotionShowEnablesComponentsOnly) {
    typemenu *m = build(3);
    menu_move(m, 30, 0, 10, 0);
    menu_disable(m);
    press(80);
    frames(30);
    EXPECT_EQ(m->currentchoice, 0);
    EXPECT_EQ(m->choice[0]->x, 100) << "disabled choices do not glide";
    EXPECT_EQ(m->cursor->x, 121);
    menu_show(m);
    for (int i = 0; i < 3; i++) EXPECT_EQ(m->choice[i]->enabled, 1);
    EXPECT_EQ(m->cursor->enabled, 1);
    frames(30);
    EXPECT_EQ(m->currentchoice, 0) << "the menu itself still ignores the keys";
    EXPECT_EQ(m->choice[0]->x, 130);
    menu_enable(m);
    // Down has now been pressed twice, once while the menu was disabled, but the selection may
    // move by one step only.
    press(80);
    frames(1);
    EXPECT_EQ(m->currentchoice, 1);
}

// The flag alone is not enough: drawvisible is what drawing depends on, so hiding and showing must
// recompute it for the choices.
TEST_F(Menu, HideAndShow) {
    typemenu *m = build(2);
    menu_hide(m);
    EXPECT_EQ(m->choice[0]->visible, 0);
    EXPECT_EQ(m->choice[1]->drawvisible, 0);
    EXPECT_EQ(m->cursor->visible, 0);
    menu_show(m);
    EXPECT_EQ(m->choice[1]->drawvisible, 1);
    EXPECT_EQ(m->cursor->visible, 1);
}

TEST_F(Menu, DeletingAChoiceKeepsTheRestContiguous) {
    typemenu *m = build(4);
    // Keeps the pointers, to show that the later choices move down a slot as the same objects.
    // Their enabled flags must move with them: the 0 of slot 3 ends up in slot 2, and the emptied
    // slot 3 goes back to null and 1.
    typeobject *c2 = m->choice[2], *c3 = m->choice[3];
    menu_enablechoice(m, 3, 0);
    menu_choose(m, 3, 0);
    menu_deletechoice(m, 1);
    EXPECT_EQ(m->noofchoices, 3);
    EXPECT_EQ(m->choice[1], c2);
    EXPECT_EQ(m->choice[2], c3);
    EXPECT_EQ(m->choice[3], nullptr);
    EXPECT_EQ(m->choice_enabled[2], 0);
    EXPECT_EQ(m->choice_enabled[3], 1);
    EXPECT_EQ(m->currentchoice, 2) << "the selection stays on its choice";
    EXPECT_EQ(listlength(), 1 + 1 + 3);
    // With three choices left, Down from 2 wraps to 0; a count still at 4 would lead to the empty
    // slot.
    press(80);
    frames(21);
    expectcursorbeside(m, 0);
    // Deleting the selected last choice passes the selection to the new last one.
    menu_choose(m, 2, 0);
    menu_deletechoice(m, 2);
    expectcursorbeside(m, 1);
    menu_deletechoice(m, 2); // an empty slot
    menu_deletechoice(m, -1);
    menu_deletechoice(m, 25);
    EXPECT_EQ(m->noofchoices, 2);
}

// An empty menu has no last choice to wait for and no number to take a modulo by, so the calls
// must do nothing and the countdown stays 0.
TEST_F(Menu, MenusWithoutChoicesOrCursorDoNotFail) {
    typemenu *m = build(2);
    menu_deletechoice(m, 0);
    menu_deletechoice(m, 0);
    EXPECT_EQ(m->noofchoices, 0);
    press(80);
    frames(3);
    menu_choose(m, 5, 0);
    menu_move(m, 10, 10, 5, 5);
    EXPECT_EQ(m->countdown, 0);
    EXPECT_EQ(key_pressed(scan_down), 1) << "an empty menu leaves the key to its screen";

    // This menu has choices but no cursor. The same record is added twice and becomes two choices,
    // since each call copies it. Up from 0 then wraps to 1. The calls after that have no checks;
    // they pass by returning.
    typemenu *bare = &newcomponent(component_menu)->menu;
    typeobject c = objectrecord(component_object, 10, 10, 20, 10);
    menu_addchoice(bare, &c, 1);
    menu_addchoice(bare, &c, 1);
    press(72);
    frames(2);
    EXPECT_EQ(bare->currentchoice, 1);
    menu_choose(bare, 1, 0);
    menu_hide(bare);
    menu_disable(bare);
    menu_move(bare, 1, 1, 0, 0);
}

// --- Text ---

class Text : public Gui {
  protected:
    // Replaces font 0 by a small one made by hand: 8 x 6 glyphs with pitches 1 and 2, so the pen
    // moves 9 pixels per character and 8 per line. Gui::SetUp runs first, so start does not
    // include the three glyphs.
    void SetUp() override {
        Gui::SetUp();
        saved = fonts[0];
        memset(&fonts[0], 0, sizeof fonts[0]);
        fonts[0].width = 8;
        fonts[0].height = 6;
        fonts[0].xpitch = 1;
        fonts[0].ypitch = 2;
        glyph('A', 5);
        glyph('B', 6);
        glyph('H', 9); // code 72, the low seven bits of byte 200
    }
    // The glyphs are freed before the saved font is copied back, as the copy overwrites the only
    // pointers to them.
    void TearDown() override {
        dropglyphs();
        fonts[0] = saved;
        Gui::TearDown();
    }
    // A glyph filled with colour, its top-left pixel `black` (transparent).
    void glyph(int code, uint8_t colour) {
        uint8_t *g = (uint8_t *)mymalloc(8 * 6);
        memset(g, colour, 8 * 6);
        g[0] = black;
        fonts[0].image[code] = g;
    }
    // Clears each pointer after freeing it, so a test may drop the glyphs itself and TearDown can
    // still run this again.
    void dropglyphs() {
        for (uint8_t *&g : fonts[0].image) {
            if (g != nullptr) myfree(g);
            g = nullptr;
        }
    }
    typefont saved;
    Surface s;
    // The left x of every run of glyph colour c on row y.
    std::vector<int> starts(int y, uint8_t c) {
        std::vector<int> v;
        for (int x = 0; x < 320; x++)
            if (s.at(x, y) == c && (x == 0 || s.at(x - 1, y) != c)) v.push_back(x);
        return v;
    }
};

TEST_F(Text, PenMovement) {
    // B shows where the pen went: 10 + 9 = 19 after one character and 10 + 18 = 28 after two. A
    // line break returns to x = 10, 8 rows down. In the byte case the string is split because B is
    // a hex digit and would otherwise become part of the escape.
    struct {
        const char *what, *text;
        uint8_t colour;
        int row;
        std::vector<int> at;
    } cases[] = {
        {"A then B", "AB", 6, 12, {19}},
        {"space advances", "A B", 6, 12, {28}},
        {"no glyph advances like a space", "A%B", 6, 12, {28}},
        {"byte above 127 advances",
         "A\xC8"
         "B",
         6,
         12,
         {28}},
        {"line feed", "A\nB", 6, 12 + 8, {10}},
        {"carriage return", "AA\rB", 6, 12 + 8, {10}},
        {"CR LF is two lines", "A\r\nB", 6, 12 + 16, {10}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        s = Surface();
        print(10, 12, c.text, 0, s.px.data());
        // Looks one row below the glyph's top, since the top-left pixel is transparent and a run
        // on the first row would start a pixel late.
        EXPECT_EQ(starts(c.row + 1, c.colour), c.at);
        std::vector<int> a = starts(13, 5);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0], 10) << "A at the pen's start";
    }
    s = Surface();
    // Byte 200 without its top bit is 72, the code of H. H has a glyph of colour 9, so masking the
    // byte would leave that colour on the row.
    print(10, 12, "A\xC8", 0, s.px.data());
    EXPECT_TRUE(starts(13, 9).empty()) << "a byte above 127 is not read as a lower code";
}

TEST_F(Text, BlackIsTransparentAndOtherFontsAreUntouched) {
    // A background other than 0 tells pixels left alone from pixels painted black. The points
    // checked are the transparent corner, its neighbour, the glyph's last pixel, and the first
    // pixels to its right and below it.
    memset(s.px.data(), 77, s.px.size());
    print(0, 0, "A", 0, s.px.data());
    EXPECT_EQ(s.at(0, 0), 77);
    EXPECT_EQ(s.at(1, 0), 5);
    EXPECT_EQ(s.at(7, 5), 5);
    EXPECT_EQ(s.at(8, 0), 77);
    EXPECT_EQ(s.at(0, 6), 77);
    print(0, 20, "A", 4, s.px.data());
    print(0, 20, "A", -1, s.px.data());
    EXPECT_EQ(s.at(1, 21), 77) << "no font beyond 0..3";
}

TEST_F(Text, MyprintfFormatsLikePrint) {
    Surface expected;
    print(3, 4, "A42B", 0, expected.px.data());
    myprintf(3, 4, 0, s.px.data(), "A%dB", 42);
    EXPECT_EQ(s.px, expected.px);
    // The count goes up by one for each block, whatever its size, so the three glyphs add 3. A
    // text buffer left allocated would make it 4.
    EXPECT_EQ(allocation, start + 3) << "the text buffer is freed (three glyphs stay)";
}

// Output past 4,095 characters is cut. With 1-pixel glyphs and lines of 319 characters, the
// character at index 4,095 would land at (255, 12).
TEST_F(Text, MyprintfCutsLongOutput) {
    // The old glyphs must go first, because glyph overwrites the slot for its code. Each new glyph
    // gets its one visible pixel set afterwards, since glyph makes the top-left pixel transparent.
    dropglyphs();
    fonts[0].width = fonts[0].height = 1;
    fonts[0].xpitch = fonts[0].ypitch = 0;
    glyph('A', 0);
    glyph('B', 0);
    fonts[0].image['A'][0] = 5;
    fonts[0].image['B'][0] = 6;
    std::string text;
    while (text.size() < 5000) text += std::string(319, 'A') + "\n";
    // 319 letters and a line feed make 320 characters, so index = 320 * y + x, and 4095 = 320 * 12
    // + 255. From there on the letters become B: a cut text leaves 0 at (255, 12), an uncut one 6.
    // Index 4094, at (254, 12), is the last one kept.
    for (size_t i = 4095; i < text.size(); i++)
        if (text[i] == 'A') text[i] = 'B';
    myprintf(0, 0, 0, s.px.data(), "%s", text.c_str());
    EXPECT_EQ(s.at(254, 12), 5);
    EXPECT_EQ(s.at(255, 12), 0);
    Surface full;
    print(0, 0, text.c_str(), 0, full.px.data());
    EXPECT_EQ(full.at(255, 12), 6) << "the fixture would show an uncut text";
}

// --- Fonts from the sheet ---

// A 32 x 24 sheet of background colour 9 (its top-left pixel) with glyph pixels 20.. in a
// checker pattern, and a
// description of nine blocks (with comments and labels) cutting it into the four fonts.
const int sheetw = 32, sheeth = 24;
// Background where i + j is even, so (0, 0) is 9. The remainder applies to j * sheetw only; the
// other colours lie between 20 and 20 + 31 + 192 = 243, which fits a byte and does not meet the
// background.
uint8_t sheetpixel(int i, int j) {
    return (i + j) % 2 ? (uint8_t)(20 + i + j * sheetw % 200) : 9;
}

// The numbers are width, height, the two pitches, first code, number of glyphs, x and y on the
// sheet, and glyphs per row. In "3 3 1 1 120 8 0 16 4", code 125 is glyph 5: second row, second
// column, at (3, 19).
const char *fontsini = R"([font 0: three blocks]
4 5 1 2   65 2    0 0 2   ; A B
4 5 1 2   48 1    8 0 1   ; 0
4 5 1 2   97 1   12 0 1   ; a
[font 1: the last block's sizes win]
6 6 0 0   65 1    0 8 1
6 6 0 0   66 1    6 8 1
6 6 2 3   67 1   12 8 1
[font 2: up to code 127, four glyphs a row]
3 3 1 1   65 2    0 16 2
3 3 1 1  120 8    0 16 4
[font 3]
8 8 0 0   32 1   16 16 1
)";

// The sheet is written once for the whole suite, while the description is written again for each
// test, so a test may remove or change it freely.
class Fonts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<scratchdir>("fonts");
        dir = scratch->dir.string();
        std::filesystem::create_directory(dir + "/images");
        host_setroots(dir.c_str(), dir.c_str());
        initgraphx();
        // No two entries are alike, so a colour of the sheet has a single exact match when it is
        // looked up in the palette.
        for (int k = 0; k < 256; k++)
            palette[k] = {(uint8_t)k, (uint8_t)(255 - k), (uint8_t)(3 * k)};
        std::vector<uint8_t> px(sheetw * sheeth);
        for (int j = 0; j < sheeth; j++)
            for (int i = 0; i < sheetw; i++) px[j * sheetw + i] = sheetpixel(i, j);
        ASSERT_TRUE(writepcx(dir + "/images/fonts.pcx", px.data(), sheetw, sheeth, palette));
    }
    // The roots are reset before the scratch directory object is destroyed, so the host paths no
    // longer lead there.
    static void TearDownTestSuite() {
        endgraphx();
        host_setroots("", "");
        scratch.reset();
    }
    void SetUp() override {
        set_palettes(palette); // the sheet's colours then match themselves
        writeini(fontsini);
        start = allocation;
    }
    void TearDown() override { deletefonts(); }
    // Null removes the description, for the test in which it is missing.
    static void writeini(const char *text) {
        std::string path = dir + "/images/fonts.ini";
        if (text == nullptr) {
            std::filesystem::remove(path);
            return;
        }
        writefile(path, text);
    }
    static int glyphs() {
        int n = 0;
        for (const typefont &font : fonts)
            for (uint8_t *g : font.image) n += g != nullptr;
        return n;
    }
    // The glyph of code c in font fn matches the sheet cell at (x, y), background made black.
    static void expectcell(int fn, int c, int x, int y) {
        SCOPED_TRACE(testing::Message() << "font " << fn << " code " << c);
        const typefont &font = fonts[fn];
        ASSERT_NE(font.image[c], nullptr);
        for (int j = 0; j < font.height; j++)
            for (int i = 0; i < font.width; i++) {
                uint8_t want = sheetpixel(x + i, y + j);
                if (want == 9) want = black;
                ASSERT_EQ(font.image[c][j * font.width + i], want) << i << "," << j;
            }
    }
    static std::unique_ptr<scratchdir> scratch;
    static std::string dir;
    static typecolor palette[256];
    int32_t start = 0;
};
std::unique_ptr<scratchdir> Fonts::scratch;
std::string Fonts::dir;
typecolor Fonts::palette[256];

TEST_F(Fonts, NineBlocksFillTheFourFonts) {
    loadfonts();
    // Font 0 has 2 + 1 + 1 glyphs, font 1 has three blocks of one, font 2 has 2 + 8, and font 3
    // has one.
    EXPECT_EQ(glyphs(), 4 + 3 + 10 + 1);
    const struct {
        int width, height, xpitch, ypitch;
    } sizes[4] = {{4, 5, 1, 2}, {6, 6, 2, 3}, {3, 3, 1, 1}, {8, 8, 0, 0}};
    // Font 1 shows which block decides the sizes: its first two give pitches 0 0 and its last 2 3,
    // and the last must win.
    for (int f = 0; f < 4; f++) {
        SCOPED_TRACE(f);
        EXPECT_EQ(fonts[f].width, sizes[f].width);
        EXPECT_EQ(fonts[f].height, sizes[f].height);
        EXPECT_EQ(fonts[f].xpitch, sizes[f].xpitch);
        EXPECT_EQ(fonts[f].ypitch, sizes[f].ypitch);
    }
    expectcell(0, 'A', 0, 0);
    expectcell(0, 'B', 4, 0);
    expectcell(0, '0', 8, 0);
    expectcell(0, 'a', 12, 0);
    EXPECT_EQ(fonts[0].image['C'], nullptr);
    expectcell(1, 'C', 12, 8);
    expectcell(2, 'B', 3, 16);
    expectcell(2, 120 + 5, 3, 19);
    expectcell(2, 127, 9, 19);
    expectcell(3, ' ', 16, 16);
    EXPECT_FALSE(host_exists("temp.xxx")) << "the comment-free copy is deleted";
    deletefonts();
    EXPECT_EQ(glyphs(), 0);
    EXPECT_EQ(allocation, start);
}

TEST_F(Fonts, MissingFilesLoadNothing) {
    std::string sheet = dir + "/images/fonts.pcx", aside = dir + "/aside.pcx";
    std::filesystem::rename(sheet, aside);
    loadfonts();
    // The sheet is put back before the checks, so the tests that follow find it whatever the
    // outcome here.
    std::filesystem::rename(aside, sheet);
    EXPECT_EQ(glyphs(), 0) << "no sheet";
    EXPECT_FALSE(host_exists("temp.xxx"));
    writeini(nullptr);
    loadfonts();
    EXPECT_EQ(glyphs(), 0) << "no description";
    EXPECT_EQ(allocation, start);
}

// The second load has to free the first set of glyphs. If it only overwrote the pointers, the
// allocation count would grow.
TEST_F(Fonts, LoadingAgainReplacesTheGlyphs) {
    loadfonts();
    int32_t once = allocation;
    loadfonts();
    EXPECT_EQ(allocation, once);
}

} // namespace
