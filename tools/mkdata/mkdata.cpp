// mkdata DIR [ICONS]: writes the whole data directory of the game into DIR, and the desktop's
// icons of the game into ICONS.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio.h"
#include "mkdata.h"
#include "platform/host_test.h"

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: mkdata DIR [ICONS]\n");
        return 2;
    }
    std::error_code error;
    for (const char *folder : {"images/menus", "sound", "music"})
        std::filesystem::create_directories(std::filesystem::path(argv[1]) / folder, error);
    if (error) {
        fprintf(stderr, "mkdata: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // Every file is written through the game's own file layer, under DOS names.
    host_setroots(argv[1], argv[1]);
    mk::buildpalette();
    mk::makeimageset();
    mk::makefonts();
    mk::makemenus();
    mk::makescreens();
    mk::makestory();
    mk::makelevels();
    mk::makesounds();
    mk::makemusic();
    mk::makeicons(argc == 3 ? argv[2] : nullptr);
    return 0;
}
