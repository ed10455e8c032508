// The network over ENet: one ENet host, owned by a small holder so that every exit path says
// goodbye to the other side and destroys it, and ENet itself started once for the run.
//
// The link's own protocol (docs/network.md) sits under the caller's messages: every datagram
// carries ENet's CRC-32; a guest connects with the link's version as the connection's data; the
// host, once its side of the connection is set up, sends the welcome (an empty reliable message
// on channel 0, ahead of any message of the caller's), and only then does the guest count as
// connected, so that nothing the guest sends can reach a host not ready for it. Channel 2
// carries the host's round-trip probes and the guest's answers. A close carries its reason.
#include "platform/host_net.h"

#include "platform/host_internal.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using steadyclock = std::chrono::steady_clock;

constexpr size_t channels = 3; // 0 reliable, 1 quick, 2 the link's probes
constexpr uint8_t probechannel = 2;
constexpr uint32_t linkversion = 1;
// The reasons a close carries (ENet's disconnect data); a timeout carries none.
constexpr uint32_t closednone = 0, closedleft = 1, closedfull = 2, closedotherlink = 3;
constexpr unsigned silencems = 5000;  // the documented timeout
constexpr unsigned connectms = 10000; // a guest's whole wait for its welcome
constexpr unsigned closewaitms = 300; // the wait for the other side's answer to a close
constexpr unsigned probems = 500;     // the host's probes
constexpr size_t probesamples = 9;    // the round trip is the median of the last ones
constexpr size_t hostpeers = 4;       // the guest, and room to tell others the game is full

uint32_t msnow(void) {
    static const steadyclock::time_point start = steadyclock::now();
    return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(steadyclock::now() -
                                                                           start)
        .count();
}

ENetPeer *peer = nullptr;
bool connectedpeer(void) {
    return peer != nullptr && (peer->state == ENET_PEER_STATE_CONNECTED ||
                               peer->state == ENET_PEER_STATE_DISCONNECT_LATER);
}

// Tells the other side that this one leaves, lets what is queued go out first, and waits a
// little for its answer.
void farewell(ENetHost *h) {
    if (h == nullptr || !connectedpeer()) return;
    enet_peer_disconnect_later(peer, closedleft);
    ENetEvent event;
    const uint32_t start = msnow();
    while (msnow() - start < closewaitms) {
        int got = enet_host_service(h, &event, 10);
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer) break;
    }
    peer = nullptr;
}

struct hostdeleter {
    void operator()(ENetHost *h) const {
        farewell(h); // at the run's end too: the holder is destroyed on the way out
        enet_host_destroy(h);
    }
};

struct typelink {
    std::unique_ptr<ENetHost, hostdeleter> host;
    bool guest = false;
    bool open = false;   // connected and, for a guest, welcomed
    bool broken = false; // a send found the connection gone
    ENetAddress target{};
    uint32_t joinstart = 0, attemptstart = 0;
    int attempt = 0;
    uint32_t heard = 0, lastack = 0;
    uint32_t sentatopen = 0, receivedatopen = 0;
    uint32_t lastprobe = 0;
    int probes = 0;
    uint32_t samples[probesamples] = {};
    size_t nsamples = 0, nextsample = 0;
};
typelink conn;
hostnetend why = hostnetend_open;
uint32_t roundtrip = 0; // kept after the close

// The outcome of the first call is kept, so a failed start is not tried again and each later call
// gives the same error. *error is left alone on success.
bool started(std::string *error) {
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0) {
        state = enet_initialize() == 0 ? 1 : -1; // nothing to undo at the end on this host
    }
    if (state < 0) *error = "the network cannot be started";
    return state > 0;
}

// A quiet peer is given up after 5 s in which nothing at all came from it, whatever the round
// trip: the silence watched in look() decides. ENet's own time-out counts from the oldest
// reliable command not yet acknowledged, whose resends back off (0.5, 1, 2, 4 s ...): after a
// blackout shorter than 5 s the next resend could come after it, and the link would end though
// the other side is heard again. So ENet's is set far past the silence, and never decides first.
void settimeouts(ENetPeer *p) {
    enet_peer_timeout(p, 0, 6 * silencems, 6 * silencems);
}

ENetHost *makehost(const ENetAddress *address, size_t peers) {
    ENetHost *h = enet_host_create(address, peers, channels, 0, 0);
    if (h != nullptr) h->checksum = enet_crc32;
    return h;
}

void forget(hostnetend reason) {
    peer = nullptr;
    conn.open = false;
    conn.broken = false;
    why = reason;
}

void put32(uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void sendlink(const uint8_t *data, size_t size, uint8_t channel, uint32_t flags) {
    ENetPacket *packet = enet_packet_create(data, size, flags);
    if (packet == nullptr) return;
    if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
}

// A guest's next attempt at the connection, on a socket of its own so that nothing of an
// earlier attempt can reach it.
bool attempt(void) {
    peer = nullptr;
    conn.host.reset(makehost(nullptr, 1));
    if (!conn.host) return false;
    peer = enet_host_connect(conn.host.get(), &conn.target, channels, linkversion);
    if (peer == nullptr) {
        conn.host.reset();
        return false;
    }
    settimeouts(peer);
    conn.attemptstart = msnow();
    conn.attempt++;
    return true;
}

// An attempt is given longer each time, so a slow link gets there too.
unsigned attemptms(int n) {
    return 2500u + 1000u * (unsigned)(n > 1 ? n - 1 : 0);
}

void opened(void) {
    conn.open = true;
    conn.heard = msnow();
    conn.lastack = peer->lastReceiveTime;
    conn.sentatopen = conn.host->totalSentData;
    conn.receivedatopen = conn.host->totalReceivedData;
    conn.lastprobe = msnow() - probems;
    conn.nsamples = conn.nextsample = 0;
    conn.probes = 0;
}

uint32_t median(void) {
    std::vector<uint32_t> sorted(conn.samples, conn.samples + conn.nsamples);
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
}

void takeprobe(const ENetPacket *packet) {
    const uint8_t *d = packet->data;
    if (packet->dataLength == 7 && d[0] == 'P' && conn.guest) {
        uint8_t answer[5] = {'O'};
        memcpy(answer + 1, d + 1, 4);
        sendlink(answer, sizeof answer, probechannel, ENET_PACKET_FLAG_UNSEQUENCED);
        enet_host_flush(conn.host.get());
        const uint32_t told = (uint32_t)d[5] | (uint32_t)d[6] << 8;
        if (told != 0) roundtrip = told;
    } else if (packet->dataLength == 5 && d[0] == 'O' && !conn.guest) {
        const uint32_t sample = msnow() - get32(d + 1);
        if (sample > 60000) return; // not an answer to a probe of this run
        conn.samples[conn.nextsample] = sample;
        conn.nextsample = (conn.nextsample + 1) % probesamples;
        if (conn.nsamples < probesamples) conn.nsamples++;
    }
}

// What the link does between events: the silence, the guest's attempts, the host's probes.
hostnetevent look(void) {
    const uint32_t now = msnow();
    if (conn.open) {
        if (conn.broken) {
            forget(hostnetend_lost);
            return hostnet_closed;
        }
        if (peer->lastReceiveTime != conn.lastack) { // an acknowledgement came
            conn.lastack = peer->lastReceiveTime;
            conn.heard = now;
        }
        if (now - conn.heard >= silencems) {
            enet_peer_disconnect_now(peer, closednone);
            forget(hostnetend_lost);
            return hostnet_closed;
        }
        // The first probes come quickly, so that a short match has a figure too.
        if (!conn.guest && now - conn.lastprobe >= (conn.probes < 5 ? probems / 5 : probems)) {
            conn.lastprobe = now;
            conn.probes++;
            roundtrip = median(); // the figure told: both sides show the same one
            uint8_t probe[7] = {'P'};
            put32(probe + 1, now);
            probe[5] = (uint8_t)std::min(roundtrip, 65535u);
            probe[6] = (uint8_t)(std::min(roundtrip, 65535u) >> 8);
            sendlink(probe, sizeof probe, probechannel, ENET_PACKET_FLAG_UNSEQUENCED);
            enet_host_flush(conn.host.get());
        }
    } else if (conn.guest && peer != nullptr) {
        if (now - conn.joinstart >= connectms) {
            peer = nullptr;
            conn.host.reset();
            forget(hostnetend_noanswer);
            return hostnet_closed;
        }
        if (now - conn.attemptstart >= attemptms(conn.attempt) && !attempt()) {
            forget(hostnetend_lost);
            return hostnet_closed;
        }
    }
    return hostnet_none;
}

hostnetevent take(const ENetEvent &event, std::vector<uint8_t> *message) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (conn.guest) return hostnet_none; // connected once the host's welcome comes
        if (peer != nullptr) {               // one other side only
            enet_peer_disconnect(event.peer, closedfull);
            return hostnet_none;
        }
        if (event.data != linkversion) {
            enet_peer_disconnect(event.peer, closedotherlink);
            return hostnet_none;
        }
        peer = event.peer;
        settimeouts(peer);
        opened();
        sendlink(nullptr, 0, 0, ENET_PACKET_FLAG_RELIABLE); // the welcome
        enet_host_flush(conn.host.get());
        return hostnet_connected;
    case ENET_EVENT_TYPE_RECEIVE: {
        std::unique_ptr<ENetPacket, void (*)(ENetPacket *)> packet(event.packet,
                                                                   enet_packet_destroy);
        if (event.peer != peer) return hostnet_none;
        conn.heard = msnow();
        if (event.channelID == probechannel) {
            takeprobe(packet.get());
            return hostnet_none;
        }
        if (packet->dataLength == 0) { // the welcome
            if (!conn.guest || conn.open) return hostnet_none;
            opened();
            return hostnet_connected;
        }
        if (!conn.open) return hostnet_none;
        message->assign(packet->data, packet->data + packet->dataLength);
        return hostnet_message;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer != peer) return hostnet_none;
        if (conn.guest && !conn.open && event.data == closednone) { // this attempt is over
            if (!attempt()) {
                forget(hostnetend_lost);
                return hostnet_closed;
            }
            return hostnet_none;
        }
        peer = nullptr;
        if (conn.guest) conn.host.reset(); // nothing more can come on it
        forget(event.data == closednone        ? hostnetend_lost
               : event.data == closedfull      ? hostnetend_full
               : event.data == closedotherlink ? hostnetend_otherlink
                                               : hostnetend_left);
        return hostnet_closed;
    default:
        return hostnet_none;
    }
}

} // namespace

bool host_netlisten(uint16_t port, std::string *error) {
    host_netclose();
    why = hostnetend_open;
    roundtrip = 0;
    if (!started(error)) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    conn = typelink();
    conn.host.reset(makehost(&address, hostpeers));
    if (!conn.host) {
        *error = "cannot wait on port " + std::to_string(port) + " (is it in use?)";
        return false;
    }
    return true;
}

bool host_netconnect(const std::string &text, std::string *error) {
    host_netclose();
    why = hostnetend_open;
    roundtrip = 0;
    if (!started(error)) return false;
    std::string name;
    unsigned long port = 0;
    if (!hostnet_splitaddress(text, &name, &port, error)) return false;
    ENetAddress address;
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        *error = "cannot find the machine \"" + name + "\"";
        return false;
    }
    address.port = (uint16_t)port;
    conn = typelink();
    conn.guest = true;
    conn.target = address;
    conn.joinstart = msnow();
    if (!attempt()) {
        *error = "cannot connect to \"" + text + "\"";
        return false;
    }
    return true;
}

uint16_t host_netport(void) {
    return conn.host ? conn.host->address.port : 0;
}

hostnetevent host_netpoll(unsigned waitms, std::vector<uint8_t> *message) {
    host_stopifasked();
    if (!conn.host) return hostnet_closed;
    const uint32_t start = msnow();
    int faults = 0;
    for (int turns = 0;; turns++) {
        hostnetevent e = look();
        if (e != hostnet_none) return e;
        if (!conn.host) return hostnet_closed;
        const uint32_t spent = msnow() - start;
        const uint32_t left = spent < waitms ? waitms - spent : 0;
        ENetEvent event;
        // A slice at a time, so that the silence and the probes are seen to in a long wait.
        int got = enet_host_service(conn.host.get(), &event, std::min(left, 50u));
        if (got > 0) {
            e = take(event, message);
            if (e != hostnet_none) return e;
        } else if (got < 0) {
            // One datagram that ENet cannot take (longer than its buffer, say), or a failed
            // send: an error of that datagram, not of the connection, which goes on. A socket
            // that fails for good ends in the silence above.
            if (++faults % 16 == 0) usleep(1000);
        }
        if (left == 0 && (got == 0 || turns >= (got < 0 ? 32 : 256))) return hostnet_none;
    }
}

bool host_netsend(const uint8_t *data, size_t size, bool reliable) {
    if (!conn.host || peer == nullptr || !conn.open || size == 0) return false;
    if (!connectedpeer()) {
        conn.broken = true;
        return false;
    }
    ENetPacket *packet = enet_packet_create(
        data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) return false;
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    enet_host_flush(conn.host.get());
    return true;
}

void host_netclose(void) {
    if (!conn.open) peer = nullptr; // a guest not yet welcomed leaves without a word
    conn.host.reset();              // says goodbye to a connected other side first
    peer = nullptr;
    conn.open = false;
}

hostnetend host_netclosedwhy(void) {
    return why;
}

uint32_t host_netsilentms(void) {
    return conn.open ? msnow() - conn.heard : 0;
}

bool host_netconnectserver(const std::string &address, std::string *error) {
    return host_netconnect(address, error);
}

std::string host_netserverasked(void) {
    return "";
}

std::string host_netserverhome(void) {
    return "";
}

std::vector<std::string> host_netaddresses(void) {
    std::vector<std::string> out, loopback;
    struct ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) return {"127.0.0.1"};
    for (struct ifaddrs *a = all; a != nullptr; a = a->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN];
        const struct sockaddr_in *in = (const struct sockaddr_in *)a->ifa_addr;
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        (ntohl(in->sin_addr.s_addr) >> 24 == 127 ? loopback : out).push_back(text);
    }
    freeifaddrs(all);
    out.insert(out.end(), loopback.begin(), loopback.end());
    if (out.empty()) out.push_back("127.0.0.1");
    return out;
}

uint32_t host_netroundtrip(void) {
    return roundtrip;
}

uint64_t host_netsentbytes(void) {
    return conn.host ? (uint32_t)(conn.host->totalSentData - conn.sentatopen) : 0;
}

uint64_t host_netreceivedbytes(void) {
    return conn.host ? (uint32_t)(conn.host->totalReceivedData - conn.receivedatopen) : 0;
}
