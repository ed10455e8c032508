// The connection a network match is played over, seen from one side: whole messages to the other
// side and from it. Three kinds stand behind it: the platform's ENet connection to the other
// side (peer to peer), the same through spellstack-server (relayed), and an in-process pair of
// queues (the rollback's tests play both sides in one program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

enum transportevent {
    transport_none,      // nothing within the wait
    transport_message,   // a message from the other side
    transport_connected, // the connection is made
    transport_closed,    // the connection is gone (the other side left, or the link failed)
};

// Why a connection closed.
enum transportend {
    transportend_lost, // nothing heard for too long, or the link failed
    transportend_left, // the other side left (its player, or its program ending)
    transportend_other // anything else (the text says what)
};

struct typetransport {
    // The next event, waiting up to waitms for one; a message's bytes go to *message.
    transportevent (*poll)(void *self, unsigned waitms, std::vector<uint8_t> *message);
    // Sends one message: reliable ones arrive, in order; the others may be lost. False when it
    // could not be queued (the side goes on; the connection's end tells the rest).
    bool (*send)(void *self, const uint8_t *data, size_t size, bool reliable);
    // The round trip as the link measures it now, ms; 0 when unknown.
    uint32_t (*roundtrip)(void *self);
    // Bytes sent and received since the connection was made.
    uint64_t (*sent)(void *self);
    uint64_t (*received)(void *self);
    // After transport_closed: why, and what to tell the player about it.
    transportend (*closedwhy)(void *self, const char **text);
    void *self;
};

// The platform's ENet connection (platform/host_net.h), as made by host_netlisten or
// host_netconnect.
typetransport transport_enet(void);

// Two sides in one program: what one side sends, the other polls. The link's time is counted in
// rounds (transport_pairround, once a frame of both sides): a message waits `delay` rounds, give
// or take `jitter`, so that later ones may overtake it; the quick ones are lost with
// probability `loss` or doubled with probability `doubled`. The faults come from a generator
// seeded with `seed`: the same pair, the same faults.
struct typetransportpair {
    int delay = 0, jitter = 0;
    double loss = 0, doubled = 0;
    uint32_t seed = 1;
    // What follows is the pair's own.
    struct typeparcel {
        uint64_t due;
        std::vector<uint8_t> bytes;
    };
    std::deque<typeparcel> towards[2]; // messages on their way to side 0 and to side 1
    uint64_t round = 0;
    uint64_t sent[2] = {0, 0}, received[2] = {0, 0};
    bool closed = false;
    std::mt19937 faults;
    struct typeend {
        typetransportpair *pair;
        int side;
    } ends[2];
};
// The pair's two ends: side 0's and side 1's transports (the pair outlives them).
void transport_pair(typetransportpair *pair, typetransport *side0, typetransport *side1);
// The link's time moves on by one round.
void transport_pairround(typetransportpair *pair);
// Cuts the link: from now on both sides poll transport_closed.
void transport_paircut(typetransportpair *pair);
