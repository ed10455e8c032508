/*
 * Gives the game one table of calls, typetransport, over two kinds of link. The first forwards to
 * the host's ENet connection; the second joins two sides inside one process through a pair of
 * queues, with seeded loss, doubling and delay. The in-process link needs transport_pair first,
 * then sends and polls from both sides, with transport_pairround moving its clock on so that
 * delayed messages fall due.
 */
#include "game/transport.h"

#include "platform/host_net.h"

// ---- ENet ----

namespace {

transportevent enetpoll(void *, unsigned waitms, std::vector<uint8_t> *message) {
    switch (host_netpoll(waitms, message)) {
    case hostnet_connected:
        return transport_connected;
    case hostnet_message:
        return transport_message;
    case hostnet_closed:
        return transport_closed;
    default:
        return transport_none;
    }
}

bool enetsend(void *, const uint8_t *data, size_t size, bool reliable) {
    return host_netsend(data, size, reliable);
}

uint32_t enetroundtrip(void *) {
    return host_netroundtrip();
}

uint64_t enetsent(void *) {
    return host_netsentbytes();
}

uint64_t enetreceived(void *) {
    return host_netreceivedbytes();
}

transportend enetclosedwhy(void *, const char **text) {
    const hostnetend why = host_netclosedwhy();
    *text = host_netendtext(why);
    return why == hostnetend_left   ? transportend_left
           : why == hostnetend_lost ? transportend_lost
                                    : transportend_other;
}

} // namespace

typetransport transport_enet(void) {
    // The last field is the self pointer passed to each call; it is null because the host
    // functions take no handle.
    return {enetpoll, enetsend, enetroundtrip, enetsent, enetreceived, enetclosedwhy, nullptr};
}

// ---- the in-process pair ----

namespace {

typetransportpair::typeend *endof(void *self) {
    return (typetransportpair::typeend *)self;
}

transportevent pairpoll(void *self, unsigned, std::vector<uint8_t> *message) {
    typetransportpair *pair = endof(self)->pair;
    const int side = endof(self)->side;
    if (pair->closed) return transport_closed;
    std::deque<typetransportpair::typeparcel> &queue = pair->towards[side];
    // Takes the first parcel already due, not simply the front one, so a message with a shorter
    // wait can overtake an earlier one. One call delivers at most one message.
    for (auto p = queue.begin(); p != queue.end(); ++p) {
        if (p->due > pair->round) continue;
        *message = std::move(p->bytes);
        queue.erase(p);
        pair->received[side] += message->size();
        return transport_message;
    }
    return transport_none;
}

bool pairsend(void *self, const uint8_t *data, size_t size, bool reliable) {
    typetransportpair *pair = endof(self)->pair;
    const int side = endof(self)->side;
    if (pair->closed) return false;
    pair->sent[side] += size;
    std::uniform_real_distribution<double> chance(0, 1);
    // The second draw is made only if the message survives the first: with loss 0.1 and doubled
    // 0.1, about 9% arrive twice. A lost message still counts as sent and returns true.
    const int copies = reliable                               ? 1
                       : chance(pair->faults) < pair->loss    ? 0
                       : chance(pair->faults) < pair->doubled ? 2
                                                              : 1;
    std::deque<typetransportpair::typeparcel> &queue = pair->towards[side ^ 1];
    for (int c = 0; c < copies; c++) {
        int wait = pair->delay;
        if (pair->jitter > 0)
            wait += std::uniform_int_distribution<int>(-pair->jitter, pair->jitter)(pair->faults);
        // Jitter can exceed the delay: delay 2 with a draw of -4 gives -2, held at 0, so the
        // parcel is due this round.
        uint64_t due = pair->round + (uint64_t)(wait > 0 ? wait : 0);
        // A reliable message is never overtaken by one sent after it (nor overtakes one).
        if (reliable)
            for (const auto &p : queue)
                if (p.due > due) due = p.due;
        queue.push_back({due, std::vector<uint8_t>(data, data + size)});
    }
    return true;
}

uint32_t pairroundtrip(void *self) {
    // There and back at 70 rounds a second, jitter left out: a delay of 7 gives 200 ms.
    return (uint32_t)(2 * endof(self)->pair->delay * 1000 / 70);
}

uint64_t pairsent(void *self) {
    return endof(self)->pair->sent[endof(self)->side];
}

uint64_t pairreceived(void *self) {
    return endof(self)->pair->received[endof(self)->side];
}

transportend pairclosedwhy(void *, const char **text) {
    *text = "the link between the two sides was cut";
    return transportend_lost;
}

} // namespace

void transport_pair(typetransportpair *pair, typetransport *side0, typetransport *side1) {
    // Both sides draw from this one generator, so repeating a run needs the same seed and the same
    // order of sends.
    pair->faults.seed(pair->seed);
    typetransport *ends[2] = {side0, side1};
    for (int side = 0; side < 2; side++) {
        // Each end points back into the pair, so the pair must outlive both transports and stay at
        // the same address.
        pair->ends[side] = {pair, side};
        *ends[side] = {pairpoll,     pairsend,      pairroundtrip,    pairsent,
                       pairreceived, pairclosedwhy, &pair->ends[side]};
    }
}

void transport_pairround(typetransportpair *pair) {
    pair->round++;
}

void transport_paircut(typetransportpair *pair) {
    // Stops both sides at once; parcels still queued are no longer delivered, since pairpoll tests
    // this first.
    pair->closed = true;
}
