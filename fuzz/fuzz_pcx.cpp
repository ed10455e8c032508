// The PCX decoder and both loaders on any bytes: nothing is written outside the picture or the
// destination, nothing is left allocated.
#include <cstring>
#include <vector>

#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation;
    fuzz_writefile("images/fuzz.pcx", data, size);
    // The header's first byte is never read by the loaders; here it picks one. openpcx
    // rebuilds the palette's colour table, which costs as much as the rest together.
    if (size > 0 && (data[0] & 1) != 0)
        openpcx("images\\fuzz.pcx", backbuffer);
    else
        openpcx2("images\\fuzz.pcx", background);

    // The decoder itself, into a buffer of exactly the picture's size.
    FILE *f = fuzz_memfile(data, size);
    typepcxheader header;
    readpcxheader(f, &header);
    header.width = (uint16_t)(header.xmax - header.xmin + 1);
    header.height = (uint16_t)(header.ymax - header.ymin + 1);
    size_t pixels = (size_t)header.width * header.height;
    if (pixels > 0 && pixels <= (1u << 20)) {
        std::vector<uint8_t> image(pixels);
        decodepcx(f, &header, image.data());
    }
    typecolor palette[256];
    readpcxpalette(f, palette);
    fclose(f);
    fuzz_require(allocation == before, "a loader left a block allocated");
    return 0;
}
