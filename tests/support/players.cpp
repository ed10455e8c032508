/*
 * Puts the game's global records into known states so that suites can run matches from a fixed
 * start. The generalinfo set-ups begin by clearing that record, and the player set-ups fill in
 * index, colours and keys before they call player_init. All of it works on shared globals, so only
 * one such match can exist at a time. cpumatch_start fills generalinfo before its players, while
 * the twoboards helpers leave that order to their caller.
 */
#include "support/players.h"

#include <cstring>
#include <memory>

#include "engine/keyboard.h"
#include "engine/misc.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/matchstate.h"

void cleargeneralinfo() {
    // Its match fields are names into the match state, bound as the record is made.
    std::destroy_at(&generalinfo);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    // A reference cannot be rebound by assignment, so the record is built anew in place; the
    // fields not named here come out zero.
    std::construct_at(&generalinfo, typegeneralinfo{.flyingpower = matchstate.flyingpower,
                                                    .gamepause = matchstate.gamepause,
                                                    .fastforward = matchstate.fastforward,
                                                    .gametype = matchstate.gametype});
#pragma GCC diagnostic pop
    // These write through to matchstate, whose old values outlive the rebuilding of the record.
    generalinfo.flyingpower = nullptr;
    generalinfo.gamepause = generalinfo.fastforward = generalinfo.gametype = 0;
}

namespace twoboards {

// In keyset order the fall key stands before the fast key; the table in cpumatch_start has those
// two the other way round.
const keyset keys[2] = {{32, 30, 17, 31, 57, 16, {2, 3, 4, 5, 6}},
                        {77, 75, 72, 80, 82, 83, {59, 60, 61, 62, 63}}};

void setupgeneralinfo() {
    cleargeneralinfo();
    generalinfo.blockwidth = BW;
    generalinfo.blockheight = BH;
    generalinfo.spellwidth = SW;
    generalinfo.spellheight = SH;
    generalinfo.borderthick = 4;
    generalinfo.maxspeed = MAXSPEED;
    // Lands in matchstate.gametype, so it has to follow the clearing.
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
    pl.board.x = p == 0 ? X0 : X1;
    // BOARDY is 200 - 4 - 23 * 12 = -80, so the top 80 pixels of the board lie above the screen.
    pl.board.y = BOARDY;
}

void resetkeyboard() {
    for (int k = 0; k < 256; k++) {
        keyboard.key[k] = _key_up;
        keyboard.timer[k] = 0;
    }
    keyboard.lastkeypressed = 0;
}

void tick() {
    globalcounter++;
    player_update(&player[0]);
    player_update(&player[1]);
}

} // namespace twoboards

void cpumatch_start(int16_t level0, int16_t level1, uint32_t seed) {
    constexpr int bw = 10;
    cleargeneralinfo();
    generalinfo.blockwidth = generalinfo.blockheight = bw;
    generalinfo.spellheight = 16;
    generalinfo.borderthick = 4;
    // (10 - 1) * 1024 = 9216: nine pixels a tick, one less than a block.
    generalinfo.maxspeed = (bw - 1) * 1024;
    for (int c = 0; c < 16; c++) generalinfo.block_color[c] = (uint8_t)(100 + c);
    for (auto &k : keyboard.key) k = _key_up;
    // Seeded before the players are made, so that any draw during their set-up follows the seed
    // too.
    mysrand(seed);
    // right, left, rotate up, rotate down, fast, drop, the five spells
    const uint8_t keys[2][11] = {{32, 30, 17, 31, 18, 16, 2, 3, 4, 5, 6},
                                 {77, 75, 72, 80, 28, 57, 59, 60, 61, 62, 63}};
    for (int16_t n = 0; n < 2; n++) {
        typeplayer *p = &player[n];
        memset(p, 0, sizeof *p);
        p->index = n;
        p->noofcolors = 5;
        p->controller = 0;
        p->playerai.level = n == 0 ? level0 : level1;
        p->piece.lsd = 300, p->piece.hsd = 4000, p->piece.fa = 300;
        p->board.x = (int16_t)(20 + 180 * n), p->board.y = -80;
        uint8_t *k[11];
        player_keys(p, k);
        // player_keys has filled k with the addresses of this player's key fields, so the table's
        // order must match the order it uses.
        for (int c = 0; c < 11; c++) *k[c] = keys[n][c];
        player_init(p);
    }
    globalcounter = 0;
}
