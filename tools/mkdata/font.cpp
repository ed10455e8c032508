// The hand-drawn letters: a small 5 x 9 alphabet (capitals and digits seven rows tall, two rows
// of descender) and a large cut made from it by doubling with smoothed diagonals. Text in
// pictures (menus, help, story) is set from these, and so are the game's four fonts.
#include <algorithm>
#include <map>

#include "mkdata.h"

namespace mk {

// Rows separated by '/', '#' is ink; every row of a glyph has the glyph's width.
static const char *const smallglyphs[95] = {
    /*   */ ".../.../...",
    /* ! */ "#/#/#/#/#/./#",
    /* " */ "#.#/#.#",
    /* # */ ".#.#./#####/.#.#./.#.#./.#.#./#####/.#.#.",
    /* $ */ "..#../.####/#.#../.###./..#.#/####./..#..",
    /* % */ "##..#/##.#./...#./..#../.#.../.#.##/#..##",
    /* & */ ".##../#..#./#.#../.#.../#.#.#/#..#./.##.#",
    /* ' */ "#/#",
    /* ( */ "..#/.#./#../#../#../.#./..#",
    /* ) */ "#../.#./..#/..#/..#/.#./#..",
    /* * */ "...../#.#.#/.###./#####/.###./#.#.#",
    /* + */ "...../..#../..#../#####/..#../..#..",
    /* , */ "../../../../../.#/.#/#.",
    /* - */ "..../..../..../####",
    /* . */ "././././././#",
    /* / */ "....#/....#/...#./..#../.#.../#..../#....",
    /* 0 */ ".###./#...#/#..##/#.#.#/##..#/#...#/.###.",
    /* 1 */ ".#./##./.#./.#./.#./.#./###",
    /* 2 */ ".###./#...#/....#/...#./..#../.#.../#####",
    /* 3 */ "####./....#/....#/.###./....#/....#/####.",
    /* 4 */ "...#./..##./.#.#./#..#./#####/...#./...#.",
    /* 5 */ "#####/#..../####./....#/....#/#...#/.###.",
    /* 6 */ ".###./#..../#..../####./#...#/#...#/.###.",
    /* 7 */ "#####/....#/...#./..#../.#.../.#.../.#...",
    /* 8 */ ".###./#...#/#...#/.###./#...#/#...#/.###.",
    /* 9 */ ".###./#...#/#...#/.####/....#/....#/.###.",
    /* : */ "././#/././#",
    /* ; */ "../../.#/../../.#/.#/#.",
    /* < */ "...#/..#./.#../#.../.#../..#./...#",
    /* = */ "..../..../####/..../####",
    /* > */ "#.../.#../..#./...#/..#./.#../#...",
    /* ? */ ".###./#...#/....#/...#./..#../...../..#..",
    /* @ */ ".###./#...#/#.###/#.#.#/#.###/#..../.####",
    /* A */ ".###./#...#/#...#/#####/#...#/#...#/#...#",
    /* B */ "####./#...#/#...#/####./#...#/#...#/####.",
    /* C */ ".###./#...#/#..../#..../#..../#...#/.###.",
    /* D */ "####./#...#/#...#/#...#/#...#/#...#/####.",
    /* E */ "#####/#..../#..../####./#..../#..../#####",
    /* F */ "#####/#..../#..../####./#..../#..../#....",
    /* G */ ".###./#...#/#..../#.###/#...#/#...#/.####",
    /* H */ "#...#/#...#/#...#/#####/#...#/#...#/#...#",
    /* I */ "###/.#./.#./.#./.#./.#./###",
    /* J */ "..###/...#./...#./...#./#..#./#..#./.##..",
    /* K */ "#...#/#..#./#.#../##.../#.#../#..#./#...#",
    /* L */ "#..../#..../#..../#..../#..../#..../#####",
    /* M */ "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#",
    /* N */ "#...#/##..#/#.#.#/#..##/#...#/#...#/#...#",
    /* O */ ".###./#...#/#...#/#...#/#...#/#...#/.###.",
    /* P */ "####./#...#/#...#/####./#..../#..../#....",
    /* Q */ ".###./#...#/#...#/#...#/#.#.#/#..#./.##.#",
    /* R */ "####./#...#/#...#/####./#.#../#..#./#...#",
    /* S */ ".####/#..../#..../.###./....#/....#/####.",
    /* T */ "#####/..#../..#../..#../..#../..#../..#..",
    /* U */ "#...#/#...#/#...#/#...#/#...#/#...#/.###.",
    /* V */ "#...#/#...#/#...#/#...#/#...#/.#.#./..#..",
    /* W */ "#...#/#...#/#...#/#.#.#/#.#.#/#.#.#/.#.#.",
    /* X */ "#...#/#...#/.#.#./..#../.#.#./#...#/#...#",
    /* Y */ "#...#/#...#/.#.#./..#../..#../..#../..#..",
    /* Z */ "#####/....#/...#./..#../.#.../#..../#####",
    /* [ */ "###/#../#../#../#../#../###",
    /* \ */ "#..../#..../.#.../..#../...#./....#/....#",
    /* ] */ "###/..#/..#/..#/..#/..#/###",
    /* ^ */ "..#../.#.#./#...#",
    /* _ */ "...../...../...../...../...../...../...../#####",
    /* ` */ "#./.#",
    /* a */ "...../...../.###./....#/.####/#...#/.####",
    /* b */ "#..../#..../####./#...#/#...#/#...#/####.",
    /* c */ "...../...../.###./#..../#..../#..../.###.",
    /* d */ "....#/....#/.####/#...#/#...#/#...#/.####",
    /* e */ "...../...../.###./#...#/#####/#..../.###.",
    /* f */ "..##/.#../####/.#../.#../.#../.#..",
    /* g */ "...../...../.####/#...#/#...#/#...#/.####/....#/.###.",
    /* h */ "#..../#..../####./#...#/#...#/#...#/#...#",
    /* i */ "#/./#/#/#/#/#",
    /* j */ "..#/.../..#/..#/..#/..#/..#/#.#/.#.",
    /* k */ "#.../#.../#..#/#.#./##../#.#./#..#",
    /* l */ "#./#./#./#./#./#./.#",
    /* m */ "...../...../##.#./#.#.#/#.#.#/#.#.#/#.#.#",
    /* n */ "...../...../####./#...#/#...#/#...#/#...#",
    /* o */ "...../...../.###./#...#/#...#/#...#/.###.",
    /* p */ "...../...../####./#...#/#...#/#...#/####./#..../#....",
    /* q */ "...../...../.####/#...#/#...#/#...#/.####/....#/....#",
    /* r */ "..../..../#.##/##../#.../#.../#...",
    /* s */ "...../...../.####/#..../.###./....#/####.",
    /* t */ ".#../.#../####/.#../.#../.#../..##",
    /* u */ "...../...../#...#/#...#/#...#/#...#/.####",
    /* v */ "...../...../#...#/#...#/#...#/.#.#./..#..",
    /* w */ "...../...../#...#/#...#/#.#.#/#.#.#/.#.#.",
    /* x */ "...../...../#...#/.#.#./..#../.#.#./#...#",
    /* y */ "...../...../#...#/#...#/#...#/#...#/.####/....#/.###.",
    /* z */ "...../...../#####/...#./..#../.#.../#####",
    /* { */ "..#/.#./.#./#../.#./.#./..#",
    /* | */ "#/#/#/#/#/#/#/#",
    /* } */ "#../.#./.#./..#/.#./.#./#..",
    /* ~ */ "...../...../.#.../#.#.#/...#.",
};

// Row count of each parsed small glyph. Drawings may stop early, but none of the tables has more
// than nine rows, so fontheight() can give one height for a whole font.
constexpr int smallrows = 9;

// Collects characters into a row and closes it at each '/' and again at the terminating NUL, so
// the last row needs no slash after it. The score digits are parsed here too, and their seven rows
// also come back as nine.
static glyph parsesmall(const char *drawing) {
    glyph g;
    std::string row;
    for (const char *p = drawing;; p++) {
        if (*p == '/' || *p == '\0') {
            g.rows.push_back(row);
            row.clear();
            if (*p == '\0') break;
        } else {
            row += *p;
        }
    }
    // The first row sets the width, and the padding rows copy it. Callers index rows[y][x] for
    // each x below w, so a drawing whose later row is shorter than its first would be read past
    // its end.
    g.w = (int)g.rows[0].size();
    while ((int)g.rows.size() < smallrows) g.rows.push_back(std::string((size_t)g.w, '.'));
    return g;
}

// EPX doubling: each pixel becomes four, and a corner takes the colour of its two neighbours
// when they agree, which rounds the diagonals of the doubled strokes.
static glyph doubled(const glyph &s) {
    glyph g;
    int w = s.w, h = (int)s.rows.size();
    // Pixels beyond the glyph count as blank, so strokes on the border are smoothed like those
    // inside.
    auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && s.rows[y][x] == '#';
    };
    g.w = 2 * w;
    g.rows.assign((size_t)2 * h, std::string((size_t)2 * w, '.'));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // a is the pixel above, b right, c left and d below; q1 to q4 are the quarters
            // top-left, top-right, bottom-left and bottom-right. They start as copies of p, so the
            // tests that follow can turn a quarter on but never off.
            bool p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y),
                 d = at(x, y + 1);
            bool q1 = p, q2 = p, q3 = p, q4 = p;
            // A quarter is inked when the two neighbours touching it are ink and the opposite two
            // are blank. With ink at (1,0) and (0,1) only, blank (0,0) gains its bottom-right
            // quarter and blank (1,1) its top-left one, which bridges the step from both sides.
            // Requiring blank opposite sides keeps gaps with ink on three or four sides open.
            if (c && a && !d && !b) q1 = true;
            if (a && b && !c && !d) q2 = true;
            if (d && c && !a && !b) q3 = true;
            if (b && d && !a && !c) q4 = true;
            // Keep strokes whole: only add, never remove ink.
            g.rows[2 * y][2 * x] = q1 ? '#' : '.';
            g.rows[2 * y][2 * x + 1] = q2 ? '#' : '.';
            g.rows[2 * y + 1][2 * x] = q3 ? '#' : '.';
            g.rows[2 * y + 1][2 * x + 1] = q4 ? '#' : '.';
        }
    return g;
}

// Glyphs are parsed, and doubled for the large font, on first use and then kept. The reference
// stays valid through later calls because std::map does not move its elements when others are
// added. The font kind indexes the cache directly, so its values have to be 0 and 1.
const glyph &glyphof(fontkind f, char c) {
    static std::map<int, glyph> cache[2];
    int code = (unsigned char)c;
    // Codes outside the 95 drawings become '?', which keeps code - 32 within 0..94. A newline or
    // an accented byte therefore shows as a question mark, cached under that one code.
    if (code < 32 || code > 126) code = '?';
    auto it = cache[f].find(code);
    if (it != cache[f].end()) return it->second;
    glyph g = parsesmall(smallglyphs[code - 32]);
    if (f == font_large) g = doubled(g);
    // Returns the map's own copy; a reference to the local g would dangle.
    return cache[f][code] = g;
}

int fontheight(fontkind f) {
    return f == font_small ? smallrows : 2 * smallrows;
}
// The gap doubles along with the glyphs, so a text in the large font is exactly twice as wide as
// in the small one.
static int spacing(fontkind f) {
    return f == font_small ? 1 : 2;
}

// Gaps are counted between letters but not after the last: "AB" is 5 + 1 + 5 = 11 pixels in the
// small font and 10 + 2 + 10 = 22 in the large. Empty text gives 0.
int textwidth(fontkind f, const std::string &text) {
    int w = 0;
    for (size_t k = 0; k < text.size(); k++) {
        w += glyphof(f, text[k]).w;
        if (k + 1 < text.size()) w += spacing(f);
    }
    return w;
}

pic textmask(fontkind f, const std::string &text) {
    // The mask holds 1 for ink and 0 elsewhere. Empty text still gets a picture one pixel wide,
    // with no ink in it.
    pic m(std::max(1, textwidth(f, text)), fontheight(f), 0);
    int x = 0;
    for (char c : text) {
        const glyph &g = glyphof(f, c);
        for (int y = 0; y < (int)g.rows.size(); y++)
            for (int i = 0; i < g.w; i++)
                if (g.rows[y][i] == '#') m.set(x + i, y, 1);
        x += g.w + spacing(f);
    }
    return m;
}

// Paints shadow, outline and letters in that order, so the letters end on top. A negative shadow
// or outline leaves that pass out. x and y place the letters themselves: an outline starts one
// pixel further up and left, and a shadow ends one further down and right. The ramp needs at least
// one colour.
void drawtext(pic &p, int x, int y, fontkind f, const std::string &text,
              const std::vector<uint8_t> &ramp, int outline, int shadow) {
    pic m = textmask(f, text);
    if (shadow >= 0)
        for (int j = 0; j < m.h; j++)
            for (int i = 0; i < m.w; i++)
                if (m.at(i, j)) p.set(x + i + 1, y + j + 1, (uint8_t)shadow);
    // The loops run one pixel past the mask on each side to leave room for the outline, and the
    // neighbour test looks one further, so this relies on m.at() accepting coordinates outside the
    // mask.
    if (outline >= 0)
        for (int j = -1; j <= m.h; j++)
            for (int i = -1; i <= m.w; i++) {
                if (m.at(i, j)) continue;
                bool near = false;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (m.at(i + dx, j + dy)) near = true;
                if (near) p.set(x + i, y + j, (uint8_t)outline);
            }
    // Each row of the text takes its own ramp entry, and rows past the end of the ramp repeat the
    // last one. That is how the single colour passed by drawparagraph() fills whole letters.
    for (int j = 0; j < m.h; j++)
        for (int i = 0; i < m.w; i++)
            if (m.at(i, j)) p.set(x + i, y + j, ramp[std::min((size_t)j, ramp.size() - 1)]);
}

// Splits the text into words, then fills each line until the next word would pass the width. Runs
// of spaces shrink to one. Returns the y of the line after the last one drawn, so a caller can go
// on below; empty text returns y unchanged.
int drawparagraph(pic &p, int x, int y, int width, const std::string &text, uint8_t colour,
                  int shadow, int linepitch) {
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end and reads a space there, so the last word is stored as well.
    for (size_t k = 0; k <= text.size(); k++) {
        char c = k < text.size() ? text[k] : ' ';
        if (c == ' ' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            // A line break travels as a word of its own. It can't be mistaken for text, since
            // newlines are never added to a word.
            if (c == '\n') words.push_back("\n");
        } else {
            word += c;
        }
    }
    std::string line;
    // Moves y down even when the line is empty, which is how two newlines in a row leave a blank
    // line. With y 0 and a pitch of 10, "a\n\nb" draws a at 0 and b at 20 and returns 30.
    auto flush = [&]() {
        drawtext(p, x, y, font_small, line, {colour}, -1, shadow);
        y += linepitch;
        line.clear();
    };
    for (const std::string &w : words) {
        if (w == "\n") {
            flush();
            continue;
        }
        std::string tryline = line.empty() ? w : line + " " + w;
        // The test for an empty line lets a word wider than the width stand alone, uncut, instead
        // of putting a blank line before it.
        if (textwidth(font_small, tryline) > width && !line.empty()) {
            flush();
            line = w;
        } else {
            line = tryline;
        }
    }
    // Text ending in a newline has already been flushed, so it gets no extra line here.
    if (!line.empty()) flush();
    return y;
}

} // namespace mk

// ---- The game's four fonts: "images\fonts.pcx" and "images\fonts.ini" ----

namespace mk {

// Digits for the score and the spell counters: four pixels wide, so that with their shadow
// nine of them take 45 pixels.
static const char *const digitglyphs[13] = {
    "..../..../..../####",                // -
    "..../..../..../..../..../..../.#..", // .
    "...#/...#/..#./..#./.#../#.../#...", // /
    ".##./#..#/#..#/#..#/#..#/#..#/.##.", // 0
    ".#../##../.#../.#../.#../.#../###.", // 1
    ".##./#..#/...#/..#./.#../#.../####", // 2
    "###./...#/...#/.##./...#/...#/###.", // 3
    "#..#/#..#/#..#/####/...#/...#/...#", // 4
    "####/#.../###./...#/...#/#..#/.##.", // 5
    ".##./#.../#.../###./#..#/#..#/.##.", // 6
    "####/...#/..#./..#./.#../.#../.#..", // 7
    ".##./#..#/#..#/.##./#..#/#..#/.##.", // 8
    ".##./#..#/#..#/.###/...#/...#/.##.", // 9
};

// The cell size lays out the sheet; the pitches don't affect the drawing and only go into the
// font's record.
struct fontcut {
    int cellw, cellh, xpitch, ypitch;
    int offx, offy; // where the glyph sits in its cell
};

// Draws one glyph into its cell: rows coloured from ramp, shadow one pixel down-right.
static void cellglyph(pic &sheet, int x, int y, const fontcut &cut, const glyph &g,
                      const std::vector<uint8_t> &ramp, int shadow) {
    // Centres the glyph in the cell after setting aside one column for a shadow. In a cell 6 wide
    // with a shadow, a glyph 3 wide starts at (6 - 1 - 3) / 2 = 1 and one 5 wide at 0.
    int ox = x + cut.offx + (cut.cellw - (shadow >= 0 ? 1 : 0) - cut.offx - g.w) / 2;
    if (ox < x) ox = x;
    // Clips to the cell so nothing spills into the neighbouring letter. Font 1 needs this: its
    // ninth row lies on cell row 9, the last of ten, so the shadow of a descender would fall on
    // row 10.
    auto inside = [&](int i, int j) {
        return i >= x && j >= y && i < x + cut.cellw && j < y + cut.cellh;
    };
    // Pass 0 lays the shadow and pass 1 the ink, so ink wins where they overlap.
    for (int pass = 0; pass < 2; pass++)
        for (int j = 0; j < (int)g.rows.size(); j++)
            for (int i = 0; i < g.w; i++) {
                if (g.rows[j][i] != '#') continue;
                int px = ox + i + (pass == 0 ? 1 : 0), py = y + cut.offy + j + (pass == 0 ? 1 : 0);
                if (pass == 0 && shadow < 0) continue;
                if (!inside(px, py)) continue;
                sheet.set(px, py,
                          pass == 0 ? (uint8_t)shadow : ramp[std::min((size_t)j, ramp.size() - 1)]);
            }
}

// Gives the three lines described at the head of the ini file. The digits' record reads "5 8 0 1",
// "45 13", "0 144 13".
static std::string fontrecord(const fontcut &c, int first, int count, int x, int y, int perrow) {
    char line[160];
    snprintf(line, sizeof line, "%d %d %d %d\n%d %d\n%d %d %d\n", c.cellw, c.cellh, c.xpitch,
             c.ypitch, first, count, x, y, perrow);
    return line;
}

// Draws the sheet and builds its description from the same table of ranges, so cell positions and
// records agree, then writes both.
void makefonts(void) {
    pic sheet(320, 200);
    // The range counts in this heading are plain text and have to be edited along with the table
    // below.
    std::string ini =
        "; The four fonts of the game, cut from images\\fonts.pcx (black is transparent).\n"
        "; Nine ranges: three for font 0, three for font 1, two for font 2, one for font 3.\n"
        "; Each range: width height xpitch ypitch / first code, count / x y per-row.\n\n";

    // Font 0: key names on the controls screen; the letters stand three rows down in a tall
    // cell, as the words stand in the plaques beside them.
    fontcut f0 = {6, 14, 0, 0, 0, 3};
    std::vector<uint8_t> cool = {white,  white,  ice(7), ice(7), ice(6),
                                 ice(6), ice(5), ice(5), ice(4)};
    // Font 1: "Score" and general text, gold; a blank top row keeps it clear of the preview.
    fontcut f1 = {6, 10, 1, 1, 0, 1};
    std::vector<uint8_t> gold = {fire(15), fire(14), fire(13), fire(12),
                                 fire(11), fire(10), fire(9),  fire(8)};
    // Font 2: the large letters, silver.
    fontcut f2 = {10, 18, 1, 2, 0, 0};
    std::vector<uint8_t> silver;
    // One colour for each of the 18 rows of a doubled glyph: four white, four grey, four of the
    // lighter steel and six of the other.
    for (int k = 0; k < 18; k++)
        silver.push_back(k < 4 ? white : k < 8 ? grey(13) : k < 12 ? steel(11) : steel(8));
    // Font 3: digits.
    fontcut f3 = {5, 8, 0, 1, 0, 0};
    // Seven colours are enough, because the two rows that parsesmall() adds to a digit hold no
    // ink.
    std::vector<uint8_t> digit = {white, white, ice(7), ice(7), ice(6), shade(5, 5), shade(5, 4)};

    struct range {
        int font;
        fontcut cut;
        int first, count, x, y, perrow;
    };
    // Each y is the previous one plus the height of the rows above it, set by hand: font 2 puts 48
    // glyphs in two rows of 24, so its second range starts at 72 + 2 * 18 = 108. Changing a cell
    // height or a count means moving each range below. Fonts 0 to 2 cover codes 32 to 126, the
    // digits 45 to 57.
    const range ranges[9] = {
        {0, f0, 32, 32, 0, 0, 32},  {0, f0, 64, 32, 0, 14, 32},  {0, f0, 96, 31, 0, 28, 31},
        {1, f1, 32, 32, 0, 42, 32}, {1, f1, 64, 32, 0, 52, 32},  {1, f1, 96, 31, 0, 62, 31},
        {2, f2, 32, 48, 0, 72, 24}, {2, f2, 80, 47, 0, 108, 24}, {3, f3, 45, 13, 0, 144, 13},
    };
    static const char *const names[4] = {"key names", "text and \"Score\"", "large letters",
                                         "digits"};
    for (const range &r : ranges) {
        for (int k = 0; k < r.count; k++) {
            // Cells run left to right, then down. In the range of font 2 that starts at 80, 'z'
            // (122) is k = 42, so it lands in column 18 of the second row, at x 180, y 126.
            int x = r.x + (k % r.perrow) * r.cut.cellw, y = r.y + (k / r.perrow) * r.cut.cellh;
            int code = r.first + k;
            switch (r.font) {
            case 0:
                cellglyph(sheet, x, y, r.cut, glyphof(font_small, (char)code), cool, steel(4));
                break;
            case 1:
                cellglyph(sheet, x, y, r.cut, glyphof(font_small, (char)code), gold, fire(0));
                break;
            // With no shadow the full cell width is free, and a letter 5 wide doubles to exactly
            // 10.
            case 2:
                cellglyph(sheet, x, y, r.cut, glyphof(font_large, (char)code), silver, -1);
                break;
            case 3:
                // The digits have narrower drawings of their own and bypass glyphof() and its
                // cache. The index needs the range to start at '-' (45) and hold no more codes
                // than the table's 13 entries.
                cellglyph(sheet, x, y, r.cut, parsesmall(digitglyphs[code - 45]), digit, night(4));
                break;
            }
        }
        // A heading is written for each range, so a font with several ranges repeats its heading.
        ini += "[font " + std::to_string(r.font) + ": " + names[r.font] + "]\n" +
               fontrecord(r.cut, r.first, r.count, r.x, r.y, r.perrow) + "\n";
    }
    writepcx("images\\fonts.pcx", sheet);
    writetext("images\\fonts.ini", ini);
}

} // namespace mk
