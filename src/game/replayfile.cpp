/*
 * Turns a recorded match into one block of bytes and back, refusing a block whose parts do not
 * agree. replay_encode writes a header, a level record, the match start, the key bytes with the
 * frame gaps between them, and a checksum over all of that; replay_decode reads the same order, so
 * the two must change together. The level record repeats values of the start, and the decoder
 * rebuilds it to compare. Decoding returns an empty string on success and otherwise the reason, by
 * which time the caller's replay may already be partly filled.
 */
#include "game/replayfile.h"
#include "engine/bytes.h"

#include <cstring>

namespace {

constexpr char magic[8] = {'S', 'S', 'R', 'E', 'P', 'L', 'A', 'Y'};
// The header's 64 bytes are 8 of magic, 2 of version, 2 of flags, 16 of program text, 8 of date, 2
// for mode and result, 2 of level, 8 of scores, 8 of frame counts and 8 of dataset.
constexpr size_t headersize = 64, levelsize = 64, checksumsize = 4;
// No match lasts a day; a length beyond it is a damaged file.
constexpr uint32_t longest = 70u * 60 * 60 * 24;

// A number of LEB128 bytes (7 bits each, low first); false past the end or beyond 32 bits.
bool readvarint(typebytereader &r, uint32_t *value) {
    // Five groups of 7 bits make 35, so the sum needs 64 bits for the excess to show in the range
    // test below.
    uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = r.u8();
        if (r.failed) return false;
        v |= (uint64_t)(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            *value = (uint32_t)v;
            return v <= 0xFFFFFFFFu;
        }
    }
    // The fifth byte still announced another one.
    return false;
}

// Each byte but the last has its top bit set: 300 becomes AC 02, and 0 is the single byte 00.
void writevarint(typebytewriter &w, uint32_t v) {
    while (v >= 0x80) {
        w.u8((uint8_t)(v | 0x80));
        v >>= 7;
    }
    w.u8((uint8_t)v);
}

// The terminator must lie within size; an empty text passes.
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
    const std::string problem = matchstart_problem(s);
    if (!problem.empty()) return problem;
    const bool two = mode == replay_two || mode == replay_network || mode == replay_online;
    // The reverse of replay_modeof: the two-player and network modes need gametype 1, practice 2,
    // and the others 0, with the demo flag set for replay_demo alone.
    const int16_t kind = two ? 1 : mode == replay_practice ? 2 : 0;
    if (s.gametype != kind || s.demo != (mode == replay_demo))
        return "its kind of match and its start disagree";
    return "";
}

} // namespace

// Bit by bit: a replay is a few kilobytes.
uint32_t replay_checksum(const uint8_t *data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t k = 0; k < size; k++) {
        c ^= data[k];
        // The reflected CRC-32: 0u - (c & 1) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int b = 0; b < 8; b++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void replay_levelrecord(const typematchstart &start, uint8_t record[64]) {
    memset(record, 0, 64);
    const typeboardstart &l = start.board[0], &r = start.board[1];
    bytes_put16(record + 0, (uint16_t)l.lsd);
    bytes_put16(record + 2, (uint16_t)l.hsd);
    bytes_put16(record + 4, (uint16_t)l.fa);
    bytes_put16(record + 6, (uint16_t)r.ai.level);
    for (int s = 0; s < 5; s++) {
        bytes_put16(record + 8 + 2 * s, (uint16_t)l.spellavailable[s]);
        bytes_put16(record + 18 + 2 * s, (uint16_t)r.spellavailable[s]);
    }
    bytes_put16(record + 28, (uint16_t)l.noofcolors);
    // All 34 bytes are copied and later compared, so the start must carry each of them through
    // writing and reading unchanged.
    memcpy(record + 30, start.bgfile, 34);
}

// A network match also has gametype 1 and comes out as replay_two, so its mode has to be set
// elsewhere.
uint8_t replay_modeof(const typematchstart &start) {
    if (start.gametype == 1) return replay_two;
    if (start.gametype == 2) return replay_practice;
    return start.demo ? replay_demo : replay_cpu;
}

std::vector<uint8_t> replay_encode(const typereplay &replay) {
    typebytewriter w;
    const typematchrecord &rec = replay.record;
    w.raw(magic, sizeof magic);
    // The lowest format that can express the match: 3 for network kinds, otherwise 1 with music
    // and 2 without. The comparison relies on the network modes being numbered last.
    w.u16(replay.mode >= replay_network ? 3 : rec.music ? 1 : 2);
    w.u16((uint16_t)((replay.kept ? 1 : 0) | (rec.music ? 0 : 2)));
    char program[16] = {};
    // At most 15 bytes are copied, so the zeroed array keeps the terminator that plaintext
    // demands.
    memcpy(program, replay.program, strnlen(replay.program, sizeof program - 1));
    w.raw(program, sizeof program);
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
    w.raw(level, sizeof level);
    matchstart_write(&w, rec.start);
    w.u32((uint32_t)rec.inputs.size());
    uint32_t last = 0;
    for (const typematchinput &in : rec.inputs) {
        // Inputs must be in frame order: frames 10, 10, 200 are stored as 10, 0, 190. A step
        // backwards would wrap to a huge gap, which the decoder refuses.
        writevarint(w, in.frame - last);
        w.u8(in.byte);
        last = in.frame;
    }
    // The sum is taken before its own four bytes are appended, matching the range the decoder
    // checks.
    w.u32(replay_checksum(w.out.data(), w.out.size()));
    return w.out;
}

// With inputs false the key bytes are still walked and checked, but rec.inputs is left empty.
std::string replay_decode(const uint8_t *data, size_t size, typereplay *replay, bool inputs) {
    if (data == nullptr || size < headersize + levelsize + checksumsize)
        return "too short to be a replay";
    if (memcmp(data, magic, sizeof magic) != 0) return "not a replay file";
    // The version is judged before the checksum, so a file of a newer format is reported as such
    // and not as damaged.
    const uint16_t version = bytes_get16(data + 8);
    if (version > replay_version)
        return "made by a newer program (format " + std::to_string(version) +
               "; this one reads format " + std::to_string(replay_version) + ")";
    if (version < 1)
        return "of an older format (" + std::to_string(version) +
               ") that this program no longer reads";
    // The top byte is widened first, because shifting an int of 128 or more by 24 would overflow
    // its sign.
    const uint32_t stored = (uint32_t)(data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 |
                                       (uint32_t)data[size - 1] << 24);
    if (replay_checksum(data, size - checksumsize) != stored)
        return "damaged (its checksum is wrong)";

    // Starts after magic and version and stops before the checksum. The size test above guarantees
    // the rest of the header and the level record, so a failed read is first possible in the match
    // start.
    typebytereader r{data + 10, size - checksumsize - 10};
    typereplay &rp = *replay;
    const uint16_t flags = r.u16();
    // Format 1 knows the star; format 2 adds the music that was off as the match began.
    if ((flags & ~(version >= 2 ? 3u : 1u)) != 0) return "damaged (unknown flags)";
    rp.kept = (flags & 1) != 0;
    rp.record.music = (flags & 2) == 0;
    r.take(rp.program, sizeof rp.program);
    if (!plaintext(rp.program, sizeof rp.program)) return "damaged (the program version)";
    rp.date.year = r.i16();
    rp.date.month = r.u8();
    rp.date.day = r.u8();
    rp.date.hour = r.u8();
    rp.date.minute = r.u8();
    rp.date.second = r.u8();
    const uint8_t spare = r.u8();
    rp.mode = r.u8();
    const uint8_t result = r.u8();
    typematchrecord &rec = rp.record;
    const int16_t level = r.i16();
    rp.score[0] = r.u32();
    rp.score[1] = r.u32();
    rec.frames = r.u32();
    rp.fromframe = r.u32();
    rp.dataset = r.u64();
    if (!datevalid(rp.date) || spare != 0) return "damaged (its date)";
    // Format 3 adds the network's kinds of match.
    if (rp.mode > (version >= 3 ? replay_online : replay_demo))
        return "damaged (an unknown kind of match)";
    if (result > 2) return "damaged (an unknown result)";
    if (rp.mode == replay_practice && result != 0) return "damaged (a practice has no winner)";
    rec.result = result;
    if (rec.frames > longest || rp.fromframe > rec.frames) return "damaged (its length)";
    uint8_t level64[levelsize];
    r.take(level64, sizeof level64);

    bool inrange;
    if (!matchstart_read(&r, &rec.start, &inrange)) return "damaged (cut short)";
    if (!inrange) return "damaged (a value out of its range)";
    if (rec.start.level != level) return "damaged (its level and its start disagree)";
    const std::string problem = startproblem(rec.start, rp.mode);
    if (!problem.empty()) return "damaged (" + problem + ")";
    // A score only grows in a match, and never past the most.
    for (int side = 0; side < 2; side++)
        if (rp.score[side] < rec.start.board[side].score || rp.score[side] > board_maxscore)
            return "damaged (its scores and its start disagree)";
    uint8_t again[levelsize];
    replay_levelrecord(rec.start, again);
    if (memcmp(again, level64, levelsize) != 0)
        return "damaged (its level record and its start disagree)";

    // Checking the count before the reserve keeps a wrong one from requesting memory far beyond
    // the file's size.
    const uint32_t count = r.u32();
    // Every key byte takes at least two bytes of the file.
    if (r.failed || count > r.left / 2) return "damaged (its key bytes)";
    rec.inputs.clear();
    if (inputs) rec.inputs.reserve(count);
    // In 64 bits the sum cannot wrap: frame stays below rec.frames, and one more 32-bit gap still
    // fits, so the test below catches an oversized gap.
    uint64_t frame = 0;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t delta;
        if (!readvarint(r, &delta)) return "damaged (its key bytes)";
        frame += delta;
        const uint8_t byte = r.u8();
        if (r.failed || frame >= rec.frames) return "damaged (a key byte past its end)";
        if (inputs) rec.inputs.push_back({(uint32_t)frame, byte});
    }
    if (r.left != 0) return "damaged (bytes after its end)";
    return "";
}
