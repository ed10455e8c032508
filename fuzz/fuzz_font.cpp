// A font description of any bytes, read as the fonts are: nine ranges into four fonts. No glyph
// is placed outside a font's 128 codes; every glyph is accounted for.
#include <memory>

#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation;
    fuzz_writefile("images/fuzz.ini", data, size);
    std::unique_ptr<uint8_t[]> sheet(new uint8_t[64000]);
    for (int i = 0; i < 64000; i++) sheet[i] = (uint8_t)(i * 3);
    std::unique_ptr<typefont[]> font(new typefont[4]());
    FILE *copy = sheet_open("images\\fuzz.ini");
    if (copy != nullptr) {
        readinifile(copy, sheet.get(), "fffffffff", &font[0], &font[0], &font[0], &font[1],
                    &font[1], &font[1], &font[2], &font[2], &font[3]);
        sheet_close(copy);
    }
    for (int k = 0; k < 4; k++)
        for (uint8_t *glyph : font[k].image)
            if (glyph != nullptr) myfree(glyph);
    fuzz_require(allocation == before, "glyphs left allocated");
    return 0;
}
