// The game's icon: a stack of the game's blocks in a night-blue well inside the board's steel
// and gold frame, three red blocks on a diagonal about to burst. It is laid out on a grid of
// 16 x 16 units and drawn anew for every size, one unit being 1, 2, 3, 4, 8 or 16 pixels, so
// that every block edge falls on a whole pixel and the small sizes keep their outlines (a
// 16-pixel icon has 4-pixel blocks shaded as the game's mini blocks). The same drawing is
// written as the desktop's PNG icons (through libpng), as a scalable SVG, and as
// "images\icon.bmp", the window's own icon, which the platform hands to SDL.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mkdata.h"
#include "engine/bytes.h"

namespace mk {

namespace {

// A flat shape, painted in order over the ones before it: a rounded rectangle (with a vertical
// gradient from top to bottom) or a polygon of one colour.
struct shape {
    bool round;
    float x, y, w, h, r;    // the rounded rectangle
    std::vector<float> pts; // the polygon, x0, y0, x1, y1, ...
    rgb top, bottom;
};

using drawing = std::vector<shape>;

void roundrect(drawing &d, float x, float y, float w, float h, float r, rgb top, rgb bottom) {
    d.push_back({true, x, y, w, h, r, {}, top, bottom});
}
void rect(drawing &d, float x, float y, float w, float h, rgb c) {
    roundrect(d, x, y, w, h, 0, c, c);
}
void polygon(drawing &d, std::vector<float> pts, rgb c) {
    d.push_back({false, 0, 0, 0, 0, 0, std::move(pts), c, c});
}

bool inside(const shape &s, float px, float py) {
    if (s.round) {
        if (px < s.x || py < s.y || px >= s.x + s.w || py >= s.y + s.h) return false;
        float cx = std::fmin(std::fmax(px, s.x + s.r), s.x + s.w - s.r);
        float cy = std::fmin(std::fmax(py, s.y + s.r), s.y + s.h - s.r);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= s.r * s.r;
    }
    bool in = false; // even-odd
    size_t n = s.pts.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = s.pts[2 * i], yi = s.pts[2 * i + 1], xj = s.pts[2 * j], yj = s.pts[2 * j + 1];
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

rgb colourat(const shape &s, float py) {
    if (!s.round || s.h <= 0) return s.top;
    return mix(s.top, s.bottom, std::fmin(std::fmax((py - s.y) / s.h, 0.0f), 1.0f));
}

// ---- The drawing ----

rgb pal(uint8_t index) {
    return colourof(index);
}

// A block of colour c, b pixels wide, at (x, y): the game's mini block when it is 4 pixels or
// less (lit top and left, dark bottom and right, a glint in the corner); else outline, a bevel
// lit from the top left, and from 12 pixels up the colour's sign in the face.
void block(drawing &d, int x, int y, int b, int c) {
    if (b <= 4) {
        rect(d, x, y, b, b, pal(shade(c, 4)));
        rect(d, x, y, b, 1, pal(shade(c, 6)));
        rect(d, x, y, 1, b, pal(shade(c, 6)));
        rect(d, x, y + b - 1, b, 1, pal(shade(c, 1)));
        rect(d, x + b - 1, y, 1, b, pal(shade(c, 1)));
        rect(d, x, y, 1, 1, pal(shade(c, 7)));
        return;
    }
    int o = std::max(1, (int)std::lround(b / 16.0)), v = std::max(1, (int)std::lround(b / 10.0));
    rect(d, x, y, b, b, pal(shade(c, 0)));
    float x0 = x + o, y0 = y + o, x1 = x + b - o, y1 = y + b - o;
    rect(d, x0, y0, x1 - x0, y1 - y0, pal(shade(c, 4)));
    polygon(d, {x0, y0, x1, y0, x1 - v, y0 + v, x0 + v, y0 + v}, pal(shade(c, 6))); // top
    polygon(d, {x0, y0, x0 + v, y0 + v, x0 + v, y1 - v, x0, y1}, pal(shade(c, 5))); // left
    polygon(d, {x0, y1, x0 + v, y1 - v, x1 - v, y1 - v, x1, y1}, pal(shade(c, 2))); // bottom
    polygon(d, {x1, y0, x1, y1, x1 - v, y1 - v, x1 - v, y0 + v}, pal(shade(c, 3))); // right
    rect(d, x0, y0, v, v, pal(shade(c, 7)));
    int e = b / 10; // one cell of the 4 x 4 sign
    if (e < 1 || b < 12) return;
    rgb ink = pal(darkface(c) ? shade(c, 7) : shade(c, 1));
    int ex = x + (b - 4 * e) / 2, ey = y + (b - 4 * e) / 2;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++)
            if (emblems[c][j * 5 + i] == '#') rect(d, ex + i * e, ey + j * e, e, e, ink);
}

// A four-pointed star centred on the pixel at (x, y): arms a long, waist w wide.
void star(drawing &d, float x, float y, float a, float w, rgb c) {
    x = std::floor(x) + 0.5f, y = std::floor(y) + 0.5f;
    polygon(d,
            {x, y - a, x + w, y - w, x + a, y, x + w, y + w, x, y + a, x - w, y + w, x - a, y,
             x - w, y - w},
            c);
}

// The whole icon at size pixels (16 x unit).
drawing icon(int size) {
    drawing d;
    int u = size / 16;
    float s = (float)size, corner = 1.25f * u;
    // The frame's rings from the outside in, as the board's: dark steel, light steel, the gold
    // inlay, mid steel. Small sizes keep the rings that read best: gold first, then the dark
    // edge that parts the icon from a light panel, then the light steel.
    static const std::vector<uint8_t> ringsets[4] = {{fire(11)},
                                                     {steel(2), fire(11)},
                                                     {steel(2), steel(11), fire(11)},
                                                     {steel(2), steel(11), fire(11), steel(5)}};
    const std::vector<uint8_t> &rings = ringsets[std::min(u, 4) - 1];
    float t = (float)u / rings.size(), at = 0;
    for (uint8_t ring : rings) {
        roundrect(d, at, at, s - 2 * at, s - 2 * at, std::fmax(corner - at, 0), pal(ring),
                  pal(ring));
        at += t;
    }
    roundrect(d, u, u, s - 2 * u, s - 2 * u, std::fmax(corner - u, 0), pal(night(2)),
              pal(night(7)));
    // Stars in the part of the well the stack leaves open.
    if (u == 1) {
        rect(d, 4, 4, 1, 1, pal(grey(13)));
    } else {
        float w = std::fmax(0.5f, u / 6.0f);
        star(d, 4.0f * u, 4.5f * u, 1.4f * u, w, pal(grey(15)));
        star(d, 8.0f * u, 2.5f * u, 0.8f * u, w * 0.8f, pal(ice(5)));
        star(d, 2.5f * u, 8.5f * u, 0.6f * u, w * 0.7f, pal(grey(12)));
    }
    // The stack: three red blocks on the rising diagonal, resting on the frame's floor.
    struct {
        int x, y, colour;
    } stack[] = {{2, 11, 2}, {6, 11, 1}, {10, 11, 3}, {6, 7, 2}, {10, 7, 4}, {10, 3, 2}};
    for (const auto &k : stack) block(d, k.x * u, k.y * u, 4 * u, k.colour);
    // The line about to burst: a gleam on the lit corner of its middle block.
    if (u >= 3) star(d, 7.0f * u, 8.0f * u, 1.5f * u, std::fmax(0.5f, u / 5.0f), pal(fire(15)));
    return d;
}

// ---- Painting and writing ----

// RGBA, 8 bits a component, row by row from the top: every pixel sampled 8 x 8 times, the
// shapes mixed in order (straight alpha).
std::vector<uint8_t> paintrgba(const drawing &d, int size) {
    std::vector<uint8_t> out((size_t)size * size * 4);
    const int n = 8;
    std::vector<std::array<float, 4>> boxes; // x0, y0, x1, y1 of each shape
    for (const shape &s : d) {
        if (s.round) {
            boxes.push_back({s.x, s.y, s.x + s.w, s.y + s.h});
            continue;
        }
        std::array<float, 4> box = {s.pts[0], s.pts[1], s.pts[0], s.pts[1]};
        for (size_t i = 0; i < s.pts.size(); i += 2)
            box = {std::fmin(box[0], s.pts[i]), std::fmin(box[1], s.pts[i + 1]),
                   std::fmax(box[2], s.pts[i]), std::fmax(box[3], s.pts[i + 1])};
        boxes.push_back(box);
    }
    std::vector<const shape *> near; // the shapes over this pixel, last painted first
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            near.clear();
            for (size_t k = d.size(); k-- > 0;)
                if (boxes[k][0] < x + 1 && boxes[k][2] > x && boxes[k][1] < y + 1 &&
                    boxes[k][3] > y)
                    near.push_back(&d[k]);
            float r = 0, g = 0, b = 0, a = 0; // premultiplied
            for (int sy = 0; sy < n; sy++)
                for (int sx = 0; sx < n; sx++) {
                    float px = x + (sx + 0.5f) / n, py = y + (sy + 0.5f) / n;
                    for (const shape *s : near)
                        if (inside(*s, px, py)) {
                            rgb c = colourat(*s, py);
                            r += c.r, g += c.g, b += c.b, a += 1;
                            break;
                        }
                }
            uint8_t *p = &out[((size_t)y * size + x) * 4];
            auto byte = [](float v) {
                return (uint8_t)std::lround(std::fmin(std::fmax(v, 0), 255));
            };
            p[0] = a > 0 ? byte(r / a) : 0;
            p[1] = a > 0 ? byte(g / a) : 0;
            p[2] = a > 0 ? byte(b / a) : 0;
            p[3] = byte(a * 255 / (n * n));
        }
    return out;
}

[[noreturn]] void cannotwrite(const std::string &path) {
    fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
    exit(1);
}

void writepng(const std::string &path, const std::vector<uint8_t> &rgba, int size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) cannotwrite(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) cannotwrite(path);
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; y++) png_write_row(png, &rgba[(size_t)y * size * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) != 0) cannotwrite(path);
}

std::string hex(rgb c) {
    char s[8];
    snprintf(s, sizeof s, "#%02x%02x%02x", (int)std::lround(c.r), (int)std::lround(c.g),
             (int)std::lround(c.b));
    return s;
}

// The 256-pixel drawing as SVG, shape for shape.
std::string svgtext(const drawing &d, int size) {
    std::string defs, body;
    int gradients = 0;
    char buf[160];
    for (const shape &s : d) {
        if (!s.round) {
            body += "  <polygon points=\"";
            for (size_t i = 0; i < s.pts.size(); i += 2) {
                snprintf(buf, sizeof buf, "%s%g,%g", i > 0 ? " " : "", s.pts[i], s.pts[i + 1]);
                body += buf;
            }
            body += "\" fill=\"" + hex(s.top) + "\"/>\n";
            continue;
        }
        std::string fill = hex(s.top);
        if (hex(s.bottom) != fill) {
            std::string id = "g" + std::to_string(gradients++);
            defs += "    <linearGradient id=\"" + id + "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">" +
                    "<stop offset=\"0\" stop-color=\"" + fill + "\"/><stop offset=\"1\" " +
                    "stop-color=\"" + hex(s.bottom) + "\"/></linearGradient>\n";
            fill = "url(#" + id + ")";
        }
        snprintf(buf, sizeof buf, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\"", s.x, s.y,
                 s.w, s.h);
        body += buf;
        if (s.r > 0) {
            snprintf(buf, sizeof buf, " rx=\"%g\"", s.r);
            body += buf;
        }
        body += " fill=\"" + fill + "\"/>\n";
    }
    std::string n = std::to_string(size);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           n + "\" height=\"" + n + "\" viewBox=\"0 0 " + n + " " + n + "\">\n" +
           (defs.empty() ? "" : "  <defs>\n" + defs + "  </defs>\n") + body + "</svg>\n";
}

// A 32-bit BMP with an alpha channel (BITMAPV4HEADER, BI_BITFIELDS, rows from the top), which
// SDL reads without help: the window's icon needs no PNG decoder in the platform.
std::vector<uint8_t> bmpbytes(const std::vector<uint8_t> &rgba, int size) {
    const uint32_t headers = 14 + 108, pixels = (uint32_t)size * size * 4;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    bytes_append32(&b, headers + pixels);
    bytes_append32(&b, 0);
    bytes_append32(&b, headers);
    bytes_append32(&b, 108);                            // BITMAPV4HEADER
    bytes_append32(&b, (uint32_t)size);                 // width
    bytes_append32(&b, (uint32_t)-size);                // height, negative: top row first
    bytes_append16(&b, 1);                              // planes
    bytes_append16(&b, 32);                             // bits per pixel
    bytes_append32(&b, 3);                              // BI_BITFIELDS
    bytes_append32(&b, pixels);                         // image size
    bytes_append32(&b, 2835);                           // 72 dpi
    bytes_append32(&b, 2835);                           //
    bytes_append32(&b, 0);                              // colours used
    bytes_append32(&b, 0);                              // colours important
    bytes_append32(&b, 0x00FF0000);                     // red mask
    bytes_append32(&b, 0x0000FF00);                     // green mask
    bytes_append32(&b, 0x000000FF);                     // blue mask
    bytes_append32(&b, 0xFF000000);                     // alpha mask
    bytes_append32(&b, 0x73524742);                     // LCS_sRGB
    for (int i = 0; i < 12; i++) bytes_append32(&b, 0); // end points and gamma: unused for sRGB
    for (size_t i = 0; i < rgba.size(); i += 4) {
        b.push_back(rgba[i + 2]);
        b.push_back(rgba[i + 1]);
        b.push_back(rgba[i]);
        b.push_back(rgba[i + 3]);
    }
    return b;
}

} // namespace

void makeicons(const char *desktopdir) {
    writebytes("images\\icon.bmp",
               bmpbytes(paintrgba(icon(windowiconsize), windowiconsize), windowiconsize));
    if (desktopdir == nullptr) return;
    namespace fs = std::filesystem;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        std::string n = std::to_string(size);
        fs::path dir = fs::path(desktopdir) / "hicolor" / (n + "x" + n) / "apps";
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) cannotwrite(dir.string());
        writepng((dir / "spellstack.png").string(), paintrgba(icon(size), size), size);
    }
    fs::path dir = fs::path(desktopdir) / "hicolor" / "scalable" / "apps";
    std::error_code error;
    fs::create_directories(dir, error);
    std::string path = (dir / "spellstack.svg").string();
    FILE *f = fopen(path.c_str(), "w");
    std::string text = svgtext(icon(256), 256);
    if (f == nullptr || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
        cannotwrite(path);
}

} // namespace mk
