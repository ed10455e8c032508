// What the server keeps: players (their key, name, rating), the servers sharing the database,
// who is online where, the quick-match queue, rooms, challenges, matches and their replays; in
// one database (server/database.h) whose schema is versioned and brought up to date by its
// migrations as the server starts. Every change that spans rows is one transaction, so a server
// stopped at any moment leaves nothing half-written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "server/rating.h"

// The schema version this server writes; store_open migrates an older database up to it and
// refuses a newer one.
constexpr int store_schemaversion = 1;
// A server not heard of for this long is gone: its players count as offline.
constexpr int64_t store_serverlife = 10000;

struct typeplayerrecord {
    int64_t id = 0;
    std::string key;  // the public key, hex
    std::string name; // "" until one is chosen
    typerating rating;
    uint32_t games = 0; // ranked matches played
    int64_t rated = 0;  // when the last one ended (ms since the epoch; 0 never)
    int64_t server = 0; // where it is connected (0 nowhere)
    uint8_t status = 0; // as typelobbyplayer::playing
};

enum : uint8_t { matchstate_placed = 0, matchstate_running = 1, matchstate_ended = 2 };
enum : uint8_t {
    challenge_new = 0,
    challenge_told = 1,
    challenge_accepted = 2,
    challenge_declined = 3,
    challenge_done = 4,
};

struct typematchrow {
    int64_t id = 0;
    uint8_t kind = 0;
    int64_t server = 0;
    int64_t players[2] = {};
    uint8_t state = matchstate_placed;
    uint8_t outcome = 0, result = 0;
    uint32_t frames = 0;
    int64_t made = 0, ended = 0;
    int32_t before[2] = {}, after[2] = {}; // ratings, rounded (ranked matches)
};

struct typechallengerow {
    int64_t id = 0;
    int64_t from = 0, to = 0;
    int64_t server = 0; // the challenger's
    uint8_t state = challenge_new;
};

// The end of a match, written at once: its outcome and result, its replay file, and for a
// ranked match that counts both players' new ratings (filled in by store_endmatch).
struct typematchend {
    int64_t id = 0;
    bool ranked = false;
    uint8_t outcome = 0; // onlineoutcome
    uint8_t result = 0;  // 1 the left player won, 2 lost, 0 none
    uint32_t frames = 0;
    int64_t players[2] = {};
    std::vector<uint8_t> replay; // the replay file (empty: none)
    int64_t now = 0;
    // Out: the ratings before and after (equal when nothing was rated), the games counted.
    typerating before[2], after[2];
    uint32_t games[2] = {};
};

// Opens (and migrates) the database; false with *error.
bool store_open(const std::string &address, const std::string &statedir, std::string *error);
void store_close(void);
// The last error of a store operation, in words.
const std::string &store_error(void);
// The schema version of the open database.
int store_version(void);
bool store_ispostgres(void);

// This server, by the address clients reach it at: its number (0 when the database failed).
int64_t store_addserver(const std::string &address, int64_t now);
void store_heartbeat(int64_t server, int64_t now);
// The servers heard of within store_serverlife: number -> address.
std::map<int64_t, std::string> store_servers(int64_t now);
// What a stopped (or crashed) server leaves: its players offline, its queue entries and rooms
// gone, its running matches void.
void store_cleanup(int64_t server, int64_t now);

// What nobody needs any longer, made more than an hour before now: keys that never took a
// name nor played and are not connected, and challenges answered.
void store_prune(int64_t now);

bool store_playerbykey(const std::string &key, typeplayerrecord *p);
bool store_playerbyid(int64_t id, typeplayerrecord *p);
bool store_playerbyname(const std::string &name, typeplayerrecord *p);
// A new player of this key, without a name; its number (0 when it failed).
int64_t store_addplayer(const std::string &key, int64_t now);
// 0 renamed, 1 the name is another player's, -1 the database failed.
int store_rename(int64_t id, const std::string &name);
void store_presence(int64_t id, int64_t server, uint8_t status);
// A player's rating, games and the time of the last rated match set as given (an operator's
// correction, a load test's spread of players).
bool store_setrating(int64_t id, const typerating &r, uint32_t games, int64_t rated);
// Players with a name connected to a live server, by rating; at most limit.
std::vector<typeplayerrecord> store_online(int64_t now, size_t limit);
// The leaderboard: players with a ranked match, by rating; at most limit, from offset.
std::vector<typeplayerrecord> store_top(size_t limit, size_t offset = 0);

// The quick-match queue.
bool store_enqueue(int64_t player, double rating, int64_t now, int64_t server);
void store_dequeue(int64_t player);
size_t store_queuesize(void);
// Pairs the queue by rating_window (one server at a time: the others skip while one pairs), of
// the players of servers heard of within store_serverlife: each pair becomes a match placed on
// the server of the one who waited longer. The matches
// made, with how long each player had waited.
struct typepairing {
    typematchrow match;
    int64_t waited[2] = {};
};
std::vector<typepairing> store_pair(int64_t now);

// Rooms by code: false when the code is taken (add) or unknown (find).
bool store_addroom(const std::string &code, int64_t player, int64_t server, int64_t now);
bool store_room(const std::string &code, int64_t *player, int64_t *server);
void store_droproom(const std::string &code);

// A challenge: the challenger's earlier one, answered or not, is withdrawn (a player has one).
int64_t store_addchallenge(int64_t from, int64_t to, int64_t server, int64_t now);
bool store_challenge(int64_t id, typechallengerow *c);
void store_setchallenge(int64_t id, uint8_t state);
// Challenges in this state whose challenger (from) or target (to) is connected to server.
std::vector<typechallengerow> store_challenges(uint8_t state, int64_t server, bool bytarget);

int64_t store_addmatch(uint8_t kind, int64_t left, int64_t right, int64_t server, uint8_t state,
                       int64_t now);
bool store_setmatchstate(int64_t id, uint8_t state);
// Matches placed or running, on any server.
std::vector<typematchrow> store_openmatches(void);
bool store_match(int64_t id, typematchrow *m);
// A player's latest matches that ended, newest first.
std::vector<typematchrow> store_matchesof(int64_t player, size_t limit);
// The end of a match, its ratings and its replay in one transaction.
bool store_endmatch(typematchend *e);
bool store_replay(int64_t match, std::vector<uint8_t> *bytes);
