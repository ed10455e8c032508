// The server's own work, whatever carries the bytes: connections and their limits, the key's
// proof, names, the lobby, the quick-match queue, rooms, challenges, the matches it relays
// (their starts, both sides' inputs and hash checks, spectators, a side coming back), their
// ends and ratings. The transports (server/net.h: ENet; server/web.h: WebSocket) hand it whole
// messages and take its messages through core_links. All of it runs on the server's one loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct typeserverconfig {
    std::string state;    // the state directory (the SQLite file, the game's home)
    std::string database; // "" SQLite; "postgresql://..." PostgreSQL
    std::string data;     // the game's data set
    std::string address;  // what clients connect to, "HOST:PORT" (told to movers)
    std::string listen = "0.0.0.0";
    std::string web;       // a folder of files served over HTTP ("" none)
    std::string cert, key; // TLS on the TCP port ("" none)
    uint16_t port = 5171;  // UDP (ENet) and TCP (HTTP, WebSocket, TLS)
    // Limits against abuse (docs/online.md).
    size_t peraddress = 16; // connections from one address
    size_t maxconnections = 2048;
    uint32_t rate = 200;            // messages a second a connection may send, on average
    uint32_t burst = 400;           // and at once
    size_t maxwaiting = 256 * 1024; // bytes waiting to go to one connection
    size_t maxwatchers = 32;        // a match's spectators
    int64_t comeback = 10000;       // ms a dropped side may take to come back
    int64_t seattime = 20000;       // ms both players of a match made have to take their seats
    int64_t hellotime = 10000;      // ms a connection has to prove its key
};
extern typeserverconfig server_config;

enum connkind : uint8_t { conn_enet = 0, conn_websocket = 1 };

// What a transport does for the core, on the connection it knows as link.
struct typelinkops {
    // One message; reliable ones arrive, in order (a WebSocket's all are).
    void (*send)(void *link, const uint8_t *data, size_t size, bool reliable);
    // Closes it once what was sent has gone.
    void (*close)(void *link);
    // Bytes still waiting to go.
    size_t (*waiting)(void *link);
};
extern typelinkops core_links[2];

// Opens the database, registers this server, starts the game's simulation; false with *error.
bool core_start(std::string *error);
// A connection came from this address: its number, or 0 when the limits turn it away (then the
// refusal was sent and the link closed).
uint64_t core_open(connkind kind, const std::string &address, void *link);
// A whole message of a connection.
void core_receive(uint64_t conn, const uint8_t *data, size_t size);
// The connection is gone (closed by either side, or timed out).
void core_gone(uint64_t conn);
// Timers and the database's news; the loop calls it every core_tickms.
constexpr int core_tickms = 50;
void core_tick(void);
// What the server's own play of its matches found (server/verify.h): the loop calls it when the
// verifier says it has something.
void core_verified(void);
// The server stops: every match is ended (void) and its players told, every connection closed
// with the reason, the database left whole.
void core_stop(const char *why);

// A connection closed by the server, the reason sent first.
void core_refuse(uint64_t conn, const std::string &reason);

// Milliseconds: the wall clock (what the database keeps) and a steady clock (timers).
int64_t core_wallms(void);
int64_t core_steadyms(void);
int64_t core_steadyus(void);

// The Prometheus text of the server's figures (/metrics).
std::string core_metrics(void);

// A line of the log (standard error; with a syslog priority prefix under systemd).
enum loglevel { log_error = 3, log_warning = 4, log_notice = 5, log_info = 6, log_debug = 7 };
void server_log(loglevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));
