// A menu screen's frame and a line of text.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "platform/host.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "platform/scancode.h"

namespace {

// Headless: the virtual clock and an in-memory surface, never a window.
void openheadless() {
    static bool done = false;
    if (done) return;
    static char name[] = "bench_gui", headless[] = "--headless";
    static char *argv[] = {name, headless, nullptr};
    int argc = 2;
    host_init(&argc, argv);
    done = true;
}

typenode *frames(int w, int h, uint8_t color, int count) {
    typenode *head = nullptr;
    for (int k = 0; k < count; k++) {
        typeframe f = {(uint8_t *)mymalloc((uint16_t)(w * h)), 10, 10};
        for (int i = 0; i < w * h; i++) f.buffer[i] = (uint8_t)(i % 7 == 0 ? 0 : color + k);
        addnodecircle(&f, &head, (int16_t)sizeof f);
    }
    return head;
}

// The main menu's shape: seven choices of 110 x 24 in a column, an animated cursor, one of
// them gliding, over a full-screen background.
void BM_MenuFrame(benchmark::State &state) {
    openheadless();
    initgraphx();
    initgui();
    kbinit();
    for (int i = 0; i < 64000; i++) background[i] = (uint8_t)(i * 7);
    typemenu *menu = &newcomponent(component_menu)->menu;
    menu->cursor_deltax = 1;
    typeobject cursor = objectrecord(component_object, 0, 0, 16, 16, frames(16, 16, 40, 4));
    cursor.type = component_image;
    menu_setcursor(menu, &cursor);
    for (int i = 0; i < 7; i++) {
        typeobject c = objectrecord(component_object, 90, 10 + i * 25, 110, 24,
                                    frames(110, 24, (uint8_t)(60 + i), 1));
        menu_addchoice(menu, &c, 1);
    }
    menu_choose(menu, 0, 0);
    int tick = 0;
    for (auto _ : state) {
        if (++tick % 40 == 0)
            kbint(scan_down | scan_release),
                kbint(scan_down); // Down now and then: the cursor glides
        updatecomponents();
        flipscreen(background, backbuffer);
        drawcomponents(backbuffer);
        flipscreen(backbuffer, SCREEN);
        benchmark::ClobberMemory();
    }
    destructcomponents();
    kbend();
    endgraphx();
}
BENCHMARK(BM_MenuFrame);

// Twenty characters of an 8 x 8 font with a pixel of spacing.
void BM_Print20(benchmark::State &state) {
    openheadless();
    initgraphx();
    typefont &font = fonts[0];
    font.width = font.height = 8;
    font.xpitch = 1;
    font.ypitch = 1;
    for (int c = 33; c < 128; c++) {
        font.image[c] = (uint8_t *)mymalloc(64);
        for (int i = 0; i < 64; i++) font.image[c][i] = (uint8_t)((i + c) % 3 == 0 ? black : c);
    }
    const char *text = "Score 0012345 Lv 07!"; // 20 characters
    for (auto _ : state) {
        print(40, 100, text, 0, backbuffer);
        benchmark::ClobberMemory();
    }
    deletefonts();
    endgraphx();
}
BENCHMARK(BM_Print20);

} // namespace
