#include "platform/host_scale.h"

#include <algorithm>
#include <cstring>

int scale_fit(int w, int h, bool aspect) {
    if (w <= 0 || h <= 0) return 16;
    const int fit = std::min(w / 320, h / (aspect ? 240 : 200));
    return std::clamp(fit, 1, 16);
}

void scaler_layout(typescaler *s, int w, int h, bool aspect, bool integer) {
    const int basew = 320, baseh = aspect ? 240 : 200;
    s->windowwidth = w;
    s->windowheight = h;
    int pw, ph;
    if (integer) {
        int k = std::max(1, std::min(w / basew, h / baseh));
        pw = k * basew;
        ph = k * baseh;
    } else if ((long)w * baseh <= (long)h * basew) { // limited by the width
        pw = w;
        ph = (int)((long)w * baseh / basew);
    } else {
        ph = h;
        pw = (int)((long)h * basew / baseh);
    }
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    s->width = pw;
    s->height = ph;
    s->x0 = (w - pw) / 2; // negative when a 1x picture is larger than the window
    s->y0 = (h - ph) / 2;
    // Window column x shows source column x * 320 / width: count how many land on each.
    s->repeat.assign(320, 0);
    for (int x = 0; x < pw; x++) s->repeat[(long)x * 320 / pw]++;
    s->row.resize(ph);
    for (int y = 0; y < ph; y++) s->row[y] = (uint16_t)((long)y * 200 / ph);
}

void scaler_draw(const typescaler *s, const uint8_t *screen, const uint32_t pal[256],
                 uint32_t *window, int pitch) {
    // The visible part of the picture's rectangle (it may be larger than a tiny window).
    int skipx = std::max(0, -s->x0), skipy = std::max(0, -s->y0);
    int vw = std::min(s->width - skipx, s->windowwidth - std::max(0, s->x0));
    int vh = std::min(s->height - skipy, s->windowheight - std::max(0, s->y0));
    if (vw <= 0 || vh <= 0) return;
    static std::vector<uint32_t> line;
    line.resize(s->width);
    int lastrow = -1;
    uint32_t *out = window + (long)std::max(0, s->y0) * pitch + std::max(0, s->x0);
    for (int y = skipy; y < skipy + vh; y++, out += pitch) {
        int sy = s->row[y];
        if (sy != lastrow) {
            const uint8_t *src = screen + sy * 320;
            uint32_t *d = line.data();
            for (int x = 0; x < 320; x++) {
                uint32_t c = pal[src[x]];
                for (int k = s->repeat[x]; k > 0; k--) *d++ = c;
            }
            lastrow = sy;
        }
        memcpy(out, line.data() + skipx, (size_t)vw * sizeof(uint32_t));
    }
}
