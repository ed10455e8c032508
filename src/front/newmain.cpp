// The program entry: the platform's options, then the game's own, then the chosen run: the
// title and menu screens, or a match started at once.
#include "front/newmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "engine/scenario.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "front/controls.h"
#include "front/play.h"
#include "game/progress.h"
#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/host_options.h"
#include "platform/host_files.h"
#include "platform/host_export.h"
#include "platform/host_test.h"
#include "front/netgame.h"
#include "front/online.h"
#include "front/replays.h"
#include "front/options.h"
#include "front/panels.h"
#include "front/records.h"
#include "front/settings.h"
#include "platform/scancode.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

// ---- the screens ----

namespace {

// The level selection's working values: the levels open, the level chosen or last played.
int16_t nooflevels = 1;
int16_t levelno = 1;

// A menu is at rest when it has slid in, acted on the keys pressed meanwhile and its cursor
// stands still.
bool menu_atrest(const typemenu *menu) {
    return menu != nullptr && menu->countdown == 0 && menu->noofearly == 0 &&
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
        // An Enter pressed while the menu slid in counts once it has arrived, after the moves
        // pressed before it.
        if ((menu != nullptr && menu_entered(menu)) || key_pressed(scan_enter)) {
            int16_t c = menu != nullptr ? menu->currentchoice : 0;
            sound_play(sfx_menuchoose, 0);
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
        if (key_pressed(scan_esc)) {
            sound_play(sfx_menuback, 0);
            running = false;
        }
        menuframe(running ? menu : nullptr);
    }
    fadeandclear();
    gui_release(held);
}

// The height of a menu's column, from its first choice's top to its last choice's bottom.
int16_t columnheight(const typemenu *menu) {
    if (menu->noofchoices < 1) return 0;
    const typeobject *first = menu->choice[0], *last = menu->choice[menu->noofchoices - 1];
    if (first == nullptr || last == nullptr) return 0;
    return (int16_t)(last->y + last->height - first->y);
}

// The menu from its file with entry `selected` chosen, off screen by (dx, dy) at once and
// sliding back by (slide, 0); a centred column is moved down besides to the middle of the
// screen's height, however many choices it holds.
typemenu *slidingmenu(const char *file, int16_t choices, int16_t selected, int16_t dx, int16_t dy,
                      int16_t slide, int16_t time, int16_t pitch, bool centred = false) {
    typemenu *menu = loadmenu(nullptr, file, choices);
    if (menu == nullptr) return nullptr;
    if (centred && menu->choice[0] != nullptr)
        dy = (int16_t)(dy + (200 - columnheight(menu)) / 2 - menu->choice[0]->y);
    menu_choose(menu, selected, 0);
    menu_move(menu, dx, dy, 0, 0);
    menu_move(menu, slide, 0, time, pitch);
    return menu;
}

// The title picture in the menus' palette behind it.
typemenu *titlemenu(const char *file, int16_t choices, int16_t selected, int16_t dx, int16_t dy,
                    int16_t slide) {
    music_play(track_title);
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
        options_keptpadlayout(1);
        break;
    case 4:
        definekeys(0);
        options_keptpadlayout(0);
        break;
    case 5:
        about();
        break;
    case 6:
        options();
        break;
    case 7:
        replays();
        break;
    default:
        return -1; // quit
    }
    return c;
}

void needkeyboard(void);

typemenu *newgame_build(int16_t selected) {
    return titlemenu("images\\menus\\newgame.ini", 4, selected, 300, 80, -200);
}

int16_t newgame_choose(int16_t c) {
    fadeandclear();
    switch (c) {
    case 0:
        chooselevel();
        break;
    case 1:
        if (host_touchonly())
            needkeyboard();
        else
            level_play(1);
        break;
    case 2:
        level_play(2);
        break;
    case 3:
        netgame_menu();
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
    music_play(track_levels);
    openpcx("images\\arenaplt.pcx", background);
    openpcx2("images\\arena.pcx", background);
    // A menu holds at most twenty entries.
    int16_t entries = nooflevels < 20 ? nooflevels : 20;
    return slidingmenu("images\\menus\\levels.ini", entries, selected, 300, 0, -220, 20, 4, true);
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
    while (key_up(scan_enter) && key_up(scan_esc)) {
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
    while (held(scan_enter) || held(scan_esc)) {
        host_awaitkey();
        wait_vretrais();
    }
}

// Two players at a touch screen have one set of touch controls between them: a plate over the
// title picture says a keyboard is needed, until Enter or Esc.
void needkeyboard(void) {
    openpcx("images\\main_plt.pcx", background);
    openpcx2("images\\intro.pcx", background);
    loadfonts();
    flipscreen(background, backbuffer);
    panel_plate(50, 70, 220, 60, backbuffer);
    panel_centred(160, 80, font_text, "TWO PLAYERS NEED A KEYBOARD", backbuffer);
    panel_centred(160, 94, font_text, "plug one in, or play the CPU", backbuffer);
    static const typekeyprompt back = {"Enter", "back"};
    panel_prompts(160, 110, &back, 1, backbuffer);
    flipscreen(backbuffer, SCREEN);
    waitenterorescdown();
    waitenterandescup();
    deletefonts();
    fadeandclear();
}

// Shows a help page until Enter or Esc is down: true for Enter (the next page), false for Esc
// (the help is left).
bool helppage(const char *page) {
    openpcx("images\\help_bg.pcx", SCREEN);
    openpcx2(page, backbuffer);
    flipmaskedscreen(pget(0, 0, backbuffer), backbuffer, SCREEN);
    waitenterorescdown();
    return keyboard.key[scan_esc] != _key_pressed && keyboard.key[scan_esc] != _key_down;
}

// The picture rises from the bottom edge over the background, a line every three retraces.
void about_rise(const uint8_t *picture) {
    sound_play(sfx_rise, 0);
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
    options_keepmusic();
    // After the retrace, before the frame is shown: a run that ends here shows the same frames
    // when its recording is played back, the end being taken at that retrace.
    if (menu_atrest(menu)) host_awaitkey();
    flipscreen(backbuffer, SCREEN);
}

typemenu *mainmenu_screen(int16_t selected) {
    typemenu *menu = titlemenu("images\\menus\\mainmenu.ini", 9, selected, 350, 44, -240);
    // A home that cannot be written: a line at the foot of the picture says so.
    if (host_homeproblem()[0] != 0) {
        loadfonts();
        print(4, 172, "NOTHING WILL BE SAVED:\nTHE HOME CANNOT BE WRITTEN", font_keys, background);
        deletefonts();
    }
    return menu;
}

void intro(void) {
    music_play(track_title);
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
    // The two pages of the game, and between them a page of ours on the display beside the
    // board (the spells' page is the third). Enter turns a page; Esc leaves the help from any
    // of them, as it leaves every other screen.
    bool on = helppage("images\\help1.pcx");
    for (const char *page : {"images\\help2.pcx", "images\\help3.pcx"}) {
        if (!on) break;
        waitenterandescup();
        on = helppage(page);
    }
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

enum runkind {
    run_game,
    run_matchtwo,
    run_matchpractice,
    run_matchcpu,
    run_matchdemo,
    run_net,
    run_netcpu,
    run_online,
    run_onlinecpu,
    run_replay
};

const char sheetname[] = "images\\images.pcx"; // the game's image sheet stands for its data

// --mute and --no-music: for this run only, never saved.
bool runmute = false, runnomusic = false;
// --keep-pauses: a replay's paused stretches at their length.
bool keeppauses = false;

void usage(FILE *out) {
    fprintf(
        out,
        "Usage: spellstack [options]\n"
        "A two-player falling-blocks match game.\n"
        "  --match two|practice  start a match at once: two players, or practice\n"
        "  --match cpu|demo      start a match against the CPU at once, or watch the CPU\n"
        "                        play both boards (prints the result when it ends)\n"
        "  --level N             the level of --match cpu|demo (1..20, default 1), or of\n"
        "                        --host (default: the two players' rules)\n"
        "  --host PORT           host a network game on PORT (0: any free port)\n"
        "  --join HOST:PORT      join the network game of HOST:PORT\n"
        "                        (with --match cpu the CPU plays this side, and the run ends\n"
        "                        after the result, printing it as a demo does)\n"
        "  --online quick|create|join CODE|watch NAME|ID\n"
        "                        online, through spellstack-server: a ranked quick match, a\n"
        "                        room made (its code printed) or joined, a match watched\n"
        "                        (with --match cpu the CPU plays this side; the result and the\n"
        "                        rating change are printed)\n"
        "  --server HOST:PORT    the online server, for this run (the setting \"server\")\n"
        "  --name NAME           the name the other side sees (online: the name asked for)\n"
        "  --input-delay N       network: frames before this side's keys act (0..4, default 0)\n"
        "  --hash-ticks FILE     network: the state hash of every frame of the match\n"
        "  --match-file FILE     network: the match as a replay file\n"
        "  --replay FILE         watch a replay (headless, it ends at the replay's end); a\n"
        "                        bare name that is no file here is one of the replays folder\n"
        "  --keep-pauses         with --replay: show paused stretches at their length (by\n"
        "                        default one longer than 1.5 s passes in 1.5 s)\n"
        "  --mute                no sound at all (this run only)\n"
        "  --no-music            no music (this run only; F9 turns it on or off)\n"
        "  --help                this text\n"
        "  --version             the version\n"
        "%s",
        host_usage());
}

// The value of the option `name` at argv[*i], within argv ("" when none is given); null when
// argv[*i] is another option.
const char *optionvalue(const char *name, int argc, char **argv, int *i) {
    typeoption o;
    const int at = *i;
    if (host_takeoption(argc, argv, i, {name}, {}, &o) != option_taken) return nullptr;
    if (!o.given) return "";
    return *i > at ? argv[*i] : strchr(argv[at], '=') + 1;
}

// A usage error: its one line, and where to look (the convention of GNU tools).
int optionerror(const char *message) {
    if (message != nullptr) fprintf(stderr, "spellstack: %s\n", message);
    fprintf(stderr, "Try 'spellstack --help' for more information.\n");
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
        if (strcmp(arg, "--mute") == 0) {
            runmute = true;
            continue;
        }
        if (strcmp(arg, "--no-music") == 0) {
            runnomusic = true;
            continue;
        }
        if (strcmp(arg, "--keep-pauses") == 0) {
            keeppauses = true;
            continue;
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
        if (int taken = netgame_option(argc, argv, &i)) {
            if (taken < 0) {
                usage(stderr);
                return 2;
            }
            continue;
        }
        if (int taken = online_option(argc, argv, &i)) {
            if (taken < 0) {
                usage(stderr);
                return 2;
            }
            continue;
        }
        fprintf(stderr, "spellstack: unknown option %s\n", arg);
        return optionerror(nullptr);
    }
    if (online_asked()) {
        if (netgame_asked()) return optionerror("--online goes with neither --host nor --join");
        if (*kind != run_game && *kind != run_matchcpu)
            return optionerror("--online goes with --match cpu only");
        if (levelgiven) return optionerror("--level goes with --match cpu or --match demo");
        *kind = *kind == run_matchcpu ? run_onlinecpu : run_online;
        return -1;
    }
    if (netgame_asked()) {
        if (*kind != run_game && *kind != run_matchcpu)
            return optionerror("--host and --join go with --match cpu only");
        if (!netgame_checkoptions(levelgiven)) {
            usage(stderr);
            return 2;
        }
        if (!levelgiven) *level = 0; // the two players' rules
        *kind = *kind == run_matchcpu ? run_netcpu : run_net;
        return -1;
    }
    if (levelgiven && *kind != run_matchcpu && *kind != run_matchdemo)
        return optionerror("--level goes with --match cpu or --match demo");
    if (host_exportpath()[0] != 0 && *kind != run_replay)
        return optionerror("--export goes with --replay");
    if (keeppauses && *kind != run_replay) return optionerror("--keep-pauses goes with --replay");
    replays_keeppauses(keeppauses);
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
    if (demo) play_printresult(w, (uint32_t)player[0].score, (uint32_t)player[1].score, ticks);
    return 0;
}

} // namespace

int spellstack_main(int argc, char **argv) {
    host_keynames(key_name); // a script names its keys as "config.ini" does
    if (!host_init(&argc, argv)) return optionerror(nullptr); // it said what was wrong
    runkind kind;
    int16_t level;
    const char *replay = nullptr;
    int status = parseoptions(argc, argv, &kind, &level, &replay);
    if (status >= 0) return status;
    // Without its image sheet the game would show a black window and say nothing. A data set
    // that has the sheet but lacks other files plays on as it can.
    if (!host_exists(sheetname)) {
        // With no data directory found at all the platform has said where it looked.
        if (host_dataroot()[0] != '\0')
            fprintf(stderr, "spellstack: %s holds no game data (images/images.pcx not found)\n",
                    host_dataroot());
        return 1;
    }
    status = 0;
    settings_load();
    records_load();
    options_start();
    options_sound(runmute, runnomusic);
    sound_init();
    initall();
    switch (kind) {
    case run_game:
        // A web page has nothing to go back to: leaving the main menu goes back to the title.
        do {
            intro();
            mainmenu();
        } while (host_inpage());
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
    case run_net:
    case run_netcpu:
        status = netgame_run(kind == run_netcpu, level);
        break;
    case run_online:
    case run_onlinecpu:
        status = online_run(kind == run_onlinecpu);
        break;
    }
    options_keepmusic();
    endgraphx();
    kbend();
    sound_end();
    return status;
}
