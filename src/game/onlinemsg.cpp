/*
 * Turns one typeonlinemsg into bytes and back, and holds the rules for names and room codes that
 * the reader leans on. online_write and online_read each switch on the kind and pass the same
 * fields in the same order, so a field added, dropped or moved in one must be matched in the
 * other. The writer checks no ranges and only cuts lists to their limits; judging the values is
 * the reader's work. When bytes run out the reader's failed flag is set, most range checks stand
 * back, and the end of online_read refuses the message as cut short.
 */
#include "game/onlinemsg.h"

#include <cstring>

#include "engine/bytes.h"

// No I, L, O, Q, S, U, V or Z (taken for 1, 0, 5, 2 or each other), none of the letters whose
// names end in the same sound as another's (B C D E G P T), nor N beside M.
const char online_codeletters[] = "AFHJKMRWXY";

namespace {

// Exactly eight bytes with no closing zero: sizeof gives the length both for writing and for
// comparing, so a string literal with its zero would change the hello's layout.
constexpr char hellomagic[8] = {'S', 'P', 'E', 'L', 'L', 'O', 'N', 'L'};
// Whoever signs a challenge and whoever checks it must build the same words, so a change here
// makes every signature over the former words fail.
constexpr char signprefix[] = "spellstack-online-1 challenge";

using writer = typebytewriter;
using reader = typebytereader;

// A name as it travels: empty, or one a player may hold.
bool nameorempty(const std::string &s) {
    // Empty needs its own test, since online_validname asks for at least 3 characters. Kinds where
    // a name must be there call online_validname directly.
    return s.empty() || online_validname(s);
}

// The answer is false in every case, so a check can refuse and leave online_read in one statement;
// why must point to a string.
bool refuse(std::string *why, const char *text) {
    *why = text;
    return false;
}

// Ten bytes in every message that holds a standing: 2 + 2 + 4 + 1 + 1. Values are not checked
// here, so one beyond the limits in readstanding goes out and is refused on the other side.
void writestanding(writer *w, const typestanding &s) {
    w->u16(s.rating);
    w->u16(s.rd);
    w->u32(s.games);
    w->u8(s.league);
    w->u8(s.provisional);
}

// Takes all ten bytes before judging them, so the reader stands behind the standing whatever the
// answer. The answer alone does not tell a short message from a bad value: callers look at
// r.failed too.
bool readstanding(reader *r, typestanding *s) {
    s->rating = r->u16();
    s->rd = r->u16();
    s->games = r->u32();
    s->league = r->u8();
    s->provisional = r->u8();
    // The fields are unsigned, so only upper bounds are needed. games has none: any 32-bit count
    // passes.
    return s->league <= 5 && s->provisional <= 1 && s->rating <= 4000 && s->rd <= 350;
}

} // namespace

// The kind decides which fields are sent; the others in m are ignored, whatever they hold. Many
// kinds share a field (name, text, id, code), so the caller sets those its kind uses and need not
// clear the rest.
std::vector<uint8_t> online_write(const typeonlinemsg &m) {
    writer w;
    w.u8(m.kind);
    switch (m.kind) {
    case online_hello:
        w.raw(hellomagic, sizeof hellomagic);
        // The version must stay right behind the magic: a program of another version reads the
        // hello exactly this far and no further.
        w.u16(m.version);
        w.text(m.program);
        w.u64(m.datahash);
        w.raw(m.key, sizeof m.key);
        w.u8(m.controller);
        break;
    case online_proof:
        w.raw(m.signature, sizeof m.signature);
        w.text(m.name);
        break;
    case online_rename:
    case online_challenge:
        w.text(m.name);
        break;
    case online_asktop:
        // count has 16 bits but travels in one, so the caller must keep it within what the reader
        // takes: 300 would go out as 44, and 256 as 0, which is refused.
        w.u8((uint8_t)m.count);
        break;
    case online_answer:
        w.u32(m.id);
        w.u8(m.code);
        break;
    case online_join:
    case online_room:
    case online_move:
        w.text(m.text);
        break;
    case online_watch:
        w.u32(m.id);
        w.text(m.name);
        break;
    case online_rematch:
        w.u32(m.id);
        break;
    case online_done:
        w.u32(m.id);
        w.u8(m.result);
        w.u32(m.frames);
        w.u64(m.hash);
        break;
    case online_game:
        // No length goes with the payload: it is whatever remains of the message, so nothing can
        // be written after it. The same holds for online_feed and online_replaypart.
        w.raw(m.payload.data(), m.payload.size());
        break;
    case online_challengeme:
        w.raw(m.nonce, sizeof m.nonce);
        w.text(m.text);
        break;
    case online_welcome:
        w.text(m.name);
        writestanding(&w, m.standing);
        break;
    case online_notice:
        w.u8(m.code);
        w.text(m.text);
        break;
    case online_refuse:
        w.text(m.text);
        break;
    case online_lobby: {
        // A longer list is cut, not refused: of 130 players the first 100 go out. The count
        // written is the cut one, because the reader turns down a larger count and would otherwise
        // lose the whole lobby.
        size_t np =
            m.players.size() < online_maxlobbyplayers ? m.players.size() : online_maxlobbyplayers;
        size_t nm =
            m.matches.size() < online_maxlobbymatches ? m.matches.size() : online_maxlobbymatches;
        w.u16((uint16_t)np);
        for (size_t k = 0; k < np; k++) {
            w.text(m.players[k].name);
            writestanding(&w, m.players[k].standing);
            w.u8(m.players[k].playing);
        }
        w.u16((uint16_t)nm);
        for (size_t k = 0; k < nm; k++) {
            const typelobbymatch &x = m.matches[k];
            w.u32(x.id);
            w.text(x.names[0]);
            w.text(x.names[1]);
            w.u8(x.kind);
            w.u32(x.frame);
            w.u8(x.watchers);
        }
        break;
    }
    case online_top: {
        size_t n = m.top.size() < online_maxtop ? m.top.size() : online_maxtop;
        // One byte is enough for the count while online_maxtop stays at 255 or less; the list of
        // matches below rests on the same condition.
        w.u8((uint8_t)n);
        for (size_t k = 0; k < n; k++) {
            w.u16(m.top[k].rank);
            w.text(m.top[k].name);
            writestanding(&w, m.top[k].standing);
        }
        break;
    }
    case online_challenged:
        w.u32(m.id);
        w.text(m.name);
        writestanding(&w, m.standing);
        break;
    case online_queued:
        w.u8(m.code);
        w.u16(m.count);
        break;
    case online_match:
        w.u32(m.id);
        w.u8(m.side);
        w.u8(m.matchkind);
        w.u8(m.resume);
        w.text(m.name);
        writestanding(&w, m.standing);
        break;
    case online_feed:
        w.u8(m.side);
        w.raw(m.payload.data(), m.payload.size());
        break;
    case online_watching:
        w.u32(m.id);
        w.u8(m.matchkind);
        for (int s = 0; s < 2; s++) {
            w.text(m.names[s]);
            writestanding(&w, m.standings[s]);
        }
        break;
    case online_final:
        w.u32(m.id);
        w.u8(m.outcome);
        w.u8(m.result);
        w.u8(m.matchkind);
        writestanding(&w, m.standing);
        // Signed, as a rating can go down as well as up.
        w.i16(m.change);
        w.text(m.text);
        break;
    case online_away:
        w.u16(m.count);
        break;
    case online_askmatches:
        w.u8(m.code);
        w.u8((uint8_t)m.count);
        break;
    case online_fetch:
        w.u32(m.id);
        break;
    case online_caughtup:
        w.u32(m.id);
        w.u32(m.through[0]);
        w.u32(m.through[1]);
        break;
    case online_matchlist: {
        size_t n = m.list.size() < online_maxmatchlist ? m.list.size() : online_maxmatchlist;
        w.u8((uint8_t)n);
        for (size_t k = 0; k < n; k++) {
            const typematchentry &e = m.list[k];
            w.u32(e.id);
            w.u8(e.kind);
            w.text(e.names[0]);
            w.text(e.names[1]);
            w.u8(e.outcome);
            w.u8(e.result);
            w.u32(e.frames);
            w.u64(e.ended);
        }
        break;
    }
    case online_replaypart:
        w.u32(m.id);
        w.u32(m.total);
        w.u32(m.offset);
        w.raw(m.payload.data(), m.payload.size());
        break;
    // These kinds are whole with their one byte. They are listed instead of left to a default so
    // that a compiler which warns about unhandled enum values can name a new kind forgotten here.
    case online_asklobby:
    case online_queue:
    case online_unqueue:
    case online_create:
    case online_leave:
        break;
    }
    return w.out;
}

// Fields are stored in m as they are read, so after a refusal m may be half filled and must not be
// used. Fields that do not belong to the kind keep their earlier values, which matters when one
// typeonlinemsg is used again.
bool online_read(const uint8_t *data, size_t size, typeonlinemsg *m, std::string *why) {
    if (size == 0) return refuse(why, "an empty message");
    // The reader is not told which side sent the message, so the larger limit serves for both:
    // 3000 bytes pass here although online_maxclient is 2048.
    if (size > online_maxserver) return refuse(why, "a message longer than any");
    reader r{data, size};
    // The enum is based on uint8_t, so any byte can be held in it; one that is no known kind ends
    // in the default below.
    m->kind = (onlinekind)r.u8();
    switch (m->kind) {
    case online_hello: {
        char magic[8];
        r.take(magic, sizeof magic);
        // failed is tested first, so the comparison never looks at a magic that was not wholly
        // read.
        if (r.failed || memcmp(magic, hellomagic, sizeof magic) != 0)
            return refuse(why, "not this game's online protocol");
        m->version = r.u16();
        if (r.failed) return refuse(why, "a hello is cut short");
        // Leaves before the check for bytes left over, since the rest follows another layout. The
        // caller must compare the version before using program, key or controller, which were not
        // read.
        if (m->version != online_version) return true; // only its version is taken
        m->program = r.text();
        m->datahash = r.u64();
        r.take(m->key, sizeof m->key);
        m->controller = r.u8();
        // Needed ahead of the next test, which judges the program and controller without looking
        // at failed itself.
        if (r.failed) return refuse(why, "a hello is cut short");
        if (!bytes_printable(m->program) || m->controller > 1)
            return refuse(why, "a hello holds what no game sends");
        break;
    }
    case online_proof:
        r.take(m->signature, sizeof m->signature);
        m->name = r.text();
        // A field of a message cut short says nothing about the sender, so the range is judged
        // only when the read went well; otherwise the end of the function gives the true reason.
        // The other kinds follow the same pattern.
        if (!r.failed && !nameorempty(m->name)) return refuse(why, "a name no player can hold");
        break;
    case online_rename:
    case online_challenge:
        m->name = r.text();
        if (!r.failed && !online_validname(m->name))
            return refuse(why, "a name no player can hold");
        break;
    case online_asktop:
        m->count = r.u8();
        if (!r.failed && (m->count == 0 || m->count > online_maxtop))
            return refuse(why, "a leaderboard of a length it cannot have");
        break;
    case online_answer:
        m->id = r.u32();
        m->code = r.u8();
        if (!r.failed && m->code > 1) return refuse(why, "an answer neither yes nor no");
        break;
    case online_join:
    case online_room:
        m->text = r.text();
        // The code must come in canonical form already. From "afh-jkm" online_readcode makes
        // "AFHJKM", which differs from the text, so it is refused here: what a player types has to
        // go through online_readcode before it is sent.
        if (!r.failed && online_readcode(m->text) != m->text)
            return refuse(why, "a room code of letters no code has");
        break;
    case online_move:
        m->text = r.text();
        if (!r.failed && (m->text.empty() || !bytes_printable(m->text)))
            return refuse(why, "a server address that cannot be one");
        break;
    case online_watch:
        m->id = r.u32();
        m->name = r.text();
        // Exactly one of the two must be given. Number 0 with no name makes both sides true,
        // number 7 with a name makes both false, and either way they are equal and the watch is
        // refused.
        if (!r.failed && (m->id == 0) == m->name.empty())
            return refuse(why, "a watch names neither a match nor a player (or both)");
        if (!r.failed && !nameorempty(m->name)) return refuse(why, "a name no player can hold");
        break;
    case online_rematch:
        m->id = r.u32();
        break;
    case online_done:
        m->id = r.u32();
        m->result = r.u8();
        m->frames = r.u32();
        m->hash = r.u64();
        if (!r.failed && m->result > 2) return refuse(why, "a result no match has");
        break;
    case online_game:
        if (r.left == 0) return refuse(why, "a game message without its message");
        m->payload.assign(r.p, r.p + r.left);
        // The payload took all that remained; without this the last check would find bytes left
        // over and refuse the message.
        r.left = 0;
        break;
    case online_challengeme:
        r.take(m->nonce, sizeof m->nonce);
        m->text = r.text();
        if (!r.failed && !bytes_printable(m->text)) return refuse(why, "a server name not of text");
        break;
    case online_welcome:
        m->name = r.text();
        // The standing is read first and failed looked at after, because that very read may set
        // it. Swapped, a standing cut short could be reported as out of range.
        if (!readstanding(&r, &m->standing) && !r.failed)
            return refuse(why, "a standing out of range");
        if (!r.failed && !nameorempty(m->name)) return refuse(why, "a name no player can hold");
        break;
    case online_notice:
        m->code = r.u8();
        m->text = r.text();
        if (!r.failed && (m->code < notice_badname || m->code > notice_other))
            return refuse(why, "a notice of a kind this program does not know");
        if (!r.failed && !bytes_printable(m->text)) return refuse(why, "a notice not of text");
        break;
    case online_refuse:
        m->text = r.text();
        if (!r.failed && !bytes_printable(m->text)) return refuse(why, "a refusal not of text");
        break;
    case online_lobby: {
        uint16_t np = r.u16();
        // The count is checked before the loop, and the loop stops as soon as the bytes run out,
        // so a short message claiming many players does not build them all.
        if (np > online_maxlobbyplayers) return refuse(why, "a lobby of too many players");
        m->players.clear();
        for (uint16_t k = 0; k < np && !r.failed; k++) {
            typelobbyplayer p;
            p.name = r.text();
            // The answer is kept until playing has been read as well: whether the entry was whole
            // is settled first, and only then whether it is in range.
            bool ok = readstanding(&r, &p.standing);
            p.playing = r.u8();
            if (r.failed) break;
            if (!ok || p.playing > 3 || !online_validname(p.name))
                return refuse(why, "a lobby's player out of range");
            m->players.push_back(p);
        }
        uint16_t nm = r.u16();
        if (nm > online_maxlobbymatches) return refuse(why, "a lobby of too many matches");
        m->matches.clear();
        for (uint16_t k = 0; k < nm && !r.failed; k++) {
            typelobbymatch x;
            x.id = r.u32();
            x.names[0] = r.text();
            x.names[1] = r.text();
            x.kind = r.u8();
            x.frame = r.u32();
            x.watchers = r.u8();
            if (r.failed) break;
            if (x.kind > matchkind_challenge || !online_validname(x.names[0]) ||
                !online_validname(x.names[1]))
                return refuse(why, "a lobby's match out of range");
            m->matches.push_back(x);
        }
        break;
    }
    case online_top: {
        uint8_t n = r.u8();
        if (n > online_maxtop) return refuse(why, "a leaderboard too long");
        m->top.clear();
        for (uint8_t k = 0; k < n && !r.failed; k++) {
            typetopentry e;
            e.rank = r.u16();
            e.name = r.text();
            bool ok = readstanding(&r, &e.standing);
            if (r.failed) break;
            if (!ok || !online_validname(e.name))
                return refuse(why, "a leaderboard's entry out of range");
            m->top.push_back(e);
        }
        break;
    }
    case online_challenged:
        m->id = r.u32();
        m->name = r.text();
        if (!readstanding(&r, &m->standing) && !r.failed)
            return refuse(why, "a standing out of range");
        if (!r.failed && !online_validname(m->name)) return refuse(why, "a name no player holds");
        break;
    case online_queued:
        m->code = r.u8();
        m->count = r.u16();
        if (!r.failed && m->code > 1) return refuse(why, "a queue neither joined nor left");
        break;
    case online_match:
        m->id = r.u32();
        m->side = r.u8();
        m->matchkind = r.u8();
        m->resume = r.u8();
        m->name = r.text();
        if (!readstanding(&r, &m->standing) && !r.failed)
            return refuse(why, "a standing out of range");
        if (!r.failed && (m->side > 1 || m->matchkind > matchkind_challenge || m->resume > 1 ||
                          !online_validname(m->name)))
            return refuse(why, "a match message out of range");
        break;
    case online_feed:
        m->side = r.u8();
        // The side alone is no feed: at least one byte of the relayed message must follow it.
        if (!r.failed && (m->side > 1 || r.left == 0))
            return refuse(why, "a feed of no side or without its message");
        m->payload.assign(r.p, r.p + r.left);
        r.left = 0;
        break;
    case online_watching:
        m->id = r.u32();
        m->matchkind = r.u8();
        for (int s = 0; s < 2; s++) {
            m->names[s] = r.text();
            if (!readstanding(&r, &m->standings[s]) && !r.failed)
                return refuse(why, "a standing out of range");
            if (!r.failed && !online_validname(m->names[s]))
                return refuse(why, "a name no player holds");
        }
        if (!r.failed && m->matchkind > matchkind_challenge)
            return refuse(why, "a match of no kind");
        break;
    case online_final:
        m->id = r.u32();
        m->outcome = r.u8();
        m->result = r.u8();
        m->matchkind = r.u8();
        if (!readstanding(&r, &m->standing) && !r.failed)
            return refuse(why, "a standing out of range");
        m->change = r.i16();
        m->text = r.text();
        if (!r.failed && (m->outcome > outcome_forfeit || m->result > 2 ||
                          m->matchkind > matchkind_challenge || !bytes_printable(m->text)))
            return refuse(why, "a final message out of range");
        break;
    case online_away:
        m->count = r.u16();
        break;
    case online_askmatches:
        m->code = r.u8();
        m->count = r.u8();
        if (!r.failed && (m->code > 1 || m->count == 0 || m->count > online_maxmatchlist))
            return refuse(why, "a list of matches it cannot have");
        break;
    case online_fetch:
        m->id = r.u32();
        break;
    case online_caughtup:
        m->id = r.u32();
        m->through[0] = r.u32();
        m->through[1] = r.u32();
        break;
    case online_matchlist: {
        uint8_t n = r.u8();
        if (n > online_maxmatchlist) return refuse(why, "a list of too many matches");
        m->list.clear();
        for (uint8_t k = 0; k < n && !r.failed; k++) {
            typematchentry e;
            e.id = r.u32();
            e.kind = r.u8();
            e.names[0] = r.text();
            e.names[1] = r.text();
            e.outcome = r.u8();
            e.result = r.u8();
            e.frames = r.u32();
            e.ended = r.u64();
            if (r.failed) break;
            // A name may be empty in this list, unlike in the lobby and the leaderboard, where
            // each entry needs a valid one.
            if (e.kind > matchkind_challenge || e.outcome > outcome_forfeit || e.result > 2 ||
                !nameorempty(e.names[0]) || !nameorempty(e.names[1]))
                return refuse(why, "a listed match out of range");
            m->list.push_back(e);
        }
        break;
    }
    case online_replaypart:
        m->id = r.u32();
        m->total = r.u32();
        m->offset = r.u32();
        // The bounds below would otherwise judge numbers that were never received; the end of the
        // function reports the short message.
        if (r.failed) break;
        // The offset is held against the total before the subtraction, which is unsigned and would
        // wrap to a huge number. With a total of 10000 and an offset of 8192, at most 1808 bytes
        // may follow.
        if (r.left > online_partsize || m->total > online_maxreplay || m->offset > m->total ||
            r.left > m->total - m->offset)
            return refuse(why, "a part of a replay file out of its bounds");
        m->payload.assign(r.p, r.p + r.left);
        r.left = 0;
        break;
    case online_asklobby:
    case online_queue:
    case online_unqueue:
    case online_create:
    case online_leave:
        break;
    default:
        return refuse(why, "a message of a kind this program does not know");
    }
    if (r.failed) return refuse(why, "a message is cut short");
    // Every kind must use up its bytes exactly: a request for the lobby with a second byte is
    // refused.
    if (r.left != 0) return refuse(why, "a message is longer than its kind");
    return true;
}

// The nonce parameter is a plain pointer to the compiler, so the caller must see to it that 32
// bytes are there. The result has 61 bytes: 29 of the prefix, without its closing zero, and the
// nonce.
std::vector<uint8_t> online_signed(const uint8_t nonce[32]) {
    std::vector<uint8_t> words;
    for (const char *c = signprefix; *c != 0; c++) words.push_back((uint8_t)*c);
    words.insert(words.end(), nonce, nonce + 32);
    return words;
}

bool online_validname(const std::string &name) {
    if (name.size() < 3 || name.size() > 16) return false;
    for (char c : name) {
        // Spelled out as ranges, so the answer does not hang on the locale, and a letter outside
        // ASCII is refused byte by byte.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Changing A to Z is enough because online_validname lets no other capitals through. "Ace_1" and
// "ACE_1" both give "ace_1"; the name is not checked here.
std::string online_namekey(const std::string &name) {
    std::string key = name;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return key;
}

std::string online_readcode(const std::string &typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        // strchr also finds the string's closing zero, so a zero character in the input needs its
        // own test to be refused.
        if (strchr(online_codeletters, c) == nullptr || c == 0) return "";
        // Tested before adding, so a seventh letter makes the whole code invalid instead of being
        // dropped.
        if (code.size() == online_codelength) return "";
        code += c;
    }
    return code.size() == online_codelength ? code : "";
}
