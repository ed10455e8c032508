/*
 * Holds the rules and the drawing of a falling-block board. A landing piece goes through fix,
 * which writes its cells into the board, refreshes their pictures, lifts whatever hangs over a gap
 * back into the piece, and looks for lines of three only once nothing hangs. Found lines merely
 * set countdowns; block_explode empties a cell later. Row board->height is a floor row below the
 * playable ones, and rows above board_hiddenrows take part in the rules but are not drawn. Resting
 * blocks are kept in a board picture that is patched cell by cell, while piece_draw paints the
 * moving piece separately. The images and sizes that all drawing depends on come from loadimages
 * and are freed by deleteimages.
 */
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
#include "game/effects.h"
#include "game/flyingpower.h"

namespace {

// The resting blocks live in the board picture only during a match; the rules also run on
// boards with no picture behind them (tests, the CPU's trials).
inline bool haveboardpicture() {
    return generalinfo.boardandborder != nullptr && generalinfo.patch != nullptr &&
           background != nullptr;
}

// Puts the background back over one cell of the board picture.
void erasecell(int16_t x, int16_t y) {
    // The cell travels from background through the shared patch buffer at the same coordinates, so
    // whatever patch held before is lost. Without a board picture this does nothing, which lets
    // the rules call it freely.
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

// Excludes the hidden rows and the floor row. Callers may pass neighbours that lie off the board,
// since this test runs before blocks is indexed.
inline bool visiblecell(const typeboard *board, int i, int j) {
    return i >= 0 && i < board->width && j >= board_hiddenrows && j < board->height;
}

// Redraws one resting cell of the board picture as a full redraw would leave it: the
// background, the block, and the joint overlays of the later neighbours (right, below,
// below-right) that reach over its edges, since a full redraw paints those after this cell.
void redrawcell(typeboard *board, int i, int j) {
    if (!visiblecell(board, i, j) || !haveboardpicture()) return;
    int16_t x = board_cellx(board, i), y = board_celly(board, j);
    erasecell(x, y);
    block_draw(x, y, board->blocks[i][j], generalinfo.boardandborder);
    // A cell's joint overlay reaches up and to the left, so only the neighbours to the right,
    // below and below-right can cover this cell. Their overlays were wiped by the erase and must
    // be painted again.
    static const int later[3][2] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto &d : later) {
        int ni = i + d[0], nj = j + d[1];
        if (!visiblecell(board, ni, nj)) continue;
        typeblock n = board->blocks[ni][nj];
        if (block_iscoloured(n) && n.melayes)
            drawjoint(board_cellx(board, ni), board_celly(board, nj), n,
                      generalinfo.boardandborder);
    }
}

} // namespace

// --- Piece generation and control ---

void generateone(typeblock *block, int16_t n) {
    // Colours 14 and 15 mean frozen and empty: a new block always takes one of 0..13, whatever
    // count a level file or a colour spell left in n.
    if (n > color_frozen) n = color_frozen;
    // A count of zero or less becomes 1, which always gives colour 0.
    if (n < 1) n = 1;
    block->color = (uint32_t)randomdraw(n);
    int32_t t = randomdraw(10);
    // Draws 0 to 3 become the power-up of that number and the rest become 255. The drawing code
    // shows a symbol only for values below 4, so 255 means a plain block.
    block->powerup = t < 4 ? (uint32_t)t : 255u;
    block->countdown = 255;
}

// Resets the motion state so that nothing carries over from the previous fall: no speed, no
// half-finished turn, no stick time. The blocks, the height and y are left alone and have to be
// set separately.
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

// Lands the piece and tells the caller what happens next: 1 when blocks hang and the piece now
// carries them down, 2 when lines were marked, 0 when the board is at rest. The shape must lie
// within the board's columns.
int16_t fix(typepiece *piece, typeboard *board) {
    typeboard *shape = &piece->shape;
    int r0 = shape->y / board_blockh();
    int discarded = 0;
    // Shape rows above the board are cut off. With y two block heights above the top, r0 is -2, so
    // shape rows 0 and 1 are dropped and shape row 2 lands in board row 0.
    if (r0 < 0) {
        discarded = -r0;
        r0 = 0;
    }
    int c0 = shape->x / board_blockw();
    for (int i = 0; i < shape->width; i++) {
        for (int j = discarded; j < shape->height; j++) {
            typeblock cell = shape->blocks[i][j];
            if (block_isempty(cell)) continue;
            int row = r0 + j - discarded;
            // A block that has dropped out below the floor row is gone, not a game cell.
            if (row > board->height) continue;
            // A row equal to board->height is accepted here, so a block can fill an open place in
            // the floor. The cell is drawn at once because block_setimage skips a cell whose image
            // already fits.
            board->blocks[c0 + i][row] = cell;
            redrawcell(board, c0 + i, row);
        }
    }
    // Runs after all cells are written, because each image depends on the neighbours, and covers
    // the whole visible board because resting blocks gain new neighbours too.
    for (int i = 0; i < board->width; i++)
        for (int j = board_hiddenrows; j < board->height; j++)
            block_setimage((int16_t)i, (int16_t)j, board);
    // completefalling clears the piece's shape first, so the cells must already be in the board.
    // Lines are searched only when nothing hangs, so blocks about to fall are not matched in
    // passing.
    if (completefalling(piece, board)) return 1;
    return columns_check(board) ? 2 : 0;
}

// --- Matching, explosion and collapse ---

// The line of three centred on (i, j), all three cells known to lie inside the board.
static inline int16_t markline(typeboard *board, int i, int j, int di, int dj) {
    typeblock &centre = board->blocks[i][j];
    typeblock &forward = board->blocks[i + di][j + dj];
    typeblock &backward = board->blocks[i - di][j - dj];
    // Testing the centre alone is enough, since the other two must share its colour; without it
    // three empty cells would count as a line.
    if (!block_iscoloured(centre) || forward.color != centre.color ||
        backward.color != centre.color)
        return 0;
    // The countdowns lie 7 apart, lowest at the forward end. Colours stay as they are, so a block
    // can belong to several lines, and the last line marked sets its value. Four in a row at
    // columns 0 to 3 end up with 39, 39, 32 and 25.
    block_collapse(&forward, 25);
    block_collapse(&centre, 32);
    block_collapse(&backward, 39);
    return 1;
}

// Checks one line of three through (i, j) in the direction given by the signs. All three cells are
// tested against the board first, so any position may be passed; the floor row counts as outside.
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
            if (!block_iscoloured(board->blocks[i][j])) continue;
            const bool down = j > 0 && j + 1 < height;
            // Each result is or-ed in rather than tested with a short circuit, because every line
            // has to be marked even after one has been found. Hidden rows are searched as well.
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

// Clears one block and starts an effect chosen by the chain level, with level 4 and above sharing
// the last one. Here x and y are pixel positions, not cell indices. Empty and untouchable blocks
// are left as they are.
void block_explode(typeblock *block, int16_t x, int16_t y, int16_t avalanchlevel) {
    if (block_isempty(*block) || block->untouchable) return;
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
    // Hidden rows have no place in the picture, so they are not erased. The limit is taken from
    // the first player's board and so relies on the boards having the same y. Only the colour is
    // reset; the cell's other fields keep their old values.
    if (y >= player[0].board.y + board_hiddenrows * generalinfo.blockheight) erasecell(x, y);
    block->color = color_empty;
}

// Moves every block that hangs over a gap from the board into the piece, which then falls as one
// rigid group. Returns 0 when nothing hangs; the shape has been emptied even then. Gaps inside the
// group stay, and the next call from fix deals with them after the landing.
int16_t completefalling(typepiece *piece, typeboard *board) {
    typeboard *shape = &piece->shape;
    for (int i = 0; i < board->width; i++)
        for (int j = 0; j < board->height; j++) shape->blocks[i][j] = block_empty;

    int minc = board->width, maxc = -1, minr = board->height, maxr = -1;
    for (int i = 0; i < board->width; i++) {
        int t = 0;
        while (t < board->height && block_isempty(board->blocks[i][t])) t++;
        // From the floor up: the second change between empty and occupied is the lowest block
        // with a gap (or the open floor) under it.
        int s = block_isempty(board->blocks[i][board->height]) ? 1 : 0;
        // Example with a solid floor at row 6 and blocks in rows 5, 3 and 1: the change between 5
        // and 4 makes s 1, the change between 4 and 3 makes s 2 and g 3. With t at 1, rows 1 to 3
        // are lifted and row 5 stays. An open floor starts s at 1, so even the bottom block falls.
        int g = -1;
        for (int r = board->height; r >= 1 && s < 2; r--) {
            if (block_isempty(board->blocks[i][r]) != block_isempty(board->blocks[i][r - 1])) {
                s++;
                g = r - 1;
            }
        }
        // Fewer than two changes mean the column is empty or rests on the floor without a gap.
        if (s < 2 || t > g) continue;
        for (int r = t; r <= g; r++) {
            typeblock *cell = &board->blocks[i][r];
            if (block_isempty(*cell)) continue;
            shape->blocks[i][r] = *cell;
            cell->color = color_empty;
            // The lifted block is drawn with the moving piece from now on, so its resting image
            // has to leave the board picture.
            if (r >= board_hiddenrows) erasecell(board_cellx(board, i), board_celly(board, r));
        }
        // The bounding box grows over all lifted columns and rows; maxc stays -1 when no column
        // gave anything up.
        if (i < minc) minc = i;
        if (i > maxc) maxc = i;
        if (t < minr) minr = t;
        if (g > maxr) maxr = g;
    }
    if (maxc < 0) return 0;

    // Shifts the lifted cells to the shape's corner in place. Going upwards in both indices is
    // required: each target lies at or before its source, so no cell is overwritten before it has
    // been read.
    for (int i = minc; i <= maxc; i++)
        for (int j = minr; j <= maxr; j++) shape->blocks[i - minc][j - minr] = shape->blocks[i][j];
    shape->width = (int8_t)(maxc - minc + 1);
    shape->height = (int8_t)(maxr - minr + 1);
    shape->x = (int16_t)(minc * generalinfo.blockwidth);
    shape->y = (int16_t)(minr * generalinfo.blockheight);
    // Hanging blocks start at the speed lsd, whereas piece_startfalling starts from 0.
    piece->dy = piece->lsd;
    piece->ay = piece->fa;
    piece->status = piece_falling;
    piece->phase = 0;
    piece->sticktime = 0;
    return 1;
}

// Here i and j index the piece's shape, so the position adds the board's origin, the shape's
// offset and the cell's offset.
void putglitter(int16_t i, int16_t j, typepiece *piece, typeboard *board) {
    glitter_add((int16_t)(board->x + piece->shape.x + i * generalinfo.blockwidth),
                (int16_t)(board->y + piece->shape.y + j * generalinfo.blockheight),
                generalinfo.blockwidth, generalinfo.blockheight,
                generalinfo.block_color[piece->shape.blocks[i][j].color], 1);
}

// --- Player lifecycle ---

int16_t player_pan(const typeplayer *p) {
    // Uses the horizontal centre of the board in pixels, so a player's sounds come from where that
    // board stands.
    return sound_panat((int16_t)(p->board.x + p->board.width * generalinfo.blockwidth / 2));
}

// Judges by the highest block alone: rows are scanned from the top and the first occupied cell
// decides. An empty board is never in danger.
bool board_danger(const typeboard *board) {
    const int visible = board->height - board_hiddenrows;
    for (int j = 0; j < board->height; j++)
        for (int i = 0; i < board->width; i++)
            if (!block_isempty(board->blocks[i][j])) {
                // A block in a hidden row counts as a full visible height. The test is strictly
                // more than four fifths: of 10 visible rows, 8 used gives 40 > 40, false, and 9
                // gives 45 > 40, true.
                int used = board->height - (j < board_hiddenrows ? board_hiddenrows : j);
                return used * 5 > visible * 4;
            }
    return false;
}

// --- Drawing ---

void block_draw(int16_t x, int16_t y, typeblock cell, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    // Frozen blocks are handled before the empty test and return early, so they never show a joint
    // or a power-up.
    if (cell.color == color_frozen) {
        if (const uint8_t *pixels = frame_pixels(generalinfo.frozen_image[1]))
            plottransparentimage(x, y, w, h, 65, pixels, destination);
        return;
    }
    if (block_isempty(cell)) return;
    if (const uint8_t *pixels = frame_pixels(generalinfo.block_images[cell.color][cell.image]))
        plotimage(x, y, w, h, 0, pixels, destination);
    // The overlay goes over the block and the power-up symbol over both, so this order has to
    // stay.
    if (cell.melayes) drawjoint(x, y, cell, destination);
    if (cell.powerup < 4) {
        if (const uint8_t *pixels = frame_pixels(generalinfo.powerup_images[cell.powerup]))
            plotmaskedimage(x, y, generalinfo.powerupwidth, generalinfo.powerupheight, 0,
                            generalinfo.masked_color, pixels, destination);
    }
}

// Draws a block with its first k pixel rows cut off, placing the remainder at y. With a height of
// 20 and k of 5, image rows 5 to 19 are drawn. The joint overlay is left out.
void block_drawtop(int16_t x, int16_t y, int16_t k, typeblock cell, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    if (k < 0) k = 0;
    if (cell.color == color_frozen) {
        const uint8_t *pixels = frame_pixels(generalinfo.frozen_image[1]);
        if (pixels != nullptr && h - k > 0)
            plottransparentimage(x, y, w, (int16_t)(h - k), 65, pixels + k * w, destination);
        return;
    }
    if (block_isempty(cell)) return;
    const uint8_t *pixels = frame_pixels(generalinfo.block_images[cell.color][cell.image]);
    if (pixels != nullptr && h - k > 0)
        plotimage(x, y, w, (int16_t)(h - k), 0, pixels + k * w, destination);
    if (cell.powerup < 4) {
        const int16_t pw = generalinfo.powerupwidth, ph = generalinfo.powerupheight;
        const uint8_t *symbol = frame_pixels(generalinfo.powerup_images[cell.powerup]);
        // The symbol starts at the block's top edge, so it loses the same k rows and disappears
        // once k reaches its own height.
        if (symbol != nullptr && ph - k > 0)
            plotmaskedimage(x, y, pw, (int16_t)(ph - k), 0, black, symbol + k * pw, destination);
    }
}

// Clips a block against the visible area. One that crosses the ceiling is cut there, while one
// that would reach below the ground is left out entirely, as there is no cut at the bottom.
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
    if (!block_iscoloured(*cell)) return;
    auto same = [board, cell](int ci, int cj) {
        return board->blocks[ci][cj].color == cell->color;
    };
    // Each bit marks a neighbour of the same colour: 1 right, 2 above, 4 left, 8 below. The mask
    // is the image index directly, so a block joined to the right and below uses image 9.
    uint32_t mask = 0;
    if (i + 1 < board->width && same(i + 1, j)) mask |= 1;
    if (j > 0 && same(i, j - 1)) mask |= 2;
    if (i > 0 && same(i - 1, j)) mask |= 4;
    if (j + 1 < board->height && same(i, j + 1)) mask |= 8;
    // The joint belongs to the lower right cell of a two by two square of one colour. The first
    // visible row never gets one, as its square would reach into the hidden rows.
    uint32_t joint =
        (j > board_hiddenrows && i > 0 && (mask & 6) == 6 && same(i - 1, j - 1)) ? 1 : 0;
    // Skipping unchanged cells keeps the full sweep in fix cheap, since most resting blocks keep
    // their image.
    if (cell->image == mask && cell->melayes == joint) return;
    bool lostjoint = cell->melayes && !joint;
    cell->image = mask;
    cell->melayes = joint;
    if (j < board_hiddenrows) return;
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
    int16_t top = (int16_t)(board->y + board_hiddenrows * h);
    // The ceiling is the lower of the piece's top and the top of the visible area, so a piece
    // still in the hidden rows comes into view bit by bit.
    int16_t ceiling = top > py ? top : py;
    int16_t ground = (int16_t)(board->y + board->height * h + generalinfo.borderthick - 1);
    int16_t s = piece->rotateshift;
    auto draw = [&](int i, int j, int y) {
        block_drawspecial((int16_t)(px + i * w), (int16_t)y, ceiling, ground, shape->blocks[i][j],
                          destination);
    };
    // A nonzero rotateshift assumes a piece one column wide and three high. One block travels two
    // cells while the other two move one cell the opposite way, hence s against s / 2. The
    // travelling block is drawn first so that the others pass over it.
    if (s == 0) {
        for (int i = 0; i < shape->width; i++)
            for (int j = 0; j < shape->height; j++) draw(i, j, py + j * h);
    } else if (s > 0) {
        // With a block height of 20 and s at 20, block 2 is at 20, block 0 at 10 and block 1 at 30
        // below the piece's top. At s = 40 all three stand in their array order.
        draw(0, 2, py + s);
        draw(0, 0, py + h - s / 2);
        draw(0, 1, py + 2 * h - s / 2);
    } else {
        // The mirror image for a negative s: block 0 is the traveller, and at s equal to minus two
        // block heights the array order is reached again.
        draw(0, 0, py + 2 * h + s);
        draw(0, 1, py - s / 2);
        draw(0, 2, py + h - s / 2);
    }
}

void board_draw(typeboard *board, uint8_t *destination) {
    const int16_t w = generalinfo.blockwidth, h = generalinfo.blockheight;
    const int16_t thick = generalinfo.borderthick;
    // Columns from the left and rows from the top: joint overlays reach up and left, so they must
    // be painted after the cells they cover. redrawcell relies on this same order.
    for (int i = 0; i < board->width; i++)
        for (int j = board_hiddenrows; j < board->height; j++)
            block_draw(board_cellx(board, i), board_celly(board, j), board->blocks[i][j],
                       destination);
    const uint8_t *top = frame_pixels(generalinfo.border_top);
    const uint8_t *bottom = frame_pixels(generalinfo.border_bottom);
    for (int i = 0; i < board->width; i++) {
        int16_t x = board_cellx(board, i);
        if (top != nullptr)
            plotimage(x, (int16_t)(board->y + board_hiddenrows * h - thick), w, thick, 0, top,
                      destination);
        // The bottom border is drawn only under columns whose floor cell is occupied, so an open
        // floor shows as a gap.
        if (bottom != nullptr && !block_isempty(board->blocks[i][board->height]))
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
    // The width is used as a divisor below, so it is never allowed to be 0.
    int width = player[0].board.width > 0 ? player[0].board.width : 1;
    int xr = x + width * w;
    // Splits the count into groups of five full rows, single rows and single blocks. With a width
    // of 6, a count of 45 gives 1, 2 and 3 icons.
    int counts[3] = {count / (5 * width), count % (5 * width) / width, count % width};
    typenode *icons[3] = {generalinfo.frozen_image[2], generalinfo.frozen_image[1],
                          generalinfo.frozen_image[0]};
    int cx = x;
    for (int kind = 0; kind < 3; kind++) {
        const uint8_t *pixels = frame_pixels(icons[kind]);
        for (int n = 0; n < counts[kind]; n++) {
            // Icons that would start beyond the board's right edge are dropped, so a long queue
            // does not run on across the screen.
            if (cx > xr) return;
            if (pixels != nullptr)
                plotmaskedimage((int16_t)cx, y, w, h, 0, key, pixels, destination);
            cx += w;
        }
    }
}

bool board_landingshadow = false;

// --- The game image set ---

static void dropimage(typenode **image) {
    // Empty slots are skipped, so this can be used on images that were never loaded.
    if (*image != nullptr) frame_delete(image);
}

// Reads the match pictures and their sizes. If the list cannot be opened, the size members keep
// their former values, while the mask colour and the particle colours are still set.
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
    // The order matters twice: the calls below must read the entries in the order of the file, and
    // for a shared size member the last entry decides. blockwidth is settled by border_bottom and
    // blockheight by border_left.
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
    // Sizes are read into local arrays first. Writing straight into the shared members would hide
    // that two entries disagree.
    int16_t w[n], h[n];
    for (int k = 0; k < n; k++) w[k] = h[k] = unread;

    if (FILE *file = sheet_open("images\\images.ini")) {
        const entry *e = entries;
        // Each format letter stands for one entry; s takes an array with its count, i a single
        // image. The arguments must match the letters exactly, because nothing checks them at
        // compile time.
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
        // This needs a second pass, since the members are final only after all entries have been
        // applied. If the blocks are 20 wide and border_bottom is 24, blockwidth ends as 24 and
        // all block images are dropped. Sizes that were not read are not compared.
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
    // Colour 6 takes white directly, so its row in the table is not used.
    for (int c = 0; c < 8; c++)
        g.block_color[c] =
            c == 6 ? white : nearestcolor(particle[c][0], particle[c][1], particle[c][2]);
    g.block_color[color_frozen] = 0;
}

// Frees every image slot that loadimages can fill. Slots that are null are passed over, so it also
// works after a partial load.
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
