#include "front/online.h"

#include <algorithm>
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
#include "engine/sound.h"
#include "game/board.h"
#include "game/config.h"
#include "game/effects.h"
#include "game/identity.h"
#include "game/match.h"
#include "game/matchstate.h"
#include "game/netmessage.h"
#include "game/onlinelink.h"
#include "game/rollback.h"
#include "game/signs.h"
#include "game/snapshot.h"
#include "front/netgame.h"
#include "front/options.h"
#include "front/panels.h"
#include "front/play.h"
#include "front/settings.h"
#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/host_net.h"
#include "platform/host_options.h"
#include "platform/scancode.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

namespace {

// How long the waits of an online game last (ms): reaching the server and proving the key; the
// server's answer to a request; after a match played here, its end as the server found it; a
// side whose connection dropped trying to come back (the server waits 10 s for it).
constexpr unsigned connectms = 15000, answerms = 10000, finalms = 20000, comebackms = 10000;
// The frames a side waits at its window for the other side: longer than the server waits for a
// side that dropped, which then ends the match and says so.
constexpr uint32_t patience = 15 * 70;
// A watcher follows the match at most this many frames behind the inputs it holds (1 s), and
// once further behind plays unseen until it is this close.
constexpr uint32_t watchlag = 70, watchnear = 8;

// ---- the command line ----

struct typeonlineoptions {
    std::string what;   // "" none, "quick", "create", "join", "watch"
    std::string target; // join: the room's code; watch: a player's name or a match's number
    std::string server; // --server: over the setting for this run
};
typeonlineoptions opts;
// A run of --online: its waits are on the network, not frames, and what goes wrong is also
// written on standard error.
bool commandline = false;

std::string withport(std::string address) {
    if (!address.empty() && address.find(':') == std::string::npos)
        address += ":" + std::to_string(online_defaultport);
    return address;
}

std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// ---- drawing: the replays browser's backdrop, plates and fonts ----

void buildscreen(void) {
    music_play(track_title); // a screen of the main menu's
    panel_backdrop();
}

// A rating as shown: "1523 +- 240" (the RD twice), its league, and whether it is provisional.
std::string ratingtext(const typestanding &s, bool league = true) {
    static const char *const leagues[] = {"BRONZE",   "SILVER",  "GOLD",
                                          "PLATINUM", "DIAMOND", "MASTER"};
    std::string t = std::to_string(s.rating) + " +- " + std::to_string(2 * s.rd);
    if (league) t += std::string(" ") + leagues[s.league < 6 ? s.league : 0];
    if (league && s.provisional) t += "?";
    return t;
}

// One frame of a screen: drawn, shown at the retrace. With rest, the screen waits for a key
// there (a headless run whose script has no key left ends at that retrace); a screen that waits
// for the network does not.
void present(const typepanelview &v, bool rest) {
    panel_view(v, backbuffer);
    wait_vretrais();
    options_keepmusic();
    if (rest) host_awaitkey();
    flipscreen(backbuffer, SCREEN);
}

// A message until Enter or Esc; on the command line it goes to standard error instead.
void tell(const std::string &title, const std::string &text) {
    if (commandline) {
        fprintf(stderr, "spellstack: %s: %s\n", title.c_str(), text.c_str());
        return;
    }
    typepanelview v;
    v.title = "ONLINE";
    v.plate = {upper(title), text};
    v.prompts = {{"Enter", "go on"}};
    while (!key_pressed(scan_enter) && !key_pressed(scan_esc)) present(v, true);
}

// Text typed on a screen, of the characters fits takes (the ';' key gives ':'); false on Esc.
bool typetext(const std::string &title, const std::string &ask, std::string *text, size_t most,
              bool (*fits)(char)) {
    for (;;) {
        typepanelview v;
        v.title = title;
        v.rows = {*text + "_"};
        v.chosen = 0;
        v.notes = {ask};
        v.prompts = {{"Enter", "done"}, {"Esc", "back"}};
        present(v, true);
        if (key_pressed(scan_esc)) return false;
        if (key_pressed(scan_enter)) return true;
        if (key_pressed(scan_backspace) && !text->empty()) text->pop_back();
        for (int k = 1; k < 58; k++) {
            if (k == scan_enter || k == scan_esc || k == scan_backspace) continue;
            const char c = k == scan_semicolon ? ':' : k == scan_minus ? '-' : ascii[k];
            if (c != 0 && fits(c) && key_pressed((int8_t)k) && text->size() < most) *text += c;
        }
    }
}

bool addresschar(char c) {
    return isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':';
}
bool namechar(char c) {
    return isalnum((unsigned char)c) || c == '-' || c == '_';
}
bool codechar(char c) {
    return isalpha((unsigned char)c) || c == ' ' || c == '-';
}

// ---- the connection ----

// A screen's frame spends this long on the network: waiting for it, headless (where a frame
// takes no time of its own), else the frame's own time.
constexpr unsigned framems = 1000 / 70;
unsigned networkwait(void) {
    return commandline ? 20 : host_isheadless() ? framems : 0;
}
unsigned waitstep(void) {
    return commandline ? 20 : framems;
}

struct typesession {
    typeonlinelink link;
    bool cpu = false; // the CPU plays this side
    std::string name; // the name the key holds ("" none yet)
    typestanding standing;
};

// The name to ask for when the key has none: the one given, else the user's, made one a player
// may hold.
std::string defaultname(void) {
    std::string n = netgame_givenname();
    if (n.empty()) {
        const char *user = getenv("USER");
        n = user != nullptr ? user : "";
    }
    std::string out;
    for (char c : n)
        if (namechar(c) && out.size() < 16) out += c;
    while (!out.empty() && out.size() < 3) out += '_';
    return online_validname(out) ? out : "player";
}

std::string youtext(const typesession &s) {
    if (s.link.stage != onlinestage_in) return "";
    return (s.name.empty() ? std::string("NO NAME") : s.name) + "  " + ratingtext(s.standing);
}

void takewelcome(typesession *s) {
    typeonlinemsg w;
    while (onlinelink_take(&s->link, {online_welcome}, &w)) {
        s->name = w.name;
        s->standing = w.standing;
    }
}

// Waits for one of these kinds of the server's messages (a notice or the link's end break off
// the wait), showing the view meanwhile; Esc cancels (not on the command line). 1 it came, 0
// cancelled, -1 failed (*why).
int waitfor(typesession *s, const std::vector<onlinekind> &kinds, typeonlinemsg *m, unsigned ms,
            typepanelview *v, std::string *why, bool noticeends = true) {
    unsigned waited = 0;
    for (;;) {
        onlinelink_poll(&s->link, networkwait());
        if (std::find(kinds.begin(), kinds.end(), online_welcome) == kinds.end()) takewelcome(s);
        if (onlinelink_take(&s->link, kinds, m)) return 1;
        typeonlinemsg n;
        if (noticeends && onlinelink_take(&s->link, {online_notice}, &n)) {
            *why = n.text;
            return -1;
        }
        if (s->link.stage == onlinestage_closed) {
            *why = s->link.why;
            return -1;
        }
        if (!commandline) {
            v->status = youtext(*s);
            present(*v, false);
            if (key_pressed(scan_esc)) return 0;
        }
        waited += waitstep();
        if (ms != 0 && waited >= ms) {
            *why = "the server does not answer";
            return -1;
        }
    }
}

// Connected and in, the key proved; false (*why) when the server cannot be reached or refuses,
// or the player cancelled (*why empty).
bool connectnow(typesession *s, std::string *why) {
    if (s->link.stage == onlinestage_in) return true;
    const std::string address = online_server();
    if (address.empty()) {
        *why = "no server is set: type its address (HOST:PORT) on the ONLINE screen or in the "
               "options, or run one with spellstack-server --state DIR";
        return false;
    }
    typeidentity id;
    if (!identity_load(&id, why)) return false;
    if (!onlinelink_open(&s->link, address, &id, SPELLSTACK_VERSION, s->cpu ? 0 : 1,
                         netgame_givenname())) {
        *why = "cannot reach " + address + ": " + s->link.why;
        return false;
    }
    typepanelview v;
    v.title = "ONLINE";
    v.notes = {"Connecting to " + address + "..."};
    v.prompts = {{"Esc", "cancel"}};
    typeonlinemsg w;
    const int got = waitfor(s, {online_welcome}, &w, connectms, &v, why, false);
    if (got <= 0) {
        if (got < 0) *why = "cannot play on " + address + ": " + *why;
        if (got == 0) why->clear();
        onlinelink_close(&s->link);
        return false;
    }
    s->name = w.name;
    s->standing = w.standing;
    typeonlinemsg n;
    if (onlinelink_take(&s->link, {online_notice}, &n) && !netgame_givenname().empty()) {
        *why = n.text + ": choose another name";
        onlinelink_close(&s->link);
        return false;
    }
    if (s->name.empty()) { // a new key: it takes a name of its own
        typeonlinemsg r;
        r.kind = online_rename;
        r.name = defaultname();
        onlinelink_send(&s->link, r);
        if (waitfor(s, {online_welcome}, &w, answerms, &v, why, false) > 0) {
            s->name = w.name;
            s->standing = w.standing;
        }
        if (s->name.empty() && commandline) {
            *why = "the name " + r.name + " is another player's: choose one with --name";
            onlinelink_close(&s->link);
            return false;
        }
    }
    return true;
}

// ---- a match ----

const char *kindtext(uint8_t kind) {
    return kind == matchkind_ranked ? "ranked" : kind == matchkind_room ? "room" : "challenge";
}

const char *outcometext(uint8_t outcome) {
    return outcome == outcome_played ? "played" : outcome == outcome_forfeit ? "forfeit" : "void";
}

struct typeplayed {
    bool ended = false;   // the server's final came
    typeonlinemsg final;  // it
    int16_t side = 0;     // the board played here
    std::string opponent; //
    uint32_t resultticks = 0;
    uint32_t score[2] = {};
};

// The inputs messages of a feed (a side coming back, a watcher) held.
bool takefeed(const typeonlinemsg &f, typenetheld *held, bool *havestart, int16_t *side) {
    typenetmessage n;
    std::string why;
    if (!netmsg_read(f.payload.data(), f.payload.size(), &n, &why)) return false;
    if (n.kind == netmsg_start && !*havestart) {
        held->start = n.start;
        if (side != nullptr) *side = n.side;
        *havestart = true;
    } else if (n.kind == netmsg_inputs && *havestart) {
        rollback_hold(held, f.side, n.inputs);
    }
    return true;
}

// A match the server began for this side (m: its match message), played to its end by rollback
// through the server; a side whose connection drops comes back to it. Its record is kept as a
// network match's; the server's final is waited for. False (*why) when it could not be played.
bool playmatch(typesession *s, typeonlinemsg m, typeplayed *out, std::string *why) {
    const uint8_t number = (uint8_t)(m.id % 255 + 1);
    out->opponent = m.name;
    typerollbackresult result;
    bool played = false;
    int16_t side = m.side;
    for (;;) {
        s->link.match = m.id;
        s->link.matchend.clear();
        typematchstart start;
        typenetheld held;
        bool resume = m.resume != 0, havestart = false;
        typepanelview v;
        v.title = "ONLINE";
        v.notes = {resume ? "Back to the match..." : "Starting the match..."};
        if (!resume) {
            // The start comes as the network match's own message, for this board.
            unsigned waited = 0;
            while (!havestart) {
                onlinelink_poll(&s->link, networkwait());
                if (!s->link.games.empty()) {
                    typenetmessage n;
                    std::string bad;
                    const std::vector<uint8_t> bytes = s->link.games.front();
                    s->link.games.pop_front();
                    if (!netmsg_read(bytes.data(), bytes.size(), &n, &bad)) {
                        *why = "the server sent a start this program cannot play: " + bad;
                        return false;
                    }
                    if (n.kind == netmsg_start) {
                        start = n.start;
                        side = n.side;
                        havestart = true;
                    }
                }
                if (s->link.stage == onlinestage_closed || !s->link.matchend.empty()) {
                    *why = !s->link.matchend.empty() ? s->link.matchend : s->link.why;
                    return false;
                }
                if (!commandline) present(v, false);
                waited += waitstep();
                if (waited >= answerms) {
                    *why = "the server sent no start";
                    return false;
                }
            }
            typeonlinemsg ready;
            ready.kind = online_game;
            ready.payload = netmsg_writeshort(netmsg_ready, number);
            onlinelink_send(&s->link, ready);
        } else {
            // The start and both sides' inputs so far, until the server says live ones follow.
            typeonlinemsg f;
            for (;;) {
                if (waitfor(s, {online_feed, online_caughtup}, &f, answerms, &v, why) <= 0)
                    return false;
                if (f.kind == online_caughtup) break;
                takefeed(f, &held, &havestart, &side);
            }
            if (!havestart) {
                *why = "the server sent no start to come back to";
                return false;
            }
            start = held.start;
        }
        typerollbackside me;
        me.side = side;
        me.delay = netgame_delay();
        me.match = number;
        me.patience = patience;
        uint8_t *keys[11];
        player_keys(&player[side], keys); // the person's keys for the board's side
        for (int k = 0; k < 11; k++) me.keys[k] = *keys[k];
        const std::string mine = s->name, theirs = m.name;
        signs_players(side == 0 ? mine.c_str() : theirs.c_str(),
                      side == 0 ? theirs.c_str() : mine.c_str(), side);
        const typetransport link = onlinelink_transport(&s->link);
        rollback_play(&start, &me, &link, &result, resume ? &held : nullptr);
        signs_players(nullptr, nullptr, -1);
        out->score[0] = player[0].score;
        out->score[1] = player[1].score;
        out->resultticks = result.resultticks;
        loadfonts(); // the match's end deleted them
        played = true;
        // The connection dropped mid-match: back within the server's wait, to the same match.
        if (result.end != rollback_lost || s->link.stage != onlinestage_closed) break;
        if (commandline)
            fprintf(stderr, "spellstack: %s; connecting again\n", result.message.c_str());
        // One attempt: the link itself tries again for as long as the server waits.
        std::string again;
        typeonlinemsg mm;
        if (!connectnow(s, &again) ||
            waitfor(s, {online_match, online_final}, &mm, comebackms, &v, &again) <= 0)
            break;
        if (mm.kind != online_match || mm.id != m.id || mm.resume == 0) {
            s->link.inbox.push_front(mm); // the server ended it meanwhile: its final
            break;
        }
        m = mm;
    }
    out->side = side;
    if (played) netgame_keep(result, side, true);
    if (result.end == rollback_over) {
        typeonlinemsg d;
        d.kind = online_done;
        d.id = m.id;
        d.result = (uint8_t)result.record.result;
        d.frames = result.record.frames;
        d.hash = result.hashes.empty() ? 0 : result.hashes.back();
        onlinelink_send(&s->link, d);
    }
    s->link.match = 0;
    // How the server ends it: its own play of the match, a forfeit, or void.
    typepanelview v;
    v.title = "ONLINE";
    v.notes = {"The server plays the match through..."};
    for (unsigned waited = 0; waited < finalms;) {
        onlinelink_poll(&s->link, networkwait());
        takewelcome(s);
        typeonlinemsg f;
        bool found = false;
        for (auto i = s->link.inbox.begin(); i != s->link.inbox.end(); ++i)
            if (i->kind == online_final && i->id == m.id) {
                out->final = *i;
                s->link.inbox.erase(i);
                found = true;
                break;
            }
        if (found) {
            out->ended = true;
            s->standing = out->final.standing;
            return true;
        }
        if (s->link.stage == onlinestage_closed) break;
        if (!commandline) present(v, false);
        waited += waitstep();
    }
    if (result.end != rollback_over && result.end != rollback_quit &&
        result.end != rollback_otherquit)
        *why = result.message;
    else
        *why = s->link.stage == onlinestage_closed ? s->link.why
                                                   : "the server did not say how the match ended";
    return false;
}

// The result as a demo prints it, and the server's word on the match and the rating.
void printresult(const typeplayed &p) {
    play_printresult(p.final.result, p.score[0], p.score[1], p.resultticks);
    const bool won = (p.final.result == 1 && p.side == 0) || (p.final.result == 2 && p.side == 1);
    printf("online: match %u (%s) against %s: %s, %s; rating %s (%+d)%s%s\n", (unsigned)p.final.id,
           kindtext(p.final.matchkind), p.opponent.c_str(), outcometext(p.final.outcome),
           p.final.result == 0 ? "no result"
           : won               ? "won"
                               : "lost",
           ratingtext(p.final.standing).c_str(), (int)p.final.change,
           p.final.text.empty() ? "" : ": ", p.final.text.c_str());
    fflush(stdout);
}

// ---- watching ----

struct typewatched {
    typeonlinemsg watching; // what is watched
    typeonlinemsg final;    // how it ended (when it came)
    bool over = false;      // played here to its end
    int16_t result = 0;
    uint32_t score[2] = {}, resultticks = 0;
};

// Watches a match by a player's name or a match's number: the server's feed is played at full
// speed, unseen, until it is near, then followed live at most watchlag frames behind, until the
// match ends (or Esc). The frames' hashes go to --hash-ticks. False (*why) when it cannot be.
bool watchmatch(typesession *s, const std::string &who, typewatched *out, std::string *why) {
    typeonlinemsg w;
    w.kind = online_watch;
    const bool number = !who.empty() && who.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        w.id = (uint32_t)strtoul(who.c_str(), nullptr, 10);
    } else {
        w.name = who;
    }
    onlinelink_send(&s->link, w);
    typepanelview v;
    v.title = "ONLINE";
    v.notes = {"Asking to watch " + who + "..."};
    v.prompts = {{"Esc", "back"}};
    if (waitfor(s, {online_watching}, &out->watching, answerms, &v, why) <= 0) return false;
    typenetheld held;
    typeheldplay play;
    play.keephashes = true;
    bool havestart = false, begun = false, ended = false;
    const bool before = key_divert(true);
    unsigned quiet = 0;
    for (;;) {
        onlinelink_poll(&s->link, 0);
        typeonlinemsg f;
        while (onlinelink_take(&s->link, {online_feed}, &f))
            takefeed(f, &held, &havestart, nullptr);
        if (onlinelink_take(&s->link, {online_final}, &f) && f.id == out->watching.id) {
            out->final = f;
            ended = true;
        }
        bool esc = false;
        for (uint8_t b : key_taken()) esc = esc || b == scan_esc;
        if (esc || s->link.stage == onlinestage_closed) break;
        if (havestart && !begun) {
            match_begin(&held.start);
            play.record.start = held.start; // the watcher's replay of it
            begun = true;
            const std::string &l = out->watching.names[0], &r = out->watching.names[1];
            signs_players(l.c_str(), r.c_str(), -1);
        }
        if (!begun) {
            onlinelink_poll(&s->link, 5);
            continue;
        }
        const uint32_t known = std::min(held.through[0], held.through[1]);
        // Far behind: unseen at full speed, to near the frames held.
        if (match_frame() + watchlag < known) rollback_heldplay(&held, &play, known - watchnear);
        if (rollback_heldstep(&held, &play)) {
            quiet = 0;
            match_draw();
            wait_vretrais();
            rollback_heldinput(&held, &play);
            flipscreen(backbuffer, SCREEN);
        } else if (play.over) {
            out->over = true;
            break;
        } else {
            // Nothing to play yet: the same frame again, or a short wait headless.
            if (ended && ++quiet > 70) break; // it ended and nothing more comes
            if (host_isheadless()) {
                onlinelink_poll(&s->link, 5);
            } else {
                match_draw();
                wait_vretrais();
                flipscreen(backbuffer, SCREEN);
            }
        }
    }
    key_divert(before);
    signs_players(nullptr, nullptr, -1);
    if (begun) {
        out->result = play.over ? play.record.result : match_result();
        out->score[0] = player[0].score;
        out->score[1] = player[1].score;
        out->resultticks = match_resultticks();
        match_end();
        loadfonts();
        for (keystatus &k : keyboard.key) k = _key_up;
        typerollbackresult r;
        r.record = play.record;
        if (!play.over && play.record.frames > 0)
            r.record.inputs.push_back({play.record.frames - 1, scan_esc});
        r.hashes = play.hashes;
        r.resultticks = out->resultticks;
        netgame_keep(r, -1, true);
    }
    if (s->link.stage == onlinestage_in) {
        typeonlinemsg e;
        e.kind = online_leave;
        onlinelink_send(&s->link, e);
    }
    if (!begun) {
        *why = s->link.stage == onlinestage_closed ? s->link.why : "the match sent nothing";
        return false;
    }
    return true;
}

// ---- the command line's runs ----

int commandrun(typesession *s) {
    std::string why;
    if (!connectnow(s, &why)) {
        fprintf(stderr, "spellstack: online: %s\n", why.c_str());
        return 1;
    }
    typepanelview v;
    typeonlinemsg m;
    if (opts.what == "watch") {
        typewatched w;
        if (!watchmatch(s, opts.target, &w, &why)) {
            fprintf(stderr, "spellstack: online: %s\n", why.c_str());
            return 1;
        }
        play_printresult(w.over ? w.result : w.final.result, w.score[0], w.score[1], w.resultticks);
        printf("online: watched match %u (%s): %s against %s, %s\n", (unsigned)w.watching.id,
               kindtext(w.watching.matchkind), w.watching.names[0].c_str(),
               w.watching.names[1].c_str(),
               w.over            ? "played to its end"
               : w.final.id != 0 ? outcometext(w.final.outcome)
                                 : "left before its end");
        fflush(stdout);
        return 0;
    }
    typeonlinemsg ask;
    if (opts.what == "quick") {
        ask.kind = online_queue;
    } else if (opts.what == "create") {
        ask.kind = online_create;
    } else {
        ask.kind = online_join;
        ask.text = online_readcode(opts.target);
    }
    onlinelink_send(&s->link, ask);
    // Until the match begins: the queue's word, the room's code.
    for (;;) {
        if (waitfor(s, {online_match, online_room, online_queued, online_challenged}, &m, 0, &v,
                    &why) < 0) {
            fprintf(stderr, "spellstack: online: %s\n", why.c_str());
            return 1;
        }
        if (m.kind == online_room) {
            printf("online: room %s\n", m.text.c_str());
            fflush(stdout);
        }
        if (m.kind == online_match) break;
    }
    typeplayed p;
    if (!playmatch(s, m, &p, &why)) {
        fprintf(stderr, "spellstack: online: %s\n", why.c_str());
        return 1;
    }
    printresult(p);
    return 0;
}

// ---- the screens ----

// The result of a match played here, its rating change, and a rematch (true: one begins, *m).
bool resultscreen(typesession *s, const typeplayed &p, const int wins[2], typeonlinemsg *m) {
    const bool won = (p.final.result == 1 && p.side == 0) || (p.final.result == 2 && p.side == 1);
    typepanelview v;
    v.title = p.final.outcome == outcome_void ? "NO RESULT" : won ? "YOU WIN" : "YOU LOSE";
    const std::string &mine = s->name, &theirs = p.opponent;
    v.rows.push_back(std::string("MATCH ") + std::to_string(p.final.id) + ", " +
                     upper(kindtext(p.final.matchkind)) + ", " +
                     upper(outcometext(p.final.outcome)));
    char scores[80];
    snprintf(scores, sizeof scores, "SCORES  %s %lu : %lu %s",
             (p.side == 0 ? mine : theirs).c_str(), (unsigned long)p.score[0],
             (unsigned long)p.score[1], (p.side == 0 ? theirs : mine).c_str());
    v.rows.push_back(scores);
    snprintf(scores, sizeof scores, "WINS  %s %d - %d %s", mine.c_str(), wins[0], wins[1],
             theirs.c_str());
    v.rows.push_back(scores);
    char rating[80];
    snprintf(rating, sizeof rating, "RATING %s (%+d)", ratingtext(p.final.standing).c_str(),
             (int)p.final.change);
    v.rows.push_back(p.final.matchkind == matchkind_ranked ? rating
                                                           : "NOT RANKED: NO RATING CHANGES");
    if (!p.final.text.empty()) v.notes.push_back(p.final.text);
    v.prompts = {{"Enter", "rematch"}, {"Esc", "back"}};
    bool asked = false;
    for (;;) {
        onlinelink_poll(&s->link, networkwait());
        takewelcome(s);
        if (onlinelink_take(&s->link, {online_match}, m)) return true;
        typeonlinemsg n;
        if (onlinelink_take(&s->link, {online_notice}, &n)) v.notes = {n.text};
        if (s->link.stage == onlinestage_closed) v.notes = {s->link.why};
        v.status = youtext(*s);
        present(v, !asked);
        if (key_pressed(scan_esc)) return false;
        if (key_pressed(scan_enter) && !asked && s->link.stage == onlinestage_in) {
            typeonlinemsg r;
            r.kind = online_rematch;
            r.id = p.final.id;
            onlinelink_send(&s->link, r);
            asked = true;
            v.notes = {"Waiting for " + theirs + " to want a rematch too..."};
            v.prompts = {{"Esc", "back"}};
        }
    }
}

// A match begun by the server: played, its result shown, rematches as both want them, and the
// matches won by each counted.
void playscreens(typesession *s, typeonlinemsg m) {
    int wins[2] = {0, 0}; // this player's, the other's
    for (;;) {
        fadeandclear();
        typeplayed p;
        std::string why;
        const bool ok = playmatch(s, m, &p, &why);
        buildscreen();
        if (!ok) {
            tell("Online", why);
            return;
        }
        if (p.final.result != 0 && p.final.outcome != outcome_void)
            wins[(p.final.result == 1) == (p.side == 0) ? 0 : 1]++;
        if (!resultscreen(s, p, wins, &m)) return;
    }
}

// Waits on a screen for the match a request leads to (the queue, a room); Esc withdraws it.
void waitmatch(typesession *s, typepanelview v) {
    for (;;) {
        onlinelink_poll(&s->link, networkwait());
        takewelcome(s);
        typeonlinemsg m;
        if (onlinelink_take(&s->link, {online_match}, &m)) {
            playscreens(s, m);
            return;
        }
        if (onlinelink_take(&s->link, {online_room}, &m)) {
            v.rows = {"ROOM CODE:  " + m.text};
            v.chosen = 0;
            v.notes = {"Tell the other player this code: they choose JOIN A ROOM and type it."};
        }
        if (onlinelink_take(&s->link, {online_queued}, &m) && m.code == 1)
            v.notes = {std::to_string(m.count) + " waiting in the queue. The wider the wait, "
                                                 "the wider the ratings it takes."};
        if (onlinelink_take(&s->link, {online_notice}, &m)) {
            tell("Online", m.text);
            return;
        }
        if (s->link.stage == onlinestage_closed) {
            tell("Online", s->link.why);
            return;
        }
        v.status = youtext(*s);
        present(v, false);
        if (key_pressed(scan_esc)) {
            typeonlinemsg e;
            e.kind = online_leave;
            onlinelink_send(&s->link, e);
            return;
        }
    }
}

std::string statustext(uint8_t playing) {
    return playing == 1 ? "QUEUED" : playing == 2 ? "PLAYING" : playing == 3 ? "WATCHING" : "IDLE";
}

std::string clocktext(uint32_t frames) {
    const uint32_t sec = frames / 70;
    char t[16];
    snprintf(t, sizeof t, "%u:%02u", (unsigned)(sec / 60), (unsigned)(sec % 60));
    return t;
}

// The lobby: who is online and the matches being played; Enter challenges a player or watches a
// match; a challenge that comes is answered here.
void lobby(typesession *s) {
    typeonlinemsg lobbymsg;
    int chosen = 0, top = 0;
    unsigned sinceasked = 1000000;
    typeonlinemsg challenge;
    bool challenged = false;
    std::string note;
    for (;;) {
        if (sinceasked >= 2000) {
            typeonlinemsg l;
            l.kind = online_asklobby;
            onlinelink_send(&s->link, l);
            sinceasked = 0;
        }
        onlinelink_poll(&s->link, networkwait());
        takewelcome(s);
        typeonlinemsg m;
        if (onlinelink_take(&s->link, {online_lobby}, &m)) lobbymsg = m;
        if (onlinelink_take(&s->link, {online_challenged}, &m)) {
            challenge = m;
            challenged = true;
        }
        if (onlinelink_take(&s->link, {online_notice}, &m)) note = m.text;
        if (onlinelink_take(&s->link, {online_match}, &m)) {
            playscreens(s, m);
            sinceasked = 1000000;
            continue;
        }
        if (s->link.stage == onlinestage_closed) {
            tell("Online", s->link.why);
            return;
        }
        typepanelview v;
        v.title = "LOBBY";
        v.status = youtext(*s);
        v.columns = {14, 130, 236};
        std::vector<int> kinds; // 0 a player, 1 a match
        std::vector<std::string> targets;
        for (const typelobbymatch &x : lobbymsg.matches) {
            v.rows.push_back("WATCH " + x.names[0] + " - " + x.names[1] + " " + clocktext(x.frame));
            kinds.push_back(1);
            targets.push_back(std::to_string(x.id));
        }
        for (const typelobbyplayer &p : lobbymsg.players) {
            v.rows.push_back(p.name + "\t" + ratingtext(p.standing, false) + "\t" +
                             statustext(p.playing));
            kinds.push_back(0);
            targets.push_back(p.name);
        }
        if (v.rows.empty()) v.notes = {"Nobody here yet."};
        chosen = std::clamp(chosen, 0, std::max(0, (int)v.rows.size() - 1));
        if (chosen < top) top = chosen;
        if (chosen >= top + panel_viewrows) top = chosen - panel_viewrows + 1;
        v.chosen = v.rows.empty() ? -1 : chosen;
        v.top = top;
        if (!note.empty()) v.notes.push_back(note);
        v.prompts = {{"Enter", "challenge or watch"}, {"Esc", "back"}};
        if (challenged) {
            v.plate = {"A CHALLENGE",
                       challenge.name + " (" + ratingtext(challenge.standing) + ") challenges you"};
            v.prompts = {{"Enter", "accept"}, {"Esc", "decline"}};
        }
        present(v, false);
        sinceasked += 1000 / 70;
        if (challenged) {
            const bool yes = key_pressed(scan_enter) != 0, no = key_pressed(scan_esc) != 0;
            if (yes || no) {
                typeonlinemsg a;
                a.kind = online_answer;
                a.id = challenge.id;
                a.code = yes ? 1 : 0;
                onlinelink_send(&s->link, a);
                challenged = false;
            }
            continue;
        }
        if (key_pressed(scan_esc)) return;
        if (key_pressed(scan_up)) chosen--;
        if (key_pressed(scan_down)) chosen++;
        if (key_pressed(scan_enter) && chosen < (int)v.rows.size()) {
            if (kinds[chosen] == 0) {
                if (targets[chosen] == s->name) {
                    note = "That is you.";
                    continue;
                }
                typeonlinemsg c;
                c.kind = online_challenge;
                c.name = targets[chosen];
                onlinelink_send(&s->link, c);
                note = "Challenged " + targets[chosen] + ": waiting for the answer...";
            } else {
                fadeandclear();
                typewatched w;
                std::string why;
                const bool ok = watchmatch(s, targets[chosen], &w, &why);
                buildscreen();
                if (!ok) tell("Online", why);
                sinceasked = 1000000;
            }
        }
    }
}

void leaderboard(typesession *s) {
    typeonlinemsg ask;
    ask.kind = online_asktop;
    ask.count = online_maxtop;
    onlinelink_send(&s->link, ask);
    typepanelview v;
    v.title = "LEADERBOARD";
    v.columns = {14, 38, 136, -306};
    v.notes = {"Asking the server..."};
    v.prompts = {{"Esc", "back"}};
    typeonlinemsg t;
    std::string why;
    const int got = waitfor(s, {online_top}, &t, answerms, &v, &why);
    if (got < 0) tell("Online", why);
    if (got <= 0) return;
    v.notes.clear();
    for (const typetopentry &e : t.top)
        v.rows.push_back(std::to_string(e.rank) + ".\t" + e.name + "\t" + ratingtext(e.standing) +
                         "\t" + std::to_string(e.standing.games));
    if (v.rows.empty()) v.notes = {"No ranked match has been played yet."};
    v.notes.push_back("Rating +- twice its deviation, the league (? while provisional), and the "
                      "ranked matches played.");
    v.chosen = v.rows.empty() ? -1 : 0;
    v.prompts = {{"Up", ""}, {"Down", "scroll"}, {"Esc", "back"}};
    for (;;) {
        v.status = youtext(*s);
        present(v, true);
        if (key_pressed(scan_esc)) return;
        if (key_pressed(scan_up) && v.chosen > 0) v.chosen--;
        if (key_pressed(scan_down) && v.chosen + 1 < (int)v.rows.size()) v.chosen++;
        if (v.chosen >= 0 && v.chosen < v.top) v.top = v.chosen;
        if (v.chosen >= v.top + panel_viewrows) v.top = v.chosen - panel_viewrows + 1;
        onlinelink_poll(&s->link, networkwait());
    }
}

} // namespace

int online_option(int argc, char **argv, int *i) {
    typeoption o;
    if (host_takeoption(argc, argv, i, {"--online", "--server"}, {}, &o) == option_other) return 0;
    if (!o.given) {
        fprintf(stderr, "spellstack: %s needs a value\n", o.name.c_str());
        return -1;
    }
    if (o.name == "--server") {
        if (!settings_validserver(o.value) || o.value.empty()) {
            fprintf(stderr, "spellstack: --server needs HOST:PORT\n");
            return -1;
        }
        opts.server = o.value;
        return 1;
    }
    const std::string &what = o.value;
    if (what != "quick" && what != "create" && what != "join" && what != "watch") {
        fprintf(stderr, "spellstack: --online takes quick, create, join CODE or watch NAME|ID\n");
        return -1;
    }
    opts.what = what;
    if (what == "join" || what == "watch") {
        if (*i + 1 >= argc) {
            fprintf(stderr, "spellstack: --online %s needs %s after it\n", what.c_str(),
                    what == "join" ? "the room's code" : "a player's name or a match's number");
            return -1;
        }
        opts.target = argv[++*i];
        const bool fine =
            what == "join" ? !online_readcode(opts.target).empty()
                           : online_validname(opts.target) ||
                                 opts.target.find_first_not_of("0123456789") == std::string::npos;
        if (!fine) {
            fprintf(stderr, "spellstack: --online %s: \"%s\" is no %s\n", what.c_str(),
                    opts.target.c_str(),
                    what == "join" ? "room code (six letters)" : "player's name or match number");
            return -1;
        }
    }
    return 1;
}

bool online_asked(void) {
    return !opts.what.empty();
}

std::string online_server(void) {
    // In the web page: the page's ?server= over the setting, and the page's own server (the
    // one that served it) when neither names one; natively neither is there.
    if (!opts.server.empty()) return withport(opts.server);
    const std::string asked = host_netserverasked();
    static bool toldasked = false;
    if (!asked.empty() && settings_validserver(asked)) return withport(asked);
    if (!asked.empty() && !toldasked) {
        toldasked = true;
        fprintf(stderr, "spellstack: the page's ?server=%s is no HOST:PORT; it is passed over\n",
                asked.c_str());
    }
    if (!settings.server.empty()) return withport(settings.server);
    return host_netserverhome();
}

int online_run(bool cpu) {
    commandline = true;
    loadfonts();
    typesession s;
    s.cpu = cpu;
    const int status = commandrun(&s);
    onlinelink_close(&s.link);
    deletefonts();
    return status;
}

void online_menu(void) {
    buildscreen();
    typesession s;
    static const char *const entries[] = {
        "QUICK MATCH (RANKED)", "CREATE A ROOM", "JOIN A ROOM",   "LOBBY",
        "LEADERBOARD",          "YOUR NAME",     "SERVER ADDRESS"};
    constexpr int nentries = 7;
    int chosen = 0;
    std::string problem;
    bool tried = false;
    for (;;) {
        const std::string server = online_server(); // changed only by SERVER ADDRESS below
        if (!tried && !server.empty()) {
            tried = true;
            if (!connectnow(&s, &problem) && problem.empty()) problem = "Not connected.";
        }
        onlinelink_poll(&s.link, networkwait());
        takewelcome(&s);
        typeonlinemsg drop;
        while (onlinelink_take(&s.link, {online_lobby, online_top, online_queued}, &drop)) {
        }
        typepanelview v;
        v.title = "ONLINE";
        v.status = youtext(s);
        for (const char *e : entries) v.rows.push_back(e);
        v.chosen = chosen;
        if (server.empty()) {
            v.notes = {"No server is set. Run one with", "spellstack-server --state DIR",
                       "and type its HOST:PORT under SERVER ADDRESS."};
        } else if (s.link.stage == onlinestage_in) {
            v.notes = {"On " + server + "."};
        } else {
            v.notes = {problem.empty() ? "Not connected to " + server + "." : problem};
        }
        v.prompts = {{"Up", ""}, {"Down", "choose"}, {"Enter", "go"}, {"Esc", "back"}};
        present(v, true);
        if (key_pressed(scan_esc)) break;
        if (key_pressed(scan_up)) chosen = (chosen + nentries - 1) % nentries;
        if (key_pressed(scan_down)) chosen = (chosen + 1) % nentries;
        if (!key_pressed(scan_enter)) continue;
        if (chosen == 6) {
            std::string address = settings.server;
            if (typetext("SERVER ADDRESS",
                         "HOST:PORT of a spellstack-server (its port is 5171 unless told).",
                         &address, 63, addresschar)) {
                if (settings_validserver(address)) {
                    settings.server = address;
                    settings_save();
                    onlinelink_close(&s.link);
                    problem.clear();
                    tried = false;
                } else {
                    tell("Server address", "\"" + address + "\" is no address: HOST:PORT");
                }
            }
            continue;
        }
        if (s.link.stage != onlinestage_in) {
            problem.clear();
            if (!connectnow(&s, &problem)) {
                if (!problem.empty()) tell("Online", problem);
                continue;
            }
        }
        typeonlinemsg ask;
        typepanelview w;
        w.title = entries[chosen];
        w.prompts = {{"Esc", "leave"}};
        switch (chosen) {
        case 0:
            ask.kind = online_queue;
            onlinelink_send(&s.link, ask);
            w.title = "QUICK MATCH";
            w.notes = {"Looking for a player of a rating near yours..."};
            waitmatch(&s, w);
            break;
        case 1:
            ask.kind = online_create;
            onlinelink_send(&s.link, ask);
            w.title = "A ROOM";
            w.notes = {"Making the room..."};
            w.prompts = {{"Esc", "close the room"}};
            waitmatch(&s, w);
            break;
        case 2: {
            std::string code;
            if (!typetext("JOIN A ROOM", "The room's code: six letters.", &code, 9, codechar))
                break;
            ask.kind = online_join;
            ask.text = online_readcode(code);
            if (ask.text.empty()) {
                tell("Join a room", "\"" + code + "\" is no room code: six letters");
                break;
            }
            onlinelink_send(&s.link, ask);
            w.title = "JOIN A ROOM";
            w.notes = {"Joining room " + ask.text + "..."};
            waitmatch(&s, w);
            break;
        }
        case 3:
            lobby(&s);
            break;
        case 4:
            leaderboard(&s);
            break;
        case 5: {
            std::string name = s.name;
            if (!typetext("YOUR NAME",
                          "3 to 16 letters, digits, - and _; first come, first served.", &name, 16,
                          namechar))
                break;
            if (!online_validname(name)) {
                tell("Your name", "\"" + name + "\" is no name a player can hold");
                break;
            }
            ask.kind = online_rename;
            ask.name = name;
            onlinelink_send(&s.link, ask);
            typeonlinemsg got;
            std::string why;
            if (waitfor(&s, {online_welcome}, &got, answerms, &w, &why) < 0) tell("Your name", why);
            if (got.kind == online_welcome) {
                s.name = got.name;
                s.standing = got.standing;
            }
            typeonlinemsg n;
            if (onlinelink_take(&s.link, {online_notice}, &n)) tell("Your name", n.text);
            break;
        }
        }
        if (s.link.stage == onlinestage_closed && problem.empty()) problem = s.link.why;
    }
    onlinelink_close(&s.link);
    deletefonts();
    fadeandclear();
}

bool online_listmatches(uint8_t which, std::vector<typematchentry> *list, std::string *error) {
    typesession s;
    if (!connectnow(&s, error)) {
        if (error->empty()) *error = "cancelled";
        return false;
    }
    typeonlinemsg ask, got;
    ask.kind = online_askmatches;
    ask.code = which;
    ask.count = online_maxmatchlist;
    onlinelink_send(&s.link, ask);
    typepanelview v;
    v.title = "REPLAYS";
    v.notes = {"Asking the server..."};
    const bool ok = waitfor(&s, {online_matchlist}, &got, answerms, &v, error) > 0;
    if (ok) *list = got.list;
    onlinelink_close(&s.link);
    return ok;
}

bool online_fetchreplay(uint32_t id, std::vector<uint8_t> *file, std::string *error) {
    typesession s;
    if (!connectnow(&s, error)) {
        if (error->empty()) *error = "cancelled";
        return false;
    }
    typeonlinemsg ask;
    ask.kind = online_fetch;
    ask.id = id;
    onlinelink_send(&s.link, ask);
    typepanelview v;
    v.title = "REPLAYS";
    v.notes = {"Fetching the replay..."};
    file->clear();
    bool ok = false;
    for (;;) {
        typeonlinemsg part;
        if (waitfor(&s, {online_replaypart}, &part, answerms, &v, error) <= 0) break;
        if (part.id != id || part.offset != file->size()) {
            *error = "the server sent the replay out of order";
            break;
        }
        file->insert(file->end(), part.payload.begin(), part.payload.end());
        if (file->size() >= part.total) {
            ok = true;
            break;
        }
    }
    onlinelink_close(&s.link);
    return ok;
}
