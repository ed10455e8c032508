// The connection to spellstack-server, from a game: the platform's link to the server's
// address (platform/host_net.h: ENet in the installed game, a WebSocket in the web page), the hello
// and the proof of this installation's key (game/identity.h), then the server's messages
// (game/onlinemsg.h) as they come; and, while a match is played, the transport (game/transport.h)
// that carries the network match's own messages (game/netmessage.h) inside the server's envelope,
// so that the rollback plays a relayed match exactly as a direct one. One connection at a time, as
// the link has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/identity.h"
#include "game/onlinemsg.h"
#include "game/transport.h"

enum onlinestage : uint8_t {
    onlinestage_closed,     // nothing open (or it closed: why says why)
    onlinestage_connecting, // the link is being made
    onlinestage_proving,    // the hello sent, the key being proved
    onlinestage_in,         // welcomed: the server's messages come
};

// The most of the server's messages kept untaken; past it the oldest go.
constexpr size_t onlinelink_inboxlimit = 4096;

struct typeonlinelink {
    onlinestage stage = onlinestage_closed;
    std::string address; // "HOST:PORT"
    std::string why;     // once closed: why, in words
    typeidentity id;
    typeonlinemsg hello; // what the hello says
    std::string wanted;  // the name asked for with the proof ("" keeps the key's)
    std::deque<typeonlinemsg> inbox;
    // The match being played (0 none): its network match's messages go to the transport, and
    // its end as the server tells it (the final, a refusal, the link closing) ends the transport.
    uint32_t match = 0;
    std::deque<std::vector<uint8_t>> games;
    std::string matchend; // "" while the match goes on for the server
};

// Starts the connection to "HOST:PORT" with this key: who plays this side (1 a person, 0 the
// CPU), the program's version and the name wanted go in the hello and the proof. False (why set)
// when it cannot even start (an address that cannot be read or found).
bool onlinelink_open(typeonlinelink *l, const std::string &address, const typeidentity *id,
                     const std::string &program, uint8_t controller, const std::string &name);
// Takes what came, waiting up to waitms for the first; the hello and the proof go as their
// turn comes; told to move to another server (of the same database), the link connects there
// and proves the key again. Safe on a closed link.
void onlinelink_poll(typeonlinelink *l, unsigned waitms);
// The oldest message of one of these kinds (any kind when empty) taken from the inbox.
bool onlinelink_take(typeonlinelink *l, const std::vector<onlinekind> &kinds, typeonlinemsg *m);
// A message to the server; nothing on a link that is not in.
void onlinelink_send(typeonlinelink *l, const typeonlinemsg &m, bool reliable = true);
// Closes the connection (the server is told this side left).
void onlinelink_close(typeonlinelink *l);

// The transport of the match l->match (set by the caller) over the link: what the rollback sends
// goes to the server as a game message; the other side's relayed messages come back. It closes
// when the server ends the match otherwise than played to its end (its final: the words say
// how), refuses the connection, or the link goes.
typetransport onlinelink_transport(typeonlinelink *l);
