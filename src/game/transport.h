// The connection a network match is played over, seen from one side: whole messages to the other
// side and from it. Three kinds stand behind it: the platform's ENet connection to the other
// side (peer to peer), the same through spellstack-server (relayed), and an in-process pair of
// queues (the rollback's tests play both sides in one program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum transportevent {
    transport_none,      // nothing within the wait
    transport_message,   // a message from the other side
    transport_connected, // the connection is made
    transport_closed,    // the connection is gone (the other side left, or the link failed)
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
    void *self;
};
