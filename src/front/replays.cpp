#include "front/replays.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/matchstate.h"
#include "game/matchstats.h"
#include "game/signs.h"
#include "game/netstart.h"
#include "front/online.h"
#include "front/options.h"
#include "front/panels.h"
#include "front/play.h"
#include "front/records.h"
#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "platform/host_export.h"
#include "front/statistics.h"
#include "platform/scancode.h"

#ifndef SPELLSTACK_VERSION
#define SPELLSTACK_VERSION "0"
#endif

std::string replays_modetext(const typereplay &r) {
    char text[40];
    const int level = r.record.start.level;
    switch (r.mode) {
    case replay_scenario:
        snprintf(text, sizeof text, "STORY LEVEL %d", level);
        break;
    case replay_two:
        return "TWO PLAYERS";
    case replay_network:
        return "NETWORK";
    case replay_online:
        return "ONLINE";
    case replay_practice:
        return "PRACTICE";
    case replay_cpu:
        snprintf(text, sizeof text, "CPU LEVEL %d", level);
        break;
    default:
        snprintf(text, sizeof text, "DEMO LEVEL %d", level);
        break;
    }
    return text;
}

namespace {

constexpr const char *folder = "replays";
// A replay of a long match is some tens of kilobytes; anything far larger is no replay.
constexpr size_t largestfile = 16u << 20;
constexpr int viewerspeed = 4; // the fast forward

// Set through replays_inscenario. A match's start record yields replay_cpu for a story match too,
// so this flag is what tells the two apart.
bool scenario = false;

// ---- names and words ----

// "00000042.rpl": eight digits and the extension, spelt as the game writes them. A name in
// other letters ("00000042.RPL") is not the game's: never listed, never removed.
bool replayname(const char *name, uint32_t *number) {
    if (strlen(name) != 12 || strcmp(name + 8, ".rpl") != 0) return false;
    uint32_t n = 0;
    for (int k = 0; k < 8; k++) {
        if (name[k] < '0' || name[k] > '9') return false;
        n = n * 10 + (uint32_t)(name[k] - '0');
    }
    *number = n;
    return true;
}

std::string dosname(const std::string &name) {
    return std::string(folder) + "\\" + name;
}

std::string clocktext(uint32_t frames) {
    return replays_clocktext(frames);
}

// Practice has no opponent and so no winner; a result other than 1 or 2 reads as "NO RESULT".
std::string winnertext(const typereplay &r) {
    if (r.mode == replay_practice) return "";
    return r.record.result == 1 ? "LEFT WON" : r.record.result == 2 ? "RIGHT WON" : "NO RESULT";
}

std::string datetext(const typedate &d) {
    char text[32];
    snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u", d.year, d.month, d.day, d.hour,
             d.minute);
    return text;
}

// The statistics' heading: the time of play counts the ticks the boards moved (no pause, nothing
// after the result); a replay's length, every frame it holds, is said as what it lasts.
std::string heading(const typereplay &r, uint32_t ticks, bool withlength) {
    std::string text = replays_modetext(r) + ", " + clocktext(ticks) + " OF PLAY";
    if (withlength) text += ", LASTS " + clocktext(r.record.frames);
    return text;
}

// Practice's lines beside its statistics: the score as the replay or the match left it, and the
// records.
typepracticelines practicelines(uint32_t score) {
    return {score, records.practicescore, records.practicechain};
}

// ---- the folder ----

bool readall(FILE *f, std::vector<uint8_t> *bytes) {
    // The size is tested after a block is added, so a refused file leaves more than largestfile
    // bytes behind. Callers use that to tell a file too large from one that failed to read.
    uint8_t buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
        if (bytes->size() > largestfile) return false;
    }
    return ferror(f) == 0;
}

// Returns the problem in words, or an empty string when the replay was read. The list passes
// inputs as false; whatever plays a replay or writes it again passes true.
std::string load(const std::string &name, typereplay *replay, bool inputs) {
    FILE *f = host_fopen(dosname(name).c_str(), "rb");
    if (f == nullptr) return "cannot be opened";
    std::vector<uint8_t> bytes;
    bool read = readall(f, &bytes);
    fclose(f);
    if (!read) return bytes.size() > largestfile ? "too large to be a replay" : "cannot be read";
    return replay_decode(bytes.data(), bytes.size(), replay, inputs);
}

void listentry(const char *name, void *context) {
    auto *names = static_cast<std::vector<std::pair<uint32_t, std::string>> *>(context);
    uint32_t number;
    if (replayname(name, &number)) names->push_back({number, name});
}

// Highest number first, which is newest first. makeroom counts along this order and replays_save
// takes the front entry as the highest number in use.
std::vector<std::pair<uint32_t, std::string>> filenames(void) {
    std::vector<std::pair<uint32_t, std::string>> names;
    host_listfolder(folder, listentry, &names);
    std::sort(names.begin(), names.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    return names;
}

// Of the replays that read and are not starred, the newest replays_keep stay. A file that does
// not read (damaged, or of another version) is never removed to make room.
void makeroom(void) {
    int unstarred = 0;
    // The list is a copy read beforehand, so removing files does not disturb the loop. If
    // replays_keep were 3 and the unstarred files were 9, 8, 6 and 5, the count would reach 4 at
    // file 5 and remove that one.
    for (const typereplayentry &e : replays_list()) {
        if (!e.problem.empty() || e.replay.kept) continue;
        if (++unstarred > replays_keep && host_remove(dosname(e.name).c_str()) != 0)
            mylog("replays: cannot remove %s to make room\n", e.name.c_str());
    }
}

// ---- what the game hands up ----

typereplay replayof(const typematchrecord &record, uint8_t mode) {
    // The scores come from the live boards and not from the record, so this has to run while the
    // finished match's boards still stand.
    typereplay r;
    snprintf(r.program, sizeof r.program, "%s", SPELLSTACK_VERSION);
    r.date = host_date();
    r.mode = mode;
    r.dataset = replays_dataset();
    r.score[0] = player[0].score;
    r.score[1] = player[1].score;
    r.record = record;
    return r;
}

// ---- the viewer ----

// A paused stretch of a replay: its frames first..end - 1 stand paused. One longer than
// pausepassed frames is shown in pausepassed of them, with a plate that says how long it was.
struct typestretch {
    uint32_t first, end;
};
constexpr uint32_t pausepassed = 105; // a second and a half
bool keeppauses = false;              // --keep-pauses: every paused stretch as it was

// The k-th frame a long stretch shows (k < pausepassed): spread evenly over it, its first first.
uint32_t stretchframe(const typestretch &s, uint32_t k) {
    return s.first + (uint32_t)((uint64_t)k * (s.end - s.first) / pausepassed);
}

// The viewer's own keys: a press is a make byte of a key that was up (repeats are none).
bool viewerheld[128], viewerpressed[128];

// The low seven bits name the key and the high bit says it went up. Space sends 57 going down and
// 185 coming up; a second 57 while it is held finds viewerheld set and counts for nothing.
void viewerkey(uint8_t byte) {
    const int k = byte & 0x7F;
    const bool down = byte < 0x80;
    if (down && !viewerheld[k]) viewerpressed[k] = true;
    viewerheld[k] = down;
}

bool took(int8_t key) {
    for (uint8_t b : key_taken()) viewerkey(b);
    if (!viewerpressed[key]) return false;
    viewerpressed[key] = false;
    return true;
}

struct typeviewing {
    const typereplay *replay;
    bool paused, fast;
    bool restart, leave, takenover;
    uint32_t takeoverframe;
    size_t next;              // the next of the replay's key bytes
    bool watchermusic;        // the music as it was before the replay
    typematchrecord fromhere; // the match played on from a moment
    uint8_t *overlay;         // the frame with a plate over it
    uint8_t *clean;           // the frame as the match drew it, before a pause's plate
    bool cleanframe;          // the frame shown has a pause's plate (clean holds it without)
    std::vector<typestretch> stretches; // the long paused stretches, passed over quickly
    size_t stretch;                     // the first of them not yet over
    uint32_t stretchshown;              // frames of it shown so far
};
typeviewing viewing;

// The flag and the pace change together, because viewerframe uses the flag to set the pace again
// after a pause.
void setfast(bool on) {
    viewing.fast = on;
    host_setpace(on ? viewerspeed : 1);
}

bool heldkey(keystatus k) {
    return k == _key_pressed || k == _key_down;
}

// The keyboard takes the match over at this frame, before its recorded key bytes: the boards a
// person played stay at the keyboard, the CPU's stay the CPU's; in a demo the left board passes
// to the keyboard. The match played on from here is the replay's start, its key bytes before
// this frame and from now on the keyboard's, beginning with the release of every key the
// replay held (those the CPU holds aside), so that nothing the record held stays down.
void takeover(uint32_t frame) {
    const typematchrecord &rec = viewing.replay->record;
    typematchrecord &onward = viewing.fromhere;
    onward.start = rec.start;
    onward.inputs.assign(rec.inputs.begin(), rec.inputs.begin() + (long)viewing.next);
    onward.frames = 0;
    onward.result = 0;
    if (rec.start.demo) player[0].controller = 1;
    bool cpukey[128] = {};
    for (typeplayer &p : player)
        if (p.controller == 0) {
            uint8_t *keys[11];
            player_keys(&p, keys);
            for (uint8_t *k : keys) cpukey[*k & 0x7F] = true;
        }
    std::vector<uint8_t> releases;
    for (int k = 0; k < 128; k++)
        if (heldkey(keyboard.key[k]) && !cpukey[k]) releases.push_back((uint8_t)(k | 0x80));
    setfast(false);
    viewing.takenover = true;
    viewing.takeoverframe = frame;
    // Live from here: the watcher's music and pictures again.
    music_enable(viewing.watchermusic);
    capture_allow(true);
    typelive live;
    live_begin(&live, &onward);
    live_endframe(&live, releases);
    live_play(&live);
}

// The keys that act whether playing or paused; true when the replay stops here.
bool commonkeys(uint32_t frame) {
    if (took(scan_f12)) capture(SCREEN);
    if (took(scan_f)) setfast(!viewing.fast);
    if (took(scan_esc)) viewing.leave = true;
    if (took(scan_r)) viewing.restart = true;
    if (viewing.leave || viewing.restart) {
        match_leave();
        return true;
    }
    if (took(scan_enter)) {
        takeover(frame);
        return true;
    }
    return false;
}

// The frame in the overlay with a plate over it: a title, where the replay stands, the keys.
void drawplate(const char *title, uint32_t frame, uint32_t frames, const typekeyprompt *first,
               int16_t nfirst, const typekeyprompt *second, int16_t nsecond) {
    uint8_t *d = viewing.overlay;
    // The plate is taller when there is a second row of prompts: 82 rows start at y = 59, 64 rows
    // at y = 68.
    const int16_t w = 292, h = nsecond > 0 ? 82 : 64;
    const int16_t x = (int16_t)(160 - w / 2), y = (int16_t)(100 - h / 2);
    panel_plate(x, y, w, h, d);
    panel_centred(160, (int16_t)(y + 4), font_large, title, d);
    char line[64];
    // Frames count from 0 but are shown from 1: frame 0 of 700 reads "0:00 OF 0:10, FRAME 1 OF
    // 700".
    snprintf(line, sizeof line, "%s OF %s, FRAME %u OF %u", clocktext(frame + 1).c_str(),
             clocktext(frames).c_str(), (unsigned)(frame + 1), (unsigned)frames);
    panel_centred(160, (int16_t)(y + 25), font_text, line, d);
    panel_prompts(160, (int16_t)(y + 42), first, nfirst, d);
    if (nsecond > 0) panel_prompts(160, (int16_t)(y + 60), second, nsecond, d);
}

// A plate in a column beside the fields, where no board is: lines of text and keys, each key's
// cap over what it does, centred in the column from x; its top at y.
struct typecolumnline {
    const char *key; // null: a line of text
    std::string text;
};
constexpr int16_t columnw = 54; // the narrowest column, practice's, is 56 wide

void drawcolumn(int16_t x, int16_t y, const std::vector<typecolumnline> &lines, uint8_t *d) {
    int16_t h = 6;
    for (const typecolumnline &l : lines) h = (int16_t)(h + (l.key != nullptr ? 25 : 10));
    panel_plate(x, y, columnw, h, d);
    int16_t at = (int16_t)(y + 4);
    const int16_t mid = (int16_t)(x + columnw / 2);
    for (const typecolumnline &l : lines) {
        if (l.key != nullptr) {
            const typekeyprompt cap = {l.key, ""};
            panel_prompt((int16_t)(mid - panel_promptwidth(cap) / 2), at, cap, d);
            at = (int16_t)(at + panel_promptheight + 1);
        }
        panel_centred(mid, at, font_text, l.text.c_str(), d);
        at = (int16_t)(at + 10);
    }
}

// The viewer's pause, over the frame as the match drew it (no pause plate of the match's): where
// the replay stands in the left column, the keys in the right one, so that both boards show
// whole while it steps a frame at a time.
void drawpause(uint32_t frame, uint32_t frames) {
    memcpy(viewing.overlay, viewing.cleanframe ? viewing.clean : backbuffer, 64000);
    const std::vector<typecolumnline> where = {
        {nullptr, "PAUSED"},
        {nullptr, ""},
        {nullptr, clocktext(frame + 1)},
        {nullptr, "/ " + clocktext(frames)},
        {nullptr, ""},
        {nullptr, "FRAME"},
        {nullptr, std::to_string(frame + 1)},
        {nullptr, "/ " + std::to_string(frames)},
        {nullptr, ""},
        {"Space", "resume"},
        {"Right", "1 frame"},
    };
    const std::vector<typecolumnline> keys = {
        {"F", "fast x4"}, {"R", "restart"}, {"Enter", "play on"}, {"Esc", "back"}};
    drawcolumn(1, 30, where, viewing.overlay);
    drawcolumn((int16_t)(320 - 1 - columnw), 46, keys, viewing.overlay);
}

// Over a frame the recorded match stands paused in: the match's own pause plate, or, in a long
// stretch passed over, a plate that says how long the pause was. The frame without it is kept.
void drawrecordedpause(uint32_t frame) {
    viewing.cleanframe = generalinfo.gamepause != 0 && viewing.clean != nullptr;
    if (!viewing.cleanframe) return;
    memcpy(viewing.clean, backbuffer, 64000);
    const size_t k = viewing.stretch;
    if (k < viewing.stretches.size() && frame >= viewing.stretches[k].first) {
        const std::string line =
            clocktext(viewing.stretches[k].end - viewing.stretches[k].first) + " passed over";
        signs_drawpause(line.c_str(), backbuffer);
    } else {
        signs_drawpause(nullptr, backbuffer);
    }
}

// After frame f is shown: inside a long paused stretch, the frames up to the next one it shows
// are played unseen (their key bytes taken as ever), so the stretch lasts pausepassed frames.
void passover(const typematchrecord &rec, uint32_t f, std::vector<uint8_t> *bytes) {
    if (viewing.stretch >= viewing.stretches.size()) return;
    const typestretch &s = viewing.stretches[viewing.stretch];
    if (f < s.first) return;
    const uint32_t shown = ++viewing.stretchshown;
    const uint32_t next = shown < pausepassed ? stretchframe(s, shown) : s.end;
    if (shown >= pausepassed) {
        viewing.stretch++;
        viewing.stretchshown = 0;
    }
    while (match_frame() < next) {
        match_replayends(&rec);
        if (!match_step()) return; // left while paused: the loop ends at its next step
        match_recordinputs(&rec, &viewing.next, bytes);
        match_input(bytes->data(), bytes->size());
    }
}

// Every replayed frame, before its key bytes: the viewer's keys, and the pause.
void viewerframe(uint32_t frame, const typematchrecord *replay) {
    if (took(scan_space) || took(scan_p)) viewing.paused = !viewing.paused;
    if (commonkeys(frame)) return;
    if (!viewing.paused || viewing.overlay == nullptr) {
        took(scan_right); // a step means nothing while the replay plays
        return;
    }
    host_setpace(1);
    while (viewing.paused) {
        drawpause(frame, replay->frames);
        flipscreen(viewing.overlay, SCREEN);
        wait_vretrais();
        host_awaitkey();
        if (took(scan_space) || took(scan_p)) viewing.paused = false;
        if (commonkeys(frame)) return;
        if (took(scan_right)) break; // one frame on, then paused again
    }
    host_setpace(viewing.fast ? viewerspeed : 1);
}

// The replay has played to its end: its last frame (still in backbuffer) stays, with a plate,
// until a key says to leave it (true) or to play it again (false).
bool holdend(const typereplay &r) {
    if (viewing.overlay == nullptr) return true;
    memcpy(viewing.overlay, backbuffer, 64000);
    loadfonts(); // the match's own went with it (and the back buffer is their scratch)
    const typekeyprompt keys[] = {{"Esc", "back"}, {"R", "play again"}};
    drawplate("END", r.record.frames - 1, r.record.frames, keys, 2, nullptr, 0);
    bool again = false;
    while (!again && !took(scan_esc) && !took(scan_space) && !took(scan_enter)) {
        if (took(scan_f12)) capture(SCREEN);
        again = took(scan_r);
        flipscreen(viewing.overlay, SCREEN);
        wait_vretrais();
        host_awaitkey();
    }
    deletefonts();
    return !again;
}

// The replay played back frame by frame until its end, a key of the viewer's (Esc, R), or the
// keyboard taking it over (then played on live to its end). Returns the match's result.
int16_t viewmatch(const typereplay &r) {
    const typematchrecord &rec = r.record;
    // The match's sound is its own: its music as it began, then as its F9s turned it; and its
    // F12s save no picture here.
    music_enable(rec.music && !options_runnomusic());
    capture_allow(false);
    match_begin(&rec.start);
    player_handkeys();
    viewing.next = 0;
    viewing.stretch = 0;
    viewing.stretchshown = 0;
    // The viewer says a pause itself: never the match's plate and its own panel at once.
    signs_replace(sign_pause, true);
    std::vector<uint8_t> bytes;
    for (;;) {
        match_replayends(&rec);
        if (!match_step()) break;
        const uint32_t f = match_frame();
        live_tellpads(true);
        match_draw();
        drawrecordedpause(f);
        wait_vretrais();
        viewerframe(f, &rec);
        if (viewing.takenover) break; // the live match has played on to its end
        match_recordinputs(&rec, &viewing.next, &bytes);
        match_input(bytes.data(), bytes.size());
        flipscreen(backbuffer, SCREEN);
        passover(rec, f, &bytes);
    }
    signs_replace(sign_pause, false);
    key_setmatch(false, false, 0);
    capture_allow(true);
    return match_end();
}

// Plays a replay back until its end or a key of the viewer's (in the browser its last frame
// then waits for a key); a match played on from one of its moments is kept as a replay of its
// own (a demo's is not: its left board changed hands).
int16_t watch(const typereplay &r, bool holdatend, const std::vector<typestretch> &stretches) {
    int16_t w = 0;
    viewing = {};
    viewing.watchermusic = music_enabled();
    viewing.replay = &r;
    viewing.stretches = stretches;
    viewing.overlay = (uint8_t *)mymalloc(64000);
    viewing.clean = (uint8_t *)mymalloc(64000);
    for (;;) {
        memset(viewerheld, 0, sizeof viewerheld);
        memset(viewerpressed, 0, sizeof viewerpressed);
        viewing.restart = viewing.leave = viewing.paused = false;
        const bool before = key_divert(true);
        w = viewmatch(r);
        setfast(false);
        const bool toitsend = !viewing.takenover && !viewing.restart && !viewing.leave;
        if (toitsend && holdatend) viewing.restart = !holdend(r);
        key_divert(before);
        keyboard = keyboardstatus{}; // whatever the replay held is up
        if (!viewing.takenover) music_enable(viewing.watchermusic);
        if (viewing.takenover) {
            viewing.fromhere.result = w;
            // A network match played on from here is played at this keyboard: two players'.
            typereplay onward =
                replayof(viewing.fromhere, r.mode >= replay_network ? (uint8_t)replay_two : r.mode);
            onward.fromframe = viewing.takeoverframe;
            if (!r.record.start.demo) replays_save(onward);
            break;
        }
        if (!viewing.restart) break;
    }
    myfree(viewing.overlay);
    myfree(viewing.clean);
    viewing.overlay = viewing.clean = nullptr;
    return w;
}

// Replays a record unseen and unheard, for what it gathers (its statistics, its paused
// stretches): no effect sounds and the music is off meanwhile (the browser's own track starts
// again afterwards). afterframe(f) follows every frame f played.
template <typename F> void quietly(const typematchrecord &rec, F afterframe) {
    const bool music = music_enabled();
    if (music) music_enable(false);
    sound_hold(true);
    host_quiet(true);
    const bool before = key_divert(true); // a match replayed unseen hears no key
    match_begin(&rec.start);
    size_t next = 0;
    while (match_playframe(&rec, &next)) afterframe(match_frame() - 1);
    match_end();
    host_quiet(false);
    sound_hold(false);
    if (music) music_enable(true);
    key_divert(before);
    keyboard = keyboardstatus{};
}

void replayquietly(const typereplay &r) {
    quietly(r.record, [](uint32_t) {});
}

// The stretches longer than pausepassed frames in which the record's match stands paused, for
// the viewer to pass over quickly; none with --keep-pauses.
std::vector<typestretch> longpauses(const typematchrecord &rec) {
    std::vector<typestretch> found;
    if (keeppauses) return found;
    // Only the pause key's press pauses a match (a pulled-out pad's too is recorded as one): a
    // record without one has no stretch to look for.
    if (std::none_of(rec.inputs.begin(), rec.inputs.end(),
                     [](const typematchinput &in) { return in.byte == scan_p; }))
        return found;
    bool within = false;
    quietly(rec, [&](uint32_t f) {
        const bool paused = generalinfo.gamepause != 0;
        if (paused && !within) found.push_back({f, f + 1});
        if (paused) found.back().end = f + 1;
        within = paused;
    });
    std::erase_if(found, [](const typestretch &s) { return s.end - s.first <= pausepassed; });
    return found;
}

// The frames the viewer shows of a record: every one, but those the long stretches pass over.
uint32_t framesshown(const typematchrecord &rec, const std::vector<typestretch> &stretches) {
    uint32_t n = rec.frames;
    for (const typestretch &s : stretches) n -= s.end - s.first - pausepassed;
    return n;
}

// ---- the browser ----

constexpr int16_t rowsshown = 6, rowy = 24, rowh = 22, rowpitch = 23, rowx = 8, roww = 304;

struct typebrowser {
    std::vector<typereplayentry> entries;
    int selected = 0, top = 0;
    bool confirming = false; // a delete waits for Enter
    // The ONLINE page: 0 not shown (this machine's replays), 1 your latest online matches, 2 the
    // top players' latest, as the server listed them; what went wrong fetching them.
    int online = 0;
    std::vector<typematchentry> matches;
    std::string problem, note;
    int oselected = 0, otop = 0;
};

void buildbrowser(void) {
    music_play(track_title); // a screen of the main menu's
    panel_backdrop();
}

void drawentry(const typereplayentry &e, int16_t y, bool chosen, bool othersdata, uint8_t *d) {
    const typepanelcolors c = panel_colors();
    panel_bevel(rowx, y, roww, rowh, c.face, chosen ? c.selected : c.rimlight,
                chosen ? c.selected : c.rimdark, d);
    if (chosen) {
        horizonline((int16_t)(rowx + 1), (int16_t)(y + 1), (int16_t)(roww - 2), c.selected, d);
        verticalline((int16_t)(rowx + 1), (int16_t)(y + 1), (int16_t)(rowh - 2), c.selected, d);
    }
    const int16_t x = (int16_t)(rowx + 6), y1 = (int16_t)(y + 2), y2 = (int16_t)(y + 12);
    if (!e.problem.empty()) {
        panel_text(x, y1, font_text, e.name.c_str(), d);
        panel_text(x, y2, font_text, ("CANNOT BE PLAYED: " + e.problem).substr(0, 42).c_str(), d);
        return;
    }
    const typereplay &r = e.replay;
    // The length is the replay's, every frame it holds (its statistics count the time of play).
    panel_text(x, y1, font_text, datetext(r.date).c_str(), d);
    panel_text(130, y1, font_text, replays_modetext(r).c_str(), d);
    panel_rightaligned((int16_t)(rowx + roww - 6), y1, font_text,
                       ("LASTS " + clocktext(r.record.frames)).c_str(), d);
    char scores[40];
    if (r.mode == replay_practice)
        snprintf(scores, sizeof scores, "%u", (unsigned)r.score[0]);
    else
        snprintf(scores, sizeof scores, "%u : %u", (unsigned)r.score[0], (unsigned)r.score[1]);
    panel_text(x, y2, font_text, scores, d);
    panel_text(130, y2, font_text, othersdata ? "OTHER DATA" : winnertext(r).c_str(), d);
    std::string tail = r.fromframe > 0 ? "FROM " + clocktext(r.fromframe) : "";
    if (r.kept) tail += tail.empty() ? "KEPT" : " KEPT";
    panel_rightaligned((int16_t)(rowx + roww - 6), y2, font_text, tail.c_str(), d);
}

void drawbrowser(const typebrowser &b, uint8_t *d) {
    panel_text(8, 2, font_large, "REPLAYS", d);
    int kept = 0;
    for (const typereplayentry &e : b.entries) kept += e.problem.empty() && e.replay.kept;
    char count[48];
    snprintf(count, sizeof count, "%d %s, %d KEPT", (int)b.entries.size(),
             b.entries.size() == 1 ? "REPLAY" : "REPLAYS", kept);
    panel_rightaligned(312, 8, font_text, count, d);
    if (b.entries.empty()) {
        panel_centred(160, 80, font_text, "NO REPLAYS YET: EVERY MATCH", d);
        panel_centred(160, 91, font_text, "YOU PLAY IS KEPT HERE", d);
    }
    const uint64_t dataset = replays_dataset();
    for (int k = 0; k < rowsshown && b.top + k < (int)b.entries.size(); k++) {
        const typereplayentry &e = b.entries[b.top + k];
        drawentry(e, (int16_t)(rowy + k * rowpitch), b.top + k == b.selected,
                  e.problem.empty() && e.replay.dataset != dataset, d);
    }
    if (b.top > 0) panel_centred(160, rowy - 8, font_digits, "...", d);
    if (b.top + rowsshown < (int)b.entries.size())
        panel_centred(160, rowy + rowsshown * rowpitch - 2, font_digits, "...", d);
    const typekeyprompt first[] = {{"Enter", "watch"}, {"Tab", "statistics"}, {"K", "keep"}};
    const typekeyprompt second[] = {{"Del", "delete"}, {"O", "online"}, {"Esc", "back"}};
    panel_prompts(160, 167, first, 3, d);
    panel_prompts(160, 183, second, 3, d);
    if (b.confirming) {
        panel_plate(70, 80, 180, 42, d);
        panel_centred(160, 85, font_text, "DELETE THIS REPLAY?", d);
        const typekeyprompt ask[] = {{"Enter", "delete"}, {"Esc", "keep it"}};
        panel_prompts(160, 101, ask, 2, d);
    }
}

// ---- the ONLINE page ----

// A time of the server's (ms since 1970, UTC) as a date and time.
std::string utctext(uint64_t ms) {
    int64_t days = (int64_t)(ms / 86400000), secs = (int64_t)(ms / 1000 % 86400);
    // The civil date of a day count (Howard Hinnant's days_from_civil, inverted).
    days += 719468;
    const int64_t era = days / 146097, doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    char text[40];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", (int)year, (int)month, (int)day,
             (int)(secs / 3600), (int)(secs / 60 % 60));
    return text;
}

void drawmatchentry(const typematchentry &e, int16_t y, bool chosen, uint8_t *d) {
    const typepanelcolors c = panel_colors();
    panel_bevel(rowx, y, roww, rowh, c.face, chosen ? c.selected : c.rimlight,
                chosen ? c.selected : c.rimdark, d);
    const int16_t x = (int16_t)(rowx + 6), y1 = (int16_t)(y + 2), y2 = (int16_t)(y + 12);
    panel_text(x, y1, font_text, utctext(e.ended).c_str(), d);
    const char *kind = e.kind == 0 ? "RANKED" : e.kind == 1 ? "ROOM" : "CHALLENGE";
    panel_text(130, y1, font_text, (std::string("ONLINE, ") + kind).c_str(), d);
    panel_text(x, y2, font_text, (e.names[0] + " - " + e.names[1]).c_str(), d);
    const char *won = e.outcome == 1  ? "VOID"
                      : e.result == 1 ? "LEFT WON"
                      : e.result == 2 ? "RIGHT WON"
                                      : "NO RESULT";
    panel_rightaligned((int16_t)(rowx + roww - 48), y2, font_text,
                       e.outcome == 2 ? (std::string(won) + " (FORFEIT)").c_str() : won, d);
    panel_rightaligned((int16_t)(rowx + roww - 6), y2, font_text, clocktext(e.frames).c_str(), d);
}

void drawonline(const typebrowser &b, uint8_t *d) {
    panel_text(8, 2, font_large, "REPLAYS", d);
    panel_rightaligned(312, 8, font_text,
                       b.online == 1 ? "ONLINE: YOUR MATCHES" : "ONLINE: THE TOP PLAYERS'", d);
    if (!b.problem.empty() || b.matches.empty()) {
        const std::string text = !b.problem.empty() ? b.problem : "NO MATCHES WITH REPLAYS YET";
        int16_t y = 70;
        for (size_t at = 0; at < text.size() && y < 150; y = (int16_t)(y + 11)) {
            size_t n = std::min<size_t>(36, text.size() - at);
            if (at + n < text.size()) {
                const size_t space = text.rfind(' ', at + n);
                if (space != std::string::npos && space > at) n = space - at;
            }
            panel_centred(160, y, font_text, text.substr(at, n).c_str(), d);
            at += n;
            while (at < text.size() && text[at] == ' ') at++;
        }
    }
    for (int k = 0; k < rowsshown && b.otop + k < (int)b.matches.size(); k++)
        drawmatchentry(b.matches[b.otop + k], (int16_t)(rowy + k * rowpitch),
                       b.otop + k == b.oselected, d);
    if (!b.note.empty()) panel_centred(160, 156, font_text, b.note.c_str(), d);
    const typekeyprompt first[] = {{"Enter", "watch"}, {"K", "keep here"}};
    const typekeyprompt second[] = {{"O", b.online == 1 ? "top players" : "this machine"},
                                    {"Esc", "back"}};
    panel_prompts(160, 167, first, 2, d);
    panel_prompts(160, 183, second, 2, d);
}

// The server's list for the page shown (the connection made for it shows its own frames).
void fetchlist(typebrowser *b) {
    b->matches.clear();
    b->problem.clear();
    b->note.clear();
    b->oselected = b->otop = 0;
    std::string error;
    if (!online_listmatches((uint8_t)(b->online - 1), &b->matches, &error)) b->problem = error;
    buildbrowser();
}

// The chosen match's replay, fetched from the server and read; false (b->note says why) when it
// cannot be had.
bool fetchchosen(typebrowser *b, typereplay *r) {
    if (b->matches.empty()) return false;
    std::vector<uint8_t> file;
    std::string error;
    const bool got = online_fetchreplay(b->matches[b->oselected].id, &file, &error);
    buildbrowser();
    if (!got) {
        b->note = error.substr(0, 38);
        return false;
    }
    const std::string problem = replay_decode(file.data(), file.size(), r);
    if (!problem.empty()) b->note = ("CANNOT BE PLAYED: " + problem).substr(0, 38);
    return problem.empty();
}

void onlinekeys(typebrowser *b) {
    if (key_pressed(scan_esc)) {
        b->online = 0;
        return;
    }
    if (key_pressed(scan_o)) {
        b->online = b->online == 1 ? 2 : 0;
        if (b->online != 0) fetchlist(b);
        return;
    }
    const int n = (int)b->matches.size();
    if (key_pressed(scan_up) && b->oselected > 0) b->oselected--;
    if (key_pressed(scan_down) && b->oselected + 1 < n) b->oselected++;
    if (b->oselected < b->otop) b->otop = b->oselected;
    if (b->oselected >= b->otop + rowsshown) b->otop = b->oselected - rowsshown + 1;
    typereplay r;
    if (key_pressed(scan_enter) && fetchchosen(b, &r)) {
        fadeandclear();
        watch(r, true, longpauses(r.record));
        buildbrowser();
    }
    if (key_pressed(scan_k) && fetchchosen(b, &r))
        b->note = replays_save(r) ? "KEPT IN THIS MACHINE'S REPLAYS" : "IT COULD NOT BE KEPT";
}

void movecursor(typebrowser *b, int by) {
    const int n = (int)b->entries.size();
    if (n == 0) return;
    // The cursor stops at either end, and top follows just far enough to keep it in view. Of 20
    // entries, Page Down from 5 goes to 11 and top becomes 11 - 6 + 1 = 6.
    b->selected = std::clamp(b->selected + by, 0, n - 1);
    if (b->selected < b->top) b->top = b->selected;
    if (b->selected >= b->top + rowsshown) b->top = b->selected - rowsshown + 1;
}

void reload(typebrowser *b) {
    b->entries = replays_list();
    // A move by 0 pulls the cursor back into a list that has shrunk: with the last of five
    // deleted, selected goes from 4 to 3. movecursor does nothing on an empty list, hence the
    // reset after it.
    movecursor(b, 0);
    if (b->entries.empty()) b->selected = b->top = 0;
}

// The pointer leads into entries and is no longer valid after reload, so callers finish with it
// first.
const typereplayentry *chosen(const typebrowser &b) {
    if (b.entries.empty()) return nullptr;
    return &b.entries[b.selected];
}

// The chosen replay, read whole; null when it cannot be played.
bool loadchosen(const typebrowser &b, typereplay *r) {
    const typereplayentry *e = chosen(b);
    // The list was read without inputs, so the file is read again here before it can be played.
    return e != nullptr && e->problem.empty() && load(e->name, r, true).empty();
}

void browserkeys(typebrowser *b, bool *running) {
    if (b->online != 0) {
        onlinekeys(b);
        if (b->online == 0) reload(b);
        return;
    }
    if (key_pressed(scan_o)) {
        b->online = 1;
        fetchlist(b);
        return;
    }
    if (b->confirming) {
        if (key_pressed(scan_enter)) {
            if (const typereplayentry *e = chosen(*b)) replays_remove(e->name.c_str());
            b->confirming = false;
            reload(b);
        }
        if (key_pressed(scan_esc)) b->confirming = false;
        return;
    }
    if (key_pressed(scan_esc)) *running = false;
    if (key_pressed(scan_up)) movecursor(b, -1);
    if (key_pressed(scan_down)) movecursor(b, 1);
    if (key_pressed(scan_pageup)) movecursor(b, -rowsshown);
    if (key_pressed(scan_pagedown)) movecursor(b, rowsshown);
    if (key_pressed(scan_delete) && chosen(*b) != nullptr) b->confirming = true;
    if (key_pressed(scan_k)) {
        const typereplayentry *e = chosen(*b);
        if (e != nullptr && e->problem.empty()) {
            replays_setkept(e->name.c_str(), !e->replay.kept);
            reload(b);
        }
    }
    typereplay r;
    if (key_pressed(scan_enter) && loadchosen(*b, &r)) {
        fadeandclear();
        watch(r, true, longpauses(r.record));
        buildbrowser();
        reload(b);
    }
    if (key_pressed(match_statskey) && loadchosen(*b, &r)) {
        replayquietly(r);
        buildbrowser();
        const typepracticelines practice = practicelines(r.score[0]);
        statistics_show(match_stats, heading(r, match_stats.ticks, true).c_str(),
                        r.mode == replay_practice ? &practice : nullptr, false);
    }
}

} // namespace

typereplay replays_make(const typematchrecord &record) {
    uint8_t mode = replay_modeof(record.start);
    if (mode == replay_cpu && scenario) mode = replay_scenario;
    return replayof(record, mode);
}

void replays_keepmatch(const typematchrecord *record) {
    replays_save(replays_make(*record));
}

std::string replays_clocktext(uint32_t frames) {
    const uint32_t s = (uint32_t)(((uint64_t)frames + 35) / 70);
    char text[24];
    snprintf(text, sizeof text, "%u:%02u", (unsigned)(s / 60), (unsigned)(s % 60));
    return text;
}

int16_t replays_watch(const typematchrecord &record) {
    typereplay r;
    r.mode = replay_modeof(record.start);
    r.record = record;
    return watch(r, false, longpauses(record));
}

std::vector<uint8_t> replays_livestatistics(void) {
    typereplay r;
    r.mode = replay_modeof(match_last.start);
    if (r.mode == replay_cpu && scenario) r.mode = replay_scenario;
    r.record.start = match_last.start;
    const typepracticelines practice = practicelines(player[0].score);
    return statistics_show(match_stats, heading(r, match_stats.ticks, false).c_str(),
                           r.mode == replay_practice ? &practice : nullptr, true);
}

void replays_keeppauses(bool on) {
    keeppauses = on;
}

void replays_inscenario(bool on) {
    scenario = on;
}

uint64_t replays_dataset(void) {
    return netstart_imagehash();
}

std::vector<typereplayentry> replays_list(void) {
    std::vector<typereplayentry> entries;
    for (const auto &[number, name] : filenames()) {
        typereplayentry e;
        e.name = name;
        e.number = number;
        // A replay that does not read still gets its entry, with the problem in words, so the
        // browser can show it and offer to delete it.
        e.problem = load(name, &e.replay, false);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool replays_save(const typereplay &replay) {
    if (!host_makefolder(folder)) {
        mylog("replays: cannot make the folder \"%s\": the replay is not kept\n", folder);
        return false;
    }
    constexpr uint32_t last = 99999999;
    // After the highest number whose next one is free: a stray file numbered near the end of
    // the numbers leaves the others to go on below it.
    std::vector<uint32_t> numbers;
    for (const auto &entry : filenames()) numbers.push_back(entry.first);
    std::sort(numbers.begin(), numbers.end());
    auto taken = [&](uint32_t n) { return std::binary_search(numbers.begin(), numbers.end(), n); };
    uint32_t number = 1;
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n)
        if (*n < last && !taken(*n + 1)) {
            number = *n + 1;
            break;
        }
    const std::vector<uint8_t> bytes = replay_encode(replay);
    // A name taken by what the listing does not show (a folder, a special file, the name in
    // other letters) is passed: the next free number is tried, a bounded number of times.
    for (int tries = 0; tries < 1000; tries++, number = number < last ? number + 1 : 1) {
        if (taken(number)) continue;
        char name[16];
        snprintf(name, sizeof name, "%08u.rpl", (unsigned)number);
        const hostsave saved = host_savenewfile(dosname(name).c_str(), bytes.data(), bytes.size());
        if (saved == hostsave_taken) continue;
        if (saved == hostsave_failed) {
            mylog("replays: cannot write %s: the replay is not kept\n", name);
            return false;
        }
        makeroom();
        return true;
    }
    mylog("replays: no free name in the folder: the replay is not kept\n");
    return false;
}

std::string replays_load(const char *name, typereplay *replay) {
    return load(name, replay, true);
}

bool replays_setkept(const char *name, bool kept) {
    typereplay r;
    // The whole replay is read, inputs included, because the file is written afresh from what was
    // decoded.
    if (!load(name, &r, true).empty()) return false;
    r.kept = kept;
    const std::vector<uint8_t> bytes = replay_encode(r);
    if (host_savefile(dosname(name).c_str(), bytes.data(), bytes.size())) return true;
    mylog("replays: cannot write %s: its star is as it was\n", name);
    return false;
}

bool replays_remove(const char *name) {
    return host_remove(dosname(name).c_str()) == 0;
}

void replays(void) {
    typebrowser b;
    buildbrowser();
    reload(&b);
    bool running = true;
    while (running) {
        browserkeys(&b, &running);
        flipscreen(background, backbuffer);
        if (b.online != 0)
            drawonline(b, backbuffer);
        else
            drawbrowser(b, backbuffer);
        wait_vretrais();
        options_keepmusic();
        host_awaitkey();
        flipscreen(backbuffer, SCREEN);
    }
    deletefonts();
    fadeandclear();
}

int replays_run(const char *given) {
    // A bare name that is no file here is one of the replays folder's.
    std::string found = given;
    if (strchr(given, '/') == nullptr && !host_isfilepath(given)) {
        const char *kept = host_resolve(dosname(given).c_str());
        if (kept[0] != 0) found = kept;
    }
    const char *path = found.c_str();
    FILE *f = host_fopenpath(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "spellstack: cannot open %s: %s\n", path,
                errno == EINVAL ? "it is not a regular file" : strerror(errno));
        return 1;
    }
    std::vector<uint8_t> bytes;
    bool read = readall(f, &bytes);
    fclose(f);
    typereplay r;
    std::string problem = read ? replay_decode(bytes.data(), bytes.size(), &r)
                               : std::string(bytes.size() > largestfile ? "too large to be a replay"
                                                                        : "cannot be read");
    if (!problem.empty()) {
        fprintf(stderr, "spellstack: %s cannot be played: %s\n", path, problem.c_str());
        return 1;
    }
    if (r.dataset != replays_dataset())
        fprintf(stderr,
                "spellstack: %s was played on another data set; it may not play as it "
                "was\n",
                path);
    const bool exporting = host_exportpath()[0] != '\0';
    const std::vector<typestretch> stretches = longpauses(r.record);
    if (exporting && !host_exportbegin(framesshown(r.record, stretches))) return 1;
    watch(r, false, stretches);
    if (exporting && !host_exportend()) return 1;
    return 0;
}
