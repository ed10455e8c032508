// What the player is told about the end of a connection, and the reading of an address, for
// both network backends.
#include "platform/host_net.h"

#include <cstdlib>

#include "platform/host_internal.h"

// Splits at the last colon, so "[::1]:7000" gives host "[::1]" and port 7000. *host is written
// only on success, but *port may already hold a refused number when this returns false.
bool hostnet_splitaddress(const std::string &text, std::string *host, unsigned long *port,
                          std::string *error) {
    const size_t colon = text.rfind(':');
    // An empty port stops here, so digits[0] below is a real character.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        *error = "an address is written HOST:PORT, not \"" + text + "\"";
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    char *end = nullptr;
    *port = strtoul(digits.c_str(), &end, 10);
    // strtoul itself would skip leading blanks and take a sign, hence the test of the first
    // character; a number too big for it comes back as ULONG_MAX and fails the range.
    if (*end != 0 || digits[0] < '0' || digits[0] > '9' || *port == 0 || *port > 65535) {
        *error = "the port of \"" + text + "\" is not a number 1..65535";
        return false;
    }
    *host = text.substr(0, colon);
    return true;
}

const char *host_netendtext(hostnetend why) {
    switch (why) {
    case hostnetend_open:
        return "the connection is open";
    case hostnetend_left:
        return "the other player left";
    case hostnetend_full:
        return "the game is full (its host already plays with someone)";
    case hostnetend_noanswer:
        return "no answer from there";
    case hostnetend_otherlink:
        return "the other side's program connects in another way (another version)";
    case hostnetend_lost:
        // Shares the text after the switch with values outside the enum.
        break;
    }
    return "the connection to the other side was lost";
}
