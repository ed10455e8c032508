/*
 * Plays a live match frame by frame while recording its input, then hands the record over to be
 * kept. The level and scenario functions each prepare a typematchstart and pass it to play_live,
 * which begins the match, runs live_play until match_step returns false, and ends the match. At
 * the end of each frame live_endframe gives the same key bytes to the record and to the match. The
 * record is the shared match_last, overwritten by each new match.
 */
#include "front/play.h"

#include <cstdio>
#include <vector>

#include "engine/gamepads.h"
#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "front/options.h"
#include "front/records.h"
#include "front/replays.h"
#include "front/statistics.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"
#include "game/match.h"
#include "game/matchrecord.h"
#include "game/matchstate.h"
#include "game/matchstats.h"
#include "game/signs.h"
#include "platform/host_input.h"
#include "platform/scancode.h"

namespace {

bool held(keystatus k) {
    return k == _key_pressed || k == _key_down;
}

// Practice's score and longest chain as they stand, for the records.
void keeprecords(void) {
    records_practice(player[0].score, match_stats.board[0].longestchain);
}

// The players whose pad's note stands this frame: the pad was pulled out while the match stands
// paused, and is out still (or back, the pause it brought not yet over).
bool padnote[2], padback[2];

} // namespace

void live_padnotesdue(void) {
    bool any = false;
    for (int16_t p = 0; p < 2; p++) {
        const bool mine = p == 0 || generalinfo.gametype != 2;
        const bool out = mine && generalinfo.gamepause != 0 && gamepad_missing(p);
        // Once out during this pause, the note stays until the pause ends, saying the pad is back.
        padback[p] = !out && padnote[p] && generalinfo.gamepause != 0;
        padnote[p] = out || padback[p];
        any = any || padnote[p];
    }
    signs_replace(sign_pause, any);
}

void live_padnotes(void) {
    for (int16_t p = 0; p < 2; p++) {
        if (!padnote[p]) continue;
        char first[24];
        snprintf(first, sizeof first,
                 padback[p] ? "Pad %d is back:" : "Pad %d is out:", gamepad_owner(p));
        const char *const out[] = {first, "plug it in and", "press a button"};
        const char *const back[] = {first, "press a button", "to play on"};
        signs_drawboardnote(p, "PAUSED", padback[p] ? back : out, 3, backbuffer);
    }
}

void live_tellpads(bool replaying) {
    const bool practice = generalinfo.gametype == 2;
    // Practice also counts as over when player 0's own game is, even with no result set.
    const bool over = matchstate.loop.result != 0 || (practice && player[0].gamestat == game_over);
    // One bit a player: two players with a nonzero controller give 3, practice at most 1, a replay
    // 0.
    unsigned humans = 0;
    if (!replaying && player[0].controller != 0) humans |= 1;
    if (!replaying && !practice && player[1].controller != 0) humans |= 2;
    key_setmatch(!over, generalinfo.gamepause != 0, humans);
}

void live_begin(typelive *live, typematchrecord *record) {
    live->record = record;
    // A key already down as the match begins must be released before it can count as a press.
    live->statsheld = held(keyboard.key[match_statskey]);
    live->resultshown = live->statswanted = false;
    live->ended = match_ended();
    live->pending.clear();
}

// The bytes of first go ahead of those just taken from the keyboard, and those left by the
// statistics screen come last.
void live_endframe(typelive *live, const std::vector<uint8_t> &first) {
    std::vector<uint8_t> bytes = first;
    const std::vector<uint8_t> arrived = key_taken();
    bytes.insert(bytes.end(), arrived.begin(), arrived.end());
    bytes.insert(bytes.end(), live->pending.begin(), live->pending.end());
    live->pending.clear();
    for (uint8_t b : bytes) {
        live->record->inputs.push_back({match_frame(), b});
        // The low seven bits name the key and the top bit marks its release: 0x1F is down, 0x9F
        // the same key up.
        if ((b & 0x7F) != match_statskey) continue;
        const bool down = b < 0x80;
        // Repeated down bytes of a held key do not count. resultshown is set further down, so a
        // press counts from the frame after the result first shows.
        if (down && !live->statsheld && live->resultshown) live->statswanted = true;
        live->statsheld = down;
    }
    match_input(bytes.data(), bytes.size());
    options_keepmusic(); // an F9 of this frame
    flipscreen(backbuffer, SCREEN);
    const bool ended = match_ended();
    // Only the frame in which the match turns ended keeps the records here.
    if (ended && !live->ended && generalinfo.gametype == 2) keeprecords();
    live->ended = ended;
    if (!ended) return;
    live->resultshown = true;
    if (!live->statswanted) return;
    live->statswanted = false;
    // These bytes wait for the next frame, to be recorded under its number and passed to the
    // match.
    live->pending = replays_livestatistics();
}

void live_play(typelive *live) {
    const bool before = key_divert(true);
    while (match_step()) {
        live_tellpads(false);
        // Must run before match_draw, as it decides whether the pause sign gives way to the notes;
        // live_padnotes then draws over the finished picture.
        live_padnotesdue();
        match_draw();
        live_padnotes();
        wait_vretrais();
        live_endframe(live, {});
    }
    key_divert(before);
    key_setmatch(false, false, 0);
    signs_replace(sign_pause, false);
    // These flags outlive the match, so they are cleared for the next one.
    padnote[0] = padnote[1] = false;
    live->record->frames = match_frame();
    // Covers a practice left before its end; after a normal end the figures are passed on again.
    if (generalinfo.gametype == 2) keeprecords();
}

int16_t play_live(const typematchstart *start) {
    typematchrecord &record = match_last;
    record.start = *start;
    record.inputs.clear();
    record.frames = 0;
    record.music = music_enabled();
    // Comes before live_begin, which asks match_ended for its starting value.
    match_begin(start);
    player_handkeys();
    typelive live;
    live_begin(&live, &record);
    live_play(&live);
    record.result = match_end();
    replays_keepmatch(&record);
    return record.result;
}

int16_t level_play(int16_t gametype) {
    typematchstart start;
    level_start(gametype, false, 0, &start);
    return play_live(&start);
}

// Returns -1 when the match cannot be started, leaving resultticks unwritten; resultticks may be
// null.
int16_t level_playcpu(int16_t n, bool demo, uint32_t *resultticks) {
    typematchstart start;
    int16_t leftlevel = 0;
    if (!level_startcpu(n, demo, &start, &leftlevel)) return -1;
    const int16_t w = play_live(&start);
    // A demo with a winner gives match_resultticks(); a demo without one, like any other game,
    // gives globalcounter.
    if (resultticks != nullptr) *resultticks = w != 0 && demo ? match_resultticks() : globalcounter;
    // Puts back the level that level_startcpu handed out in leftlevel.
    player[0].playerai.level = leftlevel;
    return w;
}

void scenario_play(FILE *file, int16_t *n, int16_t *m) {
    bool again = false; // the level just lost is played again, its scene first
    while (scenario_next(file, n, m, again)) {
        typematchstart start;
        level_start(0, false, *n, &start);
        const int16_t w = play_live(&start);
        // Result 2, a win for the right side, makes scenario_next repeat the level, unless
        // scenario_played ends the run first.
        again = w == 2;
        if (!scenario_played(file, *n, w)) return;
    }
}

void play_printresult(int16_t winner, uint32_t left, uint32_t right, uint32_t ticks) {
    printf("demo: winner %s, scores %lu %lu, ticks %lu\n",
           winner == 1   ? "left"
           : winner == 2 ? "right"
                         : "none",
           (unsigned long)left, (unsigned long)right, (unsigned long)ticks);
}
