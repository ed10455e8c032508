// The level files and the default keys.
//
// The scenario climbs from gentle to hard: the CPU starts at its weakest row (16) and ends at
// its strongest (0), the pieces fall faster, the number of colours grows from 3 to 7, and the
// player's spells arrive a few at a time, each one explained in the story scene before the
// level that brings it. The CPU's own spells (the right-hand slots) arrive later and slower.
#include <cstring>

#include "mkdata.h"
#include "engine/bytes.h"

namespace mk {

const char *const spellname[16] = {
    "Nothing",    "Waterfall", "Fire Tongue",  "More Colours", "Fewer Colours", "No Powers",
    "Clear All",  "Open Sink", "Seal",         "No Turning",   "Add Rows",      "Exchange",
    "Fast Piece", "Hide Next", "Reverse Keys", "Rasp",
};

// name, cpu, lsd, hsd, fa, colours, left slots, right slots, scenery
const levelinfo levels[20] = {
    {"Garden Gate", 16, 120, 3000, 300, 3, {2, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0},
    {"Old Orchard", 15, 140, 3100, 310, 3, {2, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, 0},
    {"Mill Pond", 14, 160, 3200, 320, 4, {2, 1, 12, 0, 0}, {12, 0, 0, 0, 0}, 0},
    {"Tower Door", 13, 180, 3300, 330, 4, {2, 1, 12, 13, 0}, {13, 0, 0, 0, 0}, 0},
    {"Dusty Stacks", 12, 200, 3400, 340, 4, {2, 1, 12, 13, 9}, {12, 13, 0, 0, 0}, 1},
    {"Reading Room", 11, 220, 3500, 350, 4, {2, 1, 9, 14, 10}, {9, 12, 0, 0, 0}, 1},
    {"Scriptorium", 10, 240, 3600, 360, 5, {2, 4, 9, 14, 10}, {14, 13, 0, 0, 0}, 1},
    {"Star Chart", 9, 260, 3700, 370, 5, {2, 4, 10, 14, 7}, {1, 12, 0, 0, 0}, 1},
    {"Glow Caves", 8, 280, 3800, 380, 5, {2, 7, 10, 5, 3}, {10, 9, 0, 0, 0}, 2},
    {"Deep Lake", 7, 300, 3900, 390, 5, {2, 7, 3, 8, 15}, {2, 14, 13, 0, 0}, 2},
    {"Crystal Maze", 6, 320, 4000, 400, 5, {2, 7, 8, 15, 6}, {1, 10, 12, 0, 0}, 2},
    {"Dragon Hoard", 6, 340, 4100, 410, 5, {1, 7, 8, 11, 6}, {3, 9, 14, 0, 0}, 2},
    {"Cloud Steps", 5, 360, 4200, 420, 6, {1, 2, 9, 13, 11}, {5, 10, 13, 0, 0}, 3},
    {"Wind Garden", 4, 380, 4300, 430, 6, {1, 10, 14, 15, 4}, {8, 12, 14, 0, 0}, 3},
    {"Rainbow Arch", 4, 400, 4400, 440, 6, {3, 9, 12, 7, 11}, {15, 1, 9, 0, 0}, 3},
    {"Storm Gate", 3, 420, 4500, 450, 6, {1, 2, 10, 8, 6}, {7, 10, 3, 12, 0}, 3},
    {"High Walls", 2, 440, 4600, 460, 6, {1, 9, 14, 15, 11}, {1, 8, 14, 13, 0}, 4},
    {"Clock Room", 2, 460, 4700, 470, 7, {2, 10, 12, 5, 6}, {11, 10, 9, 15, 0}, 4},
    {"Throne Hall", 1, 480, 4800, 480, 7, {1, 3, 8, 14, 11}, {3, 8, 1, 14, 12}, 4},
    {"The Summit", 0, 500, 5000, 500, 7, {1, 2, 10, 13, 11}, {11, 6, 10, 9, 15}, 4},
};

// Energy each spell takes from its caster: fire, water, air, earth.
static const int costs[16][4] = {
    {0, 0, 0, 0},     {0, 20, 0, 0},    {8, 0, 0, 0},     {15, 15, 15, 15},
    {15, 15, 15, 15}, {30, 30, 15, 10}, {65, 65, 65, 65}, {0, 15, 0, 30},
    {0, 15, 0, 15},   {0, 0, 15, 0},    {5, 20, 5, 20},   {50, 50, 50, 50},
    {20, 0, 0, 0},    {5, 5, 5, 5},     {0, 0, 0, 10},    {15, 15, 15, 15},
};

int spellcost(int kind, int energy) {
    return costs[kind][energy];
}

std::string levelbgfile(int n) {
    char name[40];
    snprintf(name, sizeof name, "images\\level%02d.pcx", n);
    return name;
}

// One 64-byte record, field by field, little-endian.
static void record(std::vector<uint8_t> &out, int lsd, int hsd, int fa, int cpu, const int *left,
                   const int *right, int colours, const std::string &bgfile) {
    bytes_append16(&out, lsd);
    bytes_append16(&out, hsd);
    bytes_append16(&out, fa);
    bytes_append16(&out, cpu);
    for (int s = 0; s < 5; s++) bytes_append16(&out, left[s]);
    for (int s = 0; s < 5; s++) bytes_append16(&out, right[s]);
    bytes_append16(&out, colours);
    char name[34] = {};
    strncpy(name, bgfile.c_str(), sizeof name - 1);
    out.insert(out.end(), name, name + 34);
}

void makelevels(void) {
    std::vector<uint8_t> scenario;
    for (int n = 0; n < 20; n++) {
        const levelinfo &l = levels[n];
        record(scenario, l.lsd, l.hsd, l.fa, l.cpulevel, l.left, l.right, l.noofcolors,
               levelbgfile(n + 1));
    }
    writebytes("levels.lvl", scenario);

    // Two players share one set of spells, one of each kind of trouble.
    static const int duel[5] = {1, 2, 9, 12, 14};
    std::vector<uint8_t> two;
    record(two, 220, 3600, 380, 8, duel, duel, 5, "images\\duel.pcx");
    writebytes("2players.lvl", two);

    // Practice has one board: only spells a player casts on itself do anything there.
    static const int self[5] = {2, 4, 6, 7, 0}, none[5] = {0, 0, 0, 0, 0};
    std::vector<uint8_t> practice;
    record(practice, 160, 3400, 360, 16, self, none, 5, "images\\practice.pcx");
    writebytes("practice.lvl", practice);
    writebytes("pracitce.lvl", practice);

    // Two players at one keyboard: the left hand on W A S D with Shift and Space, the right
    // hand on the arrows with Right Shift and Ctrl, spells on 1..5 and on the six keys above
    // the arrows. Letters, arrows and modifiers lie on different lines of a keyboard's
    // matrix, so the usual held combinations of both players come through together.
    writetext("config.ini", "player = 'left'\n"
                            "controller = 'human'\n"
                            "right = 'd'\n"
                            "left = 'a'\n"
                            "rotate_up = 'w'\n"
                            "rotate_down = 's'\n"
                            "down = 'L Shift'\n"
                            "fall = 'Space'\n"
                            "spell1 = '1'\n"
                            "spell2 = '2'\n"
                            "spell3 = '3'\n"
                            "spell4 = '4'\n"
                            "spell5 = '5'\n"
                            "player = 'right'\n"
                            "controller = 'cpu'\n"
                            "right = 'Right'\n"
                            "left = 'Left'\n"
                            "rotate_up = 'Up'\n"
                            "rotate_down = 'Down'\n"
                            "down = 'R Shift'\n"
                            "fall = 'Ctrl'\n"
                            "spell1 = 'Insert'\n"
                            "spell2 = 'home'\n"
                            "spell3 = 'Page up'\n"
                            "spell4 = 'Delete'\n"
                            "spell5 = 'End'\n");
}

} // namespace mk
