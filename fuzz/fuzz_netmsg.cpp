// A network message of any bytes. A message read is one this program can play with: what it
// writes for it reads back, and writes the same bytes again.
#include <string>

#include "fuzzhome.h"
#include "game/netmessage.h"

namespace {

std::vector<uint8_t> rewrite(const typenetmessage &m) {
    switch (m.kind) {
    case netmsg_hello:
        return netmsg_writehello(m.hello);
    case netmsg_refuse:
        return netmsg_writerefuse(m.reason);
    case netmsg_start:
        return netmsg_writestart(m.match, m.side, m.start);
    case netmsg_inputs:
        return netmsg_writeinputs(m.inputs);
    case netmsg_check:
        return netmsg_writecheck(m.match, m.frame, m.hash);
    default:
        return netmsg_writeshort(m.kind, m.match);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    typenetmessage m;
    std::string why;
    if (netmsg_read(data, size, &m, &why)) {
        fuzz_require(m.kind != netmsg_inputs || m.inputs.bytes.size() <= netmsg_maxbytes,
                     "an inputs message past its bounds");
        std::vector<uint8_t> once = rewrite(m);
        typenetmessage again;
        fuzz_require(netmsg_read(once.data(), once.size(), &again, &why),
                     "what the program writes is refused");
        fuzz_require(rewrite(again) == once, "a message did not read back");
    } else {
        fuzz_require(!why.empty(), "a refusal without a reason");
    }
    return 0;
}
