#include "engine/graphx.h"

#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_files.h"
#include "engine/bytes.h"
#include "engine/keyboard.h"
#include "platform/scancode.h"
#include "engine/mystd.h"

enum { screenwidth = 320, screenheight = 200, surfacesize = 64000, lookupsize = 4096 };

// The display memory's address never changes, so SCREEN is valid from the first instruction.
uint8_t *SCREEN = host_screen();
uint8_t *backbuffer = nullptr;
uint8_t *background = nullptr;

typecolor screenpalette[256];
uint8_t *colors_lookuptable = nullptr;

// Until the first set_palettes these are the indices of the standard VGA palette.
uint8_t white = 15, red = 4, green = 2, blue = 1, violet = 3, cyan = 13, black = 0, grey = 8,
        yellow = 14;

// Drawing into SCREEN by any other way than a whole-frame copy: the next retrace shows it.
static inline void touched(const uint8_t *destination) {
    if (destination == SCREEN) host_screenchanged();
}

static inline int maxint(int a, int b) {
    return a > b ? a : b;
}
static inline int minint(int a, int b) {
    return a < b ? a : b;
}

static void buildlookuptable(void);

// --- Start and end ---

void initgraphx(void) {
    SCREEN = host_screen();
    host_opendisplay();
    backbuffer = (uint8_t *)mymalloc(surfacesize);
    background = (uint8_t *)mymalloc(surfacesize);
    colors_lookuptable = (uint8_t *)mymalloc(lookupsize);
    if (backbuffer == nullptr || background == nullptr || colors_lookuptable == nullptr) {
        // Every frame is drawn into these; without them there is no game to show.
        printf("ERROR!!!!!!!\n\t not enough memory for the screen buffers.\n\t exiting...\n");
        fflush(stdout);
        host_exit(1);
    }
    cls(black, backbuffer);
    cls(black, background);
    // The table answers for the palette in place until the first picture brings its own.
    buildlookuptable();
}

void endgraphx(void) {
    if (colors_lookuptable != nullptr) myfree(colors_lookuptable);
    if (backbuffer != nullptr) myfree(backbuffer);
    if (background != nullptr) myfree(background);
    colors_lookuptable = backbuffer = background = nullptr;
    host_closedisplay();
}

// --- Whole surfaces ---

// Whether a press of F12 saves the frame (a replay watched holds its recorded presses back).
static bool capturing = true;

void capture_allow(bool on) {
    capturing = on;
}

void flipscreen(const uint8_t *source, uint8_t *destination) {
    if (source != destination) memcpy(destination, source, surfacesize);
    if (destination == SCREEN) host_present();
    if (key_pressed(scan_f12)) {
        if (destination != SCREEN)
            key_press(scan_f12); // handed on to the next copy into SCREEN
        else if (capturing)
            capture(source); // the frame being shown
    }
}

// n pixels of source over destination, those equal to masked left out. Eight at a time: a byte
// of s ^ pattern is zero exactly where the source pixel is masked, and the carry-free test
// below turns every non-zero byte into 0xFF.
static void maskedrun(uint8_t *destination, const uint8_t *source, int n, uint8_t masked) {
    const uint64_t ones = 0x0101010101010101ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = masked * ones;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t s, d;
        memcpy(&s, source + i, 8);
        memcpy(&d, destination + i, 8);
        uint64_t x = s ^ pattern;
        uint64_t nonzero = (((x & low7) + low7) | x) & ~low7; // top bit of each non-zero byte
        uint64_t copy = (nonzero >> 7) * 0xFF;
        d = (s & copy) | (d & ~copy);
        memcpy(destination + i, &d, 8);
    }
    for (; i < n; i++)
        if (source[i] != masked) destination[i] = source[i];
}

void flipmaskedscreen(uint8_t masked, const uint8_t *source, uint8_t *destination) {
    maskedrun(destination, source, surfacesize, masked);
    touched(destination);
}

void changecolor(uint8_t oldcolor, uint8_t newcolor, const uint8_t *source, uint8_t *destination) {
    for (int i = 0; i < surfacesize; i++)
        if (source[i] == oldcolor) destination[i] = newcolor;
    touched(destination);
}

void changecolors(const uint8_t *newcolors, uint16_t size, uint8_t *destination) {
    for (int i = 0; i < size; i++) destination[i] = newcolors[destination[i]];
    touched(destination);
}

void cls(uint8_t color, uint8_t *destination) {
    memset(destination, color, surfacesize);
    touched(destination);
}

// --- Pixels ---

static inline bool inside(int x, int y) {
    return x >= 0 && x < screenwidth && y >= 0 && y < screenheight;
}

void pset(int16_t x, int16_t y, uint8_t color, uint8_t *destination) {
    if (!inside(x, y)) return;
    destination[y * screenwidth + x] = color;
    touched(destination);
}

uint8_t pget(int16_t x, int16_t y, const uint8_t *source) {
    if (!inside(x, y)) return 0;
    return source[y * screenwidth + x];
}

// The blend of color over *pixel: each product is divided by 100 on its own, the remainders
// dropped, and the result is the lookup table's index for the mixed colour.
static inline void blend(uint8_t *pixel, uint8_t color, int transparency) {
    const typecolor &put = screenpalette[color];
    const typecolor &under = screenpalette[*pixel];
    int opacity = 100 - transparency;
    int r = under.red * transparency / 100 + put.red * opacity / 100;
    int g = under.green * transparency / 100 + put.green * opacity / 100;
    int b = under.blue * transparency / 100 + put.blue * opacity / 100;
    *pixel = nearestcolor((uint8_t)r, (uint8_t)g, (uint8_t)b);
}

// Transparency is a percentage; beyond 100 the blend would overflow a component.
static inline int percentage(int transparency) {
    return minint(maxint(transparency, 0), 100);
}

void transparentpset(int16_t x, int16_t y, uint8_t color, uint8_t transparency,
                     uint8_t *destination) {
    if (!inside(x, y)) return;
    blend(&destination[y * screenwidth + x], color, percentage(transparency));
    touched(destination);
}

// --- Lines and boxes (in int, so that no end point computation wraps) ---

static void hline(int x, int y, int length, uint8_t color, uint8_t *destination) {
    if (y < 0 || y >= screenheight || length <= 0) return;
    int x0 = maxint(x, 0), x1 = minint(x + length, screenwidth);
    if (x0 < x1) memset(destination + y * screenwidth + x0, color, (size_t)(x1 - x0));
}

static void vline(int x, int y, int length, uint8_t color, uint8_t *destination) {
    if (x < 0 || x >= screenwidth || length <= 0) return;
    int y0 = maxint(y, 0), y1 = minint(y + length, screenheight);
    for (int r = y0; r < y1; r++) destination[r * screenwidth + x] = color;
}

void horizonline(int16_t x, int16_t y, int16_t length, uint8_t color, uint8_t *destination) {
    hline(x, y, length, color, destination);
    touched(destination);
}

void verticalline(int16_t x, int16_t y, int16_t length, uint8_t color, uint8_t *destination) {
    vline(x, y, length, color, destination);
    touched(destination);
}

void rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color,
               uint8_t *destination) {
    hline(x1, y1, x2 - x1 + 1, color, destination);
    hline(x1, y2, x2 - x1 + 1, color, destination);
    vline(x1, y1, y2 - y1 + 1, color, destination);
    vline(x2, y1, y2 - y1 + 1, color, destination);
    touched(destination);
}

void filledrectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color,
                     uint8_t *destination) {
    int last = minint(y2, screenheight - 1);
    for (int y = maxint(y1, 0); y <= last; y++) hline(x1, y, x2 - x1 + 1, color, destination);
    touched(destination);
}

// --- Scrolls: n >= 0 here; a shift by a whole surface or more moves nothing ---

static void shiftup(int n, uint8_t *d) {
    if (n > 0 && n < screenheight)
        memmove(d, d + n * screenwidth, (size_t)(screenheight - n) * screenwidth);
}

static void shiftdown(int n, uint8_t *d) {
    if (n > 0 && n < screenheight)
        memmove(d + n * screenwidth, d, (size_t)(screenheight - n) * screenwidth);
}

static void shiftleft(int n, uint8_t *d) {
    if (n <= 0 || n >= screenwidth) return;
    for (int y = 0; y < screenheight; y++, d += screenwidth)
        memmove(d, d + n, (size_t)(screenwidth - n));
}

static void shiftright(int n, uint8_t *d) {
    if (n <= 0 || n >= screenwidth) return;
    for (int y = 0; y < screenheight; y++, d += screenwidth)
        memmove(d + n, d, (size_t)(screenwidth - n));
}

// A negative step count scrolls the opposite way.
static void scroll(int16_t steps, void (*forward)(int, uint8_t *), void (*backward)(int, uint8_t *),
                   uint8_t *destination) {
    if (steps >= 0)
        forward(steps, destination);
    else
        backward(-(int)steps, destination);
    touched(destination);
}

void scrollup(int16_t steps, uint8_t *destination) {
    scroll(steps, shiftup, shiftdown, destination);
}
void scrolldown(int16_t steps, uint8_t *destination) {
    scroll(steps, shiftdown, shiftup, destination);
}
void scrollleft(int16_t steps, uint8_t *destination) {
    scroll(steps, shiftleft, shiftright, destination);
}
void scrollright(int16_t steps, uint8_t *destination) {
    scroll(steps, shiftright, shiftleft, destination);
}

// --- Images ---

// The part of a width x height image at (x, y) that lies on the surface: columns i0..i1-1 and
// rows j0..j1-1 of the image. False when nothing does.
struct typeclip {
    int i0, i1, j0, j1;
};

static bool clipimage(int x, int y, int width, int height, typeclip *c) {
    c->i0 = maxint(0, -x);
    c->i1 = minint(width, screenwidth - x);
    c->j0 = maxint(0, -y);
    c->j1 = minint(height, screenheight - y);
    return c->i0 < c->i1 && c->j0 < c->j1;
}

void plotimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shift,
               const uint8_t *source, uint8_t *destination) {
    typeclip c;
    if (!clipimage(x, y, width, height, &c)) return;
    int stride = width + shift;
    for (int j = c.j0; j < c.j1; j++)
        memcpy(destination + (y + j) * screenwidth + x + c.i0, source + j * stride + c.i0,
               (size_t)(c.i1 - c.i0));
    touched(destination);
}

void plotmaskedimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t shift,
                     uint8_t masked, const uint8_t *source, uint8_t *destination) {
    typeclip c;
    if (!clipimage(x, y, width, height, &c)) return;
    int stride = width + shift;
    for (int j = c.j0; j < c.j1; j++)
        maskedrun(destination + (y + j) * screenwidth + x + c.i0, source + j * stride + c.i0,
                  c.i1 - c.i0, masked);
    touched(destination);
}

void plottransparentimage(int16_t x, int16_t y, int16_t width, int16_t height, int16_t transparency,
                          const uint8_t *source, uint8_t *destination) {
    typeclip c;
    if (!clipimage(x, y, width, height, &c)) return;
    int t = percentage(transparency);
    for (int j = c.j0; j < c.j1; j++) {
        uint8_t *row = destination + (y + j) * screenwidth + x;
        for (int i = c.i0; i < c.i1; i++) blend(&row[i], source[j * width + i], t);
    }
    touched(destination);
}

// Pixels of the rectangle that lie off the surface come out as colour 0.
void getimage(int16_t x, int16_t y, int16_t width, int16_t height, const uint8_t *source,
              uint8_t *destination) {
    if (width <= 0 || height <= 0) return;
    typeclip c;
    bool any = clipimage(x, y, width, height, &c);
    for (int j = 0; j < height; j++) {
        uint8_t *row = destination + j * width;
        if (!any || j < c.j0 || j >= c.j1) {
            memset(row, 0, (size_t)width);
            continue;
        }
        memset(row, 0, (size_t)c.i0);
        memcpy(row + c.i0, source + (y + j) * screenwidth + x + c.i0, (size_t)(c.i1 - c.i0));
        memset(row + c.i1, 0, (size_t)(width - c.i1));
    }
}

// --- Animation frames ---

void frame_update(typenode **image) {
    if (*image == nullptr) return;
    typeframe *frame = (typeframe *)(*image)->current;
    if (frame->counter-- != 0) return;
    *image = (*image)->next;
    frame = (typeframe *)(*image)->current;
    frame->counter = frame->frametime;
}

const uint8_t *frame_pixels(const typenode *image) {
    if (image == nullptr || image->current == nullptr) return nullptr;
    return static_cast<const typeframe *>(image->current)->buffer;
}

void frame_delete(typenode **image) {
    if (*image == nullptr) return;
    typenode *node = *image;
    do {
        myfree(((typeframe *)node->current)->buffer);
        node = node->next;
    } while (node != *image);
    deletecirclelist(image);
}

// --- The PCX encoder, which the capture writes with ---

void pcx_makeheader(uint8_t header[128], uint16_t width, uint16_t height) {
    memset(header, 0, 128);
    header[0] = 10; // ZSoft
    header[1] = 5;  // version 3.0 and later: a 256-colour palette follows the pixels
    header[2] = 1;  // run-length encoding
    header[3] = 8;  // bits per pixel
    bytes_put16(header + 8, (uint16_t)(width - 1));
    bytes_put16(header + 10, (uint16_t)(height - 1));
    bytes_put16(header + 12, 72);
    bytes_put16(header + 14, 72);
    header[65] = 1; // one plane
    // Lines are stored in an even number of bytes, as readers of the format expect.
    bytes_put16(header + 66, (uint16_t)(width + (width & 1)));
    bytes_put16(header + 68, 1); // colour palette
}

// One line, run by run. A run holds at most 63 pixels and the line's last byte always starts a
// run of its own; a single pixel below 64 is written as its bare value.
static void encodeline(const uint8_t *line, int length, std::vector<uint8_t> &out) {
    int x = 0;
    while (x < length) {
        uint8_t color = line[x];
        int run = 1;
        x++;
        while (x < length - 1 && line[x] == color && run < 63) {
            run++;
            x++;
        }
        if (run > 1 || color >= 64) out.push_back((uint8_t)(0xC0 | run));
        out.push_back(color);
    }
}

std::vector<uint8_t> pcx_encode(const uint8_t header[128], const uint8_t *pixels, uint16_t width,
                                uint16_t height, const typecolor *palette) {
    int linebytes = bytes_get16(header + 66);
    if (linebytes < width) linebytes = width;
    std::vector<uint8_t> out(header, header + 128);
    std::vector<uint8_t> line((size_t)linebytes, 0);
    for (int y = 0; y < height; y++) {
        memcpy(line.data(), pixels + (size_t)y * width, width);
        encodeline(line.data(), linebytes, out);
    }
    out.push_back(12);
    for (int i = 0; i < 256; i++) {
        out.push_back(palette[i].red);
        out.push_back(palette[i].green);
        out.push_back(palette[i].blue);
    }
    return out;
}

bool pcx_write(FILE *file, const uint8_t header[128], const uint8_t *pixels, uint16_t width,
               uint16_t height, const typecolor *palette) {
    std::vector<uint8_t> out = pcx_encode(header, pixels, width, height, palette);
    return fwrite(out.data(), 1, out.size(), file) == out.size();
}

// --- Capture ---

void capture(const uint8_t *source) {
    char name[16];
    for (int k = 0; k < 1000; k++) {
        snprintf(name, sizeof name, "shot%04d.pcx", k);
        if (!host_exists(name)) break;
    } // when all thousand exist, name stays shot0999.pcx and is overwritten

    // The capture carries the image sheet's header, except where that would misdescribe what
    // is written: whatever the sheet's header held, the fields of the picture's kind, edges,
    // depth, planes and line length say 320 x 200 in 8 bits, lines of 320 bytes.
    uint8_t header[128];
    FILE *sheet = host_fopen("images\\images.pcx", "rb");
    if (sheet == nullptr) return;
    size_t got = fread(header, 1, sizeof header, sheet);
    fclose(sheet);
    if (got != sizeof header) return;
    uint8_t shape[128];
    pcx_makeheader(shape, screenwidth, screenheight);
    memcpy(header, shape, 12);          // kind, version, encoding, depth, the four edges
    memcpy(header + 65, shape + 65, 3); // one plane, the line length

    // Saved whole or not at all: a full disk leaves no cut-off picture behind.
    std::vector<uint8_t> bytes =
        pcx_encode(header, source, screenwidth, screenheight, screenpalette);
    if (host_savefile(name, bytes.data(), bytes.size()))
        host_offerfile(name);
    else
        mylog("cannot write %s\n", name);
}

// --- Palette ---

void set_palette(uint8_t index, typecolor color) {
    host_setdac(index, color.red >> 2, color.green >> 2, color.blue >> 2);
    screenpalette[index] = color;
}

void get_palette(uint8_t index, typecolor *color) {
    *color = screenpalette[index];
}

static inline int absdiff(int a, int b) {
    return a > b ? a - b : b - a;
}

uint8_t oldnearestcolor(uint8_t r, uint8_t g, uint8_t b) {
    int best = 1000;
    uint8_t result = 255;
    for (int k = 0; k < 256; k++) {
        int index = (k + 255) & 255; // 255 first, then 0, 1, ..., 254
        const typecolor &c = screenpalette[index];
        int distance = absdiff(r, c.red) + absdiff(g, c.green) + absdiff(b, c.blue);
        if (distance < best) {
            best = distance;
            result = (uint8_t)index;
        }
    }
    return result;
}

uint8_t nearestcolor(uint8_t r, uint8_t g, uint8_t b) {
    // Before initgraphx (a set-up that makes effects without a screen) there is no table: the
    // search gives the answer the table would hold, the one for the cell's lowest corner.
    if (colors_lookuptable == nullptr) return oldnearestcolor(r & 0xF0, g & 0xF0, b & 0xF0);
    return colors_lookuptable[(b >> 4) * 256 + (g >> 4) * 16 + (r >> 4)];
}

// The 4,096 searches of oldnearestcolor, with the same answers. The entries are laid out in the
// search's order (slot 0 is entry 255, slot p entry p - 1), so the search's rule "the first
// strictly smaller distance wins" becomes "the first slot holding the smallest distance". The
// distance of a cell corner is a sum of three per-component distances, each taken from a table
// of 16 corner values x 256 slots; the sums and the minimum run over whole rows of 16-bit lanes.
static void buildlookuptable(void) {
    if (colors_lookuptable == nullptr) return;
    static int16_t distance[3][16][256]; // [component][corner value / 16][slot]
    for (int slot = 0; slot < 256; slot++) {
        const typecolor &c = screenpalette[(slot + 255) & 255];
        for (int k = 0; k < 16; k++) {
            distance[0][k][slot] = (int16_t)absdiff(k * 16, c.red);
            distance[1][k][slot] = (int16_t)absdiff(k * 16, c.green);
            distance[2][k][slot] = (int16_t)absdiff(k * 16, c.blue);
        }
    }
    uint8_t *cell = colors_lookuptable;
    for (int b = 0; b < 16; b++)
        for (int g = 0; g < 16; g++) {
            int16_t bg[256];
            for (int s = 0; s < 256; s++) bg[s] = (int16_t)(distance[2][b][s] + distance[1][g][s]);
            for (int r = 0; r < 16; r++) {
                int16_t d[256];
                int16_t least = 1000;
                for (int s = 0; s < 256; s++) {
                    d[s] = (int16_t)(bg[s] + distance[0][r][s]);
                    least = d[s] < least ? d[s] : least;
                }
                int slot = 0;
                while (d[slot] != least) slot++;
                *cell++ = (uint8_t)((slot + 255) & 255);
            }
        }
}

void fast_set_palettes(const typecolor *colors) {
    for (int i = 0; i < 256; i++) set_palette((uint8_t)i, colors[i]);
}

void set_palettes(const typecolor *colors) {
    fast_set_palettes(colors);
    buildlookuptable();
    white = oldnearestcolor(255, 255, 255);
    red = oldnearestcolor(255, 0, 0);
    green = oldnearestcolor(0, 255, 0);
    blue = oldnearestcolor(0, 0, 255);
    violet = oldnearestcolor(255, 0, 255);
    cyan = oldnearestcolor(0, 255, 255);
    black = oldnearestcolor(0, 0, 0);
    grey = oldnearestcolor(64, 64, 64);
    yellow = oldnearestcolor(255, 255, 0);
}

// --- Fades: one step per call, the caller waits a retrace between steps ---

static inline uint8_t towardsblack(uint8_t c, uint8_t pitch) {
    return c < pitch ? 0 : c - pitch;
}

int16_t fadeout(uint8_t pitch) {
    int16_t finished = 1;
    for (typecolor &c : screenpalette) {
        c.red = towardsblack(c.red, pitch);
        c.green = towardsblack(c.green, pitch);
        c.blue = towardsblack(c.blue, pitch);
        if (c.red != 0 || c.green != 0 || c.blue != 0) finished = 0;
    }
    // Only the DAC follows; the lookup table and the named colours keep the faded-from palette.
    fast_set_palettes(screenpalette);
    return finished;
}

static inline uint8_t towardswhite(uint8_t c, uint8_t pitch) {
    return c > 255 - pitch ? 255 : c + pitch;
}

// The fades towards a colour leave entry 255 as it is.
void fadein(uint8_t pitch) {
    for (int i = 0; i < 255; i++) {
        typecolor &c = screenpalette[i];
        c.red = towardswhite(c.red, pitch);
        c.green = towardswhite(c.green, pitch);
        c.blue = towardswhite(c.blue, pitch);
    }
    set_palettes(screenpalette);
}

int16_t fade_one(uint8_t *col, uint8_t target, uint8_t pitch) {
    if (absdiff(*col, target) < pitch) {
        *col = target;
        return 0;
    }
    *col = *col < target ? (uint8_t)(*col + pitch) : (uint8_t)(*col - pitch);
    return 1;
}

void fade(const typecolor *targetpalette, uint8_t pitch) {
    for (int i = 0; i < 255; i++) {
        typecolor &c = screenpalette[i];
        fade_one(&c.red, targetpalette[i].red, pitch);
        fade_one(&c.green, targetpalette[i].green, pitch);
        fade_one(&c.blue, targetpalette[i].blue, pitch);
    }
    set_palettes(screenpalette);
}

void fadetogray(uint8_t pitch) {
    for (int i = 0; i < 255; i++) {
        typecolor &c = screenpalette[i];
        uint8_t level = (uint8_t)((c.red + c.green + c.blue) / 3);
        fade_one(&c.red, level, pitch);
        fade_one(&c.green, level, pitch);
        fade_one(&c.blue, level, pitch);
    }
    set_palettes(screenpalette);
}

void wait_vretrais(void) {
    host_waitretrace();
}

void fadeandclear(void) {
    while (fadeout(16) != 1) wait_vretrais();
    cls(black, SCREEN);
}
