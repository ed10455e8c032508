// What the player is told about the end of a connection, for both network backends.
#include "platform/host_net.h"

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
        break;
    }
    return "the connection to the other side was lost";
}
