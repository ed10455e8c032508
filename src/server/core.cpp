/*
 * Runs the online side of the game: connections prove a key, then chat with the lobby, queue,
 * challenge, join rooms, play or watch, and core_receive hands each message to its handler. A
 * match starts as a row in the store, is opened by openmatch, relayed by ongame, and ended by
 * endmatch, usually after the server has played its inputs itself. The tables at file level are
 * shared by all handlers without locks, so the entries must be called from one thread. core_start
 * has to succeed first, core_tick drives the clocks, and core_gone must follow each closed
 * connection that core_open accepted.
 */
#include "server/core.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "game/identity.h"
#include "game/netmessage.h"
#include "game/onlinemsg.h"
#include "game/replayfile.h"
#include "platform/scancode.h"
#include "server/live.h"
#include "server/metrics.h"
#include "server/starts.h"
#include "server/store.h"
#include "server/verify.h"

// Has to be filled before core_start, which reads the paths and the address; the limits are read
// afresh each time they are applied.
typeserverconfig server_config;
// Indexed by connkind: the send, close and waiting functions of a kind must be set before
// core_open is called with it.
typelinkops core_links[2];

namespace {

// The most a match may last (30 minutes) and the most key bytes a side may send in it: past
// them the match is void, so that no client can grow the server's memory without bound.
constexpr uint32_t maxframes = 30 * 60 * 70;
// ongame compares both limits after recording each input message. maxframes comes to 126000, which
// is 30 minutes at 70 frames a second.
constexpr size_t maxinputbytes = 48 * 1024;
// After the first claim of its end, how long a match waits for the inputs the server's play of
// it needs (a side still sending its last ones).
constexpr int64_t claimwait = 15000;
// Once the server's play has reached the end, how long it waits for the other side's claim, so
// that both claims are compared with it whichever comes first.
constexpr int64_t secondclaimwait = 5000;

// A connection only moves forward through these: onhello sets stage_proof, onproof sets stage_in.
// Until then core_receive accepts nothing but the one message the stage waits for.
enum : uint8_t { stage_hello = 0, stage_proof = 1, stage_in = 2 };
enum : uint8_t { status_idle = 0, status_queued = 1, status_playing = 2, status_watching = 3 };

// Seats, watchers and byplayer hold the id of a connection, not a pointer to it, because core_gone
// erases the entry. Look it up again with connof whenever it may have gone meanwhile.
struct typeconn {
    uint64_t id = 0;
    connkind kind = conn_enet;
    std::string address;
    // Belongs to the link layer; here it is only handed back to the functions in core_links.
    void *link = nullptr;
    int64_t opened = 0;
    uint8_t stage = stage_hello;
    uint8_t nonce[32] = {};
    uint8_t key[32] = {};
    uint8_t controller = 1;
    typeplayerrecord player; // once in
    // Messages it may still send at this moment, refilled and spent in core_receive.
    double tokens = 0;
    int64_t refilled = 0;
    // Set by core_refuse. From then on connof treats the connection as gone, while the entry stays
    // until core_gone has given up its seat, room and count.
    bool closing = false;
    bool queued = false;
    // The code of the room it made and waits in, empty otherwise.
    std::string room;
    uint32_t match = 0; // the live match it plays
    uint32_t watching = 0;
    uint32_t lastmatch = 0; // for a rematch
    int64_t lastopponent = 0;
    // Steady time of its wish for a rematch, 0 when there is none.
    int64_t rematchasked = 0;
    std::set<int64_t> toldmove; // matches it was sent elsewhere for
};

std::unordered_map<uint64_t, typeconn> conns;
// Holds one connection a player: onproof puts the newest here and refuses the one before.
std::unordered_map<int64_t, uint64_t> byplayer; // player -> connection
// Counts connections still open, those being closed included until core_gone. An address at zero
// is erased, so the map does not grow with each address ever seen.
std::map<std::string, size_t> peraddress;
// Starts at 1 because 0 means no connection, both in a seat and as the answer of core_open to a
// refusal.
uint64_t nextconn = 1;
int64_t serverid = 0;
// Steady milliseconds at which core_tick last did each of its periodic jobs.
int64_t lastbeat = 0, lastpoll = 0, lastprune = 0;
bool stopping = false;

typeconn *connof(uint64_t id) {
    auto c = conns.find(id);
    return c == conns.end() || c->second.closing ? nullptr : &c->second;
}

typeconn *connofplayer(int64_t player) {
    auto p = byplayer.find(player);
    return p == byplayer.end() ? nullptr : connof(p->second);
}

// A null or closing connection is passed over, so the result of connof or connofplayer can be
// given without a check.
void sendto(typeconn *c, const typeonlinemsg &m, bool reliable = true) {
    if (c == nullptr || c->closing) return;
    std::vector<uint8_t> bytes = online_write(m);
    core_links[c->kind].send(c->link, bytes.data(), bytes.size(), reliable);
    metrics.sent++;
}

void sendbytes(typeconn *c, const uint8_t *data, size_t size, bool reliable) {
    if (c == nullptr || c->closing) return;
    core_links[c->kind].send(c->link, data, size, reliable);
    metrics.sent++;
}

void sendbytes(typeconn *c, const std::vector<uint8_t> &bytes, bool reliable) {
    sendbytes(c, bytes.data(), bytes.size(), reliable);
}

void notice(typeconn *c, uint8_t code, const std::string &text) {
    typeonlinemsg m;
    m.kind = online_notice;
    m.code = code;
    m.text = text;
    sendto(c, m);
}

typestanding standingof(const typeplayerrecord &p) {
    return rating_standing(p.rating, p.games);
}

void welcome(typeconn *c) {
    typeonlinemsg m;
    m.kind = online_welcome;
    m.name = c->player.name;
    m.standing = standingof(c->player);
    sendto(c, m);
}

// Writes the record held here and the store together. The store also gets this server's number, by
// which other servers find where the player is.
void setstatus(typeconn *c, uint8_t status) {
    c->player.status = status;
    store_presence(c->player.id, serverid, status);
}

// Watching does not count, so a watcher may queue, join or challenge without leaving first.
bool busy(const typeconn *c) {
    return c->queued || c->match != 0 || !c->room.empty();
}

std::string addressof(int64_t server) {
    std::map<int64_t, std::string> live = store_servers(core_wallms());
    auto s = live.find(server);
    return s == live.end() ? std::string() : s->second;
}

void move(typeconn *c, int64_t server, int64_t matchid) {
    // poll finds the same open match every time it looks, so a move for a match is done once a
    // connection. A matchid of 0 stands for something the player asked for, which is answered each
    // time.
    if (matchid != 0) { // told once a match
        if (c->toldmove.count(matchid)) return;
        c->toldmove.insert(matchid);
    }
    std::string address = addressof(server);
    if (address.empty()) {
        notice(c, notice_other, "the server holding it is not running");
        return;
    }
    if (c->queued) {
        c->queued = false;
        setstatus(c, status_idle);
    }
    typeonlinemsg m;
    m.kind = online_move;
    m.text = address;
    sendto(c, m);
    server_log(log_info, "player %s sent to server %s", c->player.name.c_str(), address.c_str());
}

// ---- matches ----

// What a watcher or a side coming back is sent to catch up: the start, both sides' inputs so
// far, then the word that live messages follow.
void feed(typelive *live, typeconn *c) {
    // A side in seat 1 gets the start as side 1; a side in seat 0 and any watcher get it as side
    // 0.
    const uint8_t startside = live->seats[1].conn == c->id ? 1 : 0;
    live_catchup(
        live,
        [&](uint8_t side, const std::vector<uint8_t> &payload) {
            typeonlinemsg f;
            f.kind = online_feed;
            f.side = side;
            f.payload = payload;
            sendto(c, f);
        },
        startside);
    // Must be sent after the feed, since it tells the receiver that live messages follow. It
    // carries the through value of both seats.
    typeonlinemsg u;
    u.kind = online_caughtup;
    u.id = live->id;
    for (int s = 0; s < 2; s++) u.through[s] = live->seats[s].through;
    sendto(c, u);
}

// A fresh match is followed by the start message, the same start for both sides with only the side
// number different. A side coming back gets the feed instead, which holds the start and the inputs
// so far.
void sendmatch(typelive *live, int side, bool resume) {
    typeconn *c = connof(live->seats[side].conn);
    if (c == nullptr) return;
    const typeseat &other = live->seats[side ^ 1];
    typeonlinemsg m;
    m.kind = online_match;
    m.id = live->id;
    m.side = (uint8_t)side;
    m.matchkind = live->kind;
    m.resume = resume ? 1 : 0;
    m.name = other.player.name;
    m.standing = standingof(other.player);
    sendto(c, m);
    if (!resume) {
        typeonlinemsg g;
        g.kind = online_game;
        g.payload = netmsg_writestart(live->number, (uint8_t)side, live->start);
        sendto(c, g);
    } else {
        feed(live, c);
    }
}

// Tells the other side how many seconds the missing one has to return; findseat sends 0 to say it
// is back.
void away(typelive *live, int side, uint16_t seconds) {
    typeonlinemsg m;
    m.kind = online_away;
    m.count = seconds;
    sendto(connof(live->seats[side ^ 1].conn), m);
}

// Keeps the match and the opponent for onrematch, which accepts no other match. A wish left from
// an earlier match is cleared, so it cannot pair with a new one.
void releaseconn(typeconn *c, uint32_t matchid, int64_t opponent) {
    if (c == nullptr) return;
    c->match = 0;
    c->lastmatch = matchid;
    c->lastopponent = opponent;
    c->rematchasked = 0;
    setstatus(c, status_idle);
}

// Ends a match: its record kept (the server's own play of it, else the frames both sides'
// inputs are held for), the ratings counted (a ranked match played or forfeited), every side
// and watcher told.
// The server's play of a match that reached its end, held while a side still connected has not
// yet claimed its end; by match, with when it was found.
std::map<uint32_t, std::pair<typeverified, int64_t>> awaitingclaim;

// The one place where a match is taken off the server. live is removed at the end, so a caller
// must not touch it afterwards.
void endmatch(typelive *live, uint8_t outcome, uint8_t result, const std::string &why,
              const typeverified *played = nullptr) {
    // If played pointed into this map it would be destroyed here, which is why the callers that
    // use a held play copy it first.
    awaitingclaim.erase(live->id);
    typematchend e;
    e.id = live->id;
    e.ranked = live->kind == matchkind_ranked;
    e.outcome = outcome;
    e.result = result;
    e.frames = played != nullptr ? played->frames : live_frames(live);
    for (int s = 0; s < 2; s++) e.players[s] = live->seats[s].player.id;
    e.now = core_wallms();
    if (played != nullptr) {
        e.replay = played->replay;
    } else {
        typereplay replay;
        if (live_cutshort(live, &replay)) {
            // The result its frames reach: a match left after its result keeps it, a forfeit's
            // frames reach none.
            replay.record.result = outcome == outcome_played ? result : 0;
            e.replay = replay_encode(replay);
        }
    }
    // Besides keeping the record, this call fills in the ratings before and after that are sent
    // below.
    if (!store_endmatch(&e)) {
        server_log(log_error, "match %u: its end was not kept: %s", live->id,
                   store_error().c_str());
        // With before and after alike, the change sent to each side is 0 and the rating is the one
        // the seat had.
        for (int s = 0; s < 2; s++) e.after[s] = e.before[s] = live->seats[s].player.rating;
    }
    if (outcome == outcome_void) metrics.voided++;
    metrics.ended++;
    server_log(log_info, "match %u ended: %s%s%s", live->id,
               outcome == outcome_played    ? "played"
               : outcome == outcome_forfeit ? "forfeit"
                                            : "void",
               why.empty() ? "" : ": ", why.c_str());
    for (int s = 0; s < 2; s++) {
        typeconn *c = connof(live->seats[s].conn);
        typeonlinemsg m;
        m.kind = online_final;
        m.id = live->id;
        m.outcome = outcome;
        m.result = result;
        m.matchkind = live->kind;
        m.standing = rating_standing(e.after[s], e.games[s]);
        // Rounded to the nearest whole point: from 1500.4 to 1512.1 is 11.7 and goes out as 12.
        m.change = (int16_t)std::lround(e.after[s].rating - e.before[s].rating);
        m.text = why;
        sendto(c, m);
        if (c != nullptr) {
            // The connection's copy is renewed too, since onqueue and the next welcome read the
            // rating from it and not from the store.
            c->player.rating = e.after[s];
            c->player.games = e.games[s];
        }
        releaseconn(c, live->id, live->seats[s ^ 1].player.id);
    }
    // Watchers get the same outcome without a standing or a change, and are set idle again.
    for (uint64_t w : live->watchers) {
        typeconn *c = connof(w);
        if (c == nullptr) continue;
        typeonlinemsg m;
        m.kind = online_final;
        m.id = live->id;
        m.outcome = outcome;
        m.result = result;
        m.matchkind = live->kind;
        m.text = why;
        sendto(c, m);
        c->watching = 0;
        setstatus(c, status_idle);
    }
    // Has to be last: the loops above still read the seats and the watchers.
    live_remove(live->id);
}

// The server's own play of the match so far, once its end is in sight: a side's claim of the
// end, a side that left, or one that did not come back (server/verify.h; core_verified takes
// what it found).
void askverify(typelive *live) {
    // One job at a time for a match. Inputs that come while it runs are caught by comparing
    // live_frames with askedat when it returns.
    if (live->verifying) return;
    live->verifying = true;
    // Remembers how much the job was given; ongame and core_verified ask again only when more
    // frames than this are held.
    live->askedat = live_frames(live);
    typeverifyjob job;
    job.match = live->id;
    job.held = live_held(live);
    verify_post(std::move(job));
}

void conclude(typelive *live, const typeverified &v);

// A side left the match or did not come back. Before both were ready the match is void; after
// its claim of the end its leaving changes nothing (the server's play decides); else the
// server's play of what is held decides whether the match had its result already, and if not
// the other side wins (core_verified).
void leave(typelive *live, int side, const std::string &why) {
    if (live->state != live_playing) {
        endmatch(live, outcome_void, 0, why + " before the match began");
        return;
    }
    // A side that claimed the end may go freely, and the first leaver stays the leaver, so a
    // second one leaving does not turn the forfeit round.
    if (live->seats[side].done || live->leaver >= 0) return;
    auto found = awaitingclaim.find(live->id);
    if (found != awaitingclaim.end()) { // played to its end: the other claim will not come
        // Copied because conclude erases the entry while it still needs the value.
        const typeverified v = found->second.first;
        conclude(live, v);
        return;
    }
    // Nothing is decided yet. core_verified reads these once the job is back and makes the match
    // played or forfeited; from now on it also waits for no further claim.
    live->leaver = (int8_t)side;
    live->leftwhy = why;
    askverify(live);
}

// What the server's play found at the match's end, beside the sides' claims of it: a claim
// whose last frame differs from the server's is a game that went its own way (the match is
// void); the result is always the server's own.
void conclude(typelive *live, const typeverified &v) {
    awaitingclaim.erase(live->id);
    for (int s = 0; s < 2; s++) {
        const typeseat &seat = live->seats[s];
        if (!seat.done) continue;
        // Both the frame count and the hash must agree. A side that claims 5000 frames where the
        // server's play has 5001 voids the match, whatever its hash.
        if (seat.claimframes != v.frames || seat.claimhash != v.endhash) {
            metrics.desyncs++;
            metrics.verifyfailed++;
            endmatch(live, outcome_void, 0,
                     seat.player.name + "'s game differs from the server's play of the match");
            return;
        }
        // The same game with another result claimed does not void the match: it is counted and
        // logged, and the server's result is used below.
        if (seat.claim != v.result) {
            metrics.verifyfailed++;
            server_log(log_notice, "match %u: %s claimed another result than the match had",
                       live->id, seat.player.name.c_str());
        }
    }
    endmatch(live, outcome_played, v.result, "", &v);
}

// Both seats are taken: the start goes to each side.
void seatsfull(typelive *live) {
    // The match stays in this state until both sides have sent ready, when ongame sets it playing.
    // If a side drops before that, core_gone makes it void.
    live->state = live_starting;
    for (int s = 0; s < 2; s++) {
        sendmatch(live, s, false);
        typeconn *c = connof(live->seats[s].conn);
        if (c != nullptr) {
            c->match = live->id;
            setstatus(c, status_playing);
        }
    }
    server_log(log_info, "match %u begins: %s against %s", live->id,
               live->seats[0].player.name.c_str(), live->seats[1].player.name.c_str());
}

// A match of this server, made from its row: the seats of players connected here are taken at
// once, the others when they come.
typelive *openmatch(const typematchrow &row) {
    typeplayerrecord p[2];
    // Both records are needed before anything is made. On failure the row keeps its state, so a
    // placed one is tried again when poll next looks.
    if (!store_playerbyid(row.players[0], &p[0]) || !store_playerbyid(row.players[1], &p[1]))
        return nullptr;
    uint8_t controllers[2];
    for (int s = 0; s < 2; s++) {
        typeconn *c = connofplayer(row.players[s]);
        // The start is made now, before a missing player has come, so an absent one is entered
        // with controller 1.
        controllers[s] = c != nullptr ? c->controller : 1;
    }
    uint32_t seed;
    randombytes_buf(&seed, sizeof seed);
    typelive *live = live_add((uint32_t)row.id, row.kind, starts_make(controllers, seed));
    live->made = core_steadyms();
    for (int s = 0; s < 2; s++) {
        live->seats[s].player = p[s];
        typeconn *c = connofplayer(row.players[s]);
        // A player already in another match here is not seated; the seat stays empty.
        if (c != nullptr && c->match == 0) {
            live->seats[s].conn = c->id;
            live->seats[s].controller = c->controller;
            // A seated player gives up its place in the queue and its room, so that neither can
            // bring it a second match.
            if (c->queued) {
                c->queued = false;
                store_dequeue(c->player.id);
            }
            c->match = live->id;
            if (!c->room.empty()) {
                store_droproom(c->room);
                c->room.clear();
            }
        }
    }
    // poll opens only rows that are still placed, so this keeps the match from being opened twice.
    store_setmatchstate(row.id, matchstate_running);
    metrics.made++;
    // With a seat empty the match waits: findseat fills it when the player connects, or core_tick
    // makes it void once seattime has passed.
    if (live->seats[0].conn != 0 && live->seats[1].conn != 0) seatsfull(live);
    return live;
}

// A match between two players both here (a room, a challenge, a rematch).
// A match of two players placed on this server and opened; false when the database failed.
bool placematch(uint8_t kind, int64_t left, int64_t right) {
    typematchrow row;
    row.kind = kind;
    row.server = serverid;
    row.players[0] = left;
    row.players[1] = right;
    // The row comes first because its id becomes the id of the live match; 0 means it was not
    // written and nothing is opened.
    row.id = store_addmatch(kind, left, right, serverid, matchstate_placed, core_wallms());
    if (row.id == 0) return false;
    openmatch(row);
    return true;
}

// The order of the arguments decides the seats: left takes seat 0, right seat 1.
void makematch(uint8_t kind, typeconn *left, typeconn *right) {
    if (placematch(kind, left->player.id, right->player.id)) return;
    notice(left, notice_other, "the server's database failed");
    notice(right, notice_other, "the server's database failed");
}

// A player who proved its key: a seat waiting for it here is taken (or given back), a match
// placed on another server sends it there.
void findseat(typeconn *c) {
    typelive *live = live_ofplayer(c->player.id);
    if (live != nullptr) {
        int side = live->seats[0].player.id == c->player.id ? 0 : 1;
        typeseat &seat = live->seats[side];
        if (seat.conn != 0 && seat.conn != c->id) core_refuse(seat.conn, "connected again");
        // Once the seat holds the new id, a later core_gone for the old connection no longer
        // matches it and does not mark the side as dropped.
        seat.conn = c->id;
        seat.controller = c->controller;
        c->match = live->id;
        if (live->state == live_seating) {
            if (live->seats[side ^ 1].conn != 0) seatsfull(live);
        } else {
            // Stops the comeback clock that core_tick checks. The feed then brings this side up to
            // date, and the 0 seconds tell the other side it is back.
            seat.droppedat = 0;
            setstatus(c, status_playing);
            sendmatch(live, side, true);
            away(live, side, 0);
            server_log(log_info, "match %u: %s is back", live->id, c->player.name.c_str());
        }
        return;
    }
    for (const typematchrow &row : store_openmatches()) {
        // A row of this server without a live match is left to poll, which opens it.
        if (row.server == serverid) continue;
        if (row.players[0] == c->player.id || row.players[1] == c->player.id) {
            move(c, row.server, row.id);
            return;
        }
    }
}

// ---- the messages ----

void onhello(typeconn *c, const typeonlinemsg &m) {
    // Protocol, program and game data must each be equal, not merely compatible, since both games
    // and the server's own play have to run alike frame by frame.
    if (m.version != online_version) {
        core_refuse(c->id, "the online protocols differ (version " +
                               std::to_string(online_version) + " here, " +
                               std::to_string(m.version) + " there)");
        return;
    }
    if (m.program != SPELLSTACK_VERSION) {
        core_refuse(c->id, "the programs differ (version " + std::string(SPELLSTACK_VERSION) +
                               " here, " + m.program + " there)");
        return;
    }
    if (m.datahash != starts_datahash()) {
        core_refuse(c->id, "the game data differ (the levels or the pictures are not the same)");
        return;
    }
    memcpy(c->key, m.key, sizeof c->key);
    c->controller = m.controller;
    // Drawn anew for each connection, so a signature made for an earlier one does not fit. Until
    // onproof has checked it the key is only a claim, and the store is not asked about it.
    randombytes_buf(c->nonce, sizeof c->nonce);
    c->stage = stage_proof;
    typeonlinemsg k;
    k.kind = online_challengeme;
    memcpy(k.nonce, c->nonce, sizeof k.nonce);
    k.text = server_config.address;
    sendto(c, k);
}

void tryname(typeconn *c, const std::string &name) {
    // Names are compared by online_namekey. An empty name keeps the present one, and a change that
    // leaves the key the same is made without a log line or a notice.
    if (name.empty() || online_namekey(name) == online_namekey(c->player.name)) {
        if (!name.empty() && name != c->player.name && store_rename(c->player.id, name) == 0)
            c->player.name = name; // another case of the same name
        return;
    }
    // 0 means renamed, 1 that another player has the name; anything else is told as a failure of
    // the database.
    int r = store_rename(c->player.id, name);
    if (r == 0) {
        server_log(log_info, "player %lld is named %s (was %s)", (long long)c->player.id,
                   name.c_str(), c->player.name.empty() ? "nameless" : c->player.name.c_str());
        c->player.name = name;
    } else {
        notice(c, r == 1 ? notice_nametaken : notice_other,
               r == 1 ? "the name " + name + " is another player's" : "the database failed");
    }
}

void onproof(typeconn *c, const typeonlinemsg &m) {
    if (!identity_verify(c->key, c->nonce, m.signature)) {
        core_refuse(c->id, "the key's signature is wrong");
        return;
    }
    const std::string key = identity_hex(c->key);
    // The key is the account: one not seen before makes a new player, who has no name until
    // tryname gives one.
    if (!store_playerbykey(key, &c->player)) {
        int64_t id = store_addplayer(key, core_wallms());
        if (id == 0 || !store_playerbyid(id, &c->player)) {
            core_refuse(c->id, "the server's database failed");
            return;
        }
        server_log(log_info, "a new player, number %lld", (long long)id);
    }
    typeconn *before = connofplayer(c->player.id);
    if (before != nullptr && before != c) {
        uint64_t old = before->id;
        // Taken out here and set to the new connection below, so that core_gone for the old one
        // finds another id and does not mark the player offline.
        byplayer.erase(c->player.id);
        core_refuse(old, "the same key connected again");
    }
    c->stage = stage_in;
    byplayer[c->player.id] = c->id;
    tryname(c, m.name);
    // Comes before findseat, which may set the player to playing; the other way round the status
    // would end as idle.
    setstatus(c, status_idle);
    metrics.logins++;
    welcome(c);
    findseat(c);
}

// Sends the notice itself, so a handler simply returns when this is false; needidle works the same
// way.
bool needname(typeconn *c) {
    if (!c->player.name.empty()) return true;
    notice(c, notice_noname, "choose a name first");
    return false;
}

bool needidle(typeconn *c) {
    if (!busy(c)) return true;
    notice(c, notice_busy, "you are in a match, the queue or a room already");
    return false;
}

void onlobby(typeconn *c) {
    typeonlinemsg m;
    m.kind = online_lobby;
    for (const typeplayerrecord &p : store_online(core_wallms(), online_maxlobbyplayers)) {
        typelobbyplayer x;
        x.name = p.name;
        x.standing = standingof(p);
        x.playing = p.status;
        m.players.push_back(x);
    }
    for (const typematchrow &row : store_openmatches()) {
        // Counts the matches already listed, so those skipped for want of a name do not use up a
        // place.
        if (m.matches.size() == online_maxlobbymatches) break;
        typelobbymatch x;
        x.id = (uint32_t)row.id;
        x.kind = row.kind;
        bool named = true;
        for (int s = 0; s < 2; s++) {
            typeplayerrecord p;
            // Once one side fails, the other is no longer looked up, and the match is left out of
            // the list.
            named = named && store_playerbyid(row.players[s], &p) && !p.name.empty();
            x.names[s] = p.name;
        }
        if (!named) continue;
        // Only a match live on this server has a frame and watchers to tell; one played elsewhere
        // is listed without them.
        typelive *live = live_find((uint32_t)row.id);
        if (live != nullptr) {
            x.frame = live_frames(live);
            x.watchers = (uint8_t)live->watchers.size();
        }
        m.matches.push_back(x);
    }
    sendto(c, m);
}

void ontop(typeconn *c, const typeonlinemsg &m) {
    typeonlinemsg t;
    t.kind = online_top;
    uint16_t rank = 1;
    for (const typeplayerrecord &p : store_top(m.count)) {
        typetopentry e;
        e.rank = rank++;
        e.name = p.name;
        e.standing = standingof(p);
        t.top.push_back(e);
    }
    sendto(c, t);
}

// Declared here because onqueue needs them, while their bodies come after the entries.
void pairnow(void);
void poll(void);

void onqueue(typeconn *c) {
    if (!needname(c) || !needidle(c)) return;
    // A rated time of 0 means never rated, and the time since then would be counted from the
    // epoch. Otherwise the idle time is worked in for the queue alone; the player's own record is
    // unchanged.
    typerating r = c->player.rated == 0
                       ? c->player.rating
                       : rating_idle(c->player.rating, core_wallms() - c->player.rated);
    if (!store_enqueue(c->player.id, r.rating, core_wallms(), serverid)) {
        notice(c, notice_other, "the server's database failed");
        return;
    }
    c->queued = true;
    setstatus(c, status_queued);
    typeonlinemsg m;
    m.kind = online_queued;
    m.code = 1;
    // The message holds 16 bits, so a longer queue is told as 65535 and does not wrap round.
    m.count = (uint16_t)std::min<size_t>(store_queuesize(), 65535);
    sendto(c, m);
    pairnow();
    poll(); // a match placed here begins now, not at the next look
}

void onunqueue(typeconn *c) {
    if (!c->queued) return;
    store_dequeue(c->player.id);
    c->queued = false;
    setstatus(c, status_idle);
    typeonlinemsg m;
    m.kind = online_queued;
    m.code = 0;
    sendto(c, m);
}

void tellchallenge(typeconn *target, const typechallengerow &ch) {
    typeplayerrecord from;
    if (!store_playerbyid(ch.from, &from)) return;
    typeonlinemsg m;
    m.kind = online_challenged;
    m.id = (uint32_t)ch.id;
    m.name = from.name;
    m.standing = standingof(from);
    sendto(target, m);
    // poll looks for challenges in the state new, so this mark keeps the same one from being told
    // again.
    store_setchallenge(ch.id, challenge_told);
}

void onchallenge(typeconn *c, const typeonlinemsg &m) {
    if (!needname(c) || !needidle(c)) return;
    typeplayerrecord target;
    std::map<int64_t, std::string> live = store_servers(core_wallms());
    // A name that exists is not enough: its record must name a server, and that server must be
    // among the running ones.
    if (!store_playerbyname(m.name, &target) || target.server == 0 ||
        live.count(target.server) == 0) {
        notice(c, notice_nosuch, m.name + " is not online");
        return;
    }
    if (target.id == c->player.id) {
        notice(c, notice_other, "you cannot challenge yourself");
        return;
    }
    typechallengerow ch;
    ch.from = c->player.id;
    ch.to = target.id;
    ch.server = serverid;
    ch.id = store_addchallenge(ch.from, ch.to, serverid, core_wallms());
    if (ch.id == 0) {
        notice(c, notice_other, "the server's database failed");
        return;
    }
    // For a target on another server the row stays new, and the poll of that server tells it.
    typeconn *t = connofplayer(target.id);
    if (t != nullptr) tellchallenge(t, ch); // else its own server tells it
}

void onanswer(typeconn *c, const typeonlinemsg &m) {
    typechallengerow ch;
    // Only the player challenged may answer, and only once. The comparison relies on the order of
    // the states: the answered ones must come after challenge_told.
    if (!store_challenge(m.id, &ch) || ch.to != c->player.id || ch.state > challenge_told) {
        notice(c, notice_nosuch, "no such challenge");
        return;
    }
    if (m.code == 0) {
        store_setchallenge(ch.id, challenge_declined);
        typeconn *from = connofplayer(ch.from);
        // A challenger here is told at once and the row is finished. For one elsewhere the row
        // stays declined until its own server's poll has told it.
        if (from != nullptr) {
            notice(from, notice_declined, c->player.name + " declined the challenge");
            store_setchallenge(ch.id, challenge_done);
        }
        return;
    }
    if (!needidle(c)) return;
    typeconn *from = connofplayer(ch.from);
    if (ch.server == serverid) {
        // Marked done before the challenger is looked at, so a second answer to the same challenge
        // finds nothing, even if no match comes of it.
        store_setchallenge(ch.id, challenge_done);
        if (from == nullptr || busy(from)) {
            notice(c, notice_busy, "the challenger is no longer free");
            return;
        }
        // The challenger takes the left side.
        makematch(matchkind_challenge, from, c);
    } else {
        store_setchallenge(ch.id, challenge_accepted); // the challenger's server makes the match
    }
}

void oncreate(typeconn *c) {
    if (!needname(c) || !needidle(c)) return;
    // store_addroom can refuse a code, so a new random one is drawn up to eight times before the
    // player is told that it failed.
    for (int attempt = 0; attempt < 8; attempt++) {
        std::string code;
        for (size_t k = 0; k < online_codelength; k++)
            code += online_codeletters[randombytes_uniform((uint32_t)strlen(online_codeletters))];
        if (store_addroom(code, c->player.id, serverid, core_wallms())) {
            c->room = code;
            typeonlinemsg m;
            m.kind = online_room;
            m.text = code;
            sendto(c, m);
            return;
        }
    }
    notice(c, notice_other, "no room could be made");
}

void onjoin(typeconn *c, const typeonlinemsg &m) {
    if (!needname(c) || !needidle(c)) return;
    int64_t owner = 0, server = 0;
    if (!store_room(m.text, &owner, &server)) {
        notice(c, notice_nosuch, "no room " + m.text);
        return;
    }
    if (owner == c->player.id) {
        notice(c, notice_other, "that is your own room");
        return;
    }
    // The room is held by another server, so the player is sent there and has to join again; with
    // matchid 0 each attempt is answered.
    if (server != serverid) {
        move(c, server, 0);
        return;
    }
    typeconn *o = connofplayer(owner);
    // The row outlived its room: the owner is not connected here or has another room now. It is
    // dropped so that the code stops being found.
    if (o == nullptr || o->room != m.text) {
        store_droproom(m.text);
        notice(c, notice_nosuch, "no room " + m.text);
        return;
    }
    // The room goes before the match is made, so nobody else can join it. Its owner plays on the
    // left.
    store_droproom(m.text);
    o->room.clear();
    makematch(matchkind_room, o, c);
}

void onwatch(typeconn *c, const typeonlinemsg &m) {
    if (!needidle(c)) return;
    // A connection watches one match at a time, so the earlier one is let go even if the new one
    // turns out not to exist.
    if (c->watching != 0) {
        typelive *old = live_find(c->watching);
        if (old != nullptr) live_unwatch(old, c->id);
        c->watching = 0;
    }
    typelive *live = nullptr;
    int64_t elsewhere = 0;
    if (m.id != 0) {
        live = live_find(m.id);
        typematchrow row;
        // Relies on the states before matchstate_ended having the lower values, so that a finished
        // match sends nobody to another server.
        if (live == nullptr && store_match(m.id, &row) && row.state < matchstate_ended)
            elsewhere = row.server;
    } else {
        typeplayerrecord p;
        if (store_playerbyname(m.name, &p)) {
            live = live_ofplayer(p.id);
            if (live == nullptr)
                for (const typematchrow &row : store_openmatches())
                    if (row.players[0] == p.id || row.players[1] == p.id) elsewhere = row.server;
        }
    }
    if (live == nullptr && elsewhere != 0 && elsewhere != serverid) {
        move(c, elsewhere, 0);
        return;
    }
    // A match still waiting for its players cannot be watched yet; one that is starting can.
    if (live == nullptr || live->state == live_seating) {
        notice(c, notice_nosuch, "no such match being played");
        return;
    }
    if (live->watchers.size() >= server_config.maxwatchers) {
        notice(c, notice_full, "the match has as many watchers as it takes");
        return;
    }
    // Joining the watchers and the feed below happen in one call, so no input can fall between
    // what is fed and what ongame relays from then on.
    live->watchers.push_back(c->id);
    c->watching = live->id;
    setstatus(c, status_watching);
    typeonlinemsg v;
    v.kind = online_watching;
    v.id = live->id;
    v.matchkind = live->kind;
    for (int s = 0; s < 2; s++) {
        v.names[s] = live->seats[s].player.name;
        v.standings[s] = standingof(live->seats[s].player);
    }
    sendto(c, v);
    feed(live, c);
    metrics.watches++;
}

// Gives up the queue, a room and watching. A match being played is left by the game's own quit
// message, which ongame handles.
void onleave(typeconn *c) {
    if (c->queued) onunqueue(c);
    if (!c->room.empty()) {
        store_droproom(c->room);
        c->room.clear();
    }
    if (c->watching != 0) {
        typelive *live = live_find(c->watching);
        if (live != nullptr) live_unwatch(live, c->id);
        c->watching = 0;
    }
    setstatus(c, status_idle);
}

void onrematch(typeconn *c, const typeonlinemsg &m) {
    if (!needidle(c)) return;
    // The id must be that of the match this connection played last, so a request that names an
    // older one is turned down.
    if (m.id == 0 || m.id != c->lastmatch || c->lastopponent == 0) {
        notice(c, notice_nosuch, "no match to play again");
        return;
    }
    typeconn *o = connofplayer(c->lastopponent);
    if (o == nullptr || busy(o) || o->lastmatch != m.id) {
        notice(c, notice_busy, "the other player is gone or busy");
        return;
    }
    c->rematchasked = core_steadyms();
    // Both must ask within 30 seconds. If one asks at 10 s and the other at 35 s the match is
    // made; at 45 s it is not, but the later wish stands and the first player may ask again.
    if (o->rematchasked != 0 && c->rematchasked - o->rematchasked < 30000) {
        // The same boards as before: the left player stays left.
        typematchrow row;
        // When the row cannot be read, the one who asked last takes the left side.
        bool wasleft = store_match(m.id, &row) && row.players[0] == o->player.id;
        o->rematchasked = c->rematchasked = 0;
        makematch(matchkind_challenge, wasleft ? o : c, wasleft ? c : o);
    }
}

void ondone(typeconn *c, const typeonlinemsg &m) {
    typelive *live = live_find(c->match);
    if (live == nullptr || live->id != m.id || live->state != live_playing) return;
    int side = live->seats[0].conn == c->id ? 0 : 1;
    typeseat &seat = live->seats[side];
    // The first claim of a side stands; a second cannot change it.
    if (seat.done) return;
    seat.done = true;
    seat.claim = m.result;
    seat.claimframes = m.frames;
    seat.claimhash = m.hash;
    // The server plays the match itself; the claims are only compared with what it finds.
    auto found = awaitingclaim.find(live->id);
    // The server had already reached the end and was waiting for this claim, so the match can be
    // concluded without another play.
    if (found != awaitingclaim.end()) {
        const typeverified v = found->second.first;
        conclude(live, v);
        return;
    }
    // Set by the first claim alone, so the second does not lengthen the wait that core_tick
    // measures from it.
    if (live->claimed == 0) live->claimed = core_steadyms();
    askverify(live);
}

// A list of matches with replays: this player's latest, or the latest of the top players.
void onaskmatches(typeconn *c, const typeonlinemsg &m) {
    std::vector<typematchrow> rows;
    if (m.code == 0) {
        rows = store_matchesof(c->player.id, m.count);
    } else {
        // A match between two of the top players is in the lists of both, and is taken once.
        std::set<int64_t> seen;
        for (const typeplayerrecord &p : store_top(10))
            for (const typematchrow &row : store_matchesof(p.id, 5))
                if (seen.insert(row.id).second) rows.push_back(row);
        // Newest first; the id settles matches that ended at the same moment, so the order is the
        // same each time.
        std::sort(rows.begin(), rows.end(), [](const typematchrow &a, const typematchrow &b) {
            return a.ended != b.ended ? a.ended > b.ended : a.id > b.id;
        });
    }
    typeonlinemsg list;
    list.kind = online_matchlist;
    for (const typematchrow &row : rows) {
        // Counts what was listed, after the matches without frames are left out, so a player's own
        // list can be shorter than asked.
        if (list.list.size() >= m.count) break;
        if (row.frames == 0) continue; // nothing was played: no replay
        typematchentry e;
        e.id = (uint32_t)row.id;
        e.kind = row.kind;
        for (int s = 0; s < 2; s++) {
            typeplayerrecord p;
            if (store_playerbyid(row.players[s], &p)) e.names[s] = p.name;
        }
        e.outcome = row.outcome;
        e.result = row.result;
        e.frames = row.frames;
        e.ended = (uint64_t)row.ended;
        list.list.push_back(e);
    }
    sendto(c, list);
}

// A match's replay file, in parts.
void onfetch(typeconn *c, const typeonlinemsg &m) {
    std::vector<uint8_t> bytes;
    if (!store_replay(m.id, &bytes) || bytes.empty() || bytes.size() > online_maxreplay) {
        notice(c, notice_nosuch, "no replay of match " + std::to_string(m.id));
        return;
    }
    // Each part tells the total and its own offset, and the last may be shorter: with parts of
    // 1000 bytes, 2500 bytes go as 1000, 1000 and 500.
    for (size_t at = 0; at < bytes.size(); at += online_partsize) {
        typeonlinemsg part;
        part.kind = online_replaypart;
        part.id = m.id;
        part.total = (uint32_t)bytes.size();
        part.offset = (uint32_t)at;
        const size_t n = std::min(online_partsize, bytes.size() - at);
        part.payload.assign(bytes.begin() + (long)at, bytes.begin() + (long)(at + n));
        sendto(c, part);
    }
}

// A side's game message (m, as read from data): relayed as it came, its network message read on
// its way.
void ongame(typeconn *c, const typeonlinemsg &m, const uint8_t *data, size_t size,
            int64_t arrived) {
    typelive *live = live_find(c->match);
    if (live == nullptr || live->state == live_seating) return; // late: the match is over
    int side = live->seats[0].conn == c->id ? 0 : 1;
    // The line above takes anyone not in seat 0 for side 1; this makes sure the sender really
    // holds that seat.
    if (live->seats[side].conn != c->id) return;
    typenetmessage n;
    std::string why;
    if (!netmsg_read(m.payload.data(), m.payload.size(), &n, &why)) {
        core_refuse(c->id, "it sent what the server cannot read: " + why);
        return;
    }
    typeconn *other = connof(live->seats[side ^ 1].conn);
    switch (n.kind) {
    case netmsg_ready:
        // Each kind handled here checks the number, so a message still on its way from an earlier
        // match is ignored.
        if (n.match != live->number) return;
        live->seats[side].ready = true;
        // The second ready sets the match playing. Inputs are refused before that, and leaving
        // before it makes the match void.
        if (live->state == live_starting && live->seats[side ^ 1].ready) {
            live->state = live_playing;
            live->began = core_steadyms();
        }
        return;
    case netmsg_inputs: {
        if (n.inputs.match != live->number || live->state != live_playing) return;
        // Recorded before it is relayed, so a foreign key reaches neither the other side nor the
        // watchers. The server's play of the match later uses what is recorded here.
        if (live_record(live, side, n.inputs) == hold_foreign) {
            leave(live, side, c->player.name + " sent a key that is not its board's");
            return;
        }
        // The other side gets the bytes unchanged and without guaranteed delivery. Watchers get
        // theirs reliably, wrapped as a feed that is encoded once for all of them.
        sendbytes(other, data, size, false);
        if (!live->watchers.empty()) {
            typeonlinemsg f;
            f.kind = online_feed;
            f.side = (uint8_t)side;
            f.payload = m.payload;
            const std::vector<uint8_t> feed = online_write(f);
            for (uint64_t w : live->watchers) sendbytes(connof(w), feed, true);
        }
        metrics.relayed++;
        metrics_relay((double)(core_steadyus() - arrived));
        // endmatch removes live, so the function must return at once and not reach the check
        // below.
        if (live_frames(live) > maxframes || live_inputbytes(live) > maxinputbytes) {
            endmatch(live, outcome_void, 0, "the match went on past the longest a match may");
            return;
        }
        // A claim of the end came before the inputs it needs: played again once they come.
        if (live->claimed != 0 && live_frames(live) > live->askedat) askverify(live);
        return;
    }
    case netmsg_check: {
        if (n.match != live->number) return;
        sendbytes(other, data, size, true);
        uint32_t frame = 0;
        // True when the hashes of the two sides differ, with the frame where they do. The server
        // cannot tell here which side is right, so the match is void.
        if (live_check(live, side, n.frame, n.hash, &frame)) {
            metrics.desyncs++;
            endmatch(live, outcome_void, 0,
                     "the two games' matches differ at frame " + std::to_string(frame));
        }
        return;
    }
    case netmsg_quit:
        if (n.match != live->number) return;
        // Relayed first, because leave may end the match.
        sendbytes(other, data, size, true);
        leave(live, side, c->player.name + " left the match");
        return;
    default:
        return; // the server makes the starts; hellos and rematches are its own messages
    }
}

} // namespace

// ---- the loop's entries ----

int64_t core_wallms(void) {
    using namespace std::chrono;
    // For times kept in the database, which several servers compare. This clock can be set back or
    // forward, so waits inside the process use the steady one.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t core_steadyms(void) {
    return core_steadyus() / 1000;
}

// Counts from an arbitrary point, so only differences within this process mean anything.
int64_t core_steadyus(void) {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void server_log(loglevel level, const char *format, ...) {
    // Under systemd (JOURNAL_STREAM set) the journal reads the priority from a "<N>" prefix.
    static const bool journal = getenv("JOURNAL_STREAM") != nullptr;
    // Debug lines are dropped unless the variable is set, whatever its value.
    if (level == log_debug && getenv("SPELLSTACK_SERVER_DEBUG") == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // A text longer than 1023 characters is cut, not overrun.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (journal) {
        fprintf(stderr, "<%d>%s\n", (int)level, line);
    } else {
        fprintf(stderr, "spellstack-server: %s\n", line);
    }
}

bool core_start(std::string *error) {
    // Comes first because nonces, seeds, room codes and signatures rest on libsodium. The store
    // follows the game data, and the server's own row, whose number marks its matches and players,
    // comes last.
    if (sodium_init() < 0) {
        *error = "libsodium would not start";
        return false;
    }
    if (!starts_init(server_config.data, server_config.state + "/game", error)) return false;
    if (!store_open(server_config.database, server_config.state, error)) return false;
    serverid = store_addserver(server_config.address, core_wallms());
    if (serverid == 0) {
        *error = "the database failed: " + store_error();
        store_close();
        return false;
    }
    store_cleanup(serverid, core_wallms()); // what a crash of this server left
    // Sent at once, so the server counts as running before the first tick; core_tick repeats it
    // every 2 seconds.
    store_heartbeat(serverid, core_wallms());
    lastbeat = core_steadyms();
    server_log(log_info, "database: %s, schema version %d; this server is number %lld (%s)",
               store_ispostgres() ? "PostgreSQL" : "SQLite", store_version(), (long long)serverid,
               server_config.address.c_str());
    return true;
}

// Returns the id for the other entries, or 0 when refused. Then the link has already been closed
// and no entry exists, so a core_gone for it would do nothing.
uint64_t core_open(connkind kind, const std::string &address, void *link) {
    // Looking the address up creates an entry with 0, so a refusal has to erase it again. The
    // reference stays valid, as a std::map does not move its elements.
    size_t &from = peraddress[address];
    const char *refusal = nullptr;
    if (stopping)
        refusal = "the server is stopping";
    else if (conns.size() >= server_config.maxconnections)
        refusal = "the server is full";
    else if (from >= server_config.peraddress)
        refusal = "too many connections from one address";
    if (refusal != nullptr) {
        if (from == 0) peraddress.erase(address);
        typeonlinemsg m;
        m.kind = online_refuse;
        m.text = refusal;
        std::vector<uint8_t> bytes = online_write(m);
        core_links[kind].send(link, bytes.data(), bytes.size(), true);
        core_links[kind].close(link);
        metrics.refused++;
        return 0;
    }
    from++;
    typeconn c;
    c.id = nextconn++;
    c.kind = kind;
    c.address = address;
    c.link = link;
    c.opened = core_steadyms();
    // Starts with a full bucket, so a client may send a burst right after connecting.
    c.tokens = server_config.burst;
    c.refilled = c.opened;
    conns[c.id] = c;
    metrics.connections++;
    return c.id;
}

void core_refuse(uint64_t id, const std::string &reason) {
    typeconn *c = connof(id);
    if (c == nullptr) return;
    typeonlinemsg m;
    m.kind = online_refuse;
    m.text = reason;
    std::vector<uint8_t> bytes = online_write(m);
    core_links[c->kind].send(c->link, bytes.data(), bytes.size(), true);
    // Set after the reason is sent and before the link is closed. The entry is not erased here, as
    // handlers further up may still hold a pointer to it.
    c->closing = true;
    server_log(log_notice, "connection %llu from %s closed: %s", (unsigned long long)id,
               c->address.c_str(), reason.c_str());
    metrics.kicked++;
    core_links[c->kind].close(c->link); // core_gone follows
}

void core_receive(uint64_t id, const uint8_t *data, size_t size) {
    const int64_t arrived = core_steadyus();
    typeconn *c = connof(id);
    if (c == nullptr) return;
    metrics.received++;
    // The rate: a bucket of burst messages, refilled at rate a second.
    const int64_t now = arrived / 1000;
    // Time passed is turned into messages: at a rate of 50, 200 ms give 10. The burst is the
    // ceiling, so a long silence saves up no more than that.
    c->tokens = std::min<double>(server_config.burst, c->tokens + (double)(now - c->refilled) *
                                                                      server_config.rate / 1000);
    c->refilled = now;
    if (c->tokens < 1) {
        core_refuse(id, "more than " + std::to_string(server_config.rate) + " messages a second");
        return;
    }
    c->tokens -= 1;
    // Checked before the message is parsed, so an oversized one costs no reading.
    if (size > online_maxclient) {
        core_refuse(id, "a message longer than " + std::to_string(online_maxclient) + " bytes");
        return;
    }
    if (size > 0 && data[0] >= 'a' && data[0] <= 'z') { // the server's kinds are lower case
        core_refuse(id, "it sent a server's message");
        return;
    }
    typeonlinemsg m;
    std::string why;
    if (!online_read(data, size, &m, &why)) {
        core_refuse(id, "it sent what the server cannot read: " + why);
        return;
    }
    // Until the key is proved, one message is allowed at each step and any other closes the
    // connection. The handlers in the switch below can therefore rely on c->player being filled.
    if (c->stage == stage_hello) {
        if (m.kind != online_hello) {
            core_refuse(id, "it did not begin with a hello");
            return;
        }
        onhello(c, m);
        return;
    }
    if (c->stage == stage_proof) {
        if (m.kind != online_proof) {
            core_refuse(id, "it did not prove its key");
            return;
        }
        onproof(c, m);
        return;
    }
    switch (m.kind) {
    case online_hello:
    case online_proof:
        core_refuse(id, "a second hello");
        return;
    case online_rename:
        if (!needidle(c)) return;
        tryname(c, m.name);
        // Sent even when the name was refused, so the client learns the name it really has.
        welcome(c);
        return;
    case online_asklobby:
        onlobby(c);
        return;
    case online_asktop:
        ontop(c, m);
        return;
    case online_queue:
        onqueue(c);
        return;
    case online_unqueue:
        onunqueue(c);
        return;
    case online_challenge:
        onchallenge(c, m);
        return;
    case online_answer:
        onanswer(c, m);
        return;
    case online_create:
        oncreate(c);
        return;
    case online_join:
        onjoin(c, m);
        return;
    case online_watch:
        onwatch(c, m);
        return;
    case online_leave:
        onleave(c);
        return;
    case online_rematch:
        onrematch(c, m);
        return;
    case online_done:
        ondone(c, m);
        return;
    case online_game:
        // The raw bytes go along so that ongame can relay them without encoding them again.
        ongame(c, m, data, size, arrived);
        return;
    case online_askmatches:
        onaskmatches(c, m);
        return;
    case online_fetch:
        onfetch(c, m);
        return;
    default:
        return;
    }
}

void core_gone(uint64_t id) {
    auto found = conns.find(id);
    if (found == conns.end()) return;
    typeconn &c = found->second;
    // Before this stage the connection had no player, seat or row in the store, so only its count
    // and its entry are left to clear.
    if (c.stage == stage_in) {
        if (c.queued) store_dequeue(c.player.id);
        if (!c.room.empty()) store_droproom(c.room);
        if (c.watching != 0) {
            typelive *live = live_find(c.watching);
            if (live != nullptr) live_unwatch(live, id);
        }
        typelive *live = live_find(c.match);
        if (live != nullptr) {
            int side = live->seats[0].conn == id ? 0 : 1;
            // A newer connection of the same player may have taken the seat; then the match goes
            // on untouched.
            if (live->seats[side].conn == id) {
                live->seats[side].conn = 0;
                live->seats[side].droppedat = core_steadyms();
                // Before both were ready there is nothing to come back to, so the match is void at
                // once. Later the seat is kept and droppedat starts the clock; a comeback of 60000
                // ms is told to the other side as 60 seconds.
                if (live->state == live_seating || live->state == live_starting) {
                    endmatch(live, outcome_void, 0, c.player.name + " left before the match began");
                } else {
                    away(live, side, (uint16_t)(server_config.comeback / 1000));
                    server_log(log_info, "match %u: %s dropped", live->id, c.player.name.c_str());
                }
            }
        }
        auto p = byplayer.find(c.player.id);
        // Only the player's current connection may mark it offline, as a newer one could already
        // be in.
        if (p != byplayer.end() && p->second == id) {
            byplayer.erase(p);
            store_presence(c.player.id, 0, 0);
        }
    }
    auto a = peraddress.find(c.address);
    if (a != peraddress.end() && --a->second == 0) peraddress.erase(a);
    conns.erase(found);
}

namespace {

// Only makes the rows and records the waits, turned from milliseconds into seconds. Opening the
// matches is left to poll, here or on the server they were placed on.
void pairnow(void) {
    for (const typepairing &p : store_pair(core_wallms())) {
        for (int s = 0; s < 2; s++) metrics_queuewait((double)p.waited[s] / 1000);
        server_log(log_debug, "paired match %lld", (long long)p.match.id);
    }
}

// What other servers (or this one, a moment ago) left in the database for this one.
void poll(void) {
    for (const typematchrow &row : store_openmatches()) {
        if (row.server == serverid) {
            if (live_find((uint32_t)row.id) == nullptr && row.state == matchstate_placed)
                openmatch(row);
            continue;
        }
        for (int s = 0; s < 2; s++) {
            typeconn *c = connofplayer(row.players[s]);
            // A player connected here whose match is placed elsewhere is sent there; move sees to
            // it that this happens once a match.
            if (c != nullptr && c->match == 0) move(c, row.server, row.id);
        }
    }
    for (const typechallengerow &ch : store_challenges(challenge_new, serverid, true)) {
        typeconn *t = connofplayer(ch.to);
        if (t != nullptr) tellchallenge(t, ch);
    }
    for (const typechallengerow &ch : store_challenges(challenge_accepted, serverid, false)) {
        // Marked first, so an accepted challenge is handled once, even when the challenger is no
        // longer free and no match is made.
        store_setchallenge(ch.id, challenge_done);
        typeconn *from = connofplayer(ch.from);
        if (from == nullptr || busy(from)) continue;
        // The player who accepted may be on another server. The match is placed here all the same,
        // and that server's poll sends the player over.
        placematch(matchkind_challenge, ch.from, ch.to);
    }
    for (const typechallengerow &ch : store_challenges(challenge_declined, serverid, false)) {
        store_setchallenge(ch.id, challenge_done);
        typeconn *from = connofplayer(ch.from);
        if (from != nullptr) notice(from, notice_declined, "the challenge was declined");
    }
}

} // namespace

void core_tick(void) {
    // Finished plays are taken in first, so the clocks below do not end a match whose result has
    // just come.
    core_verified();
    const int64_t now = core_steadyms();
    if (now - lastbeat >= 2000) {
        store_heartbeat(serverid, core_wallms());
        lastbeat = now;
    }
    if (now - lastprune >= 60000) {
        store_prune(core_wallms());
        lastprune = now;
    }
    if (now - lastpoll >= 200) {
        lastpoll = now;
        if (store_queuesize() > 1) pairnow();
        poll();
    }
    // Ids are collected before anyone is refused, since closing a link leads to core_gone, which
    // erases from the map being walked.
    std::vector<uint64_t> late;
    for (auto &entry : conns)
        if (entry.second.stage != stage_in && !entry.second.closing &&
            now - entry.second.opened > server_config.hellotime)
            late.push_back(entry.first);
    for (uint64_t id : late) core_refuse(id, "it did not prove its key in time");
    // What waits to go to a connection is bounded: one that does not take it is let go.
    late.clear();
    for (auto &entry : conns)
        if (!entry.second.closing &&
            core_links[entry.second.kind].waiting(entry.second.link) > server_config.maxwaiting)
            late.push_back(entry.first);
    for (uint64_t id : late) core_refuse(id, "it does not take what the server sends fast enough");
    // Works on a list of ids and looks each match up again, because endmatch removes matches along
    // the way.
    for (uint32_t id : live_ids()) {
        typelive *live = live_find(id);
        if (live == nullptr) continue;
        if (live->state == live_seating && now - live->made > server_config.seattime) {
            endmatch(live, outcome_void, 0, "a player did not come to the match");
            continue;
        }
        auto found = awaitingclaim.find(id);
        if (found != awaitingclaim.end()) {
            // The other side had its time to claim. The held play now decides, compared with the
            // claims that did come.
            if (now - found->second.second > secondclaimwait) {
                const typeverified v = found->second.first;
                conclude(live, v);
            }
            // With a result held, neither the wait for inputs nor a dropped player matters any
            // more.
            continue;
        }
        // Counted from the first claim, and not while a play is running, so a slow one is not cut
        // off by this clock.
        if (live->claimed != 0 && !live->verifying && now - live->claimed > claimwait) {
            metrics.verifyfailed++;
            endmatch(live, outcome_void, 0,
                     "the server could not play the match to its end: inputs are missing");
            continue;
        }
        for (int s = 0; s < 2 && live != nullptr; s++) {
            const typeseat &seat = live->seats[s];
            if (live->state == live_playing && seat.conn == 0 && seat.droppedat != 0 &&
                now - seat.droppedat > server_config.comeback && live->leaver < 0 && !seat.done) {
                if (live->seats[s ^ 1].conn == 0 && !live->seats[s ^ 1].done) {
                    endmatch(live, outcome_void, 0, "both players dropped");
                    // The match is gone, and the null ends the loop before the second seat is
                    // read.
                    live = nullptr;
                } else {
                    // With the match playing and no play held, leave only asks for the server's
                    // play, so live is still there for the second seat.
                    leave(live, s, seat.player.name + " dropped and did not come back");
                }
            }
        }
    }
}

void core_verified(void) {
    typeverified v;
    // Takes every play finished so far; each may conclude its match, hold it for a claim or ask
    // for another play.
    while (verify_take(&v)) {
        metrics.verified++;
        typelive *live = live_find(v.match);
        if (live == nullptr) continue; // ended meanwhile (the server stopping, a desync)
        live->verifying = false;
        if (v.over) {
            // Waits only for a side that is connected, has not claimed and could still do so.
            // After a leaver is named there is no waiting, and the play decides at once.
            bool waiting = false; // a side still playing has not claimed the end
            for (const typeseat &seat : live->seats)
                if (!seat.done && seat.conn != 0 && live->leaver < 0) waiting = true;
            if (waiting)
                awaitingclaim[live->id] = {v, core_steadyms()};
            else
                conclude(live, v);
        } else if (live->leaver >= 0 && v.reached != 0) {
            // Left after its result: the result stands.
            endmatch(live, outcome_played, v.reached, live->leftwhy + " after the result");
        } else if (live->leaver >= 0) {
            const int side = live->leaver;
            // The side that stayed wins: when side 0 left the result is 2, when side 1 left it is
            // 1.
            endmatch(live, outcome_forfeit, side == 0 ? 2 : 1, live->leftwhy);
        } else if (live_frames(live) > live->askedat) {
            askverify(live); // more inputs came meanwhile
        }
    }
}

void core_stop(const char *why) {
    // Set first, so that core_open turns new connections away while the rest is taken down.
    stopping = true;
    for (uint32_t id : live_ids()) {
        typelive *live = live_find(id);
        // Matches end before connections close, so both sides and the watchers are still there to
        // be told, and core_gone finds no match to mark as dropped.
        if (live != nullptr) endmatch(live, outcome_void, 0, why);
    }
    std::vector<uint64_t> all;
    for (auto &entry : conns) all.push_back(entry.first);
    for (uint64_t id : all) core_refuse(id, why);
    store_cleanup(serverid, core_wallms());
}

std::string core_metrics(void) {
    metricsnow now;
    now.connections = conns.size();
    for (const auto &entry : conns)
        if (entry.second.stage == stage_in) now.players++;
    now.matches = live_count();
    now.queue = store_queuesize();
    return metrics_text(now);
}
