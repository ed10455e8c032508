/*
 * Plays one side of a match tick by tick and draws it. player_update is a state machine: from
 * game_idle a slab or a new piece comes in, game_piece moves it until piece_update reports how it
 * landed, and game_collapsing runs the explosions, after which loose blocks fall as a piece again
 * or the turn ends. The two sides meet through blocksonway, the blocks owed to a player, and
 * onwaylock, which holds them back while the other's chain runs. player_init must come first, as
 * it sizes the board and fills the preview. player_draw is separate from the tick, but moves the
 * shown meters and score along.
 */
#include "game/player.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/ai.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/flyingpower.h"
#include "game/spells.h"

// --- Piece generation and control ---

// The top visible cell of the middle column, where every new piece and slab comes in.
static bool spawncellfree(const typeplayer *p) {
    // Blocks are indexed by column, then row. A board 6 wide uses column 3.
    return block_isempty(p->board.blocks[p->board.width / 2][board_hiddenrows]);
}

// Moves the preview into play and draws a new preview cell for each one taken, so nextpiece must
// already be filled. When the entry cell is taken the player has lost, and piece and preview stay
// as they were.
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
    // Position is in pixels from the board's corner, hidden rows counted, so dividing by the block
    // size gives the column and row. The piece starts in rows 5 to 7.
    piece->shape.x = (int16_t)((p->board.width / 2) * generalinfo.blockwidth);
    piece->shape.y = (int16_t)(5 * generalinfo.blockheight);
    piece->ay = 0;
    piece->dy = piece->lsd;
    piece->status = piece_descending;
    piece->rotateshift = 0;
    p->gamestat = game_piece;
}

// Turns the blocks owed to this player into a falling slab as wide as the board. With 15 owed on a
// board 6 wide, two full rows take 12 and the other 3 go to random places in row 0, if
// board_slabrows leaves room. What does not fit stays in blocksonway for a later slab.
void player_blockfall(typeplayer *p) {
    if (!spawncellfree(p)) {
        p->gamestat = game_over;
        return;
    }
    typeplayer *other = player_opponent(p);
    if (other->blocksonway >= 200) other->blocksonway = 1000;

    typepiece *piece = &p->piece;
    int16_t width = p->board.width;
    // The shape still holds the last piece or slab, whose blocks would otherwise fall again with
    // this one.
    for (int i = 0; i < width; i++)
        for (int j = 0; j < board_slabrows; j++) piece->shape.blocks[i][j] = block_empty;
    // Row 0 is set aside for the remainder from the start, so full rows begin at row 1. When the
    // debt is an exact multiple of the width, row 0 stays empty.
    piece->shape.height = 1;
    piece_startfalling(piece, (int8_t)width);
    p->gamestat = game_piece;

    // Full rows go under the top row, which takes the rest at random places.
    while (p->blocksonway >= width && piece->shape.height < board_slabrows) {
        for (int i = 0; i < width; i++) piece->shape.blocks[i][piece->shape.height] = block_frozen;
        piece->shape.height++;
        p->blocksonway = (int16_t)(p->blocksonway - width);
    }
    int16_t f = width;
    while (p->blocksonway != 0 && f != 0) {
        // f is the number of empty cells left in row 0, and n picks one of them counted from the
        // left: a draw of 2 takes the third empty cell. Only empty cells lower n, so no cell is
        // filled twice and each draw needs just one pass.
        int32_t n = randomdraw(f) + 1;
        for (int i = 0; i < width; i++) {
            if (block_isempty(piece->shape.blocks[i][0]) && --n == 0) {
                piece->shape.blocks[i][0] = block_frozen;
                break;
            }
        }
        f--;
        p->blocksonway--;
    }
    // Has to wait until the height is final: three rows of 16 pixels start at -48, wholly above
    // the board.
    piece->shape.y = (int16_t)(-piece->shape.height * generalinfo.blockheight);
}

// Whether board cell (i, b) is free for a sideways move. Rows below the floor are never game
// cells; they count as occupied, so nothing slides out sideways under the board.
static bool sidewaysfree(const typeboard *board, int i, int b) {
    // Row board->height is the floor, which is stored like any cell and may be open, so it is
    // looked up rather than taken as solid.
    if (b < 0 || b > board->height) return false;
    return block_isempty(board->blocks[i][b]);
}

// A sideways key asks for a move on its press, and while held from the 22nd tick on every
// third tick: key_timer is called once, and a second time only past 20.
static bool sidewayswanted(uint8_t key) {
    if (key_pressed((int8_t)key)) return true;
    return key_down((int8_t)key) && key_timer((int8_t)key) > 20 && key_timer((int8_t)key) % 3 == 0;
}

// Applies the player's keys to the piece: turning, moving sideways, dropping and speeding up.
// piece_update calls it for a descending or resting piece, so a piece on the ground can still be
// changed until its rest runs out, while a falling one no longer listens. Turning assumes one
// column of three cells.
static void piece_control(typeplayer *p) {
    typepiece *piece = &p->piece;
    typeboard *shape = &piece->shape;
    const int16_t blockh = board_blockh(), blockw = board_blockw();

    // The cells change places at once on a turn; this count only runs on from there, its sign
    // telling the direction, and goes back to 0 after two block heights.
    if (piece->rotateshift > 0)
        piece->rotateshift++;
    else if (piece->rotateshift < 0)
        piece->rotateshift--;
    if (std::abs(piece->rotateshift) >= 2 * generalinfo.blockheight) piece->rotateshift = 0;

    if (key_pressed((int8_t)p->key_rotateup)) {
        // The top cell is saved before it is overwritten: A, B, C from the top becomes B, C, A.
        // The other key gives C, A, B.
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

    // True only when exactly one of the two keys is up, so holding both moves nothing.
    if (key_up((int8_t)p->key_right) != key_up((int8_t)p->key_left)) {
        int c = shape->x / blockw;
        // With blocks 16 high, y 32 gives row 4, the last of three cells lying exactly in rows 2
        // to 4. At y 33 it gives row 5: one pixel into a row is enough to need that row free in
        // the next column.
        int b = (shape->y - 1) / blockh + 3; // the row of the piece's lowest pixel line
        const int16_t x = shape->x;
        // The edge is tested before sidewaysfree, so that no column outside the board is looked
        // up.
        if (sidewayswanted(p->key_right) && c < p->board.width - 1 &&
            sidewaysfree(&p->board, c + 1, b))
            shape->x = (int16_t)(shape->x + generalinfo.blockwidth);
        if (sidewayswanted(p->key_left) && c > 0 && sidewaysfree(&p->board, c - 1, b))
            shape->x = (int16_t)(shape->x - generalinfo.blockwidth);
        if (shape->x != x) sound_play(sfx_move, player_pan(p));
    }

    // Works on a resting piece too: it turns to falling, and if something still lies under it,
    // piece_update fixes it in this same tick instead of waiting out the rest.
    if (key_pressed((int8_t)p->key_fall)) {
        piece->status = piece_falling;
        piece->ay = piece->fa;
        sound_play(sfx_drop, player_pan(p));
    }
    if (piece->status == piece_descending && keyboard.key[p->key_fast & 0x7F] == _key_pressed)
        sound_play(sfx_fast, player_pan(p)); // read before key_down takes the press
    // Set anew on each tick, so letting go of the key brings the slow speed back at once.
    if (piece->status == piece_descending)
        piece->dy = key_down((int8_t)p->key_fast) ? piece->hsd : piece->lsd;
}

// Speeds are in 1/1024 pixel per tick, and phase keeps the part of a pixel not yet moved. At a
// speed of 1500 from phase 0, the first tick moves 1 pixel and keeps 476, the second moves 1 and
// keeps 952, the third moves 2 and keeps 404.
static void piece_motion(typeplayer *p) {
    typepiece *piece = &p->piece;
    // Added in 32 bits and capped before it goes back into 16, so a piece that keeps accelerating
    // cannot wrap to a negative speed.
    int32_t dy = piece->dy + piece->ay;
    piece->dy = dy >= generalinfo.maxspeed ? generalinfo.maxspeed : (int16_t)dy;
    int32_t phase = piece->phase + piece->dy;
    piece->shape.y = (int16_t)(piece->shape.y + (phase >> 10));
    piece->phase = (int16_t)(phase & 1023);
    if (piece->status != piece_falling) return;
    // Only the topmost block of each column leaves glitter, hence the break at the first one
    // found.
    for (int i = 0; i < piece->shape.width; i++) {
        for (int j = 0; j < piece->shape.height; j++) {
            if (!block_isempty(piece->shape.blocks[i][j])) {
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

// Moves the piece by one tick and tests whether it has landed. 0 means it is still under way, 1
// that the turn is over, 3 that blocks are to collapse. On 2 player_update keeps game_piece, so
// the piece is updated again next tick.
int16_t piece_update(typeplayer *p) {
    typepiece *piece = &p->piece;
    typeboard *shape = &piece->shape;
    typeboard *board = &p->board;
    const int16_t blockh = board_blockh(), blockw = board_blockw();

    // Keys come before motion, so a piece dropped in this tick already falls in it.
    if (piece->status == piece_descending || piece->status == piece_sticking) piece_control(p);
    if (piece->status == piece_descending || piece->status == piece_falling) piece_motion(p);

    // Landing: the row under each column's lowest block, first column that hits wins.
    bool hit = false;
    for (int i = 0; i < shape->width && !hit; i++) {
        int k = 0;
        for (int j = shape->height - 1; j >= 0; j--) {
            if (!block_isempty(shape->blocks[i][j])) {
                k = j + 1;
                break;
            }
        }
        // A column with no blocks cannot land; slabs and falling remains may have such gaps.
        if (k == 0) continue;
        // The row just under the column's lowest block: three cells at y 32 with blocks 16 high
        // give 3 + 2 = 5.
        int b = k + shape->y / blockh;
        if (b >= 0 && b <= board->height &&
            !block_isempty(board->blocks[shape->x / blockw + i][b])) {
            hit = true;
        } else if (b >= board->height + 2) {
            // Through an open floor cell and out below the board: the bottom row is lost.
            shape->height--;
            // With its last row gone the piece no longer exists, so the turn ends without calling
            // fix.
            if (shape->height <= 0) return 1;
        }
    }

    if (hit) {
        // Pulls the piece back up to the row line it has passed, as a step can be many pixels: y
        // 37 becomes 32 with blocks 16 high.
        shape->y = (int16_t)(shape->y - shape->y % blockh);
        // A resting piece hits again on every tick, so the sound belongs to the first touch only.
        if (piece->status != piece_sticking)
            sound_play(holdsfrozen(shape) ? sfx_frozenland : sfx_land, player_pan(p));
        if (piece->status == piece_descending) {
            piece->status = piece_sticking;
            piece->sticktime = 0;
        } else if (piece->status == piece_falling) {
            piece->status = piece_sticking;
            // A dropped piece or slab gets its whole rest at once and so is fixed below in this
            // very tick; a descending one starts at 0 and leaves the player time to move it.
            piece->sticktime = board_resttime;
        } else {
            piece->sticktime++;
        }
    } else if (piece->status == piece_sticking) {
        // The ground is gone, for example after a move off a ledge. The piece sinks again, and its
        // next landing starts the rest from 0.
        piece->status = piece_descending;
    }

    if (piece->status == piece_sticking && piece->sticktime == board_resttime) {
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

// 2 x 5^L points, saturating at the score's ceiling.
static void addpoints(typeplayer *p, uint16_t level) {
    // Level 1 gives 10 points, level 2 gives 50, level 3 gives 250. The loop stops once the points
    // pass the ceiling, so a long chain cannot overflow even 64 bits.
    uint64_t points = 2;
    for (uint16_t k = 0; k < level && points <= board_maxscore; k++) points *= 5;
    uint64_t score = (uint64_t)p->score + points;
    p->score = (uint32_t)(score > board_maxscore ? board_maxscore : score);
}

// Runs one tick of the countdowns of exploding cells and blows up those that reach 0. It returns 1
// only on a tick that finds none counting: the tick of the last explosion still returns 0, and the
// chain goes on one tick later.
int16_t continuecollapsing(typeplayer *p) {
    typeboard *board = &p->board;
    int16_t result = 1;
    uint16_t level = p->avalanchlevel;
    for (int i = 0; i < board->width; i++) {
        for (int j = 0; j < board->height; j++) {
            typeblock *cell = &board->blocks[i][j];
            // 255 marks a cell that is not due to explode.
            if (block_isempty(*cell) || cell->countdown == 255) continue;
            cell->countdown--;
            result = 0;
            if (cell->countdown != 0) continue;

            int16_t x = board_cellx(board, i), y = board_celly(board, j);
            block_explode(cell, x, y, (int16_t)level);
            sound_playpitched(sfx_explode, player_pan(p), (int16_t)(2 * (level - 1)));
            addpoints(p, level);
            // The cell is read again after block_explode, which therefore has to leave powerup
            // alone.
            if (cell->powerup != 255) {
                int16_t power = 1;
                // Doubles with each level: 2 at level 1, 8 at level 3. It stops once 100 is
                // passed, so from level 7 on it stays at 128 and cannot overflow.
                for (uint16_t k = 0; k < level && power < 100; k++) power = (int16_t)(power * 2);
                flyingpower_add(x, y, (int16_t)cell->powerup, p->index, power);
            }
            static const int sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto &d : sides) {
                int ni = i + d[0], nj = j + d[1];
                // Row board->height is let through on purpose of the test: floor cells are made
                // from frozen blocks, so an explosion in the bottom row is passed on to them as
                // well.
                if (ni < 0 || ni >= board->width || nj < 0 || nj > board->height) continue;
                typeblock *n = &board->blocks[ni][nj];
                if (n->color == color_frozen)
                    block_explode(n, board_cellx(board, ni), board_celly(board, nj),
                                  (int16_t)level);
            }
            for (int di = -1; di <= 1; di++)
                for (int dj = -1; dj <= 1; dj++)
                    if (di != 0 || dj != 0)
                        block_setimage((int16_t)(i + di), (int16_t)(j + dj), board);
        }
    }
    return result;
}

// Prepares a player for a new match. The block sizes, generalinfo and noofcolors must be set
// before, as the board's size and the preview come from them. Score and energy are not touched
// here.
void player_init(typeplayer *p) {
    p->gamestat = game_idle;
    for (int k = 0; k < 3; k++) generateone(&p->nextpiece[k], p->noofcolors);
    p->nextpieceon = 1;

    // The cell arrays hold 30 columns and 58 rows plus the floor; an image set with tiny
    // blocks must not push the board past them.
    int width = generalinfo.gametype == 2 ? 20 : 90 / board_blockw();
    // The visible rows are what fits into 200 pixels after the spell height and both borders are
    // taken off; the hidden rows come on top of that.
    int height = (200 - generalinfo.spellheight - 2 * generalinfo.borderthick) / board_blockh() +
                 board_hiddenrows;
    if (width > 30) width = 30;
    if (width < 1) width = 1;
    if (height > 58) height = 58;
    // Keeps at least one visible row, since spawncellfree looks into row board_hiddenrows.
    if (height < board_hiddenrows + 1) height = board_hiddenrows + 1;
    p->board.width = (int8_t)width;
    p->board.height = (int8_t)height;

    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            p->board.blocks[i][j] = block_empty;
            p->piece.shape.blocks[i][j] = block_empty;
        }
        // The floor is one more row below the last, filled with frozen blocks, so landing on it
        // needs no test of its own: it is occupied like any other cell.
        typeblock floor = block_frozen;
        floor.untouchable = 1;
        p->board.blocks[i][height] = floor;
    }

    for (auto &inuse : p->spellinuse) inuse = 0;
    p->spellsinaction = 0;
    p->blocksonway = 0;
    deletelist(&p->spells);
    deletelist(&p->spellsqueuing);
}

// Empties the top rows, forgets the chain and lets the blocks this player has sent come down on
// the opponent, who waits for them while onwaylock is set.
static void endofturn(typeplayer *p) {
    for (int i = 0; i < p->board.width; i++)
        for (int j = 0; j < board_clearedrows; j++) p->board.blocks[i][j].color = color_empty;
    p->avalanchlevel = 0;
    player_opponent(p)->onwaylock = 0;
    p->gamestat = game_idle;
}

// The count owed after a chain step of this level adds 2 to the power of the level. The 16-bit
// power wraps from level 15 on (to a negative count, which would never come down to 0, or to
// none), and so can the sum: it is taken in 32 bits and kept at 32767 at most.
static int16_t sendblocks(int16_t owed, uint16_t level) {
    // With 3 owed, a step of level 2 makes 7. From level 15 on the sum is at the limit whatever
    // was owed.
    int32_t sum = owed + (level < 15 ? (int32_t)mypow(2, (int16_t)level) : 32767);
    return (int16_t)(sum > 32767 ? 32767 : sum);
}

static void speedup(int16_t *speed) {
    // 500 is a little under half a pixel per tick more.
    int32_t s = *speed + 500;
    *speed = s >= generalinfo.maxspeed ? generalinfo.maxspeed : (int16_t)s;
}

// One tick of a player. The CPU's part and the spells run before the state is looked at, and the
// spell keys after it.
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
        // Owed blocks go before spells and new pieces. The lock makes them wait until the
        // opponent's chain has ended, so that one chain's blocks come as one debt and not step by
        // step.
        if (p->blocksonway != 0 && p->onwaylock == 0) {
            player_blockfall(p);
        } else if (castspells(p) == 0 && p->spellsinaction == 0) {
            // Reached only when castspells returned 0 and no spell is at work; otherwise the
            // player stays idle and tries again next tick.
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
            // Counts the collapses of one turn; endofturn sets it back to 0. The first is no chain
            // yet, so the chain sound starts at level 2, with pitch 0.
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
            // A single collapse sends nothing. A chain adds at each further step: 4 at level 2 and
            // 8 more at level 3, so 12 in all.
            if (p->avalanchlevel > 1) {
                typeplayer *other = player_opponent(p);
                other->onwaylock = 1;
                other->blocksonway = sendblocks(other->blocksonway, p->avalanchlevel);
                sound_play(sfx_throw, player_pan(p));
            }
            // Blocks left hanging become the falling piece. If they match on landing, piece_update
            // gives 3 again and the level rises, which is how a chain grows; if nothing hangs, the
            // turn ends.
            if (completefalling(&p->piece, &p->board))
                p->gamestat = game_piece;
            else
                endofturn(p);
        }
        break;
    default:
        break;
    }

    // The spell keys are read whether the player is idle, moving a piece or collapsing.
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

static void drawmeters(int16_t p, uint8_t *destination) {
    const typeplayer *pl = &player[p];
    const int16_t mw = generalinfo.meterwidth, mh = generalinfo.meterheight;
    for (int t = 0; t < 4; t++) {
        typecoord m = generalinfo.powermeter[p][t];
        // Energy is scaled from 100 to the meter's height: 50 in a meter of 40 lines gives 20.
        int target = pl->energy[t] * mh / 100;
        // A reference into generalinfo: the shown height moves by one line per draw towards the
        // target, so drawing more often makes the meter run faster.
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

// Lets the shown score run after the real one by a tenth of the gap per draw. From 0 to 1000 the
// first step is 100, the next 90.
static void countscore(int16_t p) {
    uint32_t score = player[p].score;
    uint32_t &shown = generalinfo.scorevalue[p];
    if (shown > score) {
        shown = score; // the score never falls in play; show a lowered one at once
        return;
    }
    if (shown == score) return;
    shown += (score - shown) / 10;
    // A tenth of less than 10 is 0 in whole numbers, so without this extra point the count would
    // stop short of the score.
    if (score - shown < 10) shown++;
}

// Where the player's own piece would come to rest: the outline of each of its three cells, in
// the cell's own colour, over the board (under the piece, which is drawn after it). Only a piece
// the player still moves has one; the shadow reads the board and never changes it.
static void shadow_draw(const typeplayer *pl, uint8_t *destination) {
    const typepiece *piece = &pl->piece;
    const typeboard *board = &pl->board;
    if (pl->gamestat != game_piece || piece->status == piece_falling || piece->shape.width != 1 ||
        piece->shape.height != 3)
        return;
    const int16_t w = board_blockw(), h = board_blockh();
    int c = piece->shape.x / w;
    if (c < 0 || c >= board->width) return;
    // The first occupied cell from the row the landing test looks at down; a floor that is
    // open has none.
    int j = piece->shape.y / h + 3;
    // The row can lie above the board's array, so the search starts at 0 at the lowest.
    if (j < 0) j = 0;
    while (j <= board->height && block_isempty(board->blocks[c][j])) j++;
    if (j > board->height) return;
    const int16_t x = board_cellx(board, c);
    for (int k = 0; k < 3; k++) {
        // The three cells lie just above the occupied cell found: with j 20 they are rows 17, 18
        // and 19.
        int row = j - 3 + k;
        if (row < board_hiddenrows) continue;
        const int16_t y = board_celly(board, row);
        const uint8_t colour = generalinfo.block_color[piece->shape.blocks[0][k].color];
        rectangle((int16_t)(x + 1), (int16_t)(y + 1), (int16_t)(x + w - 2), (int16_t)(y + h - 2),
                  colour, destination);
    }
}

// Draws one side, back to front: what comes later covers what came before. A paused player is not
// drawn at all, and the meters and score stand still meanwhile.
void player_draw(int16_t p, uint8_t *destination) {
    p &= 1;
    typeplayer *pl = &player[p];
    if (pl->gamestat == game_pause) return;
    const int16_t h = generalinfo.blockheight;

    // Only for a side a person plays; controller 0 is the CPU.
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
        // A slot without a drawable spell still has its two lines, drawn above; only the picture
        // is left out, as spell_images is not looked up outside 0 to 29.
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
        // Centres the word over the board: on a board 90 pixels wide a word of 60 starts 15 pixels
        // in. The height used below includes the hidden rows.
        int16_t x = (int16_t)(pl->board.x + (pl->board.width * generalinfo.blockwidth - ww) / 2);
        int16_t y = (int16_t)(pl->board.y + (pl->board.height * h - wh) / 2);
        plotmaskedimage(x, y, ww, wh, 0, generalinfo.masked_color, pixels, destination);
    }
}
