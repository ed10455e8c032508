#include "game/snapshot.h"

#include <cstring>

#include "engine/misc.h"
#include "engine/bytes.h"
#include "game/flyingpower.h"
#include "game/gameplay.h"
#include "game/spells.h"

namespace {

// The five lists of a match's record, in the snapshot's order.
typenode **listin(typematchstate *m, int k) {
    switch (k) {
    case 0:
        return &m->player[0].spells;
    case 1:
        return &m->player[0].spellsqueuing;
    case 2:
        return &m->player[1].spells;
    case 3:
        return &m->player[1].spellsqueuing;
    default:
        return &m->flyingpower;
    }
}

typenode **listhead(int k) {
    return listin(&matchstate, k);
}

// The size of a cell's record: a spell's by its kind, a power-up's by its record.
int16_t cellsize(int k, const void *cell) {
    if (k == 4) return (int16_t)sizeof(typeflyingpower);
    int16_t type = ((const typespell *)cell)->type;
    return type >= 0 && type < 30 ? spell_size[type] : (int16_t)sizeof(typespell);
}

// 64 bits of state mixed in word by word (a multiply and a rotate per word: fast, and every bit
// of a word reaches every bit of the result).
struct typehasher {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(uint64_t w) {
        h ^= w;
        h *= 0xBF58476D1CE4E5B9ull;
        h = (h << 31) | (h >> 33);
    }
    void bytes(const void *data, size_t n) {
        const uint8_t *p = (const uint8_t *)data;
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t w;
            memcpy(&w, p, 8);
            word(w);
        }
        uint64_t last = 0;
        memcpy(&last, p, n);
        word(last ^ ((uint64_t)n << 56));
    }
    template <typename T> void value(const T &v) { word((uint64_t)(int64_t)v); }
    template <typename T, size_t N> void array(const T (&a)[N]) {
        for (const T &v : a) value(v);
    }
};

// A cell without its six unused bits.
uint64_t cellbits(typeblock b) {
    uint32_t raw;
    memcpy(&raw, &b, sizeof raw);
    return raw & 0x03FFFFFFu;
}

void hashcells(typehasher *h, const typeboard &b, int columns, int rows) {
    for (int i = 0; i < columns && i < 30; i++)
        for (int j = 0; j < rows && j < 59; j++) h->word(cellbits(b.blocks[i][j]));
    h->value(b.x);
    h->value(b.y);
    h->value(b.width);
    h->value(b.height);
}

void hashplayer(typehasher *h, const typeplayer &p) {
    // A member added to the player's record belongs in this hash (and is saved with it).
    // (Its two list heads are pointers: 8 bytes natively, 4 in the web build.)
    static_assert(sizeof(typeplayer) == (sizeof(void *) == 8 ? 14376 : 14368),
                  "the player record changed: hash its new member");
    h->value(p.index);
    h->value(p.score);
    h->value(p.avalanchlevel);
    h->value(p.noofcolors);
    h->array(p.spellavailable);
    h->array(p.energy);
    h->array(p.spellinuse);
    h->value(p.spellsinaction);
    h->array(p.spell_approved);
    h->value(p.blocksonway);
    h->value(p.onwaylock);
    for (uint8_t k :
         {p.key_right, p.key_left, p.key_rotateup, p.key_rotatedown, p.key_fall, p.key_fast})
        h->value(k);
    h->array(p.key_spell);
    h->value(p.gamestat);
    h->value(p.nextpieceon);
    for (typeblock b : p.nextpiece) h->word(cellbits(b));
    h->value(p.controller);
    const player_ai &ai = p.playerai;
    for (int16_t v : {ai.col, ai.rotate, ai.spell, ai.level, ai.prevcol, ai.countdown, ai.willfall})
        h->value(v);
    h->array(ai.spelluse);
    const typepiece &q = p.piece;
    for (int16_t v :
         {(int16_t)q.status, q.dy, q.ay, q.lsd, q.hsd, q.fa, q.phase, q.sticktime, q.rotateshift})
        h->value(v);
    // The shapes live inside the board's columns and rows; the board's own cells include its
    // floor row.
    hashcells(h, q.shape, p.board.width, p.board.height);
    hashcells(h, p.board, p.board.width, p.board.height + 1);
}

} // namespace

void match_save(typesnapshot *s) {
    s->match = matchstate;
    for (int k = 0; k < 5; k++) *listin(&s->match, k) = nullptr;
    s->keyboard = keyboard;
    s->randomstate = myrandstate();
    s->cells.clear();
    for (int k = 0; k < 5; k++) {
        uint16_t n = 0;
        for (const typenode *c = *listhead(k); c != nullptr; c = c->next, n++) {
            const int16_t size = cellsize(k, c->current);
            const uint8_t *bytes = (const uint8_t *)c->current;
            bytes_append16(&s->cells, (uint16_t)size);
            s->cells.insert(s->cells.end(), bytes, bytes + size);
        }
        s->count[k] = n;
    }
}

void match_load(const typesnapshot *s) {
    for (int k = 0; k < 5; k++) deletelist(listhead(k));
    matchstate = s->match;
    keyboard = s->keyboard;
    mysrand(s->randomstate);
    size_t at = 0;
    for (int k = 0; k < 5; k++) {
        typenode **head = listhead(k);
        for (uint16_t n = 0; n < s->count[k]; n++) {
            const int16_t size = (int16_t)bytes_get16(&s->cells[at]);
            addnode(&s->cells[at + 2], head, size);
            at += 2 + (size_t)size;
        }
    }
    generalinfo.doredraw = 1; // the board picture shows the frames that were undone
}

std::vector<uint8_t> match_statebytes(void) {
    typesnapshot s;
    match_save(&s);
    std::vector<uint8_t> bytes((const uint8_t *)&s.match, (const uint8_t *)(&s.match + 1));
    bytes.insert(bytes.end(), (const uint8_t *)&s.keyboard, (const uint8_t *)(&s.keyboard + 1));
    bytes_append32(&bytes, s.randomstate);
    for (uint16_t n : s.count) bytes_append16(&bytes, n);
    bytes.insert(bytes.end(), s.cells.begin(), s.cells.end());
    return bytes;
}

uint64_t match_hash(void) {
    typehasher h;
    for (const typeplayer &p : player) hashplayer(&h, p);
    for (int k = 0; k < 128; k++) {
        h.value(keyboard.key[k]);
        h.value(keyboard.timer[k]);
    }
    h.value(keyboard.lastkeypressed);
    h.value(myrandstate());
    h.value(globalcounter);
    h.array(dir);
    h.value(generalinfo.gamepause);
    h.value(generalinfo.fastforward);
    for (int k = 0; k < 5; k++) {
        uint64_t n = 0;
        for (const typenode *c = *listhead(k); c != nullptr; c = c->next, n++)
            h.bytes(c->current, (size_t)cellsize(k, c->current));
        h.word(n);
    }
    return h.h;
}
