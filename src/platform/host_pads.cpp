// The pads' steps, whatever brings a pad's events (SDL's controllers, host_padsdl.cpp; a script's
// lines; the Gamepad API in the web page): a pad's inputs (its buttons, the left stick standing
// in for the D-pad), the key byte a button presses by the map the engine gave for the pad, the
// same byte going up when the button does, a pad's coming and going with the byte a pulled-out
// pad presses in a match, and the presses kept for the engine. The bytes join the window's keys
// (host_livekey), or a script's, so the game, the recording and the playback see nothing but
// keys. No key byte is chosen here: every one comes from the engine.
#include <cstring>
#include <strings.h>

#include "platform/host_input.h"
#include "platform/host_internal.h"
#include "platform/host_script.h"

namespace {

const char *const buttonnames[pad_buttons] = {"a",     "b",      "x",      "y",  "back", "guide",
                                              "start", "lstick", "rstick", "lb", "rb",   "up",
                                              "down",  "left",   "right",  "lt", "rt"};

struct typepad {
    bool present = false;
    bool scripted = false;          // plugged in by a script's line: its bytes are the script's
    bool in[pads_inputs] = {};      // what each input holds
    int16_t gave[pad_buttons] = {}; // the key byte each held button pressed (0 none, -1 kept)
};

typepad pads[host_maxpads + 1]; // 1..4

// What each pad's buttons press, as the engine last gave it (nothing until it does), and the
// page's touch controls.
uint8_t padmap[host_maxpads + 1][pad_buttons];
uint8_t touchmap[touch_controls];

// The match, as the engine last told it.
bool playing = false, paused = false;
unsigned watched = 0;                // bit n: pad n is a player's of the match being played
uint8_t pausebyte = 0;               // what a pulled-out pad of the match presses (0: nothing)
bool missing[host_maxpads + 1] = {}; // the pad was pulled out during the match, not back yet
bool pausedbyunplug = false;         // a pulled-out pad paused the match
bool pauseseen = false;              // the match has shown that pause since
bool resumepending = false;          // the pads are back: the next press plays on

bool capturing = false;
int takenpad = 0, takenbutton = -1;

int lights[host_maxpads + 1] = {-1, -1, -1, -1, -1}; // the player each pad's LED shows
std::vector<uint8_t> later;                          // bytes for the next delivery point
std::vector<uint8_t> *scriptout = nullptr;           // where a script's pad puts its bytes now

void emit(const typepad &pad, uint8_t byte) {
    if (pad.scripted && scriptout != nullptr)
        scriptout->push_back(byte);
    else
        host_livekey(byte);
}

int numberof(const typepad &pad) {
    return (int)(&pad - pads);
}

// The key byte a press of button b of pad n gives now; 0 none.
int translate(int n, int b) {
    return padmap[n][b];
}

bool anymissing(void) {
    for (bool m : missing)
        if (m) return true;
    return false;
}

void record(const typepad &pad, int b, bool down) {
    typescriptevent e = {0, 0, script_pad};
    e.pad = (uint8_t)numberof(pad);
    e.button = (int8_t)b;
    e.padevent = down ? padevent_press : padevent_release;
    host_record(script_padtext(e));
}

void press(typepad &pad, int b) {
    if (capturing) {
        pad.gave[b] = -1;
        if (takenpad == 0) {
            takenpad = numberof(pad);
            takenbutton = b;
        }
        record(pad, b, true);
        return;
    }
    int k = translate(numberof(pad), b);
    pad.gave[b] = (int16_t)k;
    if (k > 0) emit(pad, (uint8_t)k);
}

void release(typepad &pad, int b) {
    int k = pad.gave[b];
    pad.gave[b] = 0;
    if (k > 0) emit(pad, (uint8_t)(k | 0x80));
    if (k == -1) record(pad, b, false);
}

// Whether button b is held, the stick standing in for the D-pad.
bool held(const typepad &pad, int b) {
    if (b >= pad_up && b <= pad_right && pad.in[pads_stickup + (b - pad_up)]) return true;
    return pad.in[b];
}

// Input i of the pad goes down or up; the buttons it changes press or let go.
void input(typepad &pad, int i, bool down) {
    int b = i >= pad_buttons ? pad_up + (i - pads_stickup) : i;
    bool before = held(pad, b);
    pad.in[i] = down;
    bool after = held(pad, b);
    if (!before && after) press(pad, b);
    if (before && !after) release(pad, b);
}

std::string padname(int n) {
    return "pad" + std::to_string(n);
}

// Pad n comes. With consequences, a pause the platform made for it waits for a press to end.
void plug(int n, bool consequences) {
    typepad &pad = pads[n];
    if (pad.present) return;
    pad.present = true;
    for (bool &i : pad.in) i = false;
    for (int16_t &g : pad.gave) g = 0;
    host_record("plugged " + padname(n));
    pads_light(n, lights[n]);
    missing[n] = false;
    if (consequences && pausedbyunplug && !anymissing()) resumepending = true;
}

// Pad n goes: what it held goes up. With consequences, a match its player plays pauses.
void unplug(int n, bool consequences) {
    typepad &pad = pads[n];
    if (!pad.present) return;
    for (int b = 0; b < pad_buttons; b++)
        if (pad.gave[b] != 0) {
            if (consequences)
                release(pad, b);
            else
                pad.gave[b] = 0; // what it let go of is in the recording
        }
    for (bool &i : pad.in) i = false;
    pad.present = false;
    host_record("unplugged " + padname(n));
    if (playing && (watched & (1u << n)) != 0) {
        missing[n] = true;
        resumepending = false;
        if (consequences && !paused && !pausedbyunplug && pausebyte != 0) {
            emit(pad, pausebyte);
            later.push_back((uint8_t)(pausebyte | 0x80));
            pausedbyunplug = true;
            pauseseen = false;
        }
    }
}

} // namespace

// ---- the parts of the platform ----

int pads_freenumber(void) {
    for (int n = 1; n <= host_maxpads; n++)
        if (!pads[n].present) return n;
    return 0;
}

void pads_plug(int n, bool scripted) {
    if (n < 1 || n > host_maxpads || pads[n].present) return;
    pads[n].scripted = scripted;
    plug(n, true);
}

void pads_unplug(int n) {
    if (n >= 1 && n <= host_maxpads) unplug(n, true);
}

void pads_input(int n, int i, bool down) {
    if (n < 1 || n > host_maxpads || i < 0 || i >= pads_inputs || !pads[n].present) return;
    if (pads[n].in[i] != down) input(pads[n], i, down);
}

bool pads_holds(int n, int i) {
    return n >= 1 && n <= host_maxpads && i >= 0 && i < pads_inputs && pads[n].in[i];
}

void pads_deliverypoint(bool live, std::vector<uint8_t> *out) {
    pads_seat(live);
    out->insert(out->end(), later.begin(), later.end());
    later.clear();
}

void pads_scripted(const typescriptevent &e, std::vector<uint8_t> *out) {
    if (e.pad < 1 || e.pad > host_maxpads) return;
    scriptout = out;
    typepad &pad = pads[e.pad];
    if (!pad.present) pad.scripted = true;
    if (e.padevent == padevent_plugged || e.padevent == padevent_unplugged || !pads_throughsdl(e)) {
        switch (e.padevent) {
        case padevent_press:
        case padevent_release:
            plug(e.pad, true);
            if (e.button >= 0 && e.button < pad_buttons)
                input(pad, e.button, e.padevent == padevent_press);
            break;
        case padevent_plug:
        case padevent_plugged:
            plug(e.pad, e.padevent == padevent_plug);
            break;
        case padevent_unplug:
        case padevent_unplugged:
            unplug(e.pad, e.padevent == padevent_unplug);
            break;
        }
    }
    scriptout = nullptr;
}

void pads_resume(uint8_t *byte) {
    if (!resumepending || *byte >= 0x80) return;
    *byte = pausebyte;
    later.push_back((uint8_t)(pausebyte | 0x80));
    resumepending = false;
    pausedbyunplug = false;
}

void pads_reset(void) {
    pads_close();
    for (typepad &p : pads) {
        p.present = p.scripted = false;
        for (bool &i : p.in) i = false;
        for (int16_t &g : p.gave) g = 0;
    }
    memset(padmap, 0, sizeof padmap);
    memset(touchmap, 0, sizeof touchmap);
    for (int &l : lights) l = -1;
    playing = paused = false;
    watched = 0;
    pausebyte = 0;
    for (bool &m : missing) m = false;
    pausedbyunplug = pauseseen = resumepending = false;
    capturing = false;
    takenpad = 0;
    later.clear();
}

// ---- the game's side ----

const char *host_padbuttonname(int button) {
    return button >= 0 && button < pad_buttons ? buttonnames[button] : nullptr;
}

int host_padbuttonfind(const char *name) {
    for (int b = 0; b < pad_buttons; b++)
        if (strcasecmp(name, buttonnames[b]) == 0) return b;
    return -1;
}

void host_setpadmap(int n, const uint8_t bytes[pad_buttons]) {
    if (n >= 1 && n <= host_maxpads) memcpy(padmap[n], bytes, sizeof padmap[n]);
}

void host_settouchmap(const uint8_t bytes[touch_controls]) {
    memcpy(touchmap, bytes, sizeof touchmap);
}

uint8_t pads_touchkey(int control) {
    return control >= 0 && control < touch_controls ? touchmap[control] : 0;
}

void host_setpadlight(int n, int player) {
    if (n < 1 || n > host_maxpads) return;
    lights[n] = player;
    pads_light(n, player);
}

void host_padmatch(bool nowplaying, bool nowpaused, unsigned nowwatched, uint8_t pause) {
    playing = nowplaying;
    paused = nowpaused;
    watched = nowwatched;
    pausebyte = pause;
    if (pausedbyunplug && paused) pauseseen = true;
    // Played on by the pause key, or the match is over: the pause is no longer the pads'.
    if (!playing || (pausedbyunplug && pauseseen && !paused)) {
        pausedbyunplug = pauseseen = resumepending = false;
        if (!playing)
            for (bool &m : missing) m = false;
    }
}

bool host_padmissing(int n) {
    return n >= 1 && n <= host_maxpads && missing[n];
}

bool host_padpresent(int n) {
    return n >= 1 && n <= host_maxpads && pads[n].present;
}

void host_padcapture(bool on) {
    capturing = on;
    takenpad = 0;
    takenbutton = -1;
}

int host_padtake(int *button) {
    int n = takenpad;
    if (button != nullptr) *button = takenbutton;
    takenpad = 0;
    takenbutton = -1;
    return n;
}
