// Tracker modules of any bytes, as a player's own music: the music's loader (libxmp, then the
// search for the danger layer) refuses them with a reason or plays a little of them.
#include "engine/sound.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    music_test(data, size);
    return 0;
}
