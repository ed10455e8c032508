// An image-set description of any bytes, read as a match start reads "images\images.ini": the
// six record groups into arrays of exactly the game's sizes. Nothing is written past an array,
// nothing read outside the sheet, and the copy "temp.xxx" is gone afterwards.
#include <memory>

#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation;
    fuzz_writefile("images/fuzz.ini", data, size);
    std::unique_ptr<uint8_t[]> sheet(new uint8_t[64000]);
    for (int i = 0; i < 64000; i++) sheet[i] = (uint8_t)(i * 7);
    std::unique_ptr<typenode *[]> blocks(new typenode *[256]()), overlays(new typenode *[16]()),
        powerups(new typenode *[4]()), spells(new typenode *[30]()), single(new typenode *[15]());
    int16_t w[19], h[19];
    FILE *copy = sheet_open("images\\fuzz.ini");
    if (copy != nullptr) {
        readinifile(copy, sheet.get(), "ssss", blocks.get(), 256, &w[0], &h[0], overlays.get(), 16,
                    &w[1], &h[1], powerups.get(), 4, &w[2], &h[2], spells.get(), 30, &w[3], &h[3]);
        readinifile(copy, sheet.get(), "iii", &single[0], &w[4], &h[4], &single[1], &w[5], &h[5],
                    &single[2], &w[6], &h[6]);
        readinifile(copy, sheet.get(), "i", &single[3], &w[7], &h[7]);
        readinifile(copy, sheet.get(), "ii", &single[4], &w[8], &h[8], &single[5], &w[9], &h[9]);
        readinifile(copy, sheet.get(), "i", &single[6], &w[10], &h[10]);
        readinifile(copy, sheet.get(), "iiiiiiii", &single[7], &w[11], &h[11], &single[8], &w[12],
                    &h[12], &single[9], &w[13], &h[13], &single[10], &w[14], &h[14], &single[11],
                    &w[15], &h[15], &single[12], &w[16], &h[16], &single[13], &w[17], &h[17],
                    &single[14], &w[18], &h[18]);
        sheet_close(copy);
    }
    fuzz_require(!host_exists("temp.xxx"), "temp.xxx left behind");
    for (int i = 0; i < 256; i++) frame_delete(&blocks[i]);
    for (int i = 0; i < 16; i++) frame_delete(&overlays[i]);
    for (int i = 0; i < 4; i++) frame_delete(&powerups[i]);
    for (int i = 0; i < 30; i++) frame_delete(&spells[i]);
    for (int i = 0; i < 15; i++) frame_delete(&single[i]);
    fuzz_require(allocation == before, "frames left allocated");
    return 0;
}
