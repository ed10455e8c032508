#include "game/gameplay.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "engine/scenario.h"
#include "engine/sound.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "game/board.h"
#include "game/flyingpower.h"
#include "game/player.h"
#include "game/config.h"
#include "game/effects.h"
#include "game/matchrecord.h"
#include "game/matchstate.h"
#include "game/matchstats.h"
#include "game/progress.h"
#include "game/signs.h"
#include "game/spells.h"
#include "platform/scancode.h"
#include "engine/bytes.h"

namespace {

constexpr int16_t hiddenrows = 8;
constexpr int16_t levelrecordsize = 64;

typeplayer &left() {
    return player[0];
}
typeplayer &right() {
    return player[1];
}
bool practice() {
    return generalinfo.gametype == 2;
}

// --- Board positions and the layout ---

void centreboard(void) {
    typeboard &l = left().board;
    l.x = (int16_t)(160 - (l.width * generalinfo.blockwidth) / 2);
    right().board.x = l.x;
    right().board.width = l.width;
}

void placeboards(void) {
    typeboard &l = left().board;
    int16_t half = (int16_t)(generalinfo.linkwidth / 2);
    l.x = (int16_t)(160 - half - l.width * generalinfo.blockwidth);
    right().board.x = (int16_t)(160 + half);
}

void setlayout(void) {
    typegeneralinfo &g = generalinfo;
    const int16_t sw = g.spellwidth, pw = g.powerupwidth;
    g.scoreword[0] = {5, 40};
    g.scoreword[1] = {275, 40};
    g.score[0] = {3, 55};
    g.score[1] = {272, 55};
    g.nextpiece[0] = {40, 5};
    g.nextpiece[1] = {270, 5};
    for (int16_t s = 0; s < 5; s++) {
        g.spell[0][s] = {(int16_t)(s * sw), 110};
        g.spell[1][s] = {(int16_t)(320 - (5 - s) * sw), 110};
    }
    for (int16_t t = 0; t < 4; t++) {
        g.power[0][t] = {(int16_t)((pw + 1) * t + 1), 180};
        g.power[1][t] = {(int16_t)((pw + 1) * t + 275), 180};
        for (int p = 0; p < 2; p++) g.powermeter[p][t] = {(int16_t)(g.power[p][t].x + 3), 125};
    }
    const typeboard &l = left().board, &r = right().board;
    g.spellstack[0] = {(int16_t)(l.x - sw - g.borderthick), 0};
    g.spellstack[1] = {(int16_t)(r.x + r.width * g.blockwidth + g.borderthick), 0};
    g.spellstatus[0] = {1, 65};
    g.spellstatus[1] = {(int16_t)(g.spellstack[1].x + sw + 1), 65};
    g.link = {155, 0};
    for (int p = 0; p < 2; p++) {
        g.scorevalue[p] = 0;
        for (int t = 0; t < 4; t++) g.metervalue[p][t] = 0;
    }
    g.meterwidth = 5;
    g.meterheight = 50;
    g.metercolor1 = red;
    g.metercolor2 = green;
}

// The meter runs from metercolor1 at the bottom towards metercolor2 at the top.
void setmetergradient(void) {
    typecolor from, to;
    get_palette(generalinfo.metercolor1, &from);
    get_palette(generalinfo.metercolor2, &to);
    int c[3] = {from.red, from.green, from.blue};
    const int target[3] = {to.red, to.green, to.blue};
    const int16_t h = generalinfo.meterheight;
    for (int16_t i = 0; i < h; i++) {
        generalinfo.metercolors[i] = oldnearestcolor((uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2]);
        for (int k = 0; k < 3; k++) c[k] += (target[k] - c[k]) / (h - i);
    }
}

// The clock reading that seeds the next match: the host's, or one given by its start.
bool clockgiven = false;
uint32_t givenclock = 0;
// The start of the match being played: a practice restart applies its record.
const typematchstart *restart = nullptr;

void resetscore(typeplayer &p) {
    for (uint16_t &e : p.energy) e = 0;
    p.score = 0;
    generalinfo.scorevalue[p.index & 1] = 0;
}

// Applies record 1 of a level file; a file that is missing leaves the settings in force.
void loadlevelfile(const char *dosname) {
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) return;
    level_load(f, 1);
    fclose(f);
}

// The link strip between the boards, tiled from the top; the last tile is cut at line 200.
void drawlink(uint8_t *destination) {
    const uint8_t *tile = frame_pixels(generalinfo.link_image);
    const int16_t w = generalinfo.linkwidth, h = generalinfo.linkheight;
    if (tile == nullptr || h <= 0) return;
    int16_t y = 0;
    while (y + h < 200) {
        plotmaskedimage(generalinfo.link.x, y, w, h, 0, generalinfo.masked_color, tile,
                        destination);
        y = (int16_t)(y + h);
    }
    plotmaskedimage(generalinfo.link.x, y, w, (int16_t)(200 - y), 0, generalinfo.masked_color, tile,
                    destination);
}

// The sounds of what a frame shows, once a displayed frame (never in a tick, so a match played
// again tick by tick, as network play's rollback does, changes nothing): a board going into
// danger sounds its warning and the music plays its danger layer while either board is there;
// the result sounds once, on the winner's and the loser's board, with its jingle (the win's
// when a player at the keyboard won, or the CPU in a demo; a full practice board is a loss).
bool indanger[2] = {false, false};
bool resultheard = false;

void matchsounds(void) {
    bool any = false;
    for (int p = 0; p < (practice() ? 1 : 2); p++) {
        bool now = board_danger(&player[p].board);
        if (now && !indanger[p]) sound_play(sfx_danger, player_pan(&player[p]));
        indanger[p] = now;
        any = any || now;
    }
    music_danger(any);
    const bool rightlost = !practice() && player[1].gamestat == game_over;
    const bool leftlost = player[0].gamestat == game_over;
    const bool over = rightlost || leftlost;
    if (over && !resultheard && practice()) {
        sound_play(sfx_loss, player_pan(&left()));
        music_play(track_loss);
    } else if (over && !resultheard) {
        // The right board's loss counts first, as in the result.
        const typeplayer &winner = rightlost ? left() : right(),
                         &loser = rightlost ? right() : left();
        sound_play(sfx_win, player_pan(&winner));
        sound_play(sfx_loss, player_pan(&loser));
        music_play(winner.controller != 0 || matchstate.demo ? track_win : track_loss);
    }
    resultheard = over;
}

void frameimage(typenode *image, int16_t x, int16_t y, int16_t w, int16_t h, uint8_t *d) {
    if (const uint8_t *pixels = frame_pixels(image)) plotimage(x, y, w, h, 0, pixels, d);
}

} // namespace

// --- Match loop ---

void initall(void) {
    typegeneralinfo &g = generalinfo;
    for (auto &colour : g.block_images)
        for (typenode *&image : colour) image = nullptr;
    for (typenode *&image : g.block_talyeesa) image = nullptr;
    for (typenode *&image : g.spell_images) image = nullptr;

    kbinit();
    generatesines();
    initgraphx();
    initgui();
    initspells();
    level_init(); // the image set fixes the sizes that the layout needs

    for (int p = 0; p < 2; p++) {
        typeplayer &pl = player[p];
        pl.spells = nullptr;
        pl.spellsqueuing = nullptr;
        pl.controller = p == 0 ? 1 : 0;
        pl.playerai.level = p == 0 ? 1 : 0;
        pl.index = (int16_t)p;
        pl.board.y = (int16_t)(200 - g.borderthick - pl.board.height * g.blockheight);
    }
    setlayout();
    setmetergradient();

    g.maxspeed = (int16_t)((g.blockheight - 1) * 1024);
    g.flyingpower = nullptr;
    g.flyingspeed = 1500;
    level_end();
}

void level_init(void) {
    typegeneralinfo &g = generalinfo;
    loadimages();
    const uint32_t clock = clockgiven ? givenclock : (uint32_t)host_clock();
    clockgiven = false;
    mysrand(clock);
    mysrand((uint32_t)myrand());

    player_init(&left());
    if (practice()) {
        centreboard();
    } else {
        player_init(&right());
        placeboards();
    }

    g.doredraw = 1;
    g.gamepause = 0;
    g.fastforward = 0;
    globalcounter = 0;
    indanger[0] = indanger[1] = false;
    resultheard = false;

    cls(g.masked_color, background);
    openpcx2(g.bgfile, background);

    g.patch = (uint8_t *)mymalloc((uint16_t)(g.blockwidth * g.blockheight));
    g.boardandborder = (uint8_t *)mymalloc(64000);

    loadconfig();
    loadfonts();
    initeffects();
}

void level_end(void) {
    typegeneralinfo &g = generalinfo;
    deleteimages();
    if (g.patch != nullptr) myfree(g.patch);
    if (g.boardandborder != nullptr) myfree(g.boardandborder);
    g.patch = nullptr;
    g.boardandborder = nullptr;
    deletefonts();
    removealleffects();
    deletelist(&g.flyingpower);
    endeffects();
    // The spells still waiting or acting when the match ends end with it, without their end
    // steps (the next match sets keys, speeds and the preview anew).
    for (typeplayer &p : player) {
        deletelist(&p.spells);
        deletelist(&p.spellsqueuing);
        for (int16_t &inuse : p.spellinuse) inuse = 0;
        p.spellsinaction = 0;
    }
}

void updateall(void) {
    typegeneralinfo &g = generalinfo;
    if (key_pressed(scan_p)) {
        g.gamepause = (int16_t)!g.gamepause;
        sound_play(g.gamepause ? sfx_pauseon : sfx_pauseoff, 0);
    }
    if (key_pressed(scan_backquote)) g.fastforward = (int16_t)!g.fastforward;
    if (!g.gamepause) {
        globalcounter++;
        player_update(&left());
        if (!practice()) player_update(&right());
    }
    // Particles, power-ups in flight, animations and components go on while paused.
    updateeffects();
    updateflyingpowers(&g.flyingpower);
    updateallimages();
    updatecomponents();
    stats_aftertick(); // reads the tick's outcome, changes nothing
}

void updateallimages(void) {
    frame_update(&generalinfo.link_image);
    for (typenode *&image : generalinfo.spell_images) frame_update(&image);
}

void drawall(void) {
    drawmatch();
    wait_vretrais();
    flipscreen(backbuffer, SCREEN);
}

void drawmatch(void) {
    typegeneralinfo &g = generalinfo;
    if (g.boardandborder != nullptr) {
        if (g.doredraw) redrawboardandborder(g.boardandborder);
        flipscreen(g.boardandborder, backbuffer);
    } else {
        // No memory for the board picture: it is built on the back buffer, every frame.
        redrawboardandborder(backbuffer);
    }
    drawcomponents(backbuffer);
    player_draw(0, backbuffer);
    if (!practice()) player_draw(1, backbuffer);
    drawflyingpowers(g.flyingpower, backbuffer);
    draweffects(backbuffer);
    if (!practice()) drawlink(backbuffer);
    signs_drawmatch(backbuffer);
    matchsounds();
}

void drawborder(uint8_t *destination) {
    const typegeneralinfo &g = generalinfo;
    const typeboard &l = left().board;
    const int16_t bt = g.borderthick, bh = g.blockheight;
    const int16_t L = (int16_t)(l.x - bt);
    const int16_t R = (int16_t)(right().board.x + l.width * g.blockwidth);
    const int16_t T = (int16_t)(l.y + hiddenrows * bh - bt);
    const int16_t B = (int16_t)(l.y + l.height * bh);
    frameimage(g.border_topleft, L, T, bt, bt, destination);
    frameimage(g.border_topright, R, T, bt, bt, destination);
    frameimage(g.border_bottomright, R, B, bt, bt, destination);
    frameimage(g.border_bottomleft, L, B, bt, bt, destination);
    int16_t y = (int16_t)(T + bt);
    for (int16_t row = hiddenrows; row < l.height; row++) {
        frameimage(g.border_left, L, y, bt, bh, destination);
        frameimage(g.border_right, R, y, bt, bh, destination);
        y = (int16_t)(y + bh);
    }
}

void redrawboardandborder(uint8_t *destination) {
    flipscreen(background, destination);
    drawborder(destination);
    board_draw(&left().board, destination);
    if (!practice()) board_draw(&right().board, destination);
    generalinfo.doredraw = 0;
}

int16_t level_frameticks(void) {
    int16_t ticks = 1;
    updateall();
    if (generalinfo.fastforward) {
        updateall();
        updateall();
        ticks = 3;
        if (key_down(scan_tab)) {
            for (int k = 0; k < 4; k++) updateall();
            ticks = 7;
        }
    }
    return ticks;
}

int16_t level_result(void) {
    // The right player's loss is tested first: when both lose in one frame the left one wins.
    if (right().gamestat == game_over && !practice()) {
        left().gamestat = game_winner;
        return 1;
    }
    if (left().gamestat == game_over) {
        right().gamestat = game_winner;
        return practice() ? 0 : 2; // a practice loss is no result
    }
    return 0;
}

void practice_restart(void) {
    // The restart's own record ("pracitce.lvl", spelt so), read when the match began; without a
    // match start (a test calling this alone) it is read now.
    if (restart == nullptr)
        loadlevelfile("pracitce.lvl");
    else if (restart->restartvalid)
        level_apply(restart->restartrecord);
    player_init(&left());
    centreboard();
    generalinfo.doredraw = 1;
    music_play(track_formatch(-1));
}

void practice_restartfrom(const typematchstart *start) {
    restart = start;
}

void level_seedwith(uint32_t clock) {
    clockgiven = true;
    givenclock = clock;
}

void level_start(int16_t gametype, bool demo, int16_t level, typematchstart *start) {
    generalinfo.gametype = gametype;
    switch (gametype) {
    case 0:
        left().controller = demo ? 0 : 1;
        right().controller = 0;
        break;
    case 1:
        loadlevelfile("2players.lvl");
        left().controller = 1;
        right().controller = 1;
        resetscore(left());
        resetscore(right());
        break;
    case 2:
        loadlevelfile("practice.lvl");
        left().controller = 1;
        resetscore(left());
        break;
    default:
        break;
    }
    matchstart_capture(start, gametype, demo, level);
    // The keys the match's set-up reads from "config.ini", and the key states as it begins.
    loadconfig();
    matchstart_capturekeys(start);
    start->clock = (uint32_t)host_clock();
}

bool level_startcpu(int16_t n, bool demo, typematchstart *start, int16_t *leftlevel) {
    FILE *f = host_fopen("levels.lvl", "rb");
    int16_t loaded = f != nullptr ? level_load(f, n) : 0;
    if (f != nullptr) fclose(f);
    if (!loaded) return false;
    resetscore(left());
    resetscore(right());
    *leftlevel = left().playerai.level;
    if (demo) left().playerai.level = right().playerai.level;
    level_start(0, demo, n, start);
    return true;
}

// --- Level records ---

void level_parse(const uint8_t record[64], typelevelheader *header) {
    typelevelheader h;
    h.lsd = (int16_t)bytes_get16(record + 0);
    h.hsd = (int16_t)bytes_get16(record + 2);
    h.fa = (int16_t)bytes_get16(record + 4);
    h.cpulevel = (int16_t)bytes_get16(record + 6);
    for (int p = 0; p < 2; p++)
        for (int s = 0; s < 5; s++)
            h.spellavailable[p][s] = (int16_t)bytes_get16(record + 8 + 2 * (5 * p + s));
    h.noofcolors = (int16_t)bytes_get16(record + 28);
    memcpy(h.bgfile, record + 30, sizeof h.bgfile);
    h.bgfile[sizeof h.bgfile - 1] = 0;
    // Spell kinds are taken as they stand: a slot naming a kind without behaviour (a damaged
    // or hand-edited file) is loaded and simply never cast (the spells module refuses it).
    *header = h;
}

int16_t level_load(FILE *file, int16_t n) {
    if (file == nullptr || n < 1) return 0;
    uint8_t record[levelrecordsize];
    if (fseek(file, (long)(n - 1) * levelrecordsize, SEEK_SET) != 0) return 0;
    if (fread(record, 1, sizeof record, file) != sizeof record) return 0;
    level_apply(record);
    return 1;
}

void level_apply(const uint8_t record[64]) {
    typelevelheader h;
    level_parse(record, &h);

    right().playerai.level = h.cpulevel;
    for (int p = 0; p < 2; p++) {
        typeplayer &pl = player[p];
        pl.piece.lsd = h.lsd;
        pl.piece.hsd = h.hsd;
        pl.piece.fa = h.fa;
        pl.noofcolors = h.noofcolors;
        for (int s = 0; s < 5; s++) pl.spellavailable[s] = h.spellavailable[p][s];
    }
    memcpy(generalinfo.bgfile, h.bgfile, sizeof generalinfo.bgfile);
    openpcx2(generalinfo.bgfile, background);
}

// --- Scenario ---

namespace {

constexpr uint16_t tagbodysize = 1000;

// The name of a parsed tag's first property ("" for an empty tag).
const char *tagname(typenode *tag) {
    return tag != nullptr ? ((const typeproperty *)tag->current)->name : "";
}

// The next whole tag of the file, parsed into *tag (stray text between tags is passed over);
// false at the end of the file.
bool scenario_nexttag(FILE *file, char *tagbody, typenode **tag) {
    int16_t last;
    while ((last = readtag(file, tagbody)) != -1) {
        if (last != '>') continue;
        *tag = nullptr;
        tagparser(tagbody, tag);
        return true;
    }
    return false;
}

// Level n from "levels.lvl" against the CPU, the rival's energy and score from 0 and the
// player's energies capped at 40 (the player's score carries over).
void readylevel(int16_t n) {
    FILE *f = host_fopen("levels.lvl", "rb");
    if (f != nullptr) {
        level_load(f, n);
        fclose(f);
    }
    resetscore(right());
    for (uint16_t &e : left().energy)
        if (e > 40) e = 40;
}

} // namespace

int16_t level_seek(FILE *file, int16_t n) {
    char *tagbody = (char *)mymalloc(tagbodysize);
    if (tagbody == nullptr) {
        mylog("cannot allocate %u bytes for tagbody in level_seek\n", (unsigned)tagbodysize);
        return n;
    }
    typenode *tag = nullptr;
    while (n > 0 && scenario_nexttag(file, tagbody, &tag)) {
        if (strcasecmp(tagname(tag), "level") == 0) n--;
        deletetag(&tag);
    }
    myfree(tagbody);
    return n;
}

bool scenario_next(FILE *file, int16_t *n, int16_t *m) {
    char *tagbody = (char *)mymalloc(tagbodysize);
    if (tagbody == nullptr) return false;
    bool level = false, playing = true;
    typenode *tag = nullptr;
    while (playing && !level && scenario_nexttag(file, tagbody, &tag)) {
        const char *name = tagname(tag);
        if (strcasecmp(name, "level") == 0) {
            *n = (int16_t)(*n + 1);
            if (*n > *m) {
                *m = *n;
                // Past the twentieth level the last code already opens every level.
                progress_save(*m < 20 ? *m : 20);
            }
        } else if (strcasecmp(name, "video") == 0) {
            music_play(track_story);
            playvideo(file);
        } else if (strcasecmp(name, "playlevel") == 0) {
            readylevel(*n);
            level = true;
        } else if (strcasecmp(name, "/game") == 0) {
            playing = false;
        }
        deletetag(&tag);
    }
    myfree(tagbody);
    return level;
}

bool scenario_played(FILE *file, int16_t n, int16_t w) {
    if (w == 2) { // lost: the level again from its "level" tag, scenes included
        rewind(file);
        // A seek that falls short would renumber every level after it: the end.
        return level_seek(file, n) == 0;
    }
    return w != 0;
}
