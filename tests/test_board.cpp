// The board's rules driven tick by tick on boards written as text: pieces, keys, landing and
// resting, lines and their countdowns, explosions and points, loose blocks, chains and the
// frozen blocks they send, slabs, the open floor, losing, and the determinism of a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/effects.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/kit.h"
#include "support/players.h"

namespace {

using namespace twoboards;

// The particles an explosion or a fall starts match their colours through the palette, so the
// surfaces and the colour table exist for the whole run (headless).
class Surfaces : public ::testing::Environment {
  public:
    void SetUp() override {
        // Headless mode is chosen before the graphics are set up, so no window is asked for. The
        // framework owns the registered object and calls SetUp once before the first test and
        // TearDown once after the last.
        startheadless();
        initgraphx();
    }
    void TearDown() override { endgraphx(); }
};
::testing::Environment *const surfaces = ::testing::AddGlobalTestEnvironment(new Surfaces);

// Feeds the key's code straight to the keyboard handler. The key then counts as held over any
// number of ticks until release sends the same code with its high bit set.
void press(uint8_t code) {
    kbint(code);
}
void release(uint8_t code) {
    // The cast is needed because the OR is done in int. A code of 0x4D, for example, goes in as
    // 0xCD.
    kbint((uint8_t)(code | 0x80));
}

// Puts a player's own piece (top block first) in column col with its top at pixel offset y.
void putpiece(typeplayer *p, const char *cells, int col, int y, int16_t speed = LSD) {
    // Every field that motion depends on is written by hand, so tick counts start from an exact
    // state. The fast speed hsd isn't set here and stays as setupplayer or an earlier step left
    // it.
    typepiece &pc = p->piece;
    for (int k = 0; k < 3; k++) pc.shape.blocks[0][k] = cell_fromchar(cells[k]);
    pc.shape.width = 1;
    pc.shape.height = 3;
    pc.shape.x = (int16_t)(col * BW);
    pc.shape.y = (int16_t)y;
    pc.status = piece_descending;
    // lsd is the speed the piece goes back to and dy the one it has now. Both get the same value,
    // so the piece moves at that speed from its first tick, with no acceleration.
    pc.lsd = speed;
    pc.dy = speed;
    pc.ay = 0;
    pc.phase = 0;
    pc.sticktime = 0;
    pc.rotateshift = 0;
    p->gamestat = game_piece;
}

// Reads the first column only, top block first, which is the order putpiece takes. It suits an
// ordinary piece, not a slab or a lifted group.
std::string piececells(const typepiece &pc) {
    std::string s;
    for (int k = 0; k < 3; k++) s += cell_char(pc.shape.blocks[0][k]);
    return s;
}

// The common start of the tests: two players on new boards, a fixed seed, the tick counter at 0
// and no key down. A test that needs both players calls setupplayer(1) again to bring the second
// one back into play.
class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        setupgeneralinfo();
        resetkeyboard();
        globalcounter = 0;
        // The seed is set before the players, so that any draw made while setting them up repeats
        // from run to run too.
        mysrand(12345);
        setupplayer(0);
        setupplayer(1);
        player[1].gamestat = game_over; // a player that lost is left alone: one board plays
    }
    void TearDown() override {
        // Keys, effects and flying power-ups live in globals that outlast the fixture. Left alone,
        // a held key or a running effect would carry over into the next test.
        resetkeyboard();
        removealleffects();
        deletelist(&generalinfo.flyingpower);
    }
    // References into the global array, so after another setupplayer(0) within a test p0 still
    // names the current player.
    typeplayer &p0 = player[0];
    typeplayer &p1 = player[1];
};

// ---------------------------------------------------------------- generation

TEST_F(Board, GenerateOneDrawsTheColourThenThePowerUp) {
    // For each colour count the expected blocks are worked out from the raw draws, then the
    // generator is seeded again and generateone must consume the same draws in the same order.
    for (int16_t n : {1, 4, 8, 14}) {
        SCOPED_TRACE(n);
        mysrand(777);
        std::vector<int> expect;
        for (int k = 0; k < 50; k++) {
            // The two initialisers run left to right, so r1 is the colour's draw and r2 the
            // power-up's. Written as operands of one expression, their order would not be fixed.
            int r1 = myrand(), r2 = myrand();
            int t = r2 * 10 / 32768;
            // Colour and power-up are packed into one number. With n = 8, r1 = 20000 gives colour
            // 160000 / 32768 = 4 and r2 = 10000 gives t = 3, so 4003 is expected. With r2 = 15000,
            // t is 4, which means no power-up, and 4255 is expected.
            expect.push_back(r1 * n / 32768 * 1000 + (t < 4 ? t : 255));
        }
        mysrand(777);
        for (int k = 0; k < 50; k++) {
            typeblock b{};
            // These two fields get values other than 0 so that the checks below can tell "left
            // alone" from "cleared".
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
    // Sixteen places, so that the frozen and the empty colour can be counted beside the fourteen
    // block colours.
    for (int k = 0; k < 4000; k++) {
        typeblock b{};
        generateone(&b, 16);
        seen[b.color]++;
    }
    EXPECT_EQ(seen[color_frozen], 0);
    EXPECT_EQ(seen[color_empty], 0);
    // 4000 draws over fourteen colours leave some hundreds for each if spread evenly, and the seed
    // is fixed, so a colour that is missing here is missing in every run.
    for (int c = 0; c < 14; c++) EXPECT_GT(seen[c], 0) << c;
}

TEST_F(Board, NextPieceComesFromThePreview) {
    for (int k = 0; k < 3; k++) p0.nextpiece[k] = cell_fromchar("012"[k]);
    // An arbitrary value that would show a reset of the phase.
    p0.piece.phase = 77;
    mysrand(99);
    typeblock refill[3];
    // The refill is predicted by drawing three blocks from seed 99 with the player's own colour
    // count. Seeding with 99 again makes generatenext repeat those draws, provided that it draws
    // nothing else before them.
    for (auto &b : refill) generateone(&b, p0.noofcolors);
    mysrand(99);
    generatenext(&p0);
    EXPECT_EQ(piececells(p0.piece), "012");
    for (int k = 0; k < 3; k++) EXPECT_EQ(p0.nextpiece[k].color, refill[k].color) << k;
    // The piece starts in column 4 with its top in row 5. It fills rows 5 to 7, the last hidden
    // rows, and row 8 is the first one that shows.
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
    // Speeds are in 1/1024 pixel per tick, and the phase keeps the fraction not yet moved. At
    // speed 300, four ticks make 1200: one pixel down and a phase of 176.
    putpiece(&p0, "012", 4, 60, 300);
    for (int n = 1; n <= 40; n++) {
        // The key goes down before tick 21 runs, so that tick already moves at HSD. The first
        // twenty ticks make 6000, which is 5 pixels and a phase of 880, and the fraction has to
        // survive the change of speed.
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

// One run of held keys. Tick 0 is the first tick after the keys go down, and releaseleft matters
// only when bothheld is set.
struct repeatcase {
    const char *name;
    bool bothheld;          // the left key is held too until tick `releaseleft`
    int releaseleft;        // tick before which the left key goes up
    std::vector<int> moves; // ticks at which the piece moves one column right
};
void PrintTo(const repeatcase &c, std::ostream *os) {
    *os << c.name;
}

class SidewaysRepeat : public Board, public ::testing::WithParamInterface<repeatcase> {};

TEST_P(SidewaysRepeat, MovesOnThePressThen22TicksLaterThenEvery3) {
    const repeatcase &c = GetParam();
    // At speed 10 the 61 ticks add up to 610, less than the 1024 of one pixel, so the piece stays
    // at its height and only the column can change.
    putpiece(&p0, "012", 4, 60, 10);
    press(keys[0].right);
    if (c.bothheld) press(keys[0].left);
    int col = 4;
    for (int t = 0; t <= 60; t++) {
        // Left goes up before the tick runs, so the waiting press of right acts in that same tick,
        // 30. The repeat delay then counts from there: 30 + 22 = 52, then 55 and 58.
        if (c.bothheld && t == c.releaseleft) release(keys[0].left);
        tick();
        // The column is followed on every tick, so a move that comes early, late or twice fails at
        // the tick where it happens.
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
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Board, ASidewaysMoveLooksOnlyAtTheRowOfTheLowestPixelLine) {
    // The piece is 36 pixels high. At offset 66 its lowest line is 101, in row 101 / 12 = 8. At 60
    // it is 95, in row 7.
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
        // A new player for each case takes away the piece that the last case may have moved.
        setupplayer(0);
        board_fromtext(&p0.board, W, H, {});
        p0.board.blocks[5][c.blockrow] = cell_fromchar('1');
        // Speed 0 holds the vertical offset still during the tick, so the row that is looked at is
        // the one meant.
        putpiece(&p0, "012", 4, c.y, 0);
        press(keys[0].right);
        tick();
        // The key has to go up, or the next case would start with a key that is held and not with
        // a new press.
        release(keys[0].right);
        EXPECT_EQ(p0.piece.shape.x, (c.moves ? 5 : 4) * BW);
    }
}

TEST_F(Board, CyclingMovesTheBlocksAndRunsTheAnimation) {
    // sign is the direction of the animation counter. Up moves the top block to the bottom, 012 to
    // 120, and counts upwards; down moves the bottom block to the top, 012 to 201, and counts
    // downwards.
    struct cyclecase {
        uint8_t key;
        const char *after;
        int sign;
    } cases[] = {{keys[0].up, "120", 1}, {keys[0].down, "201", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        setupplayer(0);
        // A known preview is needed because the piece that the first tick brings in is taken from
        // it.
        for (int k = 0; k < 3; k++) p0.nextpiece[k] = cell_fromchar("012"[k]);
        press(c.key); // pressed while no piece is moving: it waits for the next piece
        tick();
        ASSERT_EQ(p0.gamestat, game_piece);
        EXPECT_EQ(piececells(p0.piece), "012");
        // The second tick uses the press that was waiting. The blocks change places at once, and
        // rotateshift only tells the drawing how far the slide has got.
        tick();
        EXPECT_EQ(piececells(p0.piece), c.after);
        EXPECT_EQ(p0.piece.rotateshift, c.sign);
        // The tick above was the first of the animation, so 22 more bring the counter to 23. The
        // 24th, 2 x 12, sets it back to 0.
        for (int k = 2; k <= 23; k++) tick();
        EXPECT_EQ(p0.piece.rotateshift, 23 * c.sign);
        tick();
        EXPECT_EQ(p0.piece.rotateshift, 0) << "the animation lasts 2 x blockheight ticks";
        // Release and one more tick let the keyboard state settle before the other key's case
        // starts.
        release(c.key);
        tick();
    }
}

// One landing with at most one key press during the rest. Offsets are in pixels: 228 is row 19,
// one row above the resting place on an empty floor, and 216 is row 18.
struct restcase {
    const char *name;
    const char *bottom;   // the row above the floor
    int starty;           // the piece's first pixel offset
    uint8_t key;          // pressed 30 ticks into the rest (0: none)
    int touches;          // touch-downs from descent
    int restcol, restrow; // where the piece's top block is fixed
    const char *fixed;    // the piece's cells as they land, top first
};
void PrintTo(const restcase &c, std::ostream *os) {
    *os << c.name;
}

class Resting : public Board, public ::testing::WithParamInterface<restcase> {};

TEST_P(Resting, APieceIsFixed70TicksAfterItLastTouchedDown) {
    const restcase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.bottom});
    // Speed 1024 is exactly one pixel per tick, so the piece comes down the missing row in a dozen
    // ticks with no fraction left over.
    putpiece(&p0, "012", 4, c.starty, 1024);
    int touches = 0, firsttouch = -1, lasttouch = -1, fixtick = -1;
    // The loop ends as soon as the piece is fixed. The limit of 400 only keeps a piece that never
    // lands from hanging the run, and the check on fixtick then fails.
    for (int t = 0; t < 400 && fixtick < 0; t++) {
        // The key is down for one tick, 30 ticks after the first touch, so it moves or cycles the
        // piece once, well inside the rest and before any repeat can start.
        if (firsttouch >= 0 && t == firsttouch + 30 && c.key != 0) press(c.key);
        if (firsttouch >= 0 && t == firsttouch + 31 && c.key != 0) release(c.key);
        typepiecestatus before = p0.piece.status;
        tick();
        // A touch-down is a change from descending to sticking within one tick, which is why the
        // status is read before the tick as well. Ticks spent sticking are not counted again.
        if (before == piece_descending && p0.piece.status == piece_sticking) {
            touches++;
            lasttouch = t;
            if (firsttouch < 0) firsttouch = t;
        }
        // The three colours make no line in these cases and nothing hangs loose, so the player
        // going idle marks the end of the rest.
        if (p0.gamestat == game_idle) fixtick = t;
    }
    ASSERT_GE(fixtick, 0);
    EXPECT_EQ(touches, c.touches);
    // The time runs from the last touch. In the case with the gap the piece first rests on the 3,
    // slides off it, comes down one more row and only then starts the 70 ticks that count.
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
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Board, ADroppedPieceAcceleratesAndIsFixedOnTheTickItLands) {
    putpiece(&p0, "012", 4, 60);
    // The key is never released here: one press is enough to put the piece into its fall.
    press(keys[0].fall);
    int prevy = 60;
    for (int n = 1; n < 200; n++) {
        tick();
        // Looked at before the status and speed checks, because on the landing tick the piece is
        // no longer falling.
        if (p0.gamestat == game_idle) {
            // Offset 240 is row 20, where the piece ends. Being above it one tick earlier shows
            // that a dropped piece gets no 70 ticks of rest.
            EXPECT_LT(prevy, 240) << "still in the air the tick before";
            EXPECT_EQ(board_totext(&p0.board, 20), "....0....\n....1....\n....2....");
            return;
        }
        ASSERT_EQ(p0.piece.status, piece_falling) << "tick " << n;
        // The speed grows by FA on each tick, the first one included, until MAXSPEED holds it.
        ASSERT_EQ(p0.piece.dy, std::min(LSD + n * FA, (int)MAXSPEED)) << "tick " << n;
        prevy = p0.piece.shape.y;
    }
    FAIL() << "the dropped piece never landed";
}

// ---------------------------------------------------------------- lines

// Countdowns as letters: '.' idle, A 25 (forward), B 32 (centre), C 39 (backward).
std::string countdowns(const typeboard *b, int fromrow) {
    // Gives the text the layout of board_totext, rows from the top with a line break between them,
    // so that a failed comparison prints as a picture.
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
                // A countdown other than the four known ones becomes a mark that no expected text
                // contains, so it fails in a way that can be seen.
                s += '?';
            }
        }
    }
    return s;
}

// marks gives the expected countdown of each cell of the bottom three rows, in the letters of
// countdowns.
struct linecase {
    const char *name;
    std::vector<const char *> rows; // bottom three rows
    const char *marks;
};
void PrintTo(const linecase &c, std::ostream *os) {
    *os << c.name;
}

class Lines : public Board, public ::testing::WithParamInterface<linecase> {};

TEST_P(Lines, MarkTheirCellsWithStaggeredCountdowns) {
    const linecase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.rows[0], c.rows[1], c.rows[2]});
    std::string before = board_totext(&p0.board, 0);
    int16_t found = columns_check(&p0.board);
    EXPECT_EQ(countdowns(&p0.board, H - 3), c.marks);
    // The result must be 1 just when something is marked. The expected value comes from the text:
    // a character other than a dot or a line break means that a line was found.
    EXPECT_EQ(found, std::string(c.marks).find_first_not_of(".\n") != std::string::npos);
    EXPECT_EQ(board_totext(&p0.board, 0), before) << "marking changes no colour";
}

// For 1111, the line from column 0 writes C, B, A into columns 0 to 2. The line from column 1 then
// writes C, B, A over columns 1 to 3, which leaves C, C, B, A. In the crossing case both lines
// give the shared cell a B, so their order doesn't matter there.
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
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Board, LinesInTheHiddenRowsMatchToo) {
    board_fromtext(&p0.board, W, H, {});
    // Rows 0 to 2 lie far above the visible field, which starts at row 8. The top cell is the
    // backward end of an upright line, hence 39 at the top and 25 at the bottom.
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
    // Only cells filled at the start are timed, so a cell that was empty all along keeps its -1.
    for (int i = 0; i < W; i++) filled[i] = p->board.blocks[i][H - 1].color != color_empty;
    columns_check(&p->board);
    // The state and the chain level are set by hand, which skips the landing of a piece. The
    // countdowns that columns_check left in the cells are what the ticks then work off.
    p->gamestat = game_collapsing;
    p->avalanchlevel = level;
    // Counting from 1 makes t the number of ticks run so far: a cell with countdown 25 is seen
    // empty at t = 25. The loop adds one more after the last tick, so the total handed back is t -
    // 1.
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
    // The marks are C, C, C, B, A, so the cells empty after 39, 39, 39, 32 and 25 ticks. At chain
    // level 1 a block earns 2 x 5 = 10 points, 50 for the five.
    EXPECT_EQ(emptied, (std::vector<int>{39, 39, 39, 32, 25, -1, -1, -1, -1}));
    EXPECT_EQ(ticks, 40) << "the tick after the last explosion ends the collapse";
    EXPECT_EQ(p0.score, 50u);
    EXPECT_EQ(p0.avalanchlevel, 0);
}

TEST_F(Board, EachBlockScoresTwiceFiveToTheChainLevel) {
    // Three blocks earn 3 x 2 x 5^level: 6, 30, 150 and 750 for levels 0 to 3. At level 20 the
    // power no longer fits in 32 bits, so the result must be held at 999999999 and not wrap. The
    // last case reaches the same limit by addition, 999999990 + 150.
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
    // The two lines have six cells between them but share one. A block that scored once per line
    // would give 60, not 50.
    board_fromtext(&p0.board, W, H, {"...4.....", "..444....", "...4....."});
    int ticks;
    collapse(&p0, 1, &ticks);
    EXPECT_EQ(p0.score, 50u);
    // Nobody has played on the second player's board in this test, so its text serves as the
    // picture of an empty one.
    EXPECT_EQ(board_totext(&p0.board, 0), board_totext(&player[1].board, 0)) << "all gone";
}

TEST_F(Board, AnExplosionDestroysTheFrozenBlocksBesideItButNotTheFloor) {
    // The three 1s touch five frozen blocks. Those at both ends and the one above the middle are
    // side neighbours and go. The two in the corners of the upper row touch only diagonally, stay,
    // and then drop one row.
    board_fromtext(&p0.board, W, H, {"#.#.#....", "#111#...."});
    int ticks;
    collapse(&p0, 1, &ticks);
    EXPECT_EQ(p0.score, 30u) << "frozen blocks earn nothing";
    // The side neighbours are gone; the two diagonal ones fell onto the floor as a group.
    EXPECT_EQ(board_totext(&p0.board, H - 2), ".........\n#...#....");
    // Row H, just below the last playing row, holds the floor as frozen cells. The untouchable
    // flag has to keep them from being destroyed like other frozen blocks, or the blocks above
    // would lose their support.
    for (int i = 0; i < W; i++) {
        EXPECT_EQ(p0.board.blocks[i][H].color, color_frozen) << i;
        EXPECT_EQ(p0.board.blocks[i][H].untouchable, 1u) << i;
    }
}

// ---------------------------------------------------------------- loose blocks

struct loosecase {
    // One call of completefalling. shape is the text of the box that was lifted, with dots for its
    // gaps, and x and y are the pixel offset of that box within the board.
    const char *name;
    std::vector<const char *> rows; // bottom four rows
    const char *floor;
    const char *left;  // the board's bottom four rows afterwards
    const char *shape; // the lifted group ("" when nothing was loose)
    int x, y;          // the group's pixel offset
};
void PrintTo(const loosecase &c, std::ostream *os) {
    *os << c.name;
}

class Loose : public Board, public ::testing::WithParamInterface<loosecase> {};

TEST_P(Loose, LooseBlocksAreLiftedAsOneGroup) {
    const loosecase &c = GetParam();
    board_fromtext(&p0.board, W, H, {c.rows[0], c.rows[1], c.rows[2], c.rows[3]}, c.floor);
    p0.piece.shape.blocks[0][0] = cell_fromchar('5'); // what the last piece left behind
    // Whatever has nothing under it is taken off the board and put into the piece, which then
    // falls like a dropped one. The result says whether there was anything to lift.
    int16_t lifted = completefalling(&p0.piece, &p0.board);
    EXPECT_EQ(board_totext(&p0.board, H - 4), c.left);
    if (*c.shape == '\0') {
        EXPECT_EQ(lifted, 0);
        // With nothing to lift, the block left over from the last piece must go, or it could be
        // taken for a falling block.
        EXPECT_EQ(p0.piece.shape.blocks[0][0].color, color_empty) << "the piece is cleared";
        return;
    }
    ASSERT_EQ(lifted, 1);
    EXPECT_EQ(board_totext(&p0.piece.shape, 0), c.shape);
    EXPECT_EQ(p0.piece.shape.x, c.x);
    EXPECT_EQ(p0.piece.shape.y, c.y);
    EXPECT_EQ(p0.piece.status, piece_falling);
    // A lifted group starts at the slow speed and gains FA per tick, unlike a slab, which starts
    // from rest.
    EXPECT_EQ(p0.piece.dy, LSD);
    EXPECT_EQ(p0.piece.ay, FA);
}

// The four texts are rows 19 to 22, so the 1 in the second text of the hanging case starts at row
// 20. In the box case the loose cells span columns 0 to 2 and rows 19 to 21, while the 2 in the
// bottom row stands on the floor and stays.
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
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Board, BlocksHangingInTheHiddenRowsFallToo) {
    board_fromtext(&p0.board, W, H, {"...1....."});
    // The 1 on the floor stays and only the 2 in row 2 is lifted, so the search for loose blocks
    // has to start at the top of the array and not at the first visible row.
    p0.board.blocks[3][2] = cell_fromchar('2');
    ASSERT_EQ(completefalling(&p0.piece, &p0.board), 1);
    EXPECT_EQ(p0.piece.shape.y, 2 * BH);
    EXPECT_EQ(p0.piece.shape.x, 3 * BW);
    EXPECT_EQ(board_totext(&p0.piece.shape, 0), "2");
}

TEST_F(Board, AnOpenFloorDrainsAPieceRowByRow) {
    board_fromtext(&p0.board, W, H, {}, "........_");
    // At speed 3000 the piece moves less than three pixels in a tick, so it cannot pass a whole
    // row of 12 between two looks at its height.
    putpiece(&p0, "012", 8, 60, 3000);
    std::vector<int> heights;
    int16_t r = 0;
    for (int t = 0; t < 1000 && r == 0; t++) {
        // The piece is updated directly, without the player's turn around it. The result stays 0
        // while the piece is under way and becomes 1 when nothing of it is left.
        r = piece_update(&p0);
        // A height is noted only when it changes, so the list shows the order in which rows leave:
        // the lowest goes first, and the piece ends with height 0.
        if (heights.empty() || heights.back() != p0.piece.shape.height)
            heights.push_back(p0.piece.shape.height);
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(heights, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(board_totext(&p0.board, 0), board_totext(&player[1].board, 0)) << "nothing stayed";
    // The hole has to stay open after blocks have passed through it.
    EXPECT_EQ(p0.board.blocks[8][H].color, color_empty);
}

// ---------------------------------------------------------------- chains

TEST_F(Board, AChainMultipliesThePointsAndSendsFrozenBlocks) {
    // The dropped piece completes 111; its 3 then makes 222 fall into line, then 333.
    board_fromtext(&p0.board, W, H, {".33......", ".22......", "211......"});
    // The piece lands as 5, 3, 1 in column 3, and its 1 makes the bottom row 2111. When the 1s go,
    // everything above drops a row and the bottom row reads 2223. When the 2s go, it reads .333,
    // and when those go the 5 comes down to the floor.
    putpiece(&p0, "531", 3, 60);
    press(keys[0].fall);
    setupplayer(1);
    // At speed 20 the receiver's piece moves less than 40 pixels in 2000 ticks, so it doesn't land
    // by itself and its turn ends only where the test ends it.
    putpiece(&p1, "012", 4, 60, 20); // the receiver's own slow piece

    struct step {
        uint16_t level;
        uint32_t score;
    };
    // A step is noted when the chain level changes, with the score reached by then. The list thus
    // shows what the step before had earned.
    std::vector<step> steps;
    // Starts with the 0 that the receiver owes at first, so that back() exists and only real
    // changes are added.
    std::vector<int> sent{0};
    bool spawnedwhilelocked = false;
    int t = 0;
    for (; t < 2000; t++) {
        // Read before the tick, for comparison with the level after it.
        uint16_t level = p0.avalanchlevel;
        tick();
        if (p0.avalanchlevel != level) steps.push_back({p0.avalanchlevel, p0.score});
        if (p1.blocksonway != sent.back()) {
            sent.push_back(p1.blocksonway);
            EXPECT_EQ(p1.onwaylock, 1) << "the receiver holds them while the chain runs";
            // True once, at the first delivery. The receiver is made idle while the sender's chain
            // is still running, which is the one moment when the lock has to hold.
            if (sent.size() == 2) {
                // The receiver's turn ends now: it gets a new piece, not the blocks.
                p1.gamestat = game_idle;
                // An extra tick inside the loop. It moves the sender's chain on as well as giving
                // the receiver its new piece.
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
    // A step at level n sends 2^n blocks from level 2 on: 4 for the second step and 8 for the
    // third, 12 in all.
    EXPECT_EQ(sent, (std::vector<int>{0, 4, 12})) << "nothing for the first step, then 4, 8";
    EXPECT_EQ(board_totext(&p0.board, H - 2), ".........\n...5.....");

    // The sender's turn is over: at the receiver's next idle tick the blocks arrive.
    EXPECT_EQ(p1.onwaylock, 0);
    p1.gamestat = game_idle;
    tick();
    EXPECT_EQ(p1.gamestat, game_piece);
    // Twelve blocks are one full row of nine and three more, so the slab is as wide as the board
    // and two rows high, and nothing is left waiting.
    EXPECT_EQ(p1.piece.shape.width, W);
    EXPECT_EQ(p1.piece.shape.height, 2);
    EXPECT_EQ(p1.blocksonway, 0);
}

// 2 to the chain level is a 16-bit number: from level 15 on it would wrap to a negative count
// or to none, and a negative count would bring in a full slab at every idle tick for ever. The
// count stays in 0..32767 instead.
TEST_F(Board, FrozenBlocksSentAtAnyChainLevelStayInRange) {
    // owed is what the receiver already has waiting. Level 14 adds 16384: on top of 0 it fits, but
    // 16384 + 20000 = 36384 doesn't and is held at 32767. From level 15 on the power alone is past
    // the limit.
    const struct {
        uint16_t level;
        int16_t owed, after;
    } cases[] = {{2, 0, 4},      {14, 0, 16384},    {14, 20000, 32767},
                 {15, 0, 32767}, {16, 7, 32767},    {17, 0, 32767},
                 {40, 0, 32767}, {65535, 0, 32767}, {3, 32767, 32767}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "chain level " << c.level << ", " << c.owed);
        setupplayer(0);
        setupplayer(1);
        p0.gamestat = game_collapsing; // no cell counts down: the step is over at once
        p0.avalanchlevel = c.level;
        p1.blocksonway = c.owed;
        // Called directly, so that just this player's step runs and the receiver's count is seen
        // before anything is taken from it.
        player_update(&p0);
        EXPECT_EQ(p1.blocksonway, c.after);
        EXPECT_EQ(p0.gamestat, game_idle);
        // The receiver takes them slab by slab: the count only ever comes down.
        p1.onwaylock = 0;
        // A few slabs are enough to show the direction. A slab takes 45 blocks at most, so a count
        // of 32767 would need hundreds of them to run out.
        for (int slab = 0; slab < 3 && p1.blocksonway != 0; slab++) {
            int16_t before = p1.blocksonway;
            player_blockfall(&p1);
            EXPECT_GE(p1.blocksonway, 0);
            EXPECT_LT(p1.blocksonway, before);
        }
    }
}

// ---------------------------------------------------------------- slabs

struct slabcase {
    // One arrival. waiting is the count before it; height, row0 and left are what the slab and the
    // count must be after it.
    int16_t waiting;
    int height;   // rows of the slab
    int row0;     // frozen blocks in its top row (rows below it are full)
    int16_t left; // blocks still waiting
};
void PrintTo(const slabcase &c, std::ostream *os) {
    *os << c.waiting << " waiting";
}

class Slabs : public Board, public ::testing::WithParamInterface<slabcase> {};

TEST_P(Slabs, WaitingBlocksArriveAsFullRowsUnderAPartialOne) {
    const slabcase &c = GetParam();
    p0.blocksonway = c.waiting;
    p0.gamestat = game_idle;
    // Below 45 the slab has waiting / 9 + 1 rows with waiting % 9 blocks in the top one: 12 gives
    // two rows with 3 on top. From 45 on it is five full rows, so 50 leaves 5 waiting.
    player_blockfall(&p0);
    typepiece &pc = p0.piece;
    EXPECT_EQ(p0.gamestat, game_piece);
    EXPECT_EQ(pc.status, piece_falling);
    EXPECT_EQ(pc.shape.width, W);
    EXPECT_EQ(pc.shape.height, c.height);
    EXPECT_EQ(pc.shape.x, 0);
    EXPECT_EQ(pc.shape.y, -c.height * BH) << "wholly above row 0";
    // The slab starts from rest and gains FA per tick, so it comes in slowly from above the board.
    EXPECT_EQ(pc.dy, 0);
    EXPECT_EQ(pc.ay, FA);
    std::string text = board_totext(&pc.shape, 0);
    // The first W characters of the text are the top row. Its columns are drawn at random, so the
    // blocks are counted and not compared by place. Later rows start at j x (W + 1) because of the
    // line breaks.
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
        // The columns still free, from left to right. A draw is an index into this list and not a
        // column: if the first two draws are both 2, they take columns 2 and 3, since 2 has left
        // the list by then.
        std::vector<int> freecols{0, 1, 2, 3, 4, 5, 6, 7, 8};
        std::string expect(W, '.');
        mysrand(seed);
        for (int k = 0; k < 5; k++) {
            int n = randomdraw((int32_t)freecols.size());
            // The column is read before it is removed, as the index names another column
            // afterwards.
            expect[freecols[n]] = '#';
            freecols.erase(freecols.begin() + n);
        }
        // The same seed again, so player_blockfall sees the same draws. Any other draw it made
        // before placing the blocks would shift them all.
        mysrand(seed);
        p0.blocksonway = 5;
        player_blockfall(&p0);
        EXPECT_EQ(board_totext(&p0.piece.shape, 0), expect);
    }
}

TEST_F(Board, AnOpponentOwing200OrMoreIsRaisedTo1000) {
    // 199 is just below the limit and stays. That 200 and 999 both end at 1000 shows that the
    // count is set to that value and not added to.
    for (auto [owed, after] : {std::pair<int16_t, int16_t>{199, 199}, {200, 1000}, {999, 1000}}) {
        SCOPED_TRACE(owed);
        p1.blocksonway = owed;
        // The player whose slab arrives is the first one, while the count that is raised belongs
        // to the other.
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
    // The holes in the upper row are random, so the row is kept as text while the slab is still
    // above the board. A full row of frozen blocks is no line, so both rows must still be there
    // after the landing.
    std::string top = board_totext(&p0.piece.shape, 0).substr(0, W);
    for (int t = 0; t < 500 && p0.gamestat == game_piece; t++) tick();
    EXPECT_EQ(board_totext(&p0.board, H - 2), top + "\n#########");
    EXPECT_EQ(p0.blocksonway, 0);
}

// ---------------------------------------------------------------- losing, speed, turns

TEST_F(Board, APlayerLosesOnlyWhenAPieceOrSlabIsDue) {
    // Losing has to come in the same way whether a new piece or a slab of waiting blocks is next.
    for (int16_t waiting : {0, 5}) {
        SCOPED_TRACE(waiting);
        setupplayer(0);
        // Column 4 full up to the spawn cell, no lines anywhere.
        board_fromtext(&p0.board, W, H,
                       {"....0....", "....1....", "....0....", "....1....", "....0....",
                        "....1....", "....0....", "....1....", "....0....", "....1....",
                        "....0....", "....1....", "....0....", "....1....", "....0...."});
        // The piece is dropped in column 0, away from the column that is full. It lands as usual,
        // so this turn ends without a loss and the next tick is the one that decides.
        putpiece(&p0, "123", 0, 60);
        press(keys[0].fall);
        int t = 0;
        while (p0.gamestat == game_piece && t++ < 200) tick();
        release(keys[0].fall);
        ASSERT_EQ(p0.gamestat, game_idle) << "the piece landed; nothing is due yet";
        // Set only after the landing, so the two cases are the same up to the tick on which
        // something is due.
        p0.blocksonway = waiting;
        tick();
        EXPECT_EQ(p0.gamestat, game_over);
        int16_t over = p0.piece.shape.x;
        tick();
        EXPECT_EQ(p0.piece.shape.x, over) << "a player that lost is left alone";
    }
}

TEST_F(Board, DescentSpeedsRiseAtTicks5000And10000) {
    // Both speeds rise by 500 at the two ticks and at no other, not even at 15000. In the last
    // case 11000 + 500 and 11200 + 500 both have to end at MAXSPEED.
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
        // Comes before the two speeds are set, because putpiece writes lsd itself. It also puts
        // back the piece that the last case moved.
        putpiece(&p0, "012", 4, 60);
        p0.piece.lsd = c.lsd;
        p0.piece.hsd = c.hsd;
        // One less than the tick that is meant, since the tick counts up before it compares.
        globalcounter = c.counter - 1;
        tick();
        EXPECT_EQ(p0.piece.lsd, c.expectlsd);
        EXPECT_EQ(p0.piece.hsd, c.expecthsd);
    }
}

TEST_F(Board, TheEndOfATurnEmptiesRows0To4) {
    board_fromtext(&p0.board, W, H, {});
    // The column is filled from row 0 to the floor with alternating colours: no line can form and
    // nothing hangs loose, so only the clean-up at the end of the turn can change it.
    for (int j = 0; j < H; j++) p0.board.blocks[0][j] = cell_fromchar(j % 2 ? '1' : '0');
    // Dropped in column 8, where it can't touch or match the filled column.
    putpiece(&p0, "123", 8, 60);
    press(keys[0].fall);
    for (int t = 0; t < 200 && p0.gamestat == game_piece; t++) tick();
    ASSERT_EQ(p0.gamestat, game_idle);
    // Rows 5 to 7 are hidden too but have to keep their blocks; just the top five rows are
    // emptied.
    for (int j = 0; j < H; j++)
        EXPECT_EQ(p0.board.blocks[0][j].color, j < 5 ? (unsigned)color_empty : (j % 2 ? 1u : 0u))
            << j;
}

// ---------------------------------------------------------------- determinism

struct outcome {
    // What is compared at the end of a run: both boards as text, the scores, states, waiting
    // blocks and piece offsets of both players, and the number of pieces that came in.
    std::string boards;
    uint32_t score[2];
    int16_t gamestat[2], blocksonway[2], x[2], y[2];
    int pieces;
    bool operator==(const outcome &o) const {
        // The arrays are compared one by one and not the whole struct with one memcmp, since a
        // string holds a pointer and padding bytes have no fixed value.
        return boards == o.boards && memcmp(score, o.score, sizeof score) == 0 &&
               memcmp(gamestat, o.gamestat, sizeof gamestat) == 0 &&
               memcmp(blocksonway, o.blocksonway, sizeof blocksonway) == 0 &&
               memcmp(x, o.x, sizeof x) == 0 && memcmp(y, o.y, sizeof y) == 0 && pieces == o.pieces;
    }
};

// Random key bytes for both players from a generator of their own (the game's is left alone):
// each tick, with a chance of 1 in `odds` per player, one of its six keys goes down or up.
struct randomkeys {
    uint32_t state;
    // Whether each key is down now, so that a chosen key changes to its other state and the
    // handler never gets two presses of one key in a row.
    bool held[2][6] = {};
    uint32_t next(uint32_t n) {
        // A linear congruential step modulo 2^32. The lowest bits of such a generator repeat after
        // very few steps, so the result is taken from the bits above the lowest eight.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    void deliver(uint32_t odds) {
        for (int p = 0; p < 2; p++) {
            const uint8_t codes[6] = {keys[p].right, keys[p].left, keys[p].up,
                                      keys[p].down,  keys[p].fall, keys[p].fast};
            // One draw decides whether this player's keys change, and the second is made only if
            // they do. How many draws a tick takes varies, yet it follows from the state alone, so
            // a run can be repeated.
            if (next(odds) != 0) continue;
            int key = (int)next(6);
            held[p][key] = !held[p][key];
            kbint(held[p][key] ? codes[key] : (uint8_t)(codes[key] | 0x80));
        }
    }
};

// A whole two-player run from a seed with random key bytes on both boards.
outcome playrun(uint32_t seed, uint32_t keyseed, int ticks) {
    // Effects and flying power-ups from an earlier run go first, while generalinfo still holds its
    // list. A second run in the same test would otherwise not start like the first.
    removealleffects();
    deletelist(&generalinfo.flyingpower);
    setupgeneralinfo();
    resetkeyboard();
    globalcounter = 0;
    mysrand(seed);
    setupplayer(0);
    setupplayer(1);
    // Only the state is given; the held flags take their default of false, which fits the keyboard
    // just reset.
    randomkeys input{keyseed};
    int pieces = 0;
    for (int t = 0; t < ticks; t++) {
        input.deliver(4);
        typegamestat before[2] = {player[0].gamestat, player[1].gamestat};
        tick();
        // A turn from idle to a moving piece within one tick counts as one arrival. A slab counts
        // as well, since it puts the player into the same state.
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
    // Two runs in which nothing happened would be equal too, so the number of pieces and the
    // blocks on the boards have to show that a game took place.
    EXPECT_GT(a.pieces, 40) << "the run played";
    EXPECT_NE(a.boards.find_first_not_of(".-\n"), std::string::npos) << "blocks were fixed";
    // The key bytes are the same as before, so the difference must come from the game's own
    // generator. The 4000 ticks end before the first rise in speed at tick 5000.
    outcome c = playrun(2025, 7, 4000);
    EXPECT_FALSE(a == c) << "another seed plays another game";
}

// ---------------------------------------------------------------- drawing

// A synthetic image set of solid pictures, so that every expected pixel is known:
// block (c, mask) 100 + 16c + mask, joint overlay 40 + c, power-up 60 + t (its top-left pixel
// transparent), frozen pictures 70..72, infinity 80, loser 90, winner 91, top edge 30, bottom
// edge 31, spell icons 20 + kind, meter gradient 170 + line.
constexpr uint8_t MASKED = 255, BLANK = 7;

// Makes a still picture as a ring holding one frame. With a rowstep each row gets its own colour,
// which shows where a picture was cut. The buffer comes from mymalloc and is given back when the
// image is deleted.
typenode *solidimage(int w, int h, uint8_t colour, int rowstep = 0) {
    typeframe frame{};
    // The size goes in as 16 bits, so w x h must stay below 65536; the largest picture here is 30
    // x 10.
    frame.buffer = (uint8_t *)mymalloc((uint16_t)(w * h));
    for (int r = 0; r < h; r++) memset(frame.buffer + r * w, colour + r * rowstep, (size_t)w);
    typenode *head = nullptr;
    addnodecircle(&frame, &head, (int16_t)sizeof frame);
    return head;
}

// The pixels of the frame that is current now, row by row without gaps. The image must not be
// null.
uint8_t *pixels(typenode *image) {
    return ((typeframe *)image->current)->buffer;
}

// Kept for the whole run, as testpalette hands out its address. The image set tests write the same
// colours into their sheet.
typecolor palette[256];

// Colours with no grey among the picture indices, and exact white, blue, grey and black, so
// that the named colours are known and distinct.
const typecolor *testpalette() {
    for (int k = 0; k < 256; k++) palette[k] = {(uint8_t)k, (uint8_t)(k * 3 % 200), 100};
    // These replace entries the loop has just filled, so they come after it. They lie above the
    // picture values, the highest of which is the meter's 170 + 49 = 219.
    palette[250] = {255, 255, 255};
    palette[251] = {0, 0, 255};
    palette[252] = {64, 64, 64};
    palette[253] = {0, 0, 0};
    palette[255] = {200, 0, 200};
    return palette;
}

// Adds the synthetic pictures, the board picture and a blank surface to the two players. TearDown
// frees them all and compares the allocation count, so a leak in the drawing or in the image code
// makes the test that caused it fail.
class Drawing : public Board {
  protected:
    void SetUp() override {
        Board::SetUp();
        // Taken after the base setup and before the first picture, so the difference at the end
        // covers just what this fixture and its test allocated.
        before = allocation;
        set_palettes(testpalette());
        typegeneralinfo &g = generalinfo;
        for (int c = 0; c < 4; c++) {
            for (int m = 0; m < 16; m++)
                g.block_images[c][m] = solidimage(BW, BH, 100 + 16 * c + m);
            g.block_talyeesa[c] = solidimage(4, 4, 40 + c);
        }
        for (int t = 0; t < 4; t++) {
            // The picture is plain apart from one masked pixel in its corner, which must let the
            // block under it show.
            g.powerup_images[t] = solidimage(4, 4, 60 + t);
            pixels(g.powerup_images[t])[0] = MASKED;
        }
        for (int k = 0; k < 3; k++) g.frozen_image[k] = solidimage(BW, BH, 70 + k);
        for (int k = 0; k < 5; k++) g.spell_images[k] = solidimage(12, 8, 20 + k);
        g.infinity_image = solidimage(20, 8, 80);
        g.loser_word = solidimage(30, 10, 90);
        g.winner_word = solidimage(30, 10, 91);
        g.border_top = solidimage(BW, 4, 30);
        g.border_bottom = solidimage(BW, 4, 31);
        // The sizes are given beside the pictures and must agree with them, as no image file is
        // loaded here to set them.
        g.talyeesawidth = g.talyeesaheight = 4;
        g.powerupwidth = g.powerupheight = 4;
        g.infinitywidth = 20;
        g.infinityheight = 8;
        g.loser_width = g.winner_width = 30;
        g.loser_height = g.winner_height = 10;
        g.masked_color = MASKED;
        g.meterwidth = 5;
        g.meterheight = 50;
        // A hundred entries hold the 50-step gradient twice, one colour per line of the meter.
        for (int h = 0; h < 100; h++) g.metercolors[h] = (uint8_t)(170 + h % 50);
        // A checkerboard of 5 and 6: an erased area copied back one pixel off would have the two
        // swapped and be noticed. No picture uses either value.
        for (int x = 0; x < 320; x++)
            for (int y = 0; y < 200; y++) background[y * 320 + x] = (uint8_t)(5 + (x + y) % 2);
        g.boardandborder = (uint8_t *)mymalloc(64000);
        g.patch = (uint8_t *)mymalloc(BW * BH);
        // The board picture starts as the bare background, the same start that matchesfullredraw
        // gives its own copy.
        memcpy(g.boardandborder, background, 64000);
        memset(surface, BLANK, sizeof surface);
    }
    void TearDown() override {
        deleteimages();
        myfree(generalinfo.boardandborder);
        myfree(generalinfo.patch);
        // generalinfo outlives the fixture, so the pointers are cleared together with the buffers.
        generalinfo.boardandborder = generalinfo.patch = nullptr;
        Board::TearDown();
        // The check stands after the base TearDown, because effects and flying power-ups still in
        // their lists count as allocated too.
        EXPECT_EQ(allocation, before) << "every picture and buffer is freed";
    }
    uint8_t at(int x, int y) const { return surface[y * 320 + x]; }
    static uint8_t picture(int x, int y) { return generalinfo.boardandborder[y * 320 + x]; }
    // What transparentpset makes of colour over under.
    static uint8_t blend(uint8_t under, uint8_t colour, uint8_t transparency) {
        // The blend is worked out by the game's own routine on one pixel of a full-size surface,
        // so an expected value follows the palette and isn't a number copied in here.
        static uint8_t scratch[64000];
        scratch[0] = under;
        transparentpset(0, 0, colour, transparency, scratch);
        return scratch[0];
    }
    // The board's visible field in the board picture equals a full redraw of the board.
    ::testing::AssertionResult matchesfullredraw(typeboard *board) {
        static uint8_t redraw[64000];
        memcpy(redraw, background, sizeof redraw);
        board_draw(board, redraw);
        // Starts at row 8, the first that shows, and stays inside the columns of the board. The
        // frame around the field is not compared.
        for (int y = board->y + 8 * BH; y < board->y + board->height * BH; y++)
            for (int x = board->x; x < board->x + board->width * BW; x++)
                if (redraw[y * 320 + x] != picture(x, y))
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is " << (int)picture(x, y)
                           << ", a full redraw makes it " << (int)redraw[y * 320 + x];
        return ::testing::AssertionSuccess();
    }
    // Links every visible cell as a landing does.
    static void linkall(typeboard *board) {
        // Goes column by column from the top, and from row 8 only. A test that needs a hidden cell
        // linked calls block_setimage for it.
        for (int16_t i = 0; i < board->width; i++)
            for (int16_t j = 8; j < board->height; j++) block_setimage(i, j, board);
    }
    int32_t before = 0;
    uint8_t surface[64000];
};

TEST_F(Drawing, ACellIsItsBlockPictureWithItsOverlayAndPowerUp) {
    typeblock plain = cell_fromchar('1');
    plain.image = 5;
    typeblock joint = plain;
    joint.melayes = 1;
    typeblock power = plain;
    power.powerup = 2;
    // Mask 5 of colour 1 is picture 100 + 16 + 5 = 121. The overlay is 4 x 4 and centred on the
    // cell's top-left corner, so it covers offsets -2 to 1, and (2, 2) shows the block again. The
    // power-up starts at the corner itself, where its first pixel is masked.
    struct pixelcase {
        const char *name;
        typeblock cell;
        int dx, dy; // from the cell's corner at (50, 50)
        uint8_t expect;
    } cases[] = {
        {"block", plain, 5, 5, 100 + 16 + 5},
        {"block corner", plain, 0, 0, 100 + 16 + 5},
        {"overlay over the neighbours", joint, -2, -2, 41},
        {"overlay over the cell", joint, 1, 1, 41},
        {"past the overlay", joint, 2, 2, 100 + 16 + 5},
        {"power-up", power, 1, 1, 62},
        {"power-up's transparent pixel", power, 0, 0, 100 + 16 + 5},
        {"frozen", cell_fromchar('#'), 3, 3, blend(BLANK, 71, 65)},
        {"empty", cell_fromchar('.'), 3, 3, BLANK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(surface, BLANK, sizeof surface);
        block_draw(50, 50, c.cell, surface);
        EXPECT_EQ(at(50 + c.dx, 50 + c.dy), c.expect);
        // The first pixel diagonally past the cell, which a picture drawn one row and one column
        // too large would reach.
        EXPECT_EQ(at(50 + BW, 50 + BH), BLANK) << "nothing past the cell";
    }
}

TEST_F(Drawing, LinksAndTheJointOverlayFollowTheNeighbours) {
    typeboard &b = p0.board;
    board_fromtext(&b, W, H, {"..11.....", "..11....."});
    linkall(&b);
    // The four cells of a square show what the mask bits stand for: 1 a neighbour of the same
    // colour to the right, 2 above, 4 to the left and 8 below.
    EXPECT_EQ(b.blocks[2][21].image, 1u | 8u);
    EXPECT_EQ(b.blocks[3][21].image, 4u | 8u);
    EXPECT_EQ(b.blocks[2][22].image, 1u | 2u);
    EXPECT_EQ(b.blocks[3][22].image, 2u | 4u);
    EXPECT_EQ(b.blocks[3][22].melayes, 1u) << "above, left and above-left share its colour";
    EXPECT_EQ(b.blocks[2][21].melayes + b.blocks[3][21].melayes + b.blocks[2][22].melayes, 0u);
    // The corner where the four blocks meet. The overlay belongs to the lower-right block but
    // reaches two pixels into each of the other three.
    int x3 = b.x + 3 * BW, y22 = b.y + 22 * BH;
    EXPECT_EQ(picture(x3 - 2, y22 - 2), 41) << "the overlay over the corner of four blocks";
    EXPECT_EQ(picture(x3 + 1, y22 + 1), 41);
    // One pixel beyond the overlay, still inside the upper-left block, whose links to the right
    // and below give mask 9.
    EXPECT_EQ(picture(x3 - 3, y22 - 3), 100 + 16 + 9);
    EXPECT_TRUE(matchesfullredraw(&b));

    // The top-left block explodes: the corner loses its overlay, strips included.
    typeblock *gone = &b.blocks[2][21];
    block_explode(gone, (int16_t)(b.x + 2 * BW), (int16_t)(b.y + 21 * BH), 1);
    for (int di = -1; di <= 1; di++)
        for (int dj = -1; dj <= 1; dj++) block_setimage((int16_t)(2 + di), (int16_t)(21 + dj), &b);
    // Without its upper-left neighbour the block is no longer part of a square. Each strip must
    // then show the picture for the new links: the lower-left block keeps only the one to the
    // right, 1, and the upper-right block only the one below, 8.
    EXPECT_EQ(b.blocks[3][22].melayes, 0u);
    EXPECT_EQ(picture(x3 - 2, y22), 100 + 16 + 1) << "the strip over the left block";
    EXPECT_EQ(picture(x3, y22 - 2), 100 + 16 + 8) << "the strip over the upper block";
    EXPECT_EQ(picture(x3 - 2, y22 - 2), background[(y22 - 2) * 320 + x3 - 2]) << "erased";
    EXPECT_TRUE(matchesfullredraw(&b));
}

TEST_F(Drawing, ARedrawnBlockKeepsTheOverlaysReachingOverIt) {
    typeboard &b = p0.board;
    board_fromtext(&b, W, H, {"..11.....", "..11....."});
    linkall(&b);
    // Two blocks land on the left: the square's top-left block gains a link and is redrawn
    // under the corner of its lower-right neighbour's overlay.
    b.blocks[1][21] = b.blocks[1][22] = cell_fromchar('1');
    linkall(&b);
    EXPECT_EQ(b.blocks[2][21].image, 1u | 4u | 8u);
    EXPECT_EQ(b.blocks[2][22].melayes, 1u);
    EXPECT_EQ(b.blocks[3][22].melayes, 1u);
    EXPECT_EQ(picture(b.x + 3 * BW - 1, b.y + 22 * BH - 1), 41);
    EXPECT_TRUE(matchesfullredraw(&b));
}

TEST_F(Drawing, NoOverlayReachesAboveTheVisibleField) {
    typeboard &b = p0.board;
    board_fromtext(&b, W, H, {});
    for (int i = 2; i <= 3; i++)
        for (int j = 7; j <= 9; j++) b.blocks[i][j] = cell_fromchar('1');
    linkall(&b);
    // The hidden row is linked separately, as linkall starts below it.
    for (int i = 2; i <= 3; i++) block_setimage((int16_t)i, 7, &b);
    // Both links are there, above and to the left, so by its neighbours alone the block would get
    // an overlay. It would reach two pixels into row 7, which must stay clear.
    EXPECT_EQ(b.blocks[3][8].image & 6u, 6u);
    EXPECT_EQ(b.blocks[3][8].melayes, 0u) << "row 8 has its square's top half hidden";
    EXPECT_EQ(b.blocks[3][9].melayes, 1u);
}

TEST_F(Drawing, RestingCellsAreRedrawnOnlyWhenTheyChange) {
    typeboard &b = p0.board;
    board_fromtext(&b, W, H, {});
    b.blocks[0][7] = b.blocks[0][8] = cell_fromchar('2');
    linkall(&b);
    int x = b.x + 3, y8 = b.y + 8 * BH + 3, y7 = b.y + 7 * BH + 3;
    EXPECT_EQ(picture(x, y8), 100 + 32 + 2) << "linked to the hidden block above";
    // A mark put into the picture behind the game's back. It stays for as long as the cell isn't
    // drawn, so it tells a skipped redraw from one that gives the same pixels.
    generalinfo.boardandborder[y8 * 320 + x] = 222;
    generalinfo.boardandborder[y7 * 320 + x] = 222;
    linkall(&b);
    EXPECT_EQ(picture(x, y8), 222) << "unchanged links: not redrawn";
    // Row 7 had no links so far. It now gets the one to the block below, mask 8, and the mark in
    // its place must still be there.
    block_setimage(0, 7, &b);
    EXPECT_EQ(b.blocks[0][7].image, 8u) << "a hidden cell gets its links";
    EXPECT_EQ(picture(x, y7), 222) << "but is never drawn";
}

TEST_F(Drawing, APieceIsClippedToTheVisibleField) {
    // Rows of colour 2's picture are numbered 200 + row, so a cropped block shows its cut.
    frame_delete(&generalinfo.block_images[2][0]);
    // Each row has its own colour, 200 to 211. The picture it replaces is deleted first, or the
    // allocation check in TearDown would fail.
    generalinfo.block_images[2][0] = solidimage(BW, BH, 200, 1);
    const int top = p0.board.y + 8 * BH; // 16
    const int px = p0.board.x + 4 * BW;
    struct clipcase {
        const char *name;
        bool powerup; // the top block carries power-up 1
        int shapey;
        int dx;                                  // column of the pixels checked
        std::vector<std::pair<int, int>> pixels; // (screen y, colour); BLANK: untouched
    } cases[] = {
        {"spawned in the hidden rows",
         false,
         5 * BH,
         5,
         {{top - 1, BLANK}, {top, BLANK}, {top + 5, BLANK}}},
        {"coming in from the top",
         false,
         90,
         5,
         {{top - 1, BLANK}, {top, 206}, {top + 5, 211}, {top + 6, 200}}},
        {"power-up cut too",
         true,
         94,
         1,
         {{top - 1, BLANK}, {top, 61}, {top + 1, 61}, {top + 2, 204}}},
        {"whole above the bottom", false, 243, 5, {{187, 200}, {198, 211}}},
        {"past the bottom of the frame",
         false,
         244,
         5,
         {{176, 200}, {187, 211}, {188, BLANK}, {199, BLANK}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(surface, BLANK, sizeof surface);
        putpiece(&p0, "222", 4, c.shapey);
        // Only the top block carries it, the one that the upper edge cuts in this case.
        if (c.powerup) p0.piece.shape.blocks[0][0].powerup = 1;
        piece_draw(&p0.board, &p0.piece, surface);
        for (auto [y, colour] : c.pixels) EXPECT_EQ(at(px + c.dx, y), colour) << "y " << y;
    }
}

TEST_F(Drawing, CyclingBlocksSlideToTheirNewPlaces) {
    putpiece(&p0, "012", 4, 120); // top at screen y 40
    const int px = p0.board.x + 4 * BW + 5, py = 40;
    const uint8_t c0 = 100, c1 = 116, c2 = 132, none = BLANK;
    // At shift 5 the block that goes round has moved 5 pixels and the others 5 / 2 = 2. Cycling
    // up, c2 starts at offset 5, c0 at 12 - 2 = 10 and c1 at 24 - 2 = 22. Cycling down, c1 is at
    // 2, c2 at 14 and c0 at 24 - 5 = 19. The one going round lies under the others, so c0 shows
    // only from 26 to 30.
    struct slidecase {
        int16_t shift;
        std::vector<std::pair<int, uint8_t>> pixels; // (offset from py, colour)
    } cases[] = {
        // Just cycled up: the old top (now the bottom block) travels down the whole piece
        // while the other two move up at half speed.
        {5, {{4, none}, {5, c2}, {10, c0}, {21, c0}, {22, c1}, {33, c1}, {34, none}}},
        {-5, {{1, none}, {2, c1}, {13, c1}, {14, c2}, {25, c2}, {26, c0}, {30, c0}, {31, none}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shift);
        memset(surface, BLANK, sizeof surface);
        p0.piece.rotateshift = c.shift;
        piece_draw(&p0.board, &p0.piece, surface);
        for (auto [dy, colour] : c.pixels) EXPECT_EQ(at(px, py + dy), colour) << "py + " << dy;
    }
}

TEST_F(Drawing, AnOpenFloorCellIsAGapInTheBottomEdge) {
    board_fromtext(&p0.board, W, H, {}, "........_");
    board_draw(&p0.board, surface);
    // The top edge is four pixels high and ends just above row 8; the bottom edge starts right
    // below the last row. The sample points lie one line inside each of them.
    const int x = p0.board.x, top = p0.board.y + 8 * BH - 4, bottom = p0.board.y + H * BH;
    for (int i = 0; i < W; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(x + i * BW + 5, top + 1), 30);
        EXPECT_EQ(at(x + i * BW + 5, bottom + 1), i == 8 ? BLANK : 31);
    }
}

TEST_F(Drawing, WaitingBlocksShowAsIconsUpTo200) {
    // Picture 70 stands for one block, 71 for a row of nine and 72 for five rows, the largest
    // first. Eleven is thus one 71 and two 70s. The BLANK at the end of each list checks that no
    // icon follows.
    struct waitcase {
        int16_t count;
        std::vector<uint8_t> icons; // colour of each icon place from the left
    } cases[] = {
        {0, {BLANK}},
        {3, {70, 70, 70, BLANK}},
        {11, {71, 70, 70, BLANK}},
        // 200 = 4 x 45 + 2 x 9 + 2.
        {200, {72, 72, 72, 72, 71, 71, 70, 70, BLANK}},
        // At most width + 1 icons: 4 rows and 8 single blocks stop at the eleventh place.
        {44, {71, 71, 71, 71, 70, 70, 70, 70, 70, 70, BLANK}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        memset(surface, BLANK, sizeof surface);
        blocksonway_draw(20, 0, c.count, surface);
        for (size_t k = 0; k < c.icons.size(); k++)
            EXPECT_EQ(at(20 + (int)k * BW + 5, 6), c.icons[k]) << "icon " << k;
    }
    memset(surface, BLANK, sizeof surface);
    blocksonway_draw(20, 0, 201, surface);
    // The symbol is 20 x 8, so it covers (20, 0) to (39, 7). The two points are its first and last
    // pixels, and (45, 9) lies where icons would otherwise be.
    EXPECT_EQ(at(20, 0), 80) << "201: the infinity symbol";
    EXPECT_EQ(at(39, 7), 80);
    EXPECT_EQ(at(45, 9), BLANK) << "and nothing else";
}

TEST_F(Drawing, ThePlayerShowsPreviewSpellsMetersAndResult) {
    typegeneralinfo &g = generalinfo;
    g.nextpiece[0] = {40, 5};
    for (int s = 0; s < 5; s++) g.spell[0][s] = {(int16_t)(s * 12), 110};
    for (int t = 0; t < 4; t++) {
        g.power[0][t] = {(int16_t)(5 * t + 1), 180};
        g.powermeter[0][t] = {(int16_t)(5 * t + 4 + 20 * t), 125};
    }
    for (int k = 0; k < 3; k++) p0.nextpiece[k] = cell_fromchar("301"[k]);
    for (int s = 0; s < 5; s++) p0.spellavailable[s] = (int16_t)s;
    // Only the first slot may be cast. The others have a spell but no approval, which is what the
    // grey frame and the pale icon stand for.
    p0.spell_approved[0] = 1;
    p0.energy[0] = 100;
    p0.energy[1] = 50;
    p0.energy[3] = 3;
    p0.gamestat = game_idle;
    // The meters rise one line per frame, so the fullest needs 50 frames; 60 leave them all at
    // rest.
    for (int frame = 0; frame < 60; frame++) player_draw(0, surface);

    // The three samples lie five lines inside their blocks, which are 12 lines apart. The colours
    // 3, 0 and 1 with no links give 148, 100 and 116.
    EXPECT_EQ(at(45, 10), 100 + 48) << "preview: top block";
    EXPECT_EQ(at(45, 22), 100) << "middle";
    EXPECT_EQ(at(45, 34), 116) << "bottom";

    EXPECT_EQ(at(3, 109), white) << "an approved slot";
    EXPECT_EQ(at(3, 118), white);
    EXPECT_EQ(at(3, 112), blend(BLANK, 20, 0)) << "its icon opaque";
    EXPECT_EQ(at(15, 109), grey) << "a slot that cannot be cast";
    EXPECT_EQ(at(15, 112), blend(BLANK, 21, 50)) << "its icon half transparent";
    EXPECT_NE(white, grey);

    // The height is the energy in hundredths of the 50 lines, with the fraction dropped: 100 gives
    // 50, 50 gives 25, and 3 gives 1.5, shown as 1.
    const int16_t heights[4] = {50, 25, 0, 1};
    for (int t = 0; t < 4; t++) EXPECT_EQ(g.metervalue[0][t], heights[t]) << t;
    typecoord m0 = g.powermeter[0][0], m1 = g.powermeter[0][1], m3 = g.powermeter[0][3];
    EXPECT_EQ(at(m0.x, m0.y), blue) << "a full meter is framed";
    EXPECT_EQ(at(m0.x + 2, m0.y + 10), 170 + 39) << "the gradient runs bottom to top";
    EXPECT_EQ(at(m1.x + 2, m1.y + 49), 170);
    // A meter of 25 lines fills 0 to 24 from the bottom, which are offsets 49 down to 25. Offset
    // 24 is the first line above it.
    EXPECT_EQ(at(m1.x + 2, m1.y + 25), 170 + 24);
    EXPECT_EQ(at(m1.x + 2, m1.y + 24), BLANK) << "half energy, half a meter";
    EXPECT_EQ(at(m1.x, m1.y), BLANK) << "no frame below 100";
    EXPECT_EQ(at(m3.x + 2, m3.y + 49), 170);
    EXPECT_EQ(at(m3.x + 2, m3.y + 48), BLANK);
    EXPECT_EQ(at(g.power[0][2].x + 1, g.power[0][2].y + 1), 62) << "the power-up symbol";

    // The shown height moves one line per frame.
    p0.energy[1] = 100;
    player_draw(0, surface);
    EXPECT_EQ(g.metervalue[0][1], 26);

    struct wordcase {
        typegamestat state;
        uint8_t colour;
    } words[] = {{game_over, 90}, {game_winner, 91}, {game_piece, BLANK}};
    for (const auto &w : words) {
        SCOPED_TRACE(w.state);
        // The surface is cleared for each state, so a word left from the case before can't pass
        // for one drawn now.
        memset(surface, BLANK, sizeof surface);
        p0.gamestat = w.state;
        player_draw(0, surface);
        // Centred on the whole board array, hidden rows included.
        int x = p0.board.x + (W * BW - 30) / 2, y = p0.board.y + (H * BH - 10) / 2;
        // The word is 30 x 10. Its first and last pixels are checked, and then the pixels just
        // left and right of it, which pins its place exactly.
        EXPECT_EQ(at(x, y), w.colour);
        EXPECT_EQ(at(x + 29, y + 9), w.colour);
        EXPECT_EQ(at(x - 1, y), BLANK);
        EXPECT_EQ(at(x + 30, y + 9), BLANK);
    }

    memset(surface, BLANK, sizeof surface);
    p0.gamestat = game_pause;
    player_draw(0, surface);
    // Counting every pixel of the surface leaves no room for even one that was drawn.
    EXPECT_EQ(std::count(surface, surface + 64000, BLANK), 64000) << "a paused player: nothing";
}

TEST_F(Drawing, TheShownScoreCountsUpATenthAtATime) {
    p0.score = 1000;
    generalinfo.scorevalue[0] = 0;
    std::vector<uint32_t> shown;
    // Seventy frames are more than the count needs. A value is noted only when it changes, so the
    // frames at rest add nothing to the list.
    for (int frame = 0; frame < 70; frame++) {
        player_draw(0, surface);
        if (shown.empty() || shown.back() != generalinfo.scorevalue[0])
            shown.push_back(generalinfo.scorevalue[0]);
    }
    ASSERT_EQ(shown.size(), 58u);
    // A frame adds a tenth of what is missing, fraction dropped: 100 of 1000, 90 of 900, 81 of
    // 810, 72 of 729.
    EXPECT_EQ(std::vector<uint32_t>(shown.begin(), shown.begin() + 4),
              (std::vector<uint32_t>{100, 190, 271, 343}));
    // A tenth of less than 10 would be 0 and the count would stop short, so the end goes in single
    // steps. From 990 the tenth, 1, and a single step come together, which is why 991 is never
    // shown.
    EXPECT_EQ(std::vector<uint32_t>(shown.end() - 10, shown.end()),
              (std::vector<uint32_t>{990, 992, 993, 994, 995, 996, 997, 998, 999, 1000}));
}

TEST_F(Drawing, RestingBlocksInTheBoardPictureMatchAFullRedraw) {
    // A seeded two-player game with random keys: whenever a player's turn is over, its part of
    // the board picture, kept up cell by cell, is what a full redraw would give.
    mysrand(31337);
    setupplayer(0);
    setupplayer(1);
    randomkeys input{99};
    int checked = 0, games = 0;
    uint32_t points = 0;
    for (int t = 0; t < 20000; t++) {
        input.deliver(3);
        tick();
        for (int p = 0; p < 2; p++) {
            if (player[p].gamestat == game_over) {
                // A new game on that board, drawn anew as the match loop redraws.
                points += player[p].score;
                games++;
                setupplayer(p);
                // Copying the background wipes both boards from the picture, so both are drawn
                // again though only one player starts anew.
                memcpy(generalinfo.boardandborder, background, 64000);
                board_draw(&player[0].board, generalinfo.boardandborder);
                board_draw(&player[1].board, generalinfo.boardandborder);
            }
            // While a piece moves or lines explode the board isn't compared; this picks the ticks
            // at which a turn has ended.
            if (player[p].gamestat != game_idle) continue;
            ASSERT_TRUE(matchesfullredraw(&player[p].board)) << "player " << p << " tick " << t;
            checked++;
        }
    }
    // These make sure that the loop has done its work. The points come from finished games only,
    // so games have to end before any are counted.
    EXPECT_GT(checked, 100);
    EXPECT_GT(games, 2);
    EXPECT_GT(points, 0u) << "lines were matched and exploded";
}

// ---------------------------------------------------------------- the image set

// 240 at (51, 84), the sample of the transparent colour.
uint8_t sheetpixel(int x, int y) {
    // The pattern gives 1 to 230, so 240 occurs at the one sample point and nowhere else. It
    // changes by 7 per column and by 13 per row, modulo 230, so a picture cut one pixel off
    // doesn't match.
    return x == 51 && y == 84 ? 240 : (uint8_t)(1 + (x * 7 + y * 13) % 230);
}

// images.ini for a sheet whose pixels are sheetpixel: 32 blocks of 10 x 12, two joint
// overlays, four power-ups, three spell icons (the second animated), the frozen pictures, the
// words, the strip tile and the eight frame pieces. frozen and edge give the sizes of the
// frozen pictures and of the top, bottom, left and right frame pieces.
std::string imagesini(int frozenw, int frozenh, int edgew, int edgeh) {
    // A grid section gives the number of pictures, the place of the first, their width and height
    // and how many stand in a row. Then each picture has its number of frames and one number per
    // frame. The comments after the semicolons must be skipped by the reader.
    std::string s = "; the game image set\n[blocks] 32 0 0 10 12 16\n";
    for (int k = 0; k < 32; k++) s += " 1 0";
    s += "\n[joints] 2 0 24 4 4 2  1 0 1 0\n";
    s += "[power-ups] 4 8 24 4 4 4  1 0 1 0 1 0 1 0\n";
    // The second spell has two frames, so the four frames fill a row of three and one place of the
    // next. The third spell's picture is therefore at (0, 38), 8 lines below the first.
    s += "[spells] 3 0 30 12 8 3  1 0  2 5 10  1 0 ; the second one animates\n";
    for (int k = 0; k < 3; k++)
        s += "1 " + std::to_string(frozenw) + " " + std::to_string(frozenh) + " " +
             std::to_string(40 + 12 * k) + " 30 0\n";
    s += "1 20 8 0 50 0\n1 30 10 0 60 0\n1 30 10 40 60 0\n1 10 20 80 60 0\n";
    std::string w = std::to_string(edgew), h = std::to_string(edgeh);
    // The frame pieces go round from the top-left corner: the top edge is second, the right edge
    // fourth and the left edge last. Only the straight edges take the given sizes; the corners
    // stay 4 x 4.
    s += "1 4 4 0 80 0\n1 " + w + " 4 4 80 0\n1 4 4 20 80 0\n1 4 " + h + " 24 80 0\n";
    s += "1 4 4 28 80 0\n1 " + w + " 4 32 80 0\n1 4 4 44 80 0\n1 4 " + h + " 48 80 0\n";
    return s;
}

bool samepixels(typenode *image, int x, int y, int w, int h) {
    // A picture that wasn't loaded fails the check instead of being read through a null pointer. w
    // must be the picture's own width, since its rows lie w bytes apart.
    if (image == nullptr) return false;
    const uint8_t *p = pixels(image);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (p[j * w + i] != sheetpixel(x + i, y + j)) return false;
    return true;
}

// Writes a sheet with a known pattern into a scratch directory and points the game's files there.
// images.ini is left to each test, because its content, or its absence, is what they are about.
class ImageSet : public Board {
  protected:
    void SetUp() override {
        Board::SetUp();
        std::filesystem::create_directory(dir + "/images");
        host_setroots(dir.c_str(), dir.c_str());
        // Called for its effect on palette, which the sheet is written with a few lines below.
        testpalette();
        std::vector<uint8_t> sheet(64000);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) sheet[y * 320 + x] = sheetpixel(x, y);
        ASSERT_TRUE(writepcx(dir + "/images/images.pcx", sheet.data(), 320, 200, palette));
        // Taken after the sheet is written, so only what loadimages allocates is left to be
        // balanced.
        before = allocation;
    }
    void TearDown() override {
        deleteimages();
        EXPECT_EQ(allocation, before) << "deleteimages frees every picture";
        // The file roots are global, and the scratch directory goes with the fixture, so they must
        // not go on pointing there.
        host_setroots("", "");
        Board::TearDown();
    }
    void writeini(const std::string &text) { writefile(dir + "/images/images.ini", text); }
    // Declared before dir, which is built from it: members are initialised in the order of their
    // declaration.
    scratchdir scratch{"imageset"};
    std::string dir = scratch.dir.string();
    int32_t before = 0;
};

TEST_F(ImageSet, LoadsEveryPictureAndSizeFromTheSheet) {
    writeini(imagesini(10, 12, 10, 12));
    loadimages();
    typegeneralinfo &g = generalinfo;
    EXPECT_EQ(g.masked_color, 240) << "the sheet's pixel (51, 84)";
    EXPECT_EQ(g.blockwidth, 10);
    EXPECT_EQ(g.blockheight, 12);
    EXPECT_EQ(g.talyeesawidth, 4);
    EXPECT_EQ(g.powerupheight, 4);
    EXPECT_EQ(g.spellwidth, 12);
    EXPECT_EQ(g.spellheight, 8);
    EXPECT_EQ(g.infinitywidth, 20);
    EXPECT_EQ(g.loser_height, 10);
    EXPECT_EQ(g.winner_width, 30);
    EXPECT_EQ(g.linkheight, 20);
    EXPECT_EQ(g.borderthick, 4);
    EXPECT_TRUE(samepixels(g.block_images[0][0], 0, 0, 10, 12));
    // Nineteen is 1 x 16 + 3, so it is mask 3 of colour 1 and stands in the second row of the
    // grid, fourth from the left, at (30, 12).
    EXPECT_TRUE(samepixels(g.block_images[1][3], 30, 12, 10, 12)) << "picture 19 of the grid";
    EXPECT_EQ(g.block_images[2][0], nullptr) << "only 32 block pictures";
    EXPECT_TRUE(samepixels(g.block_talyeesa[1], 4, 24, 4, 4));
    EXPECT_TRUE(samepixels(g.powerup_images[3], 20, 24, 4, 4));
    ASSERT_NE(g.spell_images[1], nullptr);
    // The frames of an image form a ring, and a still picture is its own successor. A different
    // next node means that there is a second frame.
    EXPECT_NE(g.spell_images[1]->next, g.spell_images[1]) << "two frames";
    EXPECT_TRUE(samepixels(g.spell_images[2], 0, 38, 12, 8)) << "after the animation's frames";
    EXPECT_TRUE(samepixels(g.frozen_image[1], 40, 30, 10, 12)) << "first: the frozen block";
    EXPECT_TRUE(samepixels(g.frozen_image[2], 52, 30, 10, 12)) << "then five rows";
    EXPECT_TRUE(samepixels(g.frozen_image[0], 64, 30, 10, 12)) << "then one block";
    EXPECT_TRUE(samepixels(g.loser_word, 0, 60, 30, 10)) << "the loser word before the winner";
    EXPECT_TRUE(samepixels(g.winner_word, 40, 60, 30, 10));
    EXPECT_TRUE(samepixels(g.border_topleft, 0, 80, 4, 4));
    EXPECT_TRUE(samepixels(g.border_top, 4, 80, 10, 4));
    EXPECT_TRUE(samepixels(g.border_right, 24, 80, 4, 12));
    EXPECT_TRUE(samepixels(g.border_left, 48, 80, 4, 12));
    EXPECT_FALSE(host_exists("temp.xxx")) << "the comment-free copy is gone";

    EXPECT_EQ(g.block_color[1], nearestcolor(4, 118, 244));
    EXPECT_EQ(g.block_color[7], nearestcolor(128, 0, 124));
    EXPECT_EQ(g.block_color[6], white);
    EXPECT_EQ(g.block_color[14], 0);

    // Deleted here once and again in TearDown. The pointers must therefore be null after the first
    // call, or the second would free the same pictures twice.
    deleteimages();
    EXPECT_EQ(g.block_images[1][3], nullptr);
    EXPECT_EQ(g.border_left, nullptr);
    EXPECT_EQ(allocation, before);
}

TEST_F(ImageSet, LaterEntriesDecideTheSharedSizes) {
    // Frozen pictures and frame pieces of 11 x 13 beside 10 x 12 blocks: the layout follows
    // the later entries, and the block pictures, cut too small for it, are dropped.
    writeini(imagesini(11, 13, 11, 13));
    loadimages();
    EXPECT_EQ(generalinfo.blockwidth, 11);
    EXPECT_EQ(generalinfo.blockheight, 13);
    // A 10 x 12 buffer drawn as 11 x 13 would be read past its end, so these pictures must not
    // stay in the set.
    EXPECT_EQ(generalinfo.block_images[0][0], nullptr);
    EXPECT_TRUE(samepixels(generalinfo.frozen_image[1], 40, 30, 11, 13));
    player_init(&p0);
    // The board follows the block size: 90 / 11 = 8 columns, and 184 / 13 = 14 visible rows with 8
    // hidden ones make 22. With 12-pixel blocks the same sum gives 184 / 12 + 8 = 23 rows.
    EXPECT_EQ(p0.board.width, 90 / 11);
    EXPECT_EQ(p0.board.height, (200 - 8 - 8) / 13 + 8);
    memset(generalinfo.nextpiece, 0, sizeof generalinfo.nextpiece);
    static uint8_t surface[64000];
    block_draw(0, 0, cell_fromchar('1'), surface); // no picture: nothing drawn, nothing read
    // A static array starts as all zeros, so a single pixel drawn in another colour would lower
    // the count.
    EXPECT_EQ(std::count(surface, surface + 64000, 0), 64000);
}

TEST_F(ImageSet, AMissingOrShortDescriptionLeavesTheRestUnloaded) {
    // The sheet exists but no description has been written yet, so there is nothing to say which
    // pictures to cut.
    loadimages();
    EXPECT_EQ(generalinfo.blockwidth, BW) << "no description: the sizes stay";
    EXPECT_EQ(generalinfo.block_images[0][0], nullptr);
    deleteimages();

    std::string whole = imagesini(10, 12, 10, 12);
    // Cut just before the spells, which leaves the blocks, joints and power-ups complete. Those
    // must load, and everything described after them must stay null.
    writeini(whole.substr(0, whole.find("[spells]")));
    loadimages();
    EXPECT_TRUE(samepixels(generalinfo.powerup_images[0], 8, 24, 4, 4));
    EXPECT_EQ(generalinfo.spell_images[0], nullptr);
    EXPECT_EQ(generalinfo.border_left, nullptr);
    EXPECT_EQ(generalinfo.spellwidth, 12) << "unread entries leave their sizes";
}

} // namespace
