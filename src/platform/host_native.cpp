// The native window's pacing and the parts of the backend interface that a desktop needs no
// work for. The retraces fall on a fixed 70 Hz grid of the steady clock; the thread sleeps in
// short steps between them so that the window's events and a signal are seen within 4 ms.
#include <chrono>
#include <thread>

#include "platform/host_files.h"
#include "platform/host_internal.h"

using steadyclock = std::chrono::steady_clock;

static const steadyclock::duration retraceperiod =
    std::chrono::duration_cast<steadyclock::duration>(std::chrono::nanoseconds(1000000000 / 70));
static steadyclock::time_point pacestart;
static bool pacing = false;

// Sleeps until t, keeping the window's events flowing.
static void sleepuntil(steadyclock::time_point t) {
    for (;;) {
        window_pump();
        host_stopifsignalled();
        steadyclock::time_point now = steadyclock::now();
        if (now >= t) return;
        std::this_thread::sleep_until(std::min(t, now + std::chrono::milliseconds(4)));
    }
}

void pace_retrace(void) {
    // A wait returns at the next point of the grid, so a slow frame misses retraces as it did on
    // the VGA, never catches up.
    steadyclock::time_point now = steadyclock::now();
    if (!pacing) {
        pacestart = now;
        pacing = true;
    }
    long n = (long)((now - pacestart) / retraceperiod) + 1;
    sleepuntil(pacestart + n * retraceperiod);
}

void pace_sleep(unsigned ms) {
    sleepuntil(steadyclock::now() + std::chrono::milliseconds(ms));
}

void pace_reset(void) {
    pacing = false;
}

// The home directory is the host's own: nothing to copy anywhere.
void window_homechanged(void) {}
// A desktop user finds the picture in the home directory.
void window_offerfile(const char *) {}
// The data set is whole on the disk.
bool window_awaitdata(const char *) {
    return false;
}

// A desktop run: a program of its own, in a window it sizes, with the whole keyboard.
bool host_inpage(void) {
    return false;
}
bool host_touchonly(void) {
    return false;
}
const char *host_keptkeys(void) {
    return "";
}
bool host_datalater(const char *) {
    return false;
}
