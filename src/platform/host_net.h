// The network: one connection between two machines over ENet (UDP); in the web page only the
// connection to spellstack-server, over WebSocket (host_netconnectserver). One side waits on a
// port (host_netlisten), the other connects to it by address and port (host_netconnect); then
// both exchange messages, reliable ones (whole and in order) and quick ones (which may be lost,
// doubled or come out of order), until one side closes. Only one connection at a time: a third
// machine knocking is told that the game is full. Every datagram carries a CRC-32: a damaged
// one is dropped as if lost. The link's own messages (its welcome, the round-trip probes) never
// reach the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum hostnetevent {
    hostnet_none,      // nothing within the wait
    hostnet_connected, // the other side is there, and ready for messages
    hostnet_message,   // a message came
    hostnet_closed,    // the connection is gone or could not be made: host_netclosedwhy says why
};

// Why the connection closed (or was never made).
enum hostnetend {
    hostnetend_open,      // it has not closed
    hostnetend_lost,      // nothing heard from the other side for 5 s, or the link failed
    hostnetend_left,      // the other side closed it: its player left, or its program ended
    hostnetend_full,      // the host already plays with another machine
    hostnetend_noanswer,  // the host did not answer within 10 s
    hostnetend_otherlink, // the other side's program connects in another way (another version)
};

// Waits for the other side on the port (0: any free port) of every address of this machine;
// false with *error when it cannot.
bool host_netlisten(uint16_t port, std::string *error);
// Starts a connection to "HOST:PORT" (a name or an IPv4 address); false with *error when the
// address cannot be read or resolved. hostnet_connected or hostnet_closed tells how it went,
// within 10 s: the connection is tried again meanwhile when the link loses its first steps.
bool host_netconnect(const std::string &address, std::string *error);
// Starts the connection to spellstack-server at "HOST:PORT", as host_netconnect does. Natively
// it is host_netconnect; in the web page, where host_netconnect says network play needs the
// installed game, it is a WebSocket to the server's /online (wss:// from an https page), whose
// binary messages carry the same bytes as the ENet link's.
bool host_netconnectserver(const std::string &address, std::string *error);
// The server the web page's address names with ?server=HOST:PORT; "" natively or when none.
std::string host_netserverasked(void);
// The HOST:PORT the web page came from over http or https (its server, when spellstack-server
// serves it); "" natively or for a page opened from a file.
std::string host_netserverhome(void);
// The port this machine waits on (after host_netlisten).
uint16_t host_netport(void);
// The next event, waiting at most waitms milliseconds of wall-clock time for one; a message's
// bytes go to *message. A datagram that cannot be read (too long, damaged, not ENet's) is
// passed over; a connection that has been silent for 5 s is closed as lost.
hostnetevent host_netpoll(unsigned waitms, std::vector<uint8_t> *message);
// Sends a message to the other side; false when there is no open connection or the message
// could not be queued. A connection found broken here closes: the next poll says so.
bool host_netsend(const uint8_t *data, size_t size, bool reliable);
// Closes the connection (what was sent is flushed first, and the other side is told that this
// side left) and the port. Safe when nothing is open. A run that ends with a connection open
// (a signal, the window closed) says the same on its way out.
void host_netclose(void);
// Why the last connection closed; hostnetend_open while one is open or none was tried.
hostnetend host_netclosedwhy(void);
// What to tell the player about it ("the other player left").
const char *host_netendtext(hostnetend why);
// Wall-clock milliseconds since the other side was last heard (0 without an open connection).
uint32_t host_netsilentms(void);
// This machine's IPv4 addresses, loopback last.
std::vector<std::string> host_netaddresses(void);
// The round trip to the other side in milliseconds, one figure for both sides: the host's
// median of its recent probes, which it tells the guest. Kept after the connection closes; 0
// before any was measured.
uint32_t host_netroundtrip(void);
// UDP payload bytes sent and received since the connection was made.
uint64_t host_netsentbytes(void);
uint64_t host_netreceivedbytes(void);
