#include "game/matchstate.h"

#include "game/spells.h"

namespace {

typematchstate initialstate() {
    typematchstate s{};
    s.dir[0] = 1; // the fire tongues start left to right on the left board, and the other way
    s.dir[1] = -1;
    return s;
}

} // namespace

typematchstate matchstate = initialstate();

typeplayer (&player)[2] = matchstate.player;
uint32_t &globalcounter = matchstate.globalcounter;
int16_t (&dir)[2] = matchstate.dir;

// Every member not named starts at zero, as a global does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
typegeneralinfo generalinfo = {.flyingpower = matchstate.flyingpower,
                               .gamepause = matchstate.gamepause,
                               .fastforward = matchstate.fastforward,
                               .gametype = matchstate.gametype};
#pragma GCC diagnostic pop
