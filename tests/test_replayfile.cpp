// The replay file: every member of a match's start and every key byte read back as written,
// the checksum the layout names, and a clear refusal for every way a file can be other than
// this program writes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/replayfile.h"
#include "platform/scancode.h"

namespace {

// CRC-32 as zip and PNG have it, written here from its definition (not the game's code).
uint32_t crc32ref(const uint8_t *p, size_t n) {
    // One entry per byte value, so the loop over the data takes a byte at a time instead of a bit
    // at a time.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Eight shifts, one per bit, lowest bit first; the polynomial is written bit-reversed to
        // match that order.
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    // Starting from all ones makes leading zero bytes count; from zero they would leave the sum
    // unchanged.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// Recomputes the checksum over all but the last four bytes and overwrites those four, lowest byte
// first: 0xCBF43926 is stored as 26 39 F4 CB. The file must hold at least four bytes, or the
// unsigned size wraps.
void fixchecksum(std::vector<uint8_t> *bytes) {
    const uint32_t c = crc32ref(bytes->data(), bytes->size() - 4);
    for (int k = 0; k < 4; k++) (*bytes)[bytes->size() - 4 + k] = (uint8_t)(c >> (8 * k));
}

// A replay whose every member holds a value of its own (the start zeroed first, so that two
// starts compare byte for byte).
typereplay sample() {
    typereplay r;
    r.kept = true;
    strcpy(r.program, "1.2.3");
    r.date = {2026, 12, 24, 15, 17, 42};
    r.mode = replay_cpu;
    r.dataset = 0x0123456789ABCDEFull;
    r.fromframe = 300;
    r.score[0] = 31200000;
    r.score[1] = 999999999;
    typematchstart &s = r.record.start;
    memset(&s, 0, sizeof s);
    s.gametype = 0;
    s.level = 7;
    // Every member a value of its own within its range, so that one read into another's place
    // shows.
    int16_t n = 1;
    for (typeboardstart &b : s.board) {
        b.controller = (int16_t)(n & 1);
        for (uint8_t &k : b.keys) k = (uint8_t)(n++ & 0x7F);
        b.score = 100000u * (uint32_t)n++;
        b.scoreshown = (uint32_t)n++;
        for (uint16_t &e : b.energy) e = (uint16_t)n++;
        for (int16_t &m : b.metershown) m = (int16_t)(100 - n++);
        b.noofcolors = (int16_t)(2 + n++ % 13);
        for (int16_t &sp : b.spellavailable) sp = n++;
        b.lsd = n++;
        b.hsd = n++;
        b.fa = n++;
        b.ai = {(int16_t)(n % 30), (int16_t)(n % 3 - 1), 0, 9, (int16_t)(n % 29), 17, 1,
                {1, 0, 1, 1, 0}};
        n++;
        b.avalanchlevel = (uint16_t)(n++ % 60);
        b.onwaylock = 1;
        for (int16_t &a : b.spell_approved) a = (int16_t)(n++ & 1);
        b.piecestatus = piece_sticking;
        b.piecedy = n++;
        b.pieceay = n++;
        b.piecephase = 1023;
        b.piecesticktime = 69;
        b.piecerotateshift = -3;
    }
    s.firedir[0] = 1;
    s.firedir[1] = -1;
    strcpy(s.bgfile, "images\\level07.pcx");
    s.restartvalid = true;
    // A level record of its own (the start's, with another background).
    replay_levelrecord(s, s.restartrecord);
    for (int k = 30; k < 63; k++) s.restartrecord[k] = (uint8_t)('a' + k % 26);
    s.clock = 0xDEADBEEF;
    for (int k = 0; k < 256; k++) {
        s.keyboard.key[k] = (keystatus)(k % 4);
        s.keyboard.timer[k] = (uint16_t)(k * 257);
    }
    s.keyboard.lastkeypressed = 57;
    // Gaps of one frame, of 127 and 128 (the varint's edge) and of many.
    r.record.frames = 100000;
    uint32_t f = 0;
    for (uint32_t gap : {0u, 0u, 1u, 127u, 128u, 16383u, 16384u, 50000u, 2u})
        r.record.inputs.push_back({f += gap, (uint8_t)(gap & 0xFF)});
    r.record.result = 2;
    return r;
}

TEST(ReplayFile, EveryMemberReadsBackAsWritten) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(crc32ref(check, sizeof check), 0xCBF43926u);

    const typereplay r = sample();
    const std::vector<uint8_t> bytes = replay_encode(r);
    ASSERT_EQ(memcmp(bytes.data(), "SSREPLAY\x01\x00\x01\x00", 12), 0);
    uint32_t stored = 0;
    for (int k = 0; k < 4; k++) stored |= (uint32_t)bytes[bytes.size() - 4 + k] << (8 * k);
    EXPECT_EQ(stored, crc32ref(bytes.data(), bytes.size() - 4));

    typereplay back;
    memset(&back.record.start, 0xAA, sizeof back.record.start);
    ASSERT_EQ(replay_decode(bytes.data(), bytes.size(), &back), "");
    EXPECT_TRUE(back.kept);
    EXPECT_STREQ(back.program, "1.2.3");
    EXPECT_EQ(back.date.year, 2026);
    EXPECT_EQ(back.date.second, 42);
    EXPECT_EQ(back.mode, replay_cpu);
    EXPECT_EQ(back.dataset, r.dataset);
    EXPECT_EQ(back.fromframe, 300u);
    EXPECT_EQ(back.score[1], 999999999u);
    EXPECT_EQ(back.record.frames, 100000u);
    EXPECT_EQ(back.record.result, 2);
    ASSERT_EQ(back.record.inputs.size(), r.record.inputs.size());
    for (size_t k = 0; k < r.record.inputs.size(); k++) {
        EXPECT_EQ(back.record.inputs[k].frame, r.record.inputs[k].frame);
        EXPECT_EQ(back.record.inputs[k].byte, r.record.inputs[k].byte);
    }
    typematchstart expected;
    memset(&expected, 0, sizeof expected);
    expected = r.record.start;
    typematchstart got;
    memset(&got, 0, sizeof got);
    got = back.record.start;
    EXPECT_EQ(memcmp(&got, &expected, sizeof got), 0) << "a member of the start was not kept";

    // The level record in the header is the start's, as the level files hold one.
    uint8_t level[64];
    replay_levelrecord(r.record.start, level);
    EXPECT_EQ(memcmp(bytes.data() + 64, level, 64), 0);
    EXPECT_EQ(level[6] | level[7] << 8, 9) << "the CPU's level";

    // A match begun with the music off is format 2, its flag set; it reads back so.
    typereplay quiet = sample();
    quiet.record.music = false;
    const std::vector<uint8_t> quietbytes = replay_encode(quiet);
    EXPECT_EQ(memcmp(quietbytes.data(), "SSREPLAY\x02\x00\x03\x00", 12), 0);
    EXPECT_TRUE(back.record.music);
    ASSERT_EQ(replay_decode(quietbytes.data(), quietbytes.size(), &back), "");
    EXPECT_FALSE(back.record.music);
    EXPECT_TRUE(back.kept);
    EXPECT_STREQ((const char *)level + 30, "images\\level07.pcx");

    // A match over the network is format 3, whichever the music; its kind reads back.
    const struct {
        uint8_t mode;
        bool music;
        const char *head;
    } networked[] = {{replay_network, true, "SSREPLAY\x03\x00\x01\x00"},
                     {replay_online, true, "SSREPLAY\x03\x00\x01\x00"},
                     {replay_network, false, "SSREPLAY\x03\x00\x03\x00"}};
    for (const auto &c : networked) {
        SCOPED_TRACE((int)c.mode);
        typereplay n = sample();
        n.mode = c.mode;
        n.record.start.gametype = 1; // two players' rules
        n.record.music = c.music;
        const std::vector<uint8_t> nbytes = replay_encode(n);
        EXPECT_EQ(memcmp(nbytes.data(), c.head, 12), 0);
        ASSERT_EQ(replay_decode(nbytes.data(), nbytes.size(), &back), "");
        EXPECT_EQ(back.mode, c.mode);
        EXPECT_EQ(back.record.music, c.music);
    }

    // Without its inputs (a list) it is read and checked all the same.
    typereplay header;
    EXPECT_EQ(replay_decode(bytes.data(), bytes.size(), &header, false), "");
    EXPECT_TRUE(header.record.inputs.empty());
}

// One way to spoil a good replay. A change made before encoding gets a matching checksum, so the
// contents themselves must be refused; damage done afterwards breaks the checksum unless
// fixchecksum() is called. A null pointer skips that step.
struct refusal {
    const char *what;
    void (*change)(typereplay *r);               // before the file is encoded
    void (*damage)(std::vector<uint8_t> *bytes); // or the bytes changed after
    // Only a part of the message, looked for anywhere in it.
    const char *reason;
};

const refusal refusals[] = {
    {"nothing", nullptr, [](std::vector<uint8_t> *b) { b->clear(); }, "too short"},
    {"another file", nullptr, [](std::vector<uint8_t> *b) { (*b)[0] = 'X'; }, "not a replay"},
    {"a newer format", nullptr,
     [](std::vector<uint8_t> *b) {
         (*b)[8] = 4;
         fixchecksum(b);
     },
     "made by a newer program (format 4; this one reads format 3)"},
    {"format 1 with the music's flag", nullptr,
     [](std::vector<uint8_t> *b) {
         (*b)[10] |= 2;
         fixchecksum(b);
     },
     "unknown flags"},
    {"an older format", nullptr,
     [](std::vector<uint8_t> *b) {
         (*b)[8] = 0;
         fixchecksum(b);
     },
     "of an older format (0)"},
    {"a byte changed", nullptr, [](std::vector<uint8_t> *b) { (*b)[b->size() / 2] ^= 4; },
     "checksum"},
    {"cut short", nullptr, [](std::vector<uint8_t> *b) { b->resize(b->size() - 9); }, "checksum"},
    {"cut short, checksum made anew", nullptr,
     [](std::vector<uint8_t> *b) {
         b->resize(b->size() - 9);
         fixchecksum(b);
     },
     "damaged"},
    {"a byte after its end", nullptr,
     [](std::vector<uint8_t> *b) {
         b->insert(b->end() - 4, 0);
         fixchecksum(b);
     },
     "bytes after its end"},
    {"an unknown kind", [](typereplay *r) { r->mode = 9; }, nullptr, "an unknown kind of match"},
    {"a kind its start is not", [](typereplay *r) { r->mode = replay_two; }, nullptr, "disagree"},
    {"a network match not of two players' rules", [](typereplay *r) { r->mode = replay_network; },
     nullptr, "disagree"},
    {"a network match in format 2",
     [](typereplay *r) {
         r->mode = replay_network;
         r->record.start.gametype = 1;
     },
     [](std::vector<uint8_t> *b) {
         (*b)[8] = 2;
         fixchecksum(b);
     },
     "an unknown kind of match"},
    {"a key state no keyboard has",
     [](typereplay *r) { r->record.start.keyboard.key[scan_a] = (keystatus)7; }, nullptr,
     "out of its range"},
    {"a piece of no known state",
     [](typereplay *r) { r->record.start.board[1].piecestatus = (typepiecestatus)3; }, nullptr,
     "out of its range"},
    {"a board nobody plays", [](typereplay *r) { r->record.start.board[0].controller = 2; },
     nullptr, "no known player"},
    {"a key byte past the end", [](typereplay *r) { r->record.frames = 60000; }, nullptr,
     "past its end"},
    {"a start from after its end", [](typereplay *r) { r->fromframe = r->record.frames + 1; },
     nullptr, "its length"},
    {"a nameless background", [](typereplay *r) { memset(r->record.start.bgfile, 'a', 34); },
     nullptr, "its background"},
    // A start no match of this program began with: some would play a match that never ends.
    {"a single colour", [](typereplay *r) { r->record.start.board[1].noofcolors = 1; }, nullptr,
     "colours is out of its range"},
    {"a piece that never falls", [](typereplay *r) { r->record.start.board[0].lsd = 0; }, nullptr,
     "a speed is out of its range"},
    {"a CPU of level 32767", [](typereplay *r) { r->record.start.board[1].ai.level = 32767; },
     nullptr, "a CPU level"},
    {"a chain no board holds", [](typereplay *r) { r->record.start.board[0].avalanchlevel = 600; },
     nullptr, "a chain level"},
    {"a score that fell", [](typereplay *r) { r->score[0] = 10; }, nullptr,
     "its scores and its start disagree"},
    {"a practice with a winner",
     [](typereplay *r) {
         r->mode = replay_practice;
         r->record.start.gametype = 2;
         r->record.result = 1;
     },
     nullptr, "a practice has no winner"},
    {"a fire tongue of no side", [](typereplay *r) { r->record.start.firedir[0] = 0; }, nullptr,
     "a fire tongue"},
};

TEST(ReplayFile, RefusesWhatNoMatchOfThisProgramLeft) {
    for (const refusal &c : refusals) {
        SCOPED_TRACE(c.what);
        // A new sample for each case, so no change carries over to the next.
        typereplay r = sample();
        if (c.change != nullptr) c.change(&r);
        std::vector<uint8_t> bytes = replay_encode(r);
        if (c.damage != nullptr) c.damage(&bytes);
        typereplay back;
        const std::string why = replay_decode(bytes.data(), bytes.size(), &back);
        // A file wrongly accepted fails here too, as no reason can be found in an empty string.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

} // namespace
