// The CPU opponent. Every new piece is tried in each reachable column and rotation on the
// player's own board; a trial board with a line is played out on a private copy (matches,
// explosions, falls), and the features of the settled board are counted; the ranked list and the
// level's difficulty row pick the move, which is then played by pressing the player's own keys,
// one action every few ticks, with the level's share of random keys.
#include "game/ai.h"

#include <cstring>

#include "game/board.h"

#include "engine/keyboard.h"
#include "engine/misc.h"
#include "engine/mystd.h"

// Chance in percent of playing the move ranked 1st, 2nd, ... 10th, per level. Each row is
// turned into running sums (the last one 100) before the first draw.
static int16_t difficulty[17][10] = {
    {100, 0, 0, 0, 0, 0, 0, 0, 0, 0},       {100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {40, 30, 10, 10, 10, 0, 0, 0, 0, 0},    {20, 60, 10, 10, 0, 0, 0, 0, 0, 0},
    {10, 80, 10, 0, 0, 0, 0, 0, 0, 0},      {10, 40, 30, 10, 10, 0, 0, 0, 0, 0},
    {10, 20, 50, 10, 10, 0, 0, 0, 0, 0},    {0, 10, 60, 10, 10, 10, 0, 0, 0, 0},
    {0, 10, 40, 30, 10, 10, 0, 0, 0, 0},    {0, 10, 20, 50, 10, 10, 0, 0, 0, 0},
    {0, 0, 80, 10, 10, 0, 0, 0, 0, 0},      {0, 0, 50, 30, 10, 10, 0, 0, 0, 0},
    {0, 0, 30, 50, 10, 10, 0, 0, 0, 0},     {0, 0, 10, 60, 20, 10, 0, 0, 0, 0},
    {0, 0, 10, 40, 20, 20, 10, 0, 0, 0},    {0, 0, 10, 10, 50, 10, 10, 10, 0, 0},
    {0, 0, 10, 10, 30, 10, 10, 10, 10, 10},
};
static bool difficultysummed = false;

// Ticks between two actions (one action every value + 1 ticks).
static const int16_t movement_speed[17] = {10, 10, 5,  8,  8,  8,  11, 11, 11,
                                           13, 13, 13, 15, 18, 20, 25, 40};
// Percent chance that an action is a random key.
static const int16_t movement_confuse[17] = {0,  0,  3,  4,  5,  10, 10, 10, 10,
                                             15, 15, 15, 15, 20, 30, 40, 50};
// Ticks from the drop decision to the next action.
static const int16_t movement_fallafter[17] = {30, 30, 5,  7,  9,  11, 13, 15, 17,
                                               19, 21, 23, 25, 27, 29, 31, 33};

// The rotation-freezing spell's kind.
static const int norotate_kind = 9;

// Which block of the piece (0 top, 1 middle, 2 bottom) lands in the top, middle and bottom
// cell for rotations 0, 1 and 2 (1 and 2 are one and two rotate-down presses).
static const int rotation_table[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};

// A level from a hand-edited level file may lie outside the tables; it plays as the nearest.
static int tablerow(int16_t level) {
    return level < 0 ? 0 : level > 16 ? 16 : level;
}

static void sumdifficulty(void) {
    if (difficultysummed) return;
    for (auto &row : difficulty)
        for (int k = 1; k < 10; k++) row[k] = (int16_t)(row[k] + row[k - 1]);
    difficultysummed = true;
}

// The column the piece is in. An image set that failed to load leaves the block width 0; the
// board then takes columns as one pixel wide, and so does the CPU.
static int16_t piececolumn(const typeplayer *player) {
    const int16_t bw = generalinfo.blockwidth > 0 ? generalinfo.blockwidth : 1;
    return (int16_t)(player->piece.shape.x / bw);
}

static bool isempty(typeblock cell) {
    return cell.color == color_empty;
}

// First occupied row of a column from the top; `height` (the floor row) when none is above it.
static int firstoccupied(const typeboard *board, int col) {
    int r = 0;
    while (r < board->height && isempty(board->blocks[col][r])) r++;
    return r;
}

// --- Board analysis ---

// One step of the simulated chain: removes every block the check marked, frees the frozen
// blocks beside each, and adds the power-ups the step would collect.
static void removemarked(typeboard *b, GameScore *score) {
    const int w = b->width, h = b->height;
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            typeblock &cell = b->blocks[col][row];
            if (isempty(cell) || cell.untouchable || cell.countdown == 255) continue;
            score->NumberOfBlocksRemoved++;
            // Only the four kinds exist; any other value in the field carries nothing.
            if (cell.powerup < 4) {
                int16_t g = 1;
                for (int k = 0; k < score->NumberOfAvalanches && g < 100; k++) g = (int16_t)(g * 2);
                int16_t &gained = score->AmountOfPowerUpsGained[cell.powerup];
                gained = (int16_t)(gained + g > 100 ? 100 : gained + g);
            }
            cell.color = color_empty;
            typeblock *neighbours[4] = {
                col + 1 < w ? &b->blocks[col + 1][row] : nullptr,
                col > 0 ? &b->blocks[col - 1][row] : nullptr,
                row + 1 < h ? &b->blocks[col][row + 1] : nullptr,
                row > 0 ? &b->blocks[col][row - 1] : nullptr,
            };
            for (typeblock *n : neighbours)
                if (n != nullptr && n->color == color_frozen) {
                    n->color = color_empty;
                    score->NumberOfAvalanches++;
                }
        }
}

// Every block drops onto what is below it; scanning each column downwards lets a block fall
// all the way in one pass, since the whole part above it moves with it.
static void settle(typeboard *b) {
    for (int col = 0; col < b->width; col++) {
        typeblock *column = b->blocks[col];
        for (int row = 0; row < b->height; row++) {
            if (isempty(column[row]) || !isempty(column[row + 1])) continue;
            for (int r = row; r >= 0; r--) column[r + 1] = column[r];
            column[0].color = color_empty;
        }
    }
}

// The colours of a board with a margin of two empty cells on every side: compact, and every
// neighbour a pair or pattern names can be read, whatever its position condition says.
constexpr int margin = 2, stride = 59 + 2 * margin;
struct typecolourgrid {
    uint8_t colour[30 + 2 * margin][stride];
    int8_t top[30]; // first occupied row of each column (the floor row when none)
};

static void makegrid(const typeboard *b, typecolourgrid *g) {
    const int w = b->width, h = b->height;
    // Only the columns in use and their margins are ever read; the cells above each column's
    // first block stay as the empty colour set here.
    memset(g->colour, color_empty, (size_t)(w + 2 * margin) * stride);
    for (int col = 0; col < w; col++) {
        const int top = firstoccupied(b, col);
        g->top[col] = (int8_t)top;
        const typeblock *cells = b->blocks[col];
        uint8_t *column = &g->colour[col + margin][margin];
        for (int row = top; row <= h; row++) column[row] = (uint8_t)cells[row].color;
    }
}

// Plays the chain out on `copy`, a copy of `board`, and leaves the settled colours in `grid`.
static void playchain(const typeboard *board, typeboard *copy, GameScore *score,
                      typecolourgrid *grid) {
    // Only the cells in use are ever read: the columns in use, down to their floor row.
    for (int col = 0; col < board->width; col++)
        memcpy(copy->blocks[col], board->blocks[col],
               (size_t)(board->height + 1) * sizeof(typeblock));
    copy->x = board->x, copy->y = board->y;
    copy->width = board->width, copy->height = board->height;
    while (columns_check(copy)) {
        score->NumberOfAvalanches++;
        removemarked(copy, score);
        settle(copy);
    }
    makegrid(copy, grid);
}

// Pairs of equal colours that could still grow into a line of three, each open end adding one.
// A pair that a third block of its colour already continues is a line the check would match
// (the cells are coloured and inside rows 0..H-1): *line is then set, the board is not settled.
// Every line is found this way, at its top or left end.
static int countpairs(const uint8_t *p, int col, int row, int w, int h, bool *line) {
    auto c = [p](int dx, int dy) { return (unsigned)p[dx * stride + dy]; };
    auto open = [&](int dx, int dy) { return c(dx, dy) == color_empty ? 1 : 0; };
    const unsigned a = c(0, 0);
    const bool coloured = a != color_frozen; // and not empty, as every cell counted here
    int n = 0;
    if (row < h - 1 && c(0, 1) == a) {
        n++;
        if (row < h - 2) n += open(0, 2);
        if (row > 1) n += open(0, -1);
        if (coloured && row < h - 2 && c(0, 2) == a) *line = true;
    }
    if (col < w - 1 && c(1, 0) == a) {
        n++;
        if (col < w - 2) n += open(2, 0);
        if (col > 1) n += open(-1, 0);
        if (coloured && col < w - 2 && c(2, 0) == a) *line = true;
    }
    if (row < h - 1 && col < w - 1 && c(1, 1) == a) {
        n++;
        if (row < h - 2 && col < w - 2) n += open(2, 2);
        if (row > 1 && col > 1) n += open(-1, -1);
        if (coloured && row < h - 2 && col < w - 2 && c(2, 2) == a) *line = true;
    }
    if (row > 0 && col < w - 1 && c(1, -1) == a) {
        n++;
        if (row < h - 2 && col > 1) n += open(-1, 1);
        if (row > 1 && col < w - 2) n += open(2, -2);
        if (coloured && row > 1 && col < w - 2 && c(2, -2) == a) *line = true;
    }
    return n;
}

// Places one removal away from a further match: a misplaced block would fall into line once the
// block under it (k) goes; k's equal neighbours tell how likely that removal is.
static int countwillbes(const uint8_t *p, int col, int row, int w, int h) {
    auto c = [p](int dx, int dy) { return (unsigned)p[dx * stride + dy]; };
    auto same = [&](int kx, int ky, int dx, int dy) { return c(kx, ky) == c(dx, dy) ? 1 : 0; };
    const unsigned r0 = c(0, 0);
    const bool left1 = col > 0, right1 = col + 1 < w, left2 = col > 1;
    int n = 0;
    // The comparisons shared by patterns 2 to 4, k = (0, 1).
    auto k01 = [&]() {
        return (right1 ? same(0, 1, 1, 1) : 0) + (left1 ? same(0, 1, -1, 1) : 0) +
               (right1 ? same(0, 1, 1, 0) : 0) + (left1 ? same(0, 1, -1, 0) : 0);
    };
    if (r0 != color_empty && row < h - 4) {
        if (c(0, 1) == r0 && c(0, 3) == r0) { // 1: X X Y X downwards
            n += 1 + (right1 ? same(0, 2, 1, 2) : 0) + (left1 ? same(0, 2, -1, 2) : 0) +
                 (right1 ? same(0, 2, 1, 1) : 0) + (left1 ? same(0, 2, -1, 1) : 0);
        }
        if (c(0, 2) == r0 && c(0, 3) == r0) n += 1 + k01(); // 2: X Y X X downwards
        if (col < w - 2 && c(1, 2) == r0 && c(2, 3) == r0 && c(0, 1) != r0) n += 1 + k01(); // 3
        if (col > 2 && c(-1, 2) == r0 && c(-2, 3) == r0 && c(0, 1) == r0) n += 1 + k01();   // 4
    }
    if (row > 0 && col < w - 2) {
        if (r0 != color_empty && c(1, 0) == r0 && c(2, -1) == r0) { // 5
            n += 2 + (col < w - 1 ? same(0, 1, 1, 0) : 0) + (left2 ? same(0, 1, -1, 0) : 0) +
                 (col < w - 1 ? same(0, 1, 1, 1) : 0);
        }
        if (r0 != color_empty && c(1, -1) == r0 && c(2, 0) == r0) // 6
            n += 1 + (left2 ? same(1, 0, 0, -1) : 0) + same(1, 0, 2, -1);
        const unsigned r7 = c(0, -1);
        if (r7 != color_empty && c(1, 0) == r7 && c(2, 0) == r7) // 7
            n += 2 + same(0, 0, 1, -1) + (left2 ? same(0, 0, -1, -1) : 0);
    }
    if (row > 1 && col < w - 2) {
        if (r0 != color_empty && c(1, -2) == r0 && c(2, -2) == r0) // 8
            n += 1 + same(1, -1, 2, -1) + same(1, -1, 0, -1) + same(1, -1, 0, -2) +
                 same(1, -1, 2, 0);
        const unsigned r9 = c(0, -2);
        if (r9 != color_empty && c(1, -2) == r9 && c(2, 0) == r9) n += 1; // 9
    }
    return n;
}

// The pairs and patterns counted at the cells of these columns and rows (clipped to the board),
// added to *pairs and *willbes. The result is 1 when a line of three starts at one of these
// cells: the board is not settled, and the count stops there.
static bool countfeatures(const typecolourgrid *g, int w, int h, int col0, int col1, int row0,
                          int row1, int *pairs, int *willbes) {
    if (col0 < 0) col0 = 0;
    if (col1 > w - 1) col1 = w - 1;
    if (row0 < 0) row0 = 0;
    if (row1 > h - 1) row1 = h - 1;
    int npairs = 0, nwillbes = 0;
    bool line = false;
    for (int col = col0; col <= col1; col++)
        // Above the column's first block a cell and the two above it are empty: nothing counts.
        for (int row = row0 > g->top[col] ? row0 : g->top[col]; row <= row1; row++) {
            const uint8_t *p = &g->colour[col + margin][row + margin];
            if (p[0] != color_empty) {
                npairs += countpairs(p, col, row, w, h, &line);
                if (line) return true;
            } else if (p[-1] == color_empty && p[-2] == color_empty) {
                continue; // every pair and pattern needs a colour here or in the two above
            }
            nwillbes += countwillbes(p, col, row, w, h);
        }
    *pairs += npairs;
    *willbes += nwillbes;
    return false;
}

static void clearscore(GameScore *score) {
    score->NumberOfAvalanches = 0;
    score->NumberOfBlocksRemoved = 0;
    for (int16_t &g : score->AmountOfPowerUpsGained) g = 0;
    score->HeightOfMiddleColumn = 0;
    score->NumberOfAvalancheWillBes = 0;
    score->NumberOfBlocksOfTwo = 0;
}

// The counts of the settled board whose colours are in grid.
static void setfeatures(const typecolourgrid *g, int w, int pairs, int willbes, GameScore *score) {
    // Free cells at the top of the middle column, where new pieces appear.
    const int free = g->top[w / 2];
    score->HeightOfMiddleColumn = (int16_t)(free - 3 > 0 ? free - 3 : 0);
    score->NumberOfBlocksOfTwo = (int16_t)pairs;
    score->NumberOfAvalancheWillBes = (int16_t)willbes;
}

// Scores `board`, whose colours are in `grid`, using `copy` for the chain (grid is then rebuilt).
static void scoreboard(const typeboard *board, typeboard *copy, typecolourgrid *grid,
                       GameScore *score) {
    const int w = board->width, h = board->height;
    int pairs = 0, willbes = 0;
    // Without a line the check marks nothing and the chain is empty: the board is settled as it
    // is, and nothing needs to be copied or played out.
    if (countfeatures(grid, w, h, 0, w - 1, 0, h - 1, &pairs, &willbes)) {
        playchain(board, copy, score, grid);
        pairs = willbes = 0;
        countfeatures(grid, w, h, 0, w - 1, 0, h - 1, &pairs, &willbes);
    }
    setfeatures(grid, w, pairs, willbes, score);
}

void board_analyze(typeboard *board, GameScore *score) {
    clearscore(score);
    // The copy is allocated even for a board that will need none, so that a placement is
    // scored alike whatever its board when memory runs out. Without a copy nothing can be played
    // out: the placement is scored as one that gains nothing on a full board, so it ranks
    // behind every placement that could be analysed.
    typeboard *copy = (typeboard *)mymalloc(sizeof(typeboard));
    if (copy == nullptr) return;
    typecolourgrid grid;
    makegrid(board, &grid);
    scoreboard(board, copy, &grid, score);
    myfree(copy);
}

// The trials of one decision all start from the same board and each adds three blocks on top
// of one column. What they share is worked out once: the colours, and the pairs and patterns
// counted cell by cell. A trial that starts no chain then counts again only the cells whose
// counts read one of its three cells; every other cell counts as it did before the piece.
struct typetrialbase {
    typecolourgrid grid; // the board without the piece
    int pairs, willbes;  // over the whole board
    // Per column, the counts of the rows above row r (so rows a..b are above[b + 1] - above[a]).
    int pairsabove[30][59 + 1], willbesabove[30][59 + 1];
};

// Fills the base from the player's board before the trials; 0 when it cannot serve them:
// a line already on the board makes every trial a chain, and a piece with an empty cell would
// not come off again exactly (remove_piece takes the three top blocks of the column), so the
// board would differ from one trial to the next. Those trials are each analysed whole.
static bool maketrialbase(const typeplayer *player, typetrialbase *base) {
    for (int k = 0; k < 3; k++)
        if (isempty(player->piece.shape.blocks[0][k])) return false;
    const typeboard *b = &player->board;
    const int w = b->width, h = b->height;
    makegrid(b, &base->grid);
    bool line = false;
    base->pairs = base->willbes = 0;
    for (int col = 0; col < w; col++) {
        base->pairsabove[col][0] = base->willbesabove[col][0] = 0;
        for (int row = 0; row < h; row++) {
            int pairs = 0, willbes = 0;
            line |= countfeatures(&base->grid, w, h, col, col, row, row, &pairs, &willbes);
            base->pairsabove[col][row + 1] = base->pairsabove[col][row] + pairs;
            base->willbesabove[col][row + 1] = base->willbesabove[col][row] + willbes;
        }
        base->pairs += base->pairsabove[col][h];
        base->willbes += base->willbesabove[col][h];
    }
    return !line;
}

// board_analyze of the player's board just after add_piece(col, rot), from the base.
static void analyzetrial(typeplayer *player, typetrialbase *base, int col, int rot,
                         GameScore *score) {
    clearscore(score);
    // The same copy board_analyze allocates, so that a failed allocation scores alike.
    typeboard *copy = (typeboard *)mymalloc(sizeof(typeboard));
    if (copy == nullptr) return;
    const typeboard *board = &player->board;
    const int w = board->width, h = board->height;
    typecolourgrid *g = &base->grid;
    // The piece lies in rows r - 3 .. r - 1, on the column's first block (or the floor).
    const int r = g->top[col];
    uint8_t *column = &g->colour[col + margin][margin];
    for (int k = 0; k < 3; k++)
        column[r - 3 + k] = (uint8_t)player->piece.shape.blocks[0][rotation_table[rot][k]].color;
    g->top[col] = (int8_t)(r - 3);

    // A cell's counts read up to two columns either side, two rows above and three below, so
    // only these cells can count differently now. Every line of three through the piece starts
    // among them, and no other line can exist (the base has none).
    const int col0 = col > 2 ? col - 2 : 0, col1 = col + 2 < w - 1 ? col + 2 : w - 1;
    const int row0 = r > 6 ? r - 6 : 0, row1 = r + 1 < h - 1 ? r + 1 : h - 1;
    int pairs = base->pairs, willbes = base->willbes;
    for (int x = col0; x <= col1; x++) {
        pairs -= base->pairsabove[x][row1 + 1] - base->pairsabove[x][row0];
        willbes -= base->willbesabove[x][row1 + 1] - base->willbesabove[x][row0];
    }
    if (!countfeatures(g, w, h, col0, col1, row0, row1, &pairs, &willbes)) {
        setfeatures(g, w, pairs, willbes, score);
    } else {
        typecolourgrid settled;
        playchain(board, copy, score, &settled);
        pairs = willbes = 0;
        countfeatures(&settled, w, h, 0, w - 1, 0, h - 1, &pairs, &willbes);
        setfeatures(&settled, w, pairs, willbes, score);
    }

    for (int k = 0; k < 3; k++) column[r - 3 + k] = color_empty;
    g->top[col] = (int8_t)r;
    myfree(copy);
}

// --- Move choice ---

int16_t can_add(typeplayer *player, int16_t col) {
    return isempty(player->board.blocks[col][3]) ? 1 : 0;
}

int16_t add_piece(typeplayer *player, int16_t col, int16_t rot) {
    typeboard *board = &player->board;
    if (!isempty(board->blocks[col][0])) return 0;
    const int r = firstoccupied(board, col);
    // A block hanging in rows 1 or 2 leaves no room for three cells above it.
    if (r < 3) return 0;
    for (int cell = 0; cell < 3; cell++)
        board->blocks[col][r - 3 + cell] = player->piece.shape.blocks[0][rotation_table[rot][cell]];
    return 1;
}

void remove_piece(typeplayer *player, int16_t col) {
    typeboard *board = &player->board;
    const int r = firstoccupied(board, col);
    // The floor row below the last row is never taken off.
    for (int row = r; row < r + 3 && row < board->height; row++)
        board->blocks[col][row].color = color_empty;
}

// What the ranking reads of an entry.
struct typerank {
    int16_t height;     // HeightOfMiddleColumn
    int16_t avalanches; // NumberOfAvalanches
    int16_t patterns;   // 2 x NumberOfBlocksOfTwo + 5 x NumberOfAvalancheWillBes, in 16 bits
    int32_t distance;   // columns between the placement and the middle column
};

static typerank rankof(const GameScore *s, int mid) {
    typerank r;
    r.height = s->HeightOfMiddleColumn;
    r.avalanches = s->NumberOfAvalanches;
    r.patterns = (int16_t)(2 * s->NumberOfBlocksOfTwo + 5 * s->NumberOfAvalancheWillBes);
    r.distance = s->i > mid ? s->i - mid : mid - s->i;
    return r;
}

// BetterOne's steps on two entries' ranks (always inlined: it is the inner step of the sort).
[[gnu::always_inline]] static inline int16_t ranksahead(const typerank *first,
                                                        const typerank *max) {
    // Room above the middle column outweighs everything else.
    if (first->height > max->height) return 1;
    // A chain of one or two steps only counts when one of the two boards is getting full.
    const int16_t t = first->height >= 6 && max->height >= 6 ? 2 : 0;
    if (first->avalanches > max->avalanches && first->avalanches > t) return 1;
    if (first->avalanches < max->avalanches) return 0;
    if (first->patterns > max->patterns) return 1;
    if (first->patterns < max->patterns) return 0;
    if (first->height < max->height) return 0;
    // A full tie is drawn anew at every comparison, leaning towards the outer columns.
    const int32_t p = randomdraw(100);
    return first->distance > max->distance && p > 50 ? 1 : 0;
}

int16_t BetterOne(typeplayer *player, GameScore *first, GameScore *max) {
    const int mid = player->board.width / 2;
    const typerank a = rankof(first, mid), b = rankof(max, mid);
    return ranksahead(&a, &b);
}

void insert_into_scores(GameScore newScore, GameScore *scores, int16_t index, typeplayer *) {
    scores[index] = newScore;
}

void sort_scores(typeplayer *player, int16_t index, GameScore *scores) {
    // The ranks of the entries are worked out once, not at each of the index x (index - 1)
    // comparisons, and move with their entries. A list longer than a board's evaluation list
    // (three per column) is ranked straight from its entries.
    const int mid = player->board.width / 2;
    typerank ranks[3 * 30];
    const bool ranked = index <= 3 * 30;
    for (int k = 0; ranked && k < index; k++) ranks[k] = rankof(&scores[k], mid);
    for (int pass = 0; pass < index; pass++)
        for (int j = 0; j + 1 < index; j++) {
            if (ranked ? ranksahead(&ranks[j], &ranks[j + 1])
                       : BetterOne(player, &scores[j], &scores[j + 1]))
                continue;
            const GameScore swap = scores[j];
            scores[j] = scores[j + 1];
            scores[j + 1] = swap;
            if (ranked) {
                const typerank r = ranks[j];
                ranks[j] = ranks[j + 1];
                ranks[j + 1] = r;
            }
        }
}

// One sweep from column `from` towards `step`, ending at the first column that is too tall to
// pass; returns the new count of entries.
static int16_t sweep(typeplayer *player, typetrialbase *base, int16_t from, int16_t step,
                     GameScore *scores, int16_t count) {
    const bool norotate = player->spellinuse[norotate_kind] == 1;
    for (int16_t col = from; col >= 0 && col < player->board.width; col = (int16_t)(col + step)) {
        if (!can_add(player, col)) break;
        for (int16_t rot = 0; rot < 3; rot++) {
            const int16_t r = norotate ? 0 : rot;
            if (!add_piece(player, col, r)) continue;
            GameScore entry{};
            entry.i = col;
            entry.j = r;
            if (base != nullptr)
                analyzetrial(player, base, col, r, &entry);
            else
                board_analyze(&player->board, &entry);
            insert_into_scores(entry, scores, count++, player);
            remove_piece(player, col);
        }
    }
    return count;
}

int16_t cpu_trymoves(typeplayer *player, GameScore *scores) {
    typetrialbase trialbase;
    typetrialbase *base = maketrialbase(player, &trialbase) ? &trialbase : nullptr;
    const int16_t mid = (int16_t)(player->board.width / 2);
    int16_t count = sweep(player, base, mid, 1, scores, 0);
    return sweep(player, base, (int16_t)(mid - 1), -1, scores, count);
}

int16_t cpu_rank(int16_t level, int32_t p) {
    sumdifficulty();
    const int16_t *sums = difficulty[tablerow(level)];
    int16_t k = 0;
    while (k < 9 && sums[k] < p) k++;
    return k;
}

void cpu_getmove(typeplayer *player) {
    GameScore scores[3 * 30];
    const int16_t count = cpu_trymoves(player, scores);
    sort_scores(player, count, scores);

    player_ai *ai = &player->playerai;
    for (int s = 0; s < 5; s++)
        if (player->spellavailable[s] != 0) ai->spelluse[s] = 1;

    int16_t k = cpu_rank(ai->level, randomdraw(100));
    if (k >= count) k = (int16_t)(count - 1); // a rank beyond the list plays the last one
    if (k >= 0) {
        ai->col = scores[k].i;
        ai->rotate = scores[k].j;
    } else { // nothing could be tried: the piece stays where it is, unrotated
        ai->col = piececolumn(player);
        ai->rotate = 0;
    }
    ai->countdown = 0;
    ai->prevcol = 100; // never a column, so the first action never takes the piece for stuck
    ai->willfall = 0;
    key_release((int8_t)player->key_fast);
}

// --- Execution ---

void cpu_applymove(typeplayer *player) {
    player_ai *ai = &player->playerai;
    const uint8_t released[] = {player->key_right,      player->key_left,     player->key_rotateup,
                                player->key_rotatedown, player->key_fall,     player->key_spell[0],
                                player->key_spell[1],   player->key_spell[2], player->key_spell[3],
                                player->key_spell[4]};
    for (uint8_t key : released) key_release((int8_t)key);

    if (ai->countdown-- != 0) return;

    const int row = tablerow(ai->level);
    const bool norotate = player->spellinuse[norotate_kind] != 0;
    if (ai->willfall) key_press((int8_t)player->key_fall);
    if (norotate) ai->rotate = 0;

    const int16_t cur = piececolumn(player);
    if (ai->prevcol == cur) ai->col = cur; // it did not move since the last action: stuck

    bool dropdecided = false;
    if (randomdraw(100) < movement_confuse[row]) {
        // A random rotation is counted in `rotate`, so later actions turn the piece back.
        switch (randomdraw(4)) {
        case 0:
            key_press((int8_t)player->key_right);
            break;
        case 1:
            key_press((int8_t)player->key_left);
            break;
        case 2:
            if (!norotate) {
                key_press((int8_t)player->key_rotateup);
                ai->rotate++;
            }
            break;
        default:
            if (!norotate) {
                key_press((int8_t)player->key_rotatedown);
                ai->rotate--;
            }
            break;
        }
    } else {
        if (ai->col == cur && ai->rotate == 0) {
            ai->willfall = 1;
            key_press((int8_t)player->key_fast);
            ai->countdown = movement_fallafter[row];
            dropdecided = true;
        } else if (ai->col > cur) {
            key_press((int8_t)player->key_right);
        } else if (ai->col < cur) {
            key_press((int8_t)player->key_left);
        } else if (ai->rotate > 0) {
            key_press((int8_t)player->key_rotatedown);
            ai->rotate--;
        } else {
            key_press((int8_t)player->key_rotateup);
            ai->rotate++;
        }
        // Spells are cast at the first planned action only, and only if affordable then.
        for (int s = 0; s < 5; s++) {
            if (player->spell_approved[s] && ai->spelluse[s])
                key_press((int8_t)player->key_spell[s]);
            ai->spelluse[s] = 0;
        }
    }

    ai->prevcol = cur;
    if (!dropdecided) ai->countdown = movement_speed[row];
}
