#include "server/net.h"

#include <enet/enet.h>
#include <unistd.h>

#include <utility> // before Boost.Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <algorithm>
#include <memory>

#include "engine/bytes.h"
#include "game/onlinemsg.h"
#include "server/core.h"

namespace asio = boost::asio;

namespace {

// The game's link (docs/network.md): three channels (0 reliable, 1 quick, 2 the link's probes),
// every datagram with its CRC-32, the link's version as a connection's data, and the welcome (an
// empty reliable message) before anything else, as a game that hosts a peer-to-peer match
// speaks it: the game's own ENet connection reaches the server unchanged.
constexpr size_t channels = 3;
constexpr uint8_t probechannel = 2;
constexpr uint32_t linkversion = 1, closedotherlink = 3;
constexpr int64_t probems = 500; // the round trip told to each game this often

ENetHost *host = nullptr;
std::unique_ptr<asio::posix::stream_descriptor> readable;
std::unique_ptr<asio::steady_timer> timer;
bool needflush = false;
int64_t lastprobe = 0;

// Every game is told the round trip ENet measures to it, as a probe of the link's own (the
// game answers; the answer is passed over here).
void probe(void) {
    const int64_t now = core_steadyms();
    if (now - lastprobe < probems) return;
    lastprobe = now;
    for (size_t k = 0; k < host->peerCount; k++) {
        ENetPeer *peer = &host->peers[k];
        if (peer->state != ENET_PEER_STATE_CONNECTED || peer->data == nullptr) continue;
        const uint32_t rtt = std::min<uint32_t>(peer->roundTripTime, 65535);
        uint8_t p[7] = {'P', 0, 0, 0, 0, 0, 0};
        bytes_put16(p + 5, (uint16_t)rtt);
        ENetPacket *packet = enet_packet_create(p, sizeof p, ENET_PACKET_FLAG_UNSEQUENCED);
        if (packet != nullptr && enet_peer_send(peer, probechannel, packet) != 0)
            enet_packet_destroy(packet);
        needflush = true;
    }
}

void send(void *link, const uint8_t *data, size_t size, bool reliable) {
    ENetPeer *peer = (ENetPeer *)link;
    ENetPacket *p = enet_packet_create(
        data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p == nullptr) return;
    if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
    needflush = true;
}

void closelink(void *link) {
    enet_peer_disconnect_later((ENetPeer *)link, 0);
    needflush = true;
}

// What waits in the peer: the reliable data not yet acknowledged and what is queued to go (a
// bounded look: past 256 queued messages the peer counts as full).
size_t waiting(void *link) {
    ENetPeer *peer = (ENetPeer *)link;
    size_t bytes = peer->reliableDataInTransit;
    int n = 0;
    for (ENetListIterator i = enet_list_begin(&peer->outgoingCommands);
         i != enet_list_end(&peer->outgoingCommands); i = enet_list_next(i)) {
        const ENetOutgoingCommand *c = (const ENetOutgoingCommand *)i;
        bytes += c->fragmentLength + 16;
        if (++n > 256) return (size_t)-1 / 2;
    }
    return bytes;
}

void service() {
    ENetEvent event;
    while (host != nullptr && enet_host_service(host, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            if (event.data != linkversion) { // another program's link, or another version's
                event.peer->data = nullptr;
                enet_peer_disconnect(event.peer, closedotherlink);
                needflush = true;
                break;
            }
            // The welcome goes first: the game counts as connected once it comes.
            ENetPacket *welcome = enet_packet_create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
            if (welcome != nullptr && enet_peer_send(event.peer, 0, welcome) != 0)
                enet_packet_destroy(welcome);
            needflush = true;
            char ip[64] = "?";
            enet_address_get_host_ip(&event.peer->address, ip, sizeof ip);
            event.peer->data = nullptr;
            // Silence for 10 s ends a connection (the peer-to-peer game's 5 s, with room for
            // a side that comes back).
            enet_peer_timeout(event.peer, 0, 5000, 10000);
            // No throttle: ENet would drop unreliable messages of a link whose round trip
            // wavers, and the relay adds nothing to what a side sends, losses included.
            enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                         ENET_PEER_PACKET_THROTTLE_SCALE, 0);
            uint64_t id = core_open(conn_enet, ip, event.peer);
            event.peer->data = (void *)(uintptr_t)id;
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            uint64_t id = (uint64_t)(uintptr_t)event.peer->data;
            // A probe's answer is the link's own; the channels past the link's none of a game's.
            if (id != 0 && event.channelID < probechannel)
                core_receive(id, event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            uint64_t id = (uint64_t)(uintptr_t)event.peer->data;
            event.peer->data = nullptr;
            if (id != 0) core_gone(id);
            break;
        }
        default:
            break;
        }
    }
    if (host != nullptr && needflush) {
        enet_host_flush(host);
        needflush = false;
    }
}

void waitread() {
    readable->async_wait(asio::posix::stream_descriptor::wait_read,
                         [](const boost::system::error_code &e) {
                             if (e || host == nullptr) return;
                             service();
                             waitread();
                         });
}

void waittimer() {
    timer->expires_after(std::chrono::milliseconds(5));
    timer->async_wait([](const boost::system::error_code &e) {
        if (e || host == nullptr) return;
        probe();
        service();
        waittimer();
    });
}

} // namespace

bool net_start(asio::io_context &io, std::string *error) {
    if (enet_initialize() != 0) {
        *error = "ENet would not start";
        return false;
    }
    ENetAddress address;
    if (enet_address_set_host_ip(&address, server_config.listen.c_str()) != 0) {
        *error = "cannot listen on " + server_config.listen;
        return false;
    }
    address.port = server_config.port;
    host = enet_host_create(&address, server_config.maxconnections, channels, 0, 0);
    if (host == nullptr) {
        *error = "cannot bind UDP port " + std::to_string(server_config.port) + " on " +
                 server_config.listen;
        return false;
    }
    host->checksum = enet_crc32;
    ENetAddress bound;
    if (enet_socket_get_address(host->socket, &bound) == 0) server_config.port = bound.port;
    // No datagrams assemble into a message past 32 KB (ENet drops the fragments of a larger
    // one), and no peer holds more than 64 KB waiting to be read: the core turns away, with its
    // reason, a message past the protocol's own limit.
    host->maximumPacketSize = 32 * 1024;
    host->maximumWaitingData = 64 * 1024;
    // The core turns away, with its reason, connections past the limit of an address; ENet
    // itself refuses (silently) past twice that, so that a flood of them holds no more peers.
    host->duplicatePeers = 2 * server_config.peraddress;
    core_links[conn_enet] = {send, closelink, waiting};
    readable = std::make_unique<asio::posix::stream_descriptor>(io, dup(host->socket));
    timer = std::make_unique<asio::steady_timer>(io);
    waitread();
    waittimer();
    return true;
}

void net_stop(void) {
    if (host == nullptr) return;
    service();
    enet_host_flush(host);
    // A moment for the refusals to go out and the peers to answer the disconnections.
    ENetEvent event;
    for (int k = 0; k < 30; k++) {
        int r = enet_host_service(host, &event, 10);
        if (r < 0) break;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (r == 0 && host->connectedPeers == 0) break;
    }
    readable.reset();
    timer.reset();
    enet_host_destroy(host);
    host = nullptr;
    enet_deinitialize();
}
