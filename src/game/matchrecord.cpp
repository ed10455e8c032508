#include "matchrecord.h"

#include <cstring>

#include "../engine/keyboard.h"
#include "../platform/host.h"
#include "gameplay.h"
#include "spells.h"

typematchrecord match_last;

namespace {

typematchrecord *recording = nullptr;
const typematchrecord *replaying = nullptr;
size_t nextinput = 0;
uint32_t frame = 0;

void observe(uint8_t byte) {
    if (recording != nullptr) recording->inputs.push_back({frame, byte});
}

void captureboard(const typeplayer &p, int side, typeboardstart *b) {
    const typegeneralinfo &g = generalinfo;
    b->controller = p.controller;
    b->score = p.score;
    b->scoreshown = g.scorevalue[side];
    for (int t = 0; t < 4; t++) {
        b->energy[t] = p.energy[t];
        b->metershown[t] = g.metervalue[side][t];
    }
    b->noofcolors = p.noofcolors;
    for (int s = 0; s < 5; s++) {
        b->spellavailable[s] = p.spellavailable[s];
        b->spell_approved[s] = p.spell_approved[s];
    }
    b->lsd = p.piece.lsd;
    b->hsd = p.piece.hsd;
    b->fa = p.piece.fa;
    b->ai = p.playerai;
    b->avalanchlevel = p.avalanchlevel;
    b->onwaylock = p.onwaylock;
    b->piecestatus = p.piece.status;
    b->piecedy = p.piece.dy;
    b->pieceay = p.piece.ay;
    b->piecephase = p.piece.phase;
    b->piecesticktime = p.piece.sticktime;
    b->piecerotateshift = p.piece.rotateshift;
}

void applyboard(const typeboardstart &b, int side, typeplayer *p) {
    typegeneralinfo &g = generalinfo;
    p->controller = b.controller;
    p->score = b.score;
    g.scorevalue[side] = b.scoreshown;
    for (int t = 0; t < 4; t++) {
        p->energy[t] = b.energy[t];
        g.metervalue[side][t] = b.metershown[t];
    }
    p->noofcolors = b.noofcolors;
    for (int s = 0; s < 5; s++) {
        p->spellavailable[s] = b.spellavailable[s];
        p->spell_approved[s] = b.spell_approved[s];
    }
    p->piece.lsd = b.lsd;
    p->piece.hsd = b.hsd;
    p->piece.fa = b.fa;
    p->playerai = b.ai;
    p->avalanchlevel = b.avalanchlevel;
    p->onwaylock = b.onwaylock;
    p->piece.status = b.piecestatus;
    p->piece.dy = b.piecedy;
    p->piece.ay = b.pieceay;
    p->piece.phase = b.piecephase;
    p->piece.sticktime = b.piecesticktime;
    p->piece.rotateshift = b.piecerotateshift;
}

} // namespace

void matchstart_capture(typematchstart *start, int16_t gametype, bool demo, int16_t level) {
    memset(start, 0, sizeof *start);
    start->gametype = gametype;
    start->demo = demo;
    start->level = level;
    for (int side = 0; side < 2; side++) {
        captureboard(player[side], side, &start->board[side]);
        start->firedir[side] = dir[side];
    }
    memcpy(start->bgfile, generalinfo.bgfile, sizeof start->bgfile);
    start->bgfile[sizeof start->bgfile - 1] = 0;
    start->restartvalid = false;
    if (gametype == 2) {
        // Spelt so: the record a practice restart applies, read now so that the match does not
        // depend on a file read in its middle.
        FILE *f = host_fopen("pracitce.lvl", "rb");
        if (f != nullptr) {
            start->restartvalid = fread(start->restartrecord, 1, 64, f) == 64;
            fclose(f);
        }
    }
}

void matchstart_apply(const typematchstart *start) {
    generalinfo.gametype = start->gametype;
    for (int side = 0; side < 2; side++) {
        applyboard(start->board[side], side, &player[side]);
        dir[side] = start->firedir[side];
    }
    memcpy(generalinfo.bgfile, start->bgfile, sizeof generalinfo.bgfile);
    generalinfo.bgfile[sizeof generalinfo.bgfile - 1] = 0;
}

void matchstart_capturekeys(typematchstart *start) {
    for (int side = 0; side < 2; side++) {
        uint8_t *keys[11];
        player_keys(&player[side], keys);
        for (int k = 0; k < 11; k++) start->board[side].keys[k] = *keys[k];
    }
    start->keyboard = keyboard;
}

void matchstart_applykeys(const typematchstart *start) {
    for (int side = 0; side < 2; side++) {
        uint8_t *keys[11];
        player_keys(&player[side], keys);
        for (int k = 0; k < 11; k++) *keys[k] = start->board[side].keys[k];
    }
    keyboard = start->keyboard;
}

void matchinput_begin(typematchrecord *record, const typematchrecord *replay) {
    recording = replay == nullptr ? record : nullptr;
    replaying = replay;
    nextinput = 0;
    frame = 0;
    if (recording != nullptr) {
        recording->inputs.clear();
        recording->frames = 0;
    }
    key_observe(recording != nullptr ? observe : nullptr);
}

void matchinput_end(void) {
    if (recording != nullptr) recording->frames = frame;
    key_observe(nullptr);
    recording = nullptr;
    replaying = nullptr;
}

void match_afterretrace(void) {
    if (replaying != nullptr)
        while (nextinput < replaying->inputs.size() && replaying->inputs[nextinput].frame <= frame)
            kbint(replaying->inputs[nextinput++].byte);
    frame++;
}

uint32_t match_frame(void) {
    return frame;
}
