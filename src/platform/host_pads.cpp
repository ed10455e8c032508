// The pads' steps, whatever brings a pad's events (SDL's controllers, host_padsdl.cpp; a script's
// lines; nothing at all in the web page): a pad's inputs (its buttons, the left stick standing in
// for the D-pad), the key byte a button presses by what the game told of the match (a player's
// key in a match, a menu key elsewhere), the same byte going up when the button does, a pad's
// coming and going with the pause a pulled-out pad brings, and the presses kept for the game.
// The bytes join the window's keys (host_livekey), or a script's, so the game, the recording and
// the playback see nothing but keys.
#include <cstring>
#include <strings.h>

#include "platform/host_input.h"
#include "platform/host_internal.h"
#include "platform/host_script.h"
#include "platform/scancode.h"

namespace {

// The scan codes (set 1) of the keys a pad stands in for outside a player's own keys.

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

// Every player's action starts without a button, until the settings give the layout.
struct typelayouts {
    int8_t button[2][11];
};
constexpr typelayouts nolayout(void) {
    typelayouts t{};
    for (auto &p : t.button)
        for (int8_t &b : p) b = -1;
    return t;
}
typelayouts layout = nolayout();
uint8_t keys[2][11];
int owner[2] = {1, 2};

// The match, as the game last told it.
bool playing = false, paused = false;
unsigned humans = 0;
bool missing[2] = {};        // the player's pad was pulled out during the match
bool pausedbyunplug = false; // the platform paused the match for a pulled-out pad
bool pauseseen = false;      // the game has shown that pause since
bool resumepending = false;  // the pads are back: the next press plays on

bool capturing = false;
int takenpad = 0, takenbutton = -1;

std::vector<uint8_t> later;                // bytes for the next delivery point
std::vector<uint8_t> *scriptout = nullptr; // where a script's pad puts its bytes now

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
    if (playing) {
        if (b == pad_start) return scan_p;
        if (b == pad_back) return scan_esc;
        for (int p = 0; p < 2; p++) {
            if (owner[p] != n || (humans & (1u << p)) == 0) continue;
            for (int a = 0; a < 11; a++)
                if (layout.button[p][a] == b && keys[p][a] != 0) return keys[p][a];
        }
        return 0;
    }
    switch (b) {
    case pad_up:
        return scan_up;
    case pad_down:
        return scan_down;
    case pad_left:
        return scan_left;
    case pad_right:
        return scan_right;
    case pad_a:
    case pad_start:
        return scan_enter;
    case pad_b:
    case pad_back:
        return scan_esc;
    default:
        return 0;
    }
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
    pads_light(n, owner[0] == n ? 0 : owner[1] == n ? 1 : -1);
    for (int p = 0; p < 2; p++)
        if (owner[p] == n) missing[p] = false;
    if (consequences && pausedbyunplug && !missing[0] && !missing[1]) resumepending = true;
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
    for (int p = 0; p < 2; p++) {
        if (owner[p] != n || !playing || (humans & (1u << p)) == 0) continue;
        missing[p] = true;
        resumepending = false;
        if (consequences && !paused && !pausedbyunplug) {
            emit(pad, scan_p);
            later.push_back(scan_p | 0x80);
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
    *byte = scan_p;
    later.push_back(scan_p | 0x80);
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
    layout = nolayout();
    memset(keys, 0, sizeof keys);
    owner[0] = 1;
    owner[1] = 2;
    playing = paused = false;
    humans = 0;
    missing[0] = missing[1] = false;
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

bool host_padbindable(int button) {
    return button >= 0 && button < pad_buttons && button != pad_back && button != pad_guide &&
           button != pad_start;
}

void host_setpadlayout(int p, const int8_t buttons[11]) {
    memcpy(layout.button[p & 1], buttons, sizeof layout.button[0]);
}

void host_padlayout(int p, int8_t buttons[11]) {
    memcpy(buttons, layout.button[p & 1], sizeof layout.button[0]);
}

void host_setpadkeys(int p, const uint8_t k[11]) {
    memcpy(keys[p & 1], k, sizeof keys[0]);
}

void host_setpadowners(int left, int right) {
    owner[0] = left >= 0 && left <= host_maxpads ? left : 0;
    owner[1] = right >= 0 && right <= host_maxpads ? right : 0;
    for (int n = 1; n <= host_maxpads; n++)
        pads_light(n, owner[0] == n ? 0 : owner[1] == n ? 1 : -1);
}

int host_padowner(int p) {
    return owner[p & 1];
}

void host_padmatch(bool nowplaying, bool nowpaused, unsigned nowhumans) {
    playing = nowplaying;
    paused = nowpaused;
    humans = nowhumans;
    if (pausedbyunplug && paused) pauseseen = true;
    // Played on by the pause key, or the match is over: the pause is no longer the platform's.
    if (!playing || (pausedbyunplug && pauseseen && !paused)) {
        pausedbyunplug = pauseseen = resumepending = false;
        if (!playing) missing[0] = missing[1] = false;
    }
}

uint8_t pads_playerkey(int p, int action) {
    return action >= 0 && action < 11 ? keys[p & 1][action] : 0;
}

bool pads_playing(int p) {
    return playing && (humans & (1u << (p & 1))) != 0;
}

bool host_padmissing(int p) {
    return missing[p & 1];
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
