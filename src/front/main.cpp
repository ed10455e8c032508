#include "newmain.h"

int main(int argc, char **argv) {
    return spellstack_main(argc, argv);
}
