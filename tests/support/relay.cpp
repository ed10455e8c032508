/*
 * Forwards datagrams between two loopback endpoints through a queue ordered by due time, applying
 * the faults as each one comes in. A single thread does the socket traffic in run(): each round it
 * receives at most one datagram, decides its fate, then sends whatever has fallen due. The fault
 * settings and counters are atomics because the test's thread uses them while run() does. The
 * count of passed datagrams triggers the cut, the blackout and the oversized datagram.
 */
#include "support/relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

using namespace std::chrono;

namespace {

struct held {
    steady_clock::time_point due;
    uint64_t order;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
};

} // namespace

relay::relay(uint16_t hostport, int delayms, int jitterms, double loss)
    : delay(delayms), jitter(jitterms), lossrate(loss) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, (sockaddr *)&a, &n);
    myport = ntohs(a.sin_port);
    host = a;
    host.sin_port = htons(hostport);
    // Started last, because run() uses fd and host.
    worker = std::thread([this] { run(); });
}

relay::~relay() {
    // The loop notices stop after a poll of at most 5 ms. The socket is closed only after the
    // join, as run() uses it until then; datagrams still queued are discarded.
    stop = true;
    worker.join();
    close(fd);
}

void relay::run() {
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(0, 1);
    std::multimap<steady_clock::time_point, held> queue;
    sockaddr_in guest{};
    bool haveguest = false;
    uint64_t sent = 0, lastsent = 0;
    int received = 0;
    steady_clock::time_point first, blackstart;
    bool blacking = false;
    auto ms = [](steady_clock::duration d) { return duration_cast<milliseconds>(d).count(); };
    while (!stop) {
        int wait = 5;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) > 0) {
            // Receiving stops at 2048 bytes, which leaves room for the 16 bytes garbling may
            // append.
            uint8_t buf[2048 + 16];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(fd, buf, 2048, 0, (sockaddr *)&from, &n);
            if (got > 0) {
                const auto now = steady_clock::now();
                if (received++ == 0) first = now;
                // Both sides are on loopback, so the port alone tells them apart. Any other sender
                // becomes the guest, replacing the one before.
                bool fromhost = from.sin_port == host.sin_port;
                if (!fromhost) {
                    guest = from;
                    haveguest = true;
                }
                if (blackoutfrom >= 0 && !blacking && passed >= blackoutfrom) {
                    blacking = true;
                    blackstart = now;
                }
                const bool black = blacking && ms(now - blackstart) < blackoutms;
                const bool blocked = !fromhost && received > 1 && ms(now - first) < blockms;
                // Queued datagrams count too, since they will still go out: with cut at 10, 7
                // passed and 3 queued, the next one is dropped.
                const bool cutnow = cut >= 0 && passed + (int)queue.size() >= cut;
                if (cutnow && cutms == 0)
                    cutms = duration_cast<milliseconds>(now.time_since_epoch()).count();
                // The loss draw stands first, so each datagram uses one whatever the other faults
                // say. A host datagram that comes before any guest is known is neither queued nor
                // counted.
                if (unit(random) < lossrate || cutnow || black || blocked) {
                    dropped++;
                } else if (fromhost || haveguest) {
                    const bool again = doubling > 0 && unit(random) < doubling;
                    if (garbage > 0 && unit(random) < garbage) {
                        for (int k = 1 + (int)(unit(random) * 16); k > 0; k--)
                            buf[got++] = (uint8_t)(unit(random) * 256);
                        garbled++;
                    }
                    // With delay 20, jitter 10 and a draw of 0.25 this is 20 + 10 * -0.5 = 15 ms
                    // from now.
                    auto due =
                        steady_clock::now() +
                        microseconds((long)((delay + jitter * (2 * unit(random) - 1)) * 1000));
                    queue.insert({due, held{due, sent++, fromhost ? guest : host,
                                            std::vector<uint8_t>(buf, buf + got)}});
                    if (again) { // the copy on a time of its own, up to 2 ms later
                        twice++;
                        const auto later = due + microseconds((long)(unit(random) * 2000));
                        queue.insert({later, held{later, sent++, fromhost ? guest : host,
                                                  std::vector<uint8_t>(buf, buf + got)}});
                    }
                }
            }
        }
        if (oversize >= 0 && passed >= oversize && haveguest) {
            // Back to -1, so that it happens once; these two bypass the queue and the counters.
            oversize = -1;
            const std::vector<uint8_t> big(5000, 0x55);
            for (const sockaddr_in &to : {host, guest})
                sendto(fd, big.data(), big.size(), 0, (const sockaddr *)&to, sizeof to);
        }
        auto now = steady_clock::now();
        while (!queue.empty() && queue.begin()->first <= now) {
            const held &h = queue.begin()->second;
            // Sent in the order 0, 2, 1, datagram 1 counts as overtaken, because 2 went out before
            // it.
            if (h.order < lastsent) overtaken++;
            lastsent = h.order;
            sendto(fd, h.bytes.data(), h.bytes.size(), 0, (const sockaddr *)&h.to, sizeof h.to);
            passed++;
            queue.erase(queue.begin());
        }
    }
}
