// A menu file and an image file of any bytes. The first byte asks for a number of choices
// (-2 to 25); the rest is the file. Menus keep at most 20 choices and free the frames of the
// others; the component list and its frames are freed whole afterwards.
#include <vector>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "fuzzhome.h"

// The sheet the seeds name: "images\menus\sheet.pcx", 320 x 200 of a fixed pattern.
static void writesheet() {
    static bool written = false;
    if (written) return;
    written = true;
    std::vector<uint8_t> pixels(64000);
    for (int i = 0; i < 64000; i++) pixels[(size_t)i] = (uint8_t)(i % 320 + i / 320);
    typecolor palette[256];
    for (int c = 0; c < 256; c++) palette[c] = {(uint8_t)c, (uint8_t)(c * 5), (uint8_t)~c};
    uint8_t header[128];
    pcx_makeheader(header, 320, 200);
    FILE *f = fopen((fuzz_root / "data" / "images" / "menus" / "sheet.pcx").c_str(), "wb");
    if (f == nullptr) abort();
    pcx_write(f, header, pixels.data(), 320, 200, palette);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    writesheet();
    if (size == 0) return 0;
    int16_t noofchoices = (int16_t)(data[0] % 28 - 2);
    int32_t before = allocation;
    fuzz_writefile("images/menus/fuzz.ini", data + 1, size - 1);

    typemenu *menu = loadmenu(nullptr, "images\\menus\\fuzz.ini", noofchoices);
    fuzz_require(menu != nullptr, "no menu");
    fuzz_require(menu->noofchoices >= 0 && menu->noofchoices <= 20, "choices out of range");
    fuzz_require(!host_exists("temp.xxx"), "temp.xxx left behind");
    destructcomponents();

    typeimage image = {};
    loadimage("images\\menus\\fuzz.ini", &image);
    frame_delete(&image.imagedata);
    fuzz_require(allocation == before, "frames or components left allocated");
    return 0;
}
