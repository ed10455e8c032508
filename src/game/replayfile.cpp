#include "replayfile.h"

#include <cstring>

namespace {

constexpr char magic[8] = {'S', 'S', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr size_t headersize = 64, levelsize = 64, checksumsize = 4;
// No match lasts a day; a length beyond it is a damaged file.
constexpr uint32_t longest = 70u * 60 * 60 * 24;

// Little-endian bytes out.
struct writer {
    std::vector<uint8_t> *out;
    void u8(uint8_t v) { out->push_back(v); }
    void u16(uint16_t v) {
        u8((uint8_t)v);
        u8((uint8_t)(v >> 8));
    }
    void u32(uint32_t v) {
        u16((uint16_t)v);
        u16((uint16_t)(v >> 16));
    }
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
    void i16(int16_t v) { u16((uint16_t)v); }
    void flag(bool v) { u8(v ? 1 : 0); }
    void bytes(const void *p, size_t n) {
        out->insert(out->end(), (const uint8_t *)p, (const uint8_t *)p + n);
    }
    // The calls of a reader, so that one list of fields serves both.
    void state(const keystatus &k) { u8((uint8_t)k); }
    void status(const typepiecestatus &s) { i16((int16_t)s); }
};

// Little-endian bytes in; past the end every value reads 0 and ok turns false.
struct reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool ok = true, valid = true; // valid: every enumerated value was in its range
    bool has(size_t n) {
        if (size - at < n) ok = false;
        return ok;
    }
    uint8_t get8() { return has(1) ? data[at++] : 0; }
    void u8(uint8_t &v) { v = get8(); }
    void u16(uint16_t &v) {
        uint8_t a = get8(), b = get8();
        v = (uint16_t)(a | b << 8);
    }
    void u32(uint32_t &v) {
        uint16_t a, b;
        u16(a);
        u16(b);
        v = a | (uint32_t)b << 16;
    }
    void u64(uint64_t &v) {
        uint32_t a, b;
        u32(a);
        u32(b);
        v = a | (uint64_t)b << 32;
    }
    void i16(int16_t &v) {
        uint16_t u;
        u16(u);
        v = (int16_t)u;
    }
    void flag(bool &v) {
        uint8_t b = get8();
        valid = valid && b <= 1;
        v = b == 1;
    }
    void bytes(void *p, size_t n) {
        if (!has(n)) return;
        memcpy(p, data + at, n);
        at += n;
    }
    void state(keystatus &k) {
        uint8_t b = get8();
        valid = valid && b <= _key_released;
        k = b <= _key_released ? (keystatus)b : _key_up;
    }
    void status(typepiecestatus &s) {
        int16_t v;
        i16(v);
        valid = valid && v >= piece_descending && v <= piece_sticking;
        s = v >= piece_descending && v <= piece_sticking ? (typepiecestatus)v : piece_descending;
    }
};

template <class F> void aifields(F &f, player_ai &ai) {
    f.i16(ai.col);
    f.i16(ai.rotate);
    f.i16(ai.spell);
    f.i16(ai.level);
    f.i16(ai.prevcol);
    f.i16(ai.countdown);
    f.i16(ai.willfall);
    for (int16_t &u : ai.spelluse) f.i16(u);
}

template <class F> void boardfields(F &f, typeboardstart &b) {
    f.i16(b.controller);
    f.bytes(b.keys, sizeof b.keys);
    f.u32(b.score);
    f.u32(b.scoreshown);
    for (uint16_t &e : b.energy) f.u16(e);
    for (int16_t &m : b.metershown) f.i16(m);
    f.i16(b.noofcolors);
    for (int16_t &s : b.spellavailable) f.i16(s);
    f.i16(b.lsd);
    f.i16(b.hsd);
    f.i16(b.fa);
    aifields(f, b.ai);
    f.u16(b.avalanchlevel);
    f.i16(b.onwaylock);
    for (int16_t &s : b.spell_approved) f.i16(s);
    f.status(b.piecestatus);
    f.i16(b.piecedy);
    f.i16(b.pieceay);
    f.i16(b.piecephase);
    f.i16(b.piecesticktime);
    f.i16(b.piecerotateshift);
}

// Every member of a match's start, in the order of docs/replays.md.
template <class F> void startfields(F &f, typematchstart &s) {
    f.i16(s.gametype);
    f.flag(s.demo);
    f.i16(s.level);
    for (typeboardstart &b : s.board) boardfields(f, b);
    for (int16_t &d : s.firedir) f.i16(d);
    f.bytes(s.bgfile, sizeof s.bgfile);
    f.flag(s.restartvalid);
    f.bytes(s.restartrecord, sizeof s.restartrecord);
    f.u32(s.clock);
    for (keystatus &k : s.keyboard.key) f.state(k);
    f.u8(s.keyboard.lastkeypressed);
    for (uint16_t &t : s.keyboard.timer) f.u16(t);
}

void put16(uint8_t *p, int16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)((uint16_t)v >> 8);
}

// A number of LEB128 bytes (7 bits each, low first); false past the end or beyond 32 bits.
bool readvarint(reader &r, uint32_t *value) {
    uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = r.get8();
        if (!r.ok) return false;
        v |= (uint64_t)(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            *value = (uint32_t)v;
            return v <= 0xFFFFFFFFu;
        }
    }
    return false;
}

void writevarint(writer &w, uint32_t v) {
    while (v >= 0x80) {
        w.u8((uint8_t)(v | 0x80));
        v >>= 7;
    }
    w.u8((uint8_t)v);
}

bool plaintext(const char *text, size_t size) {
    size_t n = strnlen(text, size);
    if (n == size) return false;
    for (size_t k = 0; k < n; k++)
        if ((uint8_t)text[k] < 32 || (uint8_t)text[k] > 126) return false;
    return true;
}

bool datevalid(const typedate &d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour < 24 &&
           d.minute < 60 && d.second < 61;
}

// The values a match start from this program can hold; "" when all are, else what is not.
std::string startproblem(const typematchstart &s, uint8_t mode) {
    if (s.gametype < 0 || s.gametype > 2) return "its kind of match is unknown";
    const int16_t kind = mode == replay_two ? 1 : mode == replay_practice ? 2 : 0;
    if (s.gametype != kind || s.demo != (mode == replay_demo))
        return "its kind of match and its start disagree";
    for (const typeboardstart &b : s.board)
        if (b.controller != 0 && b.controller != 1) return "a board has no known player";
    if (memchr(s.bgfile, 0, sizeof s.bgfile) == nullptr) return "its background has no name";
    return "";
}

} // namespace

// Bit by bit: a replay is a few kilobytes.
uint32_t replay_checksum(const uint8_t *data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t k = 0; k < size; k++) {
        c ^= data[k];
        for (int b = 0; b < 8; b++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void replay_levelrecord(const typematchstart &start, uint8_t record[64]) {
    memset(record, 0, 64);
    const typeboardstart &l = start.board[0], &r = start.board[1];
    put16(record + 0, l.lsd);
    put16(record + 2, l.hsd);
    put16(record + 4, l.fa);
    put16(record + 6, r.ai.level);
    for (int s = 0; s < 5; s++) {
        put16(record + 8 + 2 * s, l.spellavailable[s]);
        put16(record + 18 + 2 * s, r.spellavailable[s]);
    }
    put16(record + 28, l.noofcolors);
    memcpy(record + 30, start.bgfile, 34);
}

uint8_t replay_modeof(const typematchstart &start) {
    if (start.gametype == 1) return replay_two;
    if (start.gametype == 2) return replay_practice;
    return start.demo ? replay_demo : replay_cpu;
}

std::vector<uint8_t> replay_encode(const typereplay &replay) {
    std::vector<uint8_t> out;
    writer w{&out};
    const typematchrecord &rec = replay.record;
    w.bytes(magic, sizeof magic);
    w.u16(replay_version);
    w.u16(replay.kept ? 1 : 0);
    char program[16] = {};
    memcpy(program, replay.program, strnlen(replay.program, sizeof program - 1));
    w.bytes(program, sizeof program);
    w.u16((uint16_t)replay.date.year);
    w.u8(replay.date.month);
    w.u8(replay.date.day);
    w.u8(replay.date.hour);
    w.u8(replay.date.minute);
    w.u8(replay.date.second);
    w.u8(0);
    w.u8(replay.mode);
    w.u8((uint8_t)rec.result);
    w.i16(rec.start.level);
    w.u32(replay.score[0]);
    w.u32(replay.score[1]);
    w.u32(rec.frames);
    w.u32(replay.fromframe);
    w.u64(replay.dataset);
    uint8_t level[levelsize];
    replay_levelrecord(rec.start, level);
    w.bytes(level, sizeof level);
    typematchstart start = rec.start;
    startfields(w, start);
    w.u32((uint32_t)rec.inputs.size());
    uint32_t last = 0;
    for (const typematchinput &in : rec.inputs) {
        writevarint(w, in.frame - last);
        w.u8(in.byte);
        last = in.frame;
    }
    w.u32(replay_checksum(out.data(), out.size()));
    return out;
}

std::string replay_decode(const uint8_t *data, size_t size, typereplay *replay, bool inputs) {
    if (data == nullptr || size < headersize + levelsize + checksumsize)
        return "too short to be a replay";
    if (memcmp(data, magic, sizeof magic) != 0) return "not a replay file";
    const uint16_t version = (uint16_t)(data[8] | data[9] << 8);
    if (version > replay_version)
        return "made by a newer program (format " + std::to_string(version) +
               "; this one reads format " + std::to_string(replay_version) + ")";
    if (version < replay_version)
        return "of an older format (" + std::to_string(version) +
               ") that this program no longer reads";
    const uint32_t stored = (uint32_t)(data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 |
                                       (uint32_t)data[size - 1] << 24);
    if (replay_checksum(data, size - checksumsize) != stored)
        return "damaged (its checksum is wrong)";

    reader r{data, size - checksumsize};
    r.at = 10;
    typereplay &rp = *replay;
    uint16_t flags;
    r.u16(flags);
    if ((flags & ~1u) != 0) return "damaged (unknown flags)";
    rp.kept = (flags & 1) != 0;
    r.bytes(rp.program, sizeof rp.program);
    if (!plaintext(rp.program, sizeof rp.program)) return "damaged (the program version)";
    uint16_t year;
    r.u16(year);
    rp.date.year = (int16_t)year;
    r.u8(rp.date.month);
    r.u8(rp.date.day);
    r.u8(rp.date.hour);
    r.u8(rp.date.minute);
    r.u8(rp.date.second);
    uint8_t spare, result;
    r.u8(spare);
    r.u8(rp.mode);
    r.u8(result);
    typematchrecord &rec = rp.record;
    int16_t level;
    r.i16(level);
    r.u32(rp.score[0]);
    r.u32(rp.score[1]);
    r.u32(rec.frames);
    r.u32(rp.fromframe);
    r.u64(rp.dataset);
    if (!datevalid(rp.date) || spare != 0) return "damaged (its date)";
    if (rp.mode > replay_demo) return "damaged (an unknown kind of match)";
    if (result > 2) return "damaged (an unknown result)";
    rec.result = result;
    if (rec.frames > longest || rp.fromframe > rec.frames) return "damaged (its length)";
    uint8_t level64[levelsize];
    r.bytes(level64, sizeof level64);

    rec.start = typematchstart();
    startfields(r, rec.start);
    if (!r.ok) return "damaged (cut short)";
    if (!r.valid) return "damaged (a value out of its range)";
    if (rec.start.level != level) return "damaged (its level and its start disagree)";
    const std::string problem = startproblem(rec.start, rp.mode);
    if (!problem.empty()) return "damaged (" + problem + ")";
    uint8_t again[levelsize];
    replay_levelrecord(rec.start, again);
    if (memcmp(again, level64, levelsize) != 0)
        return "damaged (its level record and its start disagree)";

    uint32_t count;
    r.u32(count);
    // Every key byte takes at least two bytes of the file.
    if (!r.ok || count > (r.size - r.at) / 2) return "damaged (its key bytes)";
    rec.inputs.clear();
    if (inputs) rec.inputs.reserve(count);
    uint64_t frame = 0;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t delta;
        if (!readvarint(r, &delta)) return "damaged (its key bytes)";
        frame += delta;
        uint8_t byte = r.get8();
        if (!r.ok || frame >= rec.frames) return "damaged (a key byte past its end)";
        if (inputs) rec.inputs.push_back({(uint32_t)frame, byte});
    }
    if (r.at != r.size) return "damaged (bytes after its end)";
    return "";
}
