/*
 * Runs a player's connection to a server and lets a match be played through it as a typetransport.
 * onlinelink_open starts the connection, and onlinelink_poll moves it from connecting through
 * proving to in, handing each message to take. Payloads of the match being played wait in games
 * for the transport, while most other messages wait in the inbox for onlinelink_take. The
 * transport polls the same link, so the inbox also fills during a match, and matchend tells it
 * that the match is over.
 */
#include "game/onlinelink.h"

#include <cstring>

#include "game/netstart.h"
#include "platform/host_net.h"

namespace {

// How the link to the server closed, in a player's words.
std::string endtext(const typeonlinelink *l) {
    switch (host_netclosedwhy()) {
    case hostnetend_noanswer:
        return "no server answers at " + l->address;
    case hostnetend_left:
        return "the server closed the connection";
    case hostnetend_otherlink:
        return "the server at " + l->address + " connects in another way (another version)";
    case hostnetend_full:
        return "the server is full";
    default:
        return l->stage == onlinestage_connecting ? "no server answers at " + l->address
                                                  : "the connection to the server was lost";
    }
}

// The first reason stands: a link already closed is left alone, and a match that already has its
// end keeps it. Setting matchend is what makes transportpoll report the close to a match under
// way.
void closewith(typeonlinelink *l, const std::string &why) {
    if (l->stage == onlinestage_closed) return;
    l->stage = onlinestage_closed;
    l->why = why;
    if (l->match != 0 && l->matchend.empty()) l->matchend = why;
    host_netclose();
}

bool sendnow(const typeonlinemsg &m, bool reliable) {
    const std::vector<uint8_t> bytes = online_write(m);
    return host_netsend(bytes.data(), bytes.size(), reliable);
}

void keep(typeonlinelink *l, typeonlinemsg &&m) {
    // At the limit the oldest message is dropped to make room, so a reader that seldom calls
    // onlinelink_take loses the earliest ones.
    if (l->inbox.size() >= onlinelink_inboxlimit) l->inbox.pop_front();
    l->inbox.push_back(std::move(m));
}

// One of the server's messages.
void take(typeonlinelink *l, const std::vector<uint8_t> &bytes) {
    typeonlinemsg m;
    std::string why;
    if (!online_read(bytes.data(), bytes.size(), &m, &why)) {
        closewith(l, "the server sent what this program cannot read: " + why);
        return;
    }
    switch (m.kind) {
    case online_refuse:
        closewith(l, m.text);
        return;
    case online_challengeme:
        // A challenge is answered only while proving; at any other stage it is ignored. The wanted
        // name goes with the signed nonce, not with the hello.
        if (l->stage == onlinestage_proving) {
            typeonlinemsg p;
            p.kind = online_proof;
            identity_sign(&l->id, m.nonce, p.signature);
            p.name = l->wanted;
            sendnow(p, true);
        }
        return;
    case online_welcome:
        // From here on onlinelink_send and transportsend let messages through.
        l->stage = onlinestage_in;
        keep(l, std::move(m));
        return;
    case online_move: {
        // The match (or the room, or the match watched) is on another server sharing this one's
        // database: there the key is proved again and the server finds what waits for it.
        std::string error;
        host_netclose();
        l->address = m.text;
        l->games.clear();
        l->match = 0;
        if (!host_netconnectserver(m.text, &error)) {
            l->stage = onlinestage_connecting; // so that closewith says why
            closewith(l, "cannot reach the server " + m.text + ": " + error);
            return;
        }
        // Back at connecting, the next connected event makes onlinelink_poll send the stored hello
        // again, and the new server's challenge is answered as the first one was.
        l->stage = onlinestage_connecting;
        return;
    }
    case online_match:
        // A match begins (or is resumed): its messages, the start first, are the transport's.
        l->match = m.id;
        l->matchend.clear();
        l->games.clear();
        keep(l, std::move(m));
        return;
    case online_game:
        // The other side's messages of the match being played; anything else is late.
        if (l->match != 0 && l->matchend.empty()) l->games.push_back(std::move(m.payload));
        return;
    case online_final:
        // A match played to its end ends here by itself (the server had every input it was
        // sent, so this side has them too); any other end ends it now.
        if (m.id == l->match && m.outcome != outcome_played && l->matchend.empty())
            l->matchend = m.text.empty() ? "the match is over" : m.text;
        keep(l, std::move(m));
        return;
    default:
        keep(l, std::move(m));
        return;
    }
}

typeonlinelink *linkof(void *self) {
    return (typeonlinelink *)self;
}

// Payloads already queued are handed out before the end is reported. With two waiting when the
// match ends, two calls give transport_message and the third transport_closed. The network is
// polled only when nothing is queued and no end is known, so waitms does not delay what is already
// here.
transportevent transportpoll(void *self, unsigned waitms, std::vector<uint8_t> *message) {
    typeonlinelink *l = linkof(self);
    if (l->games.empty() && l->matchend.empty()) onlinelink_poll(l, waitms);
    if (!l->games.empty()) {
        *message = std::move(l->games.front());
        l->games.pop_front();
        return transport_message;
    }
    return l->matchend.empty() ? transport_none : transport_closed;
}

// Wraps the bytes in an online_game message, which the receiving link unwraps into its games.
// False once the match has its end, even if the link itself is still in.
bool transportsend(void *self, const uint8_t *data, size_t size, bool reliable) {
    typeonlinelink *l = linkof(self);
    if (l->stage != onlinestage_in || !l->matchend.empty()) return false;
    typeonlinemsg m;
    m.kind = online_game;
    m.payload.assign(data, data + size);
    return sendnow(m, reliable);
}

uint32_t transportroundtrip(void *) {
    return host_netroundtrip();
}

uint64_t transportsent(void *) {
    return host_netsentbytes();
}

uint64_t transportreceived(void *) {
    return host_netreceivedbytes();
}

// The text points into the link's matchend and holds only until that string changes. The result
// tells a lost connection from a match that ended while the link goes on.
transportend transportclosedwhy(void *self, const char **text) {
    typeonlinelink *l = linkof(self);
    *text = l->matchend.c_str();
    return l->stage == onlinestage_closed ? transportend_lost : transportend_other;
}

} // namespace

// True means only that connecting has begun; whether the server answers shows in later calls of
// onlinelink_poll. The identity is copied, so the caller's need not outlive the call.
bool onlinelink_open(typeonlinelink *l, const std::string &address, const typeidentity *id,
                     const std::string &program, uint8_t controller, const std::string &name) {
    host_netclose();
    l->address = address;
    l->id = *id;
    l->wanted = name;
    l->inbox.clear();
    l->games.clear();
    l->match = 0;
    l->matchend.clear();
    l->why.clear();
    // The hello is built once and kept, because it is sent on connecting and again after each move
    // to another server.
    l->hello = typeonlinemsg();
    l->hello.kind = online_hello;
    l->hello.program = program;
    l->hello.datahash = netstart_datahash();
    memcpy(l->hello.key, id->publickey, sizeof l->hello.key);
    l->hello.controller = controller;
    std::string error;
    if (!host_netconnectserver(address, &error)) {
        l->stage = onlinestage_closed;
        l->why = error;
        return false;
    }
    l->stage = onlinestage_connecting;
    return true;
}

void onlinelink_poll(typeonlinelink *l, unsigned waitms) {
    std::vector<uint8_t> bytes;
    for (;;) {
        // Looked at on every turn, since the message just taken may have closed the link.
        if (l->stage == onlinestage_closed) return;
        const hostnetevent e = host_netpoll(waitms, &bytes);
        // Only the first poll may wait; the later ones just empty what has already arrived.
        waitms = 0;
        if (e == hostnet_none) return;
        if (e == hostnet_connected && l->stage == onlinestage_connecting) {
            l->stage = onlinestage_proving;
            sendnow(l->hello, true);
        } else if (e == hostnet_closed) {
            // endtext runs before closewith changes the stage, which it needs to tell a server
            // that never answered from a connection lost later.
            closewith(l, endtext(l));
        } else if (e == hostnet_message) {
            take(l, bytes);
        }
    }
}

// Takes the oldest message of the given kinds, or the oldest of all when kinds is empty. The ones
// passed over stay in their order, and a null m discards the message found.
bool onlinelink_take(typeonlinelink *l, const std::vector<onlinekind> &kinds, typeonlinemsg *m) {
    for (auto i = l->inbox.begin(); i != l->inbox.end(); ++i) {
        bool wanted = kinds.empty();
        for (onlinekind k : kinds) wanted = wanted || i->kind == k;
        if (!wanted) continue;
        if (m != nullptr) *m = std::move(*i);
        l->inbox.erase(i);
        return true;
    }
    return false;
}

// Before the welcome and after the close the message is dropped without a word to the caller.
void onlinelink_send(typeonlinelink *l, const typeonlinemsg &m, bool reliable) {
    if (l->stage == onlinestage_in) sendnow(m, reliable);
}

void onlinelink_close(typeonlinelink *l) {
    if (l->stage != onlinestage_closed) {
        l->stage = onlinestage_closed;
        // A reason from an earlier failure is kept.
        if (l->why.empty()) l->why = "the connection was closed here";
    }
    host_netclose();
}

// The transport holds the bare pointer l, so the link must outlive it. The functions stand in the
// order of typetransport's members.
typetransport onlinelink_transport(typeonlinelink *l) {
    return {transportpoll,
            transportsend,
            transportroundtrip,
            transportsent,
            transportreceived,
            transportclosedwhy,
            l};
}
