/*
 * Turns each message of a network match into bytes and back, and judges whether what arrived can
 * be used. Every netmsg_write function puts the kind byte first and then its fields in a fixed
 * order, and netmsg_read takes them back in that same order, so a change on one side needs its
 * twin on the other. Refusals pass through a one-line reason in *why. Beyond the layout,
 * netmsg_differences compares two hellos and netmsg_checkstart judges a start.
 */
#include "game/netmessage.h"

#include <cstring>

#include "platform/scancode.h"

// The default keys of the two players, which the network match gives the boards whatever
// "config.ini" says: D, A, W, S, left Shift, Space, 1..5 for the left board; the keypad's arrows,
// right Shift, Ctrl, Insert, Home, Page Up, Delete and End for the right one.
const uint8_t netmsg_boardkeys[2][11] = {
    {scan_d, scan_a, scan_w, scan_s, scan_leftshift, scan_space, scan_1, scan_2, scan_3, scan_4,
     scan_5},
    {scan_right, scan_left, scan_up, scan_down, scan_rightshift, scan_ctrl, scan_insert, scan_home,
     scan_pageup, scan_delete, scan_end},
};

namespace {

// Eight characters with no closing zero, so sizeof gives exactly the bytes written and compared.
constexpr char hellomagic[8] = {'S', 'P', 'E', 'L', 'L', 'N', 'E', 'T'};

using writer = typebytewriter;
using reader = typebytereader;

// The start's fields, as the match record module lays them out; their ranges but those of the
// enumerated values are checked by the caller.
void writestartfields(writer *w, const typematchstart &s) {
    matchstart_write(w, s);
}

void readstartfields(reader *r, typematchstart *s, bool *flagsok) {
    matchstart_read(r, s, flagsok);
}

// Gives false so that a reader can set its reason and leave in one statement.
bool refuse(std::string *why, const char *text) {
    *why = text;
    return false;
}

// Takes the fields in the order netmsg_writeinputs puts them. On false, *in may be partly filled
// and must not be used.
bool readinputs(reader *r, typeinputs *in, std::string *why) {
    in->match = r->u8();
    in->have = r->u32();
    in->frame = r->u32();
    in->lag = r->i16();
    in->from = r->u32();
    in->through = r->u32();
    uint16_t n = r->u16();
    if (r->failed) return refuse(why, "an inputs message is cut short");
    // The first test keeps the unsigned subtraction from wrapping. An empty range (from equal to
    // through) passes, but then no key byte can, since even offset 0 lies outside it.
    if (in->through < in->from || in->through - in->from > netmsg_maxframes)
        return refuse(why, "an inputs message covers frames it cannot");
    if (n > netmsg_maxbytes) return refuse(why, "an inputs message carries too many key bytes");
    in->bytes.clear();
    uint32_t previous = 0;
    for (uint16_t k = 0; k < n; k++) {
        uint16_t offset = r->u16();
        uint8_t byte = r->u8();
        if (r->failed) return refuse(why, "an inputs message is cut short");
        // Offsets may repeat but not fall, which keeps the bytes in frame order. With from 100 and
        // through 110, offsets 3, 3, 7 give frames 103, 103, 107; an offset of 10, or a 3 after a
        // 7, is refused.
        if (offset >= in->through - in->from || offset < previous)
            return refuse(why, "an inputs message has a key byte out of its frames");
        previous = offset;
        in->bytes.push_back({in->from + offset, byte});
    }
    return true;
}

} // namespace

std::vector<uint8_t> netmsg_writehello(const typehello &h) {
    writer w;
    w.u8(netmsg_hello);
    w.raw(hellomagic, sizeof hellomagic);
    w.u16(h.version);
    w.text(h.program);
    w.u64(h.datahash);
    w.text(h.name);
    w.u8(h.controller);
    return w.out;
}

std::vector<uint8_t> netmsg_writerefuse(const std::string &reason) {
    writer w;
    w.u8(netmsg_refuse);
    w.text(reason);
    return w.out;
}

std::vector<uint8_t> netmsg_writestart(uint8_t match, uint8_t side, const typematchstart &start) {
    writer w;
    w.u8(netmsg_start);
    w.u8(match);
    w.u8(side);
    writestartfields(&w, start);
    return w.out;
}

// Checks nothing itself: the caller keeps the bytes in frame order, inside from..through-1 and
// within netmsg_maxbytes, or readinputs at the other end refuses the message.
std::vector<uint8_t> netmsg_writeinputs(const typeinputs &in) {
    writer w;
    w.u8(netmsg_inputs);
    w.u8(in.match);
    w.u32(in.have);
    w.u32(in.frame);
    w.i16(in.lag);
    w.u32(in.from);
    w.u32(in.through);
    w.u16((uint16_t)in.bytes.size());
    for (const typematchinput &b : in.bytes) {
        // Frames travel as offsets from in.from: with from 1000, frame 1005 is sent as 5. Two
        // bytes are enough because a message covers at most netmsg_maxframes frames.
        w.u16((uint16_t)(b.frame - in.from));
        w.u8(b.byte);
    }
    return w.out;
}

std::vector<uint8_t> netmsg_writecheck(uint8_t match, uint32_t frame, uint64_t hash) {
    writer w;
    w.u8(netmsg_check);
    w.u8(match);
    w.u32(frame);
    w.u64(hash);
    return w.out;
}

std::vector<uint8_t> netmsg_writeshort(netmsgkind kind, uint8_t match) {
    writer w;
    w.u8(kind);
    w.u8(match);
    return w.out;
}

// Only the fields of the kind read are set; the others keep what *m held before. After false, *m
// may be half filled, and *why is written only then.
bool netmsg_read(const uint8_t *data, size_t size, typenetmessage *m, std::string *why) {
    reader r{data, size};
    if (size == 0) return refuse(why, "an empty message");
    m->kind = (netmsgkind)r.u8();
    switch (m->kind) {
    case netmsg_hello: {
        char magic[8];
        r.take(magic, sizeof magic);
        // The failed test comes first, so magic is not compared when fewer than eight bytes
        // arrived.
        if (r.failed || memcmp(magic, hellomagic, sizeof magic) != 0)
            return refuse(why, "the other side is not this game");
        m->hello.version = r.u16();
        if (m->hello.version != netmsg_version) {
            // A later protocol may lay the rest out otherwise: only its version is taken.
            m->hello.program.clear();
            m->hello.datahash = 0;
            m->hello.name.clear();
            m->hello.controller = 1;
            // Counts as read, and skips the check for left-over bytes below, so that the caller
            // can still have netmsg_differences name the two versions.
            return true;
        }
        m->hello.program = r.text();
        m->hello.datahash = r.u64();
        m->hello.name = r.text();
        m->hello.controller = r.u8();
        if (r.failed) return refuse(why, "a hello message is cut short");
        if (!bytes_printable(m->hello.program) || m->hello.name.empty() ||
            m->hello.name.size() > 16 || !bytes_printable(m->hello.name) || m->hello.controller > 1)
            return refuse(why, "a hello message holds what no player can send");
        break;
    }
    case netmsg_refuse:
        m->reason = r.text();
        if (r.failed || !bytes_printable(m->reason)) return refuse(why, "a refusal cannot be read");
        break;
    case netmsg_start: {
        m->match = r.u8();
        m->side = r.u8();
        bool flagsok;
        readstartfields(&r, &m->start, &flagsok);
        if (r.failed) return refuse(why, "a start message is cut short");
        // The flags and the side are judged only once the message is known to be whole.
        if (!flagsok || m->side > 1)
            return refuse(why, "a start message holds values out of range");
        std::string bad = netmsg_checkstart(m->start);
        if (!bad.empty()) {
            *why = "the host's start cannot be played: " + bad;
            return false;
        }
        break;
    }
    case netmsg_inputs:
        // readinputs finds a short message itself; bytes left over after its last key byte are
        // caught by the shared check below the switch.
        if (!readinputs(&r, &m->inputs, why)) return false;
        break;
    case netmsg_check:
        m->match = r.u8();
        m->frame = r.u32();
        m->hash = r.u64();
        break;
    case netmsg_ready:
    case netmsg_quit:
    case netmsg_rematch:
        m->match = r.u8();
        break;
    // The kind has a fixed underlying type, so an unknown byte survives the cast and ends here.
    default:
        return refuse(why, "a message of a kind this program does not know");
    }
    // The check, ready, quit and rematch kinds have no length test of their own and rely on this
    // one.
    if (r.failed) return refuse(why, "a message is cut short");
    if (r.left != 0) return refuse(why, "a message is longer than its kind");
    return true;
}

// The version is compared first because a hello of another version carries an emptied program and
// a zero data hash, which would otherwise be reported as the difference.
std::string netmsg_differences(const typehello &mine, const typehello &theirs) {
    if (mine.version != theirs.version)
        return "the network protocols differ (version " + std::to_string(mine.version) + " here, " +
               std::to_string(theirs.version) + " there)";
    if (mine.program != theirs.program)
        return "the programs differ (version " + mine.program + " here, " + theirs.program +
               " there)";
    if (mine.datahash != theirs.datahash)
        return "the game data differ (the levels or the pictures are not the same)";
    return "";
}

// The tests run from the general to the particular, and the first that fails gives the reason.
// netmsg_read applies this to every start it receives.
std::string netmsg_checkstart(const typematchstart &s) {
    if (s.gametype != 1 || s.demo) return "it is not a two players' match";
    const std::string problem = matchstart_problem(s);
    if (!problem.empty()) return problem;
    for (int side = 0; side < 2; side++) {
        const typeboardstart &b = s.board[side];
        // All the keys must match in order: a single key changed on either board refuses the
        // start.
        if (memcmp(b.keys, netmsg_boardkeys[side], sizeof b.keys) != 0)
            return "a board is not on its own keys";
        if (b.piecestatus < piece_descending || b.piecestatus > piece_sticking)
            return "a piece is in no state";
    }
    return "";
}
