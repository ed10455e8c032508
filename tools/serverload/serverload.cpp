// serverload: the server's figures under load, on loopback only, bounded in time. It starts
// spellstack-server itself (a fresh state directory, SQLite) and measures:
//   --startup         the start to accepting connections (an HTTP answer), median of 11
//   --pairing         20 players of a spread of ratings queue at once: each one's wait
//   --matches N       N matches relayed at once, simulated clients sending 70 inputs messages a
//                     second a side for --seconds S: the relay's latency (one side's send to the
//                     other side's receipt), messages lost, and the server's memory per match
// Each prints one line a figure. Without one of them it does all three (500 matches, 10 s).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/netmessage.h"
#include "game/onlinemsg.h"
#include "server/store.h"
#include "support/server/client.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// Defaults fixed at build time. main replaces them from --data and --server before it runs a
// measurement, and the measurements only read them.
std::string datadir = SPELLSTACK_TEST_DATADIR;
std::string program = SPELLSTACK_TEST_SERVER;

double ms(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Nearest-rank percentile on a sorted copy, so the caller's order stays as it was; 0 for an empty
// list. The rank is floor(p * size), capped at the last index: with 11 values p 0.5 gives index 5,
// the middle one, and p 1 gives 10, the slowest. With 20 values p 0.5 gives index 10, the upper of
// the two middle ones.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t k = (size_t)std::min<double>((double)v.size() - 1, std::floor(p * (double)v.size()));
    return v[k];
}

// A new directory under /tmp that lives as long as the object. Declare it before the server that
// uses it, so that it is destroyed after it.
struct tempdir {
    fs::path dir;
    tempdir() {
        // A writable array, because mkdtemp fills in the X's in place.
        char name[] = "/tmp/spellstack-load-XXXXXX";
        if (mkdtemp(name) == nullptr) abort();
        dir = name;
    }
    ~tempdir() {
        // The error_code form keeps remove_all from reporting a failure by throwing out of the
        // destructor.
        std::error_code e;
        fs::remove_all(dir, e);
    }
};

// The process's CPU time so far, in seconds.
double cpuseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, field 2, stands in parentheses and may itself hold spaces or a
    // parenthesis, so the split into fields starts after the last one. Two characters on is field
    // 3, which is why the loop counts from 3.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> f; k++) {
        // Fields 14 and 15 are user and system time in clock ticks; dividing by _SC_CLK_TCK makes
        // them seconds.
        if (k == 14) utime = std::stoull(f);
        if (k == 15) stime = std::stoull(f);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Resident memory in KB, from the VmRSS line; stol skips the padding and stops before the unit. 0
// when the process or the line is not there.
long rsskb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The value of a counter of the server's /metrics (-1 when not there).
double metric(uint16_t port, const std::string &name) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string text;
    if (connect(s, (sockaddr *)&a, sizeof a) == 0) {
        // Connection: close lets the read loop below run to the end of the stream instead of
        // working out the body's length.
        const char q[] = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        if (write(s, q, sizeof q - 1) == (ssize_t)(sizeof q - 1)) {
            char b[4096];
            ssize_t n;
            while ((n = read(s, b, sizeof b)) > 0) text.append(b, (size_t)n);
        }
    }
    close(s);
    // The newline before and the space after make it a whole-name match at the start of a line, so
    // neither a longer name with the same beginning nor a # comment line is taken. The 2 in the
    // next line skips those two characters.
    size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 2));
}

// Limits for the two measurements that log clients in, all of which come from the one loopback
// address. main caps the matches at 1900, so 3800 clients fit under the 4000 connections.
std::vector<std::string> serverargs() {
    return {"--data", datadir,  "--per-address", "100000", "--max-connections",
            "4000",   "--rate", "1000"};
}

// ---- the start-up ----

void startup() {
    std::vector<double> times;
    for (int k = 0; k < 11; k++) {
        tempdir state;
        uint16_t port = freeloopbackport();
        std::vector<std::string> argv = {
            program,  "--state", state.dir.string(), "--port", std::to_string(port),
            "--data", datadir};
        // execv wants mutable, null-terminated pointers. They point into argv's strings, so argv
        // must not change after this, and the list is built before the fork to leave the child
        // little to do.
        std::vector<char *> a;
        for (auto &s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        // Taken before the fork, so the figure includes creating the process and loading the
        // program.
        auto began = steady::now();
        pid_t pid = fork();
        if (pid == 0) {
            freopen("/dev/null", "w", stderr);
            execv(a[0], a.data());
            // Reached only if execv fails. _exit leaves out the parent's exit handlers and
            // buffered output, which the child holds copies of.
            _exit(127);
        }
        // Polling every 200 microseconds keeps the error small against a goal of 100 ms. A server
        // that does not answer is given up after 5 s and enters the figures as about 5000 ms.
        while (!httpanswers(port) && ms(began, steady::now()) < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        times.push_back(ms(began, steady::now()));
        kill(pid, SIGTERM);
        // Waits for the process to end before the state directory is removed at the end of the
        // round.
        waitpid(pid, nullptr, 0);
    }
    printf("startup: start to accepting connections (SQLite, a fresh state): median %.1f ms, "
           "slowest %.1f ms of 11 (goal <= 100 ms)\n",
           percentile(times, 0.5), percentile(times, 1));
}

// ---- the quick match's pairing ----

void pairing() {
    tempdir state;
    // Twenty players of a spread of ratings (fixed), written into the state before the start.
    std::string error;
    if (!store_open("", state.dir.string(), &error)) {
        printf("pairing: %s\n", error.c_str());
        return;
    }
    // The fixed seed gives the same ratings on each run with the same standard library, so that
    // runs can be compared.
    std::mt19937 random(2027);
    std::normal_distribution<double> spread(1500, 300);
    std::vector<std::unique_ptr<onlineclient>> players;
    for (int k = 0; k < 20; k++) {
        // The client comes first because the account is stored under its public key; logging in
        // with that key later finds the rating written here.
        players.push_back(std::make_unique<onlineclient>(9000 + k));
        // 32 key bytes make 64 hex digits, and the terminating zero makes 65.
        char key[65];
        sodium_bin2hex(key, sizeof key, players.back()->publickey, 32);
        int64_t id = store_addplayer(key, 1);
        store_rename(id, "Load" + std::to_string(k));
        double r = std::clamp(spread(random), 800.0, 2400.0);
        store_setrating(id, {r, 60, 0.06}, 10, 1);
    }
    // The store is closed here before the server opens the same directory.
    store_close();
    serverprocess server;
    if (!server.start(program, state.dir.string(), serverargs(), &error)) {
        printf("pairing: %s\n", error.c_str());
        return;
    }
    // Computed from the same directory the server is given with --data, and sent by each client at
    // login.
    const uint64_t hash = testdatahash(datadir);
    for (auto &p : players)
        if (!p->connect(server.port) || !p->login("", nullptr, 3000, hash)) {
            printf("pairing: a player could not log in: %s\n", p->refusal.c_str());
            return;
        }
    std::vector<double> waits;
    std::vector<steady::time_point> asked(players.size());
    std::vector<bool> paired(players.size());
    typeonlinemsg q;
    q.kind = online_queue;
    // Each player's clock starts just before its own request, so the time spent sending the
    // earlier ones is not counted in its wait.
    for (size_t k = 0; k < players.size(); k++) {
        asked[k] = steady::now();
        players[k]->send(q);
    }
    // Ends when all are paired or after 30 s. A player still waiting then adds no time to the
    // list, so the median covers the paired ones only; read it together with the printed count.
    for (auto until = steady::now() + std::chrono::seconds(30);
         steady::now() < until && waits.size() < players.size();) {
        for (size_t k = 0; k < players.size(); k++) {
            players[k]->pump(0);
            typeonlinemsg m;
            if (!paired[k] && players[k]->take({online_match}, &m)) {
                paired[k] = true;
                waits.push_back(ms(asked[k], steady::now()));
            }
        }
        // The clients are looked at about once a millisecond, which is also how fine the waits
        // are.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    printf("pairing: 20 players (ratings about 1500 +- 300) queued at once: %zu paired, median "
           "wait %.0f ms, slowest %.0f ms (goal: median <= 2 s)\n",
           waits.size(), percentile(waits, 0.5), percentile(waits, 1));
    server.stop();
}

// ---- matches relayed at once ----

struct side {
    onlineclient *client = nullptr;
    // match counts the matches that were really made, from 0, and is not the server's id. board is
    // 0 or 1: play() finds the opponent with board ^ 1.
    int match = 0, board = 0;
    uint8_t number = 0;
    uint32_t sent = 0; // frames sent
    double phase = 0;  // ms into each frame where this side sends: clients keep no common beat
};

// One for each thread, so the threads count without locks; matches() adds them up after joining
// them.
struct threadfigures {
    std::vector<double> latencies;
    uint64_t sent = 0, received = 0;
};

// The clients of one thread: their own ENet host, serviced here.
void play(std::vector<side> *sides, ENetHost *host, std::vector<steady::time_point> *sendtimes,
          uint32_t frames, steady::time_point began, threadfigures *out) {
    const double framems = 1000.0 / 70;
    std::vector<uint8_t> bytes;
    for (;;) {
        steady::time_point now = steady::now();
        const double elapsed = ms(began, now);
        // One frame beyond the last, since a phase of up to one frame delays the last send by as
        // much.
        if (elapsed >= frames * framems + framems) break;
        for (side &s : *sides) {
            const double due = (elapsed - s.phase) / framems;
            // Sends each frame that has come due, so a late pass catches up. With phase 5 ms and
            // 40 ms elapsed, due is 35 / 14.29 = 2.45, and frames 0, 1 and 2 will have been sent.
            // due >= 0 comes first because a negative double must not be converted to unsigned.
            while (due >= 0 && s.sent <= (uint32_t)due && s.sent < frames) {
                typeinputs in;
                in.match = s.number;
                in.have = 0;
                in.frame = s.sent + 1;
                in.lag = 0;
                // One frame a message, from s.sent up to s.sent + 1. The receiver gets the frame
                // back as through - 1 to look up the send time.
                in.from = s.sent;
                in.through = s.sent + 1;
                // A new input entry each half second: value 160 at frames 0, 70, 140, and 32 at
                // 35, 105. The messages between carry no entry.
                if (s.sent % 35 == 0)
                    in.bytes.push_back({s.sent, (uint8_t)(s.sent % 70 ? 32 : 160)});
                typeonlinemsg m;
                m.kind = online_game;
                // The send time goes into a table with a row of frames for each side. With 700
                // frames, match 3, board 1, frame 5 is at (3 * 2 + 1) * 700 + 5 = 4905. It is
                // stamped before the send, so the client's own sending counts as latency.
                m.payload = netmsg_writeinputs(in);
                (*sendtimes)[((size_t)s.match * 2 + (size_t)s.board) * frames + s.sent] =
                    steady::now();
                s.client->send(m, false);
                s.sent++;
                out->sent++;
            }
        }
        ENetEvent e;
        while (enet_host_service(host, &e, 0) > 0) {
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            const uint8_t *d = e.packet->data;
            // During play the peer's data is a side, not the client it was during login.
            side *s = (side *)e.peer->data;
            typeonlinemsg m;
            std::string why;
            typenetmessage n;
            // The bounds on through keep the table lookup inside the sender's row: 0 would land
            // before it, and more than frames would run into the next row.
            if (s != nullptr && online_read(d, e.packet->dataLength, &m, &why) &&
                m.kind == online_game &&
                netmsg_read(m.payload.data(), m.payload.size(), &n, &why) &&
                n.kind == netmsg_inputs && n.inputs.through > 0 && n.inputs.through <= frames) {
                // The receiver is board s->board, so the sender's row is the other one. Match 3,
                // board 1 receiving through 6 reads (3 * 2 + 0) * 700 + 5 = 4205.
                size_t other =
                    ((size_t)s->match * 2 + (size_t)(s->board ^ 1)) * frames + n.inputs.through - 1;
                out->latencies.push_back(ms((*sendtimes)[other], steady::now()));
                out->received++;
            }
            // ENet hands a received packet over to the caller, so it is freed whether or not it
            // was counted.
            enet_packet_destroy(e.packet);
        }
        enet_host_flush(host);
        // A message that arrives during this sleep is noticed only after it, so the pause is part
        // of the measured latency.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void matches(int count, int seconds, int threads) {
    tempdir state;
    serverprocess server;
    std::string error;
    if (!server.start(program, state.dir.string(), serverargs(), &error)) {
        printf("matches: %s\n", error.c_str());
        return;
    }
    // Taken before a client connects: the base for the memory per match.
    const long rssidle = rsskb(server.pid);
    const uint64_t hash = testdatahash(datadir);
    std::vector<ENetHost *> hosts(threads);
    // Clients are dealt out by k % threads, and the division rounds down, so the 2 extra peers
    // cover the remainder: 1000 clients on 3 threads put up to 334 on a host with room for 335.
    for (ENetHost *&h : hosts) h = onlinehost((size_t)(2 * count / threads + 2));
    std::vector<std::unique_ptr<onlineclient>> clients;
    for (int k = 0; k < 2 * count; k++) clients.push_back(std::make_unique<onlineclient>());
    // Connections and logins, a hundred at a time; each shared host serviced by hand here.
    auto serviceall = [&](int waitms) {
        // Servicing a host brings events for all its clients, so each one is passed to the client
        // its peer's data names. After the first event the wait drops to 0; while nothing arrives,
        // each host in turn may wait waitms.
        for (ENetHost *h : hosts) {
            ENetEvent e;
            while (enet_host_service(h, &e, (enet_uint32)waitms) > 0) {
                onlineclient *c = e.peer->data != nullptr ? (onlineclient *)e.peer->data : nullptr;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (c != nullptr) c->deliver(e.packet->data, e.packet->dataLength, e.channelID);
                    enet_packet_destroy(e.packet);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && c != nullptr) {
                    c->closed = true;
                }
                waitms = 0;
            }
        }
    };
    auto waitfor = [&](onlineclient &c, onlinekind kind, typeonlinemsg *m) {
        // The sleeps alone add up to half a second before it gives up. A refusal ends the wait at
        // once and returns false, with the refusal left in m.
        for (int k = 0; k < 5000; k++) {
            if (c.take({kind, online_refuse}, m)) return m->kind == kind;
            serviceall(0);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };
    for (int k = 0; k < 2 * count; k++) clients[k]->connect(server.port, 0, hosts[k % threads]);
    auto connected = [&] {
        int n = 0;
        for (auto &c : clients)
            n += c->peer != nullptr && c->peer->state == ENET_PEER_STATE_CONNECTED;
        return n;
    };
    for (int k = 0; k < 2000 && connected() < 2 * count; k++) serviceall(5);
    // As the server's peers are, the clients' are not throttled: a message is sent or lost on
    // the wire, never held back by ENet.
    for (auto &c : clients)
        if (c->peer != nullptr)
            enet_peer_throttle_configure(c->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                         ENET_PEER_PACKET_THROTTLE_SCALE, 0);
    // The login runs in three passes over all clients (hello, proof, welcome), so the server works
    // on many at once and the waiting overlaps.
    int in = 0;
    for (int k = 0; k < 2 * count; k++) {
        onlineclient &c = *clients[k];
        typeonlinemsg h;
        h.kind = online_hello;
        h.program = SPELLSTACK_VERSION;
        h.datahash = hash;
        memcpy(h.key, c.publickey, 32);
        c.send(h);
    }
    for (int k = 0; k < 2 * count; k++) {
        onlineclient &c = *clients[k];
        typeonlinemsg ch;
        // A client with no challenge sends no proof; the welcome pass then reports it as not in.
        if (!waitfor(c, online_challengeme, &ch)) continue;
        typeonlinemsg p;
        p.kind = online_proof;
        // The signature over the server's nonce shows that the client holds the secret key of the
        // public key it sent in its hello.
        std::vector<uint8_t> words = online_signed(ch.nonce);
        crypto_sign_detached(p.signature, nullptr, words.data(), words.size(), c.secretkey);
        p.name = "Load" + std::to_string(k);
        c.send(p);
    }
    for (int k = 0; k < 2 * count; k++) {
        typeonlinemsg w;
        if (waitfor(*clients[k], online_welcome, &w)) {
            in++;
        } else {
            fprintf(stderr, "serverload: client %d is not in (%s)\n", k,
                    clients[k]->refusal.empty() ? "no answer" : clients[k]->refusal.c_str());
        }
    }
    const long rssconnected = rsskb(server.pid);
    // Pairs in rooms: the even client makes one, the odd one joins it.
    std::vector<std::vector<side>> sides(threads);
    std::mt19937 beat(70);
    int made = 0;
    for (int m = 0; m < count; m++) {
        onlineclient &a = *clients[2 * m], &b = *clients[2 * m + 1];
        typeonlinemsg c, r, ma, mb, g;
        c.kind = online_create;
        a.send(c);
        // A pair that fails at any step is skipped. made grows only for complete ones, so match
        // indexes have no gaps and the table of send times can be sized by made.
        if (!waitfor(a, online_room, &r)) continue;
        c.kind = online_join;
        c.text = r.text;
        b.send(c);
        if (!waitfor(a, online_match, &ma) || !waitfor(b, online_match, &mb)) continue;
        // Takes a game message for each side, if one comes, before answering that it is ready; the
        // result is not needed.
        waitfor(a, online_game, &g);
        waitfor(b, online_game, &g);
        // Folds the id into 1 to 255, never 0: id 254 gives 255 and id 255 gives 1. Both sides'
        // messages must carry the same number.
        uint8_t number = (uint8_t)(ma.id % 255 + 1);
        typeonlinemsg ready;
        ready.kind = online_game;
        ready.payload = netmsg_writeshort(netmsg_ready, number);
        a.send(ready);
        b.send(ready);
        std::uniform_real_distribution<double> phase(0, 1000.0 / 70);
        side sa{&a, made, ma.side, number, 0, phase(beat)},
            sb{&b, made, mb.side, number, 0, phase(beat)};
        // The same k % threads as when connecting, so a side is played by the thread that services
        // its host. An ENet host must not be used from two threads at once.
        sides[(2 * m) % threads].push_back(sa);
        sides[(2 * m + 1) % threads].push_back(sb);
        made++;
    }
    // Lets the ready messages out and early traffic in before the clock starts. This is the last
    // use of serviceall: it takes a peer's data for a client, and from the next step on it is a
    // side. The side lists must not grow after that either, as the peers point into them.
    for (int k = 0; k < 100; k++) serviceall(1);
    // Each side's peer now points at its side record, for the playing threads.
    for (auto &list : sides)
        for (side &s : list) s.client->peer->data = &s;
    const uint32_t frames = (uint32_t)seconds * 70;
    // Full size before the threads start, so it never moves under them; 500 matches of 10 s take
    // 700000 entries. Each entry is written once, by its sender.
    std::vector<steady::time_point> sendtimes((size_t)made * 2 * frames);
    std::vector<threadfigures> figures(threads);
    std::vector<std::thread> running;
    // One start time for all threads, so the sides' phases are offsets from the same beat.
    steady::time_point began = steady::now();
    long rssplaying = 0;
    const double cpubefore = cpuseconds(server.pid);
    for (int t = 0; t < threads; t++)
        running.emplace_back(play, &sides[t], hosts[t], &sendtimes, frames, began, &figures[t]);
    // Half of the playing time, so that the memory is read while the matches are under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
    rssplaying = rsskb(server.pid);
    for (std::thread &t : running) t.join();
    const double cpu = cpuseconds(server.pid) - cpubefore;
    printf("matches: the server received %.0f messages and relayed %.0f inputs messages\n",
           metric(server.port, "spellstack_messages_received_total"),
           metric(server.port, "spellstack_relayed_total"));
    std::vector<double> all;
    // Loss is worked out over all sides together: 700000 sent and 699300 received is 0.10 %. The
    // min in the print keeps the unsigned subtraction from wrapping if more were received than
    // sent.
    uint64_t sent = 0, received = 0;
    for (threadfigures &f : figures) {
        all.insert(all.end(), f.latencies.begin(), f.latencies.end());
        sent += f.sent;
        received += f.received;
    }
    printf("matches: %d relayed at once (%d clients in), %d s at 70 inputs messages a second a "
           "side: %llu sent, %llu received (%.2f %% lost)\n",
           made, in, seconds, (unsigned long long)sent, (unsigned long long)received,
           sent > 0 ? 100.0 * (double)(sent - std::min(sent, received)) / (double)sent : 0.0);
    printf("matches: relay latency, a side's send to the other side's receipt: median %.3f ms, "
           "p99 %.3f ms, p99.9 %.3f ms (goal: p99 <= 2 ms)\n",
           percentile(all, 0.5), percentile(all, 0.99), percentile(all, 0.999));
    printf("matches: the server's CPU time while they played: %.2f s of %d s (%.0f %% of a "
           "core)\n",
           cpu, seconds, 100 * cpu / seconds);
    // Measured from the idle figure, so a match's share includes its two connections: 20000 KB
    // idle and 52000 KB playing with 500 matches is 64 KB each.
    printf("matches: server memory: %ld KB idle, %ld KB with %d clients in, %ld KB playing: "
           "%.1f KB a match (goal <= 64 KB)\n",
           rssidle, rssconnected, in, rssplaying,
           made > 0 ? (double)(rssplaying - rssidle) / made : 0.0);
    for (auto &list : sides)
        for (side &s : list) s.client->peer->data = nullptr;
    // The clients hold peers that live in the hosts' memory, so they go before the hosts.
    clients.clear();
    for (ENetHost *h : hosts) enet_host_destroy(h);
    server.stop();
}

} // namespace

int main(int argc, char **argv) {
    bool dostartup = false, dopairing = false;
    int count = 0, seconds = 10, threads = 4;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        // Takes the next argument and steps over it; a missing one reads as empty, which atoi
        // makes 0, so a bare --seconds becomes 1.
        auto value = [&]() -> std::string { return k + 1 < argc ? argv[++k] : ""; };
        if (a == "--startup")
            dostartup = true;
        else if (a == "--pairing")
            dopairing = true;
        else if (a == "--matches")
            count = std::atoi(value().c_str());
        else if (a == "--seconds")
            seconds = std::clamp(std::atoi(value().c_str()), 1, 120);
        else if (a == "--threads")
            threads = std::clamp(std::atoi(value().c_str()), 1, 16);
        else if (a == "--data")
            datadir = value();
        else if (a == "--server")
            program = value();
        else {
            fprintf(stderr, "usage: serverload [--startup] [--pairing] [--matches N] "
                            "[--seconds S] [--threads T] [--data DIR] [--server PROGRAM]\n");
            return 2;
        }
    }
    // A count of 0 means not asked for, so --matches 0 alone also runs all three.
    if (!dostartup && !dopairing && count == 0) {
        dostartup = dopairing = true;
        count = 500;
    }
    // 1900 matches need 3800 connections, which stays below the server's limit set in
    // serverargs().
    count = std::clamp(count, 0, 1900);
    // Keys and signatures need libsodium ready, and the hosts need ENet. The measurements then run
    // one after another, so that none adds load to another.
    if (sodium_init() < 0) return 1;
    enet_initialize();
    if (dostartup) startup();
    if (dopairing) pairing();
    if (count > 0) matches(count, seconds, threads);
    return 0;
}
