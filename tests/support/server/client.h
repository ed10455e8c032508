// The server's tests' own client and the server program run by a test: a game's side of the
// online protocol (game/onlinemsg.h) over ENet on loopback, with its own Ed25519 key, and
// spellstack-server started on a free port with a state directory of its own. Nothing here
// asserts: each helper says in its result whether it worked.
#pragma once

#include <enet/enet.h>
#include <sys/types.h>

#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/onlinemsg.h"
#include "support/port.h"

// spellstack-server, running.
struct serverprocess {
    pid_t pid = 0;
    uint16_t port = 0;
    std::string logfile; // its standard error
    // Starts the program with --state state --port 0 and these arguments after, and waits (up
    // to 20 s) until it says it listens. False (with the log's end in *why) when it did not.
    bool start(const std::string &program, const std::string &state,
               const std::vector<std::string> &args, std::string *why);
    // SIGTERM, then waits for its end (at most 10 s, then SIGKILL): its exit status, or
    // 128 + the signal that ended it.
    int stop();
    std::string log() const;
    ~serverprocess();
};

// A game connected to a server.
struct onlineclient {
    ENetHost *host = nullptr; // its own, unless shared
    bool ownhost = true;
    ENetPeer *peer = nullptr;
    uint8_t publickey[32] = {}, secretkey[64] = {};
    std::deque<typeonlinemsg> inbox;
    std::string refusal; // the server's reason, once refused
    bool closed = false;
    uint8_t controller = 1;

    // A key of its own: from the seed (the same seed, the same key), or a new one.
    explicit onlineclient(uint32_t seed = 0);
    ~onlineclient();
    onlineclient(const onlineclient &) = delete;
    onlineclient &operator=(const onlineclient &) = delete;

    // Connects to 127.0.0.1:port (over the shared host when given); false after timeoutms.
    bool connect(uint16_t port, int timeoutms = 3000, ENetHost *shared = nullptr);
    void send(const typeonlinemsg &m, bool reliable = true);
    void sendbytes(const std::vector<uint8_t> &bytes, bool reliable = true);
    // Services the connection for up to ms milliseconds, keeping what comes in the inbox.
    void pump(int ms);
    // Takes a message that came in (kinds: any of them; empty: any kind).
    bool take(const std::vector<onlinekind> &kinds, typeonlinemsg *m);
    // Waits for one of these kinds (servicing the connection); false after timeoutms, or when the
    // connection closed first.
    bool wait(const std::vector<onlinekind> &kinds, typeonlinemsg *m, int timeoutms = 3000);
    // The hello, the key's proof with the name wanted, and the welcome: *welcome is the server's
    // word on who this key is. False (refusal says why) when it did not come.
    bool login(const std::string &name, typeonlinemsg *welcome = nullptr, int timeoutms = 3000,
               uint64_t datahash = 0, const std::string &program = SPELLSTACK_VERSION);
    // Hands a message of a channel from the shared host to this client (the load tool's): the
    // link's own (its welcome, the server's round-trip probes on channel 2) are passed over.
    void deliver(const uint8_t *data, size_t size, uint8_t channel = 0);
    void disconnect();
};

// An ENet host for clients of a server, speaking the game's link (docs/network.md): its three
// channels and the CRC-32 of every datagram.
ENetHost *onlinehost(size_t peers);

// An answer over HTTP from a server on loopback: its status (0 when none came), content type and
// body (what went wrong, when none came).
struct httpreply {
    unsigned status = 0;
    std::string type, body;
};
httpreply httpget(uint16_t port, const std::string &target,
                  boost::beast::http::verb verb = boost::beast::http::verb::get);

// Something answers a plain GET / on the TCP port of the loopback address (a server that has
// started), read with a bare socket: what a start-up's timing waits for.
bool httpanswers(uint16_t port);

// The data set's hash a server of the generated data set expects (online_datahash of it).
uint64_t testdatahash(const std::string &datadir);
