// Time: delays, the clocks, the retrace count, the pace of the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Waits ms milliseconds, delivering key bytes meanwhile (at its end; a delay of 0 returns at
// once and delivers nothing).
void host_delay(unsigned ms);

// The real-time clock reading used to seed the random generator (recorded and replayed).
long host_clock(void);

// Number of retrace waits since the start of the run (the frame number of the next frame).
uint32_t host_framecount(void);

// The date and time of the wall clock (local time), for what a file says of when it was made.
// Never read inside a match. Headless: 2000-01-01 00:00:00 plus the virtual time, so that a
// headless run stays the same every time.
struct typedate {
    int16_t year;
    uint8_t month, day, hour, minute, second;
};
typedate host_date(void);

// From now on n retrace waits take one 1/70 s of the window's clock (1, as the VGA; the replay
// viewer's fast forward uses 4). The window shows one frame in n; dumps, hashes and the export
// see every frame.
void host_setpace(int n);
// While on, retrace waits and delays return at once and count nothing: no time passes, nothing
// is shown, dumped, hashed or exported, and no key byte is delivered (those of the window wait
// for the end). The window's own events are still handled. A match is run unseen so (the
// statistics of a replay).
void host_quiet(bool on);
