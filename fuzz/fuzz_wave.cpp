// WAV files of any bytes, as a player's own sound effect: the reader either says why not and
// gives nothing, or gives samples at the output rate, never more than its longest sound.
#include "engine/wave.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (int rate : {48000, 44100}) {
        std::vector<int16_t> out;
        std::string why = wave_decode(data, size, rate, &out);
        fuzz_require(why.empty() != out.empty(), "samples and a reason, or neither");
        fuzz_require(out.size() <= (size_t)wave_longest * rate + 1, "longer than the longest");
    }
    return 0;
}
