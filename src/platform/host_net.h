// The network: one connection between two machines over ENet (UDP). One side waits on a port
// (host_netlisten), the other connects to it by address and port (host_netconnect); then both
// exchange messages, reliable ones (whole and in order) and quick ones (which may be lost,
// doubled or come out of order), until one side closes. Only one connection at a time: a third
// machine knocking is turned away by ENet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum hostnetevent {
    hostnet_none,      // nothing within the wait
    hostnet_connected, // the other side is there
    hostnet_message,   // a message came
    hostnet_closed,    // the other side closed, or could not be reached or heard for 5 s
};

// Waits for the other side on the port (0: any free port) of every address of this machine;
// false with *error when it cannot.
bool host_netlisten(uint16_t port, std::string *error);
// Starts a connection to "HOST:PORT" (a name or an IPv4 address); false with *error when the
// address cannot be read or resolved. hostnet_connected or hostnet_closed tells how it went.
bool host_netconnect(const std::string &address, std::string *error);
// The port this machine waits on (after host_netlisten).
uint16_t host_netport(void);
// The next event, waiting at most waitms milliseconds of wall-clock time for one; a message's
// bytes go to *message.
hostnetevent host_netpoll(unsigned waitms, std::vector<uint8_t> *message);
// Sends a message to the other side (nothing when there is none); false when it could not.
bool host_netsend(const uint8_t *data, size_t size, bool reliable);
// Closes the connection (what was sent is flushed first, and the other side is told) and the
// port. Safe when nothing is open.
void host_netclose(void);
// This machine's IPv4 addresses, loopback last.
std::vector<std::string> host_netaddresses(void);
// The mean round trip to the other side in milliseconds (0 before any was measured).
uint32_t host_netroundtrip(void);
// UDP payload bytes sent and received since the connection was made.
uint64_t host_netsentbytes(void);
uint64_t host_netreceivedbytes(void);
