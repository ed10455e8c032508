// The messages between a game and spellstack-server (docs/online.md has the layouts): the lobby,
// the quick-match queue, rooms, challenges, spectating and the results, and the envelope that
// carries a network match's own messages (game/netmessage.h) through the server, which relays
// them. Written and read byte by byte (little-endian, through engine/bytes), the same bytes over
// ENet and in a WebSocket binary message.
//
// Every message begins with its kind (one byte). A reader takes a message only when it is whole
// and every field is in range; anything else is refused with a one-line reason. The hello
// carries the protocol's version; a refusal ('x') keeps its layout in every version, so that a
// program of another version can read why it was turned away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The protocol's version: a server takes only clients of its own.
constexpr uint16_t online_version = 1;
// The most bytes a message may have from a client; a server's messages may be up to
// online_maxserver (a lobby list).
constexpr size_t online_maxclient = 2048;
constexpr size_t online_maxserver = 16384;
// The most entries one lobby message and one leaderboard message list.
constexpr size_t online_maxlobbyplayers = 100;
constexpr size_t online_maxlobbymatches = 50;
constexpr size_t online_maxtop = 50;
// The most matches one list of matches holds; a replay file sent in parts of at most
// online_partsize bytes, online_maxreplay in all.
constexpr size_t online_maxmatchlist = 20;
constexpr size_t online_partsize = 8192;
constexpr uint32_t online_maxreplay = 1u << 20;
// A room's invite code: this many letters of online_codeletters.
constexpr size_t online_codelength = 6;
extern const char online_codeletters[]; // easy to read aloud, none like a digit or another

enum onlinekind : uint8_t {
    // From a client.
    online_hello = 'H',      // protocol and program versions, data set, public key, who plays
    online_proof = 'P',      // the challenge signed, and the name wanted
    online_rename = 'N',     // a new name for this key
    online_asklobby = 'L',   // send the lobby
    online_asktop = 'T',     // send the leaderboard
    online_queue = 'Q',      // into the quick-match queue (ranked)
    online_unqueue = 'U',    // out of the queue
    online_challenge = 'C',  // challenge a player by name (unranked)
    online_answer = 'A',     // accept or decline a challenge
    online_create = 'R',     // make a private room
    online_join = 'J',       // join a room by its code
    online_watch = 'V',      // watch a running match, by its number or a player's name
    online_leave = 'E',      // leave the room made, or stop watching
    online_rematch = 'M',    // another (unranked) match with the last opponent
    online_done = 'D',       // the match was played to its end here: the result, frames, hash
    online_game = 'G',       // a network match's message to the other side (both directions)
    online_askmatches = 'Y', // send a list of matches that have replays (this player's, the top)
    online_fetch = 'F',      // send a match's replay file
    // From the server.
    online_challengeme = 'k', // prove the key: sign this
    online_welcome = 'w',     // the name and rating this key holds
    online_notice = 'n',      // a request could not be done, and why; the connection goes on
    online_refuse = 'x',      // the connection is closed, and why
    online_lobby = 'y',       // who is online, the matches being played
    online_top = 'b',         // the leaderboard
    online_challenged = 'c',  // a player challenges you
    online_room = 'r',        // the room made: its code
    online_queued = 'q',      // in the queue (or out of it)
    online_match = 'm',       // a match begins (or is resumed): its number, side, opponent
    online_feed = 's',        // to a watcher (or a side coming back): a side's message
    online_watching = 'v',    // what is watched
    online_final = 'f',       // how a match ended, and the rating change
    online_move = 'o',        // the match is on another server: connect there and ask again
    online_away = 'p',        // the other side's connection dropped (or is back)
    online_caughtup = 'u',    // the feed so far is sent: live messages follow
    online_matchlist = 'z',   // matches that have replays
    online_replaypart = 'l',  // a part of a match's replay file
};

// How a request came to nothing (online_notice).
enum onlinenotice : uint8_t {
    notice_badname = 1,   // not 3..16 letters, digits, - or _
    notice_nametaken = 2, // another key holds it
    notice_noname = 3,    // choose a name first
    notice_nosuch = 4,    // no such player, room or match
    notice_busy = 5,      // that player (or you) is in a match or the queue already
    notice_declined = 6,  // the challenge was declined (or withdrawn)
    notice_full = 7,      // the match has as many watchers as it takes
    notice_other = 8,     // anything else (the text says it)
};

// How a match ended (online_final).
enum onlineoutcome : uint8_t {
    outcome_played = 0,  // played to its end: the result stands
    outcome_void = 1,    // the two sides' matches differ, or it could not be verified
    outcome_forfeit = 2, // a side left or dropped and did not come back: the other won
};

// A match's kind: only quick matches change ratings.
enum onlinematchkind : uint8_t {
    matchkind_ranked = 0,    // the quick-match queue
    matchkind_room = 1,      // a private room
    matchkind_challenge = 2, // a challenge by name, or a rematch
};

// A player's standing as shown: the rating and RD rounded, and what they mean.
struct typestanding {
    uint16_t rating = 1500;
    uint16_t rd = 350;
    uint32_t games = 0;
    uint8_t league = 0;      // the ladder's rung (docs/online.md)
    uint8_t provisional = 1; // the RD is still above the bound
};

struct typelobbyplayer {
    std::string name;
    typestanding standing;
    uint8_t playing = 0; // 0 idle, 1 queued, 2 playing, 3 watching
};

struct typelobbymatch {
    uint32_t id = 0;
    std::string names[2]; // left, right
    uint8_t kind = matchkind_ranked;
    uint32_t frame = 0; // the frame the match has reached, as the server last heard
    uint8_t watchers = 0;
};

struct typetopentry {
    uint16_t rank = 0;
    std::string name;
    typestanding standing;
};

// A match of a list (online_matchlist): one with a replay file on the server.
struct typematchentry {
    uint32_t id = 0;
    uint8_t kind = matchkind_ranked;
    std::string names[2]; // left, right
    uint8_t outcome = outcome_played;
    uint8_t result = 0; // as a replay's
    uint32_t frames = 0;
    uint64_t ended = 0; // ms since the epoch
};

struct typeonlinemsg {
    onlinekind kind = online_hello;
    // hello
    uint16_t version = online_version;
    std::string program; // the program's version
    uint64_t datahash = 0;
    uint8_t key[32] = {};   // the public key (Ed25519)
    uint8_t controller = 1; // 1 a person plays here, 0 the CPU
    // challengeme: the nonce; proof: the signature
    uint8_t nonce[32] = {};
    uint8_t signature[64] = {};
    // proof, rename, challenge, watch (by name), welcome, challenged, match (the opponent),
    // the name
    std::string name;
    // notice, refuse: the reason; room, join: the code; move: "HOST:PORT"; challengeme: the
    // server's name
    std::string text;
    // notice: onlinenotice; answer: 1 accept; queued: 1 in the queue; askmatches: 0 this
    // player's, 1 the top players'
    uint8_t code = 0;
    // welcome, challenged, match (the opponent's), final (after the match)
    typestanding standing;
    // answer, challenged: the challenge; watch, match, watching, done, final, rematch, caughtup,
    // fetch, replaypart: the match
    uint32_t id = 0;
    // match: side (0 left, 1 right), kind, resume; feed: the side whose message it is
    uint8_t side = 0;
    uint8_t matchkind = matchkind_ranked;
    uint8_t resume = 0;
    // done: result (as a replay's: 0 none, 1 left won, 2 left lost), frames, last frame's hash;
    // final: outcome, result, standing before (rating), rating change
    uint8_t result = 0;
    uint32_t frames = 0;
    uint64_t hash = 0;
    uint8_t outcome = outcome_played;
    int16_t change = 0; // final: the rating's change (rounded)
    // queued: players waiting; away: seconds the server still waits (0: back); asktop,
    // askmatches: how many
    uint16_t count = 0;
    // watching: both names and standings
    std::string names[2];
    typestanding standings[2];
    // lobby, top, matchlist
    std::vector<typelobbyplayer> players;
    std::vector<typelobbymatch> matches;
    std::vector<typetopentry> top;
    std::vector<typematchentry> list;
    // caughtup: the frames each board's inputs were sent for; replaypart: the file's size, the
    // part's place in it (its bytes in payload)
    uint32_t through[2] = {0, 0};
    uint32_t total = 0, offset = 0;
    // game, feed: a network match's message (game/netmessage.h), as it goes; replaypart: bytes
    std::vector<uint8_t> payload;
};

// The message as bytes.
std::vector<uint8_t> online_write(const typeonlinemsg &m);
// Reads one message; false with *why when it is not one this program can take. A hello of
// another protocol version is read up to its version only (*m->version says which).
bool online_read(const uint8_t *data, size_t size, typeonlinemsg *m, std::string *why);

// The words a challenge's signature covers: a fixed prefix and the nonce.
std::vector<uint8_t> online_signed(const uint8_t nonce[32]);

// A name a player may hold: 3..16 letters, digits, '-' and '_'.
bool online_validname(const std::string &name);
// The name as names are compared (letters in lower case).
std::string online_namekey(const std::string &name);
// A room code as typed (any case, spaces and dashes left out) made canonical; "" when it cannot
// be one.
std::string online_readcode(const std::string &typed);
