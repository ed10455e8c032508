// The match driver: a match is its start and its inputs, and its state is all in one record. A
// snapshot taken at any frame, loaded after the match went on, plays the same frames again byte
// for byte (so no state a frame writes is left out of it), over matches that cast every spell,
// chain, pause, play fast, restart and let the CPU play. Two rollback sessions in one program,
// over an in-process link that delays, reorders, loses and doubles messages, end with the same
// record and the same hashes as the record replayed locally, also when a side drops and comes
// back from what a server relaying the match holds, which played through the driver is the same
// record again; a storm of checks holds no more
// than it can compare, and a side that hears nothing gives up with a message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/gameplay.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/matchstate.h"
#include "game/netmessage.h"
#include "game/rollback.h"
#include "game/snapshot.h"
#include "game/spells.h"
#include "game/transport.h"
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "platform/scancode.h"
#include "support/kit.h"

namespace fs = std::filesystem;

namespace {

class Match : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!havedata()) GTEST_SKIP() << "no generated data set in " << SPELLSTACK_TEST_DATADIR;
        fs::create_directories(scratch.dir / "home");
        writespelllevels();
        ASSERT_TRUE(startheadless(
            {"--data", SPELLSTACK_TEST_DATADIR, "--home", (scratch.dir / "home").string()}));
        initall();
        sound_hold(true);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        sound_hold(false);
        endgraphx();
        kbend();
        host_testreset();
    }

    // "levels.lvl" with every spell kind in the slots: record r's slot s of player p holds kind
    // (r * 3 + p * 7 + s) % 15 + 1, so that over a few records both CPUs cast each of them.
    void writespelllevels() {
        std::string levels = readfile(fs::path(SPELLSTACK_TEST_DATADIR) / "levels.lvl");
        for (size_t r = 0; r < levels.size() / 64; r++)
            for (int p = 0; p < 2; p++)
                for (int s = 0; s < 5; s++) {
                    const size_t at = r * 64 + 8 + 2 * (5 * p + s);
                    levels[at] = (char)((r * 3 + p * 7 + s) % 15 + 1);
                    levels[at + 1] = 0;
                }
        writefile(scratch.dir / "home" / "levels.lvl", levels);
    }

    scratchdir scratch{"match"};
};

uint64_t fnv(const std::vector<uint8_t> &bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// What a case plays: its start, and the key bytes of each frame.
struct matchcase {
    const char *what;
    int16_t level;   // a demo of this record of "levels.lvl"; 0: two players
    int16_t kind;    // 1 two players, 2 practice (with level 0)
    uint32_t frames; // frames played
};

// The key bytes of frame f: now and then the pause key (its press, then its release; paused for a
// while), fast play with Tab held for a while; for the people, moves, turns and drops by the keys
// of the left board, and Enter (a practice board that filled up plays again).
std::vector<uint8_t> inputs(const matchcase &c, uint32_t f) {
    std::vector<uint8_t> b;
    const uint32_t t = f % 600;
    if (t == 100 || t == 160) b.push_back(scan_p);
    if (t == 101 || t == 161) b.push_back(scan_p | scan_release);
    if (t == 300 || t == 420) b.push_back(scan_backquote);
    if (t == 301 || t == 421) b.push_back(scan_backquote | scan_release);
    if (t == 310) b.push_back(scan_tab);
    if (t == 380) b.push_back(scan_tab | scan_release);
    if (c.level != 0) return b;
    const typeplayer &p = player[0];
    const uint8_t keys[6] = {p.key_right,      p.key_left, p.key_rotateup,
                             p.key_rotatedown, p.key_fast, p.key_fall};
    const uint32_t k = f / 24, s = f % 24;
    const uint8_t key = s < 2 ? keys[k % 2] : s == 8 ? keys[2] : s == 14 ? keys[5] : 0;
    if (key != 0) b.push_back(key);
    if (key != 0 && s + 1 < 24) b.push_back((uint8_t)(key | scan_release));
    if (c.kind == 2 && f % 97 == 0) b.push_back(scan_enter);
    if (c.kind == 2 && f % 97 == 1) b.push_back(scan_enter | scan_release);
    return b;
}

TEST_F(Match, ASnapshotHoldsEveryStateAFrameWrites) {
    const matchcase cases[] = {
        {"a demo of record 1", 1, 0, 4000},   {"a demo of record 4", 4, 0, 4000},
        {"a demo of record 7", 7, 0, 4000},   {"a demo of record 12", 12, 0, 4000},
        {"a demo of record 16", 16, 0, 4000}, {"a demo of record 19", 19, 0, 4000},
        {"two players", 0, 1, 3000},          {"practice, played again", 0, 2, 3000},
    };
    std::set<int> kindsinaction;
    int longestchain = 0, pausedframes = 0, fastframes = 0;
    for (const matchcase &c : cases) {
        SCOPED_TRACE(c.what);
        typematchstart start;
        int16_t leftlevel = 0;
        if (c.level != 0) {
            ASSERT_TRUE(level_startcpu(c.level, true, &start, &leftlevel));
            // Full meters from the start: the CPUs cast their spells from the first pieces on.
            for (typeboardstart &b : start.board)
                for (uint16_t &e : b.energy) e = 100;
        } else {
            level_start(c.kind, false, 0, &start);
        }
        match_begin(&start);
        // The whole match once, its state after every frame; a snapshot every 250 frames.
        constexpr uint32_t every = 250;
        std::vector<uint64_t> states, hashes;
        std::vector<typesnapshot> snapshots;
        for (uint32_t f = 0; f < c.frames && match_step(); f++) {
            const std::vector<uint8_t> b = inputs(c, f);
            match_input(b.data(), b.size());
            states.push_back(fnv(match_statebytes()));
            hashes.push_back(match_hash());
            if (f % every == 0) {
                snapshots.emplace_back();
                match_save(&snapshots.back());
            }
            for (const typeplayer &p : player) {
                for (const typenode *list : {p.spells, p.spellsqueuing})
                    for (const typenode *n = list; n != nullptr; n = n->next)
                        kindsinaction.insert(((const typespell *)n->current)->type);
                if (p.avalanchlevel > longestchain) longestchain = p.avalanchlevel;
            }
            pausedframes += generalinfo.gamepause != 0;
            fastframes += generalinfo.fastforward != 0;
        }
        ASSERT_GT(states.size(), 2 * every) << "the match ended too soon to be a test";
        // From each snapshot on, the frames again: the same state, byte for byte.
        for (size_t n = 0; n < snapshots.size(); n++) {
            const uint32_t from = (uint32_t)n * every;
            match_load(&snapshots[n]);
            ASSERT_EQ(fnv(match_statebytes()), states[from]) << "a load from frame " << from;
            for (uint32_t f = from + 1; f < states.size() && f < from + 2 * every; f++) {
                ASSERT_TRUE(match_step()) << "frame " << f;
                const std::vector<uint8_t> b = inputs(c, f);
                match_input(b.data(), b.size());
                ASSERT_EQ(fnv(match_statebytes()), states[f])
                    << "frame " << f << " played again after a load from frame " << from
                    << " differs: some state of a frame is outside the snapshot";
                ASSERT_EQ(match_hash(), hashes[f]) << "frame " << f;
            }
        }
        match_end();
        if (c.level != 0) player[0].playerai.level = leftlevel;
    }
    // What the matches went through, so that the test means something.
    std::string seen;
    for (int k : kindsinaction) seen += std::to_string(k) + " ";
    EXPECT_GE(kindsinaction.size(), 14u) << "spell kinds seen in action: " << seen;
    EXPECT_GE(longestchain, 2) << "no chain";
    EXPECT_GT(pausedframes, 0);
    EXPECT_GT(fastframes, 0);
}

// ---- two rollback sessions in one program ----

// The start of a network match: two players' rules, both boards people on their own keys.
typematchstart netstart(uint32_t clock) {
    FILE *levels = host_fopen("2players.lvl", "rb");
    if (levels != nullptr) {
        level_load(levels, 1);
        fclose(levels);
    }
    player[0].controller = player[1].controller = 1;
    typematchstart start;
    matchstart_capture(&start, 1, false, 0);
    for (int s = 0; s < 2; s++) memcpy(start.board[s].keys, netmsg_boardkeys[s], 11);
    memset(&start.keyboard, 0, sizeof start.keyboard);
    start.clock = clock;
    return start;
}

typerollbackside sideof(int side) {
    typerollbackside me{};
    me.side = (int16_t)side;
    me.delay = (int16_t)side; // one side plays its keys at once, the other a frame later
    memcpy(me.keys, netmsg_boardkeys[side], 11);
    me.match = 1;
    return me;
}

// A person at each side, every 40 rounds a piece: moved up to four columns one way or the
// other, turned, dropped, and now and then a spell.
void press(typerollback *r, int side, uint32_t round) {
    const uint8_t *keys = netmsg_boardkeys[side];
    const uint32_t k = round / 40 + (uint32_t)side * 3, t = round % 40;
    uint8_t key = 0;
    if (t % 4 == 0 && t / 4 < (k * 3) % 5) key = keys[k % 2];
    if (t == 24) key = keys[2 + k % 2];
    if (t == 30) key = keys[5];
    if (t == 34 && k % 3 == 1) key = keys[6 + k % 5];
    if (key != 0) rollback_press(r, key);
    if (t % 2 == 1)
        for (int n = 0; n < 11; n++) rollback_press(r, (uint8_t)(keys[n] | scan_release));
}

struct pairrun {
    typerollbackresult out[2];
    typenetheld held; // both sides' inputs as a server relaying them holds them
};

// One side's end of the link as spellstack-server sees it in between: what the side sends is
// held (rollback_hold) on its way.
struct relayed {
    typetransport inner;
    typenetheld *held;
    int side;
};
typetransport relaythrough(relayed *through) {
    typetransport t = through->inner;
    t.self = through;
    t.poll = [](void *self, unsigned waitms, std::vector<uint8_t> *m) {
        const typetransport &in = ((relayed *)self)->inner;
        return in.poll(in.self, waitms, m);
    };
    t.send = [](void *self, const uint8_t *data, size_t size, bool reliable) {
        relayed *r = (relayed *)self;
        typenetmessage m;
        std::string why;
        if (netmsg_read(data, size, &m, &why) && m.kind == netmsg_inputs)
            rollback_hold(r->held, r->side, m.inputs);
        return r->inner.send(r->inner.self, data, size, reliable);
    };
    t.roundtrip = [](void *self) {
        const typetransport &in = ((relayed *)self)->inner;
        return in.roundtrip(in.self);
    };
    t.sent = [](void *self) {
        const typetransport &in = ((relayed *)self)->inner;
        return in.sent(in.self);
    };
    t.received = [](void *self) {
        const typetransport &in = ((relayed *)self)->inner;
        return in.received(in.self);
    };
    t.closedwhy = [](void *self, const char **text) {
        const typetransport &in = ((relayed *)self)->inner;
        return in.closedwhy(in.self, text);
    };
    return t;
}

// A side's connection drops at a round and comes back some rounds later: meanwhile nothing
// reaches it, and it comes back from what the server holds.
struct dropcase {
    int side = -1;
    uint32_t at = 0, rounds = 0;
};

// Both sides to the end over the pair.
pairrun playpair(typetransportpair *pair, const typematchstart &start, uint32_t rounds,
                 dropcase drop = {}) {
    pairrun run;
    run.held.start = start;
    typetransport ends[2], link[2];
    transport_pair(pair, &ends[0], &ends[1]);
    relayed relay[2] = {{ends[0], &run.held, 0}, {ends[1], &run.held, 1}};
    for (int s = 0; s < 2; s++) link[s] = relaythrough(&relay[s]);
    match_begin(&start);
    typesnapshot begun;
    match_save(&begun);
    typerollbackside me[2] = {sideof(0), sideof(1)};
    typerollback *r[2];
    for (int s = 0; s < 2; s++) r[s] = rollback_open(&start, &me[s], &link[s], &run.out[s]);
    // As the program plays a side: its frames to the end, then its last inputs sent again until
    // the other side holds them, for a while at most (the other side may still be playing).
    bool playing[2] = {true, true};
    uint32_t flushing[2] = {300, 300};
    for (uint32_t round = 0; round < rounds && (flushing[0] > 0 || flushing[1] > 0); round++) {
        const bool away = drop.side >= 0 && round >= drop.at && round < drop.at + drop.rounds;
        if (drop.side >= 0 && round == drop.at) {
            typerollbackresult gone;
            std::swap(gone, run.out[drop.side]);
            rollback_close(r[drop.side]);
        }
        if (drop.side >= 0 && round == drop.at + drop.rounds) {
            // Back, from the start and the inputs the server holds.
            match_load(&begun);
            r[drop.side] = rollback_open(&start, &me[drop.side], &link[drop.side],
                                         &run.out[drop.side], &run.held);
        }
        if (away) pair->towards[drop.side].clear(); // what came meanwhile never reached it
        for (int s = 0; s < 2; s++) {
            if (away && s == drop.side) continue;
            if (playing[s]) {
                press(r[s], s, round);
                playing[s] = rollback_frame(r[s]);
            } else if (flushing[s] > 0) {
                flushing[s] = rollback_flush(r[s], 0) ? flushing[s] - 1 : 0;
            }
        }
        transport_pairround(pair);
    }
    for (int s = 0; s < 2; s++) rollback_close(r[s]);
    match_end();
    return run;
}

TEST_F(Match, TwoRollbackSessionsOverADisorderlyLinkAreTheLocalReplay) {
    struct linkcase {
        const char *what;
        int delay, jitter;
        double loss, doubled;
        dropcase drop;
    };
    const linkcase links[] = {
        {"a clean link", 0, 0, 0, 0, {}},
        {"6 frames each way, give or take 4, a tenth lost, some doubled", 6, 4, 0.1, 0.05, {}},
        {"a third of the quick messages lost", 2, 1, 0.33, 0, {}},
        // Away for 150 rounds mid-match, then back from what the server holds: the match ends
        // as one all the same.
        {"the right side drops and comes back", 3, 1, 0.05, 0.02, {1, 250, 150}},
        {"the left side drops and comes back", 2, 0, 0, 0, {0, 300, 60}},
    };
    for (const linkcase &l : links) {
        SCOPED_TRACE(l.what);
        typetransportpair pair;
        pair.delay = l.delay;
        pair.jitter = l.jitter;
        pair.loss = l.loss;
        pair.doubled = l.doubled;
        pair.seed = 17;
        const typematchstart start = netstart(4242);
        const pairrun run = playpair(&pair, start, 40000, l.drop);
        for (int s = 0; s < 2; s++) {
            ASSERT_EQ(run.out[s].end, rollback_over) << "side " << s << ": " << run.out[s].message;
        }
        const typematchrecord &a = run.out[0].record, &b = run.out[1].record;
        EXPECT_GT(a.frames, 400u);
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_NE(a.result, 0);
        EXPECT_EQ(a.result, b.result);
        ASSERT_EQ(a.inputs.size(), b.inputs.size());
        for (size_t k = 0; k < a.inputs.size(); k++) {
            ASSERT_EQ(a.inputs[k].frame, b.inputs[k].frame) << "input " << k;
            ASSERT_EQ(a.inputs[k].byte, b.inputs[k].byte) << "input " << k;
        }
        EXPECT_EQ(run.out[0].hashes, run.out[1].hashes);
        if (l.delay > 0) {
            EXPECT_GT(run.out[0].stats.rollbacks + run.out[1].stats.rollbacks, 0u);
        }
        if (l.drop.side >= 0) { // the other side waited at its window while this one was away
            EXPECT_GT(a.frames, l.drop.at + l.drop.rounds);
            EXPECT_GE(run.out[l.drop.side ^ 1].stats.waits, l.drop.rounds - 2 * rollback_window);
        }
        // The record played as a local match: the same state at every frame, the same result.
        match_begin(&a.start);
        size_t next = 0;
        std::vector<uint64_t> local;
        while (match_playframe(&a, &next)) local.push_back(match_hash());
        EXPECT_EQ(match_end(), a.result);
        local.resize(run.out[0].hashes.size());
        EXPECT_EQ(local, run.out[0].hashes);
        // What a server relaying it held, played through the driver as its verifier plays it:
        // the same record, the same last hash.
        typeheldplay verified;
        match_begin(&run.held.start);
        rollback_heldplay(&run.held, &verified);
        match_end();
        EXPECT_TRUE(verified.over);
        EXPECT_EQ(verified.record.frames, a.frames);
        EXPECT_EQ(verified.record.result, a.result);
        ASSERT_EQ(verified.record.inputs.size(), a.inputs.size());
        for (size_t k = 0; k < a.inputs.size(); k++) {
            ASSERT_EQ(verified.record.inputs[k].frame, a.inputs[k].frame) << "input " << k;
            ASSERT_EQ(verified.record.inputs[k].byte, a.inputs[k].byte) << "input " << k;
        }
        ASSERT_FALSE(run.out[0].hashes.empty());
        EXPECT_EQ(verified.endhash, run.out[0].hashes.back());
    }
}

// One side of a match whose other side is the test: whatever it sends goes out on the pair's far
// end, raw; a few rounds of it.
struct oneside {
    typetransportpair pair;
    typetransport link[2];
    typerollbackresult out;
    typerollback *r = nullptr;
};

void openone(oneside *o, const typematchstart &start) {
    transport_pair(&o->pair, &o->link[0], &o->link[1]);
    match_begin(&start);
    const typerollbackside me = sideof(0);
    o->r = rollback_open(&start, &me, &o->link[0], &o->out);
}

void closeone(oneside *o) {
    rollback_close(o->r);
    match_end();
}

void sendraw(oneside *o, const std::vector<uint8_t> &m, bool reliable) {
    o->link[1].send(o->link[1].self, m.data(), m.size(), reliable);
}

TEST_F(Match, AStormOfChecksHoldsOnlyWhatCanBeCompared) {
    oneside o;
    openone(&o, netstart(5));
    uint32_t frame = 0;
    for (int round = 0; round < 300; round++) {
        // The other side's inputs for the frames up to here (no key), so that the match goes on,
        // and a storm of checks of frames of every kind: past, near, far, unaligned.
        typeinputs in;
        in.match = 1;
        in.have = 0;
        in.frame = frame;
        in.from = 0;
        in.through = frame + 8;
        sendraw(&o, netmsg_writeinputs(in), false);
        for (uint32_t k = 0; k < 500; k++)
            sendraw(&o, netmsg_writecheck(1, (uint32_t)round * 7919u + k * 104729u, k), true);
        ASSERT_TRUE(rollback_frame(o.r)) << o.out.message;
        transport_pairround(&o.pair);
        frame++;
    }
    // Only the frames a side checks, within what the other side can have played, are held:
    // a few of them, whatever came.
    EXPECT_LE(o.out.stats.checksheld, 8u);
    closeone(&o);
}

TEST_F(Match, ASideThatHearsNothingGivesUpWithAMessage) {
    oneside o;
    openone(&o, netstart(6));
    uint32_t rounds = 0;
    while (rollback_frame(o.r) && rounds < 2 * rollback_silentframes) {
        transport_pairround(&o.pair);
        rounds++;
    }
    EXPECT_EQ(o.out.end, rollback_lost);
    EXPECT_NE(o.out.message.find("sent nothing"), std::string::npos) << o.out.message;
    EXPECT_LE(rounds, rollback_silentframes + rollback_window + 2);
    closeone(&o);
}

TEST_F(Match, AStartOutOfItsRangesIsRefusedByTheNetwork) {
    const typematchstart good = netstart(7);
    typenetmessage m;
    std::string why;
    const std::vector<uint8_t> fine = netmsg_writestart(1, 1, good);
    ASSERT_TRUE(netmsg_read(fine.data(), fine.size(), &m, &why)) << why;
    const struct {
        const char *what;
        void (*change)(typematchstart *s);
        const char *reason;
    } cases[] = {
        {"a single colour", [](typematchstart *s) { s->board[0].noofcolors = 1; }, "colours"},
        {"no speed", [](typematchstart *s) { s->board[1].hsd = 0; }, "a speed"},
        {"a CPU of level 32767", [](typematchstart *s) { s->board[1].ai.level = 32767; },
         "a CPU level"},
        {"a chain no board holds", [](typematchstart *s) { s->board[0].avalanchlevel = 600; },
         "a chain level"},
        {"an energy past full", [](typematchstart *s) { s->board[0].energy[2] = 101; },
         "an energy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        typematchstart bad = good;
        c.change(&bad);
        const std::vector<uint8_t> bytes = netmsg_writestart(1, 1, bad);
        EXPECT_FALSE(netmsg_read(bytes.data(), bytes.size(), &m, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

} // namespace
