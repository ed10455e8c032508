// The frame loop's copies, the colour-key image copy, and the palette's colour matching.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "platform/host.h"
#include "platform/host_test.h"

namespace {

// Headless, so that SCREEN is presented without a window.
bool start() {
    static char arg0[] = "bench_graphx", arg1[] = "--headless";
    char *argv[] = {arg0, arg1, nullptr};
    int argc = 2;
    if (!host_init(&argc, argv)) return false;
    initgraphx();
    kbinit();
    std::mt19937 random(1);
    for (int i = 0; i < 64000; i++) background[i] = (uint8_t)random();
    return true;
}
const bool started = start();

// A game palette: ramps of several hues, with repeats (ties for the search to settle).
void gamepalette(typecolor *p) {
    for (int i = 0; i < 256; i++) {
        int level = (i % 32) * 8;
        switch (i / 32 % 4) {
        case 0:
            p[i] = {(uint8_t)level, (uint8_t)level, (uint8_t)level};
            break;
        case 1:
            p[i] = {(uint8_t)level, (uint8_t)(level / 2), 0};
            break;
        case 2:
            p[i] = {0, (uint8_t)level, (uint8_t)(255 - level)};
            break;
        default:
            p[i] = {(uint8_t)(255 - level), 0, (uint8_t)level};
            break;
        }
    }
}

void BM_flipscreen_tobackbuffer(benchmark::State &state) {
    for (auto _ : state) {
        flipscreen(background, backbuffer);
        benchmark::DoNotOptimize(backbuffer[123]);
    }
}
BENCHMARK(BM_flipscreen_tobackbuffer);

// Into SCREEN, with the headless platform's present (no frame dump).
void BM_flipscreen_toscreen(benchmark::State &state) {
    for (auto _ : state) {
        flipscreen(backbuffer, SCREEN);
        benchmark::DoNotOptimize(SCREEN[123]);
    }
}
BENCHMARK(BM_flipscreen_toscreen);

void BM_plotmaskedimage_13x13(benchmark::State &state) {
    static uint8_t sprite[13 * 13];
    std::mt19937 random(2);
    for (uint8_t &p : sprite) p = random() % 3 == 0 ? 0 : (uint8_t)random();
    int16_t x = 0;
    for (auto _ : state) {
        plotmaskedimage(x, 90, 13, 13, 0, 0, sprite, backbuffer);
        x = (int16_t)((x + 13) % 300);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plotmaskedimage_13x13);

void BM_set_palettes(benchmark::State &state) {
    typecolor p[256];
    gamepalette(p);
    for (auto _ : state) {
        set_palettes(p);
        benchmark::DoNotOptimize(colors_lookuptable[4095]);
    }
}
BENCHMARK(BM_set_palettes)->Unit(benchmark::kMillisecond);

// One colour match per call, over colours spread across the cells.
template <uint8_t (*match)(uint8_t, uint8_t, uint8_t)> void BM_match(benchmark::State &state) {
    uint8_t r = 0, g = 85, b = 170;
    for (auto _ : state) {
        benchmark::DoNotOptimize(match(r, g, b));
        r += 7;
        g += 13;
        b += 29;
    }
}
BENCHMARK(BM_match<nearestcolor>)->Name("BM_nearestcolor");
BENCHMARK(BM_match<oldnearestcolor>)->Name("BM_oldnearestcolor");

} // namespace
