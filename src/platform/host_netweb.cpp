// The network in the web page: none. A page cannot open UDP ports, so network play is for the
// installed game; every attempt says so, and nothing else changes.
#include "platform/host_net.h"

namespace {
const char unavailable[] = "network play needs the installed game: a web page cannot open UDP "
                           "ports";
}

bool host_netlisten(uint16_t, std::string *error) {
    *error = unavailable;
    return false;
}

bool host_netconnect(const std::string &, std::string *error) {
    *error = unavailable;
    return false;
}

uint16_t host_netport(void) {
    return 0;
}

hostnetevent host_netpoll(unsigned, std::vector<uint8_t> *) {
    return hostnet_closed;
}

bool host_netsend(const uint8_t *, size_t, bool) {
    return false;
}

void host_netclose(void) {}

std::vector<std::string> host_netaddresses(void) {
    return {};
}

uint32_t host_netroundtrip(void) {
    return 0;
}

uint64_t host_netsentbytes(void) {
    return 0;
}

uint64_t host_netreceivedbytes(void) {
    return 0;
}

hostnetend host_netclosedwhy(void) {
    return hostnetend_open;
}

uint32_t host_netsilentms(void) {
    return 0;
}
