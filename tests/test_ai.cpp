// The CPU opponent: scoring of trial placements, the order of the trials, the ranking and the
// rank drawn, and the keys pressed tick by tick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"
#include "game/ai.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/gameplay.h"
#include "platform/host_test.h"
#include "support/boardtext.h"
#include "support/kit.h"
#include "support/players.h"

namespace {

constexpr int bw = 10; // block size of the tests' image set
constexpr uint8_t k_right = 77, k_left = 75, k_up = 72, k_down = 80, k_fall = 57, k_fast = 28;
constexpr uint8_t k_spell[5] = {2, 3, 4, 5, 6};

// A CPU player on a board drawn as text, its new piece (top block first) in the middle column.
void setup(typeplayer *p, int width, int height, std::initializer_list<const char *> rows,
           const char *piece = "123", int16_t level = 0) {
    memset(p, 0, sizeof *p);
    board_fromtext(&p->board, width, height, rows);
    board_fromtext(&p->piece.shape, 1, 3, {});
    for (int k = 0; k < 3; k++) p->piece.shape.blocks[0][k] = cell_fromchar(piece[k]);
    p->piece.shape.x = (int16_t)(width / 2 * bw);
    p->piece.shape.y = (int16_t)(5 * bw);
    p->controller = 0;
    p->playerai.level = level;
    p->key_right = k_right, p->key_left = k_left, p->key_rotateup = k_up;
    p->key_rotatedown = k_down, p->key_fall = k_fall, p->key_fast = k_fast;
    for (int s = 0; s < 5; s++) p->key_spell[s] = k_spell[s];
    generalinfo.blockwidth = bw;
    generalinfo.blockheight = bw;
    for (auto &k : keyboard.key) k = _key_up;
    mysrand(12345);
}

// Fills rows `from`..height-1 of a column with frozen blocks (a tall column, no lines).
void fillcolumn(typeboard *b, int col, int from) {
    for (int r = from; r < b->height; r++) b->blocks[col][r] = cell_fromchar('#');
}

bool sameboard(const typeboard &a, const typeboard &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

bool pressed(uint8_t key) {
    return keyboard.key[key] == _key_pressed;
}

// The keys pressed by this tick's action, as letters: r l u d (rotate up / down) f (drop)
// F (fast descent) 0..4 (spell slots); "" when nothing was pressed.
std::string keysnow() {
    std::string s;
    const std::pair<uint8_t, char> keys[] = {{k_right, 'r'}, {k_left, 'l'}, {k_up, 'u'},
                                             {k_down, 'd'},  {k_fall, 'f'}, {k_fast, 'F'}};
    for (auto [key, c] : keys)
        if (pressed(key)) s += c;
    for (int slot = 0; slot < 5; slot++)
        if (pressed(k_spell[slot])) s += (char)('0' + slot);
    return s;
}

// One tick of the CPU and of a stand-in piece control that takes every sideways press and
// moves the piece within the board unless `blocked`. The fast key is taken as held, so it
// shows only on the tick it is pressed.
std::string tick(typeplayer *p, bool blocked = false) {
    cpu_applymove(p);
    std::string s = keysnow();
    const int col = p->piece.shape.x / bw;
    if (key_pressed((int8_t)k_right) && !blocked && col < p->board.width - 1)
        p->piece.shape.x += bw;
    if (key_pressed((int8_t)k_left) && !blocked && col > 0) p->piece.shape.x -= bw;
    key_pressed((int8_t)k_fast);
    return s;
}

using Actions = std::vector<std::pair<int, std::string>>;

// The ticks from 0 to ticks - 1 at which keys were pressed, with the keys.
Actions run(typeplayer *p, int ticks, bool blocked = false) {
    Actions a;
    for (int t = 0; t < ticks; t++) {
        std::string k = tick(p, blocked);
        if (!k.empty()) a.push_back({t, k});
    }
    return a;
}

// The plan cpu_getmove leaves for a piece, set by hand.
void plan(typeplayer *p, int16_t col, int16_t rotate) {
    p->playerai.col = col;
    p->playerai.rotate = rotate;
    p->playerai.countdown = 0;
    p->playerai.prevcol = 100;
    p->playerai.willfall = 0;
}

typeplayer cpu; // 14 KB: kept out of the test functions' frames

// --- Board analysis ---

struct AnalyzeCase {
    const char *name;
    int width, height;
    std::initializer_list<const char *> rows;
    int powercol, powerrowfrombottom, powerkind; // a power-up on one cell; powerkind -1: none
    // Expected values; -1: not checked by this case.
    int avalanches, removed, gained[4], middle, willbes, pairs;
    const char *floor = nullptr;
};

TEST(BoardAnalyze, CountsOfTheChainAndOfTheSettledBoard) {
    // clang-format off
    const AnalyzeCase cases[] = {
        {"no line", 9, 12, {"12.......", "21......."},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 9, -1, -1},
        {"one line, power-up kind 2 in it", 9, 12, {"111......"},
         1, 0, 2, /*expected*/ 1, 3, {0, 0, 2, 0}, 9, 0, 0},
        {"frozen neighbours: 3 avalanches for one step, both gone", 9, 12,
         {"....#....", "...111#.."},
         -1, 0, -1, /*expected*/ 3, 3, {0, 0, 0, 0}, 9, 0, 0},
        {"two steps, power-up in the second gains 4", 9, 12,
         {"2........", "1........", "1........", "122......"},
         0, 3, 1, /*expected*/ 2, 6, {0, 4, 0, 0}, 9, 0, 0},
        {"middle of 9 columns is column 4", 9, 12, {".....1...", "....21...", "...3425.."},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 7, -1, -1},
        {"middle of 20 columns is column 10", 20, 12,
         {"...........1........", "..........21........"},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 8, -1, -1},
        {"a middle column with less than 3 free cells has 0 room", 9, 6,
         {"....1....", "....2....", "....1....", "....2....", "....1...."},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 0, -1, -1},
        {"vertical pair on the floor: the pair and the cell above", 9, 12,
         {"..1......", "..1......"},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 9, 0, 2},
        {"a pair in rows 1 and 2: the empty cell in row 0 is no continuation", 9, 4,
         {"1........", "1........", "2........"},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, -1, -1, 1},
        {"frozen pair; the cell two left of the pair is no continuation", 9, 12, {".##......"},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, 9, 0, 2},
        {"pattern 1 (1 1 2 1 down) with a neighbour of the 2 in its colour", 9, 12,
         {"..1......", "..1......", "..22.....", "..14.....", "..35....."},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, -1, 2, -1},
        {"pattern 1 with no neighbour in the colour of the 2", 9, 12,
         {"..1......", "..1......", "..26.....", "..14.....", "..35....."},
         -1, 0, -1, /*expected*/ 0, 0, {0, 0, 0, 0}, -1, 1, -1},
        {"blocks fallen into an open floor cell make no line with it", 3, 6,
         {"1..", "1..", "222", "1.."},
         -1, 0, -1, /*expected*/ 1, 3, {0, 0, 0, 0}, 3, 0, 2, "_.."},
    };
    // clang-format on
    for (const AnalyzeCase &c : cases) {
        SCOPED_TRACE(c.name);
        typeboard board;
        board_fromtext(&board, c.width, c.height, c.rows, c.floor);
        if (c.powerkind >= 0)
            board.blocks[c.powercol][c.height - 1 - c.powerrowfrombottom].powerup =
                (uint32_t)c.powerkind;
        const typeboard before = board;
        GameScore s;
        memset(&s, 0x55, sizeof s); // every counted member must be set, not added to
        s.NumberOfAvalancheChains = 7, s.i = 3, s.j = 2;
        board_analyze(&board, &s);
        EXPECT_TRUE(sameboard(board, before)) << "the player's board is only read";
        EXPECT_EQ(s.NumberOfAvalanches, c.avalanches);
        EXPECT_EQ(s.NumberOfBlocksRemoved, c.removed);
        for (int k = 0; k < 4; k++) EXPECT_EQ(s.AmountOfPowerUpsGained[k], c.gained[k]) << k;
        if (c.middle >= 0) {
            EXPECT_EQ(s.HeightOfMiddleColumn, c.middle);
        }
        if (c.willbes >= 0) {
            EXPECT_EQ(s.NumberOfAvalancheWillBes, c.willbes);
        }
        if (c.pairs >= 0) {
            EXPECT_EQ(s.NumberOfBlocksOfTwo, c.pairs);
        }
        EXPECT_EQ(s.NumberOfAvalancheChains, 7);
        EXPECT_EQ(s.i, 3);
        EXPECT_EQ(s.j, 2);
    }
}

TEST(BoardAnalyze, WithoutMemoryForTheCopyTheScoreIsAllZero) {
    static scratchdir home("ai");             // the home root from here to the end of the run
    host_setroots(nullptr, home.dir.c_str()); // the failed allocation is logged there
    typeboard board;
    board_fromtext(&board, 9, 12, {"11.......", "22......."});
    const typeboard before = board;
    GameScore s;
    memset(&s, 0x55, sizeof s);
    mymalloc_failat(1);
    board_analyze(&board, &s);
    mymalloc_failat(0);
    EXPECT_TRUE(sameboard(board, before));
    EXPECT_EQ(s.NumberOfAvalanches, 0);
    EXPECT_EQ(s.NumberOfBlocksRemoved, 0);
    EXPECT_EQ(s.HeightOfMiddleColumn, 0);
    EXPECT_EQ(s.NumberOfAvalancheWillBes, 0);
    EXPECT_EQ(s.NumberOfBlocksOfTwo, 0);
    // The same board analysed normally does count its pairs.
    board_analyze(&board, &s);
    EXPECT_GT(s.NumberOfBlocksOfTwo, 0);
}

// --- Trying a piece on the board ---

TEST(AddPiece, RotationsPutTheBlocksInTableOrderAndRemoveRestores) {
    const char *expected[3] = {"1\n2\n3\n4", "3\n1\n2\n4", "2\n3\n1\n4"};
    for (int16_t rot = 0; rot < 3; rot++) {
        SCOPED_TRACE(rot);
        setup(&cpu, 9, 12, {"4........"}, "123");
        const typeboard before = cpu.board;
        ASSERT_EQ(add_piece(&cpu, 0, rot), 1);
        std::string column;
        for (int r = 8; r < 12; r++)
            column += std::string(column.empty() ? "" : "\n") + cell_char(cpu.board.blocks[0][r]);
        EXPECT_EQ(column, expected[rot]);
        remove_piece(&cpu, 0);
        EXPECT_EQ(board_totext(&cpu.board, 0), board_totext(&before, 0));
    }
}

TEST(AddPiece, RefusedWithoutThreeFreeCellsOnTop) {
    setup(&cpu, 9, 12, {});
    cpu.board.blocks[2][0] = cell_fromchar('5'); // row 0 occupied
    cpu.board.blocks[3][2] = cell_fromchar('5'); // a block hanging in row 2
    const typeboard before = cpu.board;
    EXPECT_EQ(add_piece(&cpu, 2, 0), 0);
    EXPECT_EQ(add_piece(&cpu, 3, 0), 0);
    EXPECT_TRUE(sameboard(cpu.board, before));
    remove_piece(&cpu, 5); // an empty column: the floor stays
    EXPECT_TRUE(sameboard(cpu.board, before));
    EXPECT_EQ(can_add(&cpu, 3), 1) << "row 3 is still free";
    cpu.board.blocks[3][3] = cell_fromchar('5');
    EXPECT_EQ(can_add(&cpu, 3), 0);
}

// --- The order of the trials ---

struct SweepCase {
    const char *name;
    int tallcol1, tallcol2; // columns filled up to row 3 (-1: none)
    int16_t norotate;
    std::vector<int> columns; // in the order tried, three tries each
};

TEST(TryMoves, SweepFromTheMiddleRightThenLeft) {
    const SweepCase cases[] = {
        {"empty board", -1, -1, 0, {4, 5, 6, 7, 8, 3, 2, 1, 0}},
        {"a tall column 6 ends the right sweep", 6, -1, 0, {4, 5, 3, 2, 1, 0}},
        {"a tall middle column: the left sweep starts at 3", 4, -1, 0, {3, 2, 1, 0}},
        {"a tall column 2 ends the left sweep", 2, -1, 0, {4, 5, 6, 7, 8, 3}},
        {"nothing can be tried", 4, 3, 0, {}},
        {"norotate: every column three times unrotated", -1, -1, 1, {4, 5, 6, 7, 8, 3, 2, 1, 0}},
    };
    for (const SweepCase &c : cases) {
        SCOPED_TRACE(c.name);
        setup(&cpu, 9, 12, {"123456712"});
        if (c.tallcol1 >= 0) fillcolumn(&cpu.board, c.tallcol1, 3);
        if (c.tallcol2 >= 0) fillcolumn(&cpu.board, c.tallcol2, 3);
        cpu.spellinuse[9] = c.norotate;
        const typeboard before = cpu.board;
        GameScore scores[27];
        const int16_t n = cpu_trymoves(&cpu, scores);
        ASSERT_EQ(n, (int)c.columns.size() * 3);
        for (int k = 0; k < n; k++) {
            EXPECT_EQ(scores[k].i, c.columns[k / 3]) << "entry " << k;
            EXPECT_EQ(scores[k].j, c.norotate ? 0 : k % 3) << "entry " << k;
        }
        EXPECT_TRUE(sameboard(cpu.board, before));
    }
}

TEST(TryMoves, EvaluationListHoldsThreeEntriesPerColumnOfAWideBoard) {
    setup(&cpu, 20, 12, {});
    GameScore scores[60];
    ASSERT_EQ(cpu_trymoves(&cpu, scores), 60);
    EXPECT_EQ(scores[0].i, 10);
    EXPECT_EQ(scores[29].i, 19);
    EXPECT_EQ(scores[30].i, 9);
    EXPECT_EQ(scores[59].i, 0);
}

// The trials share what the board without the piece already counts, and count again only near
// the piece; each must still score exactly as the whole analysis of its board. The trials are
// replayed one after the other on a copy of the player, as a piece with an empty cell does not
// come off exactly and leaves the next trial a different board. Returns the number of trials.
int expecttrialsasanalysed(typeplayer *p) {
    typeplayer replay = *p;
    GameScore scores[90];
    const int16_t n = cpu_trymoves(p, scores);
    for (int k = 0; k < n; k++) {
        SCOPED_TRACE(::testing::Message() << "column " << scores[k].i << " turn " << scores[k].j);
        EXPECT_EQ(add_piece(&replay, scores[k].i, scores[k].j), 1);
        GameScore whole{};
        whole.i = scores[k].i;
        whole.j = scores[k].j;
        board_analyze(&replay.board, &whole);
        typeboard checked = replay.board;
        EXPECT_EQ(whole.NumberOfAvalanches > 0, columns_check(&checked) != 0)
            << "a chain exactly when the game finds a line";
        remove_piece(&replay, scores[k].i);
        EXPECT_EQ(memcmp(&whole, &scores[k], sizeof whole), 0)
            << "avalanches " << scores[k].NumberOfAvalanches << "/" << whole.NumberOfAvalanches
            << ", pairs " << scores[k].NumberOfBlocksOfTwo << "/" << whole.NumberOfBlocksOfTwo
            << ", patterns " << scores[k].NumberOfAvalancheWillBes << "/"
            << whole.NumberOfAvalancheWillBes << ", room " << scores[k].HeightOfMiddleColumn << "/"
            << whole.HeightOfMiddleColumn;
    }
    EXPECT_TRUE(sameboard(p->board, replay.board));
    return n;
}

TEST(TryMoves, EveryTrialScoresAsTheWholeAnalysisOfItsBoard) {
    struct Case {
        const char *name;
        int width, height;
        std::initializer_list<const char *> rows;
        const char *piece, *floor;
    } cases[] = {
        // clang-format off
        {"pairs and patterns beside every column", 9, 12,
         {"1.2..1...", "12.3.12.#", "213#12312", "3124#3121"}, "123", nullptr},
        {"trials that start chains, frozen blocks freed", 9, 12,
         {"2........", "31..#....", "31#2.2.3.", "23#1312#1"}, "311", nullptr},
        {"a line already on the board: every trial is a chain", 9, 12,
         {"......111", "2.3.4.213"}, "234", nullptr},
        {"a piece with an empty cell", 9, 12, {"1.2.3.1.2", "231213123"}, "1.2", nullptr},
        // The piece's top block completes pattern 3 at a cell six rows higher, two columns away.
        {"pattern 3 reaching down to the piece", 9, 12,
         {"..1......", "..2......", "..31.....", "..23.....", "..32.....", "..23....."}, "145",
         nullptr},
        {"columns up to the hidden rows and a hanging block", 9, 12,
         {"...1.....", "...2.....", "...1..2..", ".1.2..1..", ".2.1.....", ".1.2.....",
          "12131.2.1", "21213.1.2", "12121.2.1"}, "212", nullptr},
        {"open floor cells", 9, 12, {"12.......", "21..3...."}, "333", "_...__..."},
        {"the first and last columns of a narrow board", 3, 9, {"1.2", "2.1"}, "121", nullptr},
        {"a wide board", 20, 12, {"1212.3434.1212.3434.", "2121#4343#2121#4343#"}, "124",
         nullptr},
        // clang-format on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setup(&cpu, c.width, c.height, {}, c.piece);
        board_fromtext(&cpu.board, c.width, c.height, c.rows, c.floor);
        EXPECT_GT(expecttrialsasanalysed(&cpu), 0);
    }
    // Boards drawn at random: sizes from 3 x 5 to 30 x 58, two to five colours and frozen blocks,
    // power-ups, uneven columns, gaps, open floor cells and lines left on the board.
    mysrand(99);
    int trials = 0;
    for (int b = 0; b < 300; b++) {
        const int width = 3 + randomdraw(28), height = 5 + randomdraw(54);
        const int colours = 2 + randomdraw(4); // few colours make many pairs and patterns
        SCOPED_TRACE(::testing::Message()
                     << "random board " << b << ", " << width << " x " << height);
        setup(&cpu, width, height, {});
        mysrand((uint32_t)(1000 + b)); // setup reseeds
        for (int k = 0; k < 3; k++)
            cpu.piece.shape.blocks[0][k] = cell_fromchar("1234#"[randomdraw(5)]);
        for (int col = 0; col < width; col++) {
            if (randomdraw(6) == 0) cpu.board.blocks[col][height].color = color_empty;
            const int top = randomdraw(height + 1);
            for (int row = top; row < height; row++) {
                if (randomdraw(8) == 0) continue;
                typeblock &cell = cpu.board.blocks[col][row];
                cell = cell_fromchar(randomdraw(6) == 0 ? '#' : (char)('1' + randomdraw(colours)));
                if (randomdraw(4) == 0) cell.powerup = (uint32_t)randomdraw(4);
            }
        }
        trials += expecttrialsasanalysed(&cpu);
    }
    EXPECT_GT(trials, 3000);
}

// --- Ranking ---

GameScore score(int16_t middle, int16_t avalanches, int16_t pairs, int16_t willbes, int16_t i) {
    GameScore s{};
    s.HeightOfMiddleColumn = middle;
    s.NumberOfAvalanches = avalanches;
    s.NumberOfBlocksOfTwo = pairs;
    s.NumberOfAvalancheWillBes = willbes;
    s.i = i;
    return s;
}

TEST(BetterOne, StepsInOrder) {
    struct Case {
        const char *name;
        GameScore first, max;
        int16_t ahead;
    } cases[] = {
        {"more room above the middle beats a longer chain", score(5, 0, 0, 0, 0),
         score(4, 5, 9, 9, 0), 1},
        {"with room on both boards a chain of two does not count", score(6, 2, 0, 0, 0),
         score(6, 0, 1, 0, 0), 0},
        {"a chain of three counts with room on both boards", score(6, 3, 0, 0, 0),
         score(6, 0, 1, 0, 0), 1},
        {"with a board getting full a chain of one counts", score(5, 1, 0, 0, 0),
         score(6, 0, 1, 0, 0), 1},
        {"a shorter chain loses whatever the pairs", score(7, 0, 9, 9, 0), score(7, 1, 0, 0, 0), 0},
        {"a follow-up pattern weighs 5, a pair 2", score(7, 0, 0, 1, 0), score(7, 0, 2, 0, 0), 1},
        {"fewer pairs and patterns lose", score(7, 0, 2, 0, 0), score(7, 0, 0, 1, 0), 0},
        {"room decides first only for the first: more room in max loses to more pairs",
         score(7, 0, 4, 0, 0), score(8, 0, 0, 0, 0), 1},
        {"the sum of pairs and patterns is 16-bit: past 32767 it wraps", score(7, 0, 20000, 0, 0),
         score(7, 0, 0, 0, 0), 0},
    };
    setup(&cpu, 9, 12, {});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BetterOne(&cpu, &c.first, &c.max), c.ahead);
    }
}

TEST(BetterOne, FullTieIsDrawnWithALeanToTheOuterColumn) {
    setup(&cpu, 9, 12, {});
    GameScore outer = score(7, 0, 1, 0, 0), inner = score(7, 0, 1, 0, 4);
    GameScore outerlower = score(6, 0, 1, 0, 8); // less room, nothing else to tell them apart
    GameScore left = score(7, 0, 1, 0, 2), right = score(7, 0, 1, 0, 6); // as far out
    int outerahead = 0, innerahead = 0, lowerahead = 0, leftahead = 0;
    for (int n = 0; n < 2000; n++) {
        outerahead += BetterOne(&cpu, &outer, &inner);
        innerahead += BetterOne(&cpu, &inner, &outer);
        lowerahead += BetterOne(&cpu, &outerlower, &inner);
        leftahead += BetterOne(&cpu, &left, &right);
    }
    EXPECT_NEAR(outerahead, 2000 * 49 / 100, 100) << "ahead when the draw is above 50";
    EXPECT_EQ(innerahead, 0);
    EXPECT_EQ(lowerahead, 0);
    EXPECT_EQ(leftahead, 0);
}

TEST(SortScores, BestFirst) {
    setup(&cpu, 9, 12, {});
    GameScore scores[5] = {score(3, 0, 0, 0, 0), score(9, 0, 4, 0, 1), score(7, 0, 4, 0, 2),
                           score(7, 0, 1, 0, 3), score(8, 0, 4, 0, 5)};
    sort_scores(&cpu, 5, scores);
    const int16_t order[5] = {1, 5, 2, 3, 0};
    for (int k = 0; k < 5; k++) EXPECT_EQ(scores[k].i, order[k]) << k;
}

// The sort works from ranks taken once per entry; it must compare, swap and draw exactly as
// comparing the entries with BetterOne does, ties and 16-bit sums that wrap included.
TEST(SortScores, ComparesAndDrawsAsBetterOne) {
    setup(&cpu, 9, 12, {});
    for (int16_t n : {2, 27, 60, 90, 91, 120}) {
        SCOPED_TRACE(n);
        std::vector<GameScore> sorted((size_t)n), expected((size_t)n);
        mysrand((uint32_t)n);
        for (GameScore &s : sorted) {
            s = score((int16_t)(5 + randomdraw(3)), (int16_t)randomdraw(4), (int16_t)randomdraw(3),
                      (int16_t)randomdraw(2), (int16_t)randomdraw(9));
            if (randomdraw(10) == 0) s.NumberOfBlocksOfTwo = 20000; // 2 x 20000 wraps
            if (randomdraw(10) == 0) s.i = (int16_t)(randomdraw(2) ? -30000 : 30000);
            s.NumberOfBlocksRemoved = (int16_t)(&s - sorted.data()); // tells entries apart
        }
        expected = sorted;
        mysrand(5);
        sort_scores(&cpu, n, sorted.data());
        const int32_t nextdraw = randomdraw(32768);
        mysrand(5);
        for (int pass = 0; pass < n; pass++)
            for (int j = 0; j + 1 < n; j++)
                if (!BetterOne(&cpu, &expected[j], &expected[j + 1]))
                    std::swap(expected[j], expected[j + 1]);
        EXPECT_EQ(randomdraw(32768), nextdraw) << "as many draws";
        for (int k = 0; k < n; k++)
            EXPECT_EQ(sorted[k].NumberOfBlocksRemoved, expected[k].NumberOfBlocksRemoved) << k;
    }
}

TEST(CpuRank, RunningSumsOfTheDifficultyRow) {
    struct Case {
        int16_t level;
        int32_t p;
        int16_t rank;
    } cases[] = {
        {0, 99, 0}, {1, 99, 0}, {2, 40, 0},  {2, 41, 1},  {2, 71, 2},  {2, 99, 4},
        {4, 10, 0}, {4, 11, 1}, {4, 91, 2},  {10, 0, 0},  {10, 1, 2},  {10, 99, 4},
        {16, 0, 0}, {16, 1, 2}, {16, 51, 5}, {16, 99, 9}, {-3, 99, 0}, {40, 99, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " draw " << c.p);
        EXPECT_EQ(cpu_rank(c.level, c.p), c.rank);
    }
}

// --- The decision ---

// Only column 3 can be tried, and its three rotations rank apart: the piece 1 2 3 beside the
// column 1 2 3 makes three horizontal pairs unturned, two diagonal pairs with open ends turned
// once, two closed diagonal pairs turned twice.
void threemoves(typeplayer *p, int16_t level) {
    setup(p, 9, 12, {"..1.5....", "..2.6....", "..3.7...."}, "123", level);
    for (int col : {2, 4})
        for (int r = 3; r < 9; r++) p->board.blocks[col][r] = cell_fromchar('#');
}

TEST(CpuGetMove, LevelZeroPlaysTheBestAndARankBeyondTheListPlaysTheLast) {
    threemoves(&cpu, 0);
    GameScore scores[27];
    const int16_t n = cpu_trymoves(&cpu, scores);
    ASSERT_EQ(n, 3);
    sort_scores(&cpu, n, scores);
    auto s = [](const GameScore &g) {
        return 2 * g.NumberOfBlocksOfTwo + 5 * g.NumberOfAvalancheWillBes;
    };
    ASSERT_GT(s(scores[0]), s(scores[1]));
    ASSERT_GT(s(scores[1]), s(scores[2]));
    const int16_t best = scores[0].j, worst = scores[2].j;
    ASSERT_EQ(best, 0);
    ASSERT_EQ(worst, 2);

    for (int16_t level : {0, 16}) {
        SCOPED_TRACE(level);
        int playedbest = 0, playedworst = 0;
        for (int m = 0; m < 20; m++) {
            threemoves(&cpu, level);
            mysrand((uint32_t)(1000 + m));
            cpu_getmove(&cpu);
            EXPECT_EQ(cpu.playerai.col, 3);
            playedbest += cpu.playerai.rotate == best;
            playedworst += cpu.playerai.rotate == worst;
        }
        if (level == 0) {
            EXPECT_EQ(playedbest, 20);
        }
        // Level 16 draws rank 0 on a draw of 0 only; every other draw lies beyond the list.
        if (level == 16) {
            EXPECT_GE(playedworst, 18);
        }
    }
}

TEST(CpuGetMove, OnAWideBoardTheLastColumnTriedCanBePlayed) {
    // A tall middle column leaves little room, so one line counts; only column 0, the 60th
    // trial, makes one (the piece turned twice puts its top block, 1, at the bottom).
    setup(&cpu, 20, 12, {"1...................", "1...................", "2..................."});
    fillcolumn(&cpu.board, 10, 6);
    cpu_getmove(&cpu);
    EXPECT_EQ(cpu.playerai.col, 0);
    EXPECT_EQ(cpu.playerai.rotate, 2);
}

TEST(CpuGetMove, PlanAndSpellDecisions) {
    setup(&cpu, 9, 12, {});
    fillcolumn(&cpu.board, 4, 3);
    fillcolumn(&cpu.board, 3, 3);
    cpu.playerai = {7, 2, 0, 0, 5, 9, 1, {0, 0, 0, 0, 0}};
    cpu.spellavailable[1] = 5;
    cpu.spellavailable[3] = 12;
    keyboard.key[k_fast] = _key_down;
    cpu_getmove(&cpu);
    EXPECT_EQ(cpu.playerai.col, 4) << "no move could be tried: the piece stays in its column";
    EXPECT_EQ(cpu.playerai.rotate, 0);
    EXPECT_EQ(cpu.playerai.countdown, 0);
    EXPECT_EQ(cpu.playerai.prevcol, 100);
    EXPECT_EQ(cpu.playerai.willfall, 0);
    const int16_t spelluse[5] = {0, 1, 0, 1, 0};
    for (int s = 0; s < 5; s++) EXPECT_EQ(cpu.playerai.spelluse[s], spelluse[s]) << s;
    EXPECT_EQ(keyboard.key[k_fast], _key_released);
}

// --- Playing the move ---

TEST(CpuApplyMove, LevelZeroActsEvery11TicksAndDrops31TicksAfterTheDecision) {
    setup(&cpu, 9, 12, {});
    plan(&cpu, 6, 1);
    EXPECT_EQ(run(&cpu, 100),
              (Actions{{0, "r"}, {11, "r"}, {22, "d"}, {33, "F"}, {64, "fF"}, {95, "fF"}}));
    EXPECT_EQ(cpu.piece.shape.x, 6 * bw);
    EXPECT_EQ(keyboard.key[k_fast], _key_down) << "the fast key stays held";
}

TEST(CpuApplyMove, WithoutAnImageSetColumnsAreOnePixelWideAsOnTheBoard) {
    setup(&cpu, 9, 12, {});
    generalinfo.blockwidth = generalinfo.blockheight = 0; // the image set failed to load
    cpu.piece.shape.x = 4;                                // column 4 at one pixel a column
    plan(&cpu, 6, 0);
    cpu_applymove(&cpu);
    EXPECT_TRUE(pressed(k_right));
    EXPECT_EQ(cpu.playerai.prevcol, 4);
    fillcolumn(&cpu.board, 4, 3); // nothing can be tried: the plan keeps the piece's column
    fillcolumn(&cpu.board, 3, 3);
    cpu_getmove(&cpu);
    EXPECT_EQ(cpu.playerai.col, 4);
    generalinfo.blockwidth = generalinfo.blockheight = bw;
}

TEST(CpuApplyMove, KeysPressedAtOneTickAreReleasedAtTheNext) {
    setup(&cpu, 9, 12, {});
    plan(&cpu, 6, 0);
    cpu.playerai.spelluse[0] = 1;
    cpu.spell_approved[0] = 1;
    cpu_applymove(&cpu);
    EXPECT_TRUE(pressed(k_right));
    EXPECT_TRUE(pressed(k_spell[0]));
    cpu_applymove(&cpu);
    EXPECT_EQ(keyboard.key[k_right], _key_released);
    EXPECT_EQ(keyboard.key[k_spell[0]], _key_released);
}

TEST(CpuApplyMove, RandomActionsAndTimingPerLevel) {
    const int speed[17] = {10, 10, 5, 8, 8, 8, 11, 11, 11, 13, 13, 13, 15, 18, 20, 25, 40};
    const int confuse[17] = {0, 0, 3, 4, 5, 10, 10, 10, 10, 15, 15, 15, 15, 20, 30, 40, 50};
    const int fallafter[17] = {30, 30, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33};
    const int actions = 4000;
    for (int16_t level = 0; level <= 16; level++) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        setup(&cpu, 9, 12, {}, "123", level);
        int random = 0;
        for (int n = 0; n < actions; n++) {
            // Every planned action is then the drop decision, the only one pressing fast.
            plan(&cpu, 4, 0);
            cpu_applymove(&cpu);
            const bool planned = pressed(k_fast);
            keyboard.key[k_fast] = _key_up;
            if (!planned) random++;
            ASSERT_EQ(cpu.playerai.countdown, planned ? fallafter[level] : speed[level]);
        }
        EXPECT_NEAR(100.0 * random / actions, confuse[level], 2.5);
    }
}

TEST(CpuApplyMove, AStuckPieceIsTurnedAndDroppedWhereItIs) {
    setup(&cpu, 9, 12, {});
    plan(&cpu, 7, 1);
    EXPECT_EQ(run(&cpu, 60, /*blocked=*/true),
              (Actions{{0, "r"}, {11, "d"}, {22, "F"}, {53, "fF"}}));
    EXPECT_EQ(cpu.playerai.col, 4);
}

TEST(CpuApplyMove, ARandomRotationIsUndoneByALaterPlannedOne) {
    uint32_t seed = 0;
    for (seed = 1; seed < 1000; seed++) {
        setup(&cpu, 9, 12, {}, "123", 16);
        plan(&cpu, 4, 0);
        mysrand(seed);
        cpu_applymove(&cpu);
        if (pressed(k_up)) break;
    }
    ASSERT_LT(seed, 1000u) << "no seed gives a random rotate-up first";
    EXPECT_EQ(cpu.playerai.rotate, 1);
    cpu.playerai.level = 0; // no more random keys; the next action comes 41 ticks later
    EXPECT_EQ(run(&cpu, 60), (Actions{{40, "d"}, {51, "F"}}));
    EXPECT_EQ(cpu.playerai.rotate, 0);
}

TEST(CpuApplyMove, SpellsAreCastAtTheFirstPlannedActionOnlyIfApproved) {
    setup(&cpu, 9, 12, {});
    plan(&cpu, 6, 0);
    for (int s = 0; s < 3; s++) cpu.playerai.spelluse[s] = 1;
    cpu.spell_approved[0] = 1;
    cpu.spell_approved[3] = 1; // approved but not decided on
    std::string first = tick(&cpu);
    EXPECT_EQ(first, "r0");
    for (int s = 0; s < 5; s++) EXPECT_EQ(cpu.playerai.spelluse[s], 0) << s;
    for (int s = 0; s < 5; s++) cpu.spell_approved[s] = 1;
    for (int t = 1; t < 60; t++) {
        std::string k = tick(&cpu);
        EXPECT_EQ(k.find_first_of("01234"), std::string::npos) << t << ": " << k;
    }
}

TEST(CpuApplyMove, UnderNorotateNoRotateKeyIsEverPressed) {
    setup(&cpu, 9, 12, {"1.2.3.4.5"}, "123", 16);
    cpu.spellinuse[9] = 1;
    cpu_getmove(&cpu);
    EXPECT_EQ(cpu.playerai.rotate, 0);
    cpu.playerai.rotate = 2; // a plan made before the spell arrived
    int actions = 0;
    for (int t = 0; t < 3000; t++) {
        std::string k = tick(&cpu);
        EXPECT_EQ(k.find_first_of("ud"), std::string::npos) << t;
        actions += !k.empty();
    }
    EXPECT_GT(actions, 50);
    EXPECT_EQ(cpu.playerai.rotate, 0);
}

} // namespace

// --- Whole matches, headless ---

// Two CPU players on the 9 x 25 boards of a 10-pixel image set, no spells, both pieces at the
// same speeds, the match ticks run without drawing. Returns the index of the winner, or -1
// when neither has lost after maxticks.
int playmatch(int16_t level0, int16_t level1, uint32_t seed, long maxticks, long *ticks) {
    cpumatch_start(level0, level1, seed);
    int winner = -1;
    for (*ticks = 0; *ticks < maxticks && winner < 0; ++*ticks) {
        updateall();
        if (player[0].gamestat == game_over) winner = 1;
        if (player[1].gamestat == game_over) winner = 0;
    }
    deletelist(&generalinfo.flyingpower);
    return winner;
}

TEST(CpuMatch, LevelZeroBeatsLevelSixteen) {
    int wins = 0;
    for (uint32_t seed = 1; seed <= 20; seed++) {
        // Level 0 plays the left board in odd matches and the right one in even matches.
        const int side = seed % 2 == 1 ? 0 : 1;
        long ticks = 0;
        const int winner = side == 0 ? playmatch(0, 16, seed, 200000, &ticks)
                                     : playmatch(16, 0, seed, 200000, &ticks);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << ticks << " ticks");
        EXPECT_NE(winner, -1) << "a match ends";
        wins += winner == side;
    }
    EXPECT_GE(wins, 18);
}
