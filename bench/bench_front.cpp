// The front end on the generated data: a frame of the main menu screen at rest, the main menu
// read from its file, and a whole demo match (the CPU on both boards).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "front/newmain.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "front/play.h"
#include "platform/host.h"
#include "platform/host_test.h"
#include "platform/scancode.h"

namespace {

// Headless on the generated data, with a scratch home. The script holds one key far beyond any
// run, so a menu at rest, which waits for a key, never finds the script exhausted.
bool openheadless() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    static std::string home = std::filesystem::temp_directory_path() / "spellstack-bench-front";
    static std::string script = home + "/script.txt";
    std::filesystem::create_directories(home);
    FILE *f = fopen(script.c_str(), "w");
    if (f == nullptr) return false;
    fputs("4000000000 tap Esc\n", f);
    fclose(f);
    static std::string data = SPELLSTACK_TEST_DATADIR;
    static char name[] = "bench_front", headless[] = "--headless", scriptopt[] = "--script",
                dataopt[] = "--data", homeopt[] = "--home";
    char *argv[] = {name,        headless, scriptopt,   script.data(), dataopt,
                    data.data(), homeopt,  home.data(), nullptr};
    int argc = 8;
    ok = host_init(&argc, argv) &&
         std::filesystem::exists(std::filesystem::path(data) / "images" / "images.pcx");
    atexit([] { std::filesystem::remove_all(home); });
    return ok;
}

// The real main menu screen, come to rest; each iteration is one displayed frame of it: the
// components updated, composed over the title and shown on the headless surface.
void BM_MainMenuFrame(benchmark::State &state) {
    if (!openheadless()) {
        state.SkipWithError("no generated data set");
        return;
    }
    initgraphx();
    initgui();
    kbinit();
    typemenu *menu = mainmenu_screen(0);
    for (int i = 0; i < 200; i++) {
        updatecomponents();
        menuframe(menu);
    }
    for (auto _ : state) {
        updatecomponents();
        key_pressed(scan_enter); // the screen's own keys
        key_pressed(scan_esc);
        menuframe(menu);
        benchmark::ClobberMemory();
    }
    destructcomponents();
    kbend();
    endgraphx();
}
BENCHMARK(BM_MainMenuFrame);

// The main menu from "images\menus\mainmenu.ini": the comment-free copy, the sheet decoded,
// the cursor and seven choices cut; then released again.
void BM_LoadMainMenu(benchmark::State &state) {
    if (!openheadless()) {
        state.SkipWithError("no generated data set");
        return;
    }
    initgraphx();
    initgui();
    openpcx("images\\main_plt.pcx", background);
    for (auto _ : state) {
        guistat held = gui_hold();
        typemenu *menu = loadmenu(nullptr, "images\\menus\\mainmenu.ini", 9);
        benchmark::DoNotOptimize(menu);
        gui_release(held);
    }
    endgraphx();
}
BENCHMARK(BM_LoadMainMenu)->Unit(benchmark::kMicrosecond);

// One whole demo match of level 1, from its start to three seconds after its result.
void BM_DemoMatch(benchmark::State &state) {
    if (!openheadless()) {
        state.SkipWithError("no generated data set");
        return;
    }
    initall();
    uint32_t ticks = 0;
    for (auto _ : state) {
        uint32_t t = 0;
        level_playcpu(1, true, &t);
        ticks += t;
    }
    state.counters["ticks/s"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
    endgraphx();
    kbend();
}
BENCHMARK(BM_DemoMatch)->Unit(benchmark::kMillisecond);

} // namespace
