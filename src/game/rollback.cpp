#include "game/rollback.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/match.h"
#include "game/matchstate.h"
#include "game/netmessage.h"
#include "game/snapshot.h"
#include "platform/host.h"
#include "platform/scancode.h"

namespace {

constexpr int ringsize = rollback_window + 4;
// A side may hear of frames this far past its own, no further (the other side waits at its
// window long before).
constexpr uint32_t aheadlimit = 256;
// The time sync: a side this many frames ahead gives one up, at most once in so many frames.
constexpr int syncahead = 2, syncspacing = 30;

struct typeslot {
    typesnapshot snapshot;
    uint64_t hash;
    bool real; // played on the other side's real inputs
};

} // namespace

struct typerollback {
    typematchstart start;
    typerollbackside me;
    typetransport link;
    typerollbackresult *out;
    int other;               // the other side's board
    uint8_t localboard[11];  // this side's board keys
    typeslot initial;        // before frame 0
    typeslot ring[ringsize]; // frame f in ring[f % ringsize]
    uint32_t next = 0;       // the next frame to play
    bool over = false;       // the state in force is past the match's last frame (next)
    // This side's and the other side's key bytes, each in frame order, as a match's inputs are
    // held everywhere (typematchinput).
    std::vector<typematchinput> local, remote;
    uint32_t remoteknown = 0; // the other side's inputs are held for every frame before this
    uint32_t remotehas = 0;   // the other side holds this side's inputs before this frame
    uint32_t final = 0;       // frames played on the other side's real inputs
    std::map<uint32_t, uint64_t> checks; // the other side's hashes not compared yet
    int16_t mylag = 0, theirlag = 0;
    int sincesync = 0;
    int sincesent = 0;
    uint32_t silent = 0;  // frames waited on end at the window for the other side's inputs
    uint32_t ownfrom = 0; // the person's keys go to no frame before this (a side come back)
    bool ended = false;
    bool closed = false; // the connection is gone
    // The keys of the person here: board key bytes since the last frame took them.
    bool quitasked = false, captureasked = false;
    bool held[11] = {};
    std::vector<uint8_t> pending;
};

namespace {

// The session whose match state is the one in force (several may play in one program, each
// with its own state, as the tests play both sides of a match).
typerollback *inforce = nullptr;
// The session the person at this machine plays with the keyboard.
typerollback *keyed = nullptr;

// The keyboard's bytes since they were last taken go to the session the person plays.
void takekeys(void) {
    for (uint8_t b : key_taken())
        if (keyed != nullptr) rollback_press(keyed, b);
}

// ---- ending ----

void endwith(typerollback *r, rollbackend end, const std::string &message) {
    if (r->ended) return;
    r->ended = true;
    r->out->end = end;
    r->out->message = message;
}

void send(typerollback *r, const std::vector<uint8_t> &m, bool reliable) {
    r->link.send(r->link.self, m.data(), m.size(), reliable);
}

// ---- frames ----

// The inputs of frame f in a list held in frame order.
std::pair<std::vector<typematchinput>::const_iterator, std::vector<typematchinput>::const_iterator>
inputsat(const std::vector<typematchinput> &list, uint32_t f) {
    auto before = [](const typematchinput &in, uint32_t frame) { return in.frame < frame; };
    auto first = std::lower_bound(list.begin(), list.end(), f, before);
    auto last = first;
    while (last != list.end() && last->frame == f) ++last;
    return {first, last};
}

// After a frame's key bytes of both boards: the Enter that leaves the match once the result has
// shown long enough.
void leavingenter(std::vector<uint8_t> *bytes) {
    if (matchstate.loop.resultframes == rollback_linger) bytes->push_back(scan_enter);
}

// The key bytes frame f delivers, in their order: the left board's, the right board's, then the
// Enter that leaves the match once the result has shown long enough.
void framebytes(const typerollback *r, uint32_t f, std::vector<uint8_t> *bytes) {
    bytes->clear();
    for (int board = 0; board < 2; board++) {
        const std::vector<typematchinput> &list = board == r->me.side ? r->local : r->remote;
        if (board != r->me.side && f >= r->remoteknown) continue; // predicted: no change
        const auto [first, last] = inputsat(list, f);
        for (auto in = first; in != last; ++in) bytes->push_back(in->byte);
    }
    leavingenter(bytes);
}

void saveslot(typeslot *slot) {
    match_save(&slot->snapshot);
    slot->hash = match_hash();
}

// The state of the last frame played (or the start's) is the one in force.
void takestate(typerollback *r) {
    if (inforce == r) return;
    match_load(r->next == 0 ? &r->initial.snapshot : &r->ring[(r->next - 1) % ringsize].snapshot);
    inforce = r;
}

// The F12 of the person here saves the frame being shown (no key state of the match changes).
void showframe(typerollback *r) {
    keystatus kept = keyboard.key[scan_f12];
    if (r->captureasked) key_press((int8_t)scan_f12);
    r->captureasked = false;
    flipscreen(backbuffer, SCREEN);
    keyboard.key[scan_f12] = kept;
}

// Plays frame f (the end of the frame before, the ticks, the frame's key bytes); drawn, it is
// shown and the keys of the person here become the inputs of frame f + delay. False when the
// match was over before frame f.
bool playframe(typerollback *r, uint32_t f, bool drawn) {
    if (!match_step()) return false;
    if (drawn) {
        match_draw();
        wait_vretrais();
        takekeys();
        const uint32_t at = std::max(f + (uint32_t)r->me.delay, r->ownfrom);
        for (uint8_t b : r->pending) r->local.push_back({at, b});
        r->pending.clear();
    }
    std::vector<uint8_t> bytes;
    framebytes(r, f, &bytes);
    match_input(bytes.data(), bytes.size());
    typeslot *slot = &r->ring[f % ringsize];
    saveslot(slot);
    slot->real = f < r->remoteknown;
    if (drawn) showframe(r);
    return true;
}

// Plays on from frame `from` (the state in force ends frame from - 1) to the present.
void replayfrom(typerollback *r, uint32_t from) {
    const uint32_t until = r->next;
    r->over = false;
    effects_hold(true);
    sound_hold(true); // the frames sounded when they were first played
    for (uint32_t f = from; f < until; f++) {
        if (!playframe(r, f, false)) {
            r->over = true;
            r->next = f;
            break;
        }
    }
    effects_hold(false);
    sound_hold(false);
}

// The frames played on the other side's real inputs grow: their hashes and inputs are final.
void finalise(typerollback *r, uint32_t upto) {
    typerollbackresult *out = r->out;
    std::vector<uint8_t> bytes;
    const int32_t kept = matchstate.loop.resultframes;
    for (uint32_t f = r->final; f < upto; f++) {
        const typeslot &slot = r->ring[f % ringsize];
        out->hashes.push_back(slot.hash);
        // The bytes as the frame delivered them: its Enter depends on the frames since the
        // result as they stood while it was played.
        matchstate.loop.resultframes = slot.snapshot.match.loop.resultframes;
        framebytes(r, f, &bytes);
        for (uint8_t b : bytes) out->record.inputs.push_back({f, b});
        if (f % rollback_checkevery == rollback_checkevery - 1) {
            send(r, netmsg_writecheck(r->me.match, f, slot.hash), true);
            auto c = r->checks.find(f);
            if (c != r->checks.end()) {
                if (c->second != slot.hash)
                    endwith(r, rollback_desync,
                            "the two machines' matches differ at frame " + std::to_string(f));
                r->checks.erase(c);
            }
        }
    }
    matchstate.loop.resultframes = kept;
    if (upto > r->final) r->final = upto;
}

// ---- messages ----

void takeinputs(typerollback *r, const typeinputs &in) {
    if (in.have > r->remotehas) r->remotehas = in.have;
    r->theirlag = in.lag;
    r->mylag = (int16_t)((int64_t)r->next - (int64_t)in.frame);
    if (in.through > r->next + aheadlimit) {
        endwith(r, rollback_lost, "the other side runs ahead of what it can know");
        return;
    }
    if (in.from > r->remoteknown || in.through <= r->remoteknown) return; // nothing new
    const uint8_t *theirs = r->start.board[r->other].keys;
    for (const typematchinput &b : in.bytes) {
        if (b.frame < r->remoteknown) continue;
        bool boardkey = false;
        for (int k = 0; k < 11; k++) boardkey = boardkey || (b.byte & 0x7F) == theirs[k];
        if (!boardkey) {
            endwith(r, rollback_lost, "the other side sent a key that is not its board's");
            return;
        }
        r->remote.push_back(b);
    }
    r->remoteknown = in.through;
    r->silent = 0;
}

void takecheck(typerollback *r, uint32_t frame, uint64_t hash) {
    if (frame < r->final) {
        if (r->out->hashes[frame] != hash)
            endwith(r, rollback_desync,
                    "the two machines' matches differ at frame " + std::to_string(frame));
        return;
    }
    // A check of a frame not final yet waits to be compared. Only the frames a side checks can
    // be compared, and none further on than the other side can have played: the rest is no
    // check of this match, and is let go.
    if (frame % rollback_checkevery == rollback_checkevery - 1 && frame < r->next + aheadlimit)
        r->checks[frame] = hash;
    if (r->checks.size() > r->out->stats.checksheld)
        r->out->stats.checksheld = (uint32_t)r->checks.size();
}

// Every message that came, waiting up to waitms for the first.
void receive(typerollback *r, unsigned waitms) {
    std::vector<uint8_t> data;
    for (;;) {
        const transportevent e = r->link.poll(r->link.self, waitms, &data);
        waitms = 0;
        if (e == transport_none) return;
        if (e == transport_closed) {
            r->closed = true;
            return;
        }
        if (e != transport_message) continue;
        typenetmessage m;
        std::string why;
        if (!netmsg_read(data.data(), data.size(), &m, &why)) {
            endwith(r, rollback_lost, "the other side sent what this program cannot read: " + why);
            return;
        }
        // What belongs to an earlier match of the connection, or to its set-up, is late.
        if (m.kind == netmsg_inputs && m.inputs.match == r->me.match) takeinputs(r, m.inputs);
        if (m.kind == netmsg_check && m.match == r->me.match) takecheck(r, m.frame, m.hash);
        if (m.kind == netmsg_quit && m.match == r->me.match)
            endwith(r, rollback_otherquit, "the other player left the match");
        if (r->ended) return;
    }
}

// This side's inputs the other side does not hold yet.
void sendinputs(typerollback *r) {
    typeinputs in;
    in.match = r->me.match;
    in.have = r->remoteknown;
    in.frame = r->next;
    in.lag = r->mylag;
    in.from = r->remotehas;
    in.through = r->next + (uint32_t)r->me.delay;
    if (in.through < in.from) in.through = in.from;
    if (in.through - in.from > netmsg_maxframes) in.through = in.from + netmsg_maxframes;
    for (uint32_t f = in.from; f < in.through; f++) {
        const auto [first, last] = inputsat(r->local, f);
        if (in.bytes.size() + (size_t)(last - first) > netmsg_maxbytes) {
            in.through = f; // the rest goes in the next message
            break;
        }
        in.bytes.insert(in.bytes.end(), first, last);
    }
    send(r, netmsg_writeinputs(in), false);
    r->sincesent = 0;
}

// The other side's new inputs: the frames played on a wrong prediction are played again.
void settle(typerollback *r) {
    const uint32_t upto = r->remoteknown < r->next ? r->remoteknown : r->next;
    for (uint32_t f = r->final; f < upto; f++) {
        const auto [first, last] = inputsat(r->remote, f);
        if (r->ring[f % ringsize].real || first == last) continue; // predicted rightly
        const uint32_t depth = r->next - f;
        match_load(f == 0 ? &r->initial.snapshot : &r->ring[(f - 1) % ringsize].snapshot);
        typerollbackstats &st = r->out->stats;
        st.rollbacks++;
        st.replayed += depth;
        if (depth > st.deepest) st.deepest = depth;
        replayfrom(r, f);
        break;
    }
    finalise(r, r->remoteknown < r->next ? r->remoteknown : r->next);
}

// A side come back: the held frames played from the start (the state in force), and the held
// key bytes taken as both sides' so far.
void resumefrom(typerollback *r, const typenetheld *held) {
    typeheldplay play;
    play.keephashes = true;
    rollback_heldplay(held, &play);
    const uint32_t played = play.record.frames;
    r->out->record.inputs = play.record.inputs;
    r->out->hashes = play.hashes;
    r->next = r->final = played;
    r->over = play.over;
    if (played > 0 && !play.over) {
        typeslot *slot = &r->ring[(played - 1) % ringsize];
        saveslot(slot);
        slot->real = true;
    }
    const int mine = r->me.side, theirs = r->other;
    for (int board = 0; board < 2; board++) {
        std::vector<typematchinput> &list = board == mine ? r->local : r->remote;
        for (const typematchinput &b : held->inputs[board])
            if (b.frame < held->through[board]) list.push_back(b);
    }
    r->remoteknown = held->through[theirs];
    r->remotehas = std::min(held->have[theirs], held->through[mine]);
    r->ownfrom = held->through[mine];
    // The board's keys as the held bytes left them: a key held down stays so until let go.
    for (const typematchinput &b : held->inputs[mine])
        for (int k = 0; k < 11; k++)
            if ((b.byte & 0x7F) == r->localboard[k]) r->held[k] = (b.byte & 0x80) == 0;
}

} // namespace

bool rollback_boardbytes(const uint8_t keys[11], const typeinputs &in) {
    for (const typematchinput &b : in.bytes)
        if (std::find(keys, keys + 11, (uint8_t)(b.byte & 0x7F)) == keys + 11) return false;
    return true;
}

rollbackhold rollback_hold(typenetheld *held, int side, const typeinputs &in) {
    uint32_t &through = held->through[side];
    if (in.from > through) return hold_gap;
    if (in.have > held->have[side]) held->have[side] = in.have;
    if (in.through <= through) return hold_taken;
    if (!rollback_boardbytes(held->start.board[side].keys, in)) return hold_foreign;
    for (const typematchinput &b : in.bytes)
        if (b.frame >= through) held->inputs[side].push_back(b);
    through = in.through;
    return hold_taken;
}

bool rollback_heldstep(const typenetheld *held, typeheldplay *play) {
    if (play->over) return false;
    // After the frame whose Enter leaves the match, the step ends it: no inputs are needed for it.
    const uint32_t f = match_frame();
    const bool leaving = play->leaving;
    if (!leaving && (f >= held->through[0] || f >= held->through[1])) return false;
    if (!match_step()) {
        play->over = true;
        play->record.result = match_result();
        return false;
    }
    return true;
}

void rollback_heldinput(const typenetheld *held, typeheldplay *play) {
    const uint32_t f = match_frame();
    std::vector<uint8_t> bytes;
    for (int board = 0; board < 2; board++) {
        const std::vector<typematchinput> &list = held->inputs[board];
        size_t &n = play->next[board];
        while (n < list.size() && list[n].frame == f) bytes.push_back(list[n++].byte);
    }
    const bool leaves = matchstate.loop.resultframes == rollback_linger;
    leavingenter(&bytes);
    for (uint8_t b : bytes) play->record.inputs.push_back({f, b});
    match_input(bytes.data(), bytes.size());
    play->record.frames = f + 1;
    if (play->keephashes || leaves) {
        const uint64_t h = match_hash();
        if (play->keephashes) play->hashes.push_back(h);
        if (leaves) play->endhash = h;
    }
    play->leaving = leaves;
}

uint32_t rollback_heldplay(const typenetheld *held, typeheldplay *play, uint32_t upto) {
    effects_hold(true);
    sound_hold(true);
    uint32_t played = 0;
    while (match_frame() < upto && rollback_heldstep(held, play)) {
        rollback_heldinput(held, play);
        played++;
    }
    effects_hold(false);
    sound_hold(false);
    return played;
}

typerollback *rollback_open(const typematchstart *start, const typerollbackside *me,
                            const typetransport *link, typerollbackresult *out,
                            const typenetheld *resume) {
    typerollback *r = new typerollback;
    r->start = *start;
    r->me = *me;
    r->link = *link;
    r->out = out;
    r->other = me->side ^ 1;
    memcpy(r->localboard, start->board[me->side].keys, sizeof r->localboard);
    *out = typerollbackresult();
    out->record.start = *start;
    out->record.music = music_enabled();
    saveslot(&r->initial);
    inforce = r;
    if (resume != nullptr) resumefrom(r, resume);
    return r;
}

void rollback_press(typerollback *r, uint8_t byte) {
    const uint8_t code = byte & 0x7F;
    const bool down = (byte & 0x80) == 0;
    if (code == scan_esc && down) r->quitasked = true;
    if (code == scan_f12 && down) r->captureasked = true;
    if (r->start.board[r->me.side].controller == 0) return; // the CPU plays this board
    for (int k = 0; k < 11; k++) {
        if (r->me.keys[k] != code) continue;
        if (down != r->held[k]) { // the keyboard's repeats are no news
            r->held[k] = down;
            r->pending.push_back((uint8_t)(r->localboard[k] | (down ? 0 : 0x80)));
        }
        return;
    }
}

bool rollback_frame(typerollback *r) {
    takestate(r);
    takekeys();
    receive(r, 0);
    if (!r->ended) settle(r);
    if (r->ended) return false;
    if (r->over && r->final >= r->next) return false; // played to its end
    if (r->closed) {
        const char *text = "";
        const transportend why = r->link.closedwhy(r->link.self, &text);
        if (why == transportend_left)
            endwith(r, rollback_otherquit, "the other player left the match");
        else
            endwith(r, rollback_lost, text);
        return false;
    }
    if (r->quitasked) {
        send(r, netmsg_writeshort(netmsg_quit, r->me.match), true);
        endwith(r, rollback_quit, "you left the match");
        return false;
    }
    const bool ahead = (int)r->mylag - (int)r->theirlag >= 2 * syncahead;
    const bool sync = ahead && ++r->sincesync >= syncspacing;
    const bool window = r->next >= r->remoteknown + (uint32_t)rollback_window;
    const size_t sendnow = r->pending.size();
    if (!r->over && !window && !sync) {
        if (playframe(r, r->next, true))
            r->next++;
        else
            r->over = true;
    } else {
        if (sync) {
            r->sincesync = 0;
            r->out->stats.syncwaits++;
        } else {
            // At the window, or past the end waiting for the last of the other side's inputs.
            if (!r->over) r->out->stats.waits++;
            const uint32_t patience = r->me.patience != 0 ? r->me.patience : rollback_silentframes;
            if (++r->silent >= patience) {
                endwith(r, rollback_lost, "the other side has sent nothing for 10 seconds");
                return false;
            }
        }
        if (host_isheadless()) {
            receive(r, 14); // a frame's time at most: the network sets the pace
        } else {
            match_draw();
            wait_vretrais();
            takekeys();
            showframe(r);
        }
    }
    // Every other frame, and at once when the person here pressed or let go of a key.
    if (sendnow > 0 || ++r->sincesent >= 2) sendinputs(r);
    return true;
}

bool rollback_flush(typerollback *r, unsigned waitms) {
    if (r->remotehas >= r->next || r->ended || r->closed) return false;
    sendinputs(r);
    receive(r, waitms);
    return true;
}

void rollback_close(typerollback *r) {
    typerollbackresult *out = r->out;
    takestate(r);
    out->record.frames = r->final;
    out->resultticks = match_resultticks();
    out->stats.sent = r->link.sent(r->link.self);
    out->stats.received = r->link.received(r->link.self);
    out->stats.roundtrip = r->link.roundtrip(r->link.self);
    if (out->end == rollback_over) {
        out->record.result = match_result();
    } else {
        // Cut short: the record ends as a local match left by Esc after its last frame.
        if (r->final > 0) out->record.inputs.push_back({r->final - 1, scan_esc});
        out->record.result = 0;
    }
    if (inforce == r) inforce = nullptr;
    if (keyed == r) keyed = nullptr;
    delete r;
}

void rollback_play(const typematchstart *start, const typerollbackside *me,
                   const typetransport *link, typerollbackresult *out, const typenetheld *resume) {
    match_begin(start);
    typerollback *r = rollback_open(start, me, link, out, resume);
    keyed = r;
    const bool before = key_divert(true);
    // The pads and the window hand the person's keys on as in a match played here: a pad's
    // buttons are the board's keys, an Alt among them acts at once.
    const unsigned humans = start->board[me->side].controller != 0 ? 1u << me->side : 0;
    do {
        key_setmatch(!r->over, false, humans);
    } while (rollback_frame(r));
    key_setmatch(false, false, 0);
    // After the end the other side gets every input it still needs, within a while.
    for (unsigned waited = 0; waited < rollback_endwaitms && rollback_flush(r, 10); waited += 10) {
    }
    key_divert(before);
    const bool cut = out->end != rollback_over;
    rollback_close(r);
    if (cut) matchstate.loop.result = 0; // no result for a match cut short
    match_end();
    for (keystatus &k : keyboard.key) k = _key_up; // nothing the match held stays held
}
