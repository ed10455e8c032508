// The web page's backend (the WebAssembly build): the 320 x 200 frame through the DAC into a
// canvas, the keyboard by KeyboardEvent.code, the pacing by the display's frames, the home
// directory kept in the browser's storage and the data set's second part. Its JavaScript half
// is web/backend.js; the EM_JS functions below are the calls across. The sound is
// host_webaudio.cpp's, the pads host_padweb.cpp's. The game's blocking loops (retrace waits,
// delays, waits for a key) give the browser its turn through Asyncify: the wasm stack is
// unwound at a wait for the next display frame or a timeout and rewound when it comes.
//
// Pacing. The display's frames (requestAnimationFrame) come at its refresh rate, usually 60 Hz;
// each frame's time goes into an account of ticks owed, and a retrace wait returns at once while
// a whole 1/70 s is owed, else the page waits for the next display frame. At 60 Hz seven ticks
// fall into six display frames: five frames show one tick, the sixth two. Judder stays at that
// least possible step because (1) each frame's time is snapped to a whole number of display
// periods (learnt from the frames themselves), so the jitter of the timestamps never moves a
// tick from one frame to the next, and (2) the account starts half a display frame ahead, so
// the 70 Hz grid's steps fall between the display's frames, never on one, where rounding could
// flip a tick back and forth. A frame much later than the display's period (a hidden tab, a
// stall) never makes the game race to catch up: no more than four ticks are ever owed, as a
// slow frame on the VGA missed retraces.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/host_display.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/host_internal.h"
#include "platform/host_keys.h"
#include "platform/host_scale.h"

// clang-format off
EM_JS(void, web_open, (int aspect, int integer), { Module.spellstackWeb.open(aspect, integer); });
EM_JS(void, web_mapkey, (const char *browser, int usage), {
    Module.spellstackWeb.mapkey(UTF8ToString(browser), usage);
});
EM_JS(void, web_reshape, (int aspect, int integer), {
    Module.spellstackWeb.reshape(aspect, integer);
});
EM_JS(void, web_draw, (const uint8_t *rgba), { Module.spellstackWeb.draw(rgba); });
EM_JS(int, web_nextkey, (void), { return Module.spellstackWeb.nextkey(); });
EM_ASYNC_JS(double, web_nextframe, (int ticks), {
    return await Module.spellstackWeb.nextframe(ticks);
});
EM_ASYNC_JS(void, web_sleep, (int ms), { await Module.spellstackWeb.sleep(ms); });
EM_JS(void, web_sync, (void), { Module.spellstackWeb.sync(); });
EM_JS(void, web_offer, (const char *path, const char *name), {
    Module.spellstackWeb.offer(UTF8ToString(path), UTF8ToString(name));
});
EM_JS(int, web_datapending, (const char *dosname), {
    return Module.spellstackWeb.datapending(UTF8ToString(dosname));
});
EM_ASYNC_JS(void, web_awaitdata, (const char *dosname), {
    await Module.spellstackWeb.awaitdata(UTF8ToString(dosname));
});
EM_JS(int, web_touchonly, (void), { return Module.spellstackWeb.touchonly() ? 1 : 0; });
// clang-format on

// What web/backend.js queues when the page loses the keyboard, and from where it queues the
// touch controls' presses (touchbase + control * 4 + 0 down, 2 up).
static const int focuslost = -2;
static const int touchbase = 100000;

static bool windowopen = false;
static uint8_t rgba[64000 * 4];
static struct {
    uint8_t screen[64000];
    uint8_t dac[256][3];
} shown; // the frame last shown, until it is drawn
static bool drawpending = false;
static typewindowkeys keys; // the keys on their way to the game
static bool homedirty = false;

// ---- the canvas and the keyboard ----

bool window_open(const typewindowoptions *o) {
    if (windowopen) return true;
    size_t n;
    const typekeyposition *positions = keys_table(&n);
    for (size_t i = 0; i < n; i++) web_mapkey(positions[i].browser, positions[i].usage);
    webdata_reset();
    web_open(o->aspect, o->integer);
    windowopen = true;
    return true;
}

static void flush(void) {
    if (!drawpending) return;
    drawpending = false;
    uint8_t pal[256][4];
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++) pal[i][c] = dac_to8(shown.dac[i][c]);
        pal[i][3] = 255;
    }
    for (int p = 0; p < 64000; p++) memcpy(rgba + 4 * p, pal[shown.screen[p]], 4);
    web_draw(rgba);
}

// What was saved since the last delivery point goes to the browser's storage.
static void storehome(void) {
    if (!homedirty) return;
    homedirty = false;
    web_sync();
}

// The page's size is the browser's: of the window's settings only the picture's shape counts.
void window_apply(const typewindowoptions *o) {
    if (windowopen) web_reshape(o->aspect, o->integer);
}

bool window_isfullscreen(void) {
    return false;
}

void window_close(void) {
    storehome();
    if (!windowopen) return;
    flush();
    windowopen = false;
}

void window_show(const uint8_t *screen, const uint8_t (*dac)[3]) {
    // Drawn when the page next gets its turn: of two ticks in one display frame only the
    // second is seen, so only that one is turned into colours.
    memcpy(shown.screen, screen, sizeof shown.screen);
    memcpy(shown.dac, dac, sizeof shown.dac);
    drawpending = true;
}

static uint32_t nowms(void) {
    return (uint32_t)emscripten_get_now();
}

static void sendkeys(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) host_livekey(b);
}

// ---- the touch controls ----

// The scan code a touch control presses now (the engine's map: in a match the keys of the player
// at the controls, as that player's pad would; elsewhere the menus' keys).
static uint8_t touchkey(int control) {
    return pads_touchkey(control);
}

// The keyboard's key (its USB usage) that stands for a scan code; 0 none.
static int usageof(uint8_t code) {
    size_t n;
    const typekeyposition *positions = keys_table(&n);
    for (size_t i = 0; i < n; i++)
        if (positions[i].code == code) return positions[i].usage;
    return 0;
}

static int touchheld[touch_controls]; // the usage each held control pressed; 0: not held

// A touch control went down or up: the key it stands for, through the keyboard's steps, so
// that the game, the recording and a replay see nothing but that key.
static void touch(int control, bool down, std::vector<uint8_t> *bytes) {
    if (control < 0 || control >= touch_controls) return;
    int usage = down ? usageof(touchkey(control)) : touchheld[control];
    if (down && touchheld[control] != 0) return; // held already (a second finger)
    touchheld[control] = down ? usage : 0;
    if (usage == 0) return;
    keys_event(&keys, usage, window_scancode(usage), down ? keys_down : keys_up, nowms(), bytes);
}

// The page's key events through the same steps as the native window's: keys of one code are
// one key, Alt+Enter never reaches the game, and focus loss lets every key go, so that none
// sticks while another window has the keyboard.
void window_pump(void) {
    std::vector<uint8_t> bytes;
    for (int k; (k = web_nextkey()) != -1;) {
        if (k == focuslost) {
            keys_releaseall(&keys, &bytes);
            for (int &held : touchheld) held = 0;
            continue;
        }
        if (k >= touchbase) {
            touch((k - touchbase) / 4, (k - touchbase) % 4 == 0, &bytes);
            continue;
        }
        const keyaction actions[3] = {keys_down, keys_repeat, keys_up};
        int usage = k / 4;
        // The page itself toggles fullscreen on Alt+Enter, inside the key's event.
        keys_event(&keys, usage, window_scancode(usage), actions[k % 4 % 3], nowms(), &bytes);
    }
    keys_wait(&keys, nowms(), &bytes);
    sendkeys(bytes);
    pads_pump();
    storehome();
}

// ---- pacing ----

static const double tickms = 1000.0 / 70;
static const double maxowed = 4 * tickms;
static double owed = 0;       // display time not yet turned into ticks, in ms
static double lastframe = -1; // the last display frame's timestamp; < 0: none yet
static double period = 0;     // the display's frame period as learnt; 0: not yet
static int ticks = 0;         // ticks run since the last display frame
static double sleepdue = -1;  // when the delays since the last retrace wait are due to end

// Takes the time of the display frame at t into the account.
static void account(double t) {
    if (lastframe < 0) { // the first frame, or the first after a delay: one tick now
        lastframe = t;
        owed = tickms + (period > 0 ? period : 1000.0 / 60) / 2;
        return;
    }
    double dt = t - lastframe;
    lastframe = t;
    if (dt > 0 && dt < 100) { // learn the period from frames near it (or the first one)
        if (period == 0)
            period = dt;
        else if (dt < period * 1.5 && dt > period * 0.5)
            period += (dt - period) / 16;
    }
    if (period > 0) {
        double whole = std::round(dt / period);
        if (whole >= 1 && std::fabs(dt - whole * period) < 1.5) dt = whole * period;
    }
    owed = std::min(owed + std::max(dt, 0.0), maxowed);
}

void pace_retrace(void) {
    sleepdue = -1;
    webaudio_retrace();
    while (owed < tickms) {
        flush();
        account(web_nextframe(ticks));
        ticks = 0;
        window_pump();
    }
    owed -= tickms;
    ticks++;
}

// Delays back to back (a wait for a key, 5 ms at a time) keep to a clock of their own: each one
// ends `ms` after the one before it was due to end, so that a browser's late timer is made up
// by the next, and the delays pass in the page as fast as in the game's virtual time (and its
// sound, host_webaudio.cpp).
void pace_sleep(unsigned ms) {
    flush();
    ms = std::min(ms, 1000000u);
    const double now = emscripten_get_now();
    const double start = sleepdue >= 0 && now - sleepdue < 50 ? sleepdue : now;
    sleepdue = start + ms;
    webaudio_sleeping(ms, start);
    web_sleep((int)std::max(0.0, std::round(sleepdue - now)));
    webaudio_sleeping(0, 0);
    window_pump();
    // A delay is no retrace time: the account starts afresh at the next display frame, as the
    // window's grid drops the retraces a delay passed.
    lastframe = -1;
    owed = 0;
}

void pace_reset(void) {
    sleepdue = -1;
    lastframe = -1;
    owed = 0;
    ticks = 0;
}

// ---- files ----

void window_homechanged(void) {
    // Copied at the next delivery point, when a file opened for writing has been written too.
    homedirty = true;
}

// The data set after the first frame comes file by file (host_webdata.cpp); a file of it opened
// before it has come waits for it, as a slow frame does.
bool window_awaitdata(const char *dosname) {
    if (!web_datapending(dosname)) return false;
    flush();
    web_awaitdata(dosname);
    pace_reset(); // no retrace time passed: the next display frame starts the account afresh
    return true;
}

void window_offerfile(const char *dosname) {
    const char *path = host_resolve(dosname);
    if (path[0] == '\0') return;
    const char *name = strrchr(path, '/');
    web_offer(path, name != nullptr ? name + 1 : path);
}

bool host_datalater(const char *dosname) {
    return web_datapending(dosname) != 0;
}

// ---- the page's questions ----

bool host_inpage(void) {
    return true;
}

bool host_touchonly(void) {
    return web_touchonly() != 0;
}

const char *host_keptkeys(void) {
    return "Browser's own: F5 F11 Ctrl+W/T/N";
}
