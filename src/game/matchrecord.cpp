/*
 * Moves the start of a match between the live globals (player, generalinfo, dir, keyboard), a
 * typematchstart and a flat run of bytes. Capture and apply mirror each other, as do write and
 * read, so a new field has to go into both halves of each pair. Applying checks nothing: a start
 * that came as bytes needs both the *inrange answer of matchstart_read and matchstart_problem
 * beforehand. Keys and key states travel by functions of their own, because level_init comes
 * between the two steps of applying.
 */
#include "game/matchrecord.h"

#include <cstring>

#include "engine/keyboard.h"
#include "platform/host_files.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/matchstats.h"
#include "game/spells.h"
#include "platform/scancode.h"

typematchrecord match_last;

namespace {

// The shown score and meters live in generalinfo, indexed by side, and not in the player's record,
// hence the extra parameter. The keys are left alone here; matchstart_capturekeys takes them.
void captureboard(const typeplayer &p, int side, typeboardstart *b) {
    const typegeneralinfo &g = generalinfo;
    b->controller = p.controller;
    b->score = p.score;
    b->scoreshown = g.scorevalue[side];
    for (int t = 0; t < 4; t++) {
        b->energy[t] = p.energy[t];
        b->metershown[t] = g.metervalue[side][t];
    }
    b->noofcolors = p.noofcolors;
    for (int s = 0; s < 5; s++) {
        b->spellavailable[s] = p.spellavailable[s];
        b->spell_approved[s] = p.spell_approved[s];
    }
    b->lsd = p.piece.lsd;
    b->hsd = p.piece.hsd;
    b->fa = p.piece.fa;
    b->ai = p.playerai;
    b->avalanchlevel = p.avalanchlevel;
    b->onwaylock = p.onwaylock;
    b->piecestatus = p.piece.status;
    b->piecedy = p.piece.dy;
    b->pieceay = p.piece.ay;
    b->piecephase = p.piece.phase;
    b->piecesticktime = p.piece.sticktime;
    b->piecerotateshift = p.piece.rotateshift;
}

// Reverses captureboard assignment by assignment. A field captured but not applied would keep
// whatever the previous match left there, and a replay could then drift from the match it records.
void applyboard(const typeboardstart &b, int side, typeplayer *p) {
    typegeneralinfo &g = generalinfo;
    p->controller = b.controller;
    p->score = b.score;
    g.scorevalue[side] = b.scoreshown;
    for (int t = 0; t < 4; t++) {
        p->energy[t] = b.energy[t];
        g.metervalue[side][t] = b.metershown[t];
    }
    p->noofcolors = b.noofcolors;
    for (int s = 0; s < 5; s++) {
        p->spellavailable[s] = b.spellavailable[s];
        p->spell_approved[s] = b.spell_approved[s];
    }
    p->piece.lsd = b.lsd;
    p->piece.hsd = b.hsd;
    p->piece.fa = b.fa;
    p->playerai = b.ai;
    p->avalanchlevel = b.avalanchlevel;
    p->onwaylock = b.onwaylock;
    p->piece.status = b.piecestatus;
    p->piece.dy = b.piecedy;
    p->piece.ay = b.pieceay;
    p->piece.phase = b.piecephase;
    p->piece.sticktime = b.piecesticktime;
    p->piece.rotateshift = b.piecerotateshift;
}

// The order and widths here are the stored layout. Nothing in the bytes names a field, so a change
// made here and not in readboard would shift every value after it.
void writeboard(typebytewriter &w, const typeboardstart &b) {
    w.i16(b.controller);
    w.raw(b.keys, sizeof b.keys);
    w.u32(b.score);
    w.u32(b.scoreshown);
    for (uint16_t e : b.energy) w.u16(e);
    for (int16_t m : b.metershown) w.i16(m);
    w.i16(b.noofcolors);
    for (int16_t s : b.spellavailable) w.i16(s);
    for (int16_t v : {b.lsd, b.hsd, b.fa}) w.i16(v);
    const player_ai &ai = b.ai;
    for (int16_t v : {ai.col, ai.rotate, ai.spell, ai.level, ai.prevcol, ai.countdown, ai.willfall})
        w.i16(v);
    for (int16_t v : ai.spelluse) w.i16(v);
    w.u16(b.avalanchlevel);
    w.i16(b.onwaylock);
    for (int16_t s : b.spell_approved) w.i16(s);
    // Written as 16 bits, whatever size the enum has in memory.
    w.i16((int16_t)b.piecestatus);
    for (int16_t v : {b.piecedy, b.pieceay, b.piecephase, b.piecesticktime, b.piecerotateshift})
        w.i16(v);
}

bool readboard(typebytereader &r, typeboardstart *b) {
    b->controller = r.i16();
    r.take(b->keys, sizeof b->keys);
    b->score = r.u32();
    b->scoreshown = r.u32();
    for (uint16_t &e : b->energy) e = r.u16();
    for (int16_t &m : b->metershown) m = r.i16();
    b->noofcolors = r.i16();
    for (int16_t &s : b->spellavailable) s = r.i16();
    for (int16_t *v : {&b->lsd, &b->hsd, &b->fa}) *v = r.i16();
    player_ai &ai = b->ai;
    // The pointers stand in the same order as the values writeboard lists; swapping two would
    // exchange fields without any read failing.
    for (int16_t *v :
         {&ai.col, &ai.rotate, &ai.spell, &ai.level, &ai.prevcol, &ai.countdown, &ai.willfall})
        *v = r.i16();
    for (int16_t &v : ai.spelluse) v = r.i16();
    b->avalanchlevel = r.u16();
    b->onwaylock = r.i16();
    for (int16_t &s : b->spell_approved) s = r.i16();
    // Checked as a number before the cast, so no unknown state reaches the enum. An unknown one
    // becomes piece_descending and reading goes on, which keeps the reader in step for the fields
    // that follow; the return value tells the caller.
    const int16_t status = r.i16();
    const bool known = status >= piece_descending && status <= piece_sticking;
    b->piecestatus = known ? (typepiecestatus)status : piece_descending;
    for (int16_t *v :
         {&b->piecedy, &b->pieceay, &b->piecephase, &b->piecesticktime, &b->piecerotateshift})
        *v = r.i16();
    return known;
}

// A flag byte: 0 or 1.
bool readflag(typebytereader &r, bool *inrange) {
    // A byte of 2 or more reads as false and clears *inrange. Nothing here sets *inrange back to
    // true, so one variable can gather the outcome of several flags.
    const uint8_t b = r.u8();
    *inrange = *inrange && b <= 1;
    return b == 1;
}

} // namespace

namespace {

bool within(long v, long lo, long hi) {
    return v >= lo && v <= hi;
}

// The speeds and colours a level record gives (its own, or a start's): "" or what is wrong.
std::string levelproblem(int16_t lsd, int16_t hsd, int16_t fa, int16_t colours) {
    // No speed of 0: a piece that never falls plays a match that never ends.
    if (!within(lsd, 1, 32767) || !within(hsd, 1, 32767) || !within(fa, 1, 32767))
        return "a speed is out of its range";
    // Fewer than two colours match every block and nobody ever loses; 14 is frozen.
    if (!within(colours, 2, 14)) return "a number of colours is out of its range";
    return "";
}

// Returns the first problem met, or "" when the board passes. The chain limit works out as 30 * 59
// / 3 = 590, so a level of 590 passes and 591 is refused.
std::string boardproblem(const typeboardstart &b) {
    if (b.controller != 0 && b.controller != 1) return "a board has no known player";
    // Keys are make codes of seven bits; the eighth bit marks a release in the input bytes.
    for (uint8_t k : b.keys)
        if (k > 127) return "a key is no key";
    if (b.score > board_maxscore || b.scoreshown > board_maxscore)
        return "a score is past the most";
    for (uint16_t e : b.energy)
        if (e > 100) return "an energy is out of its range";
    const std::string level = levelproblem(b.lsd, b.hsd, b.fa, b.noofcolors);
    if (!level.empty()) return level;
    // The CPU's table has a row for each of the levels 0..16.
    if (!within(b.ai.level, 0, 16)) return "a CPU level is out of its range";
    // A chain step takes at least three blocks: no turn chains further than the largest board
    // holds (a start carries the level the last match left, mid-chain perhaps).
    if (b.avalanchlevel > 30 * 59 / 3) return "a chain level is out of its range";
    // A piece's fraction of a pixel and its time at rest never leave these.
    if (!within(b.piecephase, 0, 1023) || !within(b.piecesticktime, 0, board_resttime))
        return "a piece is out of its range";
    return "";
}

} // namespace

std::string matchstart_problem(const typematchstart &s) {
    if (!within(s.gametype, 0, 2)) return "its kind of match is unknown";
    if (s.demo && s.gametype != 0) return "a demo is a match against the CPU";
    if (!within(s.level, 0, 99)) return "its level is out of its range";
    for (const typeboardstart &b : s.board) {
        const std::string problem = boardproblem(b);
        if (!problem.empty()) return problem;
    }
    for (int16_t d : s.firedir)
        if (d != 1 && d != -1) return "a fire tongue has no side";
    // The terminator is looked for within the array first, because the loop below runs until it
    // meets one. An empty name passes both tests.
    if (memchr(s.bgfile, 0, sizeof s.bgfile) == nullptr) return "its background has no name";
    // Bytes above 127 are refused whether char is signed (they are negative, so below 32) or
    // unsigned (above 126).
    for (const char *c = s.bgfile; *c != 0; c++)
        if (*c < 32 || *c > 126) return "its background has no name";
    // Without the flag the 64 bytes are not looked at, whatever they hold. With it, the speeds and
    // colours must meet the same limits as a board's own.
    if (s.restartvalid) {
        typelevelheader h;
        level_parse(s.restartrecord, &h);
        const std::string level = levelproblem(h.lsd, h.hsd, h.fa, h.noofcolors);
        if (!level.empty()) return "its restart's record: " + level;
        if (!within(h.cpulevel, 0, 16)) return "its restart's record: a CPU level is out of range";
    }
    if (s.keyboard.lastkeypressed > 127) return "a key is no key";
    return "";
}

void matchstart_write(typebytewriter *out, const typematchstart &s) {
    typebytewriter &w = *out;
    w.i16(s.gametype);
    w.u8(s.demo ? 1 : 0);
    w.i16(s.level);
    for (const typeboardstart &b : s.board) writeboard(w, b);
    w.i16(s.firedir[0]);
    w.i16(s.firedir[1]);
    // The name goes out at its full 34 bytes, and the restart record at 64 even when it is not
    // valid, so the fields after them keep the same offsets.
    w.raw(s.bgfile, sizeof s.bgfile);
    w.u8(s.restartvalid ? 1 : 0);
    w.raw(s.restartrecord, sizeof s.restartrecord);
    w.u32(s.clock);
    for (keystatus k : s.keyboard.key) w.i16((int16_t)k);
    w.u8(s.keyboard.lastkeypressed);
    for (uint16_t t : s.keyboard.timer) w.u16(t);
}

// Gives two separate answers: the return value says whether the bytes sufficed, *inrange whether
// the flags and states were known ones. The reader's failure is looked at once, at the end, so
// after a false return *s may be partly filled and must not be used.
bool matchstart_read(typebytereader *in, typematchstart *s, bool *inrange) {
    typebytereader &r = *in;
    bool known = true;
    memset(s, 0, sizeof *s);
    s->gametype = r.i16();
    s->demo = readflag(r, &known);
    s->level = r.i16();
    // readboard stands before the && so that it runs even when known is already false; the other
    // way round, a bad left board would skip the right one and every later field would be read
    // from the wrong place.
    for (typeboardstart &b : s->board) known = readboard(r, &b) && known;
    s->firedir[0] = r.i16();
    s->firedir[1] = r.i16();
    r.take(s->bgfile, sizeof s->bgfile);
    s->restartvalid = readflag(r, &known);
    r.take(s->restartrecord, sizeof s->restartrecord);
    s->clock = r.u32();
    for (keystatus &k : s->keyboard.key) {
        const int16_t v = r.i16();
        const bool state = v >= _key_up && v <= _key_released;
        known = known && state;
        // An unknown state is replaced by _key_up, so the enum holds a listed value even when the
        // start is then refused.
        k = state ? (keystatus)v : _key_up;
    }
    s->keyboard.lastkeypressed = r.u8();
    for (uint16_t &t : s->keyboard.timer) t = r.u16();
    *inrange = known;
    return !r.failed;
}

void matchstart_capture(typematchstart *start, int16_t gametype, bool demo, int16_t level) {
    // Also zeroes what is not filled below: the keys, the key states and the clock, which have to
    // be set afterwards.
    memset(start, 0, sizeof *start);
    start->gametype = gametype;
    start->demo = demo;
    start->level = level;
    for (int side = 0; side < 2; side++) {
        captureboard(player[side], side, &start->board[side]);
        start->firedir[side] = dir[side];
    }
    memcpy(start->bgfile, generalinfo.bgfile, sizeof start->bgfile);
    // Ends the name inside the array even if the source has no terminator; matchstart_problem
    // refuses a start without one.
    start->bgfile[sizeof start->bgfile - 1] = 0;
    start->restartvalid = false;
    if (gametype == 2) {
        // Spelt so: the record a practice restart applies, read now so that the match does not
        // depend on a file read in its middle.
        FILE *f = host_fopen("pracitce.lvl", "rb");
        if (f != nullptr) {
            // Only a full 64 bytes count; a shorter file leaves the flag false, as a missing one
            // does.
            start->restartvalid = fread(start->restartrecord, 1, 64, f) == 64;
            fclose(f);
        }
    }
}

// Sets only the kind, the boards, the fire sides and the background. The demo flag, the clock and
// the restart record are handed on by match_begin itself.
void matchstart_apply(const typematchstart *start) {
    generalinfo.gametype = start->gametype;
    for (int side = 0; side < 2; side++) {
        applyboard(start->board[side], side, &player[side]);
        dir[side] = start->firedir[side];
    }
    memcpy(generalinfo.bgfile, start->bgfile, sizeof generalinfo.bgfile);
    generalinfo.bgfile[sizeof generalinfo.bgfile - 1] = 0;
}

void matchstart_capturekeys(typematchstart *start) {
    for (int side = 0; side < 2; side++) {
        // player_keys fills this with pointers to the player's own key fields, so its order
        // decides which key each index means, here and in matchstart_applykeys.
        uint8_t *keys[11];
        player_keys(&player[side], keys);
        for (int k = 0; k < 11; k++) start->board[side].keys[k] = *keys[k];
    }
    start->keyboard = keyboard;
}

void matchstart_applykeys(const typematchstart *start) {
    for (int side = 0; side < 2; side++) {
        uint8_t *keys[11];
        player_keys(&player[side], keys);
        // Writes through the pointers into the player's record, replacing the keys in force there.
        for (int k = 0; k < 11; k++) *keys[k] = start->board[side].keys[k];
    }
    // Replaces states, timers and last key together, so a replay begins with the same keys held as
    // the match it repeats.
    keyboard = start->keyboard;
}
