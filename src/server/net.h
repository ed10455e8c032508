// The game's transport: ENet over UDP on the server's port, waited on inside the server's Asio
// loop (the socket's readiness, and a short timer for ENet's own resends and time-outs). One
// connection a game; channel 0 reliable, channel 1 the unreliable inputs.
#pragma once

#include <string>

namespace boost::asio {
class io_context;
}

// Binds the UDP port and starts waiting; false with *error.
bool net_start(boost::asio::io_context &io, std::string *error);
// What was sent goes out; every peer is let go.
void net_stop(void);
