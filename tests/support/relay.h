// A UDP relay on the loopback address between the one guest that writes to it and a host's port
// (a peer-to-peer match's host, or spellstack-server): each datagram is dropped with
// probability `loss`, or held for its own time of delay +- jitter milliseconds, so that later
// ones overtake it; a share of them may be doubled, garbled or cut off, the link blacked out or
// cut. Its faults come from a generator of a fixed seed. It runs on a thread of its own until
// it is destroyed. Nothing here asserts.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <netinet/in.h>

class relay {
  public:
    relay(uint16_t hostport, int delayms, int jitterms, double loss);
    ~relay();
    relay(const relay &) = delete;
    relay &operator=(const relay &) = delete;
    uint16_t port() const { return myport; }
    // From the n-th datagram on, nothing more passes either way: the link is cut.
    void cutafter(int n) { cut = n; }
    // From the n-th datagram on, nothing passes either way for ms milliseconds.
    void blackout(int n, int ms) {
        blackoutms = ms;
        blackoutfrom = n;
    }
    // From the guest to the host, every datagram after the first is dropped for ms milliseconds
    // from the first: the guest's first steps of the connection are lost.
    void blockguest(int ms) { blockms = ms; }
    // This share of the datagrams gets 1 to 16 bytes of garbage appended.
    void garble(double share) { garbage = share; }
    // This share of the datagrams that pass is sent twice, each copy on its own time.
    void doubled(double share) { doubling = share; }
    // Once n datagrams have passed, one datagram of 5000 bytes goes to each side.
    void oversizeafter(int n) { oversize = n; }
    std::atomic<int> dropped{0}, passed{0}, overtaken{0}, garbled{0}, twice{0};
    std::atomic<long> cutms{0}; // steady-clock milliseconds of the first datagram the cut dropped

  private:
    void run();
    int fd;
    uint16_t myport;
    sockaddr_in host;
    int delay, jitter;
    double lossrate;
    std::atomic<int> cut{-1}, blackoutfrom{-1}, blackoutms{0}, blockms{0}, oversize{-1};
    std::atomic<double> garbage{0}, doubling{0};
    std::atomic<bool> stop{false};
    std::thread worker;
};
