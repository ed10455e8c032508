// The program entry: the platform's options, then the game's own, then the chosen run.
//
// Until the title and menu screens exist, a run without --match shows a palette test: the 256
// colours in a 16 x 16 grid, a cursor moved by the arrow keys and a strip of random pixels
// seeded from the clock. Esc ends it.
#include "newmain.h"

#include <cstdio>
#include <cstring>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/gameplay.h"
#include "platform/host.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

enum runkind { run_palettetest, run_matchtwo, run_matchpractice };

static void usage(FILE *out) {
    fprintf(out,
            "Usage: spellstack [options]\n"
            "A two-player falling-blocks match game.\n"
            "  --match two|practice  start a match at once: two players, or practice\n"
            "  --help                this text\n"
            "  --version             the version\n"
            "%s",
            host_usage());
}

// The game's options (the platform has taken its own). Returns -1 when the run goes on with
// *kind, else the exit status.
static int parseoptions(int argc, char **argv, runkind *kind) {
    *kind = run_palettetest;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("spellstack %s\n", SPELLSTACK_VERSION);
            return 0;
        }
        const char *value = nullptr;
        if (strcmp(arg, "--match") == 0 && i + 1 < argc)
            value = argv[++i];
        else if (strncmp(arg, "--match=", 8) == 0)
            value = arg + 8;
        if (value != nullptr && strcmp(value, "two") == 0) {
            *kind = run_matchtwo;
        } else if (value != nullptr && strcmp(value, "practice") == 0) {
            *kind = run_matchpractice;
        } else if (value != nullptr || strcmp(arg, "--match") == 0) {
            fprintf(stderr, "spellstack: --match takes two or practice\n");
            usage(stderr);
            return 2;
        } else {
            fprintf(stderr, "spellstack: unknown option %s\n", arg);
            usage(stderr);
            return 2;
        }
    }
    return -1;
}

// ---- the palette test ----

static void palettetest_setpalette(void) {
    // Eight hues at 32 brightness levels each, 6 bits per component as the DAC takes them.
    static const uint8_t hue[8][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                      {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    for (int i = 0; i < 256; i++) {
        int h = i / 32, level = (i % 32) * 63 / 31;
        int base = h == 7 ? level / 2 : 0; // the last band is a pale ramp
        host_setdac((uint8_t)i, (uint8_t)(hue[h][0] ? level : base),
                    (uint8_t)(hue[h][1] ? level : base), (uint8_t)(hue[h][2] ? level : base));
    }
}

static void palettetest_box(uint8_t *s, int x1, int y1, int x2, int y2, uint8_t c, bool fill) {
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (fill || y == y1 || y == y2 || x == x1 || x == x2) s[y * 320 + x] = c;
}

static void palettetest_draw(uint8_t *s, int cx, int cy, const uint8_t *noise) {
    for (int i = 0; i < 256; i++) {
        int x = (i % 16) * 20, y = (i / 16) * 12;
        palettetest_box(s, x, y, x + 19, y + 11, (uint8_t)i, true);
    }
    palettetest_box(s, cx * 20, cy * 12, cx * 20 + 19, cy * 12 + 11, 255, false);
    palettetest_box(s, cx * 20 + 1, cy * 12 + 1, cx * 20 + 18, cy * 12 + 10, 0, false);
    memcpy(s + 192 * 320, noise, 8 * 320);
}

static int palettetest(void) {
    kbinit();
    mysrand((uint32_t)host_clock());
    static uint8_t noise[8 * 320];
    for (uint8_t &p : noise) p = (uint8_t)randomdraw(256);
    host_opendisplay();
    palettetest_setpalette();
    uint8_t *s = host_screen();
    int cx = 0, cy = 0;
    for (;;) {
        if (key_pressed(75)) cx = (cx + 15) % 16; // Left
        if (key_pressed(77)) cx = (cx + 1) % 16;  // Right
        if (key_pressed(72)) cy = (cy + 15) % 16; // Up
        if (key_pressed(80)) cy = (cy + 1) % 16;  // Down
        if (key_pressed(1)) break;                // Esc
        palettetest_draw(s, cx, cy, noise);
        host_present();
        host_awaitkey(); // nothing moves until a key comes
        host_waitretrace();
    }
    host_closedisplay();
    kbend();
    return 0;
}

int spellstack_main(int argc, char **argv) {
    if (!host_init(&argc, argv)) {
        usage(stderr);
        return 2;
    }
    runkind kind;
    int status = parseoptions(argc, argv, &kind);
    if (status >= 0) return status;
    if (kind == run_palettetest) return palettetest();
    initall();
    level_play(kind == run_matchtwo ? 1 : 2);
    endgraphx();
    kbend();
    return 0;
}
