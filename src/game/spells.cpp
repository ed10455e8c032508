/*
 * Carries spells from cast to end. spell_add charges the caster and queues a record on the
 * victim's list, castspells starts queued records and moves them to the victim's running list, and
 * updatespells advances those until their update returns nonzero. drawspells and drawstack show
 * the lists. What a kind does comes from one table, which initspells copies into the global
 * arrays, so initspells has to run before the other calls. Effects work directly on the shared
 * player and board records, and the timed kinds keep in their own record what they need to undo
 * the change at the end.
 */
#include "game/spells.h"

#include <cstring>
#include <utility>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/effects.h"
#include "game/matchstats.h"

// These arrays have 30 places, more than there are kinds. initspells fills the places past the
// table with zeros and null functions, so a kind must pass castable before one of its functions is
// called.
int16_t spell_size[30];
int16_t spell_cost[30][4];
void (*spell_init[30])(typespell *spell);
int16_t (*spell_update[30])(typespell *spell);
void (*spell_draw[30])(typespell *spell, uint8_t *destination);
int16_t spell_white_or_black[30];
int16_t spell_synchronus[30];

namespace {

constexpr int16_t hiddenrows = 8;      // rows 0..7 lie above the visible field
constexpr uint16_t twominutes = 8400;  // colour spells, open sink, hidenext, reversekeys
constexpr uint16_t fortyfive = 3150;   // norotate, fastpiece
constexpr int16_t tonguespeed = 2000;  // 1/1024 pixel per frame
constexpr int16_t mostcolors = 16;     // manycolors never raises the count above this
constexpr int16_t fewestcolors = 2;    // fewcolors never lowers it below this
constexpr int16_t colorstep = 3;       // largest change of the count by either
constexpr int16_t blockcolors = 14;    // colours 14 and 15 are frozen and empty
constexpr int16_t raspenergy = 50;     // taken from each meter
constexpr int16_t removealldelay = 30; // frames within which removeall's blocks all explode
constexpr uint16_t sinkwarning = 700;  // last frames of the sink in which its closing blinks
constexpr uint16_t sinkblink = 70;     // blink period, lit for the first half
constexpr int16_t sinktransparency = 40;
constexpr int16_t icetransparency = 30;

// Rows of the victim's status column.
enum : int16_t {
    // Many colours and few colours share the first row, since both change the same colour count.
    row_colors = 0,
    row_norotate = 1,
    row_fastpiece = 2,
    row_hidenext = 3,
    row_reversekeys = 4
};

// Guards the calls through the function arrays: a kind outside the table would index past them or
// reach a null function.
inline bool castable(int16_t kind) {
    return kind >= 0 && kind < noofspellkinds;
}

// The kinds that act for a while, whose end is heard (the others are over as they start).
inline bool lasting(int16_t kind) {
    return kind == kind_waterfall || kind == kind_firetongue || kind == kind_manycolors ||
           kind == kind_fewcolors || kind == kind_opensink || kind == kind_norotate ||
           kind == kind_exchange || kind == kind_fastpiece || kind == kind_hidenext ||
           kind == kind_reversekeys;
}

// Block sizes as divisors: a match whose image set did not load leaves them 0.
inline int16_t bw() {
    return generalinfo.blockwidth > 0 ? generalinfo.blockwidth : 1;
}
inline int16_t bh() {
    return generalinfo.blockheight > 0 ? generalinfo.blockheight : 1;
}

// The mask keeps the index at 0 or 1 whatever the record holds, so the player array is not
// overrun.
inline typeplayer *victimof(const typespell *spell) {
    return &player[spell->_default.victim & 1];
}

inline bool coloured(typeblock b) {
    return b.color != color_empty && b.color != color_frozen;
}

// Victim of a kind cast by owner.
inline int16_t victimindex(int16_t owner, int16_t kind) {
    // The table's flag is 1 for a spell on the opponent and 0 for one on the caster. With owner 0,
    // flag 1 gives 0 ^ 1 = 1, the other player; with owner 1, flag 0 gives 1, the caster.
    return (int16_t)((owner ^ spell_white_or_black[kind]) & 1);
}

// A timed spell's row of the victim's status column: its icon and the seconds left.
void drawstatus(const typespell *spell, int16_t row, uint16_t countdown, uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    typecoord at = g.spellstatus[spell->_default.victim & 1];
    int16_t y = (int16_t)(at.y + row * g.spellheight);
    if (const uint8_t *pixels = frame_pixels(g.spell_images[spell->type]))
        plotmaskedimage(at.x, y, g.spellwidth, g.spellheight, 0, g.masked_color, pixels,
                        destination);
    // The countdown runs at 70 to the second, so a tenth is 7 counts: 3150 shows as 45.0, and 8399
    // as 119.9 (8399 / 70 = 119, 8399 / 7 = 1199, last digit 9).
    myprintf((int16_t)(at.x + g.spellwidth), (int16_t)(y + 3), 3, destination, "%d.%d",
             countdown / 70, (countdown / 7) % 10);
}

// The board goes on as after a landing: loose blocks fall, else lines collapse, else idle.
void settle(typeplayer *v) {
    if (completefalling(&v->piece, &v->board))
        v->gamestat = game_piece;
    else if (columns_check(&v->board))
        v->gamestat = game_collapsing;
    else
        v->gamestat = game_idle;
}

// --- Nothing ---

void initnothing(typespell *) {}

// Nonzero means finished, so a kind with this update ends at its first one. Such kinds do their
// work in their start function.
int16_t updatenothing(typespell *) {
    return 1;
}

void drawnothing(typespell *, uint8_t *destination) {
    transparentpset(0, 0, 0, 100, destination);
}

// --- Waterfall ---

void waterfall_init(typespell *spell) {
    // The water line is measured in pixels from the top of the board, hidden rows included, so it
    // starts at the first visible row.
    spell->waterfall.y = (int16_t)(hiddenrows * generalinfo.blockheight);
    spell->waterfall.time = 0;
}

// The new colour of a block the water line passes: never the colour above, and then never the
// colour on the left.
uint32_t waterfallcolor(const typeboard *board, int i, int r, int16_t noofcolors) {
    // The count can stand at 16 after manycolors, or anywhere after a hand-edited level; the
    // water only ever hands out block colours, never the frozen and empty codes.
    int16_t n = noofcolors > blockcolors ? blockcolors : noofcolors;
    // The count must be at least 2, because the two highest colours, n - 1 and n - 2, serve as
    // replacements below.
    if (n < fewestcolors) n = fewestcolors;
    int32_t c = randomdraw(n - 2);
    // The test for the left comes second and has the last word. With n = 6, a draw of 2 under a 2
    // becomes 5; if the left block is 5 as well, it becomes 4. The left neighbour was already
    // recoloured in this pass, as the caller goes from left to right.
    if (c == (int32_t)board->blocks[i][r - 1].color) c = n - 1;
    if (i > 0 && c == (int32_t)board->blocks[i - 1][r].color) c = n - 2;
    return (uint32_t)c;
}

// The line sinks one pixel per update and recolours a row when it reaches that row's top, that is,
// when y is a multiple of the block height. With blocks 8 pixels high it starts at 64 and changes
// row 8, then row 9 at 72. The last row is recoloured in the same update that ends the spell.
int16_t waterfall_update(typespell *spell) {
    typewaterfallspell *w = &spell->waterfall;
    typeplayer *v = victimof(spell);
    typeboard *board = &v->board;
    const int16_t h = bh();
    if (w->y % h == 0) {
        int r = w->y / h;
        // Row 0 is left out because the colour choice reads the row above.
        if (r >= 1 && r < board->height) {
            for (int i = 0; i < board->width; i++) {
                typeblock *cell = &board->blocks[i][r];
                if (!coloured(*cell)) continue;
                cell->color = waterfallcolor(board, i, r, v->noofcolors);
                block_setimage((int16_t)i, (int16_t)r, board);
                block_setimage((int16_t)i, (int16_t)(r - 1), board);
                generalinfo.doredraw = 1;
            }
        }
    }
    if (w->y / h < board->height - 1) {
        w->y++;
        return 0;
    }
    // The new colours may have formed lines, so an idle board is checked again. A board busy with
    // something else keeps its state, which settle would overwrite.
    if (v->gamestat == game_idle) settle(v);
    return 1;
}

void waterfall_draw(typespell *spell, uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    const uint8_t *pixels = frame_pixels(g.spell_images[kind_waterfall]);
    if (pixels == nullptr) return;
    const typeboard *board = &victimof(spell)->board;
    for (int i = 0; i < board->width; i++)
        plotmaskedimage((int16_t)(board->x + i * g.blockwidth),
                        (int16_t)(board->y + spell->waterfall.y), g.spellwidth, g.spellheight, 0,
                        black, pixels, destination);
}

// --- Fire tongue ---

void firetongue_init(typespell *spell) {
    typefiretonguespell *f = &spell->firetongue;
    const int16_t v = f->victim & 1;
    const typeboard *board = &player[v].board;
    // dir holds the direction of the player's next flame, 1 for rightward and -1 for leftward, and
    // is turned round below so that successive flames alternate sides.
    int16_t d = dir[v];
    f->phasex = 0;
    f->dx = (int16_t)(d * tonguespeed);
    f->ax = 0;
    // Picks the starting edge from the direction. For a board 96 pixels wide, d = 1 gives 95 * 0 /
    // 2 = 0, and d = -1 gives 95 * 2 / 2 = 95, the last pixel.
    f->x = (int16_t)(((board->width * generalinfo.blockwidth - 1) * (1 - d)) / 2);
    f->row = (int16_t)(board->height - 1);
    dir[v] = (int16_t)-d;
}

// The flame has left column prevx / blockwidth: the block of the burning row there bursts.
void burn(typeplayer *v, const typefiretonguespell *f, int16_t prevx) {
    typeboard *board = &v->board;
    int k = prevx / bw();
    // The flame's last position can lie at the edge of the board, and a column or row outside it
    // must not index the cells.
    if (k < 0 || k >= board->width || f->row < 0 || f->row >= board->height) return;
    block_explode(&board->blocks[k][f->row], (int16_t)(board->x + prevx),
                  (int16_t)(board->y + f->row * generalinfo.blockheight), 1);
    // The burning row is the board's last, so the row below it is the floor row, which the cell
    // array also holds.
    block_setimage((int16_t)k, (int16_t)(f->row + 1), board);
    block_setimage((int16_t)k, (int16_t)(f->row - 1), board);
}

// Moves the flame and bursts the block of a column once the flame has left it. Only the column of
// the previous position is burnt, so a step wider than a block would pass over columns untouched.
int16_t firetongue_update(typespell *spell) {
    typefiretonguespell *f = &spell->firetongue;
    typeplayer *v = victimof(spell);
    const int16_t prevx = f->x, w = bw(), maxspeed = generalinfo.maxspeed;
    int32_t dx = f->dx + f->ax;
    if (dx > maxspeed) dx = maxspeed;
    if (dx < -maxspeed) dx = -maxspeed;
    f->dx = (int16_t)dx;
    // Position is whole pixels in x and 1/1024 pixels in phasex. At speed 2000 the first update
    // moves 1 pixel and keeps 976, the second reaches 2976, moves 2 and keeps 928. Leftward, -2000
    // shifts to -2 and keeps 48, so the remainder stays in 0..1023 in both directions.
    int32_t phase = f->phasex + f->dx;
    f->x = (int16_t)(f->x + (phase >> 10));
    f->phasex = (int16_t)(phase & 1023);
    if (f->x >= 0 && f->x / w < v->board.width) {
        if (f->x / w != prevx / w) burn(v, f, prevx);
        return 0;
    }
    // The flame has run off the board, so the last column it crossed still has to burn before the
    // loose blocks are looked for.
    burn(v, f, prevx);
    settle(v);
    generalinfo.doredraw = 1;
    return 1;
}

void firetongue_draw(typespell *spell, uint8_t *destination) {
    const typeboard *board = &victimof(spell)->board;
    verticalline((int16_t)(board->x + spell->firetongue.x),
                 (int16_t)(board->y + spell->firetongue.row * generalinfo.blockheight),
                 generalinfo.blockheight, red, destination);
}

// --- Many colours, few colours ---

void manycolors_init(typespell *spell) {
    typeplayer *v = victimof(spell);
    int16_t room = (int16_t)(mostcolors - v->noofcolors);
    // The change really made is stored, not the nominal 3, so that the end can take back exactly
    // that much. From 14 colours there is room for 2: the count goes to 16 and later returns to
    // 14.
    spell->colors.diffcolors = room < colorstep ? room : colorstep;
    v->noofcolors = (int16_t)(v->noofcolors + spell->colors.diffcolors);
    spell->colors.countdown = twominutes;
}

void fewcolors_init(typespell *spell) {
    typeplayer *v = victimof(spell);
    int16_t room = (int16_t)(fewestcolors - v->noofcolors);
    // Both numbers are negative here, so the larger one is the smaller change. From 6 colours the
    // room is -4 and the change -3, leaving 3; from 4 the room is -2, leaving 2.
    spell->colors.diffcolors = room > -colorstep ? room : (int16_t)-colorstep;
    v->noofcolors = (int16_t)(v->noofcolors + spell->colors.diffcolors);
    spell->colors.countdown = twominutes;
}

// Blocks of a colour beyond the count in force turn into frozen blocks.
void freezeextracolors(typeplayer *v) {
    // With a count of 5, colours 5 to 13 become frozen, in the board, the falling shape and the
    // next piece alike. Empty cells have a code above the count too and need the explicit test.
    const int32_t n = v->noofcolors;
    auto freeze = [n](typeblock *b) {
        if (b->color != color_empty && (int32_t)b->color >= n) b->color = color_frozen;
    };
    for (int i = 0; i < v->board.width; i++) {
        for (int j = 0; j < v->board.height; j++) {
            freeze(&v->board.blocks[i][j]);
            freeze(&v->piece.shape.blocks[i][j]);
        }
    }
    for (typeblock &b : v->nextpiece) freeze(&b);
}

// Ends both colour spells. Subtracting diffcolors works for either, since few colours stored a
// negative one, and spells that overlap each take back their own share.
int16_t colors_update(typespell *spell) {
    typecolorsspell *c = &spell->colors;
    // The value is tested before it is lowered, so a spell started at 8400 ends at its 8401st
    // update. The other timed kinds count the same way.
    if (c->countdown-- != 0) return 0;
    typeplayer *v = victimof(spell);
    v->noofcolors = (int16_t)(v->noofcolors - c->diffcolors);
    // updatespells clears this flag only after the update returns, but the next test has to see
    // whether another colour spell is still running. While one is, the count is not back to normal
    // and the freezing is left to the last to end.
    v->spellinuse[c->type] = 0;
    if (v->spellinuse[kind_manycolors] == 0 && v->spellinuse[kind_fewcolors] == 0)
        freezeextracolors(v);
    generalinfo.doredraw = 1;
    return 1;
}

void colors_draw(typespell *spell, uint8_t *destination) {
    drawstatus(spell, row_colors, spell->colors.countdown, destination);
}

// --- No powers ---

void nopowers_init(typespell *spell) {
    typeboard *board = &victimof(spell)->board;
    for (int i = 0; i < board->width; i++)
        for (int j = 0; j < board->height; j++) board->blocks[i][j].powerup = 255;
    generalinfo.doredraw = 1;
}

// --- Remove all ---

int16_t removeall_update(typespell *spell) {
    typeplayer *v = victimof(spell);
    for (int i = 0; i < v->board.width; i++)
        for (int j = 0; j < v->board.height; j++)
            block_collapse(&v->board.blocks[i][j], (int16_t)(1 + randomdraw(removealldelay)));
    // The state is set directly instead of through settle, because the blocks have just been told
    // to collapse and no search for lines is needed.
    v->gamestat = game_collapsing;
    return 1;
}

// --- Open sink ---

void opensink_init(typespell *spell) {
    typeplayer *v = victimof(spell);
    typeboard *board = &v->board;
    spell->sink.col = (int16_t)(board->width - 1);
    // The floor is the row at index height, just below the playing rows. Emptying its last cell
    // opens a hole under that column, and settle then lets blocks that have become loose start to
    // fall.
    board->blocks[spell->sink.col][board->height].color = color_empty;
    spell->sink.countdown = twominutes;
    settle(v);
    generalinfo.doredraw = 1;
}

int16_t opensink_update(typespell *spell) {
    typesinkspell *s = &spell->sink;
    if (s->countdown-- != 0) return 0;
    typeboard *board = &victimof(spell)->board;
    if (s->col >= 0 && s->col < board->width)
        board->blocks[s->col][board->height].color = color_frozen;
    generalinfo.doredraw = 1;
    return 1;
}

void opensink_draw(typespell *spell, uint8_t *destination) {
    const typesinkspell *s = &spell->sink;
    // Nothing is drawn until fewer than 700 counts, ten seconds, are left. After that, remainders
    // 0 to 34 are lit: 690 % 70 = 60 is dark, 650 % 70 = 20 is lit.
    if (s->countdown >= sinkwarning || s->countdown % sinkblink >= sinkblink / 2) return;
    const typegeneralinfo &g = generalinfo;
    const uint8_t *pixels = frame_pixels(g.border_bottom);
    if (pixels == nullptr) return;
    const typeboard *board = &victimof(spell)->board;
    plottransparentimage((int16_t)(board->x + s->col * g.blockwidth),
                         (int16_t)(board->y + board->height * g.blockheight), g.blockwidth,
                         g.borderthick, sinktransparency, pixels, destination);
}

// --- Seal ---

void seal_init(typespell *spell) {
    // The victim's own piece record becomes the seal: a frozen shape over the two outer columns on
    // either side, with each column cut to the room left in it. Whatever the shape held before is
    // lost.
    typeplayer *v = victimof(spell);
    const typeboard *board = &v->board;
    typeboard *shape = &v->piece.shape;
    shape->height = 0;
    for (int i = 0; i < board->width; i++)
        for (int j = 0; j <= board->height; j++) shape->blocks[i][j].color = color_empty;

    const int columns[4] = {0, 1, board->width - 1, board->width - 2};
    for (int i : columns) {
        // A board narrower than four columns names some twice; none outside it.
        if (i < 0 || i >= board->width) continue;
        // Climbs from the bottom to the first empty cell. In a board of 28 rows with 5 blocks at
        // the bottom of a column, e stops at 22 and n is 14, so 15 frozen cells fill rows 8 to 22.
        int e = board->height - 1;
        while (e >= hiddenrows && board->blocks[i][e].color != color_empty) e--;
        int n = e - hiddenrows; // the last shape row of this column; -1 when it is full
        if (n + 1 > shape->height) shape->height = (int8_t)(n + 1);
        for (int j = 0; j <= n; j++) shape->blocks[i][j].color = color_frozen;
    }
    // With the outer columns full there is nothing to drop, and the victim's state is left as it
    // was.
    if (shape->height == 0) return;

    // Starts the shape wholly above the board, its bottom edge at the board's top.
    shape->y = (int16_t)(-shape->height * generalinfo.blockheight);
    piece_startfalling(&v->piece, board->width);
    v->gamestat = game_piece;
}

// --- Add row ---

void addrow_init(typespell *spell) {
    typeplayer *v = victimof(spell);
    typeboard *shape = &v->piece.shape;
    // Three full rows of frozen blocks fall as one piece, starting at the top of the hidden rows.
    for (int i = 0; i < v->board.width; i++)
        for (int j = 0; j < 3; j++) shape->blocks[i][j].color = color_frozen;
    shape->y = 0;
    shape->height = 3;
    piece_startfalling(&v->piece, v->board.width);
    v->gamestat = game_piece;
}

// --- Exchange ---

// The caster of an exchange: the victim's opponent.
inline int16_t exchangecaster(const typespell *spell) {
    return (int16_t)((spell->_default.victim ^ 1) & 1);
}

// The caster's kind-0 spell waits while its kind is held in use, which keeps the caster idle
// until the exchange is over.
void exchange_init(typespell *spell) {
    spell->exchange.status = ex_waiting;
    spell->exchange.exchanged = 0;
    const int16_t caster = exchangecaster(spell);
    // This free spell lands in the caster's own queue. With its kind marked in use, castspells
    // cannot start it, and because it is synchronous it makes castspells return 1 at each call.
    // exchange_update clears the mark when the exchange ends.
    spell_add(caster, kind_nothing);
    player[caster].spellinuse[kind_nothing] = 1;
}

// True when another exchange is already sliding the boards. Two exchanges cast at each other
// would otherwise drive the boards against each other and never arrive, holding both players
// idle for ever; the later one waits until the first is over.
bool otherexchangemoving(const typespell *spell) {
    // An exchange is kept in its victim's list, so one cast the other way is found only by
    // searching both players' lists.
    for (const typeplayer &p : player)
        for (const typenode *n = p.spells; n != nullptr; n = n->next) {
            const typespell *other = static_cast<const typespell *>(n->current);
            if (other != spell && other->type == kind_exchange &&
                other->exchange.status == ex_moving)
                return true;
        }
    return false;
}

// Moves by one pixel and stays put once at the target, so a board cannot overshoot and the test
// for arrival can be an exact match.
inline void stepto(int16_t *x, int16_t target) {
    if (*x < target)
        ++*x;
    else if (*x > target)
        --*x;
}

// Waits until both players are idle, then slides the boards towards each other. Where they meet,
// the blocks change owner and each board travels back to its own side, which looks as if the
// boards had passed through each other.
int16_t exchange_update(typespell *spell) {
    typeexchangespell *e = &spell->exchange;
    typeplayer *p0 = &player[0], *p1 = &player[1];
    if (e->status == ex_waiting && p0->gamestat == game_idle && p1->gamestat == game_idle &&
        !otherexchangemoving(spell)) {
        e->x0 = p1->board.x;
        e->x1 = p0->board.x;
        e->status = ex_moving;
    }
    if (e->status == ex_moving) {
        stepto(&p0->board.x, e->x0);
        stepto(&p1->board.x, e->x1);
        generalinfo.doredraw = 1;
    }
    // Only the exchange that slides the boards swaps them when they meet.
    if (e->status == ex_moving && p0->board.x >= p1->board.x && e->exchanged == 0) {
        // Takes player 0's width and height for both boards. The floor rows at index height are
        // not swapped, so an open sink stays with its player.
        for (int i = 0; i < p0->board.width; i++)
            for (int j = 0; j < p0->board.height; j++)
                std::swap(p0->board.blocks[i][j], p1->board.blocks[i][j]);
        // Turns both boards homeward. From 10 and 190 they meet at 100, and the targets, until now
        // 190 and 10, become 10 and 190. From 10 and 191 they stand at 101 and 100 when the test
        // succeeds; swapping the positions as well puts player 0 back on the left.
        std::swap(e->x0, e->x1);
        std::swap(p0->board.x, p1->board.x);
        std::swap(p0->board.y, p1->board.y);
        e->exchanged = 1;
    }
    const bool arrived = e->status == ex_moving && p0->board.x == e->x0 && p1->board.x == e->x1;
    // A game that ends also ends the exchange, even one still waiting; otherwise the condition of
    // two idle players might not come again and the caster would stay held.
    if (!arrived && p0->gamestat != game_over && p1->gamestat != game_over) return 0;
    player[exchangecaster(spell)].spellinuse[kind_nothing] = 0;
    return 1;
}

// --- No rotation ---

void norotate_init(typespell *spell) {
    typenorotatespell *s = &spell->norotate;
    typeplayer *v = victimof(spell);
    s->key1 = v->key_rotateup;
    s->key2 = v->key_rotatedown;
    // Kept in the victim's own order, whatever reversekeys does meanwhile.
    if (v->spellinuse[kind_reversekeys] == 1) std::swap(s->key1, s->key2);
    v->key_rotateup = 0;
    v->key_rotatedown = 0;
    s->countdown = fortyfive;
}

int16_t norotate_update(typespell *spell) {
    typenorotatespell *s = &spell->norotate;
    if (s->countdown-- != 0) return 0;
    typeplayer *v = victimof(spell);
    // A reversal still running must find the keys reversed, as its own end will swap them back. If
    // it ended earlier, its flag is clear and the keys return in plain order.
    if (v->spellinuse[kind_reversekeys] == 1) std::swap(s->key1, s->key2);
    v->key_rotateup = s->key1;
    v->key_rotatedown = s->key2;
    return 1;
}

// A hollow frame of ice around an ordinary falling piece, a fifth of a block thick, cut off
// above the visible field and below the floor border.
void drawice(const typeplayer *v, uint8_t *destination) {
    const typepiece *piece = &v->piece;
    const typeboard *board = &v->board;
    // An ordinary piece is one column wide and three blocks high; this keeps the ice off the wide
    // shapes of spells.
    if (v->gamestat != game_piece || piece->shape.width != 1 || piece->shape.height != 3 ||
        v->avalanchlevel != 0 || piece->shape.y <= 0)
        return;
    const int w = generalinfo.blockwidth, h = generalinfo.blockheight;
    int ceiling = board->y + hiddenrows * h;
    if (board->y + piece->shape.y > ceiling) ceiling = board->y + piece->shape.y;
    const int ground = board->y + board->height * h + generalinfo.borderthick - 1;
    const int x1 = board->x + piece->shape.x, x2 = x1 + w - 1;
    const int y1 = board->y + piece->shape.y, y2 = y1 + piece->shape.height * h - 1;
    int top = y1 > ceiling ? y1 : ceiling, bottom = y2 > ceiling ? y2 : ceiling;
    if (top > ground) top = ground;
    if (bottom > ground) bottom = ground;
    for (int y = top; y <= bottom; y++) {
        // Rows between the top and bottom bars, where only the sides are drawn. With blocks 16
        // pixels high the bars take rows 0 to 2 and 45 to 47, and rows 3 to 44 are hollow.
        const bool inner = h / 5 <= y - y1 && y - y1 <= 3 * h - 1 - h / 5;
        for (int x = x1; x <= x2; x++) {
            if (inner && x - x1 == w / 5) {
                // Jumps over the hollow middle. With blocks 16 pixels wide, columns 0 to 2 are
                // drawn, then x goes from 3 to 13 and columns 13 to 15 follow. Below 5 pixels the
                // side has no width and the row ends here.
                x = x1 + w - w / 5;
                if (x > x2) break;
            }
            transparentpset((int16_t)x, (int16_t)y, blue, icetransparency, destination);
        }
    }
}

void norotate_draw(typespell *spell, uint8_t *destination) {
    drawstatus(spell, row_norotate, spell->norotate.countdown, destination);
    drawice(victimof(spell), destination);
}

// --- Fast piece ---

inline int16_t capped(int32_t speed) {
    // Takes 32 bits because the multiplied speed may not fit in 16: 10 * 4000 is already 40000.
    return speed >= generalinfo.maxspeed ? generalinfo.maxspeed : (int16_t)speed;
}

void fastpiece_init(typespell *spell) {
    typefastpiecespell *s = &spell->fastpiece;
    typepiece *piece = &victimof(spell)->piece;
    // The speeds found at the start are kept, since after the cap they could not be worked out
    // from the raised ones.
    s->lsd = piece->lsd;
    s->hsd = piece->hsd;
    piece->lsd = capped(10 * (int32_t)s->lsd);
    piece->hsd = capped(5 * (int32_t)s->hsd);
    s->countdown = fortyfive;
}

int16_t fastpiece_update(typespell *spell) {
    typefastpiecespell *s = &spell->fastpiece;
    if (s->countdown-- != 0) return 0;
    typepiece *piece = &victimof(spell)->piece;
    piece->lsd = s->lsd;
    piece->hsd = s->hsd;
    return 1;
}

void fastpiece_draw(typespell *spell, uint8_t *destination) {
    drawstatus(spell, row_fastpiece, spell->fastpiece.countdown, destination);
}

// --- Hide next ---

void hidenext_init(typespell *spell) {
    victimof(spell)->nextpieceon = 0;
    spell->timer.countdown = twominutes;
}

int16_t hidenext_update(typespell *spell) {
    if (spell->timer.countdown-- != 0) return 0;
    victimof(spell)->nextpieceon = 1;
    return 1;
}

void hidenext_draw(typespell *spell, uint8_t *destination) {
    drawstatus(spell, row_hidenext, spell->timer.countdown, destination);
}

// --- Reverse keys ---

void swapmovekeys(typeplayer *v) {
    // Swapping twice restores the order, so the start and the end of the spell use the same step
    // and no keys need to be saved.
    std::swap(v->key_right, v->key_left);
    std::swap(v->key_rotateup, v->key_rotatedown);
}

void reversekeys_init(typespell *spell) {
    swapmovekeys(victimof(spell));
    spell->timer.countdown = twominutes;
}

int16_t reversekeys_update(typespell *spell) {
    if (spell->timer.countdown-- != 0) return 0;
    swapmovekeys(victimof(spell));
    return 1;
}

void reversekeys_draw(typespell *spell, uint8_t *destination) {
    drawstatus(spell, row_reversekeys, spell->timer.countdown, destination);
}

// --- Rasp ---

void rasp_init(typespell *spell) {
    // The meters are unsigned, so taking 50 from 30 would wrap round to 65516; a meter that holds
    // 50 or less goes to 0.
    for (uint16_t &e : victimof(spell)->energy)
        e = e > raspenergy ? (uint16_t)(e - raspenergy) : (uint16_t)0;
}

// --- The table ---

struct kindentry {
    // Bytes of the kind's record. The lists and the match snapshots copy just this many, so it
    // must match the record the kind's functions use.
    int16_t size;
    int16_t cost[4];
    int16_t white_or_black;
    // When 1, the running spell is counted in the victim's spellsinaction, and a second one queued
    // behind it makes castspells report 1.
    int16_t synchronus;
    void (*init)(typespell *);
    // Returns 0 while the spell goes on; any other value makes updatespells remove it.
    int16_t (*update)(typespell *);
    void (*draw)(typespell *, uint8_t *);
};

// One row per kind: record, cost per energy kind, acts on the opponent, synchronous; then the
// start, update and draw behaviours.
// clang-format off
const kindentry kinds[noofspellkinds] = {
    {sizeof(typedefaultspell), {0, 0, 0, 0}, 0, 1,        // 0 nothing
     initnothing, updatenothing, drawnothing},
    {sizeof(typewaterfallspell), {0, 20, 0, 0}, 1, 1,     // 1 waterfall
     waterfall_init, waterfall_update, waterfall_draw},
    {sizeof(typefiretonguespell), {8, 0, 0, 0}, 0, 1,     // 2 firetongue
     firetongue_init, firetongue_update, firetongue_draw},
    {sizeof(typecolorsspell), {15, 15, 15, 15}, 1, 0,     // 3 manycolors
     manycolors_init, colors_update, colors_draw},
    {sizeof(typecolorsspell), {15, 15, 15, 15}, 0, 0,     // 4 fewcolors
     fewcolors_init, colors_update, colors_draw},
    {sizeof(typedefaultspell), {30, 30, 15, 10}, 1, 0,    // 5 nopowers
     nopowers_init, updatenothing, drawnothing},
    {sizeof(typedefaultspell), {65, 65, 65, 65}, 0, 0,    // 6 removeall
     initnothing, removeall_update, drawnothing},
    {sizeof(typesinkspell), {0, 15, 0, 30}, 0, 0,         // 7 opensink
     opensink_init, opensink_update, opensink_draw},
    {sizeof(typedefaultspell), {0, 15, 0, 15}, 1, 0,      // 8 seal
     seal_init, updatenothing, drawnothing},
    {sizeof(typenorotatespell), {0, 0, 15, 0}, 1, 0,      // 9 norotate
     norotate_init, norotate_update, norotate_draw},
    {sizeof(typedefaultspell), {5, 20, 5, 20}, 1, 0,      // 10 addrow
     addrow_init, updatenothing, drawnothing},
    {sizeof(typeexchangespell), {50, 50, 50, 50}, 1, 1,   // 11 exchange
     exchange_init, exchange_update, drawnothing},
    {sizeof(typefastpiecespell), {20, 0, 0, 0}, 1, 0,     // 12 fastpiece
     fastpiece_init, fastpiece_update, fastpiece_draw},
    {sizeof(typetimerspell), {5, 5, 5, 5}, 1, 0,          // 13 hidenext
     hidenext_init, hidenext_update, hidenext_draw},
    {sizeof(typetimerspell), {0, 0, 0, 10}, 1, 0,         // 14 reversekeys
     reversekeys_init, reversekeys_update, reversekeys_draw},
    {sizeof(typedefaultspell), {15, 15, 15, 15}, 1, 0,    // 15 rasp
     rasp_init, updatenothing, drawnothing},
};
// clang-format on

} // namespace

void initspells(void) {
    for (int t = 0; t < 30; t++) {
        const kindentry empty{};
        const kindentry &k = t < noofspellkinds ? kinds[t] : empty;
        spell_size[t] = k.size;
        for (int c = 0; c < 4; c++) spell_cost[t][c] = k.cost[c];
        spell_init[t] = k.init;
        spell_update[t] = k.update;
        spell_draw[t] = k.draw;
        spell_white_or_black[t] = k.white_or_black;
        spell_synchronus[t] = k.synchronus;
    }
}

// Marks which of the five slots could be cast now, by the same tests of cost and victim that
// spell_add makes again at the cast. Fire tongue costs 8 of the first energy, so a meter at 7
// leaves its slot unapproved.
void spell_check(typeplayer *thisplayer) {
    for (int k = 0; k < 5; k++) {
        const int16_t t = thisplayer->spellavailable[k];
        int16_t approved =
            castable(t) && player[victimindex(thisplayer->index, t)].gamestat != game_over;
        for (int c = 0; c < 4 && approved; c++)
            approved = (uint16_t)spell_cost[t][c] <= thisplayer->energy[c];
        thisplayer->spell_approved[k] = approved;
    }
}

// Returns the queued record, or null if the cast is refused. The list owns the record, and
// castspells deletes it after copying it to the running list, so the pointer must not be kept
// beyond that.
typespell *spell_add(int16_t owner, int16_t type) {
    if (owner < 0 || owner > 1 || !castable(type)) return nullptr;
    typeplayer *caster = &player[owner];
    const int16_t victim = victimindex(owner, type);
    bool approve = player[victim].gamestat != game_over;
    const typegeneralinfo &g = generalinfo;
    // Goes on after the first shortage so that each meter that is too low glitters. Energy is
    // taken only after the whole check, so a refused spell costs nothing.
    for (int c = 0; c < 4; c++) {
        if (caster->energy[c] < (uint16_t)spell_cost[type][c]) {
            approve = false;
            glitter_add(g.power[owner][c].x, g.power[owner][c].y, g.powerupwidth, g.powerupheight,
                        black, 5);
        }
    }
    if (!approve) return nullptr;
    for (int c = 0; c < 4; c++)
        caster->energy[c] = (uint16_t)(caster->energy[c] - spell_cost[type][c]);
    stats_spellcast(owner, type);

    typespell record;
    memset(&record, 0, sizeof record); // what the start does not set stays 0 in both copies
    record._default.type = type;
    record._default.victim = victim;
    // Only the kind's own size is stored, so the record in the list can be shorter than a
    // typespell; reading members of another kind from it may run past its end.
    typenode *node = addnode(&record, &player[victim].spellsqueuing, spell_size[type]);
    return static_cast<typespell *>(node->current);
}

// Starts what can be started and returns 1 if a spell began or a synchronous one is still waiting
// for its kind to be free. One spell of a kind runs at a time on a player; a second stays queued.
// The parameter hides the global player array here, as in the two functions after it.
int16_t castspells(typeplayer *player) {
    int16_t result = 0;
    typenode *node = player->spellsqueuing;
    while (node != nullptr) {
        // Read first, because the node may be deleted below.
        typenode *next = node->next;
        typespell *spell = static_cast<typespell *>(node->current);
        const int16_t t = spell->type;
        if (!castable(t)) { // never queued by spell_add; dropped unstarted
            deletenode(node, &player->spellsqueuing);
        } else if (player->spellinuse[t] == 0) {
            player->spellinuse[t] = 1;
            if (t != kind_nothing) sound_play(sfx_spellhit, player_pan(player));
            // The start function runs on the queued record, and the copy made below carries its
            // results into the running list. It must therefore not store the address of its record
            // anywhere.
            spell_init[t](spell);
            if (spell_synchronus[t] == 1) player->spellsinaction++;
            result = 1;
            addnode(spell, &player->spells, spell_size[t]);
            deletenode(node, &player->spellsqueuing);
        } else if (spell_synchronus[t] != 0) {
            result = 1;
        }
        node = next;
    }
    return result;
}

void updatespells(typeplayer *player) {
    typenode *node = player->spells;
    while (node != nullptr) {
        typenode *next = node->next;
        typespell *spell = static_cast<typespell *>(node->current);
        const int16_t t = spell->type;
        if (!castable(t)) {
            deletenode(node, &player->spells);
        } else if (spell_update[t](spell) != 0) {
            if (lasting(t)) sound_play(sfx_spellend, player_pan(player));
            // Cleared after the update, so the ending spell still counts as in use during its own
            // last step. From here on castspells may start the next one of the same kind.
            player->spellinuse[t] = 0;
            if (spell_synchronus[t] == 1) player->spellsinaction--;
            deletenode(node, &player->spells);
        }
        node = next;
    }
}

void drawspells(typeplayer *player, uint8_t *destination) {
    for (typenode *node = player->spells; node != nullptr; node = node->next) {
        typespell *spell = static_cast<typespell *>(node->current);
        if (castable(spell->type)) spell_draw[spell->type](spell, destination);
    }
}

void drawstack(int16_t x, int16_t y, typenode *spells, uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    int top = y;
    // Stops before an icon that would cross the bottom of the 200-row screen: with icons 16 high,
    // the lowest may start at 184. The rest of the list is not shown.
    for (typenode *node = spells; node != nullptr && top <= 200 - g.spellheight;
         node = node->next) {
        const int16_t t = static_cast<typespell *>(node->current)->type;
        const uint8_t *pixels = t >= 0 && t < 30 ? frame_pixels(g.spell_images[t]) : nullptr;
        if (pixels != nullptr)
            plotmaskedimage(x, (int16_t)top, g.spellwidth, g.spellheight, 0, black, pixels,
                            destination);
        // A spell without a picture still takes up its place, so the gap shows that something is
        // queued there.
        top += g.spellheight;
    }
}
