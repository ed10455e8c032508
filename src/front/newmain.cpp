// The program entry: the platform's options, then the game's own, then the chosen run: the
// title and menu screens, or a match started at once.
#include "newmain.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "engine/scenario.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "platform/host.h"
#include "replays.h"
#include "settings.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

// ---- the level codes and the progress file ----

// Entry k opens levels 1 to k + 1. Compared without regard to case, so no two may differ only
// in case.
const char *const password[20] = {
    "seed",       "apple",   "ripple",     "old key",   "dust",  "quill",     "ink well",
    "orion",      "glow",    "still pool", "prism",     "ember", "nimbus",    "zephyr",
    "seven hues", "thunder", "rampart",    "tick tock", "crown", "high peak",
};
// 32 printable bytes: the pattern every byte of "player.ply" is exclusive-ored with.
const char password_key[33] = "Qw7#mZ!p2Rt9@Lx5&Vb3^Nk8*Hs4%Jd6";

namespace {

constexpr int8_t key_esc = 1, key_enter = 28;
constexpr int16_t progresssize = 32;
const char progressname[] = "player.ply";

bool samecode(const char *a, const char *b) {
    while (*a != 0 && tolower((unsigned char)*a) == tolower((unsigned char)*b)) {
        a++;
        b++;
    }
    return tolower((unsigned char)*a) == tolower((unsigned char)*b);
}

// The number of levels a 32-byte record opens: 1 + the first entry whose code it holds, 1 when
// it holds none (a record without a terminator holds none).
int16_t levelsopen(const char record[progresssize]) {
    char code[progresssize];
    memcpy(code, record, sizeof code);
    xor32(code, password_key);
    if (memchr(code, 0, sizeof code) == nullptr) return 1;
    for (int16_t k = 0; k < 20; k++)
        if (samecode(code, password[k])) return (int16_t)(k + 1);
    return 1;
}

} // namespace

bool progress_save(int16_t m) {
    if (m < 1 || m > 20) return false;
    char record[progresssize] = {};
    strncpy(record, password[m - 1], sizeof record - 1);
    xor32(record, password_key);
    // Written beside and renamed over: a crash or a full disk leaves the old progress whole.
    return host_savefile(progressname, record, sizeof record);
}

int16_t progress_load(void) {
    FILE *f = host_fopen(progressname, "rb");
    if (f == nullptr) {
        // A file that is there but cannot be opened is never written over.
        if (!host_exists(progressname) && !progress_save(1)) {
            mylog("cannot create %s: level 1 is open, progress is not kept\n", progressname);
            return 1;
        }
        f = host_fopen(progressname, "rb");
        if (f == nullptr) {
            mylog("cannot read %s: level 1 is open\n", progressname);
            return 1;
        }
    }
    char record[progresssize];
    size_t got = fread(record, 1, sizeof record, f);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) mylog("cannot read %s: level 1 is open\n", progressname);
    // A short file holds no code; it is left as it is until a higher level is reached.
    if (got < sizeof record) return 1;
    return levelsopen(record);
}

// ---- the screens ----

namespace {

// The level selection's working values: the levels open, the level chosen or last played.
int16_t nooflevels = 1;
int16_t levelno = 1;

// A menu is at rest when it has slid in and its cursor stands still.
bool menu_atrest(const typemenu *menu) {
    return menu != nullptr && menu->countdown == 0 &&
           (menu->cursor == nullptr || menu->cursor->moving == 0);
}

// A menu screen: build(c) makes its pictures and its menu with entry c selected; choose(c)
// carries out entry c once the menu is released and returns the entry to select when the
// screen is built again, or -1 when the screen ends. Esc ends it too.
void menuscreen(typemenu *(*build)(int16_t selected), int16_t (*choose)(int16_t c)) {
    guistat held = gui_hold();
    typemenu *menu = build(0);
    bool running = true;
    while (running) {
        updatecomponents();
        if (key_pressed(key_enter)) {
            int16_t c = menu != nullptr ? menu->currentchoice : 0;
            gui_release(held);
            menu = nullptr;
            int16_t next = choose(c);
            if (next >= 0) {
                held = gui_hold();
                menu = build(next);
            } else {
                running = false;
            }
        }
        if (key_pressed(key_esc)) running = false;
        menuframe(running ? menu : nullptr);
    }
    fadeandclear();
    gui_release(held);
}

// The menu from its file with entry `selected` chosen, off screen by (dx, dy) at once and
// sliding back by (slide, 0).
typemenu *slidingmenu(const char *file, int16_t choices, int16_t selected, int16_t dx, int16_t dy,
                      int16_t slide, int16_t time, int16_t pitch) {
    typemenu *menu = loadmenu(nullptr, file, choices);
    if (menu == nullptr) return nullptr;
    menu_choose(menu, selected, 0);
    menu_move(menu, dx, dy, 0, 0);
    menu_move(menu, slide, 0, time, pitch);
    return menu;
}

// The title picture in the menus' palette behind it.
typemenu *titlemenu(const char *file, int16_t choices, int16_t selected, int16_t dx, int16_t dy,
                    int16_t slide) {
    openpcx("images\\main_plt.pcx", background);
    openpcx2("images\\intro.pcx", background);
    return slidingmenu(file, choices, selected, dx, dy, slide, 50, 10);
}

int16_t mainmenu_choose(int16_t c) {
    fadeandclear();
    switch (c) {
    case 0:
        newgame();
        break;
    case 1:
        help();
        break;
    case 2:
        intro();
        break;
    case 3:
        definekeys(1);
        break;
    case 4:
        definekeys(0);
        break;
    case 5:
        about();
        break;
    case 6:
        replays();
        break;
    default:
        return -1; // quit
    }
    return c;
}

typemenu *newgame_build(int16_t selected) {
    return titlemenu("images\\menus\\newgame.ini", 3, selected, 300, 80, -200);
}

int16_t newgame_choose(int16_t c) {
    fadeandclear();
    switch (c) {
    case 0:
        chooselevel();
        break;
    case 1:
        level_play(1);
        break;
    case 2:
        level_play(2);
        break;
    default:
        break;
    }
    return c;
}

// The scenario, or null with the reason in "log.txt".
FILE *openscenario(void) {
    FILE *f = host_fopen("scenario.snr", "r");
    if (f == nullptr) mylog("cannot open scenario.snr: the scenario cannot be played\n");
    return f;
}

typemenu *levels_build(int16_t selected) {
    openpcx("images\\arenaplt.pcx", background);
    openpcx2("images\\arena.pcx", background);
    // A menu holds at most twenty entries.
    int16_t entries = nooflevels < 20 ? nooflevels : 20;
    return slidingmenu("images\\menus\\levels.ini", entries, selected, 300, 0, -220, 20, 4);
}

int16_t levels_choose(int16_t c) {
    levelno = (int16_t)(c + 1);
    FILE *f = openscenario();
    if (f == nullptr) return -1;
    level_seek(f, levelno);
    fadeandclear();
    replays_inscenario(true);
    scenario_play(f, &levelno, &nooflevels);
    replays_inscenario(false);
    fclose(f);
    return (int16_t)(levelno - 1);
}

// Waits until Enter or Esc is down (held from before counts too).
void waitenterorescdown(void) {
    while (key_up(key_enter) && key_up(key_esc)) {
        host_awaitkey();
        wait_vretrais();
    }
}

// Waits until neither Enter nor Esc is held. Between the two help pages: the key that ended
// the first page is still down when the second one is shown, and would end it at once.
void waitenterandescup(void) {
    auto held = [](int k) {
        return keyboard.key[k] == _key_pressed || keyboard.key[k] == _key_down;
    };
    while (held(key_enter) || held(key_esc)) {
        host_awaitkey();
        wait_vretrais();
    }
}

void helppage(const char *page) {
    openpcx("images\\help_bg.pcx", SCREEN);
    openpcx2(page, backbuffer);
    flipmaskedscreen(pget(0, 0, backbuffer), backbuffer, SCREEN);
    waitenterorescdown();
}

// The picture rises from the bottom edge over the background, a line every three retraces.
void about_rise(const uint8_t *picture) {
    for (int16_t n = 199; n >= 0; n--) {
        wait_vretrais();
        flipscreen(background, backbuffer);
        wait_vretrais();
        plotmaskedimage(0, n, 320, (int16_t)(200 - n), 0, picture[0], picture, backbuffer);
        wait_vretrais();
        flipscreen(backbuffer, SCREEN);
    }
}

} // namespace

void menuframe(const typemenu *menu) {
    flipscreen(background, backbuffer);
    drawcomponents(backbuffer);
    wait_vretrais();
    // After the retrace, before the frame is shown: a run that ends here shows the same frames
    // when its recording is played back, the end being taken at that retrace.
    if (menu_atrest(menu)) host_awaitkey();
    flipscreen(backbuffer, SCREEN);
}

typemenu *mainmenu_screen(int16_t selected) {
    return titlemenu("images\\menus\\mainmenu.ini", 8, selected, 350, 57, -240);
}

void intro(void) {
    FILE *f = host_fopen("intro.txt", "r");
    if (f == nullptr) return; // nothing to play
    playvideo(f);
    fclose(f);
}

void mainmenu(void) {
    menuscreen(mainmenu_screen, mainmenu_choose);
}

void newgame(void) {
    menuscreen(newgame_build, newgame_choose);
}

void chooselevel(void) {
    nooflevels = progress_load();
    levelno = 1;
    FILE *f = openscenario();
    if (f == nullptr) return; // back to the new-game menu at once
    fclose(f);
    menuscreen(levels_build, levels_choose);
}

void help(void) {
    helppage("images\\help1.pcx");
    waitenterandescup();
    helppage("images\\help2.pcx");
    fadeandclear();
}

void about(void) {
    uint8_t *picture = (uint8_t *)mymalloc(64000);
    if (picture == nullptr) {
        myfree(picture); // a failed allocation is counted too: the count stays balanced
        return;
    }
    cls(0, picture); // a missing picture shows nothing: every pixel is its (0, 0) colour
    openpcx("images\\about_bg.pcx", background);
    openpcx2("images\\about.pcx", picture);
    about_rise(picture);
    openpcx2("images\\anim.pcx", picture);
    waitenterorescdown();
    about_rise(picture);
    myfree(picture);
    waitenterorescdown();
    fadeandclear();
}

// ---- the program ----

namespace {

enum runkind { run_game, run_matchtwo, run_matchpractice, run_matchcpu, run_matchdemo, run_replay };

void usage(FILE *out) {
    fprintf(out,
            "Usage: spellstack [options]\n"
            "A two-player falling-blocks match game.\n"
            "  --match two|practice  start a match at once: two players, or practice\n"
            "  --match cpu|demo      start a match against the CPU at once, or watch the CPU\n"
            "                        play both boards (prints the result when it ends)\n"
            "  --level N             the level of --match cpu|demo (1..20, default 1)\n"
            "  --replay FILE         watch a replay (headless, it ends at the replay's end)\n"
            "  --help                this text\n"
            "  --version             the version\n"
            "%s",
            host_usage());
}

// The value of an option given as "--name value" or "--name=value"; null when arg is another
// option. A missing value is "".
const char *optionvalue(const char *name, int argc, char **argv, int *i) {
    size_t n = strlen(name);
    const char *arg = argv[*i];
    if (strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != 0) return nullptr;
    if (*i + 1 < argc) return argv[++*i];
    return "";
}

int optionerror(const char *message) {
    fprintf(stderr, "spellstack: %s\n", message);
    usage(stderr);
    return 2;
}

// The game's options (the platform has taken its own). Returns -1 when the run goes on with
// *kind and *level, else the exit status.
int parseoptions(int argc, char **argv, runkind *kind, int16_t *level, const char **replay) {
    *kind = run_game;
    *level = 1;
    bool levelgiven = false;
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
        if (const char *value = optionvalue("--match", argc, argv, &i)) {
            if (strcmp(value, "two") == 0)
                *kind = run_matchtwo;
            else if (strcmp(value, "practice") == 0)
                *kind = run_matchpractice;
            else if (strcmp(value, "cpu") == 0)
                *kind = run_matchcpu;
            else if (strcmp(value, "demo") == 0)
                *kind = run_matchdemo;
            else
                return optionerror("--match takes two, practice, cpu or demo");
            continue;
        }
        if (const char *value = optionvalue("--replay", argc, argv, &i)) {
            if (value[0] == 0) return optionerror("--replay needs a replay file");
            *kind = run_replay;
            *replay = value;
            continue;
        }
        if (const char *value = optionvalue("--level", argc, argv, &i)) {
            char *end = nullptr;
            long n = strtol(value, &end, 10);
            if (value[0] == 0 || *end != 0 || n < 1 || n > 20)
                return optionerror("--level needs a level number 1..20");
            *level = (int16_t)n;
            levelgiven = true;
            continue;
        }
        fprintf(stderr, "spellstack: unknown option %s\n", arg);
        usage(stderr);
        return 2;
    }
    if (levelgiven && *kind != run_matchcpu && *kind != run_matchdemo)
        return optionerror("--level goes with --match cpu or --match demo");
    if (host_exportpath()[0] != 0 && *kind != run_replay)
        return optionerror("--export goes with --replay");
    return -1;
}

// A match against the CPU on record `level` of "levels.lvl"; a demo prints its result.
int cpumatch(int16_t level, bool demo) {
    uint32_t ticks = 0;
    int16_t w = level_playcpu(level, demo, &ticks);
    if (w < 0) {
        fprintf(stderr, "spellstack: levels.lvl has no level %d\n", level);
        return 1;
    }
    if (demo)
        printf("demo: winner %s, scores %lu %lu, ticks %lu\n",
               w == 1   ? "left"
               : w == 2 ? "right"
                        : "none",
               (unsigned long)player[0].score, (unsigned long)player[1].score,
               (unsigned long)ticks);
    return 0;
}

} // namespace

int spellstack_main(int argc, char **argv) {
    if (!host_init(&argc, argv)) {
        usage(stderr);
        return 2;
    }
    runkind kind;
    int16_t level;
    const char *replay = nullptr;
    int status = parseoptions(argc, argv, &kind, &level, &replay);
    if (status >= 0) return status;
    status = 0;
    settings_load();
    replays_init();
    initall();
    switch (kind) {
    case run_game:
        intro();
        mainmenu();
        break;
    case run_matchtwo:
        level_play(1);
        break;
    case run_matchpractice:
        level_play(2);
        break;
    case run_matchcpu:
        status = cpumatch(level, false);
        break;
    case run_matchdemo:
        status = cpumatch(level, true);
        break;
    case run_replay:
        status = replays_run(replay);
        break;
    }
    endgraphx();
    kbend();
    return status;
}
