#include "game/board.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "engine/sound.h"
#include "game/ai.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "game/spells.h"

namespace {

constexpr int16_t hiddenrows = 8;  // rows 0..7 lie above the visible field
constexpr int16_t resttime = 70;   // ticks a resting piece waits before it is fixed
constexpr int16_t slabrows = 5;    // most rows of frozen blocks that arrive at once
constexpr int16_t clearedrows = 5; // rows 0..4 are emptied at the end of every turn
constexpr uint32_t maxscore = 999999999;

constexpr typeblock emptycell = {color_empty, 0, 255, 255, 0, 0, 0};
constexpr typeblock frozencell = {color_frozen, 0, 255, 255, 0, 0, 0};

inline bool isempty(typeblock b) {
    return b.color == color_empty;
}
// A block that takes part in lines and links: neither empty nor frozen.
inline bool iscoloured(typeblock b) {
    return b.color != color_empty && b.color != color_frozen;
}

// Block sizes as divisors: an image set that failed to load leaves them 0, and the board
// arithmetic must still never divide by zero.
inline int16_t bw() {
    return generalinfo.blockwidth > 0 ? generalinfo.blockwidth : 1;
}
inline int16_t bh() {
    return generalinfo.blockheight > 0 ? generalinfo.blockheight : 1;
}

inline typeplayer *opponent(typeplayer *p) {
    return &player[(p->index ^ 1) & 1];
}

// The resting blocks live in the board picture only during a match; the rules also run on
// boards with no picture behind them (tests, the CPU's trials).
inline bool haveboardpicture() {
    return generalinfo.boardandborder != nullptr && generalinfo.patch != nullptr &&
           background != nullptr;
}

inline int16_t cellx(const typeboard *board, int i) {
    return board->x + i * generalinfo.blockwidth;
}
inline int16_t celly(const typeboard *board, int j) {
    return board->y + j * generalinfo.blockheight;
}

// Puts the background back over one cell of the board picture.
void erasecell(int16_t x, int16_t y) {
    if (!haveboardpicture()) return;
    getimage(x, y, generalinfo.blockwidth, generalinfo.blockheight, background, generalinfo.patch);
    plotimage(x, y, generalinfo.blockwidth, generalinfo.blockheight, 0, generalinfo.patch,
              generalinfo.boardandborder);
}

// The joint overlay of a cell whose melayes is set, over the corner where four blocks meet.
void drawjoint(int16_t x, int16_t y, typeblock cell, uint8_t *destination) {
    const uint8_t *pixels = frame_pixels(generalinfo.block_talyeesa[cell.color]);
    if (pixels == nullptr) return;
    plotimage(x - 2, y - 2, generalinfo.talyeesawidth, generalinfo.talyeesaheight, 0, pixels,
              destination);
}

inline bool visiblecell(const typeboard *board, int i, int j) {
    return i >= 0 && i < board->width && j >= hiddenrows && j < board->height;
}

// Redraws one resting cell of the board picture as a full redraw would leave it: the
// background, the block, and the joint overlays of the later neighbours (right, below,
// below-right) that reach over its edges, since a full redraw paints those after this cell.
void redrawcell(typeboard *board, int i, int j) {
    if (!visiblecell(board, i, j) || !haveboardpicture()) return;
    int16_t x = cellx(board, i), y = celly(board, j);
    erasecell(x, y);
    block_draw(x, y, board->blocks[i][j], generalinfo.boardandborder);
    static const int later[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto &d : later) {
        int ni = i + d[0], nj = j + d[1];
        if (!visiblecell(board, ni, nj)) continue;
        typeblock n = board->blocks[ni][nj];
        if (iscoloured(n) && n.melayes)
            drawjoint(cellx(board, ni), celly(board, nj), n, generalinfo.boardandborder);
    }
}

} // namespace

// --- Piece generation and control ---

void generateone(typeblock *block, int16_t n) {
    // Colours 14 and 15 mean frozen and empty: a new block always takes one of 0..13, whatever
    // count a level file or a colour spell left in n.
    if (n > color_frozen) n = color_frozen;
    if (n < 1) n = 1;
    block->color = (uint32_t)randomdraw(n);
    int32_t t = randomdraw(10);
    block->powerup = t < 4 ? (uint32_t)t : 255u;
    block->countdown = 255;
}

// The top visible cell of the middle column, where every new piece and slab comes in.
static bool spawncellfree(const typeplayer *p) {
    return isempty(p->board.blocks[p->board.width / 2][hiddenrows]);
}

void generatenext(typeplayer *p) {
    if (!spawncellfree(p)) {
        p->gamestat = game_over;
        return;
    }
    typepiece *piece = &p->piece;
    for (int k = 0; k < 3; k++) {
        piece->shape.blocks[0][k] = p->nextpiece[k];
        generateone(&p->nextpiece[k], p->noofcolors);
    }
    piece->shape.width = 1;
    piece->shape.height = 3;
    piece->shape.x = (int16_t)((p->board.width / 2) * generalinfo.blockwidth);
    piece->shape.y = (int16_t)(5 * generalinfo.blockheight);
    piece->ay = 0;
    piece->dy = piece->lsd;
    piece->status = piece_descending;
    piece->rotateshift = 0;
    p->gamestat = game_piece;
}

void piece_startfalling(typepiece *piece, int8_t width) {
    piece->shape.width = width;
    piece->shape.x = 0;
    piece->status = piece_falling;
    piece->dy = 0;
    piece->ay = piece->fa;
    piece->rotateshift = 0;
    piece->phase = 0;
    piece->sticktime = 0;
}

void player_blockfall(typeplayer *p) {
    if (!spawncellfree(p)) {
        p->gamestat = game_over;
        return;
    }
    typeplayer *other = opponent(p);
    if (other->blocksonway >= 200) other->blocksonway = 1000;

    typepiece *piece = &p->piece;
    int16_t width = p->board.width;
    for (int i = 0; i < width; i++)
        for (int j = 0; j < slabrows; j++) piece->shape.blocks[i][j] = emptycell;
    piece->shape.height = 1;
    piece_startfalling(piece, (int8_t)width);
    p->gamestat = game_piece;

    // Full rows go under the top row, which takes the rest at random places.
    while (p->blocksonway >= width && piece->shape.height < slabrows) {
        for (int i = 0; i < width; i++) piece->shape.blocks[i][piece->shape.height] = frozencell;
        piece->shape.height++;
        p->blocksonway = (int16_t)(p->blocksonway - width);
    }
    int16_t f = width;
    while (p->blocksonway != 0 && f != 0) {
        int32_t n = randomdraw(f) + 1;
        for (int i = 0; i < width; i++) {
            if (isempty(piece->shape.blocks[i][0]) && --n == 0) {
                piece->shape.blocks[i][0] = frozencell;
                break;
            }
        }
        f--;
        p->blocksonway--;
    }
    piece->shape.y = (int16_t)(-piece->shape.height * generalinfo.blockheight);
}

// Whether board cell (i, b) is free for a sideways move. Rows below the floor are never game
// cells; they count as occupied, so nothing slides out sideways under the board.
static bool sidewaysfree(const typeboard *board, int i, int b) {
    if (b < 0 || b > board->height) return false;
    return isempty(board->blocks[i][b]);
}

// A sideways key asks for a move on its press, and while held from the 22nd tick on every
// third tick: key_timer is called once, and a second time only past 20.
static bool sidewayswanted(uint8_t key) {
    if (key_pressed((int8_t)key)) return true;
    return key_down((int8_t)key) && key_timer((int8_t)key) > 20 && key_timer((int8_t)key) % 3 == 0;
}

static void piece_control(typeplayer *p) {
    typepiece *piece = &p->piece;
    typeboard *shape = &piece->shape;
    const int16_t blockh = bh(), blockw = bw();

    if (piece->rotateshift > 0)
        piece->rotateshift++;
    else if (piece->rotateshift < 0)
        piece->rotateshift--;
    if (std::abs(piece->rotateshift) >= 2 * generalinfo.blockheight) piece->rotateshift = 0;

    if (key_pressed((int8_t)p->key_rotateup)) {
        typeblock top = shape->blocks[0][0];
        shape->blocks[0][0] = shape->blocks[0][1];
        shape->blocks[0][1] = shape->blocks[0][2];
        shape->blocks[0][2] = top;
        piece->rotateshift = 1;
        sound_play(sfx_rotate, player_pan(p));
    } else if (key_pressed((int8_t)p->key_rotatedown)) {
        typeblock bottom = shape->blocks[0][2];
        shape->blocks[0][2] = shape->blocks[0][1];
        shape->blocks[0][1] = shape->blocks[0][0];
        shape->blocks[0][0] = bottom;
        piece->rotateshift = -1;
        sound_play(sfx_rotate, player_pan(p));
    }

    if (key_up((int8_t)p->key_right) != key_up((int8_t)p->key_left)) {
        int c = shape->x / blockw;
        int b = (shape->y - 1) / blockh + 3; // the row of the piece's lowest pixel line
        const int16_t x = shape->x;
        if (sidewayswanted(p->key_right) && c < p->board.width - 1 &&
            sidewaysfree(&p->board, c + 1, b))
            shape->x = (int16_t)(shape->x + generalinfo.blockwidth);
        if (sidewayswanted(p->key_left) && c > 0 && sidewaysfree(&p->board, c - 1, b))
            shape->x = (int16_t)(shape->x - generalinfo.blockwidth);
        if (shape->x != x) sound_play(sfx_move, player_pan(p));
    }

    if (key_pressed((int8_t)p->key_fall)) {
        piece->status = piece_falling;
        piece->ay = piece->fa;
        sound_play(sfx_drop, player_pan(p));
    }
    if (piece->status == piece_descending && keyboard.key[p->key_fast & 0x7F] == _key_pressed)
        sound_play(sfx_fast, player_pan(p)); // read before key_down takes the press
    if (piece->status == piece_descending)
        piece->dy = key_down((int8_t)p->key_fast) ? piece->hsd : piece->lsd;
}

static void piece_motion(typeplayer *p) {
    typepiece *piece = &p->piece;
    int32_t dy = piece->dy + piece->ay;
    piece->dy = dy >= generalinfo.maxspeed ? generalinfo.maxspeed : (int16_t)dy;
    int32_t phase = piece->phase + piece->dy;
    piece->shape.y = (int16_t)(piece->shape.y + (phase >> 10));
    piece->phase = (int16_t)(phase & 1023);
    if (piece->status != piece_falling) return;
    for (int i = 0; i < piece->shape.width; i++) {
        for (int j = 0; j < piece->shape.height; j++) {
            if (!isempty(piece->shape.blocks[i][j])) {
                putglitter((int16_t)i, (int16_t)j, piece, &p->board);
                break;
            }
        }
    }
}

// Frozen blocks fall as a slab or a spell's rows: they land with their own sound.
static bool holdsfrozen(const typeboard *shape) {
    for (int i = 0; i < shape->width; i++)
        for (int j = 0; j < shape->height; j++)
            if (shape->blocks[i][j].color == color_frozen) return true;
    return false;
}

int16_t piece_update(typeplayer *p) {
    typepiece *piece = &p->piece;
    typeboard *shape = &piece->shape;
    typeboard *board = &p->board;
    const int16_t blockh = bh(), blockw = bw();

    if (piece->status == piece_descending || piece->status == piece_sticking) piece_control(p);
    if (piece->status == piece_descending || piece->status == piece_falling) piece_motion(p);

    // Landing: the row under each column's lowest block, first column that hits wins.
    bool hit = false;
    for (int i = 0; i < shape->width && !hit; i++) {
        int k = 0;
        for (int j = shape->height - 1; j >= 0; j--) {
            if (!isempty(shape->blocks[i][j])) {
                k = j + 1;
                break;
            }
        }
        if (k == 0) continue;
        int b = k + shape->y / blockh;
        if (b >= 0 && b <= board->height && !isempty(board->blocks[shape->x / blockw + i][b])) {
            hit = true;
        } else if (b >= board->height + 2) {
            // Through an open floor cell and out below the board: the bottom row is lost.
            shape->height--;
            if (shape->height <= 0) return 1;
        }
    }

    if (hit) {
        shape->y = (int16_t)(shape->y - shape->y % blockh);
        if (piece->status != piece_sticking)
            sound_play(holdsfrozen(shape) ? sfx_frozenland : sfx_land, player_pan(p));
        if (piece->status == piece_descending) {
            piece->status = piece_sticking;
            piece->sticktime = 0;
        } else if (piece->status == piece_falling) {
            piece->status = piece_sticking;
            piece->sticktime = resttime;
        } else {
            piece->sticktime++;
        }
    } else if (piece->status == piece_sticking) {
        piece->status = piece_descending;
    }

    if (piece->status == piece_sticking && piece->sticktime == resttime) {
        piece->rotateshift = 0;
        switch (fix(piece, board)) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 3;
        }
    }
    return 0;
}

int16_t fix(typepiece *piece, typeboard *board) {
    typeboard *shape = &piece->shape;
    int r0 = shape->y / bh();
    int discarded = 0;
    if (r0 < 0) {
        discarded = -r0;
        r0 = 0;
    }
    int c0 = shape->x / bw();
    for (int i = 0; i < shape->width; i++) {
        for (int j = discarded; j < shape->height; j++) {
            typeblock cell = shape->blocks[i][j];
            if (isempty(cell)) continue;
            int row = r0 + j - discarded;
            // A block that has dropped out below the floor row is gone, not a game cell.
            if (row > board->height) continue;
            board->blocks[c0 + i][row] = cell;
            redrawcell(board, c0 + i, row);
        }
    }
    for (int i = 0; i < board->width; i++)
        for (int j = hiddenrows; j < board->height; j++)
            block_setimage((int16_t)i, (int16_t)j, board);
    if (completefalling(piece, board)) return 1;
    return columns_check(board) ? 2 : 0;
}

// --- Matching, explosion and collapse ---

// The line of three centred on (i, j), all three cells known to lie inside the board.
static inline int16_t markline(typeboard *board, int i, int j, int di, int dj) {
    typeblock &centre = board->blocks[i][j];
    typeblock &forward = board->blocks[i + di][j + dj];
    typeblock &backward = board->blocks[i - di][j - dj];
    if (!iscoloured(centre) || forward.color != centre.color || backward.color != centre.color)
        return 0;
    block_collapse(&forward, 25);
    block_collapse(&centre, 32);
    block_collapse(&backward, 39);
    return 1;
}

int16_t column_check(typeboard *board, int16_t i, int16_t j, int16_t isign, int16_t jsign) {
    auto inside = [board](int ci, int cj) {
        return ci >= 0 && ci < board->width && cj >= 0 && cj < board->height;
    };
    if (!inside(i - isign, j - jsign) || !inside(i, j) || !inside(i + isign, j + jsign)) return 0;
    return markline(board, i, j, isign, jsign);
}

int16_t columns_check(typeboard *board) {
    // column_check of the four directions at every cell, in the order horizontal, rising,
    // vertical, falling, with the bounds of each direction worked out once per cell.
    const int width = board->width, height = board->height;
    int16_t found = 0;
    for (int i = 0; i < width; i++) {
        const bool across = i > 0 && i + 1 < width;
        for (int j = 0; j < height; j++) {
            if (!iscoloured(board->blocks[i][j])) continue;
            const bool down = j > 0 && j + 1 < height;
            if (across) found |= markline(board, i, j, 1, 0);
            if (across && down) found |= markline(board, i, j, 1, -1);
            if (down) found |= markline(board, i, j, 0, 1);
            if (across && down) found |= markline(board, i, j, 1, 1);
        }
    }
    return found;
}

void block_collapse(typeblock *block, int16_t countdown) {
    block->countdown = (uint32_t)countdown;
}

// 2 x 5^L points, saturating at the score's ceiling.
static void addpoints(typeplayer *p, uint16_t level) {
    uint64_t points = 2;
    for (uint16_t k = 0; k < level && points <= maxscore; k++) points *= 5;
    uint64_t score = (uint64_t)p->score + points;
    p->score = (uint32_t)(score > maxscore ? maxscore : score);
}

int16_t continuecollapsing(typeplayer *p) {
    typeboard *board = &p->board;
    int16_t result = 1;
    uint16_t level = p->avalanchlevel;
    for (int i = 0; i < board->width; i++) {
        for (int j = 0; j < board->height; j++) {
            typeblock *cell = &board->blocks[i][j];
            if (isempty(*cell) || cell->countdown == 255) continue;
            cell->countdown--;
            result = 0;
            if (cell->countdown != 0) continue;

            int16_t x = cellx(board, i), y = celly(board, j);
            block_explode(cell, x, y, (int16_t)level);
            sound_playpitched(sfx_explode, player_pan(p), (int16_t)(2 * (level - 1)));
            addpoints(p, level);
            if (cell->powerup != 255) {
                int16_t power = 1;
                for (uint16_t k = 0; k < level && power < 100; k++) power = (int16_t)(power * 2);
                flyingpower_add(x, y, (int16_t)cell->powerup, p->index, power);
            }
            static const int sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto &d : sides) {
                int ni = i + d[0], nj = j + d[1];
                if (ni < 0 || ni >= board->width || nj < 0 || nj > board->height) continue;
                typeblock *n = &board->blocks[ni][nj];
                if (n->color == color_frozen)
                    block_explode(n, cellx(board, ni), celly(board, nj), (int16_t)level);
            }
            for (int di = -1; di <= 1; di++)
                for (int dj = -1; dj <= 1; dj++)
                    if (di != 0 || dj != 0)
                        block_setimage((int16_t)(i + di), (int16_t)(j + dj), board);
        }
    }
    return result;
}

void block_explode(typeblock *block, int16_t x, int16_t y, int16_t avalanchlevel) {
    if (isempty(*block) || block->untouchable) return;
    uint8_t c = generalinfo.block_color[block->color];
    if (avalanchlevel <= 1)
        bullet_add(x, y, 10, 170, c, 10);
    else if (avalanchlevel == 2)
        shine_add(x, y, 0, 180, c, 7);
    else if (avalanchlevel == 3)
        star_add(x, y, 0, 360, c, 8);
    else
        sparkle_add((int16_t)(x - 5), (int16_t)(y - 5), (int16_t)(generalinfo.blockwidth + 10),
                    (int16_t)(generalinfo.blockheight + 10), (uint8_t)block->color, 3);
    if (y >= player[0].board.y + hiddenrows * generalinfo.blockheight) erasecell(x, y);
    block->color = color_empty;
}

int16_t completefalling(typepiece *piece, typeboard *board) {
    typeboard *shape = &piece->shape;
    for (int i = 0; i < board->width; i++)
        for (int j = 0; j < board->height; j++) shape->blocks[i][j] = emptycell;

    int minc = board->width, maxc = -1, minr = board->height, maxr = -1;
    for (int i = 0; i < board->width; i++) {
        int t = 0;
        while (t < board->height && isempty(board->blocks[i][t])) t++;
        // From the floor up: the second change between empty and occupied is the lowest block
        // with a gap (or the open floor) under it.
        int s = isempty(board->blocks[i][board->height]) ? 1 : 0;
        int g = -1;
        for (int r = board->height; r >= 1 && s < 2; r--) {
            if (isempty(board->blocks[i][r]) != isempty(board->blocks[i][r - 1])) {
                s++;
                g = r - 1;
            }
        }
        if (s < 2 || t > g) continue;
        for (int r = t; r <= g; r++) {
            typeblock *cell = &board->blocks[i][r];
            if (isempty(*cell)) continue;
            shape->blocks[i][r] = *cell;
            cell->color = color_empty;
            if (r >= hiddenrows) erasecell(cellx(board, i), celly(board, r));
        }
        if (i < minc) minc = i;
        if (i > maxc) maxc = i;
        if (t < minr) minr = t;
        if (g > maxr) maxr = g;
    }
    if (maxc < 0) return 0;

    for (int i = minc; i <= maxc; i++)
        for (int j = minr; j <= maxr; j++) shape->blocks[i - minc][j - minr] = shape->blocks[i][j];
    shape->width = (int8_t)(maxc - minc + 1);
    shape->height = (int8_t)(maxr - minr + 1);
    shape->x = (int16_t)(minc * generalinfo.blockwidth);
    shape->y = (int16_t)(minr * generalinfo.blockheight);
    piece->dy = piece->lsd;
    piece->ay = piece->fa;
    piece->status = piece_falling;
    piece->phase = 0;
    piece->sticktime = 0;
    return 1;
}

void putglitter(int16_t i, int16_t j, typepiece *piece, typeboard *board) {
    glitter_add((int16_t)(board->x + piece->shape.x + i * generalinfo.blockwidth),
                (int16_t)(board->y + piece->shape.y + j * generalinfo.blockheight),
                generalinfo.blockwidth, generalinfo.blockheight,
                generalinfo.block_color[piece->shape.blocks[i][j].color], 1);
}

// --- Player lifecycle ---

void player_init(typeplayer *p) {
    p->gamestat = game_idle;
    for (int k = 0; k < 3; k++) generateone(&p->nextpiece[k], p->noofcolors);
    p->nextpieceon = 1;

    // The cell arrays hold 30 columns and 58 rows plus the floor; an image set with tiny
    // blocks must not push the board past them.
    int width = generalinfo.gametype == 2 ? 20 : 90 / bw();
    int height = (200 - generalinfo.spellheight - 2 * generalinfo.borderthick) / bh() + hiddenrows;
    if (width > 30) width = 30;
    if (width < 1) width = 1;
    if (height > 58) height = 58;
    if (height < hiddenrows + 1) height = hiddenrows + 1;
    p->board.width = (int8_t)width;
    p->board.height = (int8_t)height;

    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            p->board.blocks[i][j] = emptycell;
            p->piece.shape.blocks[i][j] = emptycell;
        }
        typeblock floor = frozencell;
        floor.untouchable = 1;
        p->board.blocks[i][height] = floor;
    }

    for (auto &inuse : p->spellinuse) inuse = 0;
    p->spellsinaction = 0;
    p->blocksonway = 0;
    deletelist(&p->spells);
    deletelist(&p->spellsqueuing);
}

int16_t player_pan(const typeplayer *p) {
    return sound_panat((int16_t)(p->board.x + p->board.width * generalinfo.blockwidth / 2));
}

bool board_danger(const typeboard *board) {
    const int visible = board->height - hiddenrows;
    for (int j = 0; j < board->height; j++)
        for (int i = 0; i < board->width; i++)
            if (!isempty(board->blocks[i][j])) {
                int used = board->height - (j < hiddenrows ? hiddenrows : j);
                return used * 5 > visible * 4;
            }
    return false;
}

static void endofturn(typeplayer *p) {
    for (int i = 0; i < p->board.width; i++)
        for (int j = 0; j < clearedrows; j++) p->board.blocks[i][j].color = color_empty;
    p->avalanchlevel = 0;
    opponent(p)->onwaylock = 0;
    p->gamestat = game_idle;
}

// The count owed after a chain step of this level adds 2 to the power of the level. The 16-bit
// power wraps from level 15 on (to a negative count, which would never come down to 0, or to
// none), and so can the sum: it is taken in 32 bits and kept at 32767 at most.
static int16_t sendblocks(int16_t owed, uint16_t level) {
    int32_t sum = owed + (level < 15 ? (int32_t)mypow(2, (int16_t)level) : 32767);
    return (int16_t)(sum > 32767 ? 32767 : sum);
}

static void speedup(int16_t *speed) {
    int32_t s = *speed + 500;
    *speed = s >= generalinfo.maxspeed ? generalinfo.maxspeed : (int16_t)s;
}

void player_update(typeplayer *p) {
    if (p->gamestat == game_over || p->gamestat == game_pause || p->gamestat == game_winner) return;
    if (p->controller == 0) cpu_applymove(p);
    spell_check(p);
    updatespells(p);

    // The match loop counts the tick before the players move, so a match sees 5000 and 10000.
    if (globalcounter != 0 && globalcounter % 5000 == 0 && globalcounter < 15000) {
        speedup(&p->piece.lsd);
        speedup(&p->piece.hsd);
    }

    switch (p->gamestat) {
    case game_idle:
        if (p->blocksonway != 0 && p->onwaylock == 0) {
            player_blockfall(p);
        } else if (castspells(p) == 0 && p->spellsinaction == 0) {
            generatenext(p);
            if (p->controller == 0) cpu_getmove(p);
        }
        break;
    case game_piece:
        switch (piece_update(p)) {
        case 1:
            endofturn(p);
            break;
        case 3:
            p->gamestat = game_collapsing;
            p->avalanchlevel++;
            if (p->avalanchlevel > 1)
                sound_playpitched(sfx_chain, player_pan(p), (int16_t)(2 * (p->avalanchlevel - 2)));
            break;
        default:
            break;
        }
        break;
    case game_collapsing:
        if (continuecollapsing(p) == 1) {
            if (p->avalanchlevel > 1) {
                typeplayer *other = opponent(p);
                other->onwaylock = 1;
                other->blocksonway = sendblocks(other->blocksonway, p->avalanchlevel);
                sound_play(sfx_throw, player_pan(p));
            }
            if (completefalling(&p->piece, &p->board))
                p->gamestat = game_piece;
            else
                endofturn(p);
        }
        break;
    default:
        break;
    }

    for (int s = 0; s < 5; s++) {
        if (!key_pressed((int8_t)p->key_spell[s])) continue;
        if (spell_add(p->index, p->spellavailable[s])) {
            typecoord at = generalinfo.spell[p->index & 1][s];
            bullet_add((int16_t)(at.x + generalinfo.spellwidth / 2),
                       (int16_t)(at.y + generalinfo.spellheight / 2), 0, 360, black, 30);
            sound_play(sfx_cast(p->spellavailable[s]), player_pan(p));
        } else if (sfx_cast(p->spellavailable[s]) >= 0) {
            sound_play(sfx_refused, player_pan(p));
        }
    }
}

// --- Drawing ---

void block_draw(int16_t x, int16_t y, typeblock cell, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    if (cell.color == color_frozen) {
        if (const uint8_t *pixels = frame_pixels(generalinfo.frozen_image[1]))
            plottransparentimage(x, y, w, h, 65, pixels, destination);
        return;
    }
    if (isempty(cell)) return;
    if (const uint8_t *pixels = frame_pixels(generalinfo.block_images[cell.color][cell.image]))
        plotimage(x, y, w, h, 0, pixels, destination);
    if (cell.melayes) drawjoint(x, y, cell, destination);
    if (cell.powerup < 4) {
        if (const uint8_t *pixels = frame_pixels(generalinfo.powerup_images[cell.powerup]))
            plotmaskedimage(x, y, generalinfo.powerupwidth, generalinfo.powerupheight, 0,
                            generalinfo.masked_color, pixels, destination);
    }
}

void block_drawtop(int16_t x, int16_t y, int16_t k, typeblock cell, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    if (k < 0) k = 0;
    if (cell.color == color_frozen) {
        const uint8_t *pixels = frame_pixels(generalinfo.frozen_image[1]);
        if (pixels != nullptr && h - k > 0)
            plottransparentimage(x, y, w, (int16_t)(h - k), 65, pixels + k * w, destination);
        return;
    }
    if (isempty(cell)) return;
    const uint8_t *pixels = frame_pixels(generalinfo.block_images[cell.color][cell.image]);
    if (pixels != nullptr && h - k > 0)
        plotimage(x, y, w, (int16_t)(h - k), 0, pixels + k * w, destination);
    if (cell.powerup < 4) {
        const int16_t pw = generalinfo.powerupwidth, ph = generalinfo.powerupheight;
        const uint8_t *symbol = frame_pixels(generalinfo.powerup_images[cell.powerup]);
        if (symbol != nullptr && ph - k > 0)
            plotmaskedimage(x, y, pw, (int16_t)(ph - k), 0, black, symbol + k * pw, destination);
    }
}

void block_drawspecial(int16_t x, int16_t y, int16_t ceiling, int16_t ground, typeblock cell,
                       uint8_t *destination) {
    const int16_t h = generalinfo.blockheight;
    if (y + h < ceiling || y > ground) return;
    if (y < ceiling)
        block_drawtop(x, ceiling, (int16_t)(ceiling - y), cell, destination);
    else if (y + h <= ground)
        block_draw(x, y, cell, destination);
}

void block_setimage(int16_t i, int16_t j, typeboard *board) {
    if (i < 0 || i >= board->width || j < 0 || j >= board->height) return;
    typeblock *cell = &board->blocks[i][j];
    if (!iscoloured(*cell)) return;
    auto same = [board, cell](int ci, int cj) {
        return board->blocks[ci][cj].color == cell->color;
    };
    uint32_t mask = 0;
    if (i + 1 < board->width && same(i + 1, j)) mask |= 1;
    if (j > 0 && same(i, j - 1)) mask |= 2;
    if (i > 0 && same(i - 1, j)) mask |= 4;
    if (j + 1 < board->height && same(i, j + 1)) mask |= 8;
    uint32_t joint = (j > hiddenrows && i > 0 && (mask & 6) == 6 && same(i - 1, j - 1)) ? 1 : 0;
    if (cell->image == mask && cell->melayes == joint) return;
    bool lostjoint = cell->melayes && !joint;
    cell->image = mask;
    cell->melayes = joint;
    if (j < hiddenrows) return;
    redrawcell(board, i, j);
    if (lostjoint) {
        // The old overlay reached two pixels over the cells above, to the left and above-left.
        redrawcell(board, i - 1, j - 1);
        redrawcell(board, i, j - 1);
        redrawcell(board, i - 1, j);
    }
}

void piece_draw(typeboard *board, typepiece *piece, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    const typeboard *shape = &piece->shape;
    int16_t px = (int16_t)(board->x + shape->x), py = (int16_t)(board->y + shape->y);
    int16_t top = (int16_t)(board->y + hiddenrows * h);
    int16_t ceiling = top > py ? top : py;
    int16_t ground = (int16_t)(board->y + board->height * h + generalinfo.borderthick - 1);
    int16_t s = piece->rotateshift;
    auto draw = [&](int i, int j, int y) {
        block_drawspecial((int16_t)(px + i * w), (int16_t)y, ceiling, ground, shape->blocks[i][j],
                          destination);
    };
    if (s == 0) {
        for (int i = 0; i < shape->width; i++)
            for (int j = 0; j < shape->height; j++) draw(i, j, py + j * h);
    } else if (s > 0) {
        draw(0, 2, py + s);
        draw(0, 0, py + h - s / 2);
        draw(0, 1, py + 2 * h - s / 2);
    } else {
        draw(0, 0, py + 2 * h + s);
        draw(0, 1, py - s / 2);
        draw(0, 2, py + h - s / 2);
    }
}

void board_draw(typeboard *board, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    const int16_t thick = generalinfo.borderthick;
    for (int i = 0; i < board->width; i++)
        for (int j = hiddenrows; j < board->height; j++)
            block_draw(cellx(board, i), celly(board, j), board->blocks[i][j], destination);
    const uint8_t *top = frame_pixels(generalinfo.border_top);
    const uint8_t *bottom = frame_pixels(generalinfo.border_bottom);
    for (int i = 0; i < board->width; i++) {
        int16_t x = cellx(board, i);
        if (top != nullptr)
            plotimage(x, (int16_t)(board->y + hiddenrows * h - thick), w, thick, 0, top,
                      destination);
        if (bottom != nullptr && !isempty(board->blocks[i][board->height]))
            plotimage(x, (int16_t)(board->y + board->height * h), w, thick, 0, bottom, destination);
    }
}

void blocksonway_draw(int16_t x, int16_t y, int16_t count, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    const uint8_t key = generalinfo.masked_color;
    if (count > 200) {
        if (const uint8_t *pixels = frame_pixels(generalinfo.infinity_image))
            plotmaskedimage(x, y, generalinfo.infinitywidth, generalinfo.infinityheight, 0, key,
                            pixels, destination);
        return;
    }
    int width = player[0].board.width > 0 ? player[0].board.width : 1;
    int xr = x + width * w;
    int counts[3] = {count / (5 * width), count % (5 * width) / width, count % width};
    typenode *icons[3] = {generalinfo.frozen_image[2], generalinfo.frozen_image[1],
                          generalinfo.frozen_image[0]};
    int cx = x;
    for (int kind = 0; kind < 3; kind++) {
        const uint8_t *pixels = frame_pixels(icons[kind]);
        for (int n = 0; n < counts[kind]; n++) {
            if (cx > xr) return;
            if (pixels != nullptr)
                plotmaskedimage((int16_t)cx, y, w, h, 0, key, pixels, destination);
            cx += w;
        }
    }
}

static void drawmeters(int16_t p, uint8_t *destination) {
    const typeplayer *pl = &player[p];
    const int16_t mw = generalinfo.meterwidth, mh = generalinfo.meterheight;
    for (int t = 0; t < 4; t++) {
        typecoord m = generalinfo.powermeter[p][t];
        int target = pl->energy[t] * mh / 100;
        int16_t &shown = generalinfo.metervalue[p][t];
        if (shown < target)
            shown++;
        else if (shown > target)
            shown--;
        for (int h = shown - 1; h >= 0; h--) {
            if (h >= 100) continue; // the gradient has 100 entries
            horizonline(m.x, (int16_t)(m.y + mh - h - 1), mw, generalinfo.metercolors[h],
                        destination);
        }
        if (pl->energy[t] == 100)
            rectangle(m.x, m.y, (int16_t)(m.x + mw - 1), (int16_t)(m.y + mh - 1), blue,
                      destination);
        if (const uint8_t *pixels = frame_pixels(generalinfo.powerup_images[t]))
            plotmaskedimage(generalinfo.power[p][t].x, generalinfo.power[p][t].y,
                            generalinfo.powerupwidth, generalinfo.powerupheight, 0,
                            generalinfo.masked_color, pixels, destination);
    }
}

static void countscore(int16_t p) {
    uint32_t score = player[p].score;
    uint32_t &shown = generalinfo.scorevalue[p];
    if (shown > score) {
        shown = score; // the score never falls in play; show a lowered one at once
        return;
    }
    if (shown == score) return;
    shown += (score - shown) / 10;
    if (score - shown < 10) shown++;
}

bool board_landingshadow = false;

// Where the player's own piece would come to rest: the outline of each of its three cells, in
// the cell's own colour, over the board (under the piece, which is drawn after it). Only a piece
// the player still moves has one; the shadow reads the board and never changes it.
static void shadow_draw(const typeplayer *pl, uint8_t *destination) {
    const typepiece *piece = &pl->piece;
    const typeboard *board = &pl->board;
    if (pl->gamestat != game_piece || piece->status == piece_falling || piece->shape.width != 1 ||
        piece->shape.height != 3)
        return;
    const int16_t w = bw(), h = bh();
    int c = piece->shape.x / w;
    if (c < 0 || c >= board->width) return;
    // The first occupied cell from the row the landing test looks at down; a floor that is
    // open has none.
    int j = piece->shape.y / h + 3;
    if (j < 0) j = 0;
    while (j <= board->height && isempty(board->blocks[c][j])) j++;
    if (j > board->height) return;
    const int16_t x = cellx(board, c);
    for (int k = 0; k < 3; k++) {
        int row = j - 3 + k;
        if (row < hiddenrows) continue;
        const int16_t y = celly(board, row);
        const uint8_t colour = generalinfo.block_color[piece->shape.blocks[0][k].color];
        rectangle((int16_t)(x + 1), (int16_t)(y + 1), (int16_t)(x + w - 2), (int16_t)(y + h - 2),
                  colour, destination);
    }
}

void player_draw(int16_t p, uint8_t *destination) {
    p &= 1;
    typeplayer *pl = &player[p];
    if (pl->gamestat == game_pause) return;
    const int16_t h = generalinfo.blockheight;

    if (board_landingshadow && pl->controller != 0) shadow_draw(pl, destination);
    piece_draw(&pl->board, &pl->piece, destination);
    if (pl->nextpieceon) {
        typecoord at = generalinfo.nextpiece[p];
        for (int k = 0; k < 3; k++)
            block_draw(at.x, (int16_t)(at.y + k * h), pl->nextpiece[k], destination);
    }
    drawspells(pl, destination);

    const int16_t sw = generalinfo.spellwidth, sh = generalinfo.spellheight;
    for (int s = 0; s < 5; s++) {
        typecoord at = generalinfo.spell[p][s];
        uint8_t line = pl->spell_approved[s] ? white : grey;
        horizonline(at.x, (int16_t)(at.y - 1), sw, line, destination);
        horizonline(at.x, (int16_t)(at.y + sh), sw, line, destination);
        int16_t kind = pl->spellavailable[s];
        if (kind < 0 || kind >= 30) continue;
        if (const uint8_t *pixels = frame_pixels(generalinfo.spell_images[kind]))
            plottransparentimage(at.x, at.y, sw, sh, pl->spell_approved[s] ? 0 : 50, pixels,
                                 destination);
    }

    blocksonway_draw(pl->board.x, 0, pl->blocksonway, destination);
    drawstack(generalinfo.spellstack[p].x, generalinfo.spellstack[p].y, pl->spellsqueuing,
              destination);
    drawmeters(p, destination);

    countscore(p);
    myprintf(generalinfo.scoreword[p].x, generalinfo.scoreword[p].y, 1, destination, "Score");
    myprintf(generalinfo.score[p].x, generalinfo.score[p].y, 3, destination, "%ld",
             (long)generalinfo.scorevalue[p]);

    typenode *word = nullptr;
    int16_t ww = 0, wh = 0;
    if (pl->gamestat == game_over) {
        word = generalinfo.loser_word;
        ww = generalinfo.loser_width;
        wh = generalinfo.loser_height;
    } else if (pl->gamestat == game_winner) {
        word = generalinfo.winner_word;
        ww = generalinfo.winner_width;
        wh = generalinfo.winner_height;
    }
    if (const uint8_t *pixels = frame_pixels(word)) {
        int16_t x = (int16_t)(pl->board.x + (pl->board.width * generalinfo.blockwidth - ww) / 2);
        int16_t y = (int16_t)(pl->board.y + (pl->board.height * h - wh) / 2);
        plotmaskedimage(x, y, ww, wh, 0, generalinfo.masked_color, pixels, destination);
    }
}

// --- The game image set ---

static void dropimage(typenode **image) {
    if (*image != nullptr) frame_delete(image);
}

void loadimages(void) {
    typegeneralinfo &g = generalinfo;
    openpcx("images\\images.pcx", backbuffer);
    g.masked_color = pget(51, 84, backbuffer);

    // The entries in file order, each with the size members it writes.
    struct entry {
        typenode **images;
        int count;
        int16_t *width, *height;
    };
    const entry entries[] = {
        {&g.block_images[0][0], 256, &g.blockwidth, &g.blockheight},
        {g.block_talyeesa, 16, &g.talyeesawidth, &g.talyeesaheight},
        {g.powerup_images, 4, &g.powerupwidth, &g.powerupheight},
        {g.spell_images, 30, &g.spellwidth, &g.spellheight},
        {&g.frozen_image[1], 1, &g.blockwidth, &g.blockheight},
        {&g.frozen_image[2], 1, &g.blockwidth, &g.blockheight},
        {&g.frozen_image[0], 1, &g.blockwidth, &g.blockheight},
        {&g.infinity_image, 1, &g.infinitywidth, &g.infinityheight},
        {&g.loser_word, 1, &g.loser_width, &g.loser_height},
        {&g.winner_word, 1, &g.winner_width, &g.winner_height},
        {&g.link_image, 1, &g.linkwidth, &g.linkheight},
        {&g.border_topleft, 1, &g.borderthick, &g.borderthick},
        {&g.border_top, 1, &g.blockwidth, &g.borderthick},
        {&g.border_topright, 1, &g.borderthick, &g.borderthick},
        {&g.border_right, 1, &g.borderthick, &g.blockheight},
        {&g.border_bottomright, 1, &g.borderthick, &g.borderthick},
        {&g.border_bottom, 1, &g.blockwidth, &g.borderthick},
        {&g.border_bottomleft, 1, &g.borderthick, &g.borderthick},
        {&g.border_left, 1, &g.borderthick, &g.blockheight},
    };
    constexpr int n = sizeof entries / sizeof entries[0];
    constexpr int16_t unread = INT16_MIN; // an entry cut short before its sizes
    int16_t w[n], h[n];
    for (int k = 0; k < n; k++) w[k] = h[k] = unread;

    if (FILE *file = sheet_open("images\\images.ini")) {
        const entry *e = entries;
        readinifile(file, backbuffer, "ssss", e[0].images, 256, &w[0], &h[0], e[1].images, 16,
                    &w[1], &h[1], e[2].images, 4, &w[2], &h[2], e[3].images, 30, &w[3], &h[3]);
        readinifile(file, backbuffer, "iii", e[4].images, &w[4], &h[4], e[5].images, &w[5], &h[5],
                    e[6].images, &w[6], &h[6]);
        readinifile(file, backbuffer, "i", e[7].images, &w[7], &h[7]);
        readinifile(file, backbuffer, "ii", e[8].images, &w[8], &h[8], e[9].images, &w[9], &h[9]);
        readinifile(file, backbuffer, "i", e[10].images, &w[10], &h[10]);
        readinifile(file, backbuffer, "iiiiiiii", e[11].images, &w[11], &h[11], e[12].images,
                    &w[12], &h[12], e[13].images, &w[13], &h[13], e[14].images, &w[14], &h[14],
                    e[15].images, &w[15], &h[15], e[16].images, &w[16], &h[16], e[17].images,
                    &w[17], &h[17], e[18].images, &w[18], &h[18]);
        sheet_close(file);
    } else {
        mylog("images\\images.ini cannot be read: the match has no pictures\n");
    }

    // Every entry writes the sizes it read into its members in file order, so the last entry
    // sharing a member decides it.
    for (int k = 0; k < n; k++) {
        if (w[k] != unread) *entries[k].width = w[k];
        if (h[k] != unread) *entries[k].height = h[k];
    }
    // Pictures are drawn at their members' sizes: one cut at another size would be read past
    // its end, so it is dropped.
    for (int k = 0; k < n; k++) {
        bool wrongwidth = w[k] != unread && w[k] != *entries[k].width;
        bool wrongheight = h[k] != unread && h[k] != *entries[k].height;
        if (!wrongwidth && !wrongheight) continue;
        mylog("images\\images.ini: entry %d is %d x %d, its pictures are drawn at %d x %d; "
              "dropped\n",
              k + 1, w[k], h[k], *entries[k].width, *entries[k].height);
        for (int m = 0; m < entries[k].count; m++) dropimage(&entries[k].images[m]);
    }

    static const uint8_t particle[8][3] = {{60, 122, 124}, {4, 118, 244},  {236, 18, 20},
                                           {52, 198, 84},  {244, 234, 92}, {124, 250, 252},
                                           {0, 0, 0},      {128, 0, 124}};
    for (int c = 0; c < 8; c++)
        g.block_color[c] =
            c == 6 ? white : nearestcolor(particle[c][0], particle[c][1], particle[c][2]);
    g.block_color[color_frozen] = 0;
}

void deleteimages(void) {
    typegeneralinfo &g = generalinfo;
    for (auto &row : g.block_images)
        for (auto &image : row) dropimage(&image);
    for (auto &image : g.block_talyeesa) dropimage(&image);
    for (auto &image : g.powerup_images) dropimage(&image);
    for (auto &image : g.spell_images) dropimage(&image);
    for (auto &image : g.frozen_image) dropimage(&image);
    for (typenode **image :
         {&g.infinity_image, &g.winner_word, &g.loser_word, &g.link_image, &g.border_left,
          &g.border_right, &g.border_top, &g.border_bottom, &g.border_topleft, &g.border_topright,
          &g.border_bottomleft, &g.border_bottomright})
        dropimage(image);
}
