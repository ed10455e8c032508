// Network play: the snapshot of a match round-trips; two programs play a whole match over the
// loopback address, and again through a relay that delays, drops and reorders packets, and both
// sides end with the same per-frame state hashes, the same record and the same result, which
// are those of the record replayed as a local match; two CPUs play each other unattended; a side
// with other game data is refused with a message saying so; a player who leaves is told. The
// link holds against what a network or a stranger does to datagrams: one too long, damaged
// ones, the first steps of the connection lost, a blackout shorter than the timeout; a side
// stopped by a signal tells the other, a second guest is told the game is full, and both sides
// show one round trip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/keyboard.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/gameplay.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/netmessage.h"
#include "game/replayfile.h"
#include "game/snapshot.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "support/kit.h"
#include "support/relay.h"
#include "support/port.h"

#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// A piece every 40 frames, taken to the board's left edge, then k % 7 columns right, turned
// k % 3 times and dropped; now and then a spell. Both players build up their boards, with
// chains, until one of them loses.
std::string busyscript(const char *const keys[3], const char *drop, const char *spell, int first) {
    std::string s;
    auto tap = [&](int f, const char *key) { s += std::to_string(f) + " tap " + key + "\n"; };
    for (int f = first, k = 0; f < 9000; f += 40, k++) {
        int t = f;
        for (int n = 0; n < 4; n++, t += 2) tap(t, keys[0]);
        for (int n = 0; n < k % 7; n++, t += 2) tap(t, keys[1]);
        for (int n = 0; n < k % 3; n++, t += 2) tap(t, keys[2]);
        tap(t + 2, drop);
        if (k % 9 == 8) tap(t + 5, spell);
    }
    return s;
}

// Left, right, turn: each board's keys as its side's player has them in "config.ini".
const char *const leftkeys[3] = {"a", "d", "w"};
const char *const rightkeys[3] = {"Left", "Right", "Up"};

struct sideresult {
    runresult run;
    std::string hashes;       // --hash-ticks
    std::vector<uint8_t> rec; // --match-file, a replay file, its date made one for both sides
};

// A replay file's bytes as they would be with one date for all; empty when it does not read.
std::vector<uint8_t> undated(const std::vector<uint8_t> &file) {
    typereplay r;
    if (!replay_decode(file.data(), file.size(), &r).empty()) return {};
    r.date = {2000, 1, 1, 0, 0, 0};
    return replay_encode(r);
}

struct netmatch {
    sideresult host, guest;
};

class Net : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
    }

    // One side's run: its home, its outputs in their own directory.
    sideresult runside(const std::string &who, std::vector<std::string> args,
                       const std::string &script) {
        // A side that hangs is stopped: no network test waits for ever.
        constexpr double limit = 120;
        fs::path dir = scratch.dir / who;
        fs::create_directories(dir / "home");
        if (!script.empty()) {
            writefile(dir / "script.txt", script);
            args.insert(args.end(), {"--script", (dir / "script.txt").string()});
        }
        args.insert(args.end(), {"--hash-ticks", (dir / "ticks.txt").string(), "--match-file",
                                 (dir / "match.rec").string(), "--name", who});
        sideresult r;
        r.run = rungame(dir / "home", args, dir, limit);
        r.hashes = readfile(dir / "ticks.txt");
        r.rec = undated(readbytes(dir / "match.rec"));
        return r;
    }

    // The host and the guest side by side; the guest reaches the host at `port` (a relay's, or
    // the host's own when 0).
    netmatch play(std::vector<std::string> hostargs, const std::string &hostscript,
                  std::vector<std::string> guestargs, const std::string &guestscript,
                  uint16_t hostport, uint16_t port = 0) {
        netmatch m;
        hostargs.insert(hostargs.begin(), {"--host", std::to_string(hostport)});
        guestargs.insert(guestargs.begin(),
                         {"--join", "127.0.0.1:" + std::to_string(port != 0 ? port : hostport)});
        std::thread host([&] { m.host = runside("host", hostargs, hostscript); });
        std::this_thread::sleep_for(milliseconds(150));
        m.guest = runside("guest", guestargs, guestscript);
        host.join();
        return m;
    }

    // The record replayed as a local match: the state hash of each of its frames, its result.
    std::string replaylocally(const std::vector<uint8_t> &bytes, int16_t *result) {
        typereplay replay;
        EXPECT_EQ(replay_decode(bytes.data(), bytes.size(), &replay), "");
        const typematchrecord &record = replay.record;
        fs::create_directories(scratch.dir / "replay");
        EXPECT_TRUE(startheadless(
            {"--data", SPELLSTACK_TEST_DATADIR, "--home", (scratch.dir / "replay").string()}));
        initall();
        std::string text;
        match_begin(&record.start);
        size_t next = 0;
        for (uint32_t frame = 0; match_playframe(&record, &next); frame++) {
            char line[40];
            snprintf(line, sizeof line, "%u %016llx\n", frame, (unsigned long long)match_hash());
            text += line;
        }
        *result = match_end();
        endgraphx();
        kbend();
        host_testreset();
        return text;
    }

    scratchdir scratch{"net"};
};

// The number in "<n> rollbacks" of a side's account of its match.
long rollbacks(const std::string &err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("(\\d+) rollbacks"))) return -1;
    return std::stol(m[1]);
}

TEST_F(Net, AWholeMatchOnLoopbackAndThroughALossyRelayIsTheLocalReplay) {
    const std::string hostscript = "0 clock 4242\n" + busyscript(leftkeys, "Space", "2", 30);
    const std::string guestscript = busyscript(rightkeys, "Ctrl", "Insert", 35);

    netmatch direct = play({}, hostscript, {}, guestscript, freeloopbackport());
    for (const sideresult *s : {&direct.host, &direct.guest}) {
        EXPECT_EQ(s->run.status, 0) << s->run.err;
        EXPECT_NE(s->run.err.find("network match"), std::string::npos) << s->run.err;
    }
    ASSERT_FALSE(direct.host.hashes.empty()) << direct.host.run.err;
    EXPECT_EQ(direct.host.hashes, direct.guest.hashes) << "the two sides' frames differ";
    ASSERT_EQ(direct.host.rec, direct.guest.rec) << "the two sides' records differ";

    int16_t result = -1;
    std::string local = replaylocally(direct.host.rec, &result);
    EXPECT_EQ(local, direct.host.hashes) << "the local replay's frames differ from the match's";
    EXPECT_NE(result, 0) << "the match was not played to its result";
    typereplay replay;
    ASSERT_EQ(replay_decode(direct.host.rec.data(), direct.host.rec.size(), &replay), "");
    const typematchrecord &record = replay.record;
    EXPECT_EQ(record.result, result);
    EXPECT_GT(record.inputs.size(), 100u) << "both players' keys are in the record";
    // Each side keeps the match among its replays too, the same record.
    for (const char *who : {"host", "guest"}) {
        SCOPED_TRACE(who);
        const std::vector<uint8_t> file =
            readbytes(scratch.dir / who / "home" / "replays" / "00000001.rpl");
        typereplay kept;
        ASSERT_EQ(replay_decode(file.data(), file.size(), &kept), "");
        EXPECT_EQ(kept.mode, replay_network);
        EXPECT_EQ(kept.record.frames, record.frames);
        EXPECT_EQ(kept.record.result, record.result);
        ASSERT_EQ(kept.record.inputs.size(), record.inputs.size());
        for (size_t k = 0; k < record.inputs.size(); k++)
            EXPECT_TRUE(kept.record.inputs[k].frame == record.inputs[k].frame &&
                        kept.record.inputs[k].byte == record.inputs[k].byte);
    }

    // 80 +- 20 ms each way, one packet in twenty lost: the same match to the last frame (the
    // scripts' keys fall on the same frames, wherever the network held them).
    const uint16_t hostport = freeloopbackport();
    relay link(hostport, 80, 20, 0.05);
    netmatch relayed = play({}, hostscript, {}, guestscript, hostport, link.port());
    EXPECT_EQ(relayed.host.run.status, 0) << relayed.host.run.err;
    EXPECT_EQ(relayed.guest.run.status, 0) << relayed.guest.run.err;
    EXPECT_EQ(relayed.host.hashes, direct.host.hashes);
    EXPECT_EQ(relayed.guest.hashes, direct.host.hashes);
    EXPECT_EQ(relayed.host.rec, direct.host.rec);
    EXPECT_EQ(relayed.guest.rec, direct.host.rec);
    EXPECT_GT(link.dropped, 0);
    EXPECT_GT(link.overtaken, 0) << "the relay reordered nothing";
    EXPECT_GT(rollbacks(relayed.host.run.err), 0) << relayed.host.run.err;
    printf("%s%s%s%s", direct.host.run.err.c_str(), direct.guest.run.err.c_str(),
           relayed.host.run.err.c_str(), relayed.guest.run.err.c_str());
    EXPECT_GT(rollbacks(relayed.guest.run.err), 0) << relayed.guest.run.err;
}

TEST_F(Net, TwoCpusPlayEachOtherUnattendedAndPrintTheSameResult) {
    netmatch m =
        play({"--match", "cpu"}, "0 clock 77\n", {"--match", "cpu"}, "", freeloopbackport());
    EXPECT_EQ(m.host.run.status, 0) << m.host.run.err;
    EXPECT_EQ(m.guest.run.status, 0) << m.guest.run.err;
    EXPECT_TRUE(
        std::regex_match(m.host.run.out, std::regex("demo: winner (left|right), scores \\d+ \\d+, "
                                                    "ticks \\d+\n")))
        << m.host.run.out;
    EXPECT_EQ(m.host.run.out, m.guest.run.out);
    EXPECT_EQ(m.host.hashes, m.guest.hashes);
}

TEST_F(Net, ASideWithOtherGameDataIsRefusedWithWhatDiffers) {
    fs::create_directories(scratch.dir / "guest" / "home");
    std::vector<uint8_t> levels = readbytes(fs::path(SPELLSTACK_TEST_DATADIR) / "2players.lvl");
    ASSERT_FALSE(levels.empty());
    levels[0] ^= 1; // another descent speed
    writefile(scratch.dir / "guest" / "home" / "2players.lvl", levels);
    netmatch m = play({"--match", "cpu"}, "", {"--match", "cpu"}, "", freeloopbackport());
    for (const sideresult *s : {&m.host, &m.guest}) {
        EXPECT_EQ(s->run.status, 1);
        EXPECT_NE(s->run.err.find("the game data differ"), std::string::npos) << s->run.err;
        EXPECT_EQ(s->run.out, "") << "no match was played";
    }
}

TEST_F(Net, APlayerWhoLeavesEndsTheMatchAndTheOtherSideIsTold) {
    netmatch m =
        play({"--match", "cpu"}, "", {},
             busyscript(rightkeys, "Ctrl", "Home", 30) + "400 tap Esc\n", freeloopbackport());
    EXPECT_EQ(m.guest.run.status, 0) << m.guest.run.err;
    EXPECT_NE(m.host.run.err.find("the other player left"), std::string::npos) << m.host.run.err;
    EXPECT_EQ(m.host.run.out, "") << "no result is printed for a match left early";
    EXPECT_EQ(m.host.hashes.substr(0, 200), m.guest.hashes.substr(0, 200));
}

TEST_F(Net, ALostConnectionEndsTheMatchOnBothSidesWithAMessage) {
    const uint16_t hostport = freeloopbackport();
    relay link(hostport, 0, 0, 0);
    link.cutafter(800); // a few hundred frames into the match
    netmatch m = play({}, "0 clock 4242\n" + busyscript(leftkeys, "Space", "2", 30), {},
                      busyscript(rightkeys, "Ctrl", "Insert", 35), hostport, link.port());
    for (const sideresult *s : {&m.host, &m.guest}) {
        EXPECT_EQ(s->run.status, 1) << s->run.err; // a match that could not be played out
        EXPECT_NE(s->run.err.find("the connection to the other side was lost"), std::string::npos)
            << s->run.err;
        EXPECT_GT(std::count(s->hashes.begin(), s->hashes.end(), '\n'), 100)
            << "the link was cut before the match";
    }
    EXPECT_GT(link.dropped, 0);
}

// The line "round trip N ms" of a side's account of its match; -1 when there is none.
long roundtripof(const std::string &err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("round trip (\\d+) ms"))) return -1;
    return std::stol(m[1]);
}

// What the link does to a CPU-against-CPU match, which both sides must play to the same end.
struct linkcase {
    const char *what;
    void (*shape)(relay *);
};

TEST_F(Net, ACpuMatchPlaysToItsEndWhateverTheLinkDoesToSomeDatagrams) {
    const linkcase cases[] = {
        // ENet cannot take a datagram over 4096 bytes: that one is passed over, at either side.
        {"a datagram of 5000 bytes to each side mid-match",
         [](relay *r) { r->oversizeafter(500); }},
        // A datagram with bytes appended is refused by its checksum before ENet reads it.
        {"garbage appended to one datagram in fifty", [](relay *r) { r->garble(0.02); }},
        // The guest's first steps lost: its hello must not reach a host that is not ready.
        {"the guest's datagrams after its first lost for 3.6 s",
         [](relay *r) { r->blockguest(3600); }},
    };
    for (const linkcase &c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t hostport = freeloopbackport();
        relay link(hostport, 0, 0, 0);
        c.shape(&link);
        netmatch m =
            play({"--match", "cpu"}, "0 clock 77\n", {"--match", "cpu"}, "", hostport, link.port());
        EXPECT_EQ(m.host.run.status, 0) << m.host.run.err;
        EXPECT_EQ(m.guest.run.status, 0) << m.guest.run.err;
        EXPECT_NE(m.host.run.out, "") << "no result";
        EXPECT_EQ(m.host.run.out, m.guest.run.out);
        EXPECT_TRUE(m.host.hashes == m.guest.hashes) << "the two sides' frames differ";
    }
    // Before any guest: a long datagram to a host that waits changes nothing.
    const uint16_t port = freeloopbackport();
    std::thread knock([port] {
        std::this_thread::sleep_for(milliseconds(80));
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const std::vector<uint8_t> big(5000, 0xAA);
        sendto(s, big.data(), big.size(), 0, (sockaddr *)&a, sizeof a);
        close(s);
    });
    netmatch m = play({"--match", "cpu"}, "", {"--match", "cpu"}, "", port);
    knock.join();
    EXPECT_EQ(m.host.run.status, 0) << m.host.run.err;
    EXPECT_EQ(m.guest.run.status, 0) << m.guest.run.err;
}

TEST_F(Net, ABlackoutShorterThanTheTimeoutIsRiddenOut) {
    // 20 ms each way; nothing passes for 3.5 s a little into the match (ENet's own timeout
    // gave up after 3 s). The documented timeout is 5 s, whatever the round trip; the margin
    // is for a loaded machine.
    const uint16_t hostport = freeloopbackport();
    relay link(hostport, 20, 0, 0);
    link.blackout(200, 3500);
    netmatch m = play({"--match", "cpu"}, "", {}, "700 tap Esc\n", hostport, link.port());
    EXPECT_EQ(m.guest.run.status, 0) << m.guest.run.err;
    EXPECT_NE(m.host.run.err.find("the other player left"), std::string::npos) << m.host.run.err;
    EXPECT_GT(link.dropped, 20) << "the blackout did not fall in the match";
    EXPECT_GT(std::count(m.guest.hashes.begin(), m.guest.hashes.end(), '\n'), 600);
}

TEST_F(Net, BothSidesShowTheSameRoundTrip) {
    // 30 ms each way: both sides say about 60 ms, the same figure.
    const uint16_t hostport = freeloopbackport();
    relay link(hostport, 30, 0, 0);
    netmatch m = play({"--match", "cpu"}, "", {}, "600 tap Esc\n", hostport, link.port());
    const long host = roundtripof(m.host.run.err), guest = roundtripof(m.guest.run.err);
    EXPECT_EQ(host, guest) << m.host.run.err << m.guest.run.err;
    EXPECT_GE(host, 55);
    EXPECT_LT(host, 200);
}

// A guest of the test's own, speaking the link as the game does (docs/network.md): a CRC-32 on
// every datagram, three channels, the link's version as the connection's data.
class rawguest {
  public:
    explicit rawguest(uint16_t port) {
        enet_initialize();
        host = enet_host_create(nullptr, 1, 3, 0, 0);
        if (host == nullptr) return;
        host->checksum = enet_crc32;
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, 3, 1);
    }
    ~rawguest() {
        if (host != nullptr) enet_host_destroy(host);
    }
    // The next event within ms milliseconds (of type none when none came); a message's bytes
    // are kept in `last`.
    ENetEvent next(unsigned ms) {
        ENetEvent e{};
        const auto until = steady_clock::now() + milliseconds(ms);
        while (host != nullptr && steady_clock::now() < until) {
            if (enet_host_service(host, &e, 10) > 0) {
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    last.assign(e.packet->data, e.packet->data + e.packet->dataLength);
                    enet_packet_destroy(e.packet);
                }
                return e;
            }
        }
        e.type = ENET_EVENT_TYPE_NONE;
        return e;
    }
    // Connected, welcomed (an empty message) and greeted (the game's hello), within 5 s.
    bool greeted() {
        bool connected = false, welcomed = false;
        for (int k = 0; k < 20; k++) {
            ENetEvent e = next(250);
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE && e.channelID == 0 && last.empty())
                welcomed = connected;
            if (e.type == ENET_EVENT_TYPE_RECEIVE && e.channelID == 0 && !last.empty() &&
                last[0] == 'H')
                return welcomed;
        }
        return false;
    }
    // The close, within ms milliseconds, what else comes meanwhile passed over.
    ENetEvent closed(unsigned ms) {
        const auto until = steady_clock::now() + milliseconds(ms);
        ENetEvent e{};
        while (steady_clock::now() < until)
            if ((e = next(10)).type == ENET_EVENT_TYPE_DISCONNECT) return e;
        e.type = ENET_EVENT_TYPE_NONE;
        return e;
    }
    std::vector<uint8_t> last;

  private:
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
};

// The wire's reasons for a close (docs/network.md).
constexpr uint32_t closedleft = 1;

TEST_F(Net, AHostStoppedBySignalTellsTheGuestItLeft) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        const uint16_t port = freeloopbackport();
        fs::create_directories(scratch.dir / "host" / "home");
        runningprogram h =
            startprogram(gameargs(scratch.dir / "host" / "home",
                                  {"--host", std::to_string(port), "--match", "cpu"}),
                         scratch.dir / "host");
        std::this_thread::sleep_for(milliseconds(150));
        rawguest g(port);
        ASSERT_TRUE(g.greeted()) << "the host did not welcome and greet the guest";
        kill(h.pid, sig);
        ENetEvent e = g.closed(2000);
        EXPECT_EQ(e.type, ENET_EVENT_TYPE_DISCONNECT) << "the guest was not told";
        EXPECT_EQ(e.data, closedleft);
        runresult r = waitprogram(h, 10);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

TEST_F(Net, ASecondGuestIsToldTheGameIsFull) {
    const uint16_t port = freeloopbackport();
    fs::create_directories(scratch.dir / "host" / "home");
    fs::create_directories(scratch.dir / "second" / "home");
    runningprogram h = startprogram(
        gameargs(scratch.dir / "host" / "home", {"--host", std::to_string(port), "--match", "cpu"}),
        scratch.dir / "host");
    std::this_thread::sleep_for(milliseconds(150));
    rawguest first(port);
    ASSERT_TRUE(first.greeted());
    // The first guest stays (it answers the link's probes while it is served here); the host
    // waits for its hello meanwhile.
    std::atomic<bool> done{false};
    std::thread serve([&] {
        while (!done) first.next(20);
    });
    const auto start = steady_clock::now();
    runresult second = rungame(scratch.dir / "second" / "home",
                               {"--join", "127.0.0.1:" + std::to_string(port), "--match", "cpu"},
                               scratch.dir / "second", 20);
    const double took = duration<double>(steady_clock::now() - start).count();
    done = true;
    serve.join();
    kill(h.pid, SIGTERM);
    waitprogram(h, 10);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("the game is full"), std::string::npos) << second.err;
    EXPECT_LT(took, 5) << "told only after a timeout";
}

// --- The snapshot ---

class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        fs::create_directories(scratch.dir / "home");
        ASSERT_TRUE(startheadless(
            {"--data", SPELLSTACK_TEST_DATADIR, "--home", (scratch.dir / "home").string()}));
        initall();
    }
    void TearDown() override {
        endgraphx();
        kbend();
        host_testreset();
    }
    scratchdir scratch{"snapshot"};
};

// The left board's key bytes at a frame: as busyscript plays a board, a piece every 40 frames
// (salt shifts the columns), and a spell key now and then.
std::vector<uint8_t> inputsof(uint32_t frame, uint32_t salt) {
    const uint8_t *keys = netmsg_boardkeys[0]; // right, left, turn up, .., drop, spells
    const uint32_t k = frame / 40 + salt, t = frame % 40;
    uint8_t key = 0;
    if (t < 8)
        key = keys[1];
    else if (t < 8 + 2 * (k % 7))
        key = keys[0];
    else if (t == 24)
        key = keys[2];
    else if (t == 30)
        key = keys[5];
    else if (t == 34 && k % 5 == 4)
        key = keys[6 + k % 5];
    if (key == 0) return {};
    if (t % 2 == 1) return {(uint8_t)(key | 0x80)}; // let go the frame after
    return {key};
}

TEST_F(Snapshot, SavePlayOnLoadAndTheSameInputsGiveTheSameHashes) {
    // Two players' rules; the left board a person (these key bytes), the right one the CPU.
    FILE *levels = host_fopen("2players.lvl", "rb");
    ASSERT_NE(levels, nullptr);
    level_load(levels, 1);
    fclose(levels);
    player[0].controller = 1;
    player[1].controller = 0;
    typematchstart start;
    matchstart_capture(&start, 1, false, 0);
    for (int s = 0; s < 2; s++) memcpy(start.board[s].keys, netmsg_boardkeys[s], 11);
    memset(&start.keyboard, 0, sizeof start.keyboard);
    start.clock = 99;
    match_begin(&start);
    auto frame = [&](uint32_t f, uint32_t salt) {
        EXPECT_TRUE(match_step());
        const std::vector<uint8_t> bytes = inputsof(f, salt);
        match_input(bytes.data(), bytes.size());
        return match_hash();
    };
    // On to a frame with two power-ups in flight, so a list of cells is copied.
    uint32_t f = 0;
    auto busy = [] {
        return generalinfo.flyingpower != nullptr && generalinfo.flyingpower->next != nullptr;
    };
    for (; f < 20000 && !(f > 300 && busy()); f++) frame(f, 0);
    ASSERT_TRUE(busy()) << "no frame had power-ups in flight";
    typesnapshot saved;
    match_save(&saved);
    const uint64_t savedhash = match_hash();
    std::vector<uint64_t> first, again, other;
    for (uint32_t k = 0; k < 600; k++) first.push_back(frame(f + k, 0));
    match_load(&saved);
    EXPECT_EQ(match_hash(), savedhash);
    for (uint32_t k = 0; k < 600; k++) again.push_back(frame(f + k, 0));
    EXPECT_EQ(again, first);
    // Other inputs after the load play another match: the hash sees it.
    match_load(&saved);
    for (uint32_t k = 0; k < 600; k++) other.push_back(frame(f + k, 1));
    EXPECT_NE(other.back(), first.back());
    EXPECT_NE(first.front(), first.back());
    match_end();
}

} // namespace
