#include "game/matchstats.h"

#include "game/board.h"

typematchstats match_stats;

namespace {

bool gathering = false;

// What a board was after the previous tick, and whether a piece's turn is under way.
struct typeseen {
    typegamestat gamestat;
    uint16_t level;
    bool inturn;
};
typeseen seen[2];

void observe(int side) {
    const typeplayer &p = player[side];
    typeboardstats &b = match_stats.board[side];
    typeseen &was = seen[side];
    const bool moving = p.gamestat == game_piece || p.gamestat == game_idle;
    // A new piece: the board was idle and has a piece under control now (an arriving slab of
    // frozen blocks falls uncontrolled).
    if (was.gamestat == game_idle && p.gamestat == game_piece &&
        p.piece.status == piece_descending) {
        b.pieces++;
        was.inturn = true;
    }
    // A step of explosions ended; from the second step on it sent its blocks as it ended.
    if (was.gamestat == game_collapsing && moving && was.level > 1) {
        const uint32_t blocks = 1u << (was.level < 31 ? was.level : 31);
        b.sent += blocks;
        match_stats.board[side ^ 1].received += blocks;
    }
    // The turn is over when the board is idle again: its chain is the level it had reached.
    if (was.gamestat != game_idle && p.gamestat == game_idle && was.inturn) {
        const uint8_t chain = (uint8_t)(was.level < 255 ? was.level : 255);
        b.chains.push_back(chain);
        if (chain > b.longestchain) b.longestchain = chain;
        was.inturn = false;
    }
    was.gamestat = p.gamestat;
    was.level = p.avalanchlevel;
}

} // namespace

void stats_begin(void) {
    match_stats = typematchstats();
    match_stats.boards = generalinfo.gametype == 2 ? 1 : 2;
    match_stats.rows = player[0].board.height;
    for (int side = 0; side < 2; side++)
        seen[side] = {player[side].gamestat, player[side].avalanchlevel, false};
    gathering = true;
}

void stats_aftertick(void) {
    if (!gathering) return;
    for (int side = 0; side < match_stats.boards; side++) observe(side);
    // Ticks of play: the boards moved (no pause) and none has lost or won.
    if (generalinfo.gamepause) return;
    for (int side = 0; side < match_stats.boards; side++)
        if (player[side].gamestat == game_over || player[side].gamestat == game_winner) return;
    if (++match_stats.ticks % stats_heightstep != 0) return;
    for (int side = 0; side < match_stats.boards; side++)
        match_stats.board[side].heights.push_back((uint8_t)stats_height(side));
}

void stats_spellcast(int16_t owner, int16_t type) {
    (void)type;
    if (gathering && owner >= 0 && owner <= 1) match_stats.board[owner].spells++;
}

void stats_end(void) {
    gathering = false;
}

double stats_piecesperminute(const typematchstats &stats, int side) {
    if (stats.ticks == 0 || side < 0 || side > 1) return 0;
    return stats.board[side].pieces * (70.0 * 60.0) / stats.ticks;
}

int16_t stats_height(int side) {
    const typeboard &b = player[side & 1].board;
    for (int j = 0; j < b.height; j++)
        for (int i = 0; i < b.width; i++)
            if (b.blocks[i][j].color != color_empty) return (int16_t)(b.height - j);
    return 0;
}
