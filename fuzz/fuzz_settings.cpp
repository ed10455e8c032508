// "settings.ini" of any bytes. Every setting read stays in its range (a pad button is one a
// player may bind, or none), and what the program would write for the settings it read reads
// back as the same settings without a complaint.
#include <string>

#include "front/settings.h"
#include "fuzzhome.h"
#include "engine/gamepads.h"
#include "platform/host_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    typesettings s;
    settings_parse(std::string_view((const char *)data, size), &s);
    fuzz_require(s.musicvolume >= 0 && s.musicvolume <= 10 && s.effectsvolume >= 0 &&
                     s.effectsvolume <= 10 && s.scale >= 1 && s.scale <= 16,
                 "a setting out of its range");
    for (int p = 0; p < 2; p++) {
        fuzz_require(s.pad[p] >= 0 && s.pad[p] <= host_maxpads, "a pad number out of its range");
        for (int8_t b : s.padbutton[p])
            fuzz_require(b == -1 || gamepad_bindable(b), "a pad button no binding may be");
    }
    typesettings back;
    fuzz_require(settings_parse(settings_text(s), &back).empty(),
                 "what the program writes is refused");
    fuzz_require(settings_text(back) == settings_text(s), "a setting did not read back");
    return 0;
}
