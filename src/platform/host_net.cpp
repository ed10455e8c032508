// The network over ENet: one ENet host with room for one peer, owned by a small holder so that
// every exit path destroys it, and ENet itself started once for the run.
#include "platform/host_net.h"

#include "platform/host_internal.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t channels = 2; // 0 reliable, 1 quick
constexpr unsigned closewaitms = 300;

struct hostdeleter {
    void operator()(ENetHost *h) const { enet_host_destroy(h); }
};

std::unique_ptr<ENetHost, hostdeleter> host;
ENetPeer *peer = nullptr;
uint32_t sentatconnect = 0, receivedatconnect = 0;

bool started(std::string *error) {
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0) {
        state = enet_initialize() == 0 ? 1 : -1; // nothing to undo at the end on this host
    }
    if (state < 0) *error = "the network cannot be started";
    return state > 0;
}

// A quiet peer is given up after 5 s without an answer.
void settimeouts(ENetPeer *p) {
    enet_peer_timeout(p, 0, 2000, 5000);
}

} // namespace

bool host_netlisten(uint16_t port, std::string *error) {
    host_netclose();
    if (!started(error)) return false;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    host.reset(enet_host_create(&address, 1, channels, 0, 0));
    if (!host) {
        *error = "cannot wait on port " + std::to_string(port) + " (is it in use?)";
        return false;
    }
    return true;
}

bool host_netconnect(const std::string &text, std::string *error) {
    host_netclose();
    if (!started(error)) return false;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        *error = "an address is written HOST:PORT, not \"" + text + "\"";
        return false;
    }
    std::string name = text.substr(0, colon), digits = text.substr(colon + 1);
    char *end = nullptr;
    unsigned long port = strtoul(digits.c_str(), &end, 10);
    if (*end != 0 || digits[0] < '0' || digits[0] > '9' || port == 0 || port > 65535) {
        *error = "the port of \"" + text + "\" is not a number 1..65535";
        return false;
    }
    ENetAddress address;
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        *error = "cannot find the machine \"" + name + "\"";
        return false;
    }
    address.port = (uint16_t)port;
    host.reset(enet_host_create(nullptr, 1, channels, 0, 0));
    if (!host) {
        *error = "the network cannot be started";
        return false;
    }
    peer = enet_host_connect(host.get(), &address, channels, 0);
    if (peer == nullptr) {
        host.reset();
        *error = "cannot connect to \"" + text + "\"";
        return false;
    }
    settimeouts(peer);
    return true;
}

uint16_t host_netport(void) {
    return host ? host->address.port : 0;
}

hostnetevent host_netpoll(unsigned waitms, std::vector<uint8_t> *message) {
    host_stopifasked();
    if (!host) return hostnet_closed;
    ENetEvent event;
    int got = enet_host_service(host.get(), &event, waitms);
    if (got < 0) return hostnet_closed;
    if (got == 0) return hostnet_none;
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (peer != nullptr && peer != event.peer) { // one other side only
            enet_peer_reset(event.peer);
            return hostnet_none;
        }
        peer = event.peer;
        settimeouts(peer);
        sentatconnect = host->totalSentData;
        receivedatconnect = host->totalReceivedData;
        return hostnet_connected;
    case ENET_EVENT_TYPE_RECEIVE:
        message->assign(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        return event.peer == peer ? hostnet_message : hostnet_none;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer != peer) return hostnet_none;
        peer = nullptr;
        return hostnet_closed;
    default:
        return hostnet_none;
    }
}

bool host_netsend(const uint8_t *data, size_t size, bool reliable) {
    if (!host || peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return false;
    ENetPacket *packet = enet_packet_create(
        data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) return false;
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    enet_host_flush(host.get());
    return true;
}

void host_netclose(void) {
    if (host && peer != nullptr) {
        // What is queued goes out, then the other side hears of the close; a short wait for its
        // answer, then the connection is dropped whatever came.
        enet_peer_disconnect_later(peer, 0);
        ENetEvent event;
        for (unsigned waited = 0; waited < closewaitms; waited += 10) {
            int got = enet_host_service(host.get(), &event, 10);
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) break;
            if (got < 0) break;
        }
    }
    peer = nullptr;
    host.reset();
}

std::vector<std::string> host_netaddresses(void) {
    std::vector<std::string> out, loopback;
    struct ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) return {"127.0.0.1"};
    for (struct ifaddrs *a = all; a != nullptr; a = a->ifa_next) {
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
    return peer != nullptr ? peer->roundTripTime : 0;
}

uint64_t host_netsentbytes(void) {
    return host ? host->totalSentData - sentatconnect : 0;
}

uint64_t host_netreceivedbytes(void) {
    return host ? host->totalReceivedData - receivedatconnect : 0;
}
