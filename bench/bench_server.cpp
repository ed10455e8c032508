// spellstack-server's figures that one process can time: the relay of an inputs message through
// a running server (one side's send to the other side's receipt, loopback), the start to
// accepting connections, the work the server does for each relayed message, the record of a
// 5-minute match's inputs (and its memory), a Glicko-2 update, and one pairing pass of the
// queue. serverload (tools/serverload) measures the server under the load of many matches.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "game/netmessage.h"
#include "game/onlinemsg.h"
#include "server/live.h"
#include "server/rating.h"
#include "server/store.h"
#include "support/kit.h"
#include "support/server/client.h"

namespace {

typeinputs inputsof(uint8_t match, uint32_t from, uint32_t through) {
    typeinputs in;
    in.match = match;
    in.have = from;
    in.frame = through;
    in.lag = 0;
    in.from = from;
    in.through = through;
    if (from % 35 == 0) in.bytes.push_back({from, 32});
    return in;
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
        ok = write(s, q, sizeof q - 1) == (ssize_t)(sizeof q - 1) && read(s, b, sizeof b) > 0;
    }
    close(s);
    return ok;
}

// A server with two clients in a room match, set up once.
struct relaypair {
    std::unique_ptr<scratchdir> state;
    serverprocess server;
    onlineclient a, b;
    uint8_t number = 0;
    bool ok = false;
    relaypair() {
        state = std::make_unique<scratchdir>("benchserver");
        std::string why;
        uint64_t hash = testdatahash(SPELLSTACK_TEST_DATADIR);
        if (!server.start(SPELLSTACK_TEST_SERVER, state->dir.string(),
                          {"--data", SPELLSTACK_TEST_DATADIR, "--rate", "100000"}, &why) ||
            !a.connect(server.port) || !a.login("BenchA", nullptr, 3000, hash) ||
            !b.connect(server.port) || !b.login("BenchB", nullptr, 3000, hash))
            return;
        typeonlinemsg m, r, ma, mb, g;
        m.kind = online_create;
        a.send(m);
        if (!a.wait({online_room}, &r)) return;
        m.kind = online_join;
        m.text = r.text;
        b.send(m);
        if (!a.wait({online_match}, &ma) || !b.wait({online_match}, &mb)) return;
        number = (uint8_t)(ma.id % 255 + 1);
        for (onlineclient *c : {&a, &b}) {
            typeonlinemsg ready;
            ready.kind = online_game;
            ready.payload = netmsg_writeshort(netmsg_ready, number);
            c->send(ready);
            c->wait({online_game}, &g);
        }
        a.pump(50);
        b.pump(50);
        ok = true;
    }
};

} // namespace

// One inputs message from a side through the server to the other side, as the rollback sends
// them (unreliable), one at a time.
static void BM_ServerRelay(benchmark::State &state) {
    static relaypair pair;
    if (!pair.ok) {
        state.SkipWithError("the server or its match did not start");
        return;
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        typeonlinemsg m;
        m.kind = online_game;
        m.payload = netmsg_writeinputs(inputsof(pair.number, frame, frame + 1));
        frame++;
        pair.a.send(m, false);
        typeonlinemsg got;
        bool arrived = false;
        while (!arrived) {
            ENetEvent e;
            if (enet_host_service(pair.b.host, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
                arrived = true;
                enet_packet_destroy(e.packet);
            }
        }
        pair.a.pump(0);
    }
}
BENCHMARK(BM_ServerRelay)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The server's start to accepting connections: SQLite, a fresh state directory.
static void BM_ServerStartup(benchmark::State &state) {
    for (auto _ : state) {
        scratchdir dir("benchstartup");
        uint16_t port = freeloopbackport();
        std::string statedir = dir.dir.string(), portname = std::to_string(port);
        const char *argv[] = {SPELLSTACK_TEST_SERVER, "--state", statedir.c_str(),        "--port",
                              portname.c_str(),       "--data",  SPELLSTACK_TEST_DATADIR, nullptr};
        auto began = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            if (freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
            execv(argv[0], (char **)argv);
            _exit(127);
        }
        while (!httpanswers(port) &&
               std::chrono::steady_clock::now() - began < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_ServerStartup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

// What the server does with each relayed inputs message but the sending: the game message read,
// its network message read, the inputs kept, the envelope written again.
static void BM_ServerInputsWork(benchmark::State &state) {
    typematchstart start{};
    typelive *live = live_add(1, matchkind_room, start);
    uint32_t frame = 0;
    for (auto _ : state) {
        typeonlinemsg m;
        m.kind = online_game;
        m.payload = netmsg_writeinputs(inputsof(live->number, frame, frame + 2));
        std::vector<uint8_t> bytes = online_write(m);
        typeonlinemsg read;
        typenetmessage n;
        std::string why;
        online_read(bytes.data(), bytes.size(), &read, &why);
        netmsg_read(read.payload.data(), read.payload.size(), &n, &why);
        live_record(live, 0, n.inputs);
        std::vector<uint8_t> out = online_write(read);
        benchmark::DoNotOptimize(out);
        frame = (frame + 2) % (5 * 60 * 70);
        if (frame == 0) live->seats[0] = typeseat();
    }
    live_remove(1);
}
BENCHMARK(BM_ServerInputsWork)->Unit(benchmark::kNanosecond);

// The inputs of a whole 5-minute match on both sides kept as relayed (a key byte every 10
// frames a side, more than a busy player presses), and what they take.
static void BM_ServerMatchRecord5Minutes(benchmark::State &state) {
    typematchstart start{};
    size_t bytes = 0;
    for (auto _ : state) {
        typelive *live = live_add(2, matchkind_ranked, start);
        for (uint32_t f = 0; f < 5 * 60 * 70; f += 2)
            for (int side = 0; side < 2; side++) {
                typeinputs in = inputsof(live->number, f, f + 2);
                in.bytes.clear();
                if (f % 10 == 0) in.bytes.push_back({f, (uint8_t)(30 + side)});
                live_record(live, side, in);
            }
        bytes =
            sizeof(typelive) + live->seats[0].inputs.capacity() + live->seats[1].inputs.capacity();
        live_remove(2);
    }
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK(BM_ServerMatchRecord5Minutes)->Unit(benchmark::kMicrosecond);

static void BM_Glicko2Update(benchmark::State &state) {
    typerating a{1623, 80, 0.06}, b{1588, 120, 0.059};
    for (auto _ : state) {
        typerating after = rating_update(a, {{b, 1}});
        benchmark::DoNotOptimize(after);
    }
}
BENCHMARK(BM_Glicko2Update)->Unit(benchmark::kNanosecond);

// One pairing pass of a queue of 20 players of a spread of ratings (SQLite), the queue filled
// again each time.
static void BM_QueuePairing20(benchmark::State &state) {
    scratchdir dir("benchqueue");
    std::string error;
    if (!store_open("", dir.dir.string(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int64_t now = 1000000;
    int64_t server = store_addserver("127.0.0.1:1", now);
    std::vector<int64_t> players;
    for (int k = 0; k < 20; k++) players.push_back(store_addplayer("k" + std::to_string(k), 1));
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 20; k++)
            store_enqueue(players[k], 1100 + 40 * k + (k % 3) * 7, now - 500, server);
        store_heartbeat(server, now);
        state.ResumeTiming();
        made = store_pair(now).size();
        now += 1000;
    }
    state.counters["pairs"] = (double)made;
    store_close();
}
BENCHMARK(BM_QueuePairing20)->Unit(benchmark::kMicrosecond);
