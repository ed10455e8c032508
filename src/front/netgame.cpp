/*
 * Plays a match between two programs over a direct connection, set up from the menu's screens or
 * from the command line. One side listens and the other connects; both then exchange hellos, the
 * host sends the start, the guest answers that it is ready, and the rollback game runs on each
 * side. The connection stays open for rematches, with a series record carrying the wins and the
 * match number from one to the next, and is closed when the series ends. The options are shared by
 * both ways in. What a finished match leaves behind is written here too, for online matches as
 * well.
 */
#include "front/netgame.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/matchrecord.h"
#include "game/netmessage.h"
#include "game/netstart.h"
#include "game/rollback.h"
#include "game/signs.h"
#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/host_options.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "platform/host_net.h"
#include "front/online.h"
#include "front/play.h"
#include "front/panels.h"
#include "front/replays.h"
#include "platform/scancode.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

namespace {

// Where the host screen starts when no port was given, and the port in the join screen's first
// suggestion.
constexpr uint16_t defaultport = 5170;
// The input delay a side plays with unless told otherwise: 0, since a rollback of the frames a
// round trip of 100 ms needs costs well under a millisecond (docs/network.md has the figures).
constexpr int16_t defaultdelay = 0;
// How long a side waits for the other's next set-up message, and a headless host for a guest.
constexpr unsigned answerms = 10000, headlesswaitms = 30000;

// Filled from the command line, where an option given twice keeps its last value. The port is also
// changed by the host screen, so the next visit there starts from the one last typed. An empty
// hashfile or recordfile means that file was not asked for.
struct typenetoptions {
    bool host = false, join = false;
    uint16_t port = defaultport;
    std::string address;
    std::string name;
    int16_t delay = defaultdelay;
    std::string hashfile, recordfile;
};
typenetoptions opts;
// A network game of the command line: what goes wrong is also written on standard error, and
// headless its waits are waits on the network, not frames (so that a scripted side's keys fall
// on the same frames of the match however long the other side took to come).
bool quick = false;

// ---- the screens ----

// One frame of a network screen: the view on the backdrop, shown at the retrace.
void show(const typepanelview &v) {
    panel_view(v, backbuffer);
    wait_vretrais();
    flipscreen(backbuffer, SCREEN);
}

// A screen of the network game: its title, notes under it and the keys it takes.
typepanelview netview(const std::string &title, std::vector<std::string> notes,
                      std::vector<typekeyprompt> prompts) {
    typepanelview v;
    v.title = title;
    v.notes = std::move(notes);
    v.prompts = std::move(prompts);
    return v;
}

// toupper takes the value of an unsigned char: a plain char above 127 may be negative, which it
// does not accept, hence the cast.
std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// A message until Enter or Esc (headless with no key left: the run ends there).
void tell(const std::string &title, const std::string &text) {
    typepanelview v = netview("NETWORK GAME", {}, {{"Enter", "go on"}});
    v.plate = {upper(title), text};
    if (quick) fprintf(stderr, "spellstack: %s: %s\n", title.c_str(), text.c_str());
    if (quick && host_isheadless()) return; // nobody to read it on the screen
    while (!key_pressed(scan_enter) && !key_pressed(scan_esc)) {
        show(v);
        host_awaitkey();
    }
}

// ---- the connection ----

std::string myname(void) {
    // The name comes from --name, else from USER, else it is "player". It then loses all but
    // printable ASCII and is cut at 16 characters, so a UTF-8 "Zoë" is sent as "Zo". The last test
    // catches a name of which nothing was left.
    std::string n = opts.name;
    if (n.empty()) {
        const char *user = getenv("USER");
        n = user != nullptr && *user != 0 ? user : "player";
    }
    std::string out;
    for (char c : n)
        if (c >= 32 && c <= 126 && out.size() < 16) out += c;
    return out.empty() ? "player" : out;
}

// What this side tells of itself: greet compares it with the other side's hello, and the host
// hands both controllers (0 the CPU, 1 a person) to the start of the match.
typehello myhello(bool cpu) {
    typehello h;
    h.program = SPELLSTACK_VERSION;
    h.datahash = netstart_datahash();
    h.name = myname();
    h.controller = cpu ? 0 : 1;
    return h;
}

void send(const std::vector<uint8_t> &m) {
    host_netsend(m.data(), m.size(), true);
}

// How waitfor ended. Its error text is set with wait_failed alone; wait_message also stands for a
// connection made, when the caller asked to hear of one.
enum waitresult { wait_message, wait_cancelled, wait_failed };

// The next set-up message, showing the screen meanwhile; Esc cancels. Messages of a match (late
// inputs and checks) are passed over. A connection event is reported as a message of kind 0.
waitresult waitfor(const typepanelview &v, unsigned timeoutms, typenetmessage *m,
                   std::string *error, bool *connected = nullptr) {
    // Two ways to wait. A headless run of the command line draws the screen once and then waits in
    // the poll, using up no frames; any other run polls without waiting and is paced by the frame
    // that show draws.
    const bool headless = host_isheadless() && quick;
    if (headless) show(v);
    unsigned waited = 0;
    std::vector<uint8_t> data;
    for (;;) {
        hostnetevent e = host_netpoll(headless ? 20 : 0, &data);
        // The message in m is left as it was here, so the caller has to look at *connected first.
        // A caller that passes no flag has the event passed over.
        if (e == hostnet_connected && connected != nullptr) {
            *connected = true;
            return wait_message;
        }
        if (e == hostnet_closed) {
            *error = host_netendtext(host_netclosedwhy());
            return wait_failed;
        }
        if (e == hostnet_message) {
            std::string why;
            if (!netmsg_read(data.data(), data.size(), m, &why)) {
                *error = "the other side sent what this program cannot read: " + why;
                return wait_failed;
            }
            if (m->kind != netmsg_inputs && m->kind != netmsg_check) return wait_message;
        }
        if (!headless) {
            show(v);
            if (key_pressed(scan_esc)) return wait_cancelled;
            if (host_isheadless()) host_awaitkey(); // no key can come to cancel: the run ends
            // Time is counted, not measured: 1000 / 70 is 14 in whole numbers, so a limit of 10000
            // is reached after 715 frames. The headless branch counts 20 for each poll and reaches
            // it after 500.
            waited += 1000 / 70;
        } else {
            waited += 20;
        }
        // A limit of 0 waits without end. waitguest compares this error text word for word to say
        // "no one came" instead, so the two places must change together.
        if (timeoutms != 0 && waited >= timeoutms) {
            *error = "the other side does not answer";
            return wait_failed;
        }
    }
}

// One connection's matches. The wins belong to the boards, not to "me" and "them", so both sides
// count alike. The match number goes out with each start, ready, rematch and quit, which lets a
// message from an earlier match be told apart.
struct typeseries {
    bool host;
    bool cpu;
    int16_t level;
    int wins[2] = {0, 0}; // matches won by the left and the right board's player
    typehello mine, theirs;
    uint8_t match = 0;
};

// Hellos both ways; false (told) when they cannot play together.
bool greet(typeseries *s) {
    // Both sides send before they wait, so neither is held up by the other's silence.
    send(netmsg_writehello(s->mine));
    typenetmessage m;
    std::string error;
    waitresult r =
        waitfor(netview("NETWORK GAME", {"Meeting the other side..."}, {{"Esc", "cancel"}}),
                answerms, &m, &error);
    if (r == wait_cancelled) return false;
    if (r == wait_failed) {
        tell("Network game", error);
        return false;
    }
    if (m.kind == netmsg_refuse) {
        tell("Refused", "the other side cannot play with this one: " + m.reason);
        return false;
    }
    if (m.kind != netmsg_hello) {
        tell("Network game", "the other side does not begin with a hello");
        return false;
    }
    // Each side makes this comparison itself. The refusal carries the reason, so the other player
    // can be told it even if that side is still waiting for a hello.
    std::string differs = netmsg_differences(s->mine, m.hello);
    if (!differs.empty()) {
        send(netmsg_writerefuse(differs));
        tell("Cannot play", differs);
        return false;
    }
    s->theirs = m.hello;
    return true;
}

// The start of the next match: sent by the host, taken by the guest. False (told) when none.
bool agreestart(typeseries *s, typematchstart *start, int16_t *side) {
    // The host alone makes the start, with the clock as its last value, and the guest plays from
    // the copy it receives. The host takes side 0, the left board, and the 1 in the message gives
    // the guest the right one.
    if (s->host) {
        const uint8_t controllers[2] = {s->mine.controller, s->theirs.controller};
        *start = netstart_make(s->level, controllers, (uint32_t)host_clock());
        *side = 0;
        send(netmsg_writestart(s->match, 1, *start));
    }
    typenetmessage m;
    std::string error;
    for (;;) {
        waitresult r =
            waitfor(netview("NETWORK GAME", {"Starting the match..."}, {{"Esc", "cancel"}}),
                    answerms, &m, &error);
        if (r == wait_cancelled) return false;
        if (r == wait_failed) {
            tell("Network game", error);
            return false;
        }
        if (m.kind == netmsg_quit) {
            tell("Network game", "the other player left");
            return false;
        }
        // The host goes on only at a ready for this very match. Other kinds and other match
        // numbers go round the loop again, and each round starts a new time limit.
        if (s->host && m.kind == netmsg_ready && m.match == s->match) return true;
        if (!s->host && m.kind == netmsg_start && m.match == s->match) {
            *start = m.start;
            *side = m.side;
            // Sent after the start has been copied out of m: the host begins as soon as this
            // arrives.
            send(netmsg_writeshort(netmsg_ready, s->match));
            return true;
        }
    }
}

void writefile(const std::string &path, const void *data, size_t size) {
    // An empty path is a file nobody asked for, which is no error. A failure to write is reported
    // but does not change how the match ended.
    if (path.empty()) return;
    FILE *f = host_fopenpath(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, size, f) != size)
        fprintf(stderr, "spellstack: cannot write %s\n", path.c_str());
    if (f != nullptr) fclose(f);
}

} // namespace

void netgame_keep(const typerollbackresult &r, int16_t side, bool online) {
    match_last = r.record;
    typereplay replay = replays_make(match_last);
    // The mode is set before the replay is saved and encoded, so the kept replay, the --match-file
    // copy and a desync file all carry it.
    replay.mode = online ? replay_online : replay_network;
    replays_save(replay);
    std::vector<uint8_t> bytes = replay_encode(replay);
    writefile(opts.recordfile, bytes.data(), bytes.size());
    std::string text;
    // Room for the longest line: 20 digits of a 64-bit frame number, a space, 16 hex digits, the
    // newline and the closing zero make 39.
    char line[40];
    for (size_t f = 0; f < r.hashes.size(); f++) {
        snprintf(line, sizeof line, "%zu %016llx\n", f, (unsigned long long)r.hashes[f]);
        text += line;
    }
    writefile(opts.hashfile, text.data(), text.size());
    const typerollbackstats &st = r.stats;
    fprintf(stderr,
            "spellstack: network match: %u frames, %u rollbacks (%u frames again, at most %u), "
            "%u waits, %u time-sync waits, %llu bytes sent, %llu received, round trip %u ms\n",
            (unsigned)r.record.frames, (unsigned)st.rollbacks, (unsigned)st.replayed,
            (unsigned)st.deepest, (unsigned)st.waits, (unsigned)st.syncwaits,
            (unsigned long long)st.sent, (unsigned long long)st.received, (unsigned)st.roundtrip);
    if (r.end == rollback_desync) {
        // Kept for study as replay files (--replay watches them); the other side keeps its own.
        const char *name = side == 0 ? "desync-left.rpl" : "desync-right.rpl";
        host_savefile(name, bytes.data(), bytes.size());
    }
}

namespace {

// After a match played to its end: Enter for another (true once both want one), Esc to leave.
bool askrematch(typeseries *s, int16_t side, int16_t result) {
    // Result 1 is a win for the left board and 2 for the right: a guest on side 1 wins with result
    // 2, and wins[1] goes up on both machines. Names are put in board order too, so both players
    // read the same score line.
    const bool won = (result == 1 && side == 0) || (result == 2 && side == 1);
    const typehello &l = side == 0 ? s->mine : s->theirs, &r = side == 0 ? s->theirs : s->mine;
    if (result == 1 || result == 2) s->wins[result == 1 ? 0 : 1]++;
    char scores[80];
    snprintf(scores, sizeof scores, "WINS  %s %d - %d %s", l.name.c_str(), s->wins[0], s->wins[1],
             r.name.c_str());
    typepanelview v =
        netview(won ? "YOU WIN" : "YOU LOSE", {}, {{"Enter", "another match"}, {"Esc", "leave"}});
    v.rows = {scores};
    bool theywant = false;
    std::vector<uint8_t> data;
    for (;;) {
        show(v);
        hostnetevent e = host_netpoll(0, &data);
        typenetmessage m;
        std::string why;
        if (e == hostnet_closed) {
            tell("Network game", host_netendtext(host_netclosedwhy()));
            return false;
        }
        if (e == hostnet_message && netmsg_read(data.data(), data.size(), &m, &why)) {
            // The other player may press Enter first, while this screen still shows the result.
            // The wish is remembered here; otherwise the wait below would look for a message that
            // had already come.
            if (m.kind == netmsg_rematch && m.match == s->match) theywant = true;
            if (m.kind == netmsg_quit) {
                tell("Network game", "the other player left");
                return false;
            }
        }
        if (key_pressed(scan_esc)) {
            // Sent before returning, because the caller closes the connection soon after and the
            // other side should learn that the player left.
            send(netmsg_writeshort(netmsg_quit, s->match));
            return false;
        }
        if (key_pressed(scan_enter)) break;
        host_awaitkey();
    }
    // Carries the number of the match just played: the other side compares it with its own, which
    // goes up only once both want to go on.
    send(netmsg_writeshort(netmsg_rematch, s->match));
    typenetmessage m;
    std::string error;
    while (!theywant) {
        // No time limit: the other player may look at the result as long as they like, and Esc
        // still leaves.
        waitresult w = waitfor(
            netview("ANOTHER MATCH", {"Waiting for " + s->theirs.name + "..."}, {{"Esc", "leave"}}),
            0, &m, &error);
        if (w == wait_cancelled) {
            send(netmsg_writeshort(netmsg_quit, s->match));
            return false;
        }
        if (w == wait_failed) {
            tell("Network game", error);
            return false;
        }
        if (m.kind == netmsg_quit) {
            tell("Network game", "the other player left");
            return false;
        }
        theywant = m.kind == netmsg_rematch && m.match == s->match;
    }
    // Both sides step here, so their numbers stay equal, also when 255 wraps to 0.
    s->match++;
    return true;
}

// Matches one after another until a side leaves; with the CPU playing here, one match, whose
// result is printed as a demo prints its own.
int playseries(typeseries *s) {
    // Returns an exit status: 1 when no match was agreed on or one broke off, 0 when a match was
    // played out or either player quit it.
    if (!greet(s)) return 1;
    for (;;) {
        typematchstart start;
        int16_t side = 0;
        if (!agreestart(s, &start, &side)) return 1;
        typerollbackside me;
        me.side = side;
        me.delay = opts.delay;
        me.match = s->match;
        // player_keys gives pointers to the eleven key settings of that board's player; their
        // present values are copied, so the match works with fixed keys.
        uint8_t *keys[11];
        player_keys(&player[side], keys); // the person's keys for the board's side
        for (int k = 0; k < 11; k++) me.keys[k] = *keys[k];
        typerollbackresult result;
        const typetransport link = transport_enet();
        const typehello &left = side == 0 ? s->mine : s->theirs;
        const typehello &right = side == 0 ? s->theirs : s->mine;
        // The names are put up for this match alone and taken down straight after it.
        signs_players(left.name.c_str(), right.name.c_str(), side);
        rollback_play(&start, &me, &link, &result);
        signs_players(nullptr, nullptr, -1);
        panel_backdrop(); // the match left its own palette and deleted the fonts
        // Comes before the look at how the match ended, so a match that was quit or went out of
        // step leaves its record as well.
        netgame_keep(result, side, false);
        if (result.end != rollback_over) {
            // Whoever quit here knows it already; each other early end is explained.
            if (result.end != rollback_quit) tell("Network game", result.message);
            return result.end == rollback_quit || result.end == rollback_otherquit ? 0 : 1;
        }
        if (s->cpu) {
            play_printresult(result.record.result, (uint32_t)player[0].score,
                             (uint32_t)player[1].score, result.resultticks);
            fflush(stdout);
            return 0;
        }
        if (!askrematch(s, side, result.record.result)) return 0;
    }
}

// Waits for a guest on the port; false when cancelled or failed (told).
bool waitguest(uint16_t port) {
    std::string error;
    if (!host_netlisten(port, &error)) {
        tell("Network game", error);
        return false;
    }
    std::string addresses;
    for (const std::string &a : host_netaddresses())
        addresses += (addresses.empty() ? "" : ", ") + a;
    if (quick)
        fprintf(stderr, "spellstack: waiting on port %u (%s)\n", (unsigned)host_netport(),
                addresses.c_str());
    typepanelview v =
        netview("HOST A GAME", {"This machine: " + addresses, "Waiting for a guest..."},
                {{"Esc", "cancel"}});
    // Shows the port really taken rather than the one asked for: with 0 the system picks a free
    // one, and the guest needs that number.
    v.rows = {"WAITING ON PORT " + std::to_string(host_netport())};
    bool connected = false;
    typenetmessage m;
    // Only a connection ends this loop well. A message that comes without one is dropped and the
    // wait begins again.
    while (!connected) {
        waitresult r =
            waitfor(v, quick && host_isheadless() ? headlesswaitms : 0, &m, &error, &connected);
        if (r == wait_cancelled) return false;
        if (r == wait_failed) {
            tell("Network game", error == "the other side does not answer" ? "no one came" : error);
            return false;
        }
    }
    return true;
}

bool reachhost(const std::string &address) {
    std::string error;
    if (!host_netconnect(address, &error)) {
        tell("Network game", error);
        return false;
    }
    // host_netconnect reports here only what fails at once; whether the host was reached shows in
    // the connection event waited for below.
    bool connected = false;
    typenetmessage m;
    waitresult r =
        waitfor(netview("JOIN A GAME", {"Connecting to " + address + "..."}, {{"Esc", "cancel"}}),
                answerms, &m, &error, &connected);
    if (r == wait_cancelled) return false;
    if (r == wait_failed || !connected) {
        tell("Network game", "cannot reach " + address + ": " + error);
        return false;
    }
    return true;
}

int hostgame(uint16_t port, bool cpu, int16_t level) {
    typeseries s;
    s.host = true;
    s.cpu = cpu;
    s.level = level;
    s.mine = myhello(cpu);
    // The connection is closed on every way out, a failed listen or a cancelled wait included, so
    // a later game from the menu starts afresh.
    int status = waitguest(port) ? playseries(&s) : 1;
    host_netclose();
    return status;
}

int joingame(const std::string &address, bool cpu) {
    typeseries s;
    s.host = false;
    s.cpu = cpu;
    // A guest's level is not used: its rules come with the host's start.
    s.level = 0;
    s.mine = myhello(cpu);
    int status = reachhost(address) ? playseries(&s) : 1;
    host_netclose();
    return status;
}

// The address typed on the join screen: digits, letters, '.', '-' and ':' (the ';' key).
bool typeaddress(std::string *address) {
    for (;;) {
        typepanelview v = netview("JOIN A GAME", {"The host's address and port (HOST:PORT)."},
                                  {{"Enter", "connect"}, {"Esc", "back"}});
        v.rows = {*address + "_"};
        v.chosen = 0;
        show(v);
        host_awaitkey();
        if (key_pressed(scan_esc)) return false;
        if (key_pressed(scan_enter)) return !address->empty();
        if (key_pressed(scan_backspace) && !address->empty()) address->pop_back();
        // Runs through the key codes 1 to 57 and takes the character of each newly pressed key.
        // Enter, Esc and Backspace were dealt with above and are left out so that they add
        // nothing. The colon has the semicolon's key to itself, as no Shift is looked at.
        for (int k = 1; k < 58; k++) {
            if (k == scan_enter || k == scan_esc || k == scan_backspace) continue;
            char c = k == scan_semicolon ? ':' : ascii[k];
            bool fits = isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':';
            if (fits && key_pressed((int8_t)k) && address->size() < 40) *address += c;
        }
    }
}

// The join screen's suggestion, this machine at first; the last address confirmed there replaces
// it until the program ends.
std::string lastaddress = "127.0.0.1:" + std::to_string(defaultport);

// The port typed on the host screen: digits, 0..65535 (0: any free port).
bool typeport(uint16_t *port) {
    std::string digits = std::to_string(*port);
    for (;;) {
        typepanelview v = netview("HOST A GAME", {"The port to wait on (0: any free one)."},
                                  {{"Enter", "host"}, {"Esc", "back"}});
        v.rows = {digits + "_"};
        v.chosen = 0;
        show(v);
        host_awaitkey();
        if (key_pressed(scan_esc)) return false;
        // The empty test must come first, since stol throws on an empty string. At most five
        // digits can be typed, so the number is 99999 at most and fits a long; above 65535 Enter
        // does nothing and the screen stays. The port is written only here, so Esc leaves it as it
        // was.
        if (key_pressed(scan_enter) && !digits.empty() && std::stol(digits) <= 65535) {
            *port = (uint16_t)std::stol(digits);
            return true;
        }
        if (key_pressed(scan_backspace) && !digits.empty()) digits.pop_back();
        // Relies on the codes of the digit row following each other in keyboard order, 1 to 9 and
        // then 0.
        for (int k = scan_1; k <= scan_0; k++)
            if (key_pressed((int8_t)k) && digits.size() < 5) digits += ascii[k];
    }
}

} // namespace

std::string netgame_givenname(void) {
    return opts.name;
}

int16_t netgame_delay(void) {
    return opts.delay;
}

int netgame_option(int argc, char **argv, int *i) {
    typeoption o;
    if (host_takeoption(
            argc, argv, i,
            {"--host", "--join", "--name", "--input-delay", "--hash-ticks", "--match-file"}, {},
            &o) == option_other)
        return 0;
    const std::string &arg = o.name, &value = o.value;
    if (!o.given) {
        fprintf(stderr, "spellstack: %s needs a value\n", arg.c_str());
        return -1;
    }
    // The whole value must be a number in lo..hi. "12x" fails because strtol stops at the x; ""
    // would pass that test, so it is refused separately; a number too large for a long comes back
    // as the largest one and fails the range.
    auto number = [&](long lo, long hi, long *n) {
        char *end = nullptr;
        *n = strtol(value.c_str(), &end, 10);
        return !value.empty() && *end == 0 && *n >= lo && *n <= hi;
    };
    long n = 0;
    if (arg == "--host") {
        if (!number(0, 65535, &n)) {
            fprintf(stderr, "spellstack: --host needs a port 0..65535 (0: any free one)\n");
            return -1;
        }
        opts.host = true;
        opts.port = (uint16_t)n;
    } else if (arg == "--join") {
        if (value.find(':') == std::string::npos) {
            fprintf(stderr, "spellstack: --join needs HOST:PORT\n");
            return -1;
        }
        opts.join = true;
        opts.address = value;
    } else if (arg == "--name") {
        opts.name = value;
    } else if (arg == "--input-delay") {
        if (!number(0, rollback_maxdelay, &n)) {
            fprintf(stderr, "spellstack: --input-delay needs a number of frames 0..%d\n",
                    rollback_maxdelay);
            return -1;
        }
        opts.delay = (int16_t)n;
    } else if (arg == "--hash-ticks") {
        opts.hashfile = value;
    } else {
        // What is left here is --match-file, since the list above lets six names through. A name
        // added to that list needs its own branch, or its value ends up here.
        opts.recordfile = value;
    }
    return 1;
}

bool netgame_asked(void) {
    return opts.host || opts.join;
}

bool netgame_checkoptions(bool levelgiven) {
    if (opts.host && opts.join) {
        fprintf(stderr, "spellstack: --host and --join do not go together\n");
        return false;
    }
    if (levelgiven && opts.join) {
        fprintf(stderr, "spellstack: the host chooses the level: --level goes with --host\n");
        return false;
    }
    return true;
}

// Expects --host or --join to have been given: without --host it goes on to join opts.address.
// quick is set first, so that even the earliest failure also reaches standard error.
int netgame_run(bool cpu, int16_t level) {
    quick = true;
    panel_backdrop(); // the screens' palette and backdrop: no menu came before to set them
    int status = opts.host ? hostgame(opts.port, cpu, level) : joingame(opts.address, cpu);
    deletefonts();
    return status;
}

void netgame_menu(void) {
    panel_backdrop(); // the screen before faded the palette to black
    int16_t choice = 0;
    for (;;) {
        typepanelview v =
            netview("NETWORK GAME", {"Online, or one machine to another."},
                    {{"Up", ""}, {"Down", "choose"}, {"Enter", "go"}, {"Esc", "back"}});
        v.rows = {"ONLINE", "HOST A GAME", "JOIN A GAME"};
        v.chosen = choice;
        show(v);
        host_awaitkey();
        if (key_pressed(scan_esc)) break;
        // Up adds 2 instead of taking 1 away, which keeps the remainder from going negative: from
        // 0 it goes to 2, from 2 to 1.
        if (key_pressed(scan_up)) choice = (int16_t)((choice + 2) % 3);
        if (key_pressed(scan_down)) choice = (int16_t)((choice + 1) % 3);
        if (!key_pressed(scan_enter)) continue;
        if (choice == 0) {
            // The fonts are given up before the ONLINE screens and loaded again after them, as the
            // code below expects them loaded.
            deletefonts();
            online_menu();
            loadfonts();
        } else if (choice == 1) {
            // The status is for the command line's exit code; here the player has already been
            // told on the screen what went wrong.
            if (typeport(&opts.port)) hostgame(opts.port, false, 0);
        } else {
            // A copy is edited, so Esc on the typing screen leaves the remembered address alone.
            std::string address = lastaddress;
            if (typeaddress(&address)) {
                lastaddress = address;
                joingame(address, false);
            }
        }
        panel_backdrop(); // a match or the ONLINE screens left their palette, or black
    }
    deletefonts();
    fadeandclear();
}
