// Indexed pictures, true-colour paintings, noise, and the files they end up in.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/format.h"
#include "mkdata.h"
#include "platform/host_files.h"

namespace mk {

void pic::fill(int x, int y, int width, int height, uint8_t c) {
    for (int j = y; j < y + height; j++)
        for (int i = x; i < x + width; i++) set(i, j, c);
}

void pic::frame(int x, int y, int width, int height, uint8_t c) {
    for (int i = x; i < x + width; i++) {
        set(i, y, c);
        set(i, y + height - 1, c);
    }
    for (int j = y; j < y + height; j++) {
        set(x, j, c);
        set(x + width - 1, j, c);
    }
}

// The key is an int so that a negative value, which no pixel can hold, means copy every pixel; 0
// to 255 names the one index to leave out.
void pic::blit(const pic &source, int x, int y, int key) {
    for (int j = 0; j < source.h; j++)
        for (int i = 0; i < source.w; i++) {
            uint8_t c = source.px[(size_t)j * source.w + i];
            if (key < 0 || c != key) set(x + i, y + j, c);
        }
}

pic pic::crop(int x, int y, int width, int height) const {
    pic out(width, height);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) out.set(i, j, at(x + i, y + j));
    return out;
}

// Clips to the canvas and caps a at 1, so the shapes below can pass points off the edge without
// checking them first.
void canvas::blend(int x, int y, rgb c, float a) {
    if (!inside(x, y) || a <= 0) return;
    if (a > 1) a = 1;
    rgb &p = at(x, y);
    p = mix(p, c, a);
}

void canvas::vgradient(int y0, int y1, rgb top, rgb bottom) {
    for (int y = std::max(0, y0); y <= std::min(h - 1, y1); y++) {
        // The fraction counts from the unclipped y0, so a gradient that starts above the canvas
        // keeps its slope. With y0 = 0 and y1 = 150, row 75 gets an even mix. Equal ends would
        // divide by zero, hence the test.
        rgb c = mix(top, bottom, y1 == y0 ? 0 : (float)(y - y0) / (y1 - y0));
        for (int x = 0; x < w; x++) at(x, y) = c;
    }
}

void canvas::rect(int x, int y, int width, int height, rgb c, float a) {
    for (int j = y; j < y + height; j++)
        for (int i = x; i < x + width; i++) blend(i, j, c, a);
}

// Tests each pixel centre against the ellipse and softens the rim. The scan box is a pixel larger
// on each side to leave room for that soft edge.
void canvas::ellipse(float cx, float cy, float rx, float ry, rgb c, float a) {
    if (rx <= 0 || ry <= 0) return;
    for (int y = (int)std::floor(cy - ry - 1); y <= (int)std::ceil(cy + ry + 1); y++)
        for (int x = (int)std::floor(cx - rx - 1); x <= (int)std::ceil(cx + rx + 1); x++) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            float d = std::sqrt(dx * dx + dy * dy);
            // Turns the relative distance d into rough pixels inside the rim, using the smaller
            // radius. On the rim itself, d = 1, this is 0.5, so the pixel gets half of a.
            float edge = (1 - d) * std::min(rx, ry) + 0.5f;
            if (edge > 0) blend(x, y, c, a * std::min(1.0f, edge));
        }
}

// Even-odd scanline fill. The points are x, y pairs, and the last one joins back to the first.
void canvas::polygon(const std::vector<float> &pts, rgb c, float a) {
    int n = (int)pts.size() / 2;
    if (n < 3) return;
    float ymin = 1e9f, ymax = -1e9f;
    for (int k = 0; k < n; k++) {
        ymin = std::min(ymin, pts[2 * k + 1]);
        ymax = std::max(ymax, pts[2 * k + 1]);
    }
    for (int y = std::max(0, (int)std::floor(ymin)); y <= std::min(h - 1, (int)std::ceil(ymax));
         y++) {
        float sy = y + 0.5f;
        std::vector<float> xs;
        for (int k = 0; k < n; k++) {
            float x0 = pts[2 * k], y0 = pts[2 * k + 1];
            float x1 = pts[2 * ((k + 1) % n)], y1 = pts[2 * ((k + 1) % n) + 1];
            // Each edge owns its upper end but not its lower one, so a corner shared by two edges
            // is not counted twice. A horizontal edge never passes, which also keeps y1 - y0 from
            // being zero below.
            if ((y0 <= sy && y1 > sy) || (y1 <= sy && y0 > sy))
                xs.push_back(x0 + (sy - y0) / (y1 - y0) * (x1 - x0));
        }
        std::sort(xs.begin(), xs.end());
        // Sorted crossings pair up as enter and leave. Crossings at 10.2 and 13.7 fill pixels 10
        // to 13, those whose centres lie between them.
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int x = (int)std::floor(xs[k] + 0.5f); x < (int)std::floor(xs[k + 1] + 0.5f); x++)
                blend(x, y, c, a);
    }
}

void canvas::line(float x0, float y0, float x1, float y1, float width, rgb c, float a) {
    float len = std::hypot(x1 - x0, y1 - y0);
    // Two samples per pixel of length leave no gaps; a point-like line still gets one step, so t
    // never divides by zero.
    int steps = std::max(1, (int)(len * 2));
    for (int s = 0; s <= steps; s++) {
        float t = (float)s / steps;
        float x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        if (width <= 1.01f) {
            int ix = (int)std::floor(x), iy = (int)std::floor(y);
            if (inside(ix, iy)) at(ix, iy) = mix(at(ix, iy), c, a);
        } else {
            // Thick lines are a row of overlapping discs, which also rounds their ends. With a
            // below 1 the overlaps build up to a denser colour.
            ellipse(x, y, width / 2, width / 2, c, a);
        }
    }
}

void canvas::glow(float cx, float cy, float r, rgb c, float strength) {
    for (int y = std::max(0, (int)(cy - r)); y <= std::min(h - 1, (int)(cy + r)); y++)
        for (int x = std::max(0, (int)(cx - r)); x <= std::min(w - 1, (int)(cx + r)); x++) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
            if (d >= 1) continue;
            // Light is added, not mixed, and falls off with the square: halfway out with strength
            // 0.8, k is 0.25 * 0.8 = 0.2. The sums stop at 255.
            float k = (1 - d) * (1 - d) * strength;
            rgb &p = at(x, y);
            p.r = std::min(255.0f, p.r + c.r * k);
            p.g = std::min(255.0f, p.g + c.g * k);
            p.b = std::min(255.0f, p.b + c.b * k);
        }
}

void canvas::darken(int x, int y, int width, int height, float f, rgb tint, float t) {
    for (int j = std::max(0, y); j < std::min(h, y + height); j++)
        for (int i = std::max(0, x); i < std::min(w, x + width); i++) {
            rgb &p = at(i, j);
            // First scales the pixel by f, then pulls the result towards tint by t, so t = 0 only
            // darkens.
            p = mix({p.r * f, p.g * f, p.b * f}, tint, t);
        }
}

pic quantise(const canvas &c) {
    pic out(c.w, c.h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            uint8_t i = dither(c.px[(size_t)y * c.w + x], x, y);
            // Black is the colour key of many sheets; a painting never needs exact black.
            out.set(x, y, i == pal_black ? grey(1) : i);
        }
    return out;
}

void paint(canvas &c, const pic &p, int x, int y, int key) {
    for (int j = 0; j < p.h; j++)
        for (int i = 0; i < p.w; i++) {
            uint8_t v = p.px[(size_t)j * p.w + i];
            // Replaces the pixel outright, the reverse of quantise(): palette index back to
            // colour. A negative key matches no index and copies all.
            if (v != key && c.inside(x + i, y + j)) c.at(x + i, y + j) = colourof(v);
        }
}

static float hash2(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and large products are fine
    // and the same inputs give the same value everywhere.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps 24 bits, which a float holds exactly, and gives 0 to 1 with both ends included.
    return (h & 0xFFFFFF) / (float)0xFFFFFF;
}

float noise(float x, float y, uint32_t seed) {
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    float fx = x - x0, fy = y - y0;
    // This curve is flat at 0 and 1, so neighbouring cells meet without visible creases.
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    float a = hash2(x0, y0, seed), b = hash2(x0 + 1, y0, seed);
    float c = hash2(x0, y0 + 1, seed), d = hash2(x0 + 1, y0 + 1, seed);
    float u = s(fx), v = s(fy);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}

float fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * noise(x, y, seed + o * 101);
        norm += amp;
        // Slightly off 2, so the grid lines of successive octaves do not fall on top of each
        // other.
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    // Dividing by the summed weights keeps the result in 0 to 1; two octaves weigh 0.5 + 0.25 =
    // 0.75. At least one octave is needed, or this is 0 / 0.
    return sum / norm;
}

// Does not return, so the writers below can go on using f after their null check.
static void failed(const char *dosname) {
    fprintf(stderr, "mkdata: cannot write %s\n", dosname);
    exit(1);
}

void writepcx(const char *dosname, const pic &p) {
    uint8_t header[128];
    pcx_makeheader(header, (uint16_t)p.w, (uint16_t)p.h);
    FILE *f = host_fopen(dosname, "wb");
    if (f == nullptr) failed(dosname);
    bool ok = pcx_write(f, header, p.px.data(), (uint16_t)p.w, (uint16_t)p.h, palette);
    // fclose() comes first in the test so the file is closed even after a failed write. Its result
    // counts because buffered data may only reach the disk, and fail, at this point.
    if (fclose(f) != 0 || !ok) failed(dosname);
}

void writetext(const char *dosname, const std::string &text) {
    FILE *f = host_fopen(dosname, "w");
    if (f == nullptr) failed(dosname);
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0 || !ok) failed(dosname);
}

void writebytes(const char *dosname, const std::vector<uint8_t> &bytes) {
    FILE *f = host_fopen(dosname, "wb");
    if (f == nullptr) failed(dosname);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) != 0 || !ok) failed(dosname);
}

} // namespace mk
