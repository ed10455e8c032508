// Decoding a full-screen picture, and reading an image-set description (comment removal and the
// six sheet reads of a match start).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/misc.h"

namespace {

// A 320 x 200 picture of runs of 1 to maxrun pixels with colours across the whole palette (a
// quarter of them above 192, so even a single one is written as a run). A maximum of 24 is
// like the game's backgrounds and sheets; 1 makes every pixel a run of its own, the worst case.
std::vector<uint8_t> fullscreenpcx(int maxrun) {
    std::vector<uint8_t> pixels(64000);
    uint32_t state = 12345;
    size_t i = 0;
    while (i < pixels.size()) {
        state = state * 1103515245u + 12345u;
        size_t run = 1 + (state >> 16) % (uint32_t)maxrun;
        uint8_t color = (uint8_t)(state >> 8);
        for (size_t k = 0; k < run && i < pixels.size(); k++) pixels[i++] = color;
    }
    std::vector<typecolor> palette(256);
    for (int c = 0; c < 256; c++) palette[(size_t)c] = {(uint8_t)c, (uint8_t)(c * 3), (uint8_t)~c};
    uint8_t header[128];
    pcx_makeheader(header, 320, 200);
    FILE *f = tmpfile();
    pcx_write(f, header, pixels.data(), 320, 200, palette.data());
    std::vector<uint8_t> file((size_t)ftell(f));
    rewind(f);
    size_t got = fread(file.data(), 1, file.size(), f);
    fclose(f);
    file.resize(got);
    return file;
}

FILE *memfile(const void *data, size_t size) {
    FILE *f = tmpfile();
    fwrite(data, 1, size, f);
    rewind(f);
    return f;
}

void BM_DecodePcx320x200(benchmark::State &state) {
    std::vector<uint8_t> file = fullscreenpcx((int)state.range(0));
    FILE *f = memfile(file.data(), file.size());
    std::vector<uint8_t> image(64000);
    for (auto _ : state) {
        typepcxheader header;
        readpcxheader(f, &header);
        header.width = (uint16_t)(header.xmax - header.xmin + 1);
        header.height = (uint16_t)(header.ymax - header.ymin + 1);
        decodepcx(f, &header, image.data());
        benchmark::DoNotOptimize(image.data());
    }
    fclose(f);
    state.SetLabel(std::to_string(file.size()) + " bytes of file");
}
BENCHMARK(BM_DecodePcx320x200)
    ->Arg(24)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// A description of the game's image set: four grids (block pictures of 14 colours and 16
// link shapes, overlays, animated power-ups, spell icons) and fifteen single images, with the
// comments and labels a hand-written file carries.
std::string imagesini() {
    std::string s = "; the game's pictures on images.pcx\n[blocks]\n";
    s += "224 0 0 10 12 32 ; fourteen colours x sixteen links\n";
    for (int k = 0; k < 224; k++) s += "1 0\n";
    s += "[overlays]\n8 0 112 16 16 8\n";
    for (int k = 0; k < 8; k++) s += "2 15 15 ; blink\n";
    s += "[power-ups]\n4 128 112 12 12 16\n";
    for (int k = 0; k < 4; k++) s += "4 10 10 10 10\n";
    s += "[spells]\n30 0 128 16 16 20\n";
    for (int k = 0; k < 30; k++) s += "1 0\n";
    s += "[frozen]\n1 16 16 256 112 0\n1 16 16 272 112 0\n1 16 16 288 112 0\n";
    s += "[infinity]\n1 24 12 0 160 0\n";
    s += "[loser]\n1 80 20 24 160 0\n";
    s += "[winner]\n2 80 20 104 160 30 184 160 30\n";
    s += "[link]\n1 4 4 300 112 0\n";
    s += "[frame] ; corners and sides\n";
    const int pieces[8][4] = {{4, 4, 0, 180},  {16, 4, 4, 180},  {4, 4, 20, 180}, {4, 16, 24, 180},
                              {4, 4, 28, 180}, {16, 4, 32, 180}, {4, 4, 48, 180}, {4, 16, 52, 180}};
    for (const auto &p : pieces)
        s += "1 " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
             " " + std::to_string(p[3]) + " 0\n";
    return s;
}

void BM_ImageSetDescription(benchmark::State &state) {
    std::string text = imagesini();
    FILE *source = memfile(text.data(), text.size());
    FILE *copy = tmpfile();
    std::vector<uint8_t> sheet(64000);
    for (size_t i = 0; i < sheet.size(); i++) sheet[i] = (uint8_t)(i * 7);
    typenode *blocks[256] = {}, *overlays[16] = {}, *powerups[4] = {}, *spells[30] = {};
    typenode *frozen[3] = {}, *infinity = nullptr, *loser = nullptr, *winner = nullptr,
             *link = nullptr, *border[8] = {};
    int16_t w[19], h[19];
    for (auto _ : state) {
        rewind(source);
        rewind(copy);
        removecomments(source, copy);
        fflush(copy);
        rewind(copy);
        readinifile(copy, sheet.data(), "ssss", blocks, 256, &w[0], &h[0], overlays, 16, &w[1],
                    &h[1], powerups, 4, &w[2], &h[2], spells, 30, &w[3], &h[3]);
        readinifile(copy, sheet.data(), "iii", &frozen[1], &w[4], &h[4], &frozen[2], &w[5], &h[5],
                    &frozen[0], &w[6], &h[6]);
        readinifile(copy, sheet.data(), "i", &infinity, &w[7], &h[7]);
        readinifile(copy, sheet.data(), "ii", &loser, &w[8], &h[8], &winner, &w[9], &h[9]);
        readinifile(copy, sheet.data(), "i", &link, &w[10], &h[10]);
        readinifile(copy, sheet.data(), "iiiiiiii", &border[0], &w[11], &h[11], &border[1], &w[12],
                    &h[12], &border[2], &w[13], &h[13], &border[3], &w[14], &h[14], &border[4],
                    &w[15], &h[15], &border[5], &w[16], &h[16], &border[6], &w[17], &h[17],
                    &border[7], &w[18], &h[18]);
        benchmark::DoNotOptimize(blocks[127]);
        benchmark::DoNotOptimize(border[7]);
        // The frames are freed inside the loop, so the figure is an upper bound.
        for (typenode *&n : blocks) frame_delete(&n);
        for (typenode *&n : overlays) frame_delete(&n);
        for (typenode *&n : powerups) frame_delete(&n);
        for (typenode *&n : spells) frame_delete(&n);
        for (typenode *&n : frozen) frame_delete(&n);
        for (typenode *&n : border) frame_delete(&n);
        frame_delete(&infinity);
        frame_delete(&loser);
        frame_delete(&winner);
        frame_delete(&link);
    }
    fclose(source);
    fclose(copy);
    state.SetLabel(std::to_string(text.size()) + " bytes of text");
}
BENCHMARK(BM_ImageSetDescription)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace
