// A message to or from spellstack-server of any bytes. A message read is one the program can
// act on: what it writes for it reads back, and writes the same bytes again; a lobby, a
// leaderboard or a list of matches never lists more than its bounds, and a part of a replay file
// lies within the file. The same bytes as the installation's key file ("online.key"): a key read
// writes back as the same bytes.
#include <string>

#include "fuzzhome.h"
#include "game/identity.h"
#include "game/onlinemsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    typeonlinemsg m;
    std::string why;
    if (online_read(data, size, &m, &why)) {
        fuzz_require(m.players.size() <= online_maxlobbyplayers &&
                         m.matches.size() <= online_maxlobbymatches &&
                         m.top.size() <= online_maxtop && m.list.size() <= online_maxmatchlist,
                     "a list past its bounds");
        fuzz_require(m.kind != online_replaypart ||
                         (m.offset <= m.total && m.payload.size() <= m.total - m.offset),
                     "a part of a replay file past the file");
        if (m.kind == online_hello && m.version != online_version) return 0; // read no further
        std::vector<uint8_t> once = online_write(m);
        typeonlinemsg again;
        fuzz_require(online_read(once.data(), once.size(), &again, &why),
                     "what the program writes is refused");
        fuzz_require(online_write(again) == once, "a message did not read back");
    } else {
        fuzz_require(!why.empty(), "a refusal without a reason");
    }
    uint8_t seed[32];
    const std::string problem = identity_decode(data, size, seed);
    if (problem.empty())
        fuzz_require(identity_encode(seed) == std::vector<uint8_t>(data, data + size),
                     "a key file did not read back");
    return 0;
}
