// A key script or recording of any bytes (as --script and --play read them). The parser
// either refuses it with the line at fault or gives events in time order, each a key byte,
// a pad's event on a pad that can be, or the end of the run.
#include <string>

#include "engine/keyboard.h"
#include "fuzzhome.h"
#include "platform/host_input.h"
#include "platform/host_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    host_keynames(key_name);                    // keys by name, as the program reads them
    std::string text((const char *)data, size); // as the platform reads the file
    typescript script;
    std::string error;
    if (!script_parse(text.c_str(), &script, &error)) {
        fuzz_require(error.rfind("line ", 0) == 0, "a refusal that names no line");
        return 0;
    }
    for (size_t i = 0; i < script.events.size(); i++) {
        const typescriptevent &e = script.events[i];
        fuzz_require(e.byte >= script_pad && e.byte <= 255, "an event that is no key byte");
        if (e.byte == script_pad) {
            fuzz_require(e.pad >= 1 && e.pad <= host_maxpads, "a pad out of range");
            fuzz_require(e.padevent > padevent_release || (e.button >= 0 && e.button < pad_buttons),
                         "a pad's button out of range");
            fuzz_require(e.padevent <= padevent_unplugged, "no such pad event");
        }
        if (i > 0) {
            const typescriptevent &p = script.events[i - 1];
            fuzz_require(p.frame < e.frame || (p.frame == e.frame && p.ms <= e.ms),
                         "events out of time order");
        }
    }
    return 0;
}
