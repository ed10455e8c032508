// spellstack-server: the ratings (Glickman's worked example and this server's choices around
// it), names and room codes, then the program itself on loopback with a fresh state directory,
// spoken to by the tests' own client: keys and names, the quick-match queue, rooms, challenges,
// the relay of a match, a spectator's catch-up, a side that drops and comes back, forfeits and
// their ratings, desyncs, lying claims, the HTTP API and WebSocket, the limits against abuse,
// and a clean stop on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility> // before Boost.Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "game/netmessage.h"
#include "game/match.h"
#include "game/onlinemsg.h"
#include "game/replayfile.h"
#include "game/rollback.h"
#include "server/rating.h"
#include "server/starts.h"
#include "support/kit.h"
#include "support/server/client.h"

namespace beast = boost::beast;
namespace http = beast::http;
using json = nlohmann::json;
using tcp = boost::asio::ip::tcp;
namespace fs = std::filesystem;

// ---- ratings ----

TEST(Rating, GlickmansExample) {
    // "Example of the Glicko-2 system": 1500/200 against 1400/30 (won), 1550/100 and 1700/300
    // (lost) gives 1464.06, 151.52 and a volatility of 0.05999.
    typerating player{1500, 200, 0.06};
    // The three games go into a single update, as one rating period. In each pair the second value
    // is the score, 1 for a win and 0 for a loss.
    typerating after = rating_update(
        player, {{{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}});
    EXPECT_NEAR(after.rating, 1464.06, 0.01);
    EXPECT_NEAR(after.rd, 151.52, 0.01);
    EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

TEST(Rating, AWinRaisesALossLowersAndBothNarrow) {
    typerating a, b;
    // Both updates start from the ratings before the game, since rating_update returns its result
    // and a and b stay as they were. Using the winner's new rating for the loser would break the
    // symmetry checked below.
    typerating wa = rating_update(a, {{b, 1}}), lb = rating_update(b, {{a, 0}});
    EXPECT_GT(wa.rating, 1500);
    EXPECT_NEAR(wa.rating - 1500, 1500 - lb.rating, 1e-6); // equal players: symmetric
    EXPECT_LT(wa.rd, 350);
    EXPECT_LT(lb.rd, 350);
}

TEST(Rating, IdleTimeGrowsTheRdUpToTheStart) {
    // Worked for one day: a volatility of 0.06 is 0.06 * 173.7178 = 10.42 points on the rating
    // scale, so an RD of 50 becomes sqrt(2500 + 108.6), about 51.07.
    typerating r{1600, 50, 0.06};
    // One day is one period without games: sqrt(phi^2 + sigma^2), Glickman's step 6.
    EXPECT_NEAR(rating_idle(r, rating_periodms).rd, rating_update(r, {}).rd, 1e-9);
    EXPECT_NEAR(rating_idle(r, 0).rd, 50, 1e-9);
    EXPECT_GT(rating_idle(r, 100 * rating_periodms).rd, rating_idle(r, 10 * rating_periodms).rd);
    // An absurdly long absence, to show that the growth ends at 350, the RD of a new player.
    EXPECT_DOUBLE_EQ(rating_idle(r, 100000LL * rating_periodms).rd, 350);
    EXPECT_DOUBLE_EQ(rating_idle(r, 100 * rating_periodms).rating, 1600); // only the RD moves
}

TEST(Rating, LeaguesProvisionalAndTheQueuesWindow) {
    // The rows sit on the borders: 1199.4 is still league 0 and 1200 is league 1, 1799 is league 3
    // and 1800 league 4. An RD of 110 is not provisional, 111 is.
    struct {
        double rating, rd;
        uint8_t league, provisional;
    } cases[] = {{1199.4, 60, 0, 0}, {1200, 110, 1, 0}, {1400, 111, 2, 1},
                 {1799, 350, 3, 1},  {1800, 30, 4, 0},  {2400, 80, 5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rating);
        typestanding s = rating_standing({c.rating, c.rd, 0.06}, 3);
        EXPECT_EQ(s.league, c.league);
        EXPECT_EQ(s.provisional, c.provisional);
        EXPECT_EQ(s.games, 3u);
    }
    EXPECT_STREQ(rating_leaguename(0), "Bronze");
    EXPECT_STREQ(rating_leaguename(5), "Master");
    // The window opens at 100 points and has doubled for a wait of 2000. That pace kept up until
    // 60000 would give 3100, so the 1000 expected there shows its upper bound.
    EXPECT_DOUBLE_EQ(rating_window(0), 100);
    EXPECT_DOUBLE_EQ(rating_window(2000), 200);
    EXPECT_DOUBLE_EQ(rating_window(60000), 1000);
}

// ---- names and codes ----

TEST(Online, NamesAndCodes) {
    // The shortest and the longest name allowed, 3 and 16 characters, and the two signs allowed
    // besides letters and digits.
    for (const char *good : {"abc", "Player_1", "x-y-z", "ABCDEFGHIJKLMNOP"})
        EXPECT_TRUE(online_validname(good)) << good;
    // One character too few and one too many, then signs outside the set: a space, a dot, a slash
    // and letters beyond ASCII.
    for (const char *bad : {"", "ab", "ABCDEFGHIJKLMNOPQ", "a b c", "na.me", "ünï", "a/b"})
        EXPECT_FALSE(online_validname(bad)) << bad;
    EXPECT_EQ(online_namekey("Mixed_Case-9"), "mixed_case-9");
    // Reading a code forgives case, dashes and spaces, and gives back the six capital letters
    // alone.
    EXPECT_EQ(online_readcode("akm-rwx"), "AKMRWX");
    EXPECT_EQ(online_readcode(" AFH JKM "), "AFHJKM");
    // Five letters, seven letters, and signs that codes do not use. A and F occur in the good code
    // above, so what spoils ABCDEF is among B, C, D and E.
    for (const char *bad : {"AKMRW", "AKMRWXY", "AKMRW0", "ABCDEF", "AKMRWI"})
        EXPECT_EQ(online_readcode(bad), "") << bad;
}

TEST(Online, AHelloOfAnotherVersionIsReadUpToItsVersion) {
    typeonlinemsg h;
    h.kind = online_hello;
    h.version = 7;
    std::vector<uint8_t> bytes = online_write(h);
    // Only the first 11 bytes must stay readable across versions, so that a server can tell a
    // client of another version why it is refused. The byte added next belongs to no layout known
    // here, and the read must still succeed.
    bytes.resize(11); // the kind, the magic, the version: what a later layout keeps
    bytes.push_back(0xEE);
    typeonlinemsg m;
    std::string why;
    ASSERT_TRUE(online_read(bytes.data(), bytes.size(), &m, &why)) << why;
    EXPECT_EQ(m.version, 7);
    // Byte 3 lies within the magic, between the kind in byte 0 and the version in the last two
    // bytes.
    bytes[3] = 'X';
    EXPECT_FALSE(online_read(bytes.data(), bytes.size(), &m, &why));
    EXPECT_EQ(why, "not this game's online protocol");
}

// ---- the starts the server gives ----

// The game started in this program, once: the starts the server makes, and the matches the tests
// play here as the server plays them.
bool gamestarted() {
    // The pointer also serves as the mark that a start was tried: a failed one is remembered, not
    // tried again. The directory is never deleted here, because the game started in it is used
    // until the program ends.
    static scratchdir *home = nullptr;
    static bool started = false;
    if (home == nullptr) {
        home = new scratchdir("servergame");
        std::string error;
        started = starts_init(SPELLSTACK_TEST_DATADIR, home->dir.string(), &error);
        if (!started) fprintf(stderr, "the game did not start: %s\n", error.c_str());
    }
    return started;
}

TEST(Starts, OnlyWhoPlaysAndTheSeedDiffer) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    ASSERT_TRUE(gamestarted());
    EXPECT_EQ(starts_datahash(), testdatahash(SPELLSTACK_TEST_DATADIR));
    // One flag per side: 1 for a person, 0 for the computer. The second start differs from the
    // first in its left side and in the seed.
    const uint8_t people[2] = {1, 1}, cpuleft[2] = {0, 1};
    typematchstart a = starts_make(people, 7), b = starts_make(cpuleft, 99);
    EXPECT_EQ(netmsg_checkstart(a), "");
    EXPECT_EQ(netmsg_checkstart(b), "");
    EXPECT_EQ(a.gametype, 1);
    EXPECT_EQ(a.board[0].controller, 1);
    EXPECT_EQ(b.board[0].controller, 0);
    EXPECT_EQ(b.clock, 99u);
    for (int side = 0; side < 2; side++)
        EXPECT_EQ(memcmp(a.board[side].keys, netmsg_boardkeys[side], 11), 0);
    // Gives b the two values in which it may differ, then compares the written bytes. If they
    // match, no other written field depends on the players or the seed, and padding inside the
    // structure cannot disturb the result.
    b.board[0].controller = 1;
    b.clock = 7;
    typebytewriter wa, wb;
    matchstart_write(&wa, a);
    matchstart_write(&wb, b);
    EXPECT_EQ(wa.out, wb.out);
}

// ---- the program ----

namespace {

// The tests of the suite share one server and its state, where names belong to the key that took
// them first. The running number keeps one test from asking for another's name.
std::string uniquename(const char *what) {
    static int n = 0;
    return std::string(what) + std::to_string(++n);
}

// The network match message inside a game message.
typenetmessage netof(const typeonlinemsg &m) {
    // A payload that cannot be read comes back as a refusal, so the caller's check of the kind
    // fails instead of passing on half-filled fields.
    typenetmessage n;
    std::string why;
    if (!netmsg_read(m.payload.data(), m.payload.size(), &n, &why)) n.kind = netmsg_refuse;
    return n;
}

// The reverse of netof(): wraps a match message in the kind that the server relays.
typeonlinemsg game(const std::vector<uint8_t> &payload) {
    typeonlinemsg m;
    m.kind = online_game;
    m.payload = payload;
    return m;
}

// The range holds the frames from `from` up to, not including, `through`: (0, 100) is followed by
// (100, 150). The byte list names just the frames with a key byte, so an empty one says that
// nothing was pressed in the whole range.
typeinputs inputs(uint8_t match, uint32_t from, uint32_t through,
                  std::vector<typematchinput> bytes) {
    typeinputs in;
    in.match = match;
    in.have = 0;
    in.frame = through;
    in.lag = 0;
    in.from = from;
    in.through = through;
    in.bytes = std::move(bytes);
    return in;
}

// One server process and one state directory serve all the tests of this suite, so accounts and
// matches pile up from test to test. A test must look for its own names and ids, not for totals.
class Server : public ::testing::Test {
  protected:
    static inline scratchdir *state = nullptr;
    static inline serverprocess *server = nullptr;
    static inline uint64_t datahash = 0;

    static void SetUpTestSuite() {
        state = new scratchdir("server");
        server = new serverprocess;
        std::string why;
        if (!server->start(SPELLSTACK_TEST_SERVER, state->dir.string(),
                           {"--data", SPELLSTACK_TEST_DATADIR}, &why)) {
            // A server that did not start is dropped here, and the null pointer makes SetUp fail
            // each test with a clear reason.
            fprintf(stderr, "%s\n", why.c_str());
            delete server;
            server = nullptr;
        }
        datahash = testdatahash(SPELLSTACK_TEST_DATADIR);
    }
    static void TearDownTestSuite() {
        // The server has to end before its state directory is deleted, and its exit status is part
        // of the test.
        if (server != nullptr) {
            EXPECT_EQ(server->stop(), 0);
            delete server;
            server = nullptr;
        }
        delete state;
        state = nullptr;
    }
    void SetUp() override {
        // Skipping or failing fatally in SetUp keeps gtest from running the test body, so the
        // bodies may use the server pointer without asking.
        if (!havedata()) GTEST_SKIP() << "no data set";
        ASSERT_NE(server, nullptr) << "the server did not start";
    }

    // A client connected and in, with this name.
    bool in(onlineclient &c, const std::string &name, typeonlinemsg *w = nullptr) {
        // Connecting and logging in are separate steps. The hash must be that of the server's own
        // data, or the hello is refused. *w, if given, receives the welcome.
        return c.connect(server->port) && c.login(name, w, 3000, datahash);
    }

    // Two clients in a room match: a makes the room, b joins by its code; both get their
    // match message and the start. *ma and *mb are the match messages, *start the start.
    bool roommatch(onlineclient &a, onlineclient &b, typeonlinemsg *ma, typeonlinemsg *mb,
                   typenetmessage *start = nullptr) {
        typeonlinemsg m, r;
        m.kind = online_create;
        a.send(m);
        // The reply to the create message carries the room's code in its text, and the join below
        // sends it back unchanged.
        if (!a.wait({online_room}, &r)) return false;
        m.kind = online_join;
        m.text = r.text;
        b.send(m);
        // Each side gets its match message first and then a game message holding the start. Both
        // are taken here, so the next game message a test waits for is one from the other side.
        typeonlinemsg ga, gb;
        if (!a.wait({online_match}, ma) || !b.wait({online_match}, mb) ||
            !a.wait({online_game}, &ga) || !b.wait({online_game}, &gb))
            return false;
        // The start as a got it. Its side field is a's, so a test that needs b's must read it from
        // b.
        if (start != nullptr) *start = netof(ga);
        for (onlineclient *c : {&a, &b}) {
            const typeonlinemsg &own = c == &a ? *ma : *mb;
            // Each message of the match carries its number, worked out from the id as numberof()
            // does; both sides report ready with it.
            c->send(game(netmsg_writeshort(netmsg_ready, (uint8_t)(own.id % 255 + 1))));
        }
        // Gives the ready messages time to go out before the test sends anything more.
        a.pump(50);
        b.pump(50);
        return true;
    }
};

uint8_t numberof(const typeonlinemsg &match) {
    // Squeezes the match id into one byte that is never 0: id 1 gives 2, id 254 gives 255, id 255
    // gives 1 again. The server must work it out in the same way for its start message to agree.
    return (uint8_t)(match.id % 255 + 1);
}

} // namespace

TEST_F(Server, KeysAndNames) {
    const std::string name = uniquename("Named");
    typeonlinemsg w;
    {
        // The number picks the key pair: a client made with the same number later in this test is
        // the same player.
        onlineclient a(1001);
        ASSERT_TRUE(in(a, name, &w)) << a.refusal;
        EXPECT_EQ(w.name, name);
        EXPECT_EQ(w.standing.rating, 1500);
        EXPECT_EQ(w.standing.rd, 350);
        EXPECT_EQ(w.standing.provisional, 1);
        // Leaves before the same key comes back further down, so that it returns as a new login.
        a.disconnect();
    }
    {
        // Another key asking for the name in another case: first come, first served.
        onlineclient b(1002);
        // The login itself succeeds, but the welcome holds no name and a notice tells why. Names
        // are compared without regard to case.
        ASSERT_TRUE(in(b, lowercase(name), &w));
        EXPECT_EQ(w.name, "");
        typeonlinemsg n;
        ASSERT_TRUE(b.wait({online_notice}, &n));
        EXPECT_EQ(n.code, notice_nametaken);
        // Without a name there is no queue.
        typeonlinemsg q;
        q.kind = online_queue;
        b.send(q);
        ASSERT_TRUE(b.wait({online_notice}, &n));
        EXPECT_EQ(n.code, notice_noname);
        b.disconnect();
    }
    {
        // The same key again, asking for nothing: it holds its name; then renames it.
        onlineclient a(1001);
        // An empty name asks for nothing, so the name in the welcome is the one the server holds
        // for this key.
        ASSERT_TRUE(in(a, "", &w));
        EXPECT_EQ(w.name, name);
        typeonlinemsg r;
        r.kind = online_rename;
        r.name = name + "x";
        a.send(r);
        // A rename is answered by another welcome, with the name as it now stands.
        ASSERT_TRUE(a.wait({online_welcome}, &w));
        EXPECT_EQ(w.name, name + "x");
        a.disconnect();
    }
    {
        // The old name is free again for the second key.
        onlineclient b(1002);
        ASSERT_TRUE(in(b, name, &w));
        EXPECT_EQ(w.name, name);
        b.disconnect();
    }
}

TEST_F(Server, WhatAKeyCannotProveIsRefused) {
    // Each row has one thing wrong and the rest right, so the reason given can come from that one
    // thing alone.
    struct {
        const char *what;
        uint16_t version;
        std::string program;
        bool samedata, badsignature;
        const char *reason;
    } cases[] = {
        {"another protocol", 2, SPELLSTACK_VERSION, true, false, "the online protocols differ"},
        {"another program", online_version, "0.9", true, false, "the programs differ"},
        {"other data", online_version, SPELLSTACK_VERSION, false, false, "the game data differ"},
        {"a wrong signature", online_version, SPELLSTACK_VERSION, true, true,
         "the key's signature is wrong"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        onlineclient x;
        ASSERT_TRUE(x.connect(server->port));
        typeonlinemsg h;
        h.kind = online_hello;
        h.version = c.version;
        h.program = c.program;
        // Flipping a single bit is enough: the hashes must be equal, not close.
        h.datahash = c.samedata ? datahash : datahash ^ 1;
        memcpy(h.key, x.publickey, 32);
        x.send(h);
        // This row's hello is in order, so the server goes on to its challenge, and the refusal
        // can come only after the proof. The filled pattern is no signature of this key over the
        // challenge.
        if (c.badsignature) {
            typeonlinemsg k, p;
            ASSERT_TRUE(x.wait({online_challengeme}, &k));
            p.kind = online_proof;
            memset(p.signature, 0x5A, sizeof p.signature);
            x.send(p);
        }
        typeonlinemsg r;
        ASSERT_TRUE(x.wait({online_refuse}, &r));
        EXPECT_NE(r.text.find(c.reason), std::string::npos) << r.text;
        // The refusal is sent before the connection ends, so the close needs a little more time to
        // arrive.
        x.pump(300);
        EXPECT_TRUE(x.closed);
    }
}

TEST_F(Server, TheQuickMatchPairsRelaysAndAForfeitIsRated) {
    onlineclient a, b, watcher;
    const std::string na = uniquename("Quick"), nb = uniquename("Quick");
    ASSERT_TRUE(in(a, na));
    ASSERT_TRUE(in(b, nb));
    ASSERT_TRUE(in(watcher, uniquename("Watcher")));
    typeonlinemsg q, m;
    q.kind = online_queue;
    a.send(q);
    // Waiting for the answer settles the order: a is in the queue before b asks, which is what
    // gives a the left board below.
    ASSERT_TRUE(a.wait({online_queued}, &m));
    EXPECT_EQ(m.code, 1);
    b.send(q);
    typeonlinemsg ma, mb, ga, gb;
    ASSERT_TRUE(a.wait({online_match}, &ma, 5000));
    ASSERT_TRUE(b.wait({online_match}, &mb, 5000));
    // One match seen from two sides: the id is shared, the side is each one's own, and the name is
    // the opponent's.
    EXPECT_EQ(ma.id, mb.id);
    EXPECT_EQ(ma.matchkind, matchkind_ranked);
    EXPECT_EQ(ma.side, 0); // the one who waited longer plays the left board
    EXPECT_EQ(mb.side, 1);
    EXPECT_EQ(ma.name, nb);
    EXPECT_EQ(mb.name, na);
    // The server's start: a two players' match on the fixed keys, the same for both sides.
    ASSERT_TRUE(a.wait({online_game}, &ga));
    ASSERT_TRUE(b.wait({online_game}, &gb));
    typenetmessage sa = netof(ga), sb = netof(gb);
    ASSERT_EQ(sa.kind, netmsg_start);
    ASSERT_EQ(sb.kind, netmsg_start);
    EXPECT_EQ(sa.side, 0);
    EXPECT_EQ(sb.side, 1);
    EXPECT_EQ(netmsg_checkstart(sa.start), "");
    // Both sides must start from the same seed, or two equal sets of inputs would play different
    // games.
    EXPECT_EQ(sa.start.clock, sb.start.clock);
    const uint8_t number = numberof(ma);
    EXPECT_EQ(sa.match, number);
    a.send(game(netmsg_writeshort(netmsg_ready, number)));
    b.send(game(netmsg_writeshort(netmsg_ready, number)));
    a.pump(50);

    // Inputs go to the other side as they were sent.
    std::vector<uint8_t> left = netmsg_writeinputs(inputs(number, 0, 100, {{10, 32}, {40, 160}}));
    a.send(game(left), false);
    typeonlinemsg got;
    ASSERT_TRUE(b.wait({online_game}, &got));
    // Compared byte for byte: the server hands the payload on and does not write it anew.
    EXPECT_EQ(got.payload, left);
    std::vector<uint8_t> right = netmsg_writeinputs(inputs(number, 0, 80, {{5, 75}}));
    b.send(game(right), false);
    ASSERT_TRUE(a.wait({online_game}, &got));
    EXPECT_EQ(got.payload, right);

    // A spectator asking by name gets the start and both sides' inputs so far, then the rest.
    typeonlinemsg w;
    w.kind = online_watch;
    // The name of the right player, to show that a match is found by either of its players and not
    // just by the first.
    w.name = nb;
    watcher.send(w);
    typeonlinemsg v;
    ASSERT_TRUE(watcher.wait({online_watching}, &v));
    EXPECT_EQ(v.id, ma.id);
    EXPECT_EQ(v.names[0], na);
    // Reads until half a second passes without a feed message, then counts, so that a message too
    // many fails the test as surely as a missing one.
    std::vector<typeonlinemsg> feed;
    typeonlinemsg f;
    while (watcher.wait({online_feed}, &f, 500)) feed.push_back(f);
    ASSERT_EQ(feed.size(), 3u);
    EXPECT_EQ(netof(feed[0]).kind, netmsg_start);
    EXPECT_EQ(netof(feed[0]).start.clock, sa.start.clock);
    // The catch-up is one message per side, the left side's first, each holding all the frames
    // relayed so far.
    typenetmessage l = netof(feed[1]), r = netof(feed[2]);
    EXPECT_EQ(feed[1].side, 0);
    EXPECT_EQ(l.inputs.through, 100u);
    ASSERT_EQ(l.inputs.bytes.size(), 2u);
    EXPECT_EQ(l.inputs.bytes[1].frame, 40u);
    EXPECT_EQ(l.inputs.bytes[1].byte, 160);
    EXPECT_EQ(feed[2].side, 1);
    EXPECT_EQ(r.inputs.through, 80u);
    // Continues at frame 100, where the left side's first message ended. The spectator now gets
    // the live payload unchanged.
    std::vector<uint8_t> more = netmsg_writeinputs(inputs(number, 100, 150, {{120, 30}}));
    a.send(game(more), false);
    ASSERT_TRUE(watcher.wait({online_feed}, &f));
    EXPECT_EQ(f.side, 0);
    EXPECT_EQ(f.payload, more);

    // The left player leaves: a forfeit, rated, told to both and to the watcher.
    a.send(game(netmsg_writeshort(netmsg_quit, number)));
    typeonlinemsg fa, fb, fw;
    ASSERT_TRUE(a.wait({online_final}, &fa));
    ASSERT_TRUE(b.wait({online_final}, &fb));
    ASSERT_TRUE(watcher.wait({online_final}, &fw));
    EXPECT_EQ(fa.outcome, outcome_forfeit);
    EXPECT_EQ(fa.result, 2); // the left player lost
    EXPECT_EQ(fw.result, 2);
    EXPECT_LT(fa.change, 0);
    EXPECT_GT(fb.change, 0);
    EXPECT_EQ(fa.standing.games, 1u);
    // Both players are new and started at 1500, so the whole difference is this one match.
    EXPECT_EQ(fb.standing.rating, 1500 + fb.change);
    EXPECT_LT(fb.standing.rd, 350);

    // The leaderboard and the players' pages show it; the match's replay is the record.
    json top = json::parse(httpget(server->port, "/api/leaderboard").body);
    // The leaderboard holds players of other tests as well, so this one is searched for by name
    // and not by place.
    bool foundb = false;
    for (const json &p : top["players"])
        if (p["name"] == nb) {
            foundb = true;
            EXPECT_EQ(p["rating"], fb.standing.rating);
            EXPECT_EQ(p["games"], 1);
        }
    EXPECT_TRUE(foundb);
    // The page is asked for in lower case and answers with the name as its owner wrote it.
    json page = json::parse(httpget(server->port, "/api/players/" + lowercase(na)).body);
    EXPECT_EQ(page["name"], na);
    ASSERT_EQ(page["matches"].size(), 1u);
    EXPECT_EQ(page["matches"][0]["outcome"], "forfeit");
    EXPECT_EQ(page["matches"][0]["won"], false);
    EXPECT_EQ(page["matches"][0]["rating_after"], fa.standing.rating);
    httpreply file = httpget(server->port, "/api/matches/" + std::to_string(ma.id));
    ASSERT_EQ(file.status, 200u);
    EXPECT_EQ(file.type, "application/octet-stream");
    typereplay replay;
    ASSERT_EQ(replay_decode((const uint8_t *)file.body.data(), file.body.size(), &replay), "");
    EXPECT_EQ(replay.mode, replay_online);
    // The left side sent inputs up to frame 150 and the right side up to 80. A frame can be played
    // when both are held, so the record ends at 80.
    EXPECT_EQ(replay.record.frames, 80u); // the frames both sides' inputs are held for
    EXPECT_EQ(replay.record.start.clock, sa.start.clock);
    // The two sides' inputs are merged in the order of their frames. The left side's key at frame
    // 120 lies past the end of the record and is missing from it. The Esc stands in frame 79, the
    // last of the 80.
    ASSERT_EQ(replay.record.inputs.size(), 4u); // frame 5 (right), 10 (left), 40 (left), Esc
    EXPECT_EQ(replay.record.inputs[0].frame, 5u);
    EXPECT_EQ(replay.record.inputs[0].byte, 75);
    EXPECT_EQ(replay.record.inputs[1].frame, 10u);
    EXPECT_EQ(replay.record.inputs[3].frame, 79u);
    // A forfeit has no played result, so the record keeps 0 even though the final message named a
    // winner.
    EXPECT_EQ(replay.record.result, 0);
}

// A match played here as the server plays it, from the start it gave: nobody presses a key on
// either board, so the boards fill by themselves. Its length, result and last frame's hash.
struct idlematch {
    uint32_t frames = 0;
    uint8_t result = 0;
    uint64_t endhash = 0;
};
idlematch playidle(const typematchstart &start) {
    typenetheld held;
    held.start = start;
    // Claims that both sides' inputs are held for the first 1048576 frames, with no key in any.
    // The play then never has to stop for input and can run to the end of the match by itself.
    held.through[0] = held.through[1] = 1u << 20;
    typeheldplay play;
    // Plays in this program's own copy of the game, so gamestarted() must have succeeded before.
    match_begin(&start);
    rollback_heldplay(&held, &play);
    match_end();
    return {play.record.frames, (uint8_t)play.record.result, play.endhash};
}

// Both sides' inputs of the first `frames` frames (no key byte), as the rollback sends them.
void sendidle(onlineclient &x, uint8_t number, uint32_t frames) {
    // Cuts the frames into messages of at most netmsg_maxframes, each starting where the one
    // before ended. std::min shortens the last, so that no frame past the end is claimed.
    for (uint32_t from = 0; from < frames; from += netmsg_maxframes)
        x.send(game(netmsg_writeinputs(
                   inputs(number, from, std::min(frames, from + netmsg_maxframes), {}))),
               true);
}

TEST_F(Server, TheResultIsTheServersPlayAndALieChangesNothing) {
    ASSERT_TRUE(gamestarted());
    // The left side tells the truth in each row, so the right side is the one that decides how the
    // claims differ.
    struct {
        const char *what;
        uint8_t kind;     // how the two sides meet: the queue, or a room
        bool lie, desync; // the right side claims another result, or another last hash
        bool allinputs;   // both sides sent every frame's inputs
        uint8_t outcome;  //
    } cases[] = {
        {"ranked, both honest", matchkind_ranked, false, false, true, outcome_played},
        {"ranked, one claims the other result", matchkind_ranked, true, false, true,
         outcome_played},
        {"ranked, one claims another last frame", matchkind_ranked, false, true, true,
         outcome_void},
        {"a room, both honest", matchkind_room, false, false, true, outcome_played},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        onlineclient a, b;
        const std::string na = uniquename("Claim"), nb = uniquename("Claim");
        ASSERT_TRUE(in(a, na));
        ASSERT_TRUE(in(b, nb));
        typeonlinemsg ma, mb, g;
        typenetmessage start;
        if (c.kind == matchkind_room) {
            ASSERT_TRUE(roommatch(a, b, &ma, &mb, &start));
        } else {
            typeonlinemsg q;
            q.kind = online_queue;
            a.send(q);
            // Lets a's request go out before b's. The code after this does not depend on it: who
            // plays which board is read from the match message.
            a.pump(30);
            b.send(q);
            ASSERT_TRUE(a.wait({online_match}, &ma, 5000));
            ASSERT_TRUE(b.wait({online_match}, &mb, 5000));
            for (onlineclient *x : {&a, &b}) {
                ASSERT_TRUE(x->wait({online_game}, &g));
                // Both starts hold the same game, so it does not matter that the second overwrites
                // the first.
                start = netof(g);
                x->send(game(netmsg_writeshort(netmsg_ready, numberof(ma))));
            }
        }
        ASSERT_EQ(start.kind, netmsg_start);
        // Works out the true result, length and last hash here first; the claims sent below and
        // the server's verdict are both measured against it.
        const idlematch truth = playidle(start.start);
        ASSERT_NE(truth.result, 0) << "the idle match has no result";
        // The claims are made by board, not by client, since in the queue either client may have
        // been given the left one.
        onlineclient &left = ma.side == 0 ? a : b, &right = ma.side == 0 ? b : a;
        const std::string &nl = ma.side == 0 ? na : nb;
        sendidle(left, numberof(ma), truth.frames);
        sendidle(right, numberof(ma), truth.frames);
        for (int s = 0; s < 2; s++) {
            typeonlinemsg d;
            d.kind = online_done;
            d.id = ma.id;
            d.result = truth.result;
            d.frames = truth.frames;
            d.hash = truth.endhash;
            // Results 1 and 2 are a win of the left and of the right side, so the lie is the other
            // one of the two.
            if (s == 1 && c.lie) d.result = truth.result == 1 ? 2 : 1;
            // One flipped bit of the hash: result and length still agree, and yet the match must
            // be void.
            if (s == 1 && c.desync) d.hash ^= 1;
            // The second claim comes well after the server has played the match on the first.
            if (s == 1) left.pump(400);
            (s == 0 ? left : right).send(d);
        }
        typeonlinemsg fl, fr;
        ASSERT_TRUE(left.wait({online_final}, &fl, 5000));
        ASSERT_TRUE(right.wait({online_final}, &fr, 5000));
        EXPECT_EQ(fl.outcome, c.outcome) << fl.text;
        EXPECT_EQ(fr.outcome, c.outcome);
        if (c.outcome == outcome_played) {
            EXPECT_EQ(fl.result, truth.result); // the server's own play, never a claim
            EXPECT_EQ(fr.result, truth.result);
        }
        // A rating changes when a ranked match was played to its end. A void match and a room
        // leave the standing as it was, with no game counted.
        const bool rated = c.kind == matchkind_ranked && c.outcome == outcome_played;
        EXPECT_EQ(fl.standing.games, rated ? 1u : 0u);
        if (!rated) {
            EXPECT_EQ(fl.change, 0);
            EXPECT_EQ(fr.change, 0);
            // The rest compares ratings and the stored replay, and is meant for the rated cases
            // alone.
            continue;
        }
        // New players both: the winner gains what a first win against a new player gives, the
        // loser loses as much, whatever the right side claimed.
        const bool leftwon = truth.result == 1;
        // The expected change comes from the same rating code: a new player's first win over
        // another new player, about 162 points by the Glicko-2 formulas. It is rounded because the
        // message carries whole points.
        const int16_t win =
            (int16_t)std::lround(rating_update(typerating{}, {{typerating{}, 1}}).rating - 1500);
        EXPECT_EQ(fl.change, leftwon ? win : -win);
        EXPECT_EQ(fr.change, leftwon ? -win : win);
        // The server's record of the match is its replay's, which plays to the same end.
        httpreply file = httpget(server->port, "/api/matches/" + std::to_string(ma.id));
        ASSERT_EQ(file.status, 200u);
        typereplay replay;
        ASSERT_EQ(replay_decode((const uint8_t *)file.body.data(), file.body.size(), &replay), "");
        // The replay is compared with the play made here, so the server's record, the claims and
        // this program must all agree.
        EXPECT_EQ(replay.record.result, truth.result);
        EXPECT_EQ(replay.record.frames, truth.frames);
        json page = json::parse(httpget(server->port, "/api/players/" + lowercase(nl)).body);
        // The name was made for this case, so its page lists this match and no other.
        ASSERT_EQ(page["matches"].size(), 1u);
        EXPECT_EQ(page["matches"][0]["won"], leftwon);
        EXPECT_EQ(page["matches"][0]["frames"], truth.frames);
        EXPECT_EQ(page["rating"], fl.standing.rating);
    }
}

TEST_F(Server, HashChecksThatDifferVoidTheMatch) {
    onlineclient a, b;
    ASSERT_TRUE(in(a, uniquename("Check")));
    ASSERT_TRUE(in(b, uniquename("Check")));
    typeonlinemsg ma, mb;
    ASSERT_TRUE(roommatch(a, b, &ma, &mb));
    const uint8_t n = numberof(ma);
    // Equal checks for frame 69 must have no effect but the relay; the match has to be alive still
    // for the pair that follows.
    a.send(game(netmsg_writecheck(n, 69, 1234)));
    b.send(game(netmsg_writecheck(n, 69, 1234))); // the same: nothing happens
    typeonlinemsg g;
    ASSERT_TRUE(a.wait({online_game}, &g)); // each side gets the other's check
    EXPECT_EQ(netof(g).kind, netmsg_check);
    // The same frame with two different hashes. The server cannot know which side is right, so
    // neither wins and the match is void.
    a.send(game(netmsg_writecheck(n, 139, 1)));
    b.send(game(netmsg_writecheck(n, 139, 2)));
    typeonlinemsg fa, fb;
    ASSERT_TRUE(a.wait({online_final}, &fa));
    ASSERT_TRUE(b.wait({online_final}, &fb));
    EXPECT_EQ(fa.outcome, outcome_void);
    // The text names the frame, which is the place to begin when looking for a desync.
    EXPECT_NE(fa.text.find("differ at frame 139"), std::string::npos) << fa.text;
}

TEST_F(Server, ASideThatDropsComesBackAndCatchesUp) {
    // A fixed number for the side that drops, so that a second client can come back with the same
    // key; b needs no such thing.
    onlineclient a(2001), b;
    const std::string na = uniquename("Drop");
    ASSERT_TRUE(in(a, na));
    ASSERT_TRUE(in(b, uniquename("Drop")));
    typeonlinemsg ma, mb;
    typenetmessage start;
    ASSERT_TRUE(roommatch(a, b, &ma, &mb, &start));
    const uint8_t n = numberof(ma);
    // The two sides stop at different frames, 60 and 50, so that the catch-up below shows whose
    // inputs are whose.
    a.send(game(netmsg_writeinputs(inputs(n, 0, 60, {{7, 30}}))), false);
    b.send(game(netmsg_writeinputs(inputs(n, 0, 50, {{9, 75}}))), false);
    // Both messages have to reach the server before the connection is cut, or the catch-up would
    // have nothing to give back.
    a.pump(50);
    b.pump(50);
    a.disconnect();
    typeonlinemsg p;
    ASSERT_TRUE(b.wait({online_away}, &p));
    EXPECT_EQ(p.count, 10);   // seconds it may take
    onlineclient again(2001); // the same key
    ASSERT_TRUE(in(again, na));
    typeonlinemsg m;
    // The login alone brings the match back: the returning side asks for nothing, and gets the
    // match message again with the resume mark and its old board.
    ASSERT_TRUE(again.wait({online_match}, &m));
    EXPECT_EQ(m.resume, 1);
    EXPECT_EQ(m.id, ma.id);
    EXPECT_EQ(m.side, ma.side);
    std::vector<typeonlinemsg> feed;
    typeonlinemsg f;
    while (again.wait({online_feed}, &f, 300)) feed.push_back(f);
    // The same catch-up a spectator gets, a start and one message of inputs per side. It includes
    // the side's own inputs, since the new client remembers nothing.
    ASSERT_EQ(feed.size(), 3u);
    EXPECT_EQ(netof(feed[0]).start.clock, start.start.clock);
    EXPECT_EQ(netof(feed[0]).side, ma.side); // its own board's start
    EXPECT_EQ(netof(feed[1]).inputs.through, 60u);
    EXPECT_EQ(netof(feed[2]).inputs.through, 50u);
    ASSERT_TRUE(b.wait({online_away}, &p));
    EXPECT_EQ(p.count, 0); // back
    // It plays on: its inputs reach the other side again.
    std::vector<uint8_t> on = netmsg_writeinputs(inputs(n, 60, 90, {}));
    again.send(game(on), false);
    typeonlinemsg g;
    bool relayed = false; // what came before the drop comes first
    // Looks through up to five messages, as the first side's earlier inputs may still be waiting
    // to be read.
    for (int k = 0; k < 5 && !relayed; k++) relayed = b.wait({online_game}, &g) && g.payload == on;
    EXPECT_TRUE(relayed);
    // Ends the match, so that it does not stay open on the server the later tests share.
    again.send(game(netmsg_writeshort(netmsg_quit, n)));
    ASSERT_TRUE(b.wait({online_final}, &f));
}

TEST_F(Server, ADroppedSideThatDoesNotComeBackForfeits) {
    onlineclient a, b;
    ASSERT_TRUE(in(a, uniquename("Gone")));
    ASSERT_TRUE(in(b, uniquename("Gone")));
    typeonlinemsg ma, mb;
    ASSERT_TRUE(roommatch(a, b, &ma, &mb));
    a.disconnect();
    typeonlinemsg f;
    // The wait has to be longer than the ten seconds a side is given to come back, with some room
    // for the final message.
    ASSERT_TRUE(b.wait({online_final}, &f, 13000));
    EXPECT_EQ(f.outcome, outcome_forfeit);
    // The result names the winning board, 1 for the left and 2 for the right, so it depends on
    // where the missing side sat.
    EXPECT_EQ(f.result, ma.side == 0 ? 2 : 1);
    EXPECT_EQ(f.change, 0); // a room is not ranked
}

TEST_F(Server, ChallengesAndTheLobby) {
    onlineclient a, b;
    const std::string na = uniquename("Chal"), nb = uniquename("Chal");
    ASSERT_TRUE(in(a, na));
    ASSERT_TRUE(in(b, nb));
    typeonlinemsg c, got, answer;
    c.kind = online_challenge;
    c.name = "Nobody_here";
    a.send(c);
    ASSERT_TRUE(a.wait({online_notice}, &got));
    EXPECT_EQ(got.code, notice_nosuch);
    // The challenged player is found by name in any case, like the names everywhere else.
    c.name = lowercase(nb);
    a.send(c);
    ASSERT_TRUE(b.wait({online_challenged}, &got));
    EXPECT_EQ(got.name, na);
    answer.kind = online_answer;
    // An answer refers to its challenge by id. The second challenge is answered with the id it
    // came with, read afresh below, not with the first one's.
    answer.id = got.id;
    answer.code = 0;
    b.send(answer);
    ASSERT_TRUE(a.wait({online_notice}, &got));
    EXPECT_EQ(got.code, notice_declined);
    a.send(c);
    ASSERT_TRUE(b.wait({online_challenged}, &got));
    answer.id = got.id;
    answer.code = 1;
    b.send(answer);
    typeonlinemsg ma, mb;
    ASSERT_TRUE(a.wait({online_match}, &ma));
    ASSERT_TRUE(b.wait({online_match}, &mb));
    EXPECT_EQ(ma.matchkind, matchkind_challenge);
    EXPECT_EQ(ma.side, 0); // the challenger plays the left board

    onlineclient x;
    ASSERT_TRUE(in(x, uniquename("Lobby")));
    typeonlinemsg l;
    l.kind = online_asklobby;
    x.send(l);
    ASSERT_TRUE(x.wait({online_lobby}, &l));
    int seen = 0;
    // The lobby may show other clients too, so the loop counts the two it knows and does not
    // compare the length of the list. Both must be marked as playing.
    for (const typelobbyplayer &p : l.players)
        if (p.name == na || p.name == nb) {
            seen++;
            EXPECT_EQ(p.playing, 2);
        }
    EXPECT_EQ(seen, 2);
    bool listed = false;
    // The match is found by its id, and its names are in board order, the challenger's first.
    for (const typelobbymatch &m : l.matches)
        if (m.id == ma.id) {
            listed = true;
            EXPECT_EQ(m.names[0], na);
            EXPECT_EQ(m.names[1], nb);
        }
    EXPECT_TRUE(listed);
    typeonlinemsg t;
    t.kind = online_asktop;
    t.count = 5;
    x.send(t);
    ASSERT_TRUE(x.wait({online_top}, &t));
    // The count asked for is an upper bound; the server may know fewer players.
    EXPECT_LE(t.top.size(), 5u);
}

TEST_F(Server, TheApiAndMetricsOverHttp) {
    // Names and ids taken from the address are looked up, never used as a path: encoded slashes
    // are just an unknown player, and dots that climb out of the root find nothing. The text tells
    // which part of the server answered, which the status alone would not.
    struct {
        const char *target;
        unsigned status;
        const char *has;
    } cases[] = {
        {"/metrics", 200, "spellstack_relay_latency_seconds_bucket{le=\"0.002\"}"},
        {"/metrics", 200, "# TYPE spellstack_queue_length gauge"},
        {"/api/leaderboard?limit=3", 200, "\"players\""},
        {"/api/players/no_one_at_all", 404, "no such player"},
        {"/api/players/..%2f..%2fetc", 404, "no such player"},
        {"/api/matches/99999999", 404, "no replay"},
        {"/api/matches/x1", 404, "no such match"},
        {"/api/nothing", 404, "no such API"},
        {"/../../etc/passwd", 404, "not found"},
        {"/", 200, "spellstack-server"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        httpreply r = httpget(server->port, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.body.find(c.has), std::string::npos) << r.body;
    }
    // HEAD gives the status of a GET and no body, and a method that changes things is refused with
    // 405.
    httpreply head = httpget(server->port, "/metrics", http::verb::head);
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(httpget(server->port, "/metrics", http::verb::post).status, 405u);
}

TEST_F(Server, AWebSocketGamePlaysAnEnetGame) {
    boost::asio::io_context io;
    beast::websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port));
    ws.handshake("127.0.0.1", "/online");
    ws.binary(true);
    // One binary WebSocket message holds one online message, so neither side needs a length in
    // front.
    auto wsend = [&](const typeonlinemsg &m) {
        std::vector<uint8_t> b = online_write(m);
        ws.write(boost::asio::buffer(b));
    };
    auto wread = [&]() {
        beast::flat_buffer buffer;
        ws.read(buffer);
        typeonlinemsg m;
        std::string why;
        auto d = buffer.data();
        EXPECT_TRUE(online_read((const uint8_t *)d.data(), d.size(), &m, &why)) << why;
        return m;
    };
    // Never connected: it just lends its key pair to the handshake that is made by hand here.
    onlineclient key; // its key pair
    typeonlinemsg h;
    h.kind = online_hello;
    h.program = SPELLSTACK_VERSION;
    h.datahash = datahash;
    memcpy(h.key, key.publickey, 32);
    // The login in its separate steps: the hello shows the public key, the server answers with a
    // nonce, the proof signs it, and the welcome follows.
    wsend(h);
    typeonlinemsg k = wread();
    ASSERT_EQ(k.kind, online_challengeme);
    typeonlinemsg p;
    p.kind = online_proof;
    // What is signed is built around the nonce of this connection, so a proof recorded elsewhere
    // would not fit. The signature is detached: the server builds the same words itself and checks
    // against them.
    std::vector<uint8_t> words = online_signed(k.nonce);
    crypto_sign_detached(p.signature, nullptr, words.data(), words.size(), key.secretkey);
    const std::string name = uniquename("Web");
    p.name = name;
    wsend(p);
    typeonlinemsg w = wread();
    ASSERT_EQ(w.kind, online_welcome);
    EXPECT_EQ(w.name, name);
    typeonlinemsg create;
    create.kind = online_create;
    wsend(create);
    typeonlinemsg room = wread();
    ASSERT_EQ(room.kind, online_room);

    onlineclient desktop;
    ASSERT_TRUE(in(desktop, uniquename("Desk")));
    typeonlinemsg join;
    join.kind = online_join;
    // The code from the WebSocket side's room is used by a client of the other transport, so both
    // meet in the same set of rooms.
    join.text = room.text;
    desktop.send(join);
    typeonlinemsg md;
    ASSERT_TRUE(desktop.wait({online_match}, &md));
    EXPECT_EQ(md.name, name);
    typeonlinemsg mw = wread();
    ASSERT_EQ(mw.kind, online_match);
    // The match message comes before the start, and each read takes exactly one message, so the
    // order of these reads matters.
    ASSERT_EQ(wread().kind, online_game); // the start
    const uint8_t n = numberof(mw);
    wsend(game(netmsg_writeshort(netmsg_ready, n)));
    desktop.send(game(netmsg_writeshort(netmsg_ready, n)));
    desktop.pump(50);
    std::vector<uint8_t> fromweb = netmsg_writeinputs(inputs(n, 0, 20, {{3, 30}}));
    wsend(game(fromweb));
    // The start has not been read on this side yet and a ready may come before the inputs, so the
    // loop passes over game messages until the inputs appear.
    typeonlinemsg g;
    ASSERT_TRUE(desktop.wait({online_game}, &g));
    while (netof(g).kind != netmsg_inputs) ASSERT_TRUE(desktop.wait({online_game}, &g));
    EXPECT_EQ(g.payload, fromweb);
    std::vector<uint8_t> fromdesk = netmsg_writeinputs(inputs(n, 0, 25, {{4, 75}}));
    desktop.send(game(fromdesk), false);
    // The same on the WebSocket side. The loop ends at any message that is not a game message, and
    // the payload check then fails.
    typeonlinemsg gw = wread();
    while (gw.kind == online_game && netof(gw).kind != netmsg_inputs) gw = wread();
    EXPECT_EQ(gw.payload, fromdesk);
    ws.close(beast::websocket::close_code::normal);
}

TEST_F(Server, AWebSocketPastItsLimitsIsClosed) {
    // One row breaks the rule on the type of a message with a short text, the other the rule on
    // its size with a binary message.
    struct {
        const char *what;
        bool text;
        size_t size;
    } cases[] = {{"a text message", true, 10}, {"a message past 2048 bytes", false, 5000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boost::asio::io_context io;
        beast::websocket::stream<beast::tcp_stream> ws(io);
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
        beast::get_lowest_layer(ws).connect(
            tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port));
        ws.handshake("127.0.0.1", "/online");
        ws.text(c.text);
        std::string bytes(c.size, 'H');
        // The server may close before the whole message is written (it reads the frame's size
        // first): the write failing is that close too. Whatever comes back (a refusal, or the
        // close), the connection ends.
        beast::error_code e;
        ws.write(boost::asio::buffer(bytes), e);
        beast::flat_buffer in;
        // A refusal may be read first and the close after it, so one read that succeeds proves
        // nothing. An error must turn up within three.
        for (int k = 0; k < 3 && !e; k++) ws.read(in, e);
        EXPECT_TRUE(e && e != beast::error::timeout) << e.message(); // closed, not left open
    }
    EXPECT_EQ(httpget(server->port, "/").status, 200u); // the server goes on
}

// ---- limits against abuse: a server of their own, with small limits ----

TEST(ServerLimits, HostileInputLeavesItRunningAndOthersUnaffected) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    scratchdir state("serverlimits");
    // Limits this small would get in the way of the other tests, so this server is started for
    // this test alone: six connections from one address and 50 messages a second.
    serverprocess server;
    std::string why;
    ASSERT_TRUE(server.start(
        SPELLSTACK_TEST_SERVER, state.dir.string(),
        {"--data", SPELLSTACK_TEST_DATADIR, "--per-address", "6", "--rate", "50"}, &why))
        << why;
    const uint64_t hash = testdatahash(SPELLSTACK_TEST_DATADIR);
    // A match being played all along.
    onlineclient a, b;
    // These two stay connected to the end and so use up two of the six connections; the match
    // between them is what must not suffer.
    ASSERT_TRUE(a.connect(server.port) && a.login("Steady1", nullptr, 3000, hash));
    ASSERT_TRUE(b.connect(server.port) && b.login("Steady2", nullptr, 3000, hash));
    typeonlinemsg m, r, ma, mb, g;
    m.kind = online_create;
    a.send(m);
    ASSERT_TRUE(a.wait({online_room}, &r));
    m.kind = online_join;
    m.text = r.text;
    b.send(m);
    ASSERT_TRUE(a.wait({online_match}, &ma));
    ASSERT_TRUE(b.wait({online_match}, &mb));
    const uint8_t n = numberof(ma);
    // Sent before the attacks start, so the match is running while they happen.
    for (onlineclient *x : {&a, &b}) x->send(game(netmsg_writeshort(netmsg_ready, n)));

    // The two players' games go on servicing their connections meanwhile.
    auto service = [&] {
        a.pump(0);
        b.pump(0);
    };
    // Used in place of wait(), which would attend to x alone and leave the two players unserved
    // for its whole length. It looks at what has already come in first, then gives x 5 ms and the
    // players a turn, so 5000 ms are 1000 rounds.
    auto waitwhile = [&](onlineclient &x, onlinekind kind, typeonlinemsg *got, int ms) {
        for (int k = 0; k < ms / 5; k++) {
            if (x.take({kind}, got)) return true;
            x.pump(5);
            service();
        }
        return false;
    };

    auto residentkb = [&] {
        // Linux gives the resident size in /proc, in kB, after the six characters of the label;
        // stol skips the blanks. A missing line gives 0, which the check of the first value below
        // catches.
        std::string status = readfile("/proc/" + std::to_string(server.pid) + "/status");
        size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0L : std::stol(status.substr(at + 6));
    };
    // Measured with the match already running, so its memory is part of both values.
    const long before = residentkb();
    ASSERT_GT(before, 0);

    // Garbage datagrams and oversized ones at the UDP port.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.port);
    std::vector<uint8_t> junk(1400);
    for (int k = 0; k < 2000; k++) {
        // The bytes follow from the two counters, so each run sends the same junk and a failure
        // can be repeated.
        for (size_t i = 0; i < junk.size(); i++) junk[i] = (uint8_t)(k * 31 + i * 7);
        // The length walks from 1 to 1400 bytes and then starts over, so it covers packets too
        // short for any header as well as full ones.
        sendto(udp, junk.data(), 1 + (size_t)k % junk.size(), 0, (sockaddr *)&to, sizeof to);
        if (k % 100 == 0) service();
    }
    // Still within what one UDP datagram can hold, but far beyond a usual network packet, so it
    // travels in fragments.
    std::vector<uint8_t> huge(60000, 0xAB);
    sendto(udp, huge.data(), huge.size(), 0, (sockaddr *)&to, sizeof to);
    close(udp);

    struct {
        const char *what;
        std::vector<uint8_t> first; // sent as the first message (empty: a hello, then a flood)
        const char *reason;
    } cases[] = {
        {"bytes of no message", {0xFF, 1, 2, 3}, "cannot read"},
        {"not a hello first", online_write([] {
             typeonlinemsg q;
             q.kind = online_queue;
             return q;
         }()),
         "did not begin with a hello"},
        {"a message past the limit", std::vector<uint8_t>(3000, 'G'), "longer than 2048 bytes"},
        {"a server's message", {'w', 0}, "a server's message"},
        {"a storm of messages", {}, "more than 50 messages a second"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        onlineclient x;
        ASSERT_TRUE(x.connect(server.port));
        if (!c.first.empty()) {
            x.sendbytes(c.first);
        } else {
            ASSERT_TRUE(x.login("Stormy", nullptr, 3000, hash));
            typeonlinemsg l;
            l.kind = online_asklobby;
            // Up to 400 requests, eight times what a second allows. The loop ends early once the
            // server has closed the connection.
            for (int k = 0; k < 400 && !x.closed; k++) {
                x.send(l);
                // Messages go out when the client is pumped, so this is done every 20, with the
                // two players served in the same breath.
                if (k % 20 == 0) {
                    x.pump(1);
                    service();
                }
            }
        }
        typeonlinemsg refusal;
        ASSERT_TRUE(waitwhile(x, online_refuse, &refusal, 5000));
        EXPECT_NE(refusal.text.find(c.reason), std::string::npos) << refusal.text;
    }
    // Connections past the limit of one address are turned away with the reason.
    std::vector<std::unique_ptr<onlineclient>> many;
    std::string turnedaway;
    for (int k = 0; k < 8; k++) {
        many.push_back(std::make_unique<onlineclient>());
        service();
        // An attempt that fails altogether has no message to read; the ones that are told the
        // reason are enough for the check.
        if (!many.back()->connect(server.port)) continue;
        typeonlinemsg x;
        if (waitwhile(*many.back(), online_refuse, &x, 200)) turnedaway = x.text;
    }
    EXPECT_EQ(turnedaway, "too many connections from one address");
    // Lets go of the extra clients before the last look at the match and at the memory.
    many.clear();

    // The match goes on untouched: inputs still reach the other side.
    service();
    std::vector<uint8_t> still = netmsg_writeinputs(inputs(n, 0, 30, {{2, 30}}));
    a.send(game(still), false);
    bool relayed = false;
    // The start, which b has not read until now, comes before these inputs, so several messages
    // are looked through.
    for (int k = 0; k < 5 && !relayed; k++)
        relayed = b.wait({online_game}, &g) && g.payload == still;
    EXPECT_TRUE(relayed);
    EXPECT_FALSE(a.closed);
    EXPECT_FALSE(b.closed);
    // All of it left the server's memory about as it was (it holds a few megabytes in all);
    // not under AddressSanitizer, whose quarantine keeps what is freed.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(residentkb() - before, 4 * 1024) << before << " KB before";
#endif
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerStop, SigtermEndsMatchesToldAndLeavesTheDatabaseWhole) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    scratchdir state("serverstop");
    const uint64_t hash = testdatahash(SPELLSTACK_TEST_DATADIR);
    // Kept outside the block, to find the same match in the second server's answers.
    uint32_t matchid = 0;
    {
        // The block ends the first server before another opens the same state directory.
        serverprocess server;
        std::string why;
        ASSERT_TRUE(server.start(SPELLSTACK_TEST_SERVER, state.dir.string(),
                                 {"--data", SPELLSTACK_TEST_DATADIR}, &why))
            << why;
        // Fixed numbers, so that the first player can come back with the same key after the
        // restart.
        onlineclient a(3001), b(3002);
        ASSERT_TRUE(a.connect(server.port) && a.login("Stopper1", nullptr, 3000, hash));
        ASSERT_TRUE(b.connect(server.port) && b.login("Stopper2", nullptr, 3000, hash));
        typeonlinemsg q, ma, f, x;
        q.kind = online_queue;
        a.send(q);
        a.pump(20);
        b.send(q);
        ASSERT_TRUE(a.wait({online_match}, &ma, 5000));
        matchid = ma.id;
        a.pump(50);
        b.pump(50);
        // stop() returns when the process has ended, so it runs on a thread of its own while this
        // one goes on reading what the server says in parting.
        std::thread stopper([&] { EXPECT_EQ(server.stop(), 0); });
        // EXPECT and not ASSERT from here to the join: a fatal check would return from the test
        // with the thread still joinable, and its destructor would then end the whole program.
        EXPECT_TRUE(a.wait({online_final}, &f, 5000));
        EXPECT_EQ(f.outcome, outcome_void);
        EXPECT_EQ(f.text, "the server is stopping");
        EXPECT_TRUE(b.wait({online_refuse}, &x, 5000));
        EXPECT_EQ(x.text, "the server is stopping");
        stopper.join();
        EXPECT_NE(server.log().find("stopped"), std::string::npos);
    }
    // Started again on the same state: the names are kept, the match is void, no one is online.
    serverprocess again;
    std::string why;
    ASSERT_TRUE(again.start(SPELLSTACK_TEST_SERVER, state.dir.string(),
                            {"--data", SPELLSTACK_TEST_DATADIR}, &why))
        << why;
    onlineclient a(3001);
    typeonlinemsg w;
    // Logs in with the key and no name, so the name that comes back must have been read from the
    // database.
    ASSERT_TRUE(a.connect(again.port) && a.login("", &w, 3000, hash));
    EXPECT_EQ(w.name, "Stopper1");
    // The interrupted match is stored but not counted as a game, so neither player pays for the
    // stop.
    EXPECT_EQ(w.standing.games, 0u);
    json page = json::parse(httpget(again.port, "/api/players/Stopper2").body);
    // This player has not logged in again, so being online must not have been carried over from
    // the first server.
    EXPECT_EQ(page["online"], false);
    ASSERT_EQ(page["matches"].size(), 1u);
    EXPECT_EQ(page["matches"][0]["id"], matchid);
    EXPECT_EQ(page["matches"][0]["outcome"], "void");
    EXPECT_EQ(again.stop(), 0);
}

TEST(ServerWeb, TlsAndPlainOnOnePortAndTheWebBuildsFiles) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    scratchdir dir("servertls");
    const std::string key = (dir.dir / "key.pem").string(), cert = (dir.dir / "cert.pem").string();
    // A throwaway certificate, signed with its own key and without a passphrase, so that the
    // server can read it unattended.
    runresult made =
        runprogram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    key, "-out", cert, "-subj", "/CN=127.0.0.1", "-days", "1"},
                   dir.dir);
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path web = dir.dir / "web";
    // A page at the root and a script one directory down, to check both the default file and a
    // path with a directory in it.
    fs::create_directories(web / "js");
    ASSERT_TRUE(writefile(web / "index.html", std::string("<!doctype html><title>page</title>")));
    ASSERT_TRUE(writefile(web / "js" / "page.js", std::string("let x = 1;")));
    serverprocess server;
    std::string why;
    ASSERT_TRUE(server.start(SPELLSTACK_TEST_SERVER, (dir.dir / "state").string(),
                             {"--data", SPELLSTACK_TEST_DATADIR, "--tls-cert", cert, "--tls-key",
                              key, "--web", web.string()},
                             &why))
        << why;
    // HTTPS on the port...
    boost::asio::io_context io;
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
    beast::ssl_stream<beast::tcp_stream> s(io, tls); // the certificate is its own: not verified
    beast::get_lowest_layer(s).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(s).connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port));
    // TLS has to be set up on the connected socket before the first HTTP byte. The plain requests
    // further down use the same port, so the server must tell the two apart by what the client
    // sends first.
    s.handshake(boost::asio::ssl::stream_base::client);
    http::request<http::empty_body> q(http::verb::get, "/api/leaderboard", 11);
    // HTTP/1.1 requires the Host field.
    q.set(http::field::host, "127.0.0.1");
    http::write(s, q);
    beast::flat_buffer b;
    http::response<http::string_body> a;
    http::read(s, b, a);
    EXPECT_EQ(a.result_int(), 200u);
    EXPECT_NE(a.body().find("\"players\""), std::string::npos);
    // A game's WebSocket under TLS (wss) on the same port: its hello is answered.
    {
        beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> wss(io, tls);
        beast::get_lowest_layer(wss).expires_after(std::chrono::seconds(5));
        beast::get_lowest_layer(wss).connect(
            tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port));
        // The layers are opened from the inside out: TCP, then TLS, then the WebSocket upgrade,
        // which is itself an HTTP request inside TLS.
        wss.next_layer().handshake(boost::asio::ssl::stream_base::client);
        wss.handshake("127.0.0.1", "/online");
        wss.binary(true);
        typeonlinemsg h;
        h.kind = online_hello;
        h.program = SPELLSTACK_VERSION;
        h.datahash = testdatahash(SPELLSTACK_TEST_DATADIR);
        std::vector<uint8_t> bytes = online_write(h);
        wss.write(boost::asio::buffer(bytes));
        beast::flat_buffer in;
        wss.read(in);
        auto d = in.data();
        // The first byte of a message is its kind. The length is tested first, so an empty answer
        // fails the comparison and nothing is read past its end.
        EXPECT_EQ(d.size() > 0 ? ((const uint8_t *)d.data())[0] : 0, online_challengeme);
    }
    // ...and plain HTTP on the same one, with the files of --web.
    struct {
        const char *target;
        unsigned status;
        const char *type, *has;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<title>page</title>"},
        {"/js/page.js", 200, "text/javascript", "let x"},
        {"/js/../index.html", 404, "application/json", "not found"},
        {"/missing.js", 404, "application/json", "not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        httpreply r = httpget(server.port, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.type, c.type);
        EXPECT_NE(r.body.find(c.has), std::string::npos) << r.body;
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerProgram, OptionsAndStartUp) {
    // Status 2 stands for a command line that is wrong in itself, 1 for one that reads well but
    // cannot be started with, 0 for the two that only print.
    struct {
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{"--help"}, 0, "Usage: spellstack-server --state DIR"},
        {{"--version"}, 0, "spellstack-server " SPELLSTACK_VERSION},
        {{"--port", "5171"}, 2, "--state DIR is needed"},
        {{"--state", "/tmp/x", "--port", "70000"}, 2, "--port takes 0..65535"},
        {{"--state", "/tmp/x", "--frobnicate", "1"}, 2, "unknown option --frobnicate"},
        {{"--state", "/tmp/x", "--database", "mysql://x"}, 1, "--database takes a postgresql://"},
        {{"--state", "/tmp/x", "--tls-cert", "c.pem"}, 2, "--tls-cert and --tls-key go together"},
        {{"--state", "/tmp/x", "--data", "/nonexistent"}, 1, "no game data in /nonexistent"},
        {{"--state", "/tmp/x", "--database", "postgresql://nobody@/x?host=/nonexistent"},
         1,
         "cannot reach the PostgreSQL database"},
    };
    scratchdir dir("serveroptions");
    // Not const, because the loop fills in paths of this run.
    for (auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The path in the table is a placeholder for a directory of this test's own. It is
        // compared as a whole argument, so the database address that happens to end in similar
        // letters is left alone.
        for (std::string &a : c.args)
            if (a == "/tmp/x") a = (dir.dir / "state").string();
        // Port 0 lets the system choose a free port, so a case that got further than expected
        // would not clash with a running server. The row that begins with its own port goes
        // without this.
        std::vector<std::string> argv = {SPELLSTACK_TEST_SERVER, "--port", "0"};
        if (c.args[0] == "--port") argv = {SPELLSTACK_TEST_SERVER};
        // The database rows must fail at the database, so they get real game data to rule out the
        // other reason for status 1. The row about missing data keeps the path it came with.
        if (c.status == 1 && c.args.size() > 2 && c.args[2] != "--data")
            c.args.insert(c.args.end(), {"--data", SPELLSTACK_TEST_DATADIR});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        runresult r = runprogram(argv, dir.dir);
        EXPECT_EQ(r.status, c.status);
        // Help and version are answers, the rest are complaints; both streams are searched
        // together, so the test does not fix which one a text goes to.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}
