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
#include "game/netstart.h"
#include "server/starts.h"
#include "server/verify.h"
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

// A start of nothing but both boards' keys: what the server checks a side's key bytes against.
typematchstart boardkeyed(void) {
    typematchstart start{};
    for (int side = 0; side < 2; side++)
        memcpy(start.board[side].keys, netmsg_boardkeys[side], sizeof start.board[side].keys);
    return start;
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
// its network message read, the inputs kept (the bytes go on as they came).
static void BM_ServerInputsWork(benchmark::State &state) {
    const typematchstart start = boardkeyed();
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
        benchmark::DoNotOptimize(live_record(live, 0, n.inputs));
        frame = (frame + 2) % (5 * 60 * 70);
        if (frame == 0) live->seats[0] = typeseat();
    }
    live_remove(1);
}
BENCHMARK(BM_ServerInputsWork)->Unit(benchmark::kNanosecond);

// The inputs of a whole 5-minute match on both sides kept as relayed (a key byte every 10
// frames a side, more than a busy player presses), and what they take.
static void BM_ServerMatchRecord5Minutes(benchmark::State &state) {
    const typematchstart start = boardkeyed();
    size_t bytes = 0;
    for (auto _ : state) {
        typelive *live = live_add(2, matchkind_ranked, start);
        for (uint32_t f = 0; f < 5 * 60 * 70; f += 2)
            for (int side = 0; side < 2; side++) {
                typeinputs in = inputsof(live->number, f, f + 2);
                in.bytes.clear();
                if (f % 10 == 0) in.bytes.push_back({f, netmsg_boardkeys[side][f / 10 % 11]});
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

// ---- the server's own play of a match, and a spectator's catch-up ----

namespace {

constexpr uint32_t fiveminutes = 5 * 60 * 70;

// The game started in this program (as the server starts it), and a match of at least five
// minutes the server could be asked to play: the CPU on both boards (whose planning is the
// heaviest part of a frame) from the first seed that lasts that long, its inputs held through
// its end (the CPU's boards send no key byte). Two CPUs end a match of the two players' rules
// sooner; on level 2 of "levels.lvl" (a host's --level) they play past five minutes.
struct longmatch {
    std::unique_ptr<scratchdir> home;
    typeverifyjob job;
    uint32_t frames = 0;
    bool ok = false;
    longmatch() {
        home = std::make_unique<scratchdir>("benchverify");
        std::string error;
        if (!starts_init(SPELLSTACK_TEST_DATADIR, home->dir.string(), &error)) return;
        const uint8_t cpus[2] = {0, 0};
        for (uint32_t seed = 1; seed < 200 && frames < fiveminutes; seed++) {
            job.held = typenetheld();
            job.held.start = netstart_make(2, cpus, seed);
            job.held.through[0] = job.held.through[1] = 4 * fiveminutes;
            const typeverified v = verify_play(job);
            if (v.over) frames = v.frames;
        }
        ok = frames >= fiveminutes;
    }
};

longmatch &thematch(void) {
    static longmatch m;
    return m;
}

} // namespace

// The server's verification of a match of five minutes or more: its start and both sides' inputs
// played through the match driver, the replay file made.
static void BM_ServerVerify5Minutes(benchmark::State &state) {
    longmatch &m = thematch();
    if (!m.ok) {
        state.SkipWithError("no match of five minutes was found");
        return;
    }
    for (auto _ : state) {
        typeverified v = verify_play(m.job);
        benchmark::DoNotOptimize(v);
    }
    state.counters["frames"] = (double)m.frames;
    state.counters["minutes"] = m.frames / 70.0 / 60;
}
BENCHMARK(BM_ServerVerify5Minutes)->Unit(benchmark::kMillisecond);

// A spectator of a five-minute match in progress, from asking to watch to holding the start and
// both sides' inputs so far (the feed through the server on loopback, to its "caught up"):
// both sides sent 5 minutes of inputs, a key byte every 10 frames. The watcher then plays those
// frames unseen, as BM_ServerVerify5Minutes plays a match: the two together are the time to be
// in sync.
static void BM_SpectatorFeed5Minutes(benchmark::State &state) {
    static relaypair pair;
    static onlineclient watcher;
    static bool ready = false;
    if (!pair.ok) {
        state.SkipWithError("the server or its match did not start");
        return;
    }
    if (!ready) {
        if (!watcher.connect(pair.server.port) ||
            !watcher.login("BenchW", nullptr, 3000, testdatahash(SPELLSTACK_TEST_DATADIR))) {
            state.SkipWithError("the watcher did not get in");
            return;
        }
        for (uint32_t from = 0; from < fiveminutes; from += 200)
            for (onlineclient *c : {&pair.a, &pair.b}) {
                typeinputs in = inputsof(pair.number, from, from + 200);
                in.bytes.clear();
                const int side = c == &pair.a ? 0 : 1;
                for (uint32_t f = from; f < from + 200; f += 10)
                    in.bytes.push_back({f, netmsg_boardkeys[side][f / 10 % 11]});
                typeonlinemsg m;
                m.kind = online_game;
                m.payload = netmsg_writeinputs(in);
                c->send(m, true);
                c->pump(0);
            }
        pair.a.pump(300);
        pair.b.pump(300);
        ready = true;
    }
    size_t feeds = 0;
    for (auto _ : state) {
        typeonlinemsg w, got;
        w.kind = online_watch;
        w.name = "BenchA";
        watcher.send(w);
        feeds = 0;
        while (watcher.wait({online_feed, online_caughtup}, &got, 5000) &&
               got.kind != online_caughtup)
            feeds++;
        state.PauseTiming();
        typeonlinemsg e;
        e.kind = online_leave;
        watcher.send(e);
        watcher.inbox.clear();
        pair.a.inbox.clear();
        pair.b.inbox.clear();
        state.ResumeTiming();
    }
    state.counters["messages"] = (double)feeds;
}
BENCHMARK(BM_SpectatorFeed5Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();
