#include "format.h"

#include <cstring>
#include <vector>

#include "../platform/host.h"
#include "gui.h"
#include "mystd.h"

// --- The PCX encoder ---

static void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)(v >> 8);
}

void pcx_makeheader(uint8_t header[128], uint16_t width, uint16_t height) {
    memset(header, 0, 128);
    header[0] = 10; // ZSoft
    header[1] = 5;  // version 3.0 and later: a 256-colour palette follows the pixels
    header[2] = 1;  // run-length encoding
    header[3] = 8;  // bits per pixel
    put16(header + 8, (uint16_t)(width - 1));
    put16(header + 10, (uint16_t)(height - 1));
    put16(header + 12, 72);
    put16(header + 14, 72);
    header[65] = 1; // one plane
    // Lines are stored in an even number of bytes, as readers of the format expect.
    put16(header + 66, (uint16_t)(width + (width & 1)));
    put16(header + 68, 1); // colour palette
}

// One line, run by run. A run holds at most 63 pixels and the line's last byte always starts a
// run of its own; a single pixel below 64 is written as its bare value.
static void encodeline(const uint8_t *line, int length, std::vector<uint8_t> &out) {
    int x = 0;
    while (x < length) {
        uint8_t color = line[x];
        int run = 1;
        x++;
        while (x < length - 1 && line[x] == color && run < 63) {
            run++;
            x++;
        }
        if (run > 1 || color >= 64) out.push_back((uint8_t)(0xC0 | run));
        out.push_back(color);
    }
}

bool pcx_write(FILE *file, const uint8_t header[128], const uint8_t *pixels, uint16_t width,
               uint16_t height, const typecolor *palette) {
    int linebytes = header[66] | (header[67] << 8);
    if (linebytes < width) linebytes = width;
    std::vector<uint8_t> out(header, header + 128);
    std::vector<uint8_t> line((size_t)linebytes, 0);
    for (int y = 0; y < height; y++) {
        memcpy(line.data(), pixels + (size_t)y * width, width);
        encodeline(line.data(), linebytes, out);
    }
    out.push_back(12);
    for (int i = 0; i < 256; i++) {
        out.push_back(palette[i].red);
        out.push_back(palette[i].green);
        out.push_back(palette[i].blue);
    }
    return fwrite(out.data(), 1, out.size(), file) == out.size();
}
