/*
 * Runs the server program as a child process and talks to it as a game or a web browser would.
 * serverprocess learns the port by reading the child's log, and that port is what the clients and
 * the HTTP helpers connect to. An onlineclient connects, logs in by signing the server's
 * challenge, and then exchanges messages: pump moves packets from ENet through deliver into the
 * inbox, and take and wait pick them out by kind. With a shared host the client does not service
 * the connection; the host's owner does, and hands packets over through deliver.
 */
#include "support/server/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility> // before Boost.Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// On the steady clock, so that a change of the wall clock cannot stretch or shorten a timeout.
int64_t nowms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct enetonce {
    enetonce() {
        enet_initialize();
        // sodium_init returns 1 when it has already run, so only a negative result is a failure.
        if (sodium_init() < 0) abort();
    }
};

void enetstart() {
    // A function's static is initialised once, even with several threads calling, so each user of
    // ENet or the keys can call this first.
    static enetonce once;
}

} // namespace

bool serverprocess::start(const std::string &program, const std::string &state,
                          const std::vector<std::string> &args, std::string *why) {
    std::error_code made;
    std::filesystem::create_directories(state, made);
    logfile = state + "/server.log";
    std::vector<std::string> argv = {program, "--state", state, "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logfile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    // Standard output has just emptied the file, so this opening must not truncate it again;
    // O_APPEND on both keeps the two from overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 2, logfile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    std::vector<char *> a;
    // These point into argv's strings, so argv must stay unchanged until the spawn.
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    // posix_spawn returns the error number itself, and takes a[0] as a path without searching
    // PATH.
    int failed = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *why = "cannot run " + program + ": " + strerror(failed);
        pid = 0;
        return false;
    }
    for (int64_t until = nowms() + 20000; nowms() < until;) {
        std::string text = log();
        size_t at = text.find(" listening on ");
        if (at != std::string::npos) at = text.find(" port ", at);
        // The newline shows that the number is complete; without it, a half-written "port 418" of
        // 41873 could be read as the port.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port = (uint16_t)std::stoi(text.substr(at + 6));
            return true;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped and its pid may be given to another process, so neither
            // stop nor the destructor may signal it.
            pid = 0;
            *why = "the server ended: " + text;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    *why = "the server did not say it listens: " + log();
    // The pid is kept here, so the child that is still running is ended by stop or the destructor.
    return false;
}

int serverprocess::stop() {
    // Nothing runs. The test also keeps 0 away from kill, which would signal the caller's whole
    // process group.
    if (pid == 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    for (int64_t until = nowms() + 10000;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (nowms() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = 0;
    // A child that had to be ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string serverprocess::log() const {
    // Read afresh at each call, as the child keeps writing; a file that cannot be opened gives an
    // empty string.
    std::ifstream in(logfile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

serverprocess::~serverprocess() {
    if (pid != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

onlineclient::onlineclient(uint32_t seed) {
    enetstart();
    if (seed == 0) {
        crypto_sign_keypair(publickey, secretkey);
    } else {
        uint8_t s[crypto_sign_SEEDBYTES] = {};
        // The seed fills the first four bytes and the rest stay zero, which makes the key
        // repeatable.
        memcpy(s, &seed, sizeof seed);
        crypto_sign_seed_keypair(publickey, secretkey, s);
    }
}

onlineclient::~onlineclient() {
    if (peer != nullptr && !closed) {
        enet_peer_disconnect_now(peer, 0); // the server hears of it at once
        if (ownhost) enet_host_flush(host);
    }
    // A shared host belongs to its owner and has to outlive this client, whose peer lives inside
    // it.
    if (ownhost && host != nullptr) enet_host_destroy(host);
}

bool onlineclient::connect(uint16_t port, int timeoutms, ENetHost *shared) {
    if (shared != nullptr) {
        host = shared;
        // A host of its own is kept for a later connect, so only the first call creates one.
        ownhost = false;
    } else if (host == nullptr) {
        host = onlinehost(1);
        ownhost = true;
    }
    if (host == nullptr) return false;
    ENetAddress a;
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    closed = false;
    refusal.clear();
    peer = enet_host_connect(host, &a, 3, 1); // the link's version as the connection's data
    if (peer == nullptr) return false;
    // Lets the owner of a shared host find the client that an event belongs to.
    peer->data = this;
    // True here means only that the attempt has begun.
    if (!ownhost) return true; // the shared host's owner services it
    for (int64_t until = nowms() + timeoutms; nowms() < until;) {
        ENetEvent e;
        if (enet_host_service(host, &e, 10) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) return true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) return false;
        }
    }
    return false;
}

void onlineclient::sendbytes(const std::vector<uint8_t> &bytes, bool reliable) {
    if (peer == nullptr || closed) return;
    ENetPacket *p =
        enet_packet_create(bytes.data(), bytes.size(),
                           reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    // ENet owns the packet once it is queued; after a failed send it is still the caller's to
    // destroy. Reliable messages go on channel 0, the others on channel 1.
    if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
    // Sends it now rather than at the next pump.
    if (ownhost) enet_host_flush(host);
}

void onlineclient::send(const typeonlinemsg &m, bool reliable) {
    sendbytes(online_write(m), reliable);
}

void onlineclient::deliver(const uint8_t *data, size_t size, uint8_t channel) {
    if (size == 0 || channel == 2) return; // the server's welcome, its probes
    typeonlinemsg m;
    std::string why;
    if (!online_read(data, size, &m, &why)) {
        // An unreadable message becomes a notice in the inbox, so that a test sees it instead of
        // waiting in silence.
        m = typeonlinemsg();
        m.kind = online_notice;
        m.code = notice_other;
        m.text = "unreadable: " + why;
    }
    if (m.kind == online_refuse) refusal = m.text;
    inbox.push_back(std::move(m));
}

void onlineclient::pump(int ms) {
    // Servicing a shared host here would take events meant for its other clients.
    if (host == nullptr || !ownhost) return;
    int64_t until = nowms() + ms;
    do {
        ENetEvent e;
        int left = (int)std::max<int64_t>(0, until - nowms());
        // Waits in steps of at most 5 ms. After the first event left is 0, so whatever else has
        // arrived is drained without waiting. The outer loop runs at least once, so pump(0) still
        // collects what is there.
        while (enet_host_service(host, &e, (enet_uint32)std::min(left, 5)) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                deliver(e.packet->data, e.packet->dataLength, e.channelID);
                // A received packet belongs to the receiver, and deliver has finished with its
                // bytes by now.
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                closed = true;
                peer = nullptr;
            }
            left = 0;
        }
    } while (nowms() < until);
}

bool onlineclient::take(const std::vector<onlinekind> &kinds, typeonlinemsg *m) {
    // The oldest match is taken and messages of other kinds stay in their order for a later call.
    // With a null m the message is dropped.
    for (auto i = inbox.begin(); i != inbox.end(); ++i) {
        if (kinds.empty() || std::find(kinds.begin(), kinds.end(), i->kind) != kinds.end()) {
            if (m != nullptr) *m = std::move(*i);
            inbox.erase(i);
            return true;
        }
    }
    return false;
}

bool onlineclient::wait(const std::vector<onlinekind> &kinds, typeonlinemsg *m, int timeoutms) {
    for (int64_t until = nowms() + timeoutms;;) {
        // The inbox is looked at before closed, so a refusal that came just ahead of the
        // disconnect is still returned.
        if (take(kinds, m)) return true;
        if (closed || nowms() >= until) return false;
        pump(5);
    }
}

bool onlineclient::login(const std::string &name, typeonlinemsg *welcome, int timeoutms,
                         uint64_t datahash, const std::string &program) {
    typeonlinemsg h;
    h.kind = online_hello;
    h.program = program;
    h.datahash = datahash;
    memcpy(h.key, publickey, sizeof h.key);
    h.controller = controller;
    send(h);
    typeonlinemsg k;
    // Accepting a refusal as well ends the wait at once instead of at the timeout. Each of the two
    // waits has the full timeoutms, so a login may take twice that.
    if (!wait({online_challengeme, online_refuse}, &k, timeoutms) || k.kind != online_challengeme)
        return false;
    typeonlinemsg p;
    p.kind = online_proof;
    std::vector<uint8_t> words = online_signed(k.nonce);
    // The signature covers what online_signed makes of the server's nonce, so each challenge needs
    // its own. Its length is fixed, hence no length is asked for.
    crypto_sign_detached(p.signature, nullptr, words.data(), words.size(), secretkey);
    p.name = name;
    send(p);
    typeonlinemsg w;
    if (!wait({online_welcome, online_refuse}, &w, timeoutms) || w.kind != online_welcome)
        return false;
    if (welcome != nullptr) *welcome = w;
    return true;
}

void onlineclient::disconnect() {
    if (peer == nullptr) return;
    enet_peer_disconnect(peer, 0);
    if (ownhost) {
        // Gives the server up to 50 * 5 = 250 ms to acknowledge. When it does, pump sets closed
        // and clears peer, so the reset is reached only while peer is still valid.
        for (int k = 0; k < 50 && !closed; k++) pump(5);
        if (!closed) enet_peer_reset(peer);
    }
    peer = nullptr;
    closed = true;
}

ENetHost *onlinehost(size_t peers) {
    enetstart();
    // Without an address the host takes no incoming connections; the two zeros leave the bandwidth
    // unlimited.
    ENetHost *h = enet_host_create(nullptr, peers, 3, 0, 0);
    // Both ends must use the same checksum, as ENet discards datagrams whose checksum does not
    // match.
    if (h != nullptr) h->checksum = enet_crc32;
    return h;
}

httpreply httpget(uint16_t port, const std::string &target, boost::beast::http::verb verb) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    httpreply r;
    try {
        boost::asio::io_context io;
        beast::tcp_stream s(io);
        s.expires_after(std::chrono::seconds(5));
        s.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        http::request<http::empty_body> q(verb, target, 11);
        q.set(http::field::host, "127.0.0.1");
        http::write(s, q);
        beast::flat_buffer b;
        http::response_parser<http::string_body> a;
        // Without this the parser would wait for the body that Content-Length announces.
        a.skip(verb == http::verb::head); // the answer to a HEAD has no body
        http::read(s, b, a);
        r.status = a.get().result_int();
        r.type = std::string(a.get()[http::field::content_type]);
        r.body = a.get().body();
    } catch (const std::exception &e) {
        // The status is set only after a whole answer has been read, so it is still 0 when
        // connecting or reading throws.
        r.body = e.what();
    }
    return r;
}

uint64_t testdatahash(const std::string &datadir) {
    // 64-bit FNV-1a over the files in this fixed order: each byte is XORed in, then the hash is
    // multiplied by the prime.
    uint64_t h = 14695981039346656037ull;
    for (const char *name :
         {"levels.lvl", "2players.lvl", "images/images.ini", "images/images.pcx"}) {
        std::ifstream in(datadir + "/" + name, std::ios::binary);
        if (in) {
            char c;
            while (in.get(c)) h = (h ^ (uint8_t)c) * 1099511628211ull;
        }
        // Marks the end of each file, so "ab" then "c" is hashed as a different sequence from "a"
        // then "bc". A missing file adds just this mark.
        h = (h ^ 0xFF) * 1099511628211ull;
    }
    return h;
}

bool httpanswers(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = false;
    if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
        const char q[] = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        char b[16];
        // sizeof q - 1 leaves out the terminating zero. One byte of answer is enough; the status
        // is not looked at.
        ok = write(s, q, sizeof q - 1) == (ssize_t)(sizeof q - 1) && read(s, b, sizeof b) > 0;
    }
    close(s);
    return ok;
}
