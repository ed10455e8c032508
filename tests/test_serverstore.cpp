// The server's storage on both of its databases: SQLite in a scratch state directory, and a
// PostgreSQL of the test's own (Debian's postgresql, initdb in a scratch folder, run as an
// unprivileged user when the test is root, on a Unix socket there). The schema made and
// migrated, a newer one refused; names first come first served without regard to case; the
// queue's pairing by the widening window; a match's end and its ratings in one transaction;
// replay files' bytes kept exactly. Then two servers sharing one PostgreSQL pair two players
// connected to different servers: one is sent to the other's server and both play.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "server/database.h"
#include "server/store.h"
#include "support/kit.h"
#include "support/server/client.h"
#include "support/server/games.h"
#include "support/server/postgres.h"

namespace {

scratchpostgres *postgres = nullptr;
std::string postgreswhy;

// One PostgreSQL for the whole program, started at its first use and stopped at its end.
bool havepostgres() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        postgres = new scratchpostgres;
        if (!postgres->start(&postgreswhy)) {
            delete postgres;
            postgres = nullptr;
        } else {
            fprintf(stderr, "[ postgres ] initdb and the start took %.2f s\n", postgres->seconds);
            atexit([] {
                delete postgres;
                postgres = nullptr;
            });
        }
    }
    return postgres != nullptr;
}

int databases = 0;

class Store : public ::testing::TestWithParam<const char *> {
  protected:
    std::unique_ptr<scratchdir> state;
    std::string address;

    void SetUp() override {
        state = std::make_unique<scratchdir>("store");
        if (std::string(GetParam()) == "postgresql") {
            if (!havepostgres()) GTEST_SKIP() << postgreswhy;
            address = postgres->database("store" + std::to_string(++databases));
            ASSERT_NE(address, "");
        }
        std::string error;
        ASSERT_TRUE(store_open(address, state->dir.string(), &error)) << error;
    }
    void TearDown() override { store_close(); }
};

typeplayerrecord newplayer(const std::string &key, const std::string &name) {
    typeplayerrecord p;
    int64_t id = store_addplayer(key, 1000);
    if (id != 0 && !name.empty()) store_rename(id, name);
    store_playerbyid(id, &p);
    return p;
}

} // namespace

TEST_P(Store, TheSchemaIsMadeOnceAndANewerOneIsRefused) {
    EXPECT_EQ(store_version(), store_schemaversion);
    EXPECT_EQ(store_ispostgres(), address != "");
    newplayer("aa", "Keeper");
    store_close();
    std::string error;
    ASSERT_TRUE(store_open(address, state->dir.string(), &error)) << error;
    typeplayerrecord p;
    EXPECT_TRUE(store_playerbyname("keeper", &p)); // opened again: nothing lost, nothing redone
    store_close();
    // A schema of a newer server.
    typedatabase db;
    ASSERT_TRUE(database_open(address, state->dir.string(), &db, &error)) << error;
    ASSERT_TRUE(db.script(db.self, "UPDATE schema_version SET version = 99", &error)) << error;
    db.close(db.self);
    EXPECT_FALSE(store_open(address, state->dir.string(), &error));
    EXPECT_NE(error.find("version 99, of a newer server"), std::string::npos) << error;
}

TEST_P(Store, NamesAreFirstComeFirstServedWithoutRegardToCase) {
    typeplayerrecord a = newplayer("k1", "Alpha_1"), b = newplayer("k2", "");
    EXPECT_EQ(a.name, "Alpha_1");
    EXPECT_EQ(b.name, "");
    EXPECT_EQ(store_rename(b.id, "ALPHA_1"), 1);
    EXPECT_EQ(store_rename(b.id, "Beta"), 0);
    EXPECT_EQ(store_rename(a.id, "alpha_1"), 0); // its own name in another case
    typeplayerrecord found;
    ASSERT_TRUE(store_playerbyname("ALPHA_1", &found));
    EXPECT_EQ(found.id, a.id);
    EXPECT_EQ(found.name, "alpha_1");
    ASSERT_TRUE(store_playerbykey("k2", &found));
    EXPECT_EQ(found.name, "Beta");
    EXPECT_EQ(store_addplayer("k1", 5), 0); // a key is one player
}

TEST_P(Store, TheQueuePairsByTheWideningWindow) {
    const int64_t now = 1000000;
    int64_t server = store_addserver("127.0.0.1:1", now);
    typeplayerrecord p[4];
    for (int k = 0; k < 4; k++)
        p[k] = newplayer("q" + std::to_string(k), "Q" + std::to_string(k) + "x");
    // 1500 and 1580 at once (within 100); 1800 and 2100 only after some waiting.
    ASSERT_TRUE(store_enqueue(p[0].id, 1500, now, server));
    ASSERT_TRUE(store_enqueue(p[1].id, 1800, now, server));
    ASSERT_TRUE(store_enqueue(p[2].id, 1580, now - 10, server));
    ASSERT_TRUE(store_enqueue(p[3].id, 2100, now, server));
    std::vector<typepairing> made = store_pair(now);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].match.players[0], p[2].id); // it waited longer: the left board
    EXPECT_EQ(made[0].match.players[1], p[0].id);
    EXPECT_EQ(made[0].waited[0], 10);
    EXPECT_EQ(store_queuesize(), 2u);
    EXPECT_TRUE(store_pair(now + 3000).empty()); // a window of 250: not yet 300
    made = store_pair(now + 4000);               // 300
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(store_queuesize(), 0u);
    // The players of a server not heard of for store_serverlife are no one's to pair.
    int64_t gone = store_addserver("127.0.0.1:9", now - store_serverlife - 1);
    ASSERT_TRUE(store_enqueue(p[0].id, 1500, now, gone));
    ASSERT_TRUE(store_enqueue(p[2].id, 1500, now, gone));
    EXPECT_TRUE(store_pair(now + 4000).empty());
    store_dequeue(p[0].id);
    store_dequeue(p[2].id);
    std::vector<typematchrow> open = store_openmatches();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].state, matchstate_placed);
    EXPECT_EQ(open[0].server, server);
}

TEST_P(Store, AMatchsEndItsRatingsAndItsReplayAreOneWrite) {
    typeplayerrecord a = newplayer("e1", "Ender1"), b = newplayer("e2", "Ender2");
    int64_t server = store_addserver("127.0.0.1:2", 10);
    int64_t id = store_addmatch(matchkind_ranked, a.id, b.id, server, matchstate_running, 10);
    ASSERT_NE(id, 0);
    typematchend e;
    e.id = id;
    e.ranked = true;
    e.outcome = outcome_forfeit;
    e.result = 1;
    e.frames = 777;
    e.players[0] = a.id;
    e.players[1] = b.id;
    e.now = 5000;
    for (int k = 0; k < 300; k++) e.replay.push_back((uint8_t)(k * 7)); // zeros and high bytes
    ASSERT_TRUE(store_endmatch(&e)) << store_error();
    EXPECT_GT(e.after[0].rating, 1500);
    EXPECT_LT(e.after[1].rating, 1500);
    typeplayerrecord ra, rb;
    ASSERT_TRUE(store_playerbyid(a.id, &ra) && store_playerbyid(b.id, &rb));
    EXPECT_NEAR(ra.rating.rating, e.after[0].rating, 1e-5);
    EXPECT_NEAR(rb.rating.rd, e.after[1].rd, 1e-5);
    EXPECT_EQ(ra.games, 1u);
    EXPECT_EQ(ra.rated, 5000);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(store_replay(id, &bytes));
    EXPECT_EQ(bytes, e.replay);
    typematchrow m;
    ASSERT_TRUE(store_match(id, &m));
    EXPECT_EQ(m.state, matchstate_ended);
    EXPECT_EQ(m.frames, 777u);
    EXPECT_EQ(m.after[0], (int32_t)std::lround(e.after[0].rating));
    std::vector<typeplayerrecord> top = store_top(10);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].id, a.id);
    // The same match cannot end twice: its replay is kept once, and nothing of the second
    // write stays (the ratings are as after the first).
    e.result = 2;
    EXPECT_FALSE(store_endmatch(&e));
    ASSERT_TRUE(store_playerbyid(a.id, &ra));
    EXPECT_EQ(ra.games, 1u);
    EXPECT_NEAR(ra.rating.rating, e.before[0].rating, 1e-5);
    // An unranked match changes no rating.
    int64_t other = store_addmatch(matchkind_room, a.id, b.id, server, matchstate_running, 10);
    typematchend u = e;
    u.id = other;
    u.ranked = false;
    u.replay.clear();
    ASSERT_TRUE(store_endmatch(&u));
    EXPECT_EQ(u.after[0].rating, u.before[0].rating);
    EXPECT_FALSE(store_replay(other, &bytes));
}

TEST_P(Store, AServersLeftoversAreCleared) {
    int64_t s1 = store_addserver("127.0.0.1:3", 100), s2 = store_addserver("127.0.0.1:4", 100);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(store_addserver("127.0.0.1:3", 200), s1); // the same address, the same server
    typeplayerrecord a = newplayer("c1", "Clear1"), b = newplayer("c2", "Clear2");
    store_presence(a.id, s1, 1);
    store_presence(b.id, s2, 0);
    store_enqueue(a.id, 1500, 100, s1);
    store_addroom("AFHJKM", b.id, s2, 100);
    int64_t m = store_addmatch(matchkind_room, a.id, b.id, s1, matchstate_running, 100);
    EXPECT_EQ(store_online(200, 10).size(), 2u);
    EXPECT_EQ(store_online(200 + store_serverlife + 1, 10).size(), 0u); // servers gone quiet
    store_cleanup(s1, 300);
    EXPECT_EQ(store_queuesize(), 0u);
    typematchrow row;
    ASSERT_TRUE(store_match(m, &row));
    EXPECT_EQ(row.state, matchstate_ended);
    EXPECT_EQ(row.outcome, outcome_void);
    int64_t owner = 0, where = 0;
    EXPECT_TRUE(store_room("AFHJKM", &owner, &where)); // the other server's room stays
    std::vector<typeplayerrecord> online = store_online(200, 10);
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].id, b.id);
}

TEST_P(Store, WhatNobodyNeedsIsPrunedAndAChallengerHasOneChallenge) {
    const int64_t hour = 3600 * 1000, now = 10 * hour;
    int64_t nameless = store_addplayer("p1", now - 2 * hour);
    int64_t fresh = store_addplayer("p2", now - 10);
    typeplayerrecord named = newplayer("p3", "Named3");
    int64_t online = store_addplayer("p4", now - 2 * hour);
    store_presence(online, 7, 0);
    int64_t first = store_addchallenge(named.id, fresh, 1, now);
    int64_t second = store_addchallenge(named.id, online, 1, now);
    typechallengerow c;
    EXPECT_FALSE(store_challenge(first, &c)); // withdrawn by the second
    ASSERT_TRUE(store_challenge(second, &c));
    store_setchallenge(second, challenge_declined);
    store_prune(now);
    typeplayerrecord p;
    EXPECT_FALSE(store_playerbyid(nameless, &p));
    EXPECT_TRUE(store_playerbyid(fresh, &p));
    EXPECT_TRUE(store_playerbyid(named.id, &p));
    EXPECT_TRUE(store_playerbyid(online, &p));
    EXPECT_TRUE(store_challenge(second, &c)); // answered within the hour: kept
    store_prune(now + 2 * hour);
    EXPECT_FALSE(store_challenge(second, &c));
}

INSTANTIATE_TEST_SUITE_P(Databases, Store, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             return std::string(p.param);
                         });

TEST(ServersSharingPostgres, PairPlayersConnectedToDifferentServers) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    if (!havepostgres()) GTEST_SKIP() << postgreswhy;
    const std::string url = postgres->database("shared");
    ASSERT_NE(url, "");
    scratchdir one("serverone"), two("servertwo");
    serverprocess s1, s2;
    std::string why;
    ASSERT_TRUE(s1.start(SPELLSTACK_TEST_SERVER, one.dir.string(),
                         {"--data", SPELLSTACK_TEST_DATADIR, "--database", url}, &why))
        << why;
    ASSERT_TRUE(s2.start(SPELLSTACK_TEST_SERVER, two.dir.string(),
                         {"--data", SPELLSTACK_TEST_DATADIR, "--database", url}, &why))
        << why;
    const uint64_t hash = testdatahash(SPELLSTACK_TEST_DATADIR);
    onlineclient a(4001), b(4002);
    ASSERT_TRUE(a.connect(s1.port) && a.login("OnOne", nullptr, 3000, hash)) << a.refusal;
    ASSERT_TRUE(b.connect(s2.port) && b.login("OnTwo", nullptr, 3000, hash)) << b.refusal;
    // Each sees the other in the lobby: presence is in the database.
    typeonlinemsg l;
    l.kind = online_asklobby;
    b.send(l);
    ASSERT_TRUE(b.wait({online_lobby}, &l));
    bool seen = false;
    for (const typelobbyplayer &p : l.players) seen = seen || p.name == "OnOne";
    EXPECT_TRUE(seen);
    typeonlinemsg q;
    q.kind = online_queue;
    a.send(q);
    a.pump(50);
    b.send(q);
    // The match is placed on the server of the one who waited longer: b is sent there.
    typeonlinemsg mv, ma, mb;
    auto both = [&] {
        a.pump(0);
        b.pump(0);
    };
    bool moved = false;
    for (int k = 0; k < 1000 && !moved; k++) {
        moved = b.take({online_move}, &mv);
        both();
        b.pump(5);
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(mv.text, "127.0.0.1:" + std::to_string(s1.port));
    b.disconnect();
    onlineclient again(4002);
    ASSERT_TRUE(again.connect(s1.port) && again.login("", nullptr, 3000, hash));
    ASSERT_TRUE(again.wait({online_match}, &mb, 5000));
    ASSERT_TRUE(a.wait({online_match}, &ma, 5000));
    EXPECT_EQ(ma.id, mb.id);
    EXPECT_EQ(ma.name, "OnTwo");
    EXPECT_EQ(mb.name, "OnOne");
    EXPECT_EQ(mb.matchkind, matchkind_ranked);
    EXPECT_EQ(s1.stop(), 0);
    EXPECT_EQ(s2.stop(), 0);
}

TEST(ServersSharingPostgres, TwoGamesOnDifferentServersArePairedAndPlayOnOne) {
    if (!havedata()) GTEST_SKIP() << "no data set";
    if (!havepostgres()) GTEST_SKIP() << postgreswhy;
    const std::string url = postgres->database("sharedgames");
    ASSERT_NE(url, "");
    scratchdir one("serverone"), two("servertwo"), games("sharedgames");
    serverprocess s1, s2;
    std::string why;
    for (serverprocess *s : {&s1, &s2})
        ASSERT_TRUE(s->start(
            SPELLSTACK_TEST_SERVER, (s == &s1 ? one : two).dir.string(),
            {"--data", SPELLSTACK_TEST_DATADIR, "--database", url, "--rate", "100000"}, &why))
            << why;
    // The first in the queue waits on the first server; the match is placed there, and the
    // game on the second server is sent over to it.
    onlinegame a, b;
    a.start(games.dir, "Shared1", s1.port, {"--online", "quick", "--match", "cpu"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    b.start(games.dir, "Shared2", s2.port, {"--online", "quick", "--match", "cpu"});
    a.finish();
    b.finish();
    EXPECT_EQ(a.result.status, 0) << a.result.err;
    EXPECT_EQ(b.result.status, 0) << b.result.err;
    EXPECT_NE(a.resultline(), "");
    EXPECT_EQ(a.resultline(), b.resultline());
    EXPECT_TRUE(a.hashes == b.hashes) << "the two games' frames differ";
    EXPECT_NE(s2.log().find("Shared2 sent to server 127.0.0.1:" + std::to_string(s1.port)),
              std::string::npos)
        << s2.log();
    EXPECT_NE(s1.log().find("Shared1 against Shared2"), std::string::npos) << s1.log();
    EXPECT_EQ(s1.stop(), 0);
    EXPECT_EQ(s2.stop(), 0);
}
