#include "game/match.h"

#include <cstring>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/matchrecord.h"
#include "game/matchstate.h"
#include "game/matchstats.h"
#include "platform/scancode.h"

namespace {

constexpr int16_t demolinger = 210; // frames a demo's result shows: three seconds

// The start of the match being played (a practice restart applies its record), and the
// components of the screen set aside meanwhile.
typematchstart current;
bool playing = false;
guistat held = nullptr;

bool practice() {
    return generalinfo.gametype == 2;
}

// The end of a frame: its result, a practice restart, the leaving.
void endframe(void) {
    typematchloop &l = matchstate.loop;
    const typeplayer &left = player[0];
    const int16_t w = level_result();
    l.result = w;
    if (practice() && left.gamestat == game_over && key_pressed(scan_enter)) practice_restart();
    if (w != 0 && key_pressed(scan_enter)) l.leftbyitself = true;
    if (w != 0) {
        if (l.resultframes < 0) l.resultticks = globalcounter;
        l.resultframes++;
    }
    if (w != 0 && matchstate.demo && --l.linger <= 0) l.leftbyitself = true;
    // The match ends on an Esc press that no key made.
    if (l.leftbyitself) key_press(scan_esc);
}

void letgocpukeys(const typeplayer &p) {
    const uint8_t keys[] = {p.key_right,    p.key_left,     p.key_rotateup, p.key_rotatedown,
                            p.key_fall,     p.key_fast,     p.key_spell[0], p.key_spell[1],
                            p.key_spell[2], p.key_spell[3], p.key_spell[4]};
    for (uint8_t k : keys) {
        keystatus &state = keyboard.key[k & 0x7F];
        if (state == _key_pressed || state == _key_down) state = _key_up;
    }
}

} // namespace

void match_begin(const typematchstart *start) {
    current = *start;
    playing = true;
    held = gui_hold();
    typematchloop &l = matchstate.loop;
    l = typematchloop{};
    l.linger = demolinger;
    l.resultframes = -1;
    matchstart_apply(&current);
    matchstate.demo = current.demo;
    practice_restartfrom(&current);
    level_seedwith(current.clock);
    level_init();
    matchstart_applykeys(&current);
    stats_begin();
    const int16_t kind = current.gametype;
    music_play(track_formatch(kind == 0 ? current.level : kind == 1 ? 0 : -1));
}

bool match_step(void) {
    typematchloop &l = matchstate.loop;
    if (l.left) return false;
    if (l.frame > 0) endframe();
    if (key_pressed(scan_esc)) {
        l.left = true;
        return false;
    }
    level_frameticks();
    return true;
}

void match_draw(void) {
    drawmatch();
}

void match_input(const uint8_t *bytes, size_t n) {
    for (size_t k = 0; k < n; k++) kbint(bytes[k]);
    matchstate.loop.frame++;
}

void match_recordinputs(const typematchrecord *record, size_t *next, std::vector<uint8_t> *bytes) {
    const uint32_t f = matchstate.loop.frame;
    bytes->clear();
    while (*next < record->inputs.size() && record->inputs[*next].frame <= f)
        bytes->push_back(record->inputs[(*next)++].byte);
}

bool match_playframe(const typematchrecord *record, size_t *next) {
    match_replayends(record);
    if (!match_step()) return false;
    std::vector<uint8_t> bytes;
    match_recordinputs(record, next, &bytes);
    match_input(bytes.data(), bytes.size());
    return true;
}

void match_replayends(const typematchrecord *record) {
    // The match ends with the record's last frame, as it did when it was played (a record of no
    // frame still shows its first).
    const uint32_t f = matchstate.loop.frame;
    if (f > 0 && f >= record->frames) match_leave();
}

void match_leave(void) {
    key_press(scan_esc);
}

uint32_t match_frame(void) {
    return matchstate.loop.frame;
}

int16_t match_result(void) {
    const typeplayer &left = player[0], &right = player[1];
    if (!practice() && right.gamestat == game_over) return 1;
    if (left.gamestat == game_over) return practice() ? 0 : 2;
    return 0;
}

bool match_ended(void) {
    return match_result() != 0 || (practice() && player[0].gamestat == game_over);
}

uint32_t match_resultticks(void) {
    const typematchloop &l = matchstate.loop;
    return l.resultframes >= 0 ? l.resultticks : globalcounter;
}

bool match_over(void) {
    return matchstate.loop.left;
}

const typematchstart *match_currentstart(void) {
    return playing ? &current : nullptr;
}

int16_t match_end(void) {
    typematchloop &l = matchstate.loop;
    stats_end();
    // No key holds that Esc down: left so, the handler would take the player's next press of
    // Esc for the keyboard's repeat and drop it.
    if (l.leftbyitself) {
        key_release(scan_esc);
        key_released(scan_esc);
    }
    // Nor does any key hold what the CPU pressed last: left so, such a press would take the
    // place of the player's next press of the same key in the menus.
    if (current.gametype == 0)
        for (const typeplayer &p : player)
            if (p.controller == 0) letgocpukeys(p);
    playing = false;
    practice_restartfrom(nullptr);
    matchstate.demo = false;
    level_end();
    gui_release(held);
    held = nullptr;
    cls(generalinfo.masked_color, SCREEN);
    return l.result;
}
