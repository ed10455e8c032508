// Presenting one frame at the default scale 3 (960 x 720, 4:3): the DAC widened to 32-bit
// pixels, the nearest-neighbour scaling, and, when a display is there, the window update.
// Goal: <= 2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/misc.h"
#include "platform/host_internal.h"
#include "platform/host_scale.h"

static uint8_t screen[64000];
static uint8_t dac[256][3];

static void fillframe(void) {
    mysrand(1);
    for (uint8_t &p : screen) p = (uint8_t)randomdraw(256);
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) dac[i][c] = (uint8_t)randomdraw(64);
}

// Palette expansion and scaling into plain memory: the window's share of the work without
// the display server.
static void BM_PresentScale3Memory(benchmark::State &state) {
    fillframe();
    typescaler s;
    scaler_layout(&s, 960, 720, true, false);
    std::vector<uint32_t> window(960 * 720);
    for (auto _ : state) {
        uint32_t pal[256];
        for (int i = 0; i < 256; i++)
            pal[i] = (uint32_t)dac_to8(dac[i][0]) << 16 | (uint32_t)dac_to8(dac[i][1]) << 8 |
                     dac_to8(dac[i][2]);
        scaler_draw(&s, screen, pal, window.data(), 960);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentScale3Memory);

// The whole present into a real window (run under a display, for example xvfb-run).
static void BM_PresentScale3Window(benchmark::State &state) {
    if (getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    fillframe();
    typewindowoptions options = {3, true, false, false};
    if (!window_open(&options)) {
        state.SkipWithError("no window");
        return;
    }
    window_show(screen, dac); // the first show lays the picture out
    for (auto _ : state) window_show(screen, dac);
    window_close();
}
BENCHMARK(BM_PresentScale3Window)->Unit(benchmark::kMicrosecond);
