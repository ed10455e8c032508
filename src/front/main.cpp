#include <cstdlib>

#include "front/newmain.h"

// exit rather than a return: in the web page main has long returned to the browser (at the game's
// first wait for it) by the time the game ends, and only exit ends the run there.
int main(int argc, char **argv) {
    std::exit(spellstack_main(argc, argv));
}
