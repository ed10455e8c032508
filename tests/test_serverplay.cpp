// The game online: headless games against spellstack-server on loopback, each server with a
// fresh state directory. Two games quick-match (and meet in a room by its code) with the CPU on
// both sides, print the same result, and the leaderboard shows their new ratings; the server's
// record of the result is its replay's, and the games'. Through a lossy relay between each game
// and the server the match ends alike on both sides and the server. A spectator joining
// mid-match ends on the same frames, hash for hash, as both players. A game whose connection
// drops comes back to its match, which ends as one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/onlinemsg.h"
#include "game/replayfile.h"
#include "support/kit.h"
#include "support/relay.h"
#include "support/server/client.h"
#include "support/server/games.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The games play each other as fast as the link lets them, far past 70 frames a second: the
// server takes their messages at that rate.
const std::vector<std::string> fastgames = {"--rate", "100000"};

class Online : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no data set";
        std::string why;
        ASSERT_TRUE(server.start(SPELLSTACK_TEST_SERVER, (scratch.dir / "state").string(),
                                 {"--data", SPELLSTACK_TEST_DATADIR, fastgames[0], fastgames[1]},
                                 &why))
            << why;
    }
    void TearDown() override {
        if (server.pid != 0) {
            EXPECT_EQ(server.stop(), 0) << server.log();
        }
    }

    // The server's replay of a match, read.
    typereplay replayof(unsigned match) {
        typereplay r;
        httpreply file = httpget(server.port, "/api/matches/" + std::to_string(match));
        EXPECT_EQ(file.status, 200u) << file.body;
        EXPECT_EQ(replay_decode((const uint8_t *)file.body.data(), file.body.size(), &r), "");
        return r;
    }

    // Both games played the same match to its end: the same result line, frame for frame the
    // same states, the same record; and that record is the server's replay of it, whose result
    // is the server's record of the match. With begunagain, a game began the match a second time
    // (it came back to it): its first frame's state is not compared, since a CPU's first frame
    // reads what the program's previous match left of its piece, which no start holds (the
    // frames after it are the same).
    void expectalike(onlinegame &a, onlinegame &b, bool begunagain = false) {
        for (onlinegame *g : {&a, &b}) {
            EXPECT_EQ(g->result.status, 0) << g->name << ": " << g->result.err;
            EXPECT_TRUE(std::regex_match(g->resultline(),
                                         std::regex("demo: winner (left|right), scores \\d+ "
                                                    "\\d+, ticks \\d+")))
                << g->result.out;
        }
        EXPECT_EQ(a.resultline(), b.resultline());
        ASSERT_FALSE(a.hashes.empty());
        const auto from = [&](const std::string &h) {
            return begunagain ? h.substr(h.find('\n') + 1) : h;
        };
        EXPECT_EQ(firstdifference(from(a.hashes), from(b.hashes)), "")
            << "the two games' frames differ\n"
            << a.result.err << b.result.err;
        typereplay ra, rb;
        ASSERT_EQ(replay_decode(a.record.data(), a.record.size(), &ra), "");
        ASSERT_EQ(replay_decode(b.record.data(), b.record.size(), &rb), "");
        const onlineline la = readonlineline(a.result.out), lb = readonlineline(b.result.out);
        ASSERT_TRUE(la.read) << a.result.out;
        ASSERT_TRUE(lb.read) << b.result.out;
        EXPECT_EQ(la.match, lb.match);
        EXPECT_EQ(la.opponent, b.name);
        EXPECT_EQ(lb.opponent, a.name);
        EXPECT_EQ(la.outcome, "played");
        EXPECT_NE(la.won, lb.won);
        const typereplay kept = replayof(la.match);
        EXPECT_EQ(kept.mode, replay_online) << "the server's replay is not an online match's";
        for (const typereplay *r : {&ra, &rb}) {
            EXPECT_EQ(r->mode, replay_online) << "a side's replay is not an online match's";
            EXPECT_EQ(r->record.frames, kept.record.frames);
            EXPECT_EQ(r->record.result, kept.record.result);
            ASSERT_EQ(r->record.inputs.size(), kept.record.inputs.size());
            for (size_t k = 0; k < r->record.inputs.size(); k++) {
                ASSERT_EQ(r->record.inputs[k].frame, kept.record.inputs[k].frame) << k;
                ASSERT_EQ(r->record.inputs[k].byte, kept.record.inputs[k].byte) << k;
            }
        }
        json page = json::parse(httpget(server.port, "/api/players/" + lowercase(a.name)).body);
        ASSERT_EQ(page["matches"].size(), 1u);
        EXPECT_EQ(page["matches"][0]["frames"], kept.record.frames);
        const bool aleft = page["matches"][0]["side"] == "left";
        EXPECT_EQ(page["matches"][0]["won"], la.won == "won");
        EXPECT_EQ(kept.record.result == 1, aleft == (la.won == "won"));
    }

    scratchdir scratch{"serverplay"};
    serverprocess server;
};

TEST_F(Online, TwoGamesMeetPlayAlikeAndTheLeaderboardShowsTheirRatings) {
    struct {
        const char *what;
        bool room; // a room made and joined by its code, else the quick match
    } cases[] = {{"the quick match", false}, {"a room", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string na = std::string(c.room ? "Roomy" : "Quick") + "A",
                          nb = std::string(c.room ? "Roomy" : "Quick") + "B";
        onlinegame a, b;
        a.start(scratch.dir, na, server.port,
                {"--online", c.room ? "create" : "quick", "--match", "cpu"});
        if (c.room) {
            // The room's code, as the game prints it, is what the other game joins.
            const std::string out = waitoutput(a, "online: room ", 10);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(out, m, std::regex("online: room ([A-Z]{6})\n"))) << out;
            b.start(scratch.dir, nb, server.port,
                    {"--online", "join", lowercase(m[1].str()), "--match", "cpu"});
        } else {
            b.start(scratch.dir, nb, server.port, {"--online", "quick", "--match", "cpu"});
        }
        a.finish();
        b.finish();
        expectalike(a, b);
        const onlineline la = readonlineline(a.result.out), lb = readonlineline(b.result.out);
        EXPECT_EQ(la.kind, c.room ? "room" : "ranked");
        // The leaderboard holds the ranked players, with the ratings the games were told.
        json top = json::parse(httpget(server.port, "/api/leaderboard").body);
        int listed = 0;
        for (const json &p : top["players"]) {
            for (const onlineline *l : {&la, &lb}) {
                const std::string &name = l == &la ? na : nb;
                if (p["name"] != name) continue;
                listed++;
                EXPECT_EQ(p["rating"], l->rating);
                EXPECT_EQ(p["games"], 1);
            }
        }
        if (c.room) {
            EXPECT_EQ(listed, 0); // a room's match is not ranked
            EXPECT_EQ(la.change, 0);
            EXPECT_EQ(lb.change, 0);
        } else {
            EXPECT_EQ(listed, 2);
            EXPECT_EQ(la.change, -lb.change); // new players both: as much won as lost
            EXPECT_NE(la.change, 0);
            EXPECT_EQ(la.rating, 1500 + la.change);
        }
    }
}

TEST_F(Online, ThroughLossyRelaysBothGamesAndTheServerEndAlike) {
    // Each game reaches the server through a relay of its own that delays, reorders, loses and
    // doubles datagrams both ways.
    relay toa(server.port, 2, 2, 0.05), tob(server.port, 1, 1, 0.05);
    toa.doubled(0.05);
    tob.doubled(0.05);
    onlinegame a, b;
    a.start(scratch.dir, "Lossy1", toa.port(), {"--online", "quick", "--match", "cpu"});
    b.start(scratch.dir, "Lossy2", tob.port(), {"--online", "quick", "--match", "cpu"});
    a.finish(90);
    b.finish(90);
    expectalike(a, b);
    EXPECT_GT(toa.dropped + tob.dropped, 20);
    EXPECT_GT(toa.twice + tob.twice, 20);
    EXPECT_GT(toa.overtaken + tob.overtaken, 0);
}

TEST_F(Online, ASpectatorJoiningMidMatchEndsOnTheSameFramesAsBothPlayers) {
    // 5 ms each way between each game and the server keeps the match going a few seconds.
    relay toa(server.port, 5, 0, 0), tob(server.port, 5, 0, 0);
    onlinegame a, b, watcher;
    a.start(scratch.dir, "Played1", toa.port(), {"--online", "quick", "--match", "cpu"});
    b.start(scratch.dir, "Played2", tob.port(), {"--online", "quick", "--match", "cpu"});
    // Mid-match: once the lobby shows the match some hundreds of frames in.
    onlineclient looker;
    ASSERT_TRUE(looker.connect(server.port) &&
                looker.login("Looker", nullptr, 3000, testdatahash(SPELLSTACK_TEST_DATADIR)));
    uint32_t frame = 0;
    for (int k = 0; k < 300 && frame < 300; k++) {
        typeonlinemsg l;
        l.kind = online_asklobby;
        looker.send(l);
        if (looker.wait({online_lobby}, &l, 1000) && !l.matches.empty()) frame = l.matches[0].frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(frame, 300u) << "the match was not under way";
    watcher.start(scratch.dir, "Watcher", server.port, {"--online", "watch", "Played1"});
    a.finish();
    b.finish();
    watcher.finish();
    expectalike(a, b);
    EXPECT_EQ(watcher.result.status, 0) << watcher.result.err;
    EXPECT_EQ(watcher.resultline(), a.resultline());
    EXPECT_NE(watcher.result.out.find("online: watched match"), std::string::npos)
        << watcher.result.out;
    EXPECT_EQ(firstdifference(watcher.hashes, a.hashes), "")
        << "the watcher's frames differ from the players'\n"
        << watcher.result.err; // The watcher keeps the match as the players do: the same start,
                               // frames and key bytes.
    typereplay rw, ra;
    ASSERT_EQ(replay_decode(watcher.record.data(), watcher.record.size(), &rw), "");
    ASSERT_EQ(replay_decode(a.record.data(), a.record.size(), &ra), "");
    EXPECT_EQ(rw.mode, ra.mode);
    EXPECT_EQ(rw.record.start.clock, ra.record.start.clock);
    EXPECT_EQ(rw.record.start.level, ra.record.start.level);
    EXPECT_EQ(rw.record.frames, ra.record.frames);
    EXPECT_EQ(rw.record.result, ra.record.result);
    ASSERT_EQ(rw.record.inputs.size(), ra.record.inputs.size());
    for (size_t k = 0; k < rw.record.inputs.size(); k++) {
        ASSERT_EQ(rw.record.inputs[k].frame, ra.record.inputs[k].frame) << k;
        ASSERT_EQ(rw.record.inputs[k].byte, ra.record.inputs[k].byte) << k;
    }
}

TEST_F(Online, AGameWhoseConnectionDropsComesBackAndTheMatchEndsAsOne) {
    // Nothing passes between one game and the server for 6 s a little into the match: past the
    // link's 5 s, the game connects again and the server sends it what it missed.
    relay toa(server.port, 10, 0, 0), tob(server.port, 10, 0, 0);
    toa.blackout(400, 6000);
    onlinegame a, b;
    a.start(scratch.dir, "Dropper", toa.port(), {"--online", "quick", "--match", "cpu"});
    b.start(scratch.dir, "Stayer", tob.port(), {"--online", "quick", "--match", "cpu"});
    a.finish(90);
    b.finish(90);
    expectalike(a, b, true);
    EXPECT_NE(a.result.err.find("connecting again"), std::string::npos) << a.result.err;
    EXPECT_NE(server.log().find("Dropper is back"), std::string::npos) << server.log();
}

} // namespace
