// The server's TCP port (the same number as its UDP one): HTTP (the API, /metrics, the web build
// when asked), WebSocket (a game's connection, binary messages of the same protocol as over
// ENet) and both under TLS when a certificate is given; all with Boost.Beast on the server's
// Asio loop. The API's answers are in server/api.h.
#pragma once

#include <string>

namespace boost::asio {
class io_context;
}

bool web_start(boost::asio::io_context &io, std::string *error);
// Stops taking connections; those open are closed.
void web_stop(void);
