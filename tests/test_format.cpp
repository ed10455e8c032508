// PCX decoding and encoding (and both directions against ImageMagick), comment removal, property
// and tag text, image sheets and fonts, menus and images from files, and damaged input for each.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/mystd.h"
#include "platform/host_test.h"
#include "support/kit.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// --- Files ---

std::string readall(FILE *f) {
    // The rewind lets a caller hand over a stream it has just written, as the comment tests do,
    // and also gives C's required repositioning between writing and reading. Because c is an int,
    // a byte 255 in the stream is kept as a character and not taken for EOF.
    std::string s;
    rewind(f);
    int c;
    while ((c = getc(f)) != EOF) s += (char)c;
    return s;
}

// Every test gets fresh data and home roots; files are written under the data root by their
// host path ("images/menus/x.ini" for "images\menus\x.ini").
class Format : public ::testing::Test {
  protected:
    // GoogleTest calls this for every suite built on the fixture, including the derived ones, so
    // the static flag limits the start-up to once per process. The flag is set before the
    // assertion, which means that a failed start is reported once and not tried again by the next
    // suite.
    static void SetUpTestSuite() {
        static bool started = false;
        if (started) return;
        started = true;
        ASSERT_TRUE(startheadless());
        initgraphx();
        initgui();
    }
    // The counters are read here as baselines because they are globals shared by the whole
    // process. Tests compare against start and tags, not against zero, so that memory held since
    // initgraphx or initgui does not count as a leak.
    void SetUp() override {
        fs::create_directories(root / "data" / "images" / "menus");
        fs::create_directories(root / "home");
        host_setroots((root / "data").c_str(), (root / "home").c_str());
        start = allocation;
        tags = ntags;
    }
    // Menus made by loadmenu are registered as components, so they are released here even when an
    // assertion ends a test early. Tests that check allocation call destructcomponents themselves
    // first, since this runs only after their body.
    void TearDown() override { destructcomponents(); }
    void write(const std::string &path, const bytes &content) {
        writefile(root / "data" / path, content);
    }
    void write(const std::string &path, const std::string &text) {
        writefile(root / "data" / path, text);
    }
    bool inhome(const char *name) { return fs::exists(root / "home" / name); }

    scratchdir scratch{"format"};
    // root is initialised from scratch.dir, and members are built in the order of declaration, so
    // it must stay below scratch.
    fs::path root = scratch.dir;
    int32_t start = 0, tags = 0;
};

// --- PCX pictures ---

typecolor entry(int i) {
    // Red is the index itself, so no two entries are equal and a colour identifies its entry. The
    // casts keep the low eight bits: entry 200 is red 200, green 55 and blue 1400 & 255 = 120.
    return {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7)};
}

// 256 distinct colours, one rotation of a fixed table per seed.
std::vector<typecolor> testpalette(int seed) {
    std::vector<typecolor> p(256);
    // With seed 40, slot 0 holds entry 40 and slot 216 wraps round to entry 0. Two seeds put the
    // same colours in different slots, so a palette that was not replaced shows up in a
    // comparison.
    for (int i = 0; i < 256; i++) p[(size_t)i] = entry((i + seed) & 255);
    return p;
}

// The maxima are inclusive, as in the PCX format: a picture 4 pixels wide has xmin 0 and xmax 3.
// bytesperline is independent of them, so a test can describe padded, short or contradictory
// lines.
struct pcxfields {
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int bytesperline = 0;
    int planes = 1, bits = 8;
    int junkwidth = 0, junkheight = 0; // bytes 70..73
};

bytes pcxheader(const pcxfields &f) {
    bytes h(128, 0);
    // Writes a 16-bit number with its low byte first, whatever the byte order of the host: 320
    // becomes 0x40 then 0x01. Higher bits of v are lost.
    auto put = [&h](int at, int v) {
        h[(size_t)at] = (uint8_t)(v & 255);
        h[(size_t)at + 1] = (uint8_t)((v >> 8) & 255);
    };
    // The first bytes are the PCX mark, the version that has a 256-colour palette, and run-length
    // encoding.
    h[0] = 10, h[1] = 5, h[2] = 1, h[3] = (uint8_t)f.bits;
    put(4, f.xmin), put(6, f.ymin), put(8, f.xmax), put(10, f.ymax);
    h[65] = (uint8_t)f.planes;
    put(66, f.bytesperline);
    put(70, f.junkwidth), put(72, f.junkheight);
    return h;
}

// Header, pixel data and (unless left out) byte 12 and a palette.
bytes pcxfile(const pcxfields &f, const bytes &data, const std::vector<typecolor> *palette) {
    // With a palette the file grows by 769 bytes, the marker 12 and 256 colours of three bytes.
    // Nothing here checks that data matches the sizes in the header, which is what lets the tests
    // build damaged files.
    bytes out = pcxheader(f);
    out.insert(out.end(), data.begin(), data.end());
    if (palette != nullptr) {
        out.push_back(12);
        for (const typecolor &c : *palette) out.insert(out.end(), {c.red, c.green, c.blue});
    }
    return out;
}

// Encoded pixels one by one: bare below 192, otherwise as a run of one.
void putpixel(bytes &data, int color) {
    // Bytes from 192 up have both top bits set and would be read as a run count, so such a colour
    // needs the count byte 0xC1 in front. Colour 200 becomes 0xC1 0xC8, while 191 goes out as it
    // is.
    if (color >= 192) data.push_back(0xC1);
    data.push_back((uint8_t)color);
}

// Fill value for the decoder's output. None of the expected pixels below uses 0xEE, so finding it
// means that the decoder left that place alone.
const int untouched = 0xEE;

// pixels lists width * height values row by row, with the fill value wherever the decoder must
// write nothing.
struct decodecase {
    const char *rule;
    int width, height, bytesperline, planes;
    bytes data;
    std::vector<int> pixels;
};

TEST_F(Format, DecoderOnHandBuiltBytes) {
    const int u = untouched;
    // In the run that passes its line's end, a line is 4 bytes and the count is 6: three pixels
    // are shown, the fourth falls on the padding and the last two are dropped, so byte 1 starts
    // row 1. With two planes of 2 bytes a line is again 4 bytes, hence the same pixels as in the
    // padding case.
    const decodecase cases[] = {
        {"192 is a pixel; 193 then 192 is one pixel 192; 194 then 7 is two of 7",
         4,
         1,
         4,
         1,
         {192, 0xC1, 192, 0xC2, 7},
         {192, 192, 7, 7}},
        {"255 then 7 is 63 pixels of 7", 63, 1, 63, 1, {0xFF, 7}, std::vector<int>(63, 7)},
        {"the padding byte of an odd width is dropped",
         3,
         2,
         4,
         1,
         {1, 2, 3, 9, 4, 5, 6, 9},
         {1, 2, 3, 4, 5, 6}},
        {"the line length counts every plane",
         3,
         2,
         2,
         2,
         {1, 2, 3, 9, 4, 5, 6, 9},
         {1, 2, 3, 4, 5, 6}},
        {"a run reaching past the line's end is cut there",
         3,
         2,
         4,
         1,
         {0xC6, 5, 1, 2, 3, 0},
         {5, 5, 5, 1, 2, 3}},
        {"a run never passes the picture's end", 2, 1, 2, 1, {0xFF, 9}, {9, 9}},
        {"data ending early keeps what was decoded", 4, 2, 4, 1, {1, 2}, {1, 2, u, u, u, u, u, u}},
        {"a count byte at the end is no pixel", 2, 1, 2, 1, {7, 0xC3}, {7, u}},
        {"lines shorter than the width leave the rest of each row",
         4,
         2,
         2,
         1,
         {1, 2, 3, 4},
         {1, 2, u, u, 3, 4, u, u}},
        {"no bytes per line: every byte or run ends its line",
         2,
         3,
         0,
         1,
         {1, 2, 0xC2, 3},
         {1, u, 2, u, 3, 3}},
    };
    for (const decodecase &c : cases) {
        SCOPED_TRACE(c.rule);
        pcxfields f;
        f.xmax = c.width - 1, f.ymax = c.height - 1, f.bytesperline = c.bytesperline;
        f.planes = c.planes;
        // No palette is appended. Otherwise the marker and the colours would be decoded as pixels
        // in the cases whose data ends early.
        FILE *file = memfile(pcxfile(f, c.data, nullptr));
        typepcxheader header;
        readpcxheader(file, &header);
        EXPECT_EQ(header.nplanes, c.planes);
        EXPECT_EQ(header.bytes_per_line_per_plane, c.bytesperline);
        // decodepcx takes the picture size from width and height, so they have to be filled in
        // between reading the header and decoding. The stream stays where readpcxheader left it,
        // at the first byte of pixel data.
        header.width = (uint16_t)c.width;
        header.height = (uint16_t)c.height;
        const size_t guard = 16;
        // The 16 extra bytes behind the picture keep their fill value unless the decoder runs past
        // the last pixel, which the comparison of the tail below detects.
        bytes image((size_t)(c.width * c.height) + guard, (uint8_t)untouched);
        decodepcx(file, &header, image.data());
        fclose(file);
        std::vector<int> got(image.begin(), image.begin() + c.width * c.height);
        EXPECT_EQ(got, c.pixels);
        EXPECT_EQ(bytes(image.end() - guard, image.end()), bytes(guard, (uint8_t)untouched))
            << "written past the picture";
    }
}

TEST_F(Format, PaletteIsTheLastBytesOfTheFile) {
    std::vector<typecolor> p = testpalette(3);
    pcxfields f;
    f.xmax = 1, f.ymax = 0, f.bytesperline = 2;
    bytes file = pcxfile(f, {1, 2}, &p);
    // This overwrites the marker 12, which sits 769 bytes before the end. The palette must still
    // be read, so its place is fixed by the length of the file alone.
    file[file.size() - 769] = 99; // the byte before the palette is not looked at
    FILE *pcx = memfile(file);
    std::vector<typecolor> got(256, typecolor{1, 1, 1});
    readpcxpalette(pcx, got.data());
    fclose(pcx);
    // Comparing 768 bytes relies on typecolor being exactly three bytes with no padding, as do the
    // other palette comparisons in these tests.
    EXPECT_EQ(0, memcmp(got.data(), p.data(), 768));
}

// Adds a known starting state for the loaders: the palette first is installed on screen and dest,
// a 320 x 200 buffer, is filled with 0x33. A test can then tell a pixel or a palette that a loader
// changed from one it left alone.
class Pictures : public Format {
  protected:
    void SetUp() override {
        Format::SetUp();
        // This assertion ends SetUp when the graphics surfaces were not created, before the tests
        // come to use backbuffer or the palette.
        ASSERT_NE(backbuffer, nullptr) << "graphx surfaces";
        first = testpalette(0);
        set_palettes(first.data());
        dest.assign(64000, 0x33);
    }
    bool paletteis(const std::vector<typecolor> &p) {
        return memcmp(screenpalette, p.data(), 768) == 0;
    }
    uint8_t at(int x, int y) { return dest[(size_t)(y * 320 + x)]; }
    std::vector<typecolor> first;
    bytes dest;
};

// Pixel (x, y) of the generated pictures below.
int pattern(int x, int y) {
    // Since 3 and 256 have no common factor, any 256 neighbouring pixels of a row differ, so a cut
    // that is off by a pixel is noticed. For example, pixel (5, 4) is 15 + 20 = 35, and its right
    // neighbour is 38.
    return (x * 3 + y * 5) & 255;
}

// Rows are padded with colour 0 up to bytesperline, which must be at least width or the right side
// of the picture is lost. Going through putpixel, the data has no run longer than one.
bytes patterndata(int width, int height, int bytesperline) {
    bytes data;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < bytesperline; x++) putpixel(data, x < width ? pattern(x, y) : 0);
    return data;
}

TEST_F(Pictures, LoadersDrawTopLeftAndInstallThePalette) {
    struct drawcase {
        const char *rule;
        int width, height, bytesperline, junk;
    };
    // The last case has 320 * 205 = 65,600 pixels, which a 16-bit product would wrap to 64. The
    // 400 x 250 case needs clipping in both directions, and its longer lines must not shift the
    // rows below.
    const drawcase cases[] = {
        {"320 x 200 fills the destination", 320, 200, 320, 0},
        {"a smaller odd-width picture leaves the rest as it was", 7, 3, 8, 0},
        {"bytes 70 to 73 change nothing", 7, 3, 8, 0xBEEF},
        {"a wider and taller picture is cut to 320 x 200", 400, 250, 400, 0},
        {"a picture of more than 65,535 pixels is cut to 200 rows", 320, 205, 320, 0},
    };
    std::vector<typecolor> p = testpalette(40);
    for (const drawcase &c : cases) {
        SCOPED_TRACE(c.rule);
        pcxfields f;
        f.xmax = c.width - 1, f.ymax = c.height - 1, f.bytesperline = c.bytesperline;
        f.junkwidth = c.junk, f.junkheight = c.junk;
        write("images/pic.pcx", pcxfile(f, patterndata(c.width, c.height, c.bytesperline), &p));
        // Palette and destination are reset for every case, so a loader that does nothing cannot
        // pass on what the case before it left behind.
        set_palettes(first.data());
        dest.assign(64000, 0x33);
        ASSERT_EQ(openpcx("images\\pic.pcx", dest.data()), 0);
        EXPECT_TRUE(paletteis(p));
        // Differences are counted and checked once, since one expectation per pixel could print
        // 64,000 failures for a single mistake.
        int wrong = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                wrong += at(x, y) != (x < c.width && y < c.height ? pattern(x, y) : 0x33);
        EXPECT_EQ(wrong, 0);
    }
    // Both buffers that the loader takes and those it gives back are counted in allocation, so
    // equality with start shows that nothing is left over from five successful loads.
    EXPECT_EQ(allocation, start);
}

TEST_F(Pictures, DamagedPicturesChangeNothing) {
    struct refusecase {
        const char *rule;
        bytes file;
    };
    std::vector<typecolor> p = testpalette(9);
    pcxfields good;
    good.xmax = 3, good.ymax = 1, good.bytesperline = 4;
    // Builds a file that is complete but for the one change made by the callback: eight pixels for
    // the 4 x 2 picture and a palette. A refusal can therefore only come from the changed field.
    auto with = [&](auto change) {
        pcxfields f = good;
        change(f);
        return pcxfile(f, {1, 2, 3, 4, 5, 6, 7, 8}, &p);
    };
    const bytes header = pcxheader(good);
    const refusecase cases[] = {
        {"shorter than its header", bytes(header.begin(), header.begin() + 60)},
        {"xmax < xmin", with([](pcxfields &f) { f.xmin = 5, f.xmax = 4; })},
        {"ymax < ymin", with([](pcxfields &f) { f.ymin = 2, f.ymax = 1; })},
        {"three planes", with([](pcxfields &f) { f.planes = 3; })},
        {"four bits per pixel", with([](pcxfields &f) { f.bits = 4; })},
    };
    for (const refusecase &c : cases) {
        SCOPED_TRACE(c.rule);
        write("images/bad.pcx", c.file);
        // Both loaders return 1 for a refused file and 0 for a drawn one. They run on the same
        // buffer without a reset between them, since neither may touch it or the palette.
        EXPECT_EQ(openpcx("images\\bad.pcx", dest.data()), 1);
        EXPECT_EQ(openpcx2("images\\bad.pcx", dest.data()), 1);
        EXPECT_EQ(dest, bytes(64000, 0x33));
        EXPECT_TRUE(paletteis(first));
    }
    SCOPED_TRACE("a missing file");
    EXPECT_EQ(openpcx("images\\none.pcx", dest.data()), 1);
    EXPECT_EQ(openpcx2("images\\none.pcx", dest.data()), 1);
    EXPECT_EQ(dest, bytes(64000, 0x33));
    EXPECT_TRUE(paletteis(first));
    EXPECT_EQ(allocation, start);
}

TEST_F(Pictures, CutShortFileKeepsItsRowsAndTheScreenPalette) {
    // Ten rows of a 320 x 200 picture, then the end: too short to hold a palette.
    pcxfields f;
    // Five runs of 63 and one of 5 make a row of 320 pixels in 12 bytes. Ten rows take 120 bytes,
    // so the file is 248 bytes long, less than the 768 of a palette. Row y has colour y + 1.
    f.xmax = 319, f.ymax = 199, f.bytesperline = 320;
    bytes data;
    for (int y = 0; y < 10; y++)
        data.insert(data.end(),
                    {0xFF, (uint8_t)(y + 1), 0xFF, (uint8_t)(y + 1), 0xFF, (uint8_t)(y + 1), 0xFF,
                     (uint8_t)(y + 1), 0xFF, (uint8_t)(y + 1), 0xC5, (uint8_t)(y + 1)});
    write("images/cut.pcx", pcxfile(f, data, nullptr));
    ASSERT_EQ(openpcx("images\\cut.pcx", dest.data()), 0);
    EXPECT_TRUE(paletteis(first));
    // This is the last pixel the file holds, in row 9 with colour 10. The rows after it become
    // colour 0 and not the earlier 0x33, so a file cut short still overwrites the whole picture
    // area.
    EXPECT_EQ(at(319, 9), 10);
    EXPECT_EQ(at(0, 10), 0) << "pixels the file does not hold are colour 0";
    EXPECT_EQ(at(319, 199), 0);

    // 768 bytes behind the header, but not behind the header alone: still no palette.
    f.xmax = 1, f.ymax = 0, f.bytesperline = 2;
    // The file is 128 + 702 = 830 bytes long. Its last 768 bytes would start at offset 62, inside
    // the header, so they must not be taken for a palette although the file is long enough to seek
    // to them.
    data.assign(702, 7);
    write("images/cut.pcx", pcxfile(f, data, nullptr));
    ASSERT_EQ(openpcx("images\\cut.pcx", dest.data()), 0);
    EXPECT_TRUE(paletteis(first));
    EXPECT_EQ(at(1, 0), 7);
}

TEST_F(Pictures, SecondPictureIsFittedToThePaletteOnScreen) {
    // The palette picture installs P; the second file's entry i is P's entry (i * 5 + 3) & 255,
    // so its pixel value v must come out as (v * 5 + 3) & 255 and P must stay.
    std::vector<typecolor> p = testpalette(0), q(256);
    // Multiplying by the odd number 5 makes this a rearrangement of P, so each colour of the
    // second file has exactly one equal in P. Pixel 200 must become 1003 & 255 = 235, and pixel 17
    // must become 88.
    for (int i = 0; i < 256; i++) q[(size_t)i] = p[(size_t)((i * 5 + 3) & 255)];
    pcxfields f;
    f.xmax = 2, f.ymax = 0, f.bytesperline = 4;
    write("images/scrnplt.pcx", pcxfile(f, {0, 0, 0, 0}, &p));
    write("images/scrn.pcx", pcxfile(f, {0, 0xC1, 200, 17, 0}, &q));
    // The order matters: openpcx installs the palette of its file, and openpcx2 then translates
    // its pixels to whatever palette is on screen.
    ASSERT_EQ(openpcx("images\\scrnplt.pcx", dest.data()), 0);
    ASSERT_EQ(openpcx2("images\\scrn.pcx", dest.data()), 0);
    EXPECT_TRUE(paletteis(p));
    EXPECT_EQ(at(0, 0), 3);
    EXPECT_EQ(at(1, 0), (200 * 5 + 3) & 255);
    EXPECT_EQ(at(2, 0), (17 * 5 + 3) & 255);
    // Both pictures are 3 pixels wide with 4 bytes per line. Column 3 is padding in each, so it
    // still has the fill value.
    EXPECT_EQ(at(3, 0), 0x33);
}

TEST_F(Pictures, OutOfMemoryMessagesAndExitStatus) {
    pcxfields f;
    f.xmax = 9, f.ymax = 9, f.bytesperline = 10;
    std::vector<typecolor> p = testpalette(1);
    write("images/pic.pcx", pcxfile(f, patterndata(10, 10, 10), &p));
    struct oomcase {
        const char *rule;
        // The two loaders have the same signature, so a pointer lets one loop try both.
        uint16_t (*loader)(const char *, uint8_t *);
        const char *message;
    };
    const oomcase cases[] = {
        {"openpcx", openpcx, "ERROR: NO MEMORY\nI just wanted 100 bytes of memory\n"},
        {"openpcx2", openpcx2, "Cannot allocate 100 bytes of memory\nExiting...\n"},
    };
    for (const oomcase &c : cases) {
        SCOPED_TRACE(c.rule);
        fs::path out = root / "stdout.txt";
        // EXPECT_EXIT runs the statement in a child process, so the redirected output and the
        // armed allocation failure do not reach later tests. It can match only what the child
        // writes to stderr, so stdout goes to a file that the parent reads afterwards. Status 9
        // marks a failed redirection and cannot be confused with the loader's own status 1.
        EXPECT_EXIT(
            {
                if (freopen(out.c_str(), "w", stdout) == nullptr) exit(9);
                mymalloc_failat(1);
                c.loader("images\\pic.pcx", dest.data());
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(readfile(out), c.message);
    }
}

// --- The encoder ---

bytes encode(const uint8_t *pixels, int width, int height, const std::vector<typecolor> &p) {
    bytes file = pcxbytes(pixels, width, height, p.data());
    // An empty result stands for a failed write. The check has to be an EXPECT, as GoogleTest's
    // fatal assertions cannot be used in a function that returns a value.
    EXPECT_FALSE(file.empty()) << "pcx_write failed";
    return file;
}

TEST_F(Format, EncoderRunsHeaderAndPalette) {
    std::vector<typecolor> p = testpalette(5);
    bytes line(320, 5);
    bytes file = encode(line.data(), 320, 1, p);
    // The 320 equal pixels split into 5 * 63 = 315 in full runs, 4 more in the run 0xC4, and the
    // last column, which is written on its own. That makes 13 bytes of data.
    bytes expect = {0xFF, 5, 0xFF, 5, 0xFF, 5, 0xFF, 5, 0xFF, 5, 0xC4, 5, 5};
    // The length is 128 + 13 + 1 + 768 = 910 bytes, which also proves that nothing stands between
    // the pixels, the marker and the palette.
    ASSERT_EQ(file.size(), 128 + expect.size() + 1 + 768);
    EXPECT_EQ(bytes(file.begin() + 128, file.begin() + 128 + (long)expect.size()), expect)
        << "five runs of 63, a run of 4, and x = 319 as a bare byte";
    EXPECT_EQ(file[128 + expect.size()], 12);
    EXPECT_EQ(0, memcmp(file.data() + file.size() - 768, p.data(), 768));
    // The header words have their low byte first: xmax 319 is stored as 63 and 1, since 63 + 256 =
    // 319. ymax is 0 for a single row.
    EXPECT_EQ(file[8] | file[9] << 8, 319);
    EXPECT_EQ(file[10] | file[11] << 8, 0);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(file[65], 1);

    // A single pixel of 64 or more is a run of one; an odd width gets one padding byte.
    const uint8_t odd[3] = {63, 64, 200};
    file = encode(odd, 3, 1, p);
    EXPECT_EQ(file[66] | file[67] << 8, 4);
    // 63 goes out bare, 64 and 200 each take a count byte, and the zero fills the line to 4 bytes.
    // The decoder would also accept a bare 64, so this pins down the encoder's own form and not
    // just a readable one.
    EXPECT_EQ(bytes(file.begin() + 128, file.begin() + 128 + 6),
              bytes({63, 0xC1, 64, 0xC1, 200, 0}));
}

TEST_F(Format, EncoderOutputDecodesToItsPixels) {
    std::vector<typecolor> p = testpalette(0);
    for (int width : {33, 64}) {
        SCOPED_TRACE(width);
        const int height = 5;
        bytes pixels((size_t)(width * height));
        // The first 70 pixels are 193, so equal pixels continue across a row end: at width 33 they
        // fill two rows and 4 pixels of the third, at width 64 one row and 6 pixels of the second.
        // The value is above 191, so it needs a count byte even where it stands alone.
        for (int i = 0; i < width * height; i++) pixels[(size_t)i] = (uint8_t)(i < 70 ? 193 : i);
        FILE *f = memfile(encode(pixels.data(), width, height, p));
        typepcxheader header;
        readpcxheader(f, &header);
        // The bounds are inclusive, hence the + 1: xmax 32 and xmin 0 give width 33. The encoder
        // pads that width to 34 bytes per line, and decoding has to drop the extra byte again.
        header.width = (uint16_t)(header.xmax - header.xmin + 1);
        header.height = (uint16_t)(header.ymax - header.ymin + 1);
        bytes got((size_t)(width * height));
        // The encoded file goes on with the marker and the palette, so a correct result also needs
        // the decoder to stop at the picture's last pixel.
        decodepcx(f, &header, got.data());
        fclose(f);
        EXPECT_EQ(got, pixels);
    }
}

// --- Against ImageMagick ---

bool haveconvert() {
    // Only the exit status counts. The shell returns nonzero when the command does not exist, and
    // the tests that need it are then skipped.
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// ImageMagick's own reading of a PCX file: every pixel as red, green, blue, and its colour map.
struct magickview {
    bytes rgb;
    std::vector<typecolor> colormap;
};

// Two separate runs are needed: convert gives the colours of the pixels, and the text from
// identify gives the order of the colour map, which the pixels alone do not show. Both results are
// left as files in work.
magickview magickread(const fs::path &pcx, const fs::path &work) {
    magickview view;
    fs::path rgb = work / "view.rgb", info = work / "view.txt";
    std::string cmd = "convert '" + pcx.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    cmd = "identify -verbose '" + pcx.string() + "' > '" + info.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    view.rgb = readbytes(rgb);
    std::ifstream in(info);
    std::string line;
    bool inmap = false;
    while (std::getline(in, line)) {
        // The colon directly after the word matters: a line such as "Colormap entries: 256" must
        // not be taken for the start of the list.
        if (line.find("Colormap:") != std::string::npos) {
            inmap = true;
            continue;
        }
        int index, r, g, b;
        // An entry counts only when its number equals the entries gathered so far, so the vector
        // index is the palette index. The first line that does not fit ends the list. The closing
        // bracket comes after the fourth number, so a line with an alpha value as a further
        // component still gives 4.
        if (inmap && sscanf(line.c_str(), " %d: (%d,%d,%d)", &index, &r, &g, &b) == 4 &&
            index == (int)view.colormap.size())
            view.colormap.push_back({(uint8_t)r, (uint8_t)g, (uint8_t)b});
        else if (inmap)
            inmap = false;
    }
    return view;
}

TEST_F(Pictures, DecodesWhatImageMagickWrites) {
    if (!haveconvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Long runs, single pixels of every kind, odd and even widths.
    for (int width : {131, 64}) {
        SCOPED_TRACE(width);
        const int height = 37;
        fs::path pcx = root / "data" / "images" / "magick.pcx";
        std::string cmd = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                          " gradient:red-blue -fill '#00ff00' -draw 'rectangle 0,0 " +
                          std::to_string(width - 1) +
                          ",5' -fill '#c0c0c0' -draw 'point 3,3' -colors 200 -type palette '" +
                          pcx.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // The raw bytes are checked first, so that a change in what the installed ImageMagick
        // writes is reported as such and not as a decoding error.
        bytes file = readbytes(pcx);
        ASSERT_GT(file.size(), 128u + 768u);
        ASSERT_EQ(file[65], 1) << "ImageMagick wrote a one-plane picture";
        magickview view = magickread(pcx, root);
        ASSERT_EQ(view.rgb.size(), (size_t)(width * height * 3));
        ASSERT_GT(view.colormap.size(), 100u);

        dest.assign(64000, 0x33);
        ASSERT_EQ(openpcx("images\\magick.pcx", dest.data()), 0);
        for (size_t i = 0; i < view.colormap.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(screenpalette[i].red, view.colormap[i].red);
            EXPECT_EQ(screenpalette[i].green, view.colormap[i].green);
            EXPECT_EQ(screenpalette[i].blue, view.colormap[i].blue);
        }
        // The comparison is by colour, since the RGB output holds no indices. Together with the
        // entry-by-entry check of the palette above, this covers both the indices drawn and the
        // colours installed.
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const typecolor &c = screenpalette[at(x, y)];
                const uint8_t *m = &view.rgb[(size_t)((y * width + x) * 3)];
                wrong += c.red != m[0] || c.green != m[1] || c.blue != m[2];
            }
        EXPECT_EQ(wrong, 0);
        // The column just right of the picture must keep the fill value, even at width 131, where
        // lines carry padding.
        EXPECT_EQ(at(width, 0), 0x33);
    }

    // A true-colour PCX (three planes) is refused.
    fs::path rgb = root / "data" / "images" / "rgb.pcx";
    std::string cmd = "convert -size 9x4 gradient:red-blue -type truecolor '" + rgb.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Confirms that the file really has three planes, so that the refusal below is tested for the
    // intended reason.
    EXPECT_EQ(readbytes(rgb)[65], 3);
    dest.assign(64000, 0x33);
    EXPECT_EQ(openpcx("images\\rgb.pcx", dest.data()), 1);
    EXPECT_EQ(dest, bytes(64000, 0x33));
}

TEST_F(Format, ImageMagickReadsWhatTheEncoderWrites) {
    if (!haveconvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // A capture: 320 x 200, every index in use, runs of every length, single pixels below and
    // above 64.
    std::vector<typecolor> p(256);
    // Entry 10 is red 10, green 370 & 255 = 114 and blue 245. The three components run in
    // different ways, so swapped components or shifted entries cannot pass as equal.
    for (int i = 0; i < 256; i++) p[(size_t)i] = {(uint8_t)i, (uint8_t)(i * 37), (uint8_t)~i};
    for (int width : {320, 33}) {
        SCOPED_TRACE(width);
        const int height = width == 320 ? 200 : 7;
        bytes pixels((size_t)(width * height));
        // In every third row a colour lasts y + 1 pixels: runs of 1 in row 0, of 4 in row 3 and of
        // 100 in row 99, which is longer than one count byte can express. In the other rows the
        // colour changes at each pixel.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                pixels[(size_t)(y * width + x)] =
                    (uint8_t)(y % 3 == 0 ? (x / (y + 1)) * 29 + y : x + y * 7);
        fs::path shot = root / "home" / "shot0000.pcx";
        bytes file = encode(pixels.data(), width, height, p);
        writefile(shot, file);
        magickview view = magickread(shot, root);
        ASSERT_EQ(view.rgb.size(), pixels.size() * 3);
        ASSERT_EQ(view.colormap.size(), 256u);
        EXPECT_EQ(0, memcmp(view.colormap.data(), p.data(), 768));
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); i++) {
            const typecolor &c = p[pixels[i]];
            wrong += c.red != view.rgb[i * 3] || c.green != view.rgb[i * 3 + 1] ||
                     c.blue != view.rgb[i * 3 + 2];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// --- Comment removal ---

TEST_F(Format, RemoveComments) {
    struct commentcase {
        const char *rule;
        std::string in, out;
    };
    // The line end that closes a comment is removed with it, so "12;note" followed by 34 becomes
    // 1234. With CR LF the carriage return is the closing byte and the line feed stays, which is
    // why the numbers there remain apart. A label, in contrast, ends at its bracket and leaves the
    // line end.
    const commentcase cases[] = {
        {"a comment ends with its line end, which goes with it", "3 ; three\n4", "3 4"},
        {"numbers either side of a comment join", "12;note\n34", "1234"},
        {"a carriage return ends a comment too", "1;x\r\n2", "1\n2"},
        {"a label on its own line leaves the line end", "[sprites]\n1", "\n1"},
        {"a label may span lines", "1[a\nb]2", "12"},
        {"single quotes are dropped, their text kept", "'a;b'", "a;b"},
        {"double quotes are kept with their text", "\"a;b[c\"", "\"a;b[c\""},
        {"a double-quoted run cut by the end gets a byte 255", "\"open", "\"open\xff"},
        {"a single-quoted run cut by the end", "'open", "open"},
        {"an open label runs to the end", "1 [open", "1 "},
        {"a comment at the end", "5 ; done", "5 "},
        {"a byte 255 ends the copy", "1 \xff 2", "1 "},
    };
    for (const commentcase &c : cases) {
        SCOPED_TRACE(c.rule);
        FILE *in = memfile(c.in);
        FILE *out = tmpfile();
        // The result is -1 in every case, including the one where a byte 255 stops the copy before
        // the real end. The caller cannot tell the two apart.
        EXPECT_EQ(removecomments(in, out), -1);
        EXPECT_EQ(readall(out), c.out);
        fclose(in);
        fclose(out);
    }
}

// --- Property and tag text ---

std::string properties(typenode *list) {
    // Walks to a null next pointer, unlike frames() below, which handles a ring. The value is
    // appended without a check, so the parser has to store an empty string for a bare word and not
    // a null pointer.
    std::string s;
    for (typenode *n = list; n != nullptr; n = n->next) {
        const typeproperty *p = (const typeproperty *)n->current;
        s += std::string("[") + p->name + "=" + p->value + "]";
    }
    return s;
}

TEST_F(Format, PropertyText) {
    struct propertycase {
        const char *rule;
        std::string text, parsed;
    };
    // One name is well over the limit of 254 characters and the other is exactly what must be left
    // of it.
    const std::string longname(300, 'a'), name254(254, 'a');
    // In "a=z b=2" the z cannot start an unquoted value, so a gets an empty one. The z is then
    // passed over as a stray byte, and parsing goes on with b.
    const propertycase cases[] = {
        {"pairs, a quoted value and a bare word", "a = 1 b='x y' c", "[a=1][b=x y][c=]"},
        {"a quoted number", "player = '1'", "[player=1]"},
        {"no spaces", "speed=3", "[speed=3]"},
        {"an empty value at the end", "speed =", "[speed=]"},
        {"bare words", "a b c", "[a=][b=][c=]"},
        {"double quotes hold a single quote", "q = \"it's\"", "[q=it's]"},
        {"single quotes hold a double quote and =", "q = 'say \"a=b\" <x>'", "[q=say \"a=b\" <x>]"},
        {"an unquoted value stops at the first non-name byte", "x=12 y=5", "[x=12][y=5]"},
        {"all name characters", "#$%&+-./09@AZ\\^_ay{}=1", "[#$%&+-./09@AZ\\^_ay{}=1]"},
        {"a lower-case z is no name character", "a=z b=2", "[a=][b=2]"},
        {"stray bytes where a name is expected are passed over", ", > a=1 | ~ b", "[a=1][b=]"},
        {"= with no name", "=5", "[=5]"},
        {"a quoted value without its closing quote runs to the end", "a='open b=1", "[a=open b=1]"},
        {"a name longer than 254 characters is cut, the rest passed over", longname + "=1 b",
         "[" + name254 + "=1][b=]"},
        {"a quoted value longer than 254 characters is cut", "v='" + longname + "' w",
         "[v=" + name254 + "][w=]"},
        {"white space only", " \t\r\n\v\f", ""},
        {"nothing", "", ""},
    };
    for (const propertycase &c : cases) {
        SCOPED_TRACE(c.rule);
        // The parser takes a pointer to writable characters, so each case gets its own copy with a
        // terminating zero.
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back(0);
        typenode *list = nullptr;
        tagparser(text.data(), &list);
        // ntags rises by one for each parse, even when the text holds no pair and the list stays
        // null. deletetag must be called for such a list too, or the count stays one too high.
        EXPECT_EQ(ntags, tags + 1);
        EXPECT_EQ(properties(list), c.parsed);
        deletetag(&list);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(ntags, tags);
        EXPECT_EQ(allocation, start) << "every name, value, record and cell freed";
    }
}

TEST_F(Format, NamesAndValuesReturnTheirEnd) {
    char text[] = "abc='x y'z rest";
    // 255 bytes hold the longest name or value, 254 characters, and the terminating zero.
    char name[255], value[255];
    char *p = readname(text, name);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(p, text + 3);
    // readname stops on the '=' at offset 3, so the value starts one further on, at its opening
    // quote. readvalue leaves both quotes out of the text but steps over the closing one.
    p = readvalue(p + 1, value);
    EXPECT_STREQ(value, "x y");
    EXPECT_EQ(*p, 'z') << "just after the closing quote";
    char open[] = "'abc";
    EXPECT_EQ(readvalue(open, value), open + 4) << "stops on the terminating zero";
    EXPECT_STREQ(value, "abc");
    char spaces[] = " \t\nx";
    EXPECT_EQ(skipspaces(spaces), spaces + 3);
}

TEST_F(Format, ReadTag) {
    struct tagcase {
        const char *rule;
        std::string file;
        std::vector<std::pair<std::string, int>> calls; // body and result of each call
    };
    const std::string body1000(1000, 'b');
    // The result tells the three outcomes apart: '>' for a complete tag, the byte itself for
    // something between tags, and -1 for the end. A byte 255 comes back as 255 and so differs from
    // the end. Of the body of 1000 characters one is dropped, yet its '>' is still found, so the
    // next call starts at the right place.
    const tagcase cases[] = {
        {"two tags then the end",
         " <level speed=3> <level speed=4>",
         {{"level speed=3", '>'}, {"level speed=4", '>'}, {"", -1}}},
        {"a stray byte is one call of its own", "x<level>", {{"", 'x'}, {"level", '>'}, {"", -1}}},
        {"a body may span lines", "<video\n name='a'\n>", {{"video\n name='a'\n", '>'}}},
        {"the end inside a tag", "<level", {{"level", -1}}},
        {"a body past 999 characters keeps 999 and the tag after it is whole",
         "<" + body1000 + "> <next>",
         {{body1000.substr(0, 999), '>'}, {"next", '>'}}},
        {"a byte 255 between tags is only a stray byte", "\xff<a>", {{"", 255}, {"a", '>'}}},
        {"nothing", "", {{"", -1}, {"", -1}}},
    };
    for (const tagcase &c : cases) {
        SCOPED_TRACE(c.rule);
        FILE *f = memfile(c.file);
        for (const auto &[body, result] : c.calls) {
            char tag[1000];
            // The buffer is filled with a letter before each call, so an empty body is seen as
            // empty only if readtag itself writes the terminating zero.
            memset(tag, 'x', sizeof tag);
            EXPECT_EQ(readtag(f, tag), result);
            EXPECT_EQ(std::string(tag), body);
        }
        fclose(f);
    }
    FILE *f = memfile(std::string("  \n\t<a>"));
    EXPECT_EQ(fskipspaces(f), '<');
    EXPECT_EQ(getc(f), '<') << "the byte found is left to be read";
    fclose(f);
}

TEST_F(Format, DeleteTagWithoutParseShowsThePairs) {
    char text[] = "a=1 b";
    typenode *list = nullptr;
    tagparser(text, &list);
    ntags = 0; // as if one list too many had been freed already
    testing::internal::CaptureStdout();
    deletetag(&list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a=1\nb=\n");
    EXPECT_EQ(ntags, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(allocation, start);
    // The count is a global that outlives the test, so the value from before is put back for the
    // tests that follow.
    ntags = tags;
}

// --- Image sheets ---

// A sheet whose pixel at (x, y) is its own small fingerprint.
bytes testsheet() {
    bytes sheet(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) sheet[(size_t)(y * 320 + x)] = (uint8_t)pattern(x, y);
    return sheet;
}

// The w x h rectangle at (x, y) of the test sheet; 0 where it lies outside the sheet.
bytes expectedcut(int x, int y, int w, int h) {
    // Works out each pixel on its own and so serves as an independent check of the clipping in the
    // readers. For the 10 x 8 rectangle at (300, 196), rows 0 to 3 come from the sheet and rows 4
    // to 7 are 0.
    bytes out;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            int sx = x + i, sy = y + j;
            out.push_back(sx >= 0 && sx < 320 && sy >= 0 && sy < 200 ? (uint8_t)pattern(sx, sy)
                                                                     : 0);
        }
    return out;
}

// Holds a copy of the pixels, so the values can still be compared after the frames are freed.
struct framedesc {
    bytes pixels;
    int16_t counter, frametime;
};

// The frames of an animation form a ring, so the walk ends on coming back to head; a null head
// gives an empty result. w and h must be the size the animation was read with, since w * h bytes
// are copied from each frame.
std::vector<framedesc> frames(typenode *head, int w, int h) {
    std::vector<framedesc> out;
    typenode *n = head;
    while (n != nullptr) {
        const typeframe *f = (const typeframe *)n->current;
        out.push_back({bytes(f->buffer, f->buffer + w * h), f->counter, f->frametime});
        n = n->next;
        if (n == head) break;
    }
    return out;
}

class Sheets : public Format {
  protected:
    // Frames and glyphs belong to the test and are freed here, before the count is compared. Most
    // heads are still null at this point, and glyph slots that were not filled are skipped.
    void TearDown() override {
        for (typenode *&h : heads) frame_delete(&h);
        for (uint8_t *glyph : font.image)
            if (glyph != nullptr) myfree(glyph);
        EXPECT_EQ(allocation, start) << "every frame and glyph accounted for";
        Format::TearDown();
    }
    // Each letter of msg stands for one record in the text and takes its own arguments from the
    // call: f a font, s an array of animations with its length and the tile size, i one animation
    // with its size. The first letter picks the matching argument list. The last call has room for
    // two i records, and for "i" alone the second set is left unused.
    void read(const std::string &text, const char *msg) {
        FILE *f = memfile(text);
        if (msg[0] == 'f')
            readinifile(f, sheet.data(), msg, &font);
        else if (msg[0] == 's')
            readinifile(f, sheet.data(), msg, heads, 8, &width, &height);
        else
            readinifile(f, sheet.data(), msg, &heads[0], &width, &height, &heads[1], &w2, &h2);
        fclose(f);
    }
    bytes sheet = testsheet();
    typenode *heads[8] = {};
    // -7 is a mark for sizes that the reader did not set, distinct from the 0 it stores for a
    // refused size.
    int16_t width = -7, height = -7, w2 = -7, h2 = -7;
    typefont font = {};
};

TEST_F(Sheets, OneAnimation) {
    // The header is frame count, width and height, and each frame follows as x, y and time. The
    // times 15 and 100 become 10 and 70, as seven tenths are taken and the fraction is dropped.
    read("2 10 8\n 5 4 15\n 300 196 100\n", "i");
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 8);
    std::vector<framedesc> got = frames(heads[0], 10, 8);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].pixels, expectedcut(5, 4, 10, 8));
    EXPECT_EQ(got[1].pixels, expectedcut(300, 196, 10, 8)) << "outside the sheet is colour 0";
    EXPECT_EQ(got[0].frametime, 10);
    EXPECT_EQ(got[0].counter, 10);
    EXPECT_EQ(got[1].frametime, 70);
}

TEST_F(Sheets, FrameTimesAreSevenTenths) {
    // The times are 0, 1, 10, 15 and 100. A time of 1 gives 0.7 and so ends as 0, the same as a
    // frame without a time.
    read("5 1 1  0 0 0  0 0 1  0 0 10  0 0 15  0 0 100", "i");
    std::vector<int> times;
    for (const framedesc &f : frames(heads[0], 1, 1)) times.push_back(f.frametime);
    EXPECT_EQ(times, std::vector<int>({0, 0, 7, 10, 70}));
}

TEST_F(Sheets, GridTilesInReadingOrder) {
    struct gridcase {
        const char *rule;
        std::string text;
        std::vector<std::vector<std::pair<int, int>>> tiles; // per animation, its frames' cells
    };
    // The header gives the number of animations, the corner x and y, the tile width and height,
    // and the tiles per row. Then each animation has its frame count and one time per frame. Tile
    // positions run on from one animation to the next: with three per row, the second frame of the
    // second animation is tile 4, at the start of row 1.
    const gridcase cases[] = {
        {"seven one-frame tiles, three to a row",
         "7 5 4 10 8 3  1 0 1 0 1 0 1 0 1 0 1 0 1 0",
         {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{0, 1}}, {{1, 1}}, {{2, 1}}, {{0, 2}}}},
        {"two animations of two frames take tiles 1 and 2, then 3 and 4",
         "2 5 4 10 8 3  2 0 0 2 0 0",
         {{{0, 0}, {1, 0}}, {{2, 0}, {0, 1}}}},
        {"tiles per row below one count as one", "2 5 4 10 8 0  1 0 1 0", {{{0, 0}}, {{0, 1}}}},
    };
    for (const gridcase &c : cases) {
        SCOPED_TRACE(c.rule);
        // The heads are freed and emptied between cases, so frames of an earlier case are not lost
        // or mistaken for new ones.
        for (typenode *&h : heads) frame_delete(&h);
        read(c.text, "s");
        EXPECT_EQ(width, 10);
        EXPECT_EQ(height, 8);
        for (size_t a = 0; a < c.tiles.size(); a++) {
            SCOPED_TRACE(a);
            std::vector<framedesc> got = frames(heads[a], 10, 8);
            ASSERT_EQ(got.size(), c.tiles[a].size());
            for (size_t k = 0; k < got.size(); k++)
                EXPECT_EQ(got[k].pixels, expectedcut(5 + c.tiles[a][k].first * 10,
                                                     4 + c.tiles[a][k].second * 8, 10, 8));
        }
    }
}

TEST_F(Sheets, GridPastTheArrayIsReadAndDropped) {
    // Six animations into an array of four; the record after it is still read in step.
    typenode *guard = (typenode *)&guard;
    heads[4] = guard;
    FILE *f = memfile(std::string("6 0 0 2 2 10  1 0 1 0 1 0 1 0 1 0 2 0 0   1 3 3  7 7 0"));
    // The array length passed is 4, though heads has room for 8. Animations five and six are read
    // with all their numbers, three in total frames, and thrown away; otherwise the following "1 3
    // 3" would be taken for part of the grid and the i record would be wrong.
    readinifile(f, sheet.data(), "si", heads, 4, &width, &height, &heads[5], &w2, &h2);
    fclose(f);
    EXPECT_EQ(heads[4], guard);
    heads[4] = nullptr;
    ASSERT_EQ(frames(heads[3], 2, 2).size(), 1u);
    // The fourth tile starts at x = 3 * 2 = 6, the last one that still has a place in the array.
    EXPECT_EQ(frames(heads[3], 2, 2)[0].pixels, expectedcut(6, 0, 2, 2));
    EXPECT_EQ(w2, 3);
    ASSERT_EQ(frames(heads[5], 3, 3).size(), 1u) << "the record after the grid is in step";
    EXPECT_EQ(frames(heads[5], 3, 3)[0].pixels, expectedcut(7, 7, 3, 3));
}

TEST_F(Sheets, FontRanges) {
    // Six glyphs from 'A', four to a row, then a range that runs past code 127 and one that
    // starts below 0.
    read("8 9 1 2  65 6  3 5 4", "f");
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 9);
    EXPECT_EQ(font.xpitch, 1);
    EXPECT_EQ(font.ypitch, 2);
    const int cells[6][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}};
    // The range "65 6  3 5 4" is first code, number of glyphs, corner x and y, and glyphs per row.
    // Glyph 4, code 69, therefore starts row 1 at (3, 14). A glyph takes 8 * 9 = 72 bytes.
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        ASSERT_NE(font.image[65 + k], nullptr);
        EXPECT_EQ(bytes(font.image[65 + k], font.image[65 + k] + 72),
                  expectedcut(3 + cells[k][0] * 8, 5 + cells[k][1] * 9, 8, 9));
    }
    EXPECT_EQ(font.image[64], nullptr);
    EXPECT_EQ(font.image[71], nullptr);

    // Of the codes 126 to 175 only 126 and 127 have a slot in the font.
    read("8 9 1 2  126 50  0 0 100", "f");
    EXPECT_NE(font.image[126], nullptr);
    EXPECT_NE(font.image[127], nullptr);
    // The codes are -2, -1, 0 and 1. The two below zero are dropped but keep their tiles, so code
    // 0 gets the third tile at x = 16 and code 1 the fourth at x = 24.
    read("8 9 1 2  -2 4  0 100 10", "f");
    EXPECT_EQ(bytes(font.image[0], font.image[0] + 72), expectedcut(16, 100, 8, 9));
    EXPECT_EQ(bytes(font.image[1], font.image[1] + 72), expectedcut(24, 100, 8, 9));
}

TEST_F(Sheets, DamagedDescriptions) {
    struct damagecase {
        const char *rule;
        std::string text;
        int frames0, width; // frames of the first animation, width read (-7: untouched)
    };
    // Three results for width tell how far the reader got: -7 when no header could be read, 0 when
    // the size was refused, and the size itself when only the frames were missing or damaged. A
    // frame counts only with all three numbers, so the trailing "8 0" adds none.
    const damagecase cases[] = {
        {"an empty file changes nothing", "", 0, -7},
        {"a word where the header is expected changes nothing", "two 10 8 0 0 0", 0, -7},
        {"a file ending inside the frames keeps the whole frames", "3 4 4  0 0 1  4 0 1  8 0", 2,
         4},
        {"a word among the frames ends the record", "3 4 4  0 0 1  x 0 1  8 0 1", 1, 4},
        {"a negative count makes no frames", "-5 4 4", 0, 4},
        {"a huge count ends with the file", "2000000000 4 4  0 0 1  0 0 1", 2, 4},
        {"a negative width makes no frames", "1 -4 4  0 0 1", 0, 0},
        {"a frame larger than the sheet makes no frames", "1 321 4  0 0 1", 0, 0},
        {"a rectangle far outside the sheet is colour 0", "1 4 4  -2000000000 70000 1", 1, 4},
    };
    for (const damagecase &c : cases) {
        SCOPED_TRACE(c.rule);
        for (typenode *&h : heads) frame_delete(&h);
        width = height = w2 = h2 = -7;
        // Two records are asked for, so the second one shows that a damaged first record is not
        // followed by a read at some random place in the text.
        read(c.text, "ii");
        EXPECT_EQ(frames(heads[0], width, height).size(), (size_t)c.frames0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(w2, -7) << "the record after a damaged one finds nothing to read";
    }
    // A font range that cannot be read whole changes nothing.
    read("8 9 1 2  65 6  3 5", "f");
    EXPECT_EQ(font.width, 0);
    EXPECT_EQ(font.image[65], nullptr);
    // The glyph height of 900 exceeds the 200 rows of the sheet, so no glyph may be made.
    read("8 900 1 2  65 6  3 5 4", "f");
    EXPECT_EQ(font.image[65], nullptr);
}

TEST_F(Sheets, RectanglesNeverReadOutsideTheSheet) {
    // The sheet sits inside a larger block whose bytes around it are 0xAB: a cut that read
    // outside the sheet would bring one of them in.
    bytes block(64000 + 2 * 4000, 0xAB);
    // A pixel of the sheet that happens to be 0xAB is changed to 0xAC, so a 0xAB in a frame can
    // only have come from the margin.
    for (size_t i = 0; i < sheet.size(); i++) block[4000 + i] = sheet[i] == 0xAB ? 0xAC : sheet[i];
    const uint8_t *inner = block.data() + 4000;
    FILE *f = memfile(std::string("4 20 20  -10 -10 0  310 190 0  -5 100 0  150 -19 0"));
    readxxximage(f, inner, &heads[0], &width, &height);
    fclose(f);
    std::vector<framedesc> got = frames(heads[0], 20, 20);
    ASSERT_EQ(got.size(), 4u);
    for (const framedesc &fr : got)
        for (uint8_t b : fr.pixels) ASSERT_NE(b, 0xAB);
}

TEST_F(Format, ASheetIsReadWithoutWritingAnything) {
    // Without comments and label this reads as 1 2 3 4. The last comment takes its line end with
    // it and the quotes around the 4 are dropped, so all four numbers end up on one line.
    write("images/desc.ini", "; sizes\n[sprites]\n1 2 3 ; one\n'4'");
    // A home holding a directory of the old copy's name, "temp.xxx", changes nothing.
    fs::create_directories(root / "home" / "temp.xxx");
    // The names are sorted because a directory iterator returns them in no fixed order, and the
    // two listings are compared element by element.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(root / "home"))
            names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    FILE *copy = sheet_open("images\\desc.ini");
    ASSERT_NE(copy, nullptr);
    int a, b, c, d;
    EXPECT_EQ(fscanf(copy, "%d%d%d%d", &a, &b, &c, &d), 4);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(fscanf(copy, "%d", &a), EOF) << "the comments are gone";
    // The stream must allow going back to its start, not just a single pass.
    rewind(copy);
    EXPECT_EQ(fscanf(copy, "%d", &a), 1);
    EXPECT_EQ(a, 1);
    sheet_close(copy);
    EXPECT_EQ(listing(), before) << "reading a description wrote in the home";
    EXPECT_EQ(sheet_open("images\\none.ini"), nullptr);
    // An empty description reads as an empty stream.
    write("images/empty.ini", "");
    copy = sheet_open("images\\empty.ini");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(fgetc(copy), EOF);
    sheet_close(copy);
    fs::remove(root / "home" / "temp.xxx");
}

// --- Menus and images from files ---

class Menus : public Pictures {
  protected:
    void SetUp() override {
        Pictures::SetUp();
        // A sheet whose pixel at (x, y) is pattern(x, y), with the palette on screen.
        pcxfields f;
        f.xmax = 319, f.ymax = 199, f.bytesperline = 320;
        // The file carries the palette that Pictures::SetUp has installed, so fitting its colours
        // to the screen changes no pixel value and expectedcut can be used for menu pictures too.
        write("images/menus/sheet.pcx", pcxfile(f, patterndata(320, 200, 320), &first));
    }
    std::vector<typeobject *> choices(typemenu *menu) {
        std::vector<typeobject *> out;
        for (int i = 0; i < menu->noofchoices; i++) out.push_back(menu->choice[i]);
        return out;
    }
};

// An entry: the transparent pixel and a one-frame animation of w x h at (x, y).
std::string entrytext(int px, int py, int w, int h, int x, int y) {
    // The first two numbers locate the pixel whose colour is transparent, and the rest is an
    // ordinary animation record with one frame and time 0. In a menu file the first such entry is
    // the cursor and the following ones are the choices.
    return std::to_string(px) + " " + std::to_string(py) + "  1 " + std::to_string(w) + " " +
           std::to_string(h) + "  " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
}

TEST_F(Menus, ColumnsCursorAndSheetName) {
    // The comment takes its line end with it, so the blank line after it ends the first line.
    std::string text =
        "\n\n  images\\menus\\sheet.pcx ; the sheet\n\n" + entrytext(1, 0, 12, 6, 0, 0);
    // Eight choices are written and seven are asked for. The seventh is cut at y = 190 and is 30
    // high, so its last 20 rows lie below the sheet and are expected as colour 0.
    for (int i = 0; i < 8; i++) text += entrytext(2 + i, 0, 50, 30, 0, 10 + i * 30);
    write("images/menus/test.ini", text);
    typemenu *menu = loadmenu(nullptr, "images\\menus\\test.ini", 7);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->type, component_menu);
    EXPECT_EQ(menu->cursor_deltax, 1);
    EXPECT_EQ(menu->cursor_deltay, 0);
    std::vector<typeobject *> c = choices(menu);
    ASSERT_EQ(c.size(), 7u) << "only the choices asked for";
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[(size_t)i]->type, component_object);
        // The cast makes the comparison work for values above 127 as well, should maskedcolor be a
        // signed type.
        EXPECT_EQ((uint8_t)c[(size_t)i]->maskedcolor, pattern(2 + i, 0));
        ASSERT_NE(c[(size_t)i]->imagedata, nullptr);
        const typeframe *f = (const typeframe *)c[(size_t)i]->imagedata->current;
        EXPECT_EQ(bytes(f->buffer, f->buffer + 1500), expectedcut(0, 10 + i * 30, 50, 30));
    }
    ASSERT_NE(menu->cursor, nullptr);
    EXPECT_EQ((uint8_t)menu->cursor->maskedcolor, pattern(1, 0));
    EXPECT_EQ(menu->cursor->visible, 1);
    EXPECT_EQ(menu->cursor->animated, 1);
    EXPECT_EQ(menu->cursor->transparency, 0);
    EXPECT_EQ(menu->cursor->width, 12);
    EXPECT_EQ(menu->cursor->x, 150 + 50 + 1) << "beside choice 0";
    EXPECT_EQ(menu->cursor->y, 0);
    EXPECT_EQ(menu->currentchoice, 0);
    EXPECT_FALSE(inhome("temp.xxx"));
}

TEST_F(Menus, ColumnBreaking) {
    struct layoutcase {
        const char *rule;
        int height;
        std::vector<int> xs, ys; // of choices 50 wide
    };
    // A choice takes its height plus one row. At height 30 the seventh would start at 186 and end
    // past the screen, so it moves to row 0 of a column 125 pixels to the left, at 150 - 125 = 25.
    // At height 49 the fourth still fits, as 150 + 49 = 199. At height 100 no second one fits, and
    // the columns go on to negative x.
    const layoutcase cases[] = {
        {"seven choices 30 high: the seventh starts a column at 75",
         30,
         {150, 150, 150, 150, 150, 150, 25},
         {0, 31, 62, 93, 124, 155, 0}},
        {"a choice ending on row 199 stays in its column",
         49,
         {150, 150, 150, 150, 25},
         {0, 50, 100, 150, 0}},
        {"columns go on 125 pixels apart", 100, {150, 25, -100, -225}, {0, 0, 0, 0}},
    };
    for (const layoutcase &c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text = "images\\menus\\sheet.pcx\n" + entrytext(0, 0, 4, 4, 0, 0);
        for (size_t i = 0; i < c.xs.size(); i++) text += entrytext(0, 0, 50, c.height, 0, 0);
        write("images/menus/layout.ini", text);
        typemenu *menu = loadmenu(nullptr, "images\\menus\\layout.ini", (int16_t)c.xs.size());
        std::vector<int> xs, ys;
        for (typeobject *choice : choices(menu)) {
            xs.push_back(choice->x);
            ys.push_back(choice->y);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(ys, c.ys);
        // Frees the menu, so the next case starts with no components left from this one.
        destructcomponents();
    }
}

TEST_F(Menus, DamagedMenuFiles) {
    struct menucase {
        const char *rule;
        std::string text;
        bool cursor;
        int choices;
    };
    const std::string sheetline = "images\\menus\\sheet.pcx\n";
    // One entry is used up by the cursor, so three whole entries give two choices and the
    // unfinished fourth adds nothing. In the long first line, the nines must be passed over with
    // the rest of the line; read as numbers, they would become the start of the cursor's entry.
    const menucase cases[] = {
        {"a file ending after two choices keeps them",
         sheetline + entrytext(0, 0, 8, 8, 0, 0) + entrytext(0, 0, 8, 8, 0, 0) +
             entrytext(0, 0, 8, 8, 0, 0) + "1 1 1",
         true, 2},
        {"a word where a number is expected ends the menu",
         sheetline + entrytext(0, 0, 8, 8, 0, 0) + "one 0  1 8 8 0 0 0", true, 0},
        {"only a sheet name", sheetline, false, 0},
        {"an empty file", "", false, 0},
        {"a first line longer than 49 characters: its start names the sheet",
         "images\\menus\\sheet.pcx" + std::string(60, ' ') + "9 9 9\n" +
             entrytext(0, 0, 8, 8, 0, 0) + entrytext(0, 0, 8, 8, 0, 0),
         true, 1},
    };
    for (const menucase &c : cases) {
        SCOPED_TRACE(c.rule);
        write("images/menus/bad.ini", c.text);
        typemenu *menu = loadmenu(nullptr, "images\\menus\\bad.ini", 3);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->cursor != nullptr, c.cursor);
        EXPECT_EQ(menu->noofchoices, c.choices);
        EXPECT_FALSE(inhome("temp.xxx"));
        destructcomponents();
        // Whatever was read before the damage has to be released as well, including frames of an
        // entry that did not become a choice.
        EXPECT_EQ(allocation, start);
    }
    SCOPED_TRACE("a missing file gives an empty menu");
    typemenu *menu = loadmenu(nullptr, "images\\menus\\none.ini", 3);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->noofchoices, 0);
    EXPECT_EQ(menu->cursor, nullptr);
}

TEST_F(Menus, MoreThanTwentyChoicesAreFreed) {
    std::string text = "images\\menus\\sheet.pcx\n" + entrytext(0, 0, 4, 4, 0, 0);
    for (int i = 0; i < 22; i++) text += entrytext(0, 0, 4, 4, i, 0);
    write("images/menus/many.ini", text);
    typemenu *menu = loadmenu(nullptr, "images\\menus\\many.ini", 22);
    // The menu stops at 20 choices although 22 are in the file and asked for. The allocation check
    // below then covers anything read for the two that were left out.
    EXPECT_EQ(menu->noofchoices, 20);
    destructcomponents();
    EXPECT_EQ(allocation, start);
}

TEST_F(Menus, ImageFromFile) {
    write("images/menus/pic.img", "\n images\\menus\\sheet.pcx  rest\n 7 3\n 2 16 10\n 40 50 15\n"
                                  " 60 70 5\n");
    typeimage image;
    memset(&image, 0, sizeof image);
    // -1 is no size the file could give, so the checks below prove that loadimage wrote both
    // fields.
    image.width = image.height = -1;
    // The sheet name ends at the first space and the word behind it is ignored. Then come the
    // transparent pixel (7, 3), with colour 21 + 15 = 36, and the animation. The time 5 of the
    // second frame gives 3.5 and is stored as 3.
    loadimage("images\\menus\\pic.img", &image);
    EXPECT_EQ((uint8_t)image.maskedcolor, pattern(7, 3));
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 10);
    std::vector<framedesc> got = frames(image.imagedata, 16, 10);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].pixels, expectedcut(40, 50, 16, 10));
    EXPECT_EQ(got[1].frametime, 3);
    // The frames belong to the caller's image and not to a component, so destructcomponents would
    // not release them.
    frame_delete(&image.imagedata);

    loadimage("images\\menus\\none.img", &image);
    EXPECT_EQ(image.imagedata, nullptr);
    EXPECT_EQ(image.width, 16) << "a missing file leaves the rest of the image";
    EXPECT_EQ(allocation, start);
}

} // namespace

// --- The generated data set ---

// The data set's files against these readers: every picture decodes, every description is
// read to its last number in step, every menu has its cursor and the choices its screen asks
// for.
class DataSet : public Format {
  protected:
    void SetUp() override {
        Format::SetUp();
        // A skip in SetUp leaves out the test body, but TearDown still runs, so it must work
        // without the change of roots below.
        if (!fs::exists(fs::path(SPELLSTACK_TEST_DATADIR) / "images" / "images.ini"))
            GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        host_setroots(SPELLSTACK_TEST_DATADIR, (root / "home").c_str());
    }
    void TearDown() override {
        // Puts the data root back to the scratch folder, as the tests here point it at the
        // generated set or at a copy of it.
        host_setroots((root / "data").c_str(), nullptr);
        Format::TearDown();
    }
    // After the reads, nothing but white space may be left in the copy.
    static bool atend(FILE *copy) {
        int number;
        // fscanf returns EOF only when nothing but white space is left. A number still there gives
        // 1 and a word gives 0, so both count as unread text.
        return fscanf(copy, "%d", &number) == EOF;
    }
};

TEST_F(DataSet, PicturesDecode) {
    int pictures = 0;
    for (const char *folder : {"images", "images/menus"})
        for (const auto &file : fs::directory_iterator(fs::path(SPELLSTACK_TEST_DATADIR) / folder))
            if (file.path().extension() == ".pcx") {
                std::string dosname = std::string(folder) + "/" + file.path().filename().string();
                std::replace(dosname.begin(), dosname.end(), '/', '\\');
                SCOPED_TRACE(dosname);
                EXPECT_EQ(openpcx(dosname.c_str(), backbuffer), 0);
                pictures++;
            }
    // Without this the test would also pass on folders that hold no pictures.
    EXPECT_GT(pictures, 10);
}

TEST_F(DataSet, DescriptionsReadInStep) {
    bytes sheet = testsheet();
    {
        SCOPED_TRACE("images\\images.ini");
        // The arrays start as null so that the loops at the end can pass every slot to
        // frame_delete, whether or not the file filled it.
        typenode *blocks[256] = {}, *joints[16] = {}, *powerups[4] = {}, *spells[30] = {};
        typenode *single[15] = {};
        // 19 sizes match the four arrays and the fifteen single animations.
        int16_t w[19], h[19];
        FILE *copy = sheet_open("images\\images.ini");
        ASSERT_NE(copy, nullptr);
        readimageset(copy, sheet.data(), blocks, joints, powerups, spells, single, w, h);
        // Reading in step is judged by the end: one number too many or too few in any record would
        // leave text behind or run out early.
        EXPECT_TRUE(atend(copy));
        sheet_close(copy);
        for (int k = 0; k < 15; k++) {
            EXPECT_NE(single[k], nullptr) << k;
            frame_delete(&single[k]);
        }
        EXPECT_NE(blocks[0], nullptr);
        for (typenode *&n : blocks) frame_delete(&n);
        for (typenode *&n : joints) frame_delete(&n);
        for (typenode *&n : powerups) frame_delete(&n);
        for (typenode *&n : spells) frame_delete(&n);
    }
    {
        SCOPED_TRACE("images\\fonts.ini");
        typefont font[4] = {};
        FILE *copy = sheet_open("images\\fonts.ini");
        ASSERT_NE(copy, nullptr);
        // Nine letters need exactly nine font arguments. Several records go to the same font,
        // three each for the first two, two for the third and one for the last, so their ranges
        // add up in one glyph table.
        readinifile(copy, sheet.data(), "fffffffff", &font[0], &font[0], &font[0], &font[1],
                    &font[1], &font[1], &font[2], &font[2], &font[3]);
        EXPECT_TRUE(atend(copy));
        sheet_close(copy);
        for (typefont &f : font) {
            int glyphs = 0;
            for (uint8_t *glyph : f.image)
                if (glyph != nullptr) {
                    glyphs++;
                    myfree(glyph);
                }
            EXPECT_GT(glyphs, 0);
        }
    }
    EXPECT_FALSE(inhome("temp.xxx"));
    EXPECT_EQ(allocation, start);
}

// A description saved with CR LF line ends (by any DOS or Windows editor) reads as the same
// file with LF ends: the comment-free copy the readers see is the same, byte for byte, for
// every description file of the data set.
TEST_F(DataSet, DescriptionsWithCrLfEndsReadTheSame) {
    const fs::path data = SPELLSTACK_TEST_DATADIR, twin = root / "crlf";
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().extension() == ".ini") {
            std::string name = e.path().lexically_relative(data).string();
            std::string text = readfile(e.path()), crlf;
            // Only the line feeds are changed, so a twin file differs from its source in nothing
            // but the line ends.
            for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            fs::create_directories((twin / name).parent_path());
            ASSERT_TRUE(writefile(twin / name, crlf));
            names.push_back(name);
        }
    ASSERT_GT(names.size(), 20u);
    int commented = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string dosname = name;
        std::replace(dosname.begin(), dosname.end(), '/', '\\');
        std::string copies[2];
        for (int k = 0; k < 2; k++) {
            // The same name is opened under two data roots, first the original and then the twin.
            // The copies can match only if the carriage returns are gone before comments are
            // removed: removecomments on its own leaves a line feed after a comment that ended in
            // CR LF and none after one that ended in LF.
            host_setroots(k == 0 ? data.c_str() : twin.c_str(), nullptr);
            FILE *copy = sheet_open(dosname.c_str());
            ASSERT_NE(copy, nullptr);
            copies[k] = readall(copy);
            sheet_close(copy);
        }
        EXPECT_EQ(copies[1], copies[0]);
        // Counts the files with a semicolon, as only a comment makes the two kinds of line end
        // behave differently.
        commented += readfile(data / name).find(';') != std::string::npos;
    }
    EXPECT_GT(commented, 0) << "no comment in the data set: the ends around them are not tried";
}

TEST_F(DataSet, MenusHaveTheirChoices) {
    // The number is how many choices are asked for, and the file must supply all of them. 20 for
    // the levels is also the most that a menu holds.
    const std::pair<const char *, int> menus[] = {{"images\\menus\\mainmenu.ini", 9},
                                                  {"images\\menus\\newgame.ini", 3},
                                                  {"images\\menus\\controls.ini", 11},
                                                  {"images\\menus\\levels.ini", 20}};
    for (const auto &[name, count] : menus) {
        SCOPED_TRACE(name);
        typemenu *menu = loadmenu(nullptr, name, (int16_t)count);
        ASSERT_NE(menu, nullptr);
        EXPECT_NE(menu->cursor, nullptr);
        EXPECT_EQ(menu->noofchoices, count);
        for (int i = 0; i < menu->noofchoices; i++) EXPECT_NE(menu->choice[i]->imagedata, nullptr);
        destructcomponents();
    }
    EXPECT_EQ(allocation, start);
}
