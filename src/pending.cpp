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

