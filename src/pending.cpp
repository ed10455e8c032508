// Stand-ins for operations that are not built yet. Every one is a weak definition that
// reports itself once on standard error and does nothing; the real definition in its
// module replaces it at link time. A module that is complete deletes its block here, and
// this file goes away when every module is built.
#include <cstdio>
#include <cstdarg>
#include <set>
#include <string>

#include "engine/graphx.h"
#include "engine/format.h"
#include "engine/gui.h"
#include "engine/scenario.h"
#include "game/board.h"
#include "game/effects.h"
#include "game/spells.h"
#include "game/ai.h"
#include "game/gameplay.h"
#include "front/newmain.h"

static void pending(const char *name) {
    static std::set<std::string> *seen = new std::set<std::string>;
    if (seen->insert(name).second) fprintf(stderr, "spellstack: %s is not built yet\n", name);
}
#define WEAK __attribute__((weak))

// ---- gameplay ----
WEAK int16_t level_seek(FILE *file, int16_t n) { pending("level_seek"); return {}; }
WEAK void scenario_play(FILE *file, int16_t *n, int16_t *m) { pending("scenario_play"); }
WEAK void definekeys(int16_t p) { pending("definekeys"); }
// ---- end gameplay ----

// ---- newmain ----
WEAK int spellstack_main(int argc, char **argv) { pending("spellstack_main"); return {}; }
WEAK void intro(void) { pending("intro"); }
WEAK void mainmenu(void) { pending("mainmenu"); }
WEAK void newgame(void) { pending("newgame"); }
WEAK void help(void) { pending("help"); }
WEAK void about(void) { pending("about"); }
WEAK void chooselevel(void) { pending("chooselevel"); }
extern WEAK const char *const password[20] = {};
extern WEAK const char password_key[33] = {};
WEAK bool progress_save(int16_t m) { pending("progress_save"); return {}; }
WEAK int16_t progress_load(void) { pending("progress_load"); return {}; }
// ---- end newmain ----

