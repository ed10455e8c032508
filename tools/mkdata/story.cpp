// The story: Mira the apprentice climbs the tower of Gray the Magister, who has locked away
// the colours of the valley, and duels one keeper after another. Its people, its captions,
// its backdrops, the scenes of "scenario.snr" and the intro of "intro.txt".
//
// Pictures used by the scripts are described by small image files (sheet, transparent pixel,
// animation record), which the player reads as they are, without comments.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mkdata.h"

namespace mk {

// ---- People ----

enum hatkind { hat_pointed, hat_floppy, hat_hood, hat_helm, hat_tall, hat_none };

// One row of the table below holds the whole look of a figure. drawperson builds the picture from
// these fields alone, so a new character needs a row here and no new drawing code unless it wants
// a new kind of hat.
struct person {
    // The first two letters matter to drawperson as well: a name beginning with "Gr" gets burning
    // eyes.
    const char *name;
    int robe, trim; // block colours of the robe and its trim
    hatkind hat;
    // Colours the pointed, tall, floppy and hooded hats. The helm is drawn in steel with a fixed
    // tuft and takes nothing from here.
    int hatcolour;
    int beard; // 0 none, 1 white, 2 grey, 3 brown
    int hair;  // block colour of the hair, -1 none showing
    int gem;   // block colour of the staff's gem
};

// 0 is Mira; 1..20 the keepers of the levels in order (20 is Gray himself).
static const person people[21] = {
    {"Mira", 1, 2, hat_pointed, 1, 0, 10, 4},    {"Bramble", 3, 10, hat_floppy, 3, 3, -1, 3},
    {"Pip", 9, 4, hat_hood, 9, 0, 4, 9},         {"Tobias", 10, 4, hat_pointed, 10, 2, -1, 4},
    {"Hollis", 1, 6, hat_helm, 6, 3, -1, 5},     {"Quill", 7, 4, hat_pointed, 7, 1, -1, 7},
    {"Wren", 8, 10, hat_hood, 8, 0, 2, 8},       {"The Scribe", 12, 6, hat_floppy, 12, 2, -1, 0},
    {"Astra", 1, 4, hat_tall, 12, 0, 6, 5},      {"Moss", 3, 11, hat_hood, 3, 1, -1, 11},
    {"Marl", 0, 5, hat_floppy, 0, 2, -1, 5},     {"Facet", 5, 6, hat_tall, 5, 0, 6, 13},
    {"Ember", 2, 8, hat_pointed, 2, 3, -1, 8},   {"Zephyr", 6, 5, hat_hood, 6, 0, 6, 5},
    {"Sorrel", 8, 3, hat_floppy, 8, 0, 10, 3},   {"Iris", 9, 5, hat_tall, 9, 0, 7, 9},
    {"Thorn", 12, 7, hat_pointed, 12, 2, -1, 7}, {"Flint", 6, 2, hat_helm, 6, 3, -1, 2},
    {"Tempo", 4, 10, hat_tall, 4, 0, 8, 4},      {"Vesper", 7, 12, hat_hood, 7, 0, 12, 2},
    {"Gray", 6, 12, hat_tall, 12, 1, -1, 7},
};

// peoplefiles packs figures by these numbers: two frames and a gap of 8 take 72 pixels, so four
// pairs end at x = 280, and three rows of 52 end before y = 156. A larger figure must still fit a
// 320 by 200 sheet.
constexpr int personw = 32, personh = 48;

// One figure facing right, in frame f (0 still, 1 the staff's gem lit).
static void drawperson(pic &out, int ox, int oy, const person &who, int f, bool faceleft) {
    // The figure is built on a small picture of its own, facing right. Parts are painted from back
    // to front, later ones covering earlier ones, and only the finished figure is outlined,
    // mirrored if asked, and copied to the sheet.
    pic p(personw, personh);
    auto put = [&](int x, int y, uint8_t c) { p.set(x, y, c); };
    int cx = 15;
    // robe: a widening trapezoid from the shoulders to the hem
    for (int y = 21; y < 47; y++) {
        // t runs from 0 at the shoulders (y = 21) to 1 at the last row (y = 46), so half grows
        // from 5 to 12 and the hem spans x = 3 to 27.
        float t = (y - 21) / 25.0f;
        int half = (int)(5 + 7 * t);
        for (int x = cx - half; x <= cx + half; x++) {
            // u is the place across the row, from 0 at the left edge to just under 1 at the right.
            // The left quarter gets the lightest shade and the right part the darkest, so the
            // light falls from the left.
            float u = (float)(x - (cx - half)) / (2 * half + 1);
            int s = u < 0.25f ? 5 : u < 0.7f ? 4 : 3;
            if (y >= 44) s = std::max(1, s - 1);
            put(x, y, shade(who.robe, s));
        }
        // trim down the front and along the hem
        put(cx + 1, y, shade(who.trim, 5));
        if (y >= 45)
            for (int x = cx - half; x <= cx + half; x++) put(x, y, shade(who.trim, 4));
    }
    // Drawn after the robe loop, or the trim down the front would cut through the belt.
    for (int x = cx - 6; x <= cx + 6; x++) put(x, 31, shade(who.trim, 3)); // belt
    // the arm in front, holding the staff
    for (int y = 23; y < 33; y++) {
        // The arm steps one pixel right every three rows: at y = 23 it covers x = 19 and 20, at y
        // = 32 it covers 22 and 23, which brings it right up to the staff at x = 24.
        put(cx + 4 + (y - 23) / 3, y, shade(who.robe, 2));
        put(cx + 5 + (y - 23) / 3, y, shade(who.robe, 3));
    }
    // the staff and its gem
    int sx = cx + 9;
    for (int y = 12; y < 47; y++) put(sx, y, warm(y < 30 ? 6 : 5));
    // The hand: one skin pixel on each side of the staff, in the row where the arm ends.
    put(sx - 1, 32, warm(11));
    put(sx + 1, 32, warm(11));
    int g = who.gem;
    // The gem is a small diamond on top of the staff. Each of its five pixels has a brighter shade
    // in the lit frame, and nothing else in the figure differs between the frames except the rays
    // added below.
    put(sx, 9, shade(g, f ? 7 : 5));
    put(sx - 1, 10, shade(g, f ? 6 : 4));
    put(sx + 1, 10, shade(g, f ? 6 : 3));
    put(sx, 10, shade(g, f ? 7 : 6));
    put(sx, 11, shade(g, f ? 5 : 2));
    if (f) {
        put(sx, 7, white);
        put(sx - 2, 9, shade(g, 6));
        put(sx + 2, 9, shade(g, 6));
        put(sx, 5, shade(g, 5));
    }
    // head
    for (int y = 13; y < 21; y++)
        for (int x = cx - 3; x <= cx + 3; x++) {
            // An ellipse around (15, 16.8) with radii 3.5 and 4.2. The top row, y = 13, keeps only
            // the three middle pixels; the columns right of cx + 1 are a shade darker.
            float dx = (x - cx) / 3.5f, dy = (y - 16.8f) / 4.2f;
            if (dx * dx + dy * dy <= 1) put(x, y, warm(x > cx + 1 ? 11 : 12));
        }
    put(cx + 1, 16, night(1)); // eye
    put(cx + 3, 16, night(1));
    put(cx + 3, 18, warm(9));                                // nose
    // The test looks at the name and not at the index in the table. It matches one row today; a
    // new name such as "Greta" would get the burning eyes too. The two bright pixels replace the
    // dark ones set just above.
    bool glowing = who.name[0] == 'G' && who.name[1] == 'r'; // Gray's eyes burn
    if (glowing) {
        put(cx + 1, 16, shade(7, 7));
        put(cx + 3, 16, shade(7, 7));
    }
    // Hair lies on the left, the back of the head, since the figure faces right. Under a hood only
    // the third strip shows, at x = 13 from row 18 down, because the hood is painted later and
    // covers the other two.
    if (who.hair >= 0)
        for (int y = 14; y < 22; y++) {
            put(cx - 3, y, shade(who.hair, 3));
            put(cx - 4, y, shade(who.hair, 2));
            if (y > 17) put(cx - 2, y, shade(who.hair, 4));
        }
    if (who.beard) {
        uint8_t b = who.beard == 1 ? white : who.beard == 2 ? grey(10) : warm(5);
        for (int y = 19; y < 30; y++) {
            // The beard narrows in steps of four rows: half is 3 for rows 19 to 22, 2 for 23 to 26
            // and 1 for 27 to 29, giving widths of 7, 5 and 3. The span is shifted one pixel
            // right, towards the face.
            int half = std::max(0, 3 - (y - 19) / 4);
            for (int x = cx - half + 1; x <= cx + half + 1; x++) put(x, y, b);
        }
    }
    // hat
    int hc = who.hatcolour;
    // The hat comes last so that it covers the top of the head and the hair.
    switch (who.hat) {
    case hat_pointed:
    case hat_tall: {
        // Both hats share this cone and the brim; the tall one starts three rows higher and stands
        // straight.
        int top = who.hat == hat_tall ? 0 : 3;
        for (int y = top; y < 14; y++) {
            float t = (float)(y - top) / (14 - top);
            int half = (int)(0.5f + 4.5f * t);
            // The lean is 4 pixels at the tip and shrinks to 0 at the brim, so a pointed hat bends
            // backwards. Its tip is the single pixel x = 11, while the tall hat's tip stays at x =
            // 15.
            int lean = who.hat == hat_pointed ? (int)((1 - t) * 4) : 0;
            for (int x = cx - half - lean; x <= cx + half - lean; x++)
                put(x, y, shade(hc, x < cx - lean ? 5 : 3));
        }
        for (int x = cx - 8; x <= cx + 8; x++) {
            put(x, 13, shade(hc, 2));
            put(x, 12, shade(hc, 4));
        }
        // Row 8 lies inside the cone of both hats: the pointed one covers x = 11 to 15 there and
        // the tall one 12 to 18, so the star's pixels at 14 and 15 sit on cloth either way.
        // Changing the lean or the slope can push the star off the hat.
        put(cx - 1, 8, shade(4, 7)); // a star on the hat
        put(cx, 8, shade(4, 6));
        break;
    }
    case hat_floppy:
        for (int y = 5; y < 14; y++) {
            int half = (y - 5) / 2 + 1;
            for (int x = cx - half; x <= cx + half + 1; x++) put(x, y, shade(hc, x < cx ? 5 : 3));
        }
        // Five pixels going left from the crown, one row lower for every two steps: (12, 5), (11,
        // 5), (10, 6), (9, 6), (8, 7).
        for (int k = 0; k < 5; k++) put(cx - 3 - k, 5 + k / 2, shade(hc, 4)); // the tip falls back
        for (int x = cx - 7; x <= cx + 8; x++) put(x, 13, shade(hc, 2));
        break;
    case hat_hood:
        for (int y = 10; y < 23; y++)
            for (int x = cx - 6; x <= cx + 5; x++) {
                float dx = (x - cx + 0.5f) / 6.0f, dy = (y - 17.0f) / 7.0f;
                // The opening is left unpainted, so the head, eyes and beard drawn earlier show
                // through it. It reaches further right than left of the centre because the figure
                // looks to the right.
                bool face = x >= cx - 2 && x <= cx + 4 && y >= 14 && y <= 21;
                if (dx * dx + dy * dy <= 1 && !face) put(x, y, shade(hc, x < cx - 2 ? 5 : 3));
            }
        break;
    case hat_helm:
        // The last row, y = 15, is a darker rim lying directly above the eyes in row 16.
        for (int y = 9; y < 16; y++)
            for (int x = cx - 4; x <= cx + 4; x++)
                put(x, y, y == 15 ? steel(6) : steel(x < cx ? 13 : 9));
        put(cx, 7, shade(2, 5));
        put(cx, 8, shade(2, 4));
        break;
    case hat_none:
        break;
    }
    // dark outline around the figure
    pic o = p;
    // The test reads p while the outline goes into o. With a single picture, an outline pixel just
    // set would count as part of the figure for its neighbours, and the outline would spread to
    // the right and downwards.
    for (int y = 0; y < personh; y++)
        for (int x = 0; x < personw; x++) {
            // pal_black stands for "nothing here", so no part of a figure may be painted in it, or
            // it would be taken for background. At the borders the neighbour test asks p.at for
            // places one step outside the picture, which p.at has to accept.
            if (p.at(x, y) != pal_black) continue;
            bool near = p.at(x - 1, y) != pal_black || p.at(x + 1, y) != pal_black ||
                        p.at(x, y - 1) != pal_black || p.at(x, y + 1) != pal_black;
            if (near) o.set(x, y, night(1));
        }
    // The whole rectangle is copied, background included, so it replaces what was at that place on
    // the sheet. Facing left mirrors x: the staff at x = 24 lands at 31 - 24 = 7.
    for (int y = 0; y < personh; y++)
        for (int x = 0; x < personw; x++)
            out.set(ox + (faceleft ? personw - 1 - x : x), oy + y, o.at(x, y));
}

// ---- Captions: scrolls of parchment with up to three lines ----

constexpr int captionw = 300, captionh = 38;

// Paints the parchment first, then its dark border, then the text, which wraps within 280 pixels
// to leave a margin of 10 on either side. The caller keeps the captions 39 rows apart on the
// sheet.
static void drawcaption(pic &out, int ox, int oy, const std::string &text) {
    for (int y = 0; y < captionh; y++)
        for (int x = 0; x < captionw; x++) {
            bool corner = (x < 2 || x >= captionw - 2) && (y < 2 || y >= captionh - 2) &&
                          !((x == 1 || x == captionw - 2) && (y == 1 || y == captionh - 2));
            if (corner) continue;
            int s = 12;
            if (x < 4 || x >= captionw - 4)
                s = 8; // rolled ends
            else if (x < 6 || x >= captionw - 6)
                s = 10;
            else if (y < 2 || y >= captionh - 2)
                s = 10;
            // A fixed pattern, not a random one: in each row every 23rd pixel is one shade darker,
            // and the place shifts from row to row, so the same captions give the same sheets on
            // every run.
            if ((x * 7 + y * 13) % 23 == 0) s -= 1; // grain
            out.set(ox + x, oy + y, warm(s));
        }
    for (int x = 0; x < captionw; x++) {
        out.set(ox + x, oy, warm(5));
        out.set(ox + x, oy + captionh - 1, warm(4));
    }
    for (int y = 0; y < captionh; y++) {
        out.set(ox, oy + y, warm(4));
        out.set(ox + captionw - 1, oy + y, warm(4));
    }
    int end = drawparagraph(out, ox + 10, oy + 5, captionw - 20, text, warm(1), -1, 10);
    // The text starts at oy + 5 with ten pixels a line, so three lines reach oy + 35 and a fourth
    // would reach oy + 45, past the limit of oy + 40. Such a caption would run into the next one
    // on the sheet, so the run stops here; files written before it stay on disk.
    if (end > oy + captionh + 2) { // three lines of ten pixels and their descenders at the most
        fprintf(stderr, "mkdata: a caption is longer than three lines: %s\n", text.c_str());
        exit(1);
    }
}

// The words of the story: before each level two or three captions, and the ending.
static const char *const captions[21][3] = {
    {"Gray the Magister is stealing the colours of the valley one by one, and locks them away at "
     "the top of his tower.",
     "Mira the apprentice will climb the tower and win them back. At the garden gate, old Bramble "
     "wants a duel first.",
     "YOUR FIRST SPELL: FIRE TONGUE, for 8 fire. A flame burns the bottom row of your own field. "
     "Now line up three!"},
    {"Bramble bows. \"Well stacked! Mind Pip in the orchard. She plays fast and loose.\"",
     "NEW SPELL: WATERFALL, for 20 water. Water runs down your rival's field and gives every stone "
     "a new colour.",
     nullptr},
    {"By the mill pond Tobias grinds his stones fine. \"I'll make your stones run, girl!\"",
     "NEW SPELL: FAST PIECE, for 20 fire. Your rival's stones fall far faster for 45 seconds. "
     "Beware: rivals cast spells too.",
     nullptr},
    {"At the tower door stands Hollis the warden. \"None may pass who cannot play blind.\"",
     "NEW SPELL: HIDE NEXT, for 5 of each energy. Your rival cannot see the coming stones for two "
     "minutes.",
     nullptr},
    {"Inside is the library. Quill the librarian hushes you: \"Duels are quiet here. Very quiet.\"",
     "NEW SPELL: NO TURNING, for 15 air. Your rival cannot turn its stones for 45 seconds.",
     nullptr},
    {"In the reading room Wren looks up from a book of backward runes.",
     "NEW SPELLS: REVERSE KEYS, for 10 earth, turns your rival's keys around. ADD ROWS drops three "
     "frozen rows on your rival.",
     nullptr},
    {"The scriptorium smells of ink. The scribe keeps a stolen colour in a jar: it glows teal!",
     "NEW SPELL: FEWER COLOURS, for 15 of each. Your own field gets up to three colours fewer for "
     "two minutes. Lines come easier.",
     nullptr},
    {"Under the star dome Astra reads your fate: \"You will fall... right through the floor!\"",
     "NEW SPELL: OPEN SINK, for 15 water and 30 earth. The floor under your right column opens for "
     "two minutes and swallows stones.",
     nullptr},
    {"Below the tower lie the glowing caves. Moss the hermit has not seen a visitor in years.",
     "NEW SPELLS: NO POWERS takes the power from your rival's stones. MORE COLOURS gives your "
     "rival three colours more.",
     nullptr},
    {"On the deep lake the ferryman Marl asks his toll in stones.",
     "NEW SPELLS: SEAL fills your rival's outer columns with frozen stones. RASP takes 50 of every "
     "energy from your rival.",
     nullptr},
    {"In the crystal maze every wall is a mirror. Facet laughs at you from all of them at once.",
     "NEW SPELL: CLEAR ALL, for 65 of each energy. Every stone in your own field bursts. Costly, "
     "but it can turn a lost duel.",
     nullptr},
    {"Ember keeps a sleeping dragon on a hoard of stolen colours. Wake it and you are done for.",
     "NEW SPELL: EXCHANGE, for 50 of each energy. The two fields change places: swap your mess for "
     "your rival's tidy field!",
     nullptr},
    {"Up the cloud steps, on the outside of the tower, Zephyr the wind mage bars the way.",
     "You know every spell now; so do your rivals. The spells of each duel are shown beside the "
     "field. Choose well.",
     nullptr},
    {"Sorrel tends the wind garden, where stones fall like autumn leaves.",
     "TIP: a chain of two steps sends four frozen stones to your rival, three steps twelve, four "
     "steps twenty-eight.",
     nullptr},
    {"At the rainbow arch the first colours have come back! Iris wants them all for herself.",
     "TIP: stones in a ring carry power. Burst them in a chain and their power doubles with every "
     "step.",
     nullptr},
    {"Thorn holds the storm gate shut, thunder in his staff.",
     "TIP: frozen stones never match, but a line that bursts beside them breaks them.", nullptr},
    {"On the high walls Captain Flint keeps watch for intruders. Tonight that means you.",
     "The summit is near. Only Gray's best pupils stand between you and him now.", nullptr},
    {"In the clock room Tempo has stopped time itself, just for your duel.",
     "TIP: watch the row above your field. It shows the frozen stones on their way to you.",
     nullptr},
    {"Vesper, Gray's right hand, waits in the throne hall. \"He will never duel an apprentice!\"",
     "Beat her, and nothing stands between you and the summit.", nullptr},
    {"At the summit, in the storm, Gray the Magister turns round. \"So. The apprentice.\"",
     "\"Every colour is mine. Take them back, if you can stack faster than I can.\"", nullptr},
    {"Gray's last stone falls. The storm breaks, and the colours pour down from the tower.",
     "Red to the roses, blue to the sky, green to the meadow: the valley is bright again.",
     "Gray smiles at last. \"Well stacked, Magister Mira.\"\nTHE END. Thank you for playing!"},
};

// ---- Files ----

static std::string imagefile(const std::string &sheet, int frames, int w, int h,
                             const std::vector<std::pair<int, int>> &at, int time) {
    // The second line is the place of the transparent pixel, which is why the sheets set (319,
    // 199) to pal_black before they are written. The header takes its count from frames while the
    // lines below come from at, so the two must agree. Mira's file reads 2 32 48, then 0 0 60 and
    // 32 0 60.
    std::string s = sheet + "\n319 199\n" + std::to_string(frames) + " " + std::to_string(w) + " " +
                    std::to_string(h) + "\n";
    for (auto &a : at)
        s += std::to_string(a.first) + " " + std::to_string(a.second) + " " + std::to_string(time) +
             "\n";
    return s;
}

// Numbers get two digits: name2("p", 3, ".ini") gives images\p03.ini. The buffer holds 39
// characters and snprintf cuts off anything longer without an error.
static std::string name2(const char *prefix, int n, const char *suffix) {
    char s[40];
    snprintf(s, sizeof s, "images\\%s%02d%s", prefix, n, suffix);
    return s;
}

// Writes the people's sheets and image files: "images\pNN.ini" for person NN.
static void peoplefiles(void) {
    pic sheets[2] = {pic(320, 200), pic(320, 200)};
    for (int n = 0; n <= 20; n++) {
        // Eleven people go on the first sheet and ten on the second, four pairs to a row. Person
        // 17 is on the second sheet with k = 6, so x = 144 and y = 52, and the lit frame is at x =
        // 176.
        int sheet = n / 11, k = n % 11;
        int x = (k % 4) * (2 * personw + 8), y = (k / 4) * (personh + 4);
        // Mira walks in from the left and looks right; every keeper comes from the right and looks
        // left, so they face each other in scene().
        bool faceleft = n != 0;
        drawperson(sheets[sheet], x, y, people[n], 0, faceleft);
        drawperson(sheets[sheet], x + personw, y, people[n], 1, faceleft);
        std::string sheetname = sheet == 0 ? "images\\people1.pcx" : "images\\people2.pcx";
        writetext(name2("p", n, ".ini").c_str(),
                  imagefile(sheetname, 2, personw, personh, {{x, y}, {x + personw, y}}, 60));
    }
    // Sets the transparent pixel to the same colour that drawperson leaves around a figure. The
    // figures end well before this corner, so nothing is overwritten.
    sheets[0].set(319, 199, pal_black);
    sheets[1].set(319, 199, pal_black);
    writepcx("images\\people1.pcx", sheets[0]);
    writepcx("images\\people2.pcx", sheets[1]);
}

// Caption n, part k (a, b, c) is "images\cNNk.ini"; five captions to a sheet.
static std::string captionfile(int n, int k) {
    // The part becomes a letter: caption 0, part 1 is images\c00b.ini. Both captionfiles and scene
    // take the name from here, so the files and the script agree.
    return name2("c", n, std::string(1, (char)('a' + k)).c_str()) + ".ini";
}

// Captions are packed by a running count that skips the empty entries, so the sheets have no gaps,
// while the file names still follow n and k. The first caption of n = 1 is number 3, at y = 117 on
// sheet 1; the first of n = 2 is number 5 and opens sheet 2.
static void captionfiles(void) {
    int count = 0;
    pic sheet(320, 200);
    std::string sheetname;
    auto flush = [&]() {
        sheet.set(319, 199, pal_black);
        writepcx(sheetname.c_str(), sheet);
        sheet = pic(320, 200);
    };
    for (int n = 0; n < 21; n++)
        for (int k = 0; k < 3; k++) {
            if (captions[n][k] == nullptr) continue;
            int slot = count % 5;
            if (slot == 0) {
                // The full sheet must be written before sheetname changes, because flush takes the
                // name from that variable.
                if (count > 0) flush();
                sheetname = name2("capt", count / 5 + 1, ".pcx");
            }
            int y = slot * (captionh + 1);
            drawcaption(sheet, 0, y, captions[n][k]);
            writetext(captionfile(n, k).c_str(),
                      imagefile(sheetname, 1, captionw, captionh, {{0, y}}, 0));
            count++;
        }
    // Inside the loop a sheet is written only when the next one begins, so the last one is still
    // waiting here, whether it is full or not.
    flush();
}

// The backdrops of the scenes: one for each level's location, and the valley with its colours
// back.
static void backdrops(void) {
    for (int n = 1; n <= 20; n++)
        writepcx(name2("scene", n, ".pcx").c_str(), quantise(location(n)));
    canvas c = scenery(0, 41);
    static const rgb bow[7] = {rgb8(230, 40, 40), rgb8(250, 140, 30), rgb8(250, 230, 60),
                               rgb8(60, 200, 70), rgb8(60, 140, 250), rgb8(80, 60, 200),
                               rgb8(170, 70, 220)};
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            // The distance from (160, 190), with heights stretched by 1.1, which makes the bow a
            // little flatter than a circle: its top is near y = 54.
            float d = std::hypot(x - 160.0f, (y - 190.0f) * 1.1f);
            // Band 0 is the outermost and the index grows inwards, four units of distance to a
            // band: d = 140 gives 10 / 4, band 2. The colours stop at d = 122, and also below y =
            // 150, where the landscape stays as it is.
            int band = (int)((150 - d) / 4);
            if (band >= 0 && band < 7 && y < 150) c.blend(x, y, bow[band], 0.45f);
        }
    writepcx("images\\finale.pcx", quantise(c));
}

// ---- The scenes of the scenario ----

static std::string scene(int n) {
    // n: 0..19 the level's scene, 20 the ending
    int rival = n < 20 ? n + 1 : 20;
    // Captions count from 0, but backdrops and keepers from 1: n = 4 shows captions[4],
    // scene05.pcx and person 5. The ending brings person 20 back in front of the valley.
    std::string bg = n < 20 ? name2("scene", n + 1, ".pcx") : "images\\finale.pcx";
    std::string s = "<video>\n";
    s += "  <loadpalette pcxfile='images\\main_plt.pcx'>\n";
    s += "  <background background='" + bg + "'>\n";
    // Both figures start outside the 320 pixels of the screen: at x = -36 a figure 32 wide is
    // fully hidden on the left, and 330 lies beyond the right edge.
    s += "  <object src='" + name2("p", 0, ".ini") + "' x=-36 y=136 id=0>\n";
    s += "  <object src='" + name2("p", rival, ".ini") + "' x=330 y=136 id=1>\n";
    // Unlike the moves in intro(), these have no position=absolute and count from where the figure
    // stands: -36 + 100 = 64 for Mira and 330 - 102 = 228 for the keeper.
    s += "  <object.move id=0 x=100 frames=70>\n";
    s += "  <object.move id=1 x=-102 frames=70>\n";
    s += "  <wait frames=50>\n";
    // Images and objects are numbered separately: image 0 is the caption, object 0 is Mira. x = 10
    // centres the 300 pixels of the caption.
    s += "  <img src='" + captionfile(n, 0) + "' x=10 y=6 id=0>\n";
    s += "  <wait 1/100seconds=550>\n";
    for (int k = 1; k < 3; k++) {
        if (captions[n][k] == nullptr) continue;
        // The keeper hops as the second caption appears (k = 1, id 1) and Mira at the third (k =
        // 2, id 0). The new caption then replaces the old one in the same image.
        s += "  <object.jump id=" + std::to_string(k % 2) + " maxy=-14 frames=24>\n";
        s += "  <img.reload id=0 src='" + captionfile(n, k) + "'>\n";
        s += "  <wait 1/100seconds=600>\n";
    }
    if (n == 20) s += "  <object.jump id=0 maxy=-24 frames=30>\n  <wait 1/100seconds=300>\n";
    s += "</video>\n";
    return s;
}

// Each of the 20 levels is its scene followed by the duel. The ending is a scene without a duel,
// after the last level.
static void scenario(void) {
    std::string s;
    for (int n = 0; n < 20; n++) {
        s += "<level>\n" + scene(n) + "<playlevel>\n\n";
    }
    s += scene(20) + "</game>\n";
    writetext("scenario.snr", s);
}

// ---- The intro: the name, the idea in one move, and the promise of spells ----

static void intro(void) {
    // Every picture of the intro shares one sheet, stacked downwards: the logo, the piles and the
    // piece, the burst, the two lines of text. The text ends at l.h + 82, so a logo of more than
    // 118 rows would push it off the sheet.
    pic sheet(320, 200);
    pic l = logo();
    sheet.blit(l, 0, 0);
    int ly = l.h + 2;
    // a small pile of stones: before, the piece that falls, the burst, after
    static const int before[2][5] = {{0, 15, 15, 15, 4}, {2, 2, 15, 1, 3}};
    // 15 marks an empty cell. The piece falls into the middle column and its 2 completes the
    // bottom row of before. Once the three 2s are gone, the stones above drop by one row: the 0 on
    // the left reaches the floor and the 4 and 3 settle in the middle.
    static const int after[2][5] = {{15, 15, 4, 15, 4}, {0, 15, 3, 1, 3}};
    static const int piece[3] = {4, 3, 2};
    auto pile = [&](int x, int y, const int g[2][5]) {
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 5; i++) {
                if (g[j][i] == 15) continue;
                // One bit for each neighbour of the same colour: 1 right, 2 above, 4 left, 8
                // below. The two 2s at the bottom of before get 1 and 4, so they join.
                int links = 0;
                if (i + 1 < 5 && g[j][i + 1] == g[j][i]) links |= 1;
                if (j > 0 && g[j - 1][i] == g[j][i]) links |= 2;
                if (i > 0 && g[j][i - 1] == g[j][i]) links |= 4;
                if (j < 1 && g[j + 1][i] == g[j][i]) links |= 8;
                drawblock(sheet, x + i * blockw, y + j * blockh, g[j][i], links);
            }
    };
    // landed: the piece in place and the red row already gone (the burst covers it)
    static const int landed[3][5] = {{15, 15, 4, 15, 15}, {0, 15, 3, 15, 4}, {15, 15, 15, 1, 3}};
    int py = ly;
    // The two-row piles start one block lower than the three-row picture beside them, so their
    // floors are level on the sheet.
    pile(0, py + blockh, before);
    pile(60, py + blockh, after);
    for (int k = 0; k < 3; k++) drawblock(sheet, 120, py + k * blockh, piece[k], 0);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++)
            if (landed[j][i] != 15)
                drawblock(sheet, 136 + i * blockw, py + j * blockh, landed[j][i], 0);
    // the burst: the row of three, then a white flash, then sparks
    int by = py + 36 + 2;
    // Four frames of 30 by 12, placed 32 apart; the offsets in the record of burst.ini must match
    // bx. Frame 0 shows the joined row, frame 1 the flash, and frames 2 and 3 the sparks.
    for (int f = 0; f < 4; f++) {
        int bx = f * 32;
        for (int i = 0; i < 3; i++) {
            if (f == 0)
                drawblock(sheet, bx + i * blockw, by, 2, (i < 2 ? 1 : 0) | (i > 0 ? 4 : 0));
            else if (f == 1) {
                sheet.fill(bx + i * blockw, by, blockw, blockh, white);
                sheet.frame(bx + i * blockw, by, blockw, blockh, shade(2, 6));
            } else {
                for (int k = 0; k < 6; k++) {
                    // The remainders scatter six sparks over a stone without random numbers. The
                    // offsets stay within 0 to 8 and 0 to 11, so even the second pixel at sx + 1
                    // keeps inside a cell of 10 by 12. In frame 2 the first two sparks are at (6,
                    // 8) and (4, 1).
                    int sx = bx + i * blockw + (k * 7 + f * 3) % 9, sy = by + (k * 5 + f * 4) % 12;
                    sheet.set(sx, sy, f == 2 ? white : shade(2, 6));
                    sheet.set(sx + 1, sy, shade(2, 5));
                }
            }
        }
    }
    int ty = by + 16;
    pic tag1(300, 12), tag2(300, 12);
    std::string t1 = "Three of a colour in a row burst...",
                t2 = "...chain them, cast spells, bury your rival!";
    std::vector<uint8_t> ramp = {white, white, grey(14), grey(13), grey(13), grey(12), grey(12)};
    drawtext(tag1, (300 - textwidth(font_small, t1)) / 2, 1, font_small, t1, ramp, -1, night(1));
    drawtext(tag2, (300 - textwidth(font_small, t2)) / 2, 1, font_small, t2, ramp, -1, night(1));
    sheet.blit(tag1, 0, ty);
    sheet.blit(tag2, 0, ty + 14);
    sheet.set(319, 199, pal_black);
    writepcx("images\\introspr.pcx", sheet);
    const std::string sh = "images\\introspr.pcx";
    writetext("images\\logo.ini", imagefile(sh, 1, l.w, l.h, {{0, 0}}, 0));
    // The sizes in these records are written out for blocks of 10 by 12: five across make 50, two
    // rows 24, three rows 36. They have to change together with blockw and blockh.
    writetext("images\\pile1.ini", imagefile(sh, 1, 50, 24, {{0, py + blockh}}, 0));
    writetext("images\\pile2.ini", imagefile(sh, 1, 50, 24, {{60, py + blockh}}, 0));
    writetext("images\\pile3.ini", imagefile(sh, 1, 50, 36, {{136, py}}, 0));
    writetext("images\\piece.ini", imagefile(sh, 1, 10, 36, {{120, py}}, 0));
    writetext("images\\burst.ini",
              imagefile(sh, 4, 30, 12, {{0, by}, {32, by}, {64, by}, {96, by}}, 10));
    writetext("images\\tag1.ini", imagefile(sh, 1, 300, 12, {{0, ty}}, 0));
    writetext("images\\tag2.ini", imagefile(sh, 1, 300, 12, {{0, ty + 14}}, 0));

    int lx = (320 - l.w) / 2;
    std::string s;
    s += "<loadpalette pcxfile='images\\main_plt.pcx'>\n";
    s += "<background background='images\\introbg.pcx'>\n";
    // The logo starts above the screen and slides down to y = 24; -44 hides it fully as long as it
    // is no more than 44 rows high.
    s += "<object src='images\\logo.ini' x=" + std::to_string(lx) + " y=-44 id=0>\n";
    s += "<object.move id=0 x=" + std::to_string(lx) + " y=24 position=absolute frames=60>\n";
    s += "<wait frames=60>\n";
    s += "<img src='images\\pile1.ini' x=135 y=164 id=0>\n";
    // x = 155 is the middle column of the pile, 135 + 2 * 10. The piece stops at y = 152, where
    // its 36 rows end at 188, level with the floor of the pile at 164 + 24.
    s += "<object src='images\\piece.ini' x=155 y=-40 id=1>\n";
    s += "<img src='images\\tag1.ini' x=10 y=80 id=1>\n";
    s += "<object.move id=1 x=155 y=152 position=absolute ay=20 frames=50>\n";
    s += "<wait frames=50>\n";
    s += "<object.delete id=1>\n";
    // The pile with the piece in place takes over from the deleted object. It is 36 rows high
    // instead of 24, so it moves up to y = 152 to keep its floor at 188; the later change back to
    // two rows returns it to 164.
    s += "<img.reload id=0 src='images\\pile3.ini'>\n";
    s += "<img.move id=0 x=135 y=152 position=absolute>\n";
    // The bottom row starts at 152 + 24 = 176. The burst covers its first three cells, which are
    // empty in pile3.
    s += "<img src='images\\burst.ini' x=135 y=176 id=2>\n";
    s += "<wait frames=30>\n";
    s += "<img.delete id=2>\n";
    s += "<img.reload id=0 src='images\\pile2.ini'>\n";
    s += "<img.move id=0 x=135 y=164 position=absolute>\n";
    s += "<img src='images\\tag2.ini' x=10 y=96 id=3>\n";
    s += "<wait 1/100seconds=300>\n";
    s += "</video>\n";
    writetext("intro.txt", s);
}

// The steps share nothing in memory, and the scripts only name their pictures, so the order here
// is free. What has to agree is the file names, and a caption that is too long ends the run before
// the scripts are written.
void makestory(void) {
    peoplefiles();
    captionfiles();
    backdrops();
    scenario();
    intro();
}

} // namespace mk
