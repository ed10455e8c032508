// Surfaces, drawing primitives, frame lists, palette, colour matching, fades and capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "platform/host_display.h"
#include "platform/host_time.h"
#include "platform/host_test.h"
#include "platform/host_scale.h"
#include "support/kit.h"
#include "platform/scancode.h"

namespace fs = std::filesystem;

namespace {

fs::path datadir, homedir, dumpdir;
// Kept in the order white, red, green, blue, violet, cyan, black, grey, yellow; the arrays in the
// named-colour test rely on the same order.
uint8_t startnamed[9]; // the named colours as the program started

// The picture the platform showed at a frame (written by --dump-frames).
fs::path shownframe(uint32_t frame) {
    // Six digits, zero-padded: frame 42 is frame000042.ppm. The name has to match the dump's
    // exactly, because tests judge by whether this file exists.
    char name[32];
    snprintf(name, sizeof name, "frame%06u.ppm", (unsigned)frame);
    return dumpdir / name;
}

// The image sheet's header, marked so that a copy of it can be told from a fresh one.
std::vector<uint8_t> sheetheader() {
    uint8_t header[128];
    pcx_makeheader(header, 320, 200);
    // The field is little-endian: 0x2C + 0x01 * 256 = 300.
    header[12] = 0x2C; // Hdpi 300
    header[13] = 0x01;
    header[100] = 0x5A;
    return std::vector<uint8_t>(header, header + 128);
}

// Puts back a good sheet, 320 x 200 pixels of colour 3 with an all-black palette. The capture
// tests damage or remove the sheet, so their fixture calls this before each one. A failed ASSERT
// here leaves only this function, not its caller.
void writesheet() {
    std::vector<uint8_t> header = sheetheader();
    std::vector<uint8_t> pixels(64000, 3);
    typecolor palette[256] = {};
    fs::create_directories(datadir / "images");
    ASSERT_TRUE(writepcx(datadir / "images" / "images.pcx", pixels.data(), 320, 200, palette,
                         header.data()));
}

// Brings the platform, the surfaces and the keyboard up once for all tests and takes them down at
// the end. Tests therefore share the palette, SCREEN and the allocation count, and each has to set
// the palette it depends on.
class GraphxEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Read before any test can load a palette, since set_palettes moves the named colours to
        // other entries.
        const uint8_t named[9] = {white, red, green, blue, violet, cyan, black, grey, yellow};
        memcpy(startnamed, named, sizeof named);
        scratch = std::make_unique<scratchdir>("graphx");
        const fs::path root = scratch->dir;
        datadir = root / "data";
        homedir = root / "home";
        dumpdir = root / "frames";
        fs::create_directories(datadir);
        fs::create_directories(homedir);
        ASSERT_TRUE(startheadless({"--dump-frames", dumpdir.string()}));
        host_setroots(datadir.c_str(), homedir.c_str());
        writesheet();
        initgraphx();
        kbinit();
    }
    // Undoes SetUp in reverse. The scratch directory object goes last, so that it outlives
    // everything that works with files below it.
    void TearDown() override {
        kbend();
        endgraphx();
        scratch.reset();
    }
    std::unique_ptr<scratchdir> scratch;
};

// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto *environment = ::testing::AddGlobalTestEnvironment(new GraphxEnvironment);

// A surface with guard bytes on both sides: a primitive that writes past its surface shows.
struct guardedsurface {
    // 4096 bytes are twelve whole rows and a bit, so a shape that runs up to twelve rows over the
    // top or bottom still lands in a guard. A write farther out, or one of the value 0xEE, goes
    // unnoticed.
    static constexpr int guard = 4096;
    std::vector<uint8_t> memory = std::vector<uint8_t>(64000 + 2 * guard, 0xEE);
    // Points into memory, so memory must be declared first. A copy of the struct would still point
    // into the original's bytes; use it in place.
    uint8_t *s = memory.data() + guard;
    // Fills only the 64000 surface bytes; the guards keep their 0xEE.
    explicit guardedsurface(uint8_t fill = 0) { memset(s, fill, 64000); }
    bool guardsintact() const {
        for (int i = 0; i < guard; i++)
            if (memory[i] != 0xEE || memory[guard + 64000 + i] != 0xEE) return false;
        return true;
    }
    // Does no range check: x must be 0..319 and y 0..199, or a neighbouring row or a guard byte is
    // read.
    uint8_t at(int x, int y) const { return s[y * 320 + x]; }
};

// Pixels differ from their neighbours in both directions, so any shift shows.
void fillpattern(uint8_t *surface, uint32_t seed) {
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same picture on
    // every run and platform. Tests use different seeds to get surfaces that can be told apart.
    std::mt19937 random(seed);
    for (int i = 0; i < 64000; i++) surface[i] = (uint8_t)random();
}

// --- Lines, boxes and pixels, clipped at every edge ---

struct shapecase {
    const char *name;
    // Has to draw in colour 9, because the loop below expects 9 where covers is true and the
    // background 1 elsewhere.
    std::function<void(uint8_t *)> draw;
    std::function<bool(int, int)> covers; // the shape on an unbounded plane
};

TEST(Drawing, ShapesKeepTheirPixelsInsideAndDropTheRest) {
    // The right end is exclusive: span(315, 199, 10) covers 315..324, of which 315..319 are on the
    // surface. A length of 0 or less covers nothing.
    auto span = [](int x, int y, int length) {
        return [=](int px, int py) { return py == y && px >= x && px < x + length; };
    };
    auto column = [](int x, int y, int length) {
        return [=](int px, int py) { return px == x && py >= y && py < y + length; };
    };
    // Both corners are included, so equal corners give one pixel, and a box with y1 > y2 covers
    // nothing.
    auto box = [](int x1, int y1, int x2, int y2) {
        return [=](int px, int py) { return px >= x1 && px <= x2 && py >= y1 && py <= y2; };
    };
    // Only true edges count, so a side that is cut off must not reappear along the surface's
    // border. For (-10, 5, 100, 250) just the top edge, x 0..100 in row 5, and the right edge,
    // column 100 from row 5 down to 199, remain.
    auto outline = [box](int x1, int y1, int x2, int y2) {
        return [=](int px, int py) {
            return box(x1, y1, x2, y2)(px, py) && (px == x1 || px == x2 || py == y1 || py == y2);
        };
    };
    auto nothing = [](int, int) { return false; };
    // The expected shapes are not clipped by hand: the check asks only about pixels on the
    // surface. Several cases lie one step outside, where an unclipped offset would still hit the
    // surface: column -1 of a row is column 319 of the row above, and column 320 is column 0 of
    // the row below.
    const std::vector<shapecase> cases = {
        {"line of length 0", [](uint8_t *s) { horizonline(10, 10, 0, 9, s); }, nothing},
        {"line of negative length", [](uint8_t *s) { horizonline(10, 10, -4, 9, s); }, nothing},
        {"line inside", [](uint8_t *s) { horizonline(3, 7, 20, 9, s); }, span(3, 7, 20)},
        {"line past the left edge", [](uint8_t *s) { horizonline(-5, 0, 10, 9, s); },
         span(-5, 0, 10)},
        {"line past the right edge", [](uint8_t *s) { horizonline(315, 199, 10, 9, s); },
         span(315, 199, 10)},
        {"line across the whole row", [](uint8_t *s) { horizonline(-100, 50, 600, 9, s); },
         span(-100, 50, 600)},
        {"line above the top", [](uint8_t *s) { horizonline(0, -1, 320, 9, s); }, nothing},
        {"line below the bottom", [](uint8_t *s) { horizonline(0, 200, 320, 9, s); }, nothing},
        {"line left of the surface", [](uint8_t *s) { horizonline(-50, 5, 50, 9, s); }, nothing},
        {"line at the last column", [](uint8_t *s) { horizonline(319, 5, 1, 9, s); },
         span(319, 5, 1)},
        {"column past the top", [](uint8_t *s) { verticalline(0, -3, 5, 9, s); }, column(0, -3, 5)},
        {"column past the bottom", [](uint8_t *s) { verticalline(319, 197, 10, 9, s); },
         column(319, 197, 10)},
        {"column left of the surface", [](uint8_t *s) { verticalline(-1, 0, 200, 9, s); }, nothing},
        {"column right of the surface", [](uint8_t *s) { verticalline(320, 0, 200, 9, s); },
         nothing},
        {"column of length 0", [](uint8_t *s) { verticalline(5, 5, 0, 9, s); }, nothing},
        {"rectangle of one pixel", [](uint8_t *s) { rectangle(8, 9, 8, 9, 9, s); },
         box(8, 9, 8, 9)},
        {"rectangle inside", [](uint8_t *s) { rectangle(2, 3, 40, 30, 9, s); },
         outline(2, 3, 40, 30)},
        {"rectangle over the left and bottom edges",
         [](uint8_t *s) { rectangle(-10, 5, 100, 250, 9, s); }, outline(-10, 5, 100, 250)},
        {"rectangle around the surface", [](uint8_t *s) { rectangle(-1, -1, 320, 200, 9, s); },
         nothing},
        {"rectangle on the surface's border", [](uint8_t *s) { rectangle(0, 0, 319, 199, 9, s); },
         outline(0, 0, 319, 199)},
        {"filled box inside", [](uint8_t *s) { filledrectangle(5, 6, 7, 9, 9, s); },
         box(5, 6, 7, 9)},
        {"filled box upside down", [](uint8_t *s) { filledrectangle(5, 9, 7, 6, 9, s); }, nothing},
        {"filled box over the top right corner",
         [](uint8_t *s) { filledrectangle(300, -20, 400, 10, 9, s); }, box(300, -20, 400, 10)},
        {"filled box beyond every edge",
         [](uint8_t *s) { filledrectangle(-32768, -32768, 32767, 32767, 9, s); },
         box(-32768, -32768, 32767, 32767)},
        {"pixels at the corners and just outside",
         [](uint8_t *s) {
             // Sixteen points, of which the four corners are on the surface. Points such as (-1,
             // 199) would without clipping colour (319, 198), which the pixel check catches and
             // the guards would not.
             for (int x : {-1, 0, 319, 320})
                 for (int y : {-1, 0, 199, 200}) pset((int16_t)x, (int16_t)y, 9, s);
         },
         [](int x, int y) { return (x == 0 || x == 319) && (y == 0 || y == 199); }},
        {"blended pixels just outside",
         [](uint8_t *s) {
             for (int x : {-1, 320}) transparentpset((int16_t)x, 0, 9, 0, s);
             for (int y : {-1, 200}) transparentpset(0, (int16_t)y, 9, 0, s);
         },
         nothing},
    };
    for (const shapecase &c : cases) {
        SCOPED_TRACE(c.name);
        guardedsurface surface(1);
        c.draw(surface.s);
        ASSERT_TRUE(surface.guardsintact());
        // Wrong pixels are counted and reported once per case, so a shape that is off by a row
        // doesn't print thousands of failures.
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) wrong += surface.at(x, y) != (c.covers(x, y) ? 9 : 1);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Drawing, PgetReadsThePixelAndZeroOffTheSurface) {
    guardedsurface surface;
    fillpattern(surface.s, 5);
    EXPECT_EQ(pget(0, 0, surface.s), surface.at(0, 0));
    EXPECT_EQ(pget(319, 199, surface.s), surface.at(319, 199));
    EXPECT_EQ(pget(17, 3, surface.s), surface.at(17, 3));
    // Without the range check, (320, 0) would read pixel (0, 1), and (0, -1) and (0, 200) would
    // read the 0xEE of the guards.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {320, 0}, {0, -1}, {0, 200}})
        EXPECT_EQ(pget((int16_t)x, (int16_t)y, surface.s), 0) << x << "," << y;
}

// --- Images: windows, colour key, clipping ---

struct placement {
    int x, y;
};

TEST(Images, CopiesOfAWindowLandWhereTheyFitAndAreCutAtEveryEdge) {
    // A 13 x 13 window out of a sheet whose rows are 20 bytes long (shift 7); the window's
    // pixel (i, j) is 1 + i + 13 * j, and the bytes beside the window are 0xAA.
    const int w = 13, h = 13, rowlength = 20, masked = 5;
    // The window's values run from 1 to 1 + 12 + 13 * 12 = 169, below both the 0xAA beside the
    // window and the 0xF0 of the surfaces. Any byte that turns up in the wrong place therefore
    // tells where it came from. The key 5 occurs once, at (4, 0).
    std::vector<uint8_t> sheet(rowlength * h, 0xAA);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) sheet[j * rowlength + i] = (uint8_t)(1 + i + 13 * j);
    auto windowpixel = [&](int i, int j) { return sheet[j * rowlength + i]; };
    // First two places wholly inside, then a cut at each edge, then two corners where a single
    // pixel remains, and last four places that just miss the surface. At (-12, -12) only window
    // pixel (12, 12) shows, at (0, 0).
    const std::vector<placement> places = {{0, 0},   {100, 50}, {-5, 3},    {310, 3},
                                           {3, -6},  {3, 195},  {-12, -12}, {319, 199},
                                           {-13, 0}, {320, 0},  {0, -13},   {0, 200}};
    for (const placement &p : places) {
        SCOPED_TRACE(::testing::Message() << "at " << p.x << "," << p.y);
        guardedsurface plain(0xF0), keyed(0xF0);
        // The fifth argument is the number of bytes to skip after each row of the window, here 20
        // - 13 = 7, and not the row length of the sheet.
        plotimage((int16_t)p.x, (int16_t)p.y, w, h, rowlength - w, sheet.data(), plain.s);
        plotmaskedimage((int16_t)p.x, (int16_t)p.y, w, h, rowlength - w, masked, sheet.data(),
                        keyed.s);
        ASSERT_TRUE(plain.guardsintact());
        ASSERT_TRUE(keyed.guardsintact());
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                // Works back from the surface pixel to the window pixel that should lie on it, so
                // pixels outside the copy are checked for the untouched 0xF0 as well.
                int i = x - p.x, j = y - p.y;
                bool on = i >= 0 && i < w && j >= 0 && j < h;
                uint8_t image = on ? windowpixel(i, j) : 0xF0;
                wrong += plain.at(x, y) != image;
                wrong += keyed.at(x, y) != (on && image == masked ? 0xF0 : image);
            }
        EXPECT_EQ(wrong, 0);

        // Cut back out of the copy: what lay on the surface comes back, the rest is 0.
        std::vector<uint8_t> cut(w * h, 0x77);
        // The result is packed, with w bytes to a row and no gap. Prefilling with 0x77 shows that
        // the parts off the surface are really written as 0 and not just skipped.
        getimage((int16_t)p.x, (int16_t)p.y, w, h, plain.s, cut.data());
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                int x = p.x + i, y = p.y + j;
                bool on = x >= 0 && x < 320 && y >= 0 && y < 200;
                ASSERT_EQ(cut[j * w + i], on ? windowpixel(i, j) : 0) << i << "," << j;
            }
    }
}

TEST(Images, ColourKeyLeavesTheDestinationWhereverTheImageIsMasked) {
    struct keycase {
        const char *name;
        int width;
        std::vector<uint8_t> pixels; // one row
    };
    // Odd widths leave a remainder for a copy that handles several pixels at a time, so the last
    // pixel of a row is tried both masked and shown. The key is 4 throughout.
    const std::vector<keycase> cases = {
        {"all masked", 9, std::vector<uint8_t>(9, 4)},
        {"odd width, last pixel masked", 9, {1, 4, 4, 2, 3, 4, 5, 6, 4}},
        {"odd width, last pixel shown", 7, {4, 4, 4, 4, 4, 4, 8}},
        {"a long row", 37, std::vector<uint8_t>(37, 200)},
    };
    for (const keycase &c : cases) {
        SCOPED_TRACE(c.name);
        guardedsurface surface;
        fillpattern(surface.s, 11);
        // The background is random, so a masked pixel can only be checked against what lay there
        // before the call.
        std::vector<uint8_t> before(surface.s, surface.s + 64000);
        std::vector<uint8_t> image;
        for (int row = 0; row < 3; row++)
            image.insert(image.end(), c.pixels.begin(), c.pixels.end());
        plotmaskedimage(30, 40, (int16_t)c.width, 3, 0, 4, image.data(), surface.s);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                int i = x - 30, j = y - 40;
                bool on = i >= 0 && i < c.width && j >= 0 && j < 3;
                uint8_t want = on && c.pixels[i] != 4 ? c.pixels[i] : before[y * 320 + x];
                ASSERT_EQ(surface.at(x, y), want) << x << "," << y;
            }
    }
}

// --- Whole-surface operations ---

TEST(Surfaces, WholeSurfaceCopiesAndColourChanges) {
    guardedsurface source, destination;
    fillpattern(source.s, 1);
    fillpattern(destination.s, 2);
    std::vector<uint8_t> before(destination.s, destination.s + 64000);

    // Taking the key from the source's first pixel guarantees that at least one pixel is masked.
    flipmaskedscreen(source.s[0], source.s, destination.s);
    for (int i = 0; i < 64000; i++)
        ASSERT_EQ(destination.s[i], source.s[i] == source.s[0] ? before[i] : source.s[i]) << i;

    // The masked copy has changed the destination, so it is put back to make before valid for the
    // next check.
    memcpy(destination.s, before.data(), 64000);
    // With two different surfaces, the source only decides where 250 is written. Everywhere else
    // the destination keeps its own pixel; the source's pixel is not copied over.
    changecolor(7, 250, source.s, destination.s);
    for (int i = 0; i < 64000; i++)
        ASSERT_EQ(destination.s[i], source.s[i] == 7 ? 250 : before[i]) << i;

    // In place, and through a table over part of a block.
    std::vector<uint8_t> copy(source.s, source.s + 64000);
    changecolor(7, 250, source.s, source.s);
    for (int i = 0; i < 64000; i++) ASSERT_EQ(source.s[i], copy[i] == 7 ? 250 : copy[i]) << i;
    uint8_t table[256];
    // The table changes every value, since v = 255 - v has no whole solution. A byte that is
    // skipped or looked up twice therefore shows.
    for (int i = 0; i < 256; i++) table[i] = (uint8_t)(255 - i);
    // The count is in bytes from the start of the block: 1000 is three rows and 40 pixels, so the
    // change has to stop in the middle of a row.
    changecolors(table, 1000, source.s);
    for (int i = 0; i < 64000; i++) {
        // The source was already changed in place above, so the value before the table is 250
        // wherever the copy has a 7.
        uint8_t old = copy[i] == 7 ? 250 : copy[i];
        ASSERT_EQ(source.s[i], i < 1000 ? 255 - old : old) << i;
    }
    cls(42, destination.s);
    for (int i = 0; i < 64000; i++) ASSERT_EQ(destination.s[i], 42);
    EXPECT_TRUE(source.guardsintact());
    EXPECT_TRUE(destination.guardsintact());
}

struct scrollcase {
    const char *name;
    void (*scroll)(int16_t, uint8_t *);
    // A negative count scrolls the other way. The offsets below are plain int because undoing
    // -32768 takes 32768, which an int16_t cannot hold.
    int16_t steps;
    int dx, dy; // the pixel at (x, y) comes from (x + dx, y + dy) when that lies inside
};

TEST(Surfaces, ScrollsMoveTheContentAndLeaveTheUncoveredBand) {
    // The large counts are the limits. Up 199 leaves one moving row, 199 into 0; at 200 or 320 no
    // source pixel is inside any more, so the whole surface must stay as it was.
    const std::vector<scrollcase> cases = {
        {"up 3", scrollup, 3, 0, 3},
        {"up -3 is down 3", scrollup, -3, 0, -3},
        {"down 3", scrolldown, 3, 0, -3},
        {"down -3 is up 3", scrolldown, -3, 0, 3},
        {"left 5", scrollleft, 5, 5, 0},
        {"left -5 is right 5", scrollleft, -5, -5, 0},
        {"right 5", scrollright, 5, -5, 0},
        {"right -5 is left 5", scrollright, -5, 5, 0},
        {"up 199", scrollup, 199, 0, 199},
        {"left 319", scrollleft, 319, 319, 0},
        {"up 0", scrollup, 0, 0, 0},
        {"up 200 moves nothing", scrollup, 200, 0, 200},
        {"right 320", scrollright, 320, -320, 0},
        {"down -32768", scrolldown, -32768, 0, 32768},
    };
    for (const scrollcase &c : cases) {
        SCOPED_TRACE(c.name);
        guardedsurface surface;
        fillpattern(surface.s, 3);
        std::vector<uint8_t> old(surface.s, surface.s + 64000);
        c.scroll(c.steps, surface.s);
        ASSERT_TRUE(surface.guardsintact());
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                // A pixel whose source falls outside keeps its old value. For "up 3", row 0 comes
                // from row 3 and row 196 from row 199, while rows 197 to 199 are left alone.
                int sx = x + c.dx, sy = y + c.dy;
                bool moved = sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
                wrong += surface.at(x, y) != old[moved ? sy * 320 + sx : y * 320 + x];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Drawing into SCREEN by any primitive shows at the next retrace; a retrace with nothing new
// shows nothing.
TEST(Surfaces, DrawingIntoTheScreenIsShownAtTheNextRetrace) {
    // Static, so the lambdas can use it without capturing it. It is all zeros and a whole surface
    // in size, as flipmaskedscreen and changecolor read 64000 bytes of it; changecolors uses its
    // start as the table.
    static uint8_t picture[64000];
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"nothing", [] {}},
        {"pset", [] { pset(1, 1, 3, SCREEN); }},
        {"transparentpset", [] { transparentpset(1, 1, 3, 50, SCREEN); }},
        {"cls", [] { cls(2, SCREEN); }},
        {"horizonline", [] { horizonline(0, 0, 5, 3, SCREEN); }},
        {"verticalline", [] { verticalline(0, 0, 5, 3, SCREEN); }},
        {"rectangle", [] { rectangle(0, 0, 5, 5, 3, SCREEN); }},
        {"filledrectangle", [] { filledrectangle(0, 0, 5, 5, 3, SCREEN); }},
        {"plotimage", [] { plotimage(0, 0, 4, 4, 0, picture, SCREEN); }},
        {"plotmaskedimage", [] { plotmaskedimage(0, 0, 4, 4, 0, 9, picture, SCREEN); }},
        {"plottransparentimage", [] { plottransparentimage(0, 0, 4, 4, 50, picture, SCREEN); }},
        {"flipmaskedscreen", [] { flipmaskedscreen(9, picture, SCREEN); }},
        {"changecolor", [] { changecolor(0, 1, picture, SCREEN); }},
        {"changecolors", [] { changecolors(picture, 10, SCREEN); }},
        {"scrollup", [] { scrollup(1, SCREEN); }},
        {"scrollright", [] { scrollright(1, SCREEN); }},
    };
    for (const auto &[name, draw] : cases) {
        SCOPED_TRACE(name);
        // Lets anything an earlier case or test left pending be shown now, so that the next frame
        // can only come from draw. The frame number must be read after this wait and before the
        // drawing.
        wait_vretrais();
        fs::path shown = shownframe(host_framecount());
        fs::remove(shown);
        draw();
        wait_vretrais();
        // The name is compared as a string, because == on two char pointers would compare
        // addresses. "nothing" is the control: without a change no file may appear.
        EXPECT_EQ(fs::exists(shown), std::string(name) != "nothing");
    }
}

// --- Blending ---

TEST(Blending, EachProductIsTruncatedOnItsOwnAndTheTableGivesTheIndex) {
    // Green 16, 32, 192 and 240 are exact entries 10, 11, 12 and 13; the rest is far away.
    typecolor p[256];
    // Every unused entry is far from the greens with red and blue 0, so it cannot win a search by
    // accident.
    for (typecolor &c : p) c = {250, 250, 250};
    p[10] = {0, 16, 0};
    p[11] = {0, 32, 0};
    p[12] = {0, 192, 0};
    p[13] = {0, 240, 0};
    p[20] = {0, 31, 0};
    p[21] = {0, 33, 0};
    p[30] = {0, 0, 0};
    p[31] = {0, 200, 0};
    // Blending finds its result through the lookup table, which is rebuilt here. The table drops
    // the low four bits of each component: 31 falls into the cell of 16 and gives entry 10, 33
    // into that of 32 and gives entry 11.
    set_palettes(p);
    struct blendcase {
        uint8_t put, under;
        int transparency;
        uint8_t expected;
    };
    // Transparency is the weight of the pixel underneath in percent. Taken as it stands, 255 would
    // turn the 200 of entry 31 into 200 * 255 / 100 = 510, beyond the range of a component.
    const blendcase cases[] = {
        {20, 21, 0, 10},   // the table's colour for the colour put (its cell is that of 16)
        {20, 21, 50, 10},  // 33 * 50 / 100 + 31 * 50 / 100 = 16 + 15 = 31, not (1650 + 1550) / 100
        {20, 21, 100, 11}, // the table's colour for the pixel under it
        {30, 31, 255, 12}, // past 100 counts as 100
        {30, 31, -50, 30}, // below 0 (images only) counts as 0
    };
    for (const blendcase &c : cases) {
        SCOPED_TRACE(c.transparency);
        // transparentpset takes an unsigned byte, in which -50 would arrive as 206, so negative
        // values are tried with images only.
        if (c.transparency >= 0) {
            guardedsurface surface(c.under);
            transparentpset(7, 8, c.put, (uint8_t)c.transparency, surface.s);
            EXPECT_EQ(surface.at(7, 8), c.expected);
            EXPECT_EQ(surface.at(8, 8), c.under);
        }
        guardedsurface imaged(c.under);
        const uint8_t image[6] = {c.put, c.put, c.put, c.put, c.put, c.put};
        // The image is three wide at column 318, so its last column is cut off. Unclipped, the
        // first row would spill to (0, 199) and the second into the guard.
        plottransparentimage(318, 198, 3, 2, (int16_t)c.transparency, image, imaged.s);
        EXPECT_EQ(imaged.at(318, 198), c.expected);
        EXPECT_EQ(imaged.at(319, 199), c.expected);
        EXPECT_EQ(imaged.at(317, 199), c.under);
        EXPECT_TRUE(imaged.guardsintact());
    }
}

// --- Animation frames ---

struct framecase {
    const char *name;
    std::vector<int16_t> frametimes;
    // Indexes into frametimes. The first frame is current before the first call, which uses up one
    // of its turns: with times 1 and 3, frame 0 is seen once at first, then frame 1 four times,
    // then frame 0 twice.
    std::vector<int> current; // the current frame after each call
};

TEST(Frames, EachFrameIsCurrentForItsTimePlusOneCalls) {
    const std::vector<framecase> cases = {
        {"A for 2, B for 0", {2, 0}, {0, 0, 1, 0, 0, 0}},
        {"one frame stays", {0}, {0, 0, 0}},
        {"three frames of 0 advance every call", {0, 0, 0}, {1, 2, 0, 1}},
        {"1 then 3", {1, 3}, {0, 1, 1, 1, 1, 0, 0, 1}},
    };
    for (const framecase &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is compared with its value at this point, so blocks held by the surfaces or by
        // other tests don't matter.
        int32_t start = allocation;
        typenode *frames = nullptr;
        std::vector<uint8_t *> buffers;
        for (int16_t t : c.frametimes) {
            // Both time fields start at the same value. The pixel buffer's address serves to
            // recognise the frame later; its content is never looked at.
            typeframe f = {(uint8_t *)mymalloc(4), t, t};
            buffers.push_back(f.buffer);
            addnodecircle(&f, &frames, sizeof f);
        }
        for (size_t call = 0; call < c.current.size(); call++) {
            frame_update(&frames);
            EXPECT_EQ(((typeframe *)frames->current)->buffer, buffers[c.current[call]])
                << "after call " << call + 1;
        }
        frame_delete(&frames);
        EXPECT_EQ(frames, nullptr);
        EXPECT_EQ(allocation, start) << "every frame, its pixels and its cell freed";
    }
    // An empty list is a null pointer, and both calls have to accept it and leave it null.
    typenode *empty = nullptr;
    frame_update(&empty);
    frame_delete(&empty);
    EXPECT_EQ(empty, nullptr);
}

// --- Palette ---

TEST(Palette, EntriesGoToTheDacInSixBitsAndStayWholeInTheCopy) {
    // The three values show how the bits are lost: 255 / 4 = 63, 128 / 4 = 32 and 3 / 4 = 0. The
    // program's own copy must still give back 128 and 3.
    set_palette(7, {255, 128, 3});
    typecolor back;
    get_palette(7, &back);
    EXPECT_EQ(back.red, 255);
    EXPECT_EQ(back.green, 128);
    EXPECT_EQ(back.blue, 3);
    // The frame as the platform shows it: the DAC got 63, 32, 0.
    static uint8_t sevens[64000];
    // With every pixel of colour 7, the first pixel of the dump is enough to read the entry as
    // shown.
    memset(sevens, 7, sizeof sevens);
    EXPECT_EQ(SCREEN, host_screen());
    // Read before the copy, because flipscreen shows a frame itself and that frame is dumped under
    // the number current at this point.
    uint32_t frame = host_framecount();
    flipscreen(sevens, SCREEN);
    std::vector<uint8_t> ppm = readbytes(shownframe(frame));
    const size_t header = strlen("P6\n320 200\n255\n");
    ASSERT_EQ(ppm.size(), header + 3 * 64000);
    EXPECT_EQ(ppm[header], dac_to8(63));
    EXPECT_EQ(ppm[header + 1], dac_to8(32));
    EXPECT_EQ(ppm[header + 2], dac_to8(0));
}

TEST(Palette, ExhaustiveSearchLooksAt255FirstThenFromZeroUp) {
    struct searchcase {
        const char *name;
        std::vector<std::pair<int, typecolor>> entries; // over a palette of (200, 200, 200)
        uint8_t expected;
    };
    // The search starts with 255 and goes on with 0, 1, 2 and so on, and a later entry wins only
    // when it is strictly nearer. In the third case entries 3 and 7 are both one step away and 255
    // is two, so 3 replaces 255 and 7 does not replace 3.
    const std::vector<searchcase> cases = {
        {"all entries equal", {}, 255},
        {"0 and 255 exact", {{0, {10, 20, 30}}, {255, {10, 20, 30}}}, 255},
        {"3 and 7 equally near, 255 farther",
         {{3, {11, 20, 30}}, {7, {10, 19, 30}}, {255, {12, 20, 30}}},
         3},
        {"only the last one searched is exact", {{254, {10, 20, 30}}}, 254},
        {"255 one step farther than 9", {{9, {10, 20, 31}}, {255, {10, 20, 32}}}, 9},
        {"255 as near as 0", {{0, {10, 20, 29}}, {255, {9, 20, 30}}}, 255},
    };
    for (const searchcase &c : cases) {
        SCOPED_TRACE(c.name);
        typecolor p[256];
        for (typecolor &e : p) e = {200, 200, 200};
        for (const auto &[index, colour] : c.entries) p[index] = colour;
        set_palettes(p);
        EXPECT_EQ(oldnearestcolor(10, 20, 30), c.expected);
    }
}

TEST(Palette, TheLookupTableHoldsTheSearchOfEveryCellCorner) {
    std::mt19937 random(7);
    // Draws some base colours and gives each of the 256 entries one of them at random. With few
    // base colours nearly every search ends in a tie, so a table built in another search order
    // than oldnearestcolor gives different indexes.
    auto randompalette = [&](int distinct) {
        std::vector<typecolor> few(distinct);
        // Initialisers in braces are evaluated from left to right, so the three calls give the
        // same colour with every compiler.
        for (typecolor &c : few) c = {(uint8_t)random(), (uint8_t)random(), (uint8_t)random()};
        std::array<typecolor, 256> p;
        for (typecolor &c : p) c = few[random() % distinct];
        return p;
    };
    std::vector<std::pair<const char *, std::array<typecolor, 256>>> palettes = {
        {"random", randompalette(256)},
        {"eight colours over and over (ties everywhere)", randompalette(8)},
        {"all black", {}},
    };
    std::array<typecolor, 256> steps;
    // Red takes the high four bits of i and green the low four, which makes all 256 pairs of cell
    // corners at blue 128. In that blue layer every search has an exact answer.
    for (int i = 0; i < 256; i++) steps[i] = {(uint8_t)(i & 0xF0), (uint8_t)(i << 4), 128};
    palettes.push_back({"the cell corners themselves", steps});
    for (const auto &[name, p] : palettes) {
        SCOPED_TRACE(name);
        set_palettes(p.data());
        int wrong = 0;
        // Red is in the lowest four bits of the index, green in the next and blue in the top ones.
        // Cell (r 1, g 2, b 3) is at 3 * 256 + 2 * 16 + 1 = 801.
        for (int b = 0; b < 16; b++)
            for (int g = 0; g < 16; g++)
                for (int r = 0; r < 16; r++)
                    wrong +=
                        colors_lookuptable[b * 256 + g * 16 + r] !=
                        oldnearestcolor((uint8_t)(r * 16), (uint8_t)(g * 16), (uint8_t)(b * 16));
        EXPECT_EQ(wrong, 0);
        // Colours between the corners must get the answer of their cell: a component of 0x37 is
        // searched as 0x30.
        for (int k = 0; k < 1000; k++) {
            uint8_t r = (uint8_t)random(), g = (uint8_t)random(), b = (uint8_t)random();
            ASSERT_EQ(nearestcolor(r, g, b), oldnearestcolor(r & 0xF0, g & 0xF0, b & 0xF0));
        }
    }
}

TEST(Palette, NearestColourAnswersForTheCellCorner) {
    typecolor p[256];
    for (typecolor &c : p) c = {0, 0, 0};
    p[1] = {255, 255, 255};
    p[2] = {240, 240, 240};
    set_palettes(p);
    EXPECT_EQ(oldnearestcolor(255, 255, 255), 1);
    // 255 falls into the cell whose corner is 240, where entry 2 is exact. The true white in entry
    // 1 is found only by the exhaustive search, so code that needs an exact match must not go
    // through nearestcolor.
    EXPECT_EQ(nearestcolor(255, 255, 255), 2);
}

TEST(Palette, NamedColoursStartAsTheVgaDefaultsAndFollowEveryPicture) {
    const uint8_t initial[9] = {15, 4, 2, 1, 3, 13, 0, 8, 14};
    for (int k = 0; k < 9; k++) EXPECT_EQ(startnamed[k], initial[k]) << k;

    typecolor p[256];
    for (typecolor &c : p) c = {128, 128, 128};
    const typecolor targets[9] = {{255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255},
                                  {0, 0, 0},       {64, 64, 64},  {255, 255, 0}};
    // Each target exactly at 100 + k, and one step off it at 50 + k (searched first).
    for (int k = 0; k < 9; k++) {
        p[100 + k] = targets[k];
        p[50 + k] = targets[k];
        // A red of 0 goes up to 1, because 0 - 1 would wrap to 255 and put the entry far away.
        p[50 + k].red = (uint8_t)(targets[k].red > 0 ? targets[k].red - 1 : 1);
    }
    set_palettes(p);
    const uint8_t named[9] = {white, red, green, blue, violet, cyan, black, grey, yellow};
    for (int k = 0; k < 9; k++) EXPECT_EQ(named[k], 100 + k) << k;
}

// --- Fades ---

TEST(Fades, FadeOutReachesBlackInSteps) {
    // Red and green end after 8 steps; one blue of 255 takes 16.
    typecolor p[256];
    // Red and green reach at most 127, which 16 brings to 0 in eight steps. Entry 0 starts as (0,
    // 127, 17), hence the 111 after one step, and the blue of 17 leaves 1.
    for (int i = 0; i < 256; i++) p[i] = {(uint8_t)(i / 2), (uint8_t)((255 - i) / 2), 17};
    p[77].blue = 255;
    set_palettes(p);
    // Both are read before the first step, so that they can be compared after the palette has gone
    // black.
    const uint8_t tablebefore = nearestcolor(0, 120, 20); // entry 0; 255 for a black palette
    const uint8_t greenbefore = green; // entry 0; a search of the black palette would give 255
    int16_t first = fadeout(16);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(screenpalette[0].red, 0);  // 0 stays 0
    EXPECT_EQ(screenpalette[20].red, 0); // below the pitch: 0, never negative
    EXPECT_EQ(screenpalette[0].green, 111);
    EXPECT_EQ(screenpalette[5].blue, 1);
    // Counts the calls that returned 0, starting with the one above; the call that ends the loop
    // is the missing one. The blue of 255 is at 255 - 15 * 16 = 15 after fifteen calls and reaches
    // 0 on the sixteenth.
    int calls = 1;
    while (fadeout(16) == 0) calls++;
    EXPECT_EQ(calls + 1, 16) << "15 zeros, then 1 on the sixteenth call";
    for (const typecolor &c : screenpalette) ASSERT_EQ(c.red | c.green | c.blue, 0);
    EXPECT_EQ(fadeout(16), 1) << "an all-black palette is finished at once";
    // Only the DAC followed: the table and the named colours still describe the old palette.
    EXPECT_EQ(nearestcolor(0, 120, 20), tablebefore);
    EXPECT_EQ(green, greenbefore);
}

TEST(Fades, FadeOneStepsThenSnapsToTheTarget) {
    // fade_one returns 1 when it moved by the pitch and 0 when the distance was smaller than the
    // pitch and it set the target. From 10 to 20 by 4 it goes 14, 18, and then to 20 instead of
    // 22. A value can thus arrive at its target and still return 1, so a loop over it needs one
    // more call.
    struct stepcase {
        uint8_t col, target, pitch;
        std::vector<std::pair<uint8_t, int16_t>> steps; // value and result after each call
    };
    const stepcase cases[] = {
        {50, 50, 4, {{50, 0}}},
        {10, 20, 4, {{14, 1}, {18, 1}, {20, 0}}},
        {20, 10, 4, {{16, 1}, {12, 1}, {10, 0}}},
        {10, 14, 4, {{14, 1}, {14, 0}}}, // a distance equal to the pitch moves by the pitch
        {0, 255, 255, {{255, 1}, {255, 0}}},
        {255, 0, 200, {{55, 1}, {0, 0}}},
    };
    for (const stepcase &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (int)c.col << " to " << (int)c.target << " by " << (int)c.pitch);
        uint8_t col = c.col;
        for (const auto &[value, result] : c.steps) {
            EXPECT_EQ(fade_one(&col, c.target, c.pitch), result);
            EXPECT_EQ(col, value);
        }
    }
}

TEST(Fades, FadesTowardsAColourLeaveEntry255AndRebuildTheTable) {
    typecolor start[256];
    // Entry 255 becomes (255, 250, 0), so a fade that touched it would show in green or blue.
    for (int i = 0; i < 256; i++) start[i] = {(uint8_t)i, 250, 0};
    start[40] = {0, 0, 90};
    // Each of them leaves the table built for the palette it made.
    auto tablematchespalette = [] {
        // Takes the cell number apart in the order of the table's index: red from bits 0 to 3,
        // green from 4 to 7, blue from 8 up.
        int wrong = 0;
        for (int cell = 0; cell < 4096; cell++)
            wrong += colors_lookuptable[cell] != oldnearestcolor((uint8_t)((cell & 15) * 16),
                                                                 (uint8_t)(((cell >> 4) & 15) * 16),
                                                                 (uint8_t)((cell >> 8) * 16));
        return wrong == 0;
    };

    // The fades work on the current palette, so each of the three starts again from the same one.
    set_palettes(start);
    fadein(10);
    EXPECT_TRUE(tablematchespalette());
    EXPECT_EQ(screenpalette[0].red, 10);
    EXPECT_EQ(screenpalette[0].green, 255); // 250 + 10 is capped
    // 254 + 10 would be 264, which wraps to 8 in a byte if it isn't capped.
    EXPECT_EQ(screenpalette[254].red, 255);
    EXPECT_EQ(screenpalette[255].red, 255);
    EXPECT_EQ(screenpalette[255].blue, 0) << "entry 255 untouched";

    typecolor target[256];
    for (typecolor &c : target) c = {100, 100, 100};
    set_palettes(start);
    fade(target, 30);
    EXPECT_TRUE(tablematchespalette());
    EXPECT_EQ(screenpalette[0].red, 30);
    EXPECT_EQ(screenpalette[90].red, 100); // within the pitch: snapped
    EXPECT_EQ(screenpalette[0].green, 220);
    EXPECT_EQ(screenpalette[255].red, 255);
    // Had entry 255 taken part, its green would have moved by 30 to 220 like the others.
    EXPECT_EQ(screenpalette[255].green, 250);

    // The grey of (0, 0, 90) is 30, taken once before any component moves: red and green snap
    // to 30 and blue steps to 50.
    set_palettes(start);
    fadetogray(40);
    EXPECT_EQ(screenpalette[40].red, 30);
    // Were the grey worked out again after red had moved, it would be (30 + 0 + 90) / 3 = 40 and
    // green would end there.
    EXPECT_EQ(screenpalette[40].green, 30);
    EXPECT_EQ(screenpalette[40].blue, 50);
    EXPECT_EQ(screenpalette[255].green, 250);
    EXPECT_TRUE(tablematchespalette());
}

TEST(Fades, FadeAndClearWaitsARetraceBetweenStepsAndClearsTheScreen) {
    typecolor p[256];
    for (typecolor &c : p) c = {255, 255, 255};
    // Gives the colour black an exact entry at 0, the only one near it, so the name points there
    // when the screen is cleared.
    p[0] = {0, 0, 0};
    set_palettes(p);
    // A value that is not the clearing colour, so a pixel left uncleared is noticed.
    memset(SCREEN, 77, 64000);
    uint32_t before = host_framecount();
    fadeandclear();
    EXPECT_EQ(host_framecount() - before, 15u) << "16 steps with a retrace between each two";
    for (const typecolor &c : screenpalette) ASSERT_EQ(c.red | c.green | c.blue, 0);
    for (int i = 0; i < 64000; i++) ASSERT_EQ(SCREEN[i], black);
}

// --- Capture ---

class Capture : public ::testing::Test {
  protected:
    // Gives each test an empty home directory, so that numbering starts at shot0000.pcx and no old
    // log is read, and a whole sheet again. F12 is brought back to up at the end, or a press left
    // by an earlier test would trigger a capture.
    void SetUp() override {
        for (const auto &entry : fs::directory_iterator(homedir)) fs::remove_all(entry.path());
        writesheet();
        fillpattern(frame, 9);
        for (int i = 0; i < 256; i++)
            palette[i] = {(uint8_t)i, (uint8_t)(i ^ 0xFF), (uint8_t)(i * 3)};
        fast_set_palettes(palette);
        // Called until it reports no press, so that nothing is left waiting before the state is
        // set to up.
        while (key_pressed(scan_f12)) {
        }
        keyboard.key[scan_f12] = _key_up;
    }
    void TearDown() override {
        // Lets go of F12, which a test may have left held. 200 retraces are more than the 105 a
        // plate lasts, so it cannot show in the next test's frames.
        kbint(scan_f12 | scan_release);
        for (int k = 0; k < 200; k++) wait_vretrais(); // a capture's plate has gone
    }

    static std::vector<std::string> shots() {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(homedir))
            if (entry.path().filename().string().rfind("shot", 0) == 0)
                names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, and callers compare the result with a sorted
        // list. Other files such as log.txt have been left out above.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The picture read back with the game's own decoder.
    void expectpicture(const std::string &shot, const uint8_t *expected) {
        // Prefilled with 0xCC so that pixels the decoder doesn't write are unlikely to match. The
        // palette is compared too: reading a picture back must not change the current one.
        guardedsurface back(0xCC);
        typecolor before[256];
        memcpy(before, screenpalette, sizeof before);
        ASSERT_EQ(openpcx(shot.c_str(), back.s), 0);
        EXPECT_EQ(memcmp(back.s, expected, 64000), 0);
        EXPECT_EQ(memcmp(screenpalette, before, sizeof before), 0);
    }

    uint8_t frame[64000];
    typecolor palette[256];
};

TEST_F(Capture, LinesAreRunLengthEncodedOnTheirOwnAndReadBack) {
    // 320 pixels would be five runs of 63 and one of 5, but the last pixel of a line is coded
    // apart. The final run is therefore 4, followed by a bare 5 for x = 319.
    for (int x = 0; x < 320; x++) frame[x] = 5; // line 0: one colour
    uint8_t *line1 = frame + 320;
    line1[0] = 63;                              // a single pixel below 64: the bare byte
    line1[1] = 64;                              // a single pixel of 64: 0xC1, 64
    for (int x = 2; x < 319; x++) line1[x] = 7; // 317 pixels: five runs of 63 and one of 2
    line1[319] = 200;
    capture(frame);
    ASSERT_EQ(shots(), std::vector<std::string>{"shot0000.pcx"});
    std::vector<uint8_t> file = readbytes(homedir / "shot0000.pcx");
    std::vector<uint8_t> header = sheetheader();
    // After the 128 bytes of header and the picture come 769 bytes of palette: the marker 12 and
    // 256 times three components.
    ASSERT_GT(file.size(), 128u + 769u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin())) << "the sheet's header";

    std::vector<uint8_t> expected;
    for (int k = 0; k < 5; k++) expected.insert(expected.end(), {0xC0 | 63, 5});
    expected.insert(expected.end(), {0xC0 | 4, 5, 5}); // x = 319 starts a run of its own
    expected.insert(expected.end(), {63, 0xC1, 64});
    for (int k = 0; k < 5; k++) expected.insert(expected.end(), {0xC0 | 63, 7});
    expected.insert(expected.end(), {0xC0 | 2, 7, 0xC1, 200});
    // Only the first two lines are compared byte for byte. The random lines after them are checked
    // by decoding the file at the end.
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + 128));

    size_t end = file.size();
    EXPECT_EQ(file[end - 769], 12);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(file[end - 768 + 3 * i], palette[i].red);
        ASSERT_EQ(file[end - 767 + 3 * i], palette[i].green);
        ASSERT_EQ(file[end - 766 + 3 * i], palette[i].blue);
    }
    expectpicture("shot0000.pcx", frame);
}

// Whatever the sheet's header says of its picture, the capture's header says what is written:
// 320 x 200, 8 bits in one plane, lines of 320 bytes. The rest of the header is the sheet's.
TEST_F(Capture, IsA320By200PictureWhateverTheSheetsHeaderSays) {
    const struct {
        const char *what;
        int offset; // little-endian 16-bit field of the header
        // Stored low byte first, and some values cover two one-byte fields. 0x0300 at 64 leaves
        // byte 64 at 0 and sets byte 65, the planes, to 3; 0x0401 at 2 keeps the encoding at 1 and
        // sets the bits per pixel to 4.
        uint16_t value;
    } cases[] = {
        {"lines of 322 bytes", 66, 322}, {"lines of 321 bytes", 66, 321},
        {"lines of 640 bytes", 66, 640}, {"lines of 0 bytes", 66, 0},
        {"a right edge at 639", 8, 639}, {"a bottom edge at 479", 10, 479},
        {"a left edge at 5", 4, 5},      {"4 bits in 3 planes", 64, 0x0300},
        {"4 bits per pixel", 2, 0x0401},
    };
    std::vector<uint8_t> wanted = sheetheader();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's picture, as otherwise this capture would become shot0001.pcx
        // and the old file would be read again.
        for (const auto &entry : fs::directory_iterator(homedir)) fs::remove_all(entry.path());
        std::vector<uint8_t> header = sheetheader();
        header[c.offset] = (uint8_t)(c.value & 0xFF);
        header[c.offset + 1] = (uint8_t)(c.value >> 8);
        ASSERT_TRUE(writefile(datadir / "images" / "images.pcx", header));
        capture(frame);
        std::vector<uint8_t> file = readbytes(homedir / "shot0000.pcx");
        ASSERT_GT(file.size(), 128u);
        // Compared with the undamaged header, so this shows both that the wrong field was put
        // right and that the marks made in sheetheader came through.
        EXPECT_TRUE(std::equal(wanted.begin(), wanted.end(), file.begin()));
        expectpicture("shot0000.pcx", frame);
    }
}

TEST_F(Capture, TakesTheFirstFreeNameAndTheLastOneWhenAllAreTaken) {
    EXPECT_TRUE(writefile(homedir / "shot0000.pcx", {1}));
    EXPECT_TRUE(writefile(homedir / "shot0002.pcx", {2}));
    capture(frame);
    EXPECT_GT(fs::file_size(homedir / "shot0001.pcx"), 128u);
    EXPECT_EQ(fs::file_size(homedir / "shot0002.pcx"), 1u);

    // Fills every name from 0000 to 0999, overwriting the capture just made. The next one then has
    // to replace 0999 and leave the number of files at 1000.
    for (int k = 0; k < 1000; k++) {
        char name[16];
        snprintf(name, sizeof name, "shot%04d.pcx", k);
        EXPECT_TRUE(writefile(homedir / name, {3}));
    }
    capture(frame);
    EXPECT_EQ(fs::file_size(homedir / "shot0998.pcx"), 1u);
    EXPECT_GT(fs::file_size(homedir / "shot0999.pcx"), 128u);
    EXPECT_EQ(shots().size(), 1000u);
}

TEST_F(Capture, IsSkippedWhenTheSheetsHeaderCannotBeRead) {
    fs::path sheet = datadir / "images" / "images.pcx";
    // 127 is one byte short of a header, the longest sheet that still has to be refused.
    for (size_t size : {(size_t)0, (size_t)127}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(writefile(sheet, std::vector<uint8_t>(size, 10)));
        capture(frame);
        EXPECT_TRUE(shots().empty());
    }
    fs::remove(sheet);
    capture(frame);
    EXPECT_TRUE(shots().empty());
}

TEST_F(Capture, AFailedWriteLeavesNoPictureAndSaysSo) {
    // The disk fills up halfway through the picture: nothing of it stays, and the log tells.
    host_failwritesafter(3000);
    capture(frame);
    // Switched off before the checks, so that later tests can write their files again.
    host_failwritesafter(-1);
    EXPECT_TRUE(shots().empty());
    std::vector<uint8_t> log = readbytes(homedir / "log.txt");
    // The whole log is compared, so a second message would fail as well.
    EXPECT_EQ(std::string(log.begin(), log.end()), "cannot write shot0000.pcx\n");
}

TEST_F(Capture, F12IsHandedOnToTheNextCopyIntoTheScreen) {
    guardedsurface other;
    // Pressed while the program copies into backbuffer only: nothing yet, then one capture of
    // the frame shown by the copy into SCREEN.
    kbint(scan_f12);
    flipscreen(frame, backbuffer);
    flipscreen(frame, backbuffer);
    EXPECT_TRUE(shots().empty());
    // Copying into backbuffer must leave the press unconsumed, or the copy into SCREEN would have
    // nothing to act on.
    EXPECT_EQ(keyboard.key[scan_f12], _key_pressed);
    // A different picture from frame, so that the file shows which of the copies was captured.
    fillpattern(other.s, 4);
    flipscreen(other.s, SCREEN);
    ASSERT_EQ(shots(), std::vector<std::string>{"shot0000.pcx"});
    // The plate is not on the screen yet when the capturing copy returns; SCREEN holds just the
    // frame.
    EXPECT_EQ(memcmp(SCREEN, other.s, 64000), 0);
    expectpicture("shot0000.pcx", other.s);

    // Held down (the keyboard repeats its make code): still one file.
    kbint(scan_f12);
    flipscreen(frame, SCREEN);
    flipscreen(frame, SCREEN);
    EXPECT_EQ(shots().size(), 1u);

    // Released and pressed again: a second file, at once when the copy is into SCREEN.
    kbint(scan_f12 | scan_release);
    kbint(scan_f12);
    flipscreen(frame, SCREEN);
    EXPECT_EQ(shots().size(), 2u);
    flipscreen(frame, backbuffer);
    flipscreen(frame, SCREEN);
    EXPECT_EQ(shots().size(), 2u);
}

// After a capture a plate at the top of the screen (rows 0..11, above a match's fields) says so
// over every frame shown for a second and a half (105 retraces): never in the frame copied, nor
// in a picture saved meanwhile, even of the screen itself; then the top is the frame's again.
TEST_F(Capture, APlateTellsOfItOverTheFramesShownNeverInThePicture) {
    guardedsurface shown;
    fillpattern(shown.s, 4);
    std::vector<uint8_t> copy(shown.s, shown.s + 64000);
    capture(frame);
    ASSERT_EQ(shots(), std::vector<std::string>{"shot0000.pcx"});
    // Counts the pixels of SCREEN that differ from the copied frame. Rows 0 to 11 may hold the
    // plate; a difference below them fails at once.
    auto plate = [&]() {
        int inside = 0, outside = 0;
        for (int p = 0; p < 64000; p++)
            if (SCREEN[p] != shown.s[p]) (p / 320 < 12 ? inside : outside)++;
        EXPECT_EQ(outside, 0);
        return inside;
    };
    for (int k = 0; k < 104; k++) {
        // Each copy overwrites the top rows with the frame, so the plate has to be put back every
        // time for as long as it lasts.
        flipscreen(shown.s, SCREEN);
        wait_vretrais();
        // A lower bound and not an exact number, because a plate pixel can happen to equal the
        // random pixel beneath it.
        ASSERT_GT(plate(), 100) << "retrace " << k;
        if (k == 50) { // a picture of the screen, the plate on it
            // The source is the surface that carries the plate, so the capture has to save what
            // lies beneath it. This also starts a new period, which is why the plate is still
            // there in the last rounds.
            capture(SCREEN);
            expectpicture("shot0001.pcx", shown.s);
        }
    }
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), shown.s)) << "the frame copied is untouched";
    expectpicture("shot0000.pcx", frame);
    // 53 rounds have followed the second capture, and with these 60 at least 113 retraces have
    // passed, more than the 105 it lasts.
    for (int k = 0; k < 60; k++) wait_vretrais(); // the second one's time runs out
    // Checked before another copy, so the rows under the plate must have been restored by the
    // retraces alone.
    EXPECT_EQ(plate(), 0) << "the top is the frame's again";
    flipscreen(shown.s, SCREEN);
    EXPECT_EQ(plate(), 0);
}

// --- Start and end ---

TEST(Surfaces, StartAllocatesAndClearsAndEndFreesAgain) {
    // The environment has already started the graphics, so they are ended first to get a count
    // without the surfaces.
    endgraphx();
    int32_t before = allocation;
    initgraphx();
    EXPECT_EQ(allocation, before + 3);
    ASSERT_NE(backbuffer, nullptr);
    ASSERT_NE(background, nullptr);
    for (int i = 0; i < 64000; i++) {
        ASSERT_EQ(backbuffer[i], black);
        ASSERT_EQ(background[i], black);
    }
    endgraphx();
    EXPECT_EQ(allocation, before);
    EXPECT_EQ(backbuffer, nullptr);
    // Starts them again, because later tests draw on these surfaces and TearDown ends them once
    // more.
    initgraphx();
}

TEST(SurfacesDeathTest, NoMemoryForTheSurfacesEndsTheProgram) {
    // The statement runs in a child process, so neither the ended graphics nor the failing
    // allocation reaches the other tests. endgraphx comes first so that initgraphx has its blocks
    // to allocate again; it takes three, and the failure is set for the second.
    EXPECT_EXIT(
        {
            endgraphx();
            mymalloc_failat(2);
            initgraphx();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
