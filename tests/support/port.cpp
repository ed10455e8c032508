/*
 * Finds a port number that UDP and TCP can both bind on loopback, by letting the system choose one
 * for UDP and then trying it for TCP.
 */
#include "support/port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

uint16_t freeloopbackport() {
    for (int attempt = 0; attempt < 20; attempt++) {
        int u = socket(AF_INET, SOCK_DGRAM, 0), t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the system to choose; getsockname then tells which.
        bind(u, (sockaddr *)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(u, (sockaddr *)&a, &n);
        bool ok = bind(t, (sockaddr *)&a, sizeof a) == 0;
        close(u);
        close(t);
        if (ok) return ntohs(a.sin_port);
    }
    return 0;
}
