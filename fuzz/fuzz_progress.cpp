// "player.ply" of any bytes (any length). progress_load opens between 1 and 20 levels and
// never changes a file that is there; a file holding no known code opens one level.
#include <cstring>

#include "engine/misc.h"
#include "fuzzhome.h"
#include "game/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation;
    const std::filesystem::path ply = fuzz_root / "home" / "player.ply";
    {
        std::ofstream out(ply, std::ios::binary | std::ios::trunc);
        out.write((const char *)data, (std::streamsize)size);
    }
    int16_t open = progress_load();
    fuzz_require(open >= 1 && open <= 20, "levels open out of range");
    std::ifstream in(ply, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    fuzz_require(kept.size() == size && memcmp(kept.data(), data, size) == 0,
                 "the progress file was changed by reading it");
    if (open > 1) {
        // Only a record whose unscrambled text is the code of level `open` opens it.
        fuzz_require(size >= 32, "a short file opened levels");
        char code[32];
        memcpy(code, data, 32);
        xor32(code, password_key);
        fuzz_require(memchr(code, 0, 32) != nullptr && strcasecmp(code, password[open - 1]) == 0,
                     "levels opened without their code");
    }
    fuzz_require(allocation == before, "a block left allocated");
    return 0;
}
