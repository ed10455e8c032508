// "config.ini" of any bytes. Every key stays a scan code the keyboard knows (0..127) and only
// a name that key_find knows changes a key; what writeconfig then writes reads back as the
// same keys (those whose name reads back as themselves); every line's properties are freed.

#include "engine/format.h"
#include "engine/keyboard.h"
#include "fuzzhome.h"
#include "game/board.h"
#include "game/config.h"
#include "game/gameplay.h"

namespace {

// A key whose name reads back as itself.
bool readsback(uint8_t code) {
    return code < 128 && key_name[code] != nullptr && key_name[code][0] != 0 &&
           key_find(key_name[code]) == code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation, tags = ntags;
    std::error_code ignored;
    std::filesystem::remove(fuzz_root / "home" / "config.ini", ignored);
    fuzz_writefile("config.ini", data, size);

    uint8_t *keys[2][11];
    uint8_t was[2][11];
    for (int p = 0; p < 2; p++) {
        player_keys(&player[p], keys[p]);
        for (int k = 0; k < 11; k++) *keys[p][k] = was[p][k] = (uint8_t)(30 + 11 * p + k);
    }
    loadconfig();
    fuzz_require(allocation == before && ntags == tags, "a line's properties left allocated");
    uint8_t loaded[2][11];
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 11; k++) {
            uint8_t code = loaded[p][k] = *keys[p][k];
            fuzz_require(code < 128, "a key outside the keyboard");
            fuzz_require(code == was[p][k] || (key_name[code] != nullptr && key_name[code][0] != 0),
                         "a key set to a code without a name");
        }

    // The file the controls screen would write goes to the home directory and is read first.
    writeconfig();
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 11; k++) *keys[p][k] = 0;
    loadconfig();
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 11; k++)
            if (readsback(loaded[p][k]))
                fuzz_require(*keys[p][k] == loaded[p][k], "a saved key did not read back");
    std::filesystem::remove(fuzz_root / "home" / "config.ini", ignored);
    fuzz_require(allocation == before && ntags == tags, "a line's properties left allocated");
    return 0;
}
