// The board's rules driven tick by tick on boards written as text: pieces, keys, landing and
// resting, lines and their countdowns, explosions and points, loose blocks, chains and the
// frozen blocks they send, slabs, the open floor, losing, and the determinism of a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/board.h"
#include "game/effects.h"
#include "platform/host.h"
#include "support/boardtext.h"

namespace {

// The particles an explosion or a fall starts match their colours through the palette, so the
// surfaces and the colour table exist for the whole run (headless).
class Surfaces : public ::testing::Environment {
  public:
    void SetUp() override {
        static char name[] = "test_board", headless[] = "--headless";
        static char *argv[] = {name, headless, nullptr};
        int argc = 2;
        host_init(&argc, argv);
        initgraphx();
    }
    void TearDown() override { endgraphx(); }
};
::testing::Environment *const surfaces = ::testing::AddGlobalTestEnvironment(new Surfaces);

// Scan codes of the two players' keys.
struct keyset {
    uint8_t right, left, up, down, fall, fast;
    uint8_t spell[5];
};
const keyset keys[2] = {{32, 30, 17, 31, 57, 16, {2, 3, 4, 5, 6}},
                        {77, 75, 72, 80, 82, 83, {59, 60, 61, 62, 63}}};

constexpr int W = 9, H = 23, BW = 10, BH = 12;
constexpr int16_t LSD = 200, HSD = 2000, FA = 400, MAXSPEED = (BH - 1) * 1024;

void press(uint8_t code) {
    kbint(code);
}
void release(uint8_t code) {
    kbint((uint8_t)(code | 0x80));
}

void resetkeyboard() {
    for (int k = 0; k < 256; k++) {
        keyboard.key[k] = _key_up;
        keyboard.timer[k] = 0;
    }
    keyboard.lastkeypressed = 0;
}

void setupgeneralinfo() {
    generalinfo = typegeneralinfo{};
    generalinfo.blockwidth = BW;
    generalinfo.blockheight = BH;
    generalinfo.spellwidth = 12;
    generalinfo.spellheight = 8;
    generalinfo.borderthick = 4;
    generalinfo.maxspeed = MAXSPEED;
    generalinfo.gametype = 1;
}

void setupplayer(int p) {
    typeplayer &pl = player[p];
    pl = typeplayer{};
    pl.index = (int16_t)p;
    pl.noofcolors = 4;
    pl.controller = 1;
    pl.key_right = keys[p].right;
    pl.key_left = keys[p].left;
    pl.key_rotateup = keys[p].up;
    pl.key_rotatedown = keys[p].down;
    pl.key_fall = keys[p].fall;
    pl.key_fast = keys[p].fast;
    for (int s = 0; s < 5; s++) pl.key_spell[s] = keys[p].spell[s];
    pl.piece.lsd = LSD;
    pl.piece.hsd = HSD;
    pl.piece.fa = FA;
    player_init(&pl);
    pl.board.x = (int16_t)(10 + p * 150);
    pl.board.y = (int16_t)(200 - 4 - H * BH);
}

// Puts a player's own piece (top block first) in column col with its top at pixel offset y.
void putpiece(typeplayer *p, const char *cells, int col, int y, int16_t speed = LSD) {
    typepiece &pc = p->piece;
    for (int k = 0; k < 3; k++) pc.shape.blocks[0][k] = cell_fromchar(cells[k]);
    pc.shape.width = 1;
    pc.shape.height = 3;
    pc.shape.x = (int16_t)(col * BW);
    pc.shape.y = (int16_t)y;
    pc.status = piece_descending;
    pc.lsd = speed;
    pc.dy = speed;
    pc.ay = 0;
    pc.phase = 0;
    pc.sticktime = 0;
    pc.rotateshift = 0;
    p->gamestat = game_piece;
}

std::string piececells(const typepiece &pc) {
    std::string s;
    for (int k = 0; k < 3; k++) s += cell_char(pc.shape.blocks[0][k]);
    return s;
}

// One tick as the match loop runs it: the counter first, then the left and the right player.
void tick() {
    globalcounter++;
    player_update(&player[0]);
    player_update(&player[1]);
}

class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        setupgeneralinfo();
        resetkeyboard();
        globalcounter = 0;
        mysrand(12345);
        setupplayer(0);
        setupplayer(1);
        player[1].gamestat = game_over; // a player that lost is left alone: one board plays
    }
    void TearDown() override {
        resetkeyboard();
        removealleffects();
    }
    typeplayer &p0 = player[0];
    typeplayer &p1 = player[1];
};

// ---------------------------------------------------------------- generation

TEST_F(Board, GenerateOneDrawsTheColourThenThePowerUp) {
    for (int16_t n : {1, 4, 8, 14}) {
        SCOPED_TRACE(n);
        mysrand(777);
        std::vector<int> expect;
        for (int k = 0; k < 50; k++) {
            int r1 = myrand(), r2 = myrand();
            int t = r2 * 10 / 32768;
            expect.push_back(r1 * n / 32768 * 1000 + (t < 4 ? t : 255));
        }
        mysrand(777);
        for (int k = 0; k < 50; k++) {
            typeblock b{};
            b.image = 9;
            b.melayes = 1;
            generateone(&b, n);
            EXPECT_EQ((int)b.color * 1000 + (int)b.powerup, expect[k]) << "draw " << k;
            EXPECT_EQ(b.countdown, 255u);
            EXPECT_EQ(b.image, 9u) << "the link mask is left as it was";
            EXPECT_EQ(b.melayes, 1u);
        }
    }
}

TEST_F(Board, GenerateOneNeverMakesFrozenOrEmptyBlocks) {
    // A colour count past the block colours (a spell's 16, a damaged level file) still gives
    // block colours only.
    int seen[16] = {};
    for (int k = 0; k < 4000; k++) {
        typeblock b{};
        generateone(&b, 16);
        seen[b.color]++;
    }
    EXPECT_EQ(seen[color_frozen], 0);
    EXPECT_EQ(seen[color_empty], 0);
    for (int c = 0; c < 14; c++) EXPECT_GT(seen[c], 0) << c;
}

TEST_F(Board, NextPieceComesFromThePreview) {
    for (int k = 0; k < 3; k++) p0.nextpiece[k] = cell_fromchar("012"[k]);
    p0.piece.phase = 77;
    mysrand(99);
    typeblock refill[3];
    for (auto &b : refill) generateone(&b, p0.noofcolors);
    mysrand(99);
    generatenext(&p0);
    EXPECT_EQ(piececells(p0.piece), "012");
    for (int k = 0; k < 3; k++) EXPECT_EQ(p0.nextpiece[k].color, refill[k].color) << k;
    EXPECT_EQ(p0.piece.shape.x, 4 * BW);
    EXPECT_EQ(p0.piece.shape.y, 5 * BH);
    EXPECT_EQ(p0.piece.shape.width, 1);
    EXPECT_EQ(p0.piece.shape.height, 3);
    EXPECT_EQ(p0.piece.dy, LSD);
    EXPECT_EQ(p0.piece.status, piece_descending);
    EXPECT_EQ(p0.gamestat, game_piece);
    EXPECT_EQ(p0.piece.phase, 77) << "the phase carries over from the last piece";
}

// ---------------------------------------------------------------- motion and keys

TEST_F(Board, DescentFollowsThePhaseArithmetic) {
    putpiece(&p0, "012", 4, 60, 300);
    for (int n = 1; n <= 40; n++) {
        if (n == 21) press(keys[0].fast);
        tick();
        int travelled = n <= 20 ? n * 300 : 20 * 300 + (n - 20) * HSD;
        ASSERT_EQ(p0.piece.shape.y, 60 + travelled / 1024) << "tick " << n;
        ASSERT_EQ(p0.piece.phase, travelled % 1024) << "tick " << n;
    }
    release(keys[0].fast);
    tick();
    EXPECT_EQ(p0.piece.dy, 300) << "back to the slow speed once the fast key is up";
}

struct repeatcase {
    const char *name;
    bool bothheld;          // the left key is held too until tick `releaseleft`
    int releaseleft;        // tick before which the left key goes up
    std::vector<int> moves; // ticks at which the piece moves one column right
};

class SidewaysRepeat : public Board, public ::testing::WithParamInterface<repeatcase> {};

TEST_P(SidewaysRepeat, MovesOnThePressThen22TicksLaterThenEvery3) {
    const repeatcase &c = GetParam();
    putpiece(&p0, "012", 4, 60, 10);
    press(keys[0].right);
    if (c.bothheld) press(keys[0].left);
    int col = 4;
    for (int t = 0; t <= 60; t++) {
        if (c.bothheld && t == c.releaseleft) release(keys[0].left);
        tick();
        if (std::find(c.moves.begin(), c.moves.end(), t) != c.moves.end()) col++;
        ASSERT_EQ(p0.piece.shape.x, col * BW) << "tick " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SidewaysRepeat,
    ::testing::Values(
        // From column 4 the wall stops it after four moves (column 8).
        repeatcase{"held", false, 0, {0, 22, 25, 28}},
        // Both held: nothing moves and the right key's press stays pending until left goes up.
        repeatcase{"bothheld", true, 30, {30, 52, 55, 58}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, ASidewaysMoveLooksOnlyAtTheRowOfTheLowestPixelLine) {
    struct slidecase {
        int y;        // the piece's pixel offset
        int blockrow; // a block beside it in column 5
        bool moves;
    } cases[] = {
        {66, 8, false}, // rows 5..8 covered: the lowest line is in row 8
        {60, 8, true},  // aligned on rows 5..7: row 8 is not looked at
        {66, 7, true},  // a block beside the upper part does not stop it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " block row " << c.blockrow);
        setupplayer(0);
        board_fromtext(&p0.board, W, H, {});
        p0.board.blocks[5][c.blockrow] = cell_fromchar('1');
        putpiece(&p0, "012", 4, c.y, 0);
        press(keys[0].right);
        tick();
        release(keys[0].right);
        EXPECT_EQ(p0.piece.shape.x, (c.moves ? 5 : 4) * BW);
    }
}

TEST_F(Board, CyclingMovesTheBlocksAndRunsTheAnimation) {
    struct cyclecase {
        uint8_t key;
        const char *after;
        int sign;
    } cases[] = {{keys[0].up, "120", 1}, {keys[0].down, "201", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        setupplayer(0);
        for (int k = 0; k < 3; k++) p0.nextpiece[k] = cell_fromchar("012"[k]);
        press(c.key); // pressed while no piece is moving: it waits for the next piece
        tick();
        ASSERT_EQ(p0.gamestat, game_piece);
        EXPECT_EQ(piececells(p0.piece), "012");
        tick();
        EXPECT_EQ(piececells(p0.piece), c.after);
        EXPECT_EQ(p0.piece.rotateshift, c.sign);
        for (int k = 2; k <= 23; k++) tick();
        EXPECT_EQ(p0.piece.rotateshift, 23 * c.sign);
        tick();
        EXPECT_EQ(p0.piece.rotateshift, 0) << "the animation lasts 2 x blockheight ticks";
        release(c.key);
        tick();
    }
}

struct restcase {
    const char *name;
    const char *bottom;   // the row above the floor
    int starty;           // the piece's first pixel offset
    uint8_t key;          // pressed 30 ticks into the rest (0: none)
    int touches;          // touch-downs from descent
    int restcol, restrow; // where the piece's top block is fixed
    const char *fixed;    // the piece's cells as they land, top first
};

class Resting : public Board, public ::testing::WithParamInterface<restcase> {};

TEST_P(Resting, APieceIsFixed70TicksAfterItLastTouchedDown) {
    const restcase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.bottom});
    putpiece(&p0, "012", 4, c.starty, 1024);
    int touches = 0, firsttouch = -1, lasttouch = -1, fixtick = -1;
    for (int t = 0; t < 400 && fixtick < 0; t++) {
        if (firsttouch >= 0 && t == firsttouch + 30 && c.key != 0) press(c.key);
        if (firsttouch >= 0 && t == firsttouch + 31 && c.key != 0) release(c.key);
        typepiecestatus before = p0.piece.status;
        tick();
        if (before == piece_descending && p0.piece.status == piece_sticking) {
            touches++;
            lasttouch = t;
            if (firsttouch < 0) firsttouch = t;
        }
        if (p0.gamestat == game_idle) fixtick = t;
    }
    ASSERT_GE(fixtick, 0);
    EXPECT_EQ(touches, c.touches);
    EXPECT_EQ(fixtick, lasttouch + 70);
    std::string landed;
    for (int j = 0; j < 3; j++) landed += cell_char(p0.board.blocks[c.restcol][c.restrow + j]);
    EXPECT_EQ(landed, c.fixed);
}

INSTANTIATE_TEST_SUITE_P(
    Rest, Resting,
    ::testing::Values(
        restcase{"still", ".........", 228, 0, 1, 4, 20, "012"},
        // Cycling does not extend the rest.
        restcase{"cycled", ".........", 228, keys[0].up, 1, 4, 20, "120"},
        // Sliding onto a supported cell keeps the count.
        restcase{"slidsupported", ".........", 228, keys[0].right, 1, 5, 20, "012"},
        // Sliding over a gap restarts the descent; the count starts again at touch-down.
        restcase{"slidovergap", "....3....", 216, keys[0].right, 2, 5, 20, "012"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, ADroppedPieceAcceleratesAndIsFixedOnTheTickItLands) {
    putpiece(&p0, "012", 4, 60);
    press(keys[0].fall);
    int prevy = 60;
    for (int n = 1; n < 200; n++) {
        tick();
        if (p0.gamestat == game_idle) {
            EXPECT_LT(prevy, 240) << "still in the air the tick before";
            EXPECT_EQ(board_totext(&p0.board, 20), "....0....\n....1....\n....2....");
            return;
        }
        ASSERT_EQ(p0.piece.status, piece_falling) << "tick " << n;
        ASSERT_EQ(p0.piece.dy, std::min(LSD + n * FA, (int)MAXSPEED)) << "tick " << n;
        prevy = p0.piece.shape.y;
    }
    FAIL() << "the dropped piece never landed";
}

// ---------------------------------------------------------------- lines

// Countdowns as letters: '.' idle, A 25 (forward), B 32 (centre), C 39 (backward).
std::string countdowns(const typeboard *b, int fromrow) {
    std::string s;
    for (int j = fromrow; j < b->height; j++) {
        if (!s.empty()) s += '\n';
        for (int i = 0; i < b->width; i++) {
            switch (b->blocks[i][j].countdown) {
            case 255:
                s += '.';
                break;
            case 25:
                s += 'A';
                break;
            case 32:
                s += 'B';
                break;
            case 39:
                s += 'C';
                break;
            default:
                s += '?';
            }
        }
    }
    return s;
}

struct linecase {
    const char *name;
    std::vector<const char *> rows; // bottom three rows
    const char *marks;
};

class Lines : public Board, public ::testing::WithParamInterface<linecase> {};

TEST_P(Lines, MarkTheirCellsWithStaggeredCountdowns) {
    const linecase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.rows[0], c.rows[1], c.rows[2]});
    std::string before = board_totext(&p0.board, 0);
    int16_t found = columns_check(&p0.board);
    EXPECT_EQ(countdowns(&p0.board, H - 3), c.marks);
    EXPECT_EQ(found, std::string(c.marks).find_first_not_of(".\n") != std::string::npos);
    EXPECT_EQ(board_totext(&p0.board, 0), before) << "marking changes no colour";
}

INSTANTIATE_TEST_SUITE_P(
    Match, Lines,
    ::testing::Values(
        linecase{"horizontal",
                 {".........", ".........", "..111...."},
                 ".........\n.........\n..CBA...."},
        linecase{
            "vertical", {"...2.....", "...2.....", "...2....."}, "...C.....\n...B.....\n...A....."},
        linecase{
            "rising", {"....3....", "...3.....", "..3......"}, "....A....\n...B.....\n..C......"},
        linecase{
            "falling", {"..3......", "...3.....", "....3...."}, "..C......\n...B.....\n....A...."},
        // The last line to mark a cell wins: a longer line explodes from its forward end.
        linecase{
            "four", {".........", ".........", "1111....."}, ".........\n.........\nCCBA....."},
        linecase{
            "five", {".........", ".........", "11111...."}, ".........\n.........\nCCCBA...."},
        linecase{
            "crossing", {"...4.....", "..444....", "...4....."}, "...C.....\n..CBA....\n...A....."},
        linecase{
            "frozen", {".........", ".........", "###......"}, ".........\n.........\n........."},
        linecase{
            "mixed", {".........", "..1......", "112......"}, ".........\n.........\n........."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, LinesInTheHiddenRowsMatchToo) {
    board_fromtext(&p0.board, W, H, {});
    for (int j = 0; j < 3; j++) p0.board.blocks[5][j] = cell_fromchar('1');
    ASSERT_EQ(columns_check(&p0.board), 1);
    EXPECT_EQ(p0.board.blocks[5][0].countdown, 39u);
    EXPECT_EQ(p0.board.blocks[5][1].countdown, 32u);
    EXPECT_EQ(p0.board.blocks[5][2].countdown, 25u);
}

// ---------------------------------------------------------------- explosions and points

// Marks the lines of a board and runs the player's collapse until it is idle again; returns
// the ticks at which each cell of the bottom row emptied (-1 never).
std::vector<int> collapse(typeplayer *p, uint16_t level, int *ticks) {
    std::vector<int> emptied(W, -1);
    bool filled[W];
    for (int i = 0; i < W; i++) filled[i] = p->board.blocks[i][H - 1].color != color_empty;
    columns_check(&p->board);
    p->gamestat = game_collapsing;
    p->avalanchlevel = level;
    int t = 1;
    for (; t < 400 && p->gamestat != game_idle; t++) {
        tick();
        for (int i = 0; i < W; i++)
            if (filled[i] && emptied[i] < 0 && p->board.blocks[i][H - 1].color == color_empty)
                emptied[i] = t;
    }
    *ticks = t - 1;
    return emptied;
}

TEST_F(Board, ALineOfFiveExplodesFromItsForwardEnd) {
    board_fromtext(&p0.board, W, H, {"11111...."});
    int ticks = 0;
    std::vector<int> emptied = collapse(&p0, 1, &ticks);
    EXPECT_EQ(emptied, (std::vector<int>{39, 39, 39, 32, 25, -1, -1, -1, -1}));
    EXPECT_EQ(ticks, 40) << "the tick after the last explosion ends the collapse";
    EXPECT_EQ(p0.score, 50u);
    EXPECT_EQ(p0.avalanchlevel, 0);
}

TEST_F(Board, EachBlockScoresTwiceFiveToTheChainLevel) {
    struct scorecase {
        const char *row;
        uint16_t level;
        uint32_t start, expect;
    } cases[] = {
        {"111......", 0, 0, 6},          {"111......", 1, 0, 30},
        {"111......", 2, 0, 150},        {"111......", 3, 0, 750},
        {"111......", 20, 0, 999999999}, {"111......", 2, 999999990, 999999999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " level " << c.level);
        setupplayer(0);
        board_fromtext(&p0.board, W, H, {c.row});
        p0.score = c.start;
        int ticks;
        collapse(&p0, c.level, &ticks);
        EXPECT_EQ(p0.score, c.expect);
    }
    // Two lines crossing in one cell: five blocks, each exploded and scored once.
    setupplayer(0);
    board_fromtext(&p0.board, W, H, {"...4.....", "..444....", "...4....."});
    int ticks;
    collapse(&p0, 1, &ticks);
    EXPECT_EQ(p0.score, 50u);
    EXPECT_EQ(board_totext(&p0.board, 0), board_totext(&player[1].board, 0)) << "all gone";
}

TEST_F(Board, AnExplosionDestroysTheFrozenBlocksBesideItButNotTheFloor) {
    board_fromtext(&p0.board, W, H, {"#.#.#....", "#111#...."});
    int ticks;
    collapse(&p0, 1, &ticks);
    EXPECT_EQ(p0.score, 30u) << "frozen blocks earn nothing";
    // The side neighbours are gone; the two diagonal ones fell onto the floor as a group.
    EXPECT_EQ(board_totext(&p0.board, H - 2), ".........\n#...#....");
    for (int i = 0; i < W; i++) {
        EXPECT_EQ(p0.board.blocks[i][H].color, color_frozen) << i;
        EXPECT_EQ(p0.board.blocks[i][H].untouchable, 1u) << i;
    }
}

// ---------------------------------------------------------------- loose blocks

struct loosecase {
    const char *name;
    std::vector<const char *> rows; // bottom four rows
    const char *floor;
    const char *left;  // the board's bottom four rows afterwards
    const char *shape; // the lifted group ("" when nothing was loose)
    int x, y;          // the group's pixel offset
};

class Loose : public Board, public ::testing::WithParamInterface<loosecase> {};

TEST_P(Loose, LooseBlocksAreLiftedAsOneGroup) {
    const loosecase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.rows[0], c.rows[1], c.rows[2], c.rows[3]}, c.floor);
    p0.piece.shape.blocks[0][0] = cell_fromchar('5'); // what the last piece left behind
    int16_t lifted = completefalling(&p0.piece, &p0.board);
    EXPECT_EQ(board_totext(&p0.board, H - 4), c.left);
    if (*c.shape == '\0') {
        EXPECT_EQ(lifted, 0);
        EXPECT_EQ(p0.piece.shape.blocks[0][0].color, color_empty) << "the piece is cleared";
        return;
    }
    ASSERT_EQ(lifted, 1);
    EXPECT_EQ(board_totext(&p0.piece.shape, 0), c.shape);
    EXPECT_EQ(p0.piece.shape.x, c.x);
    EXPECT_EQ(p0.piece.shape.y, c.y);
    EXPECT_EQ(p0.piece.status, piece_falling);
    EXPECT_EQ(p0.piece.dy, LSD);
    EXPECT_EQ(p0.piece.ay, FA);
}

INSTANTIATE_TEST_SUITE_P(
    Fall, Loose,
    ::testing::Values(loosecase{"none",
                                {".........", ".........", "12.......", "21......."},
                                nullptr,
                                ".........\n.........\n12.......\n21.......",
                                "",
                                0,
                                0},
                      loosecase{"hanging",
                                {".........", "1........", ".........", "2........"},
                                nullptr,
                                ".........\n.........\n.........\n2........",
                                "1",
                                0,
                                20 * BH},
                      // Loose parts of several columns make one box, gaps included.
                      loosecase{"box",
                                {"1.3......", ".23......", "..4......", "2........"},
                                nullptr,
                                ".........\n.........\n.........\n2........",
                                "1.3\n.23\n..4",
                                0,
                                19 * BH},
                      // An open floor cell makes the whole column loose.
                      loosecase{"openfloor",
                                {".........", "........5", "........6", "2.......5"},
                                "........_",
                                ".........\n.........\n.........\n2........",
                                "5\n6\n5",
                                8 * BW,
                                20 * BH}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, BlocksHangingInTheHiddenRowsFallToo) {
    board_fromtext(&p0.board, W, H, {"...1....."});
    p0.board.blocks[3][2] = cell_fromchar('2');
    ASSERT_EQ(completefalling(&p0.piece, &p0.board), 1);
    EXPECT_EQ(p0.piece.shape.y, 2 * BH);
    EXPECT_EQ(p0.piece.shape.x, 3 * BW);
    EXPECT_EQ(board_totext(&p0.piece.shape, 0), "2");
}

TEST_F(Board, AnOpenFloorDrainsAPieceRowByRow) {
    board_fromtext(&p0.board, W, H, {}, "........_");
    putpiece(&p0, "012", 8, 60, 3000);
    std::vector<int> heights;
    int16_t r = 0;
    for (int t = 0; t < 1000 && r == 0; t++) {
        r = piece_update(&p0);
        if (heights.empty() || heights.back() != p0.piece.shape.height)
            heights.push_back(p0.piece.shape.height);
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(heights, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(board_totext(&p0.board, 0), board_totext(&player[1].board, 0)) << "nothing stayed";
    EXPECT_EQ(p0.board.blocks[8][H].color, color_empty);
}

// ---------------------------------------------------------------- chains

TEST_F(Board, AChainMultipliesThePointsAndSendsFrozenBlocks) {
    // The dropped piece completes 111; its 3 then makes 222 fall into line, then 333.
    board_fromtext(&p0.board, W, H, {".33......", ".22......", "211......"});
    putpiece(&p0, "531", 3, 60);
    press(keys[0].fall);
    setupplayer(1);
    putpiece(&p1, "012", 4, 60, 20); // the receiver's own slow piece

    struct step {
        uint16_t level;
        uint32_t score;
    };
    std::vector<step> steps;
    std::vector<int> sent{0};
    bool spawnedwhilelocked = false;
    int t = 0;
    for (; t < 2000; t++) {
        uint16_t level = p0.avalanchlevel;
        tick();
        if (p0.avalanchlevel != level) steps.push_back({p0.avalanchlevel, p0.score});
        if (p1.blocksonway != sent.back()) {
            sent.push_back(p1.blocksonway);
            EXPECT_EQ(p1.onwaylock, 1) << "the receiver holds them while the chain runs";
            if (sent.size() == 2) {
                // The receiver's turn ends now: it gets a new piece, not the blocks.
                p1.gamestat = game_idle;
                tick();
                EXPECT_EQ(p1.gamestat, game_piece);
                EXPECT_EQ(p1.piece.shape.width, 1);
                EXPECT_EQ(p1.blocksonway, 4);
                spawnedwhilelocked = true;
            }
        }
        if (p0.gamestat == game_idle) break;
    }
    ASSERT_EQ(p0.gamestat, game_idle);
    EXPECT_TRUE(spawnedwhilelocked);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].level, 1);
    EXPECT_EQ(steps[0].score, 0u);
    EXPECT_EQ(steps[1].level, 2);
    EXPECT_EQ(steps[1].score, 30u) << "3 blocks at 10";
    EXPECT_EQ(steps[2].level, 3);
    EXPECT_EQ(steps[2].score, 180u) << "then 3 at 50";
    EXPECT_EQ(steps[3].level, 0);
    EXPECT_EQ(steps[3].score, 930u) << "then 3 at 250";
    EXPECT_EQ(sent, (std::vector<int>{0, 4, 12})) << "nothing for the first step, then 4, 8";
    EXPECT_EQ(board_totext(&p0.board, H - 2), ".........\n...5.....");

    // The sender's turn is over: at the receiver's next idle tick the blocks arrive.
    EXPECT_EQ(p1.onwaylock, 0);
    p1.gamestat = game_idle;
    tick();
    EXPECT_EQ(p1.gamestat, game_piece);
    EXPECT_EQ(p1.piece.shape.width, W);
    EXPECT_EQ(p1.piece.shape.height, 2);
    EXPECT_EQ(p1.blocksonway, 0);
}

// ---------------------------------------------------------------- slabs

struct slabcase {
    int16_t waiting;
    int height;   // rows of the slab
    int row0;     // frozen blocks in its top row (rows below it are full)
    int16_t left; // blocks still waiting
};

class Slabs : public Board, public ::testing::WithParamInterface<slabcase> {};

TEST_P(Slabs, WaitingBlocksArriveAsFullRowsUnderAPartialOne) {
    const slabcase &c = GetParam();
    p0.blocksonway = c.waiting;
    p0.gamestat = game_idle;
    player_blockfall(&p0);
    typepiece &pc = p0.piece;
    EXPECT_EQ(p0.gamestat, game_piece);
    EXPECT_EQ(pc.status, piece_falling);
    EXPECT_EQ(pc.shape.width, W);
    EXPECT_EQ(pc.shape.height, c.height);
    EXPECT_EQ(pc.shape.x, 0);
    EXPECT_EQ(pc.shape.y, -c.height * BH) << "wholly above row 0";
    EXPECT_EQ(pc.dy, 0);
    EXPECT_EQ(pc.ay, FA);
    std::string text = board_totext(&pc.shape, 0);
    EXPECT_EQ(std::count(text.begin(), text.begin() + W, '#'), c.row0);
    for (int j = 1; j < c.height; j++)
        EXPECT_EQ(text.substr(j * (W + 1), W), std::string(W, '#')) << "row " << j;
    EXPECT_EQ(p0.blocksonway, c.left);
}

INSTANTIATE_TEST_SUITE_P(Arrive, Slabs,
                         ::testing::Values(slabcase{3, 1, 3, 0}, slabcase{9, 2, 0, 0},
                                           slabcase{12, 2, 3, 0},
                                           // Exactly 2 x width: three rows, the top one empty.
                                           slabcase{18, 3, 0, 0},
                                           // 5 x width or more: five full rows, the rest waits.
                                           slabcase{45, 5, 9, 0}, slabcase{50, 5, 9, 5},
                                           slabcase{1000, 5, 9, 955}));

TEST_F(Board, APartialRowTakesTheNthEmptyCellOfEachDraw) {
    for (uint32_t seed : {1u, 2u, 3u, 4242u}) {
        SCOPED_TRACE(seed);
        std::vector<int> freecols{0, 1, 2, 3, 4, 5, 6, 7, 8};
        std::string expect(W, '.');
        mysrand(seed);
        for (int k = 0; k < 5; k++) {
            int n = randomdraw((int32_t)freecols.size());
            expect[freecols[n]] = '#';
            freecols.erase(freecols.begin() + n);
        }
        mysrand(seed);
        p0.blocksonway = 5;
        player_blockfall(&p0);
        EXPECT_EQ(board_totext(&p0.piece.shape, 0), expect);
    }
}

TEST_F(Board, AnOpponentOwing200OrMoreIsRaisedTo1000) {
    for (auto [owed, after] : {std::pair<int16_t, int16_t>{199, 199}, {200, 1000}, {999, 1000}}) {
        SCOPED_TRACE(owed);
        p1.blocksonway = owed;
        p0.blocksonway = 3;
        player_blockfall(&p0);
        EXPECT_EQ(p1.blocksonway, after);
    }
}

TEST_F(Board, ASlabFallsInFromAboveAndLands) {
    p0.blocksonway = 12;
    p0.gamestat = game_idle;
    tick();
    ASSERT_EQ(p0.gamestat, game_piece);
    std::string top = board_totext(&p0.piece.shape, 0).substr(0, W);
    for (int t = 0; t < 500 && p0.gamestat == game_piece; t++) tick();
    EXPECT_EQ(board_totext(&p0.board, H - 2), top + "\n#########");
    EXPECT_EQ(p0.blocksonway, 0);
}

// ---------------------------------------------------------------- losing, speed, turns

TEST_F(Board, APlayerLosesOnlyWhenAPieceOrSlabIsDue) {
    for (int16_t waiting : {0, 5}) {
        SCOPED_TRACE(waiting);
        setupplayer(0);
        // Column 4 full up to the spawn cell, no lines anywhere.
        board_fromtext(&p0.board, W, H,
                       {"....0....", "....1....", "....0....", "....1....", "....0....",
                        "....1....", "....0....", "....1....", "....0....", "....1....",
                        "....0....", "....1....", "....0....", "....1....", "....0...."});
        putpiece(&p0, "123", 0, 60);
        press(keys[0].fall);
        int t = 0;
        while (p0.gamestat == game_piece && t++ < 200) tick();
        release(keys[0].fall);
        ASSERT_EQ(p0.gamestat, game_idle) << "the piece landed; nothing is due yet";
        p0.blocksonway = waiting;
        tick();
        EXPECT_EQ(p0.gamestat, game_over);
        int16_t over = p0.piece.shape.x;
        tick();
        EXPECT_EQ(p0.piece.shape.x, over) << "a player that lost is left alone";
    }
}

TEST_F(Board, DescentSpeedsRiseAtTicks5000And10000) {
    struct speedcase {
        uint32_t counter; // the tick that runs
        int16_t lsd, hsd, expectlsd, expecthsd;
    } cases[] = {
        {5000, 200, 2000, 700, 2500},  {10000, 700, 2500, 1200, 3000},
        {15000, 200, 2000, 200, 2000}, {5001, 200, 2000, 200, 2000},
        {4999, 200, 2000, 200, 2000},  {5000, 11000, 11200, MAXSPEED, MAXSPEED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.counter);
        putpiece(&p0, "012", 4, 60);
        p0.piece.lsd = c.lsd;
        p0.piece.hsd = c.hsd;
        globalcounter = c.counter - 1;
        tick();
        EXPECT_EQ(p0.piece.lsd, c.expectlsd);
        EXPECT_EQ(p0.piece.hsd, c.expecthsd);
    }
}

TEST_F(Board, TheEndOfATurnEmptiesRows0To4) {
    board_fromtext(&p0.board, W, H, {});
    for (int j = 0; j < H; j++) p0.board.blocks[0][j] = cell_fromchar(j % 2 ? '1' : '0');
    putpiece(&p0, "123", 8, 60);
    press(keys[0].fall);
    for (int t = 0; t < 200 && p0.gamestat == game_piece; t++) tick();
    ASSERT_EQ(p0.gamestat, game_idle);
    for (int j = 0; j < H; j++)
        EXPECT_EQ(p0.board.blocks[0][j].color, j < 5 ? color_empty : (j % 2 ? 1u : 0u)) << j;
}

// ---------------------------------------------------------------- determinism

struct outcome {
    std::string boards;
    uint32_t score[2];
    int16_t gamestat[2], blocksonway[2], x[2], y[2];
    int pieces;
    bool operator==(const outcome &o) const {
        return boards == o.boards && memcmp(score, o.score, sizeof score) == 0 &&
               memcmp(gamestat, o.gamestat, sizeof gamestat) == 0 &&
               memcmp(blocksonway, o.blocksonway, sizeof blocksonway) == 0 &&
               memcmp(x, o.x, sizeof x) == 0 && memcmp(y, o.y, sizeof y) == 0 && pieces == o.pieces;
    }
};

// A whole two-player run from a seed with random key bytes on both boards.
outcome playrun(uint32_t seed, uint32_t keyseed, int ticks) {
    removealleffects();
    setupgeneralinfo();
    resetkeyboard();
    globalcounter = 0;
    mysrand(seed);
    setupplayer(0);
    setupplayer(1);
    uint32_t k = keyseed;
    auto next = [&k](uint32_t n) {
        k = k * 1664525u + 1013904223u;
        return (k >> 8) % n;
    };
    bool held[2][6] = {};
    int pieces = 0;
    for (int t = 0; t < ticks; t++) {
        for (int p = 0; p < 2; p++) {
            const uint8_t codes[6] = {keys[p].right, keys[p].left, keys[p].up,
                                      keys[p].down,  keys[p].fall, keys[p].fast};
            if (next(4) == 0) {
                int key = (int)next(6);
                held[p][key] = !held[p][key];
                kbint(held[p][key] ? codes[key] : (uint8_t)(codes[key] | 0x80));
            }
        }
        typegamestat before[2] = {player[0].gamestat, player[1].gamestat};
        tick();
        for (int p = 0; p < 2; p++)
            if (before[p] == game_idle && player[p].gamestat == game_piece) pieces++;
    }
    outcome o{};
    for (int p = 0; p < 2; p++) {
        o.boards += board_totext(&player[p].board, 0) + "\n--\n";
        o.score[p] = player[p].score;
        o.gamestat[p] = player[p].gamestat;
        o.blocksonway[p] = player[p].blocksonway;
        o.x[p] = player[p].piece.shape.x;
        o.y[p] = player[p].piece.shape.y;
    }
    o.pieces = pieces;
    return o;
}

TEST_F(Board, TheSameSeedAndKeysGiveTheSameRun) {
    outcome a = playrun(2024, 7, 4000);
    outcome b = playrun(2024, 7, 4000);
    EXPECT_TRUE(a == b);
    EXPECT_GT(a.pieces, 40) << "the run played";
    EXPECT_NE(a.boards.find_first_not_of(".-\n"), std::string::npos) << "blocks were fixed";
    outcome c = playrun(2025, 7, 4000);
    EXPECT_FALSE(a == c) << "another seed plays another game";
}

} // namespace
