// A message to or from spellstack-server of any bytes. A message read is one the program can
// act on: what it writes for it reads back, and writes the same bytes again; a lobby or a
// leaderboard never lists more than its bounds.
#include <string>

#include "fuzzhome.h"
#include "game/onlinemsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    typeonlinemsg m;
    std::string why;
    if (online_read(data, size, &m, &why)) {
        fuzz_require(m.players.size() <= online_maxlobbyplayers &&
                         m.matches.size() <= online_maxlobbymatches &&
                         m.top.size() <= online_maxtop,
                     "a list past its bounds");
        if (m.kind == online_hello && m.version != online_version) return 0; // read no further
        std::vector<uint8_t> once = online_write(m);
        typeonlinemsg again;
        fuzz_require(online_read(once.data(), once.size(), &again, &why),
                     "what the program writes is refused");
        fuzz_require(online_write(again) == once, "a message did not read back");
    } else {
        fuzz_require(!why.empty(), "a refusal without a reason");
    }
    return 0;
}
