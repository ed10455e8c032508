#include "game/rollback.h"

#include <cstring>
#include <map>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "platform/host.h"
#include "platform/host_net.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/gameplay.h"
#include "game/netmessage.h"
#include "game/snapshot.h"
#include "platform/scancode.h"

namespace {

constexpr int ringsize = rollback_window + 4;
// A side may hear of frames this far past its own, no further (the other side waits at its
// window long before).
constexpr uint32_t aheadlimit = 256;
// The time sync: a side this many frames ahead gives one up, at most once in so many frames.
constexpr int syncahead = 2, syncspacing = 30;
// After its end a side goes on sending until the other holds all its inputs, this long at most.
constexpr unsigned endwaitms = 3000;

// The loop's own state at the end of a frame, saved beside the snapshot.
struct typeloopstate {
    typematchloop loop;
    int32_t resultframes; // frames since the result (-1: none yet)
    uint32_t resultticks;
};

struct typeslot {
    typesnapshot snapshot;
    typeloopstate state;
    uint64_t hash;
    bool real; // played on the other side's real inputs
};

struct typenet {
    const typematchstart *start;
    typerollbackside me;
    typerollbackresult *out;
    int other;               // the other side's board
    uint8_t localboard[11];  // this side's board keys
    typeloopstate state;     // in force
    typeslot initial;        // before frame 0
    typeslot ring[ringsize]; // frame f in ring[f % ringsize]
    uint32_t next = 0;       // the next frame to play
    bool over = false;       // the state in force is past the match's last frame (next)
    std::vector<std::vector<uint8_t>> local, remote; // key bytes by frame
    uint32_t remoteknown = 0; // the other side's inputs are held for every frame before this
    uint32_t remotehas = 0;   // the other side holds this side's inputs before this frame
    uint32_t final = 0;       // frames played on the other side's real inputs
    std::map<uint32_t, uint64_t> checks; // the other side's hashes not compared yet
    int16_t mylag = 0, theirlag = 0;
    int sincesync = 0;
    int sincesent = 0;
    bool ended = false;
    bool closed = false; // the connection is gone
};

typenet *net = nullptr;

// ---- the keys of the person here ----

bool quitasked = false, captureasked = false;
bool held[11];
std::vector<uint8_t> pending; // board key bytes since the last frame took them

void localkey(uint8_t byte) {
    const uint8_t code = byte & 0x7F;
    const bool down = (byte & 0x80) == 0;
    if (code == scan_esc && down) quitasked = true;
    if (code == scan_f12 && down) captureasked = true;
    if (net->start->board[net->me.side].controller == 0) return; // the CPU plays this board
    for (int k = 0; k < 11; k++) {
        if (net->me.keys[k] != code) continue;
        if (down != held[k]) { // the keyboard's repeats are no news
            held[k] = down;
            pending.push_back((uint8_t)(net->localboard[k] | (down ? 0 : 0x80)));
        }
        return;
    }
}

// ---- ending ----

void endwith(rollbackend end, const std::string &message) {
    if (net->ended) return;
    net->ended = true;
    net->out->end = end;
    net->out->message = message;
}

void send(const std::vector<uint8_t> &m, bool reliable) {
    host_netsend(m.data(), m.size(), reliable);
}

// ---- frames ----

std::vector<uint8_t> &bytesof(std::vector<std::vector<uint8_t>> &list, uint32_t frame) {
    if (list.size() <= frame) list.resize(frame + 1);
    return list[frame];
}

// The key bytes frame f delivers, in their order: the left board's, the right board's, then the
// Enter that leaves the match once the result has shown long enough.
void framebytes(uint32_t f, std::vector<uint8_t> *bytes) {
    bytes->clear();
    for (int board = 0; board < 2; board++) {
        const std::vector<std::vector<uint8_t>> &list =
            board == net->me.side ? net->local : net->remote;
        if (board != net->me.side && f >= net->remoteknown) continue; // predicted: no change
        if (f < list.size()) bytes->insert(bytes->end(), list[f].begin(), list[f].end());
    }
    if (net->state.resultframes == rollback_linger) bytes->push_back(scan_enter);
}

void saveslot(typeslot *slot) {
    match_save(&slot->snapshot);
    slot->state = net->state;
    slot->hash = match_hash();
}

void loadslot(const typeslot *slot) {
    match_load(&slot->snapshot);
    net->state = slot->state;
}

// The F12 of the person here saves the frame being shown (no key state of the match changes).
void showframe(void) {
    keystatus kept = keyboard.key[scan_f12];
    if (captureasked) key_press((int8_t)scan_f12);
    captureasked = false;
    flipscreen(backbuffer, SCREEN);
    keyboard.key[scan_f12] = kept;
}

// Plays frame f as match_play's loop does (the end of the frame before, the leaving, the ticks,
// the frame's key bytes); drawn, it is shown and the keys of the person here become the inputs
// of frame f + delay. False when the match was over before frame f.
bool playframe(uint32_t f, bool drawn) {
    typeloopstate &s = net->state;
    if (f > 0) {
        match_frameend(&s.loop);
        if (s.loop.result != 0) {
            if (s.resultframes < 0) s.resultticks = globalcounter;
            s.resultframes++;
        }
        if (key_pressed((int8_t)scan_esc)) return false;
    }
    level_frameticks();
    if (drawn) {
        drawmatch();
        wait_vretrais();
        std::vector<uint8_t> &mine = bytesof(net->local, f + (uint32_t)net->me.delay);
        mine.insert(mine.end(), pending.begin(), pending.end());
        pending.clear();
    }
    std::vector<uint8_t> bytes;
    framebytes(f, &bytes);
    for (uint8_t b : bytes) kbint(b);
    typeslot *slot = &net->ring[f % ringsize];
    saveslot(slot);
    slot->real = f < net->remoteknown;
    if (drawn) showframe();
    return true;
}

// Plays on from frame `from` (the state in force ends frame from - 1) to the present.
void replayfrom(uint32_t from) {
    uint32_t until = net->next;
    net->over = false;
    effects_hold(true);
    sound_hold(true); // the frames sounded when they were first played
    for (uint32_t f = from; f < until; f++) {
        if (!playframe(f, false)) {
            net->over = true;
            net->next = f;
            break;
        }
    }
    effects_hold(false);
    sound_hold(false);
}

// The frames played on the other side's real inputs grow: their hashes and inputs are final.
void finalise(uint32_t upto) {
    typerollbackresult *out = net->out;
    std::vector<uint8_t> bytes;
    const typeloopstate kept = net->state;
    for (uint32_t f = net->final; f < upto; f++) {
        const typeslot &slot = net->ring[f % ringsize];
        out->hashes.push_back(slot.hash);
        net->state = slot.state; // the bytes as the frame delivered them
        framebytes(f, &bytes);
        for (uint8_t b : bytes) out->record.inputs.push_back({f, b});
        if (f % rollback_checkevery == rollback_checkevery - 1) {
            send(netmsg_writecheck(net->me.match, f, slot.hash), true);
            auto c = net->checks.find(f);
            if (c != net->checks.end() && c->second != slot.hash)
                endwith(rollback_desync,
                        "the two machines' matches differ at frame " + std::to_string(f));
        }
    }
    net->state = kept;
    if (upto > net->final) net->final = upto;
}

// ---- messages ----

void takeinputs(const typeinputs &in) {
    if (in.have > net->remotehas) net->remotehas = in.have;
    net->theirlag = in.lag;
    net->mylag = (int16_t)((int64_t)net->next - (int64_t)in.frame);
    if (in.through > net->next + aheadlimit) {
        endwith(rollback_lost, "the other side runs ahead of what it can know");
        return;
    }
    if (in.from > net->remoteknown || in.through <= net->remoteknown) return; // nothing new
    const uint8_t *theirs = net->start->board[net->other].keys;
    for (const typenetinput &b : in.bytes) {
        if (b.frame < net->remoteknown) continue;
        bool boardkey = false;
        for (int k = 0; k < 11; k++) boardkey = boardkey || (b.byte & 0x7F) == theirs[k];
        if (!boardkey) {
            endwith(rollback_lost, "the other side sent a key that is not its board's");
            return;
        }
        bytesof(net->remote, b.frame).push_back(b.byte);
    }
    for (uint32_t f = net->remoteknown; f < in.through; f++) bytesof(net->remote, f);
    net->remoteknown = in.through;
}

void takecheck(uint32_t frame, uint64_t hash) {
    if (frame >= net->final) {
        net->checks[frame] = hash;
        return;
    }
    if (net->out->hashes[frame] != hash)
        endwith(rollback_desync,
                "the two machines' matches differ at frame " + std::to_string(frame));
}

// Every message that came, waiting up to waitms for the first.
void receive(unsigned waitms) {
    std::vector<uint8_t> data;
    for (;;) {
        hostnetevent e = host_netpoll(waitms, &data);
        waitms = 0;
        if (e == hostnet_none) return;
        if (e == hostnet_closed) {
            net->closed = true;
            return;
        }
        if (e != hostnet_message) continue;
        typenetmessage m;
        std::string why;
        if (!netmsg_read(data.data(), data.size(), &m, &why)) {
            endwith(rollback_lost, "the other side sent what this program cannot read: " + why);
            return;
        }
        // What belongs to an earlier match of the connection, or to its set-up, is late.
        if (m.kind == netmsg_inputs && m.inputs.match == net->me.match) takeinputs(m.inputs);
        if (m.kind == netmsg_check && m.match == net->me.match) takecheck(m.frame, m.hash);
        if (m.kind == netmsg_quit && m.match == net->me.match)
            endwith(rollback_otherquit, "the other player left the match");
        if (net->ended) return;
    }
}

// This side's inputs the other side does not hold yet.
void sendinputs(void) {
    typeinputs in;
    in.match = net->me.match;
    in.have = net->remoteknown;
    in.frame = net->next;
    in.lag = net->mylag;
    in.from = net->remotehas;
    in.through = net->next + (uint32_t)net->me.delay;
    if (in.through < in.from) in.through = in.from;
    if (in.through - in.from > netmsg_maxframes) in.through = in.from + netmsg_maxframes;
    for (uint32_t f = in.from; f < in.through; f++) {
        const std::vector<uint8_t> &bytes = bytesof(net->local, f);
        if (in.bytes.size() + bytes.size() > netmsg_maxbytes) {
            in.through = f; // the rest goes in the next message
            break;
        }
        for (uint8_t b : bytes) in.bytes.push_back({f, b});
    }
    send(netmsg_writeinputs(in), false);
    net->sincesent = 0;
}

// ---- the loop ----

// The other side's new inputs: the frames played on a wrong prediction are played again.
void settle(void) {
    const uint32_t upto = net->remoteknown < net->next ? net->remoteknown : net->next;
    for (uint32_t f = net->final; f < upto; f++) {
        if (net->ring[f % ringsize].real || net->remote[f].empty()) continue; // predicted rightly
        uint32_t depth = net->next - f;
        loadslot(f == 0 ? &net->initial : &net->ring[(f - 1) % ringsize]);
        typerollbackstats &st = net->out->stats;
        st.rollbacks++;
        st.replayed += depth;
        if (depth > st.deepest) st.deepest = depth;
        replayfrom(f);
        break;
    }
    finalise(net->remoteknown < net->next ? net->remoteknown : net->next);
}

// One displayed frame of the network match: false once it is over for this side.
bool step(void) {
    receive(0);
    if (!net->ended) settle();
    if (net->ended) return false;
    if (net->over && net->final >= net->next) return false; // played to its end
    if (net->closed) {
        endwith(rollback_lost, "the connection to the other side was lost");
        return false;
    }
    if (quitasked) {
        send(netmsg_writeshort(netmsg_quit, net->me.match), true);
        endwith(rollback_quit, "you left the match");
        return false;
    }
    const bool ahead = (int)net->mylag - (int)net->theirlag >= 2 * syncahead;
    const bool sync = ahead && ++net->sincesync >= syncspacing;
    const bool window = net->next >= net->remoteknown + (uint32_t)rollback_window;
    const size_t sendnow = pending.size();
    if (!net->over && !window && !sync) {
        if (playframe(net->next, true))
            net->next++;
        else
            net->over = true;
    } else {
        if (sync) {
            net->sincesync = 0;
            net->out->stats.syncwaits++;
        } else if (!net->over) {
            net->out->stats.waits++;
        }
        if (host_isheadless()) {
            receive(14); // a frame's time at most: the network sets the pace
        } else {
            drawmatch();
            wait_vretrais();
            showframe();
        }
    }
    // Every other frame, and at once when the person here pressed or let go of a key.
    if (sendnow > 0 || ++net->sincesent >= 2) sendinputs();
    return true;
}

// After the end: the other side gets every input it still needs.
void flushend(void) {
    unsigned waited = 0;
    while (net->remotehas < net->next && waited < endwaitms && !net->ended && !net->closed) {
        sendinputs();
        receive(10);
        waited += 10;
    }
}

} // namespace

void rollback_play(const typematchstart *start, const typerollbackside *me,
                   typerollbackresult *out) {
    typenet *state = new typenet;
    net = state;
    net->start = start;
    net->me = *me;
    net->out = out;
    net->other = me->side ^ 1;
    memcpy(net->localboard, start->board[me->side].keys, sizeof net->localboard);
    *out = typerollbackresult();
    out->record.start = *start;
    quitasked = captureasked = false;
    memset(held, 0, sizeof held);
    pending.clear();

    match_begin(start, nullptr, &net->state.loop);
    net->state.resultframes = -1;
    net->state.resultticks = 0;
    saveslot(&net->initial);
    for (int f = 0; f < me->delay; f++) bytesof(net->local, (uint32_t)f);
    key_divert(localkey);
    while (step()) {
    }
    if (!net->ended) flushend();
    key_divert(nullptr);

    out->record.frames = net->final;
    out->resultticks = net->state.resultticks;
    out->stats.sent = host_netsentbytes();
    out->stats.received = host_netreceivedbytes();
    out->stats.roundtrip = host_netroundtrip();
    if (out->end == rollback_over) {
        out->record.result = net->state.loop.result;
    } else {
        // Cut short: the record ends as a local match left by Esc after its last frame.
        if (net->final > 0) out->record.inputs.push_back({net->final - 1, scan_esc});
        out->record.result = 0;
        net->state.loop.result = 0;
    }
    match_finish(start, &net->state.loop);
    for (keystatus &k : keyboard.key) k = _key_up; // nothing the match held stays held
    net = nullptr;
    delete state;
}
