// A replay file of any bytes, read as it is and again with its checksum made right (so that the
// reader is tried past the checksum too), directly and from the home's folder of replays. A
// replay that is read holds only values a match can have, and what the program would write for
// it reads back as the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "front/replays.h"
#include "fuzzhome.h"
#include "game/replayfile.h"

namespace {

void check(const uint8_t *data, size_t size) {
    typereplay r;
    const std::string why = replay_decode(data, size, &r);
    typereplay header;
    fuzz_require(replay_decode(data, size, &header, false) == why,
                 "a list and a reading disagree about a file");
    if (!why.empty()) return;
    const typematchrecord &rec = r.record;
    fuzz_require(r.mode <= replay_online && rec.result >= 0 && rec.result <= 2,
                 "an unknown kind or result read");
    fuzz_require(rec.start.gametype >= 0 && rec.start.gametype <= 2, "an unknown match read");
    fuzz_require(r.fromframe <= rec.frames, "a moment after the end read");
    for (size_t k = 0; k < rec.inputs.size(); k++)
        fuzz_require(rec.inputs[k].frame < rec.frames &&
                         (k == 0 || rec.inputs[k - 1].frame <= rec.inputs[k].frame),
                     "a key byte out of order or past the end");
    for (keystatus k : rec.start.keyboard.key)
        fuzz_require(k >= _key_up && k <= _key_released, "a key state out of range");
    const std::vector<uint8_t> again = replay_encode(r);
    typereplay back;
    fuzz_require(replay_decode(again.data(), again.size(), &back) == "",
                 "what the program writes is refused");
    fuzz_require(replay_encode(back) == again, "a replay did not read back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    check(data, size);
    std::vector<uint8_t> fixed(data, data + size);
    if (size >= 4) {
        const uint32_t c = replay_checksum(fixed.data(), size - 4);
        for (int k = 0; k < 4; k++) fixed[size - 4 + k] = (uint8_t)(c >> (8 * k));
        check(fixed.data(), size);
    }
    // The same bytes as the one file of the home's folder of replays.
    std::filesystem::create_directories(fuzz_root / "home" / "replays");
    {
        std::ofstream out(fuzz_root / "home" / "replays" / "00000001.rpl",
                          std::ios::binary | std::ios::trunc);
        out.write((const char *)fixed.data(), (std::streamsize)size);
    }
    const std::vector<typereplayentry> list = replays_list();
    fuzz_require(list.size() == 1 && list[0].number == 1, "the folder's one file was not listed");
    typereplay r;
    fuzz_require(replays_load("00000001.rpl", &r) == list[0].problem,
                 "the list and a reading disagree about a file");
    return 0;
}
