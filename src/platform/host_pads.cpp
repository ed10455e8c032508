// Game controllers (SDL2's game-controller API) as the players' keys.
//
// A pad's journey: SDL reports a button or an axis of an opened controller; the pad's number
// (1..4) is found by its joystick instance; the input changes what the pad holds (the left
// stick counts as the D-pad, a trigger as a button past half-way); a button that goes down
// presses one key byte, chosen by what the game is doing (a player's key in a match, a menu key
// elsewhere), and the same byte goes up when the button does. The bytes join the window's keys
// (host_livekey), so the game, the recording and the playback see nothing but keys.
//
// A script's pad lines take the same steps: through an SDL virtual pad when SDL's pads are open
// (the window; headless with --pads), so the whole way from SDL's events is the one a real pad
// takes, and straight into the steps otherwise (headless needs no SDL).
#include <SDL.h>

#include <cstring>
#include <memory>
#include <strings.h>

#include "host.h"
#include "host_internal.h"
#include "host_script.h"
#include "host_sdlapi.h"

namespace {

// The scan codes (set 1) of the keys a pad stands in for outside a player's own keys.
constexpr uint8_t key_esc = 1, key_pause = 25, key_enter = 28, key_up = 72, key_left = 75,
                  key_right = 77, key_down = 80;

// A stick or a trigger counts as pressed past half-way and as let go below a quarter.
constexpr int axispress = 16384, axisrelease = 8192;

const char *const buttonnames[pad_buttons] = {"a",     "b",      "x",      "y",  "back", "guide",
                                              "start", "lstick", "rstick", "lb", "rb",   "up",
                                              "down",  "left",   "right",  "lt", "rt"};

struct controllercloser {
    void operator()(SDL_GameController *c) const { sdl.SDL_GameControllerClose(c); }
};
using controllerptr = std::unique_ptr<SDL_GameController, controllercloser>;

// What each input of a pad holds: its buttons, then the left stick's four directions (up, down,
// left, right), which count as the D-pad's.
constexpr int stick_up = pad_buttons, inputs = pad_buttons + 4;

struct typepad {
    bool present = false;
    bool scripted = false;          // plugged in by a script's line: its bytes are the script's
    controllerptr controller;       // its SDL controller, when it has one
    SDL_JoystickID instance = -1;   //
    bool in[inputs] = {};           // what each input holds
    int16_t gave[pad_buttons] = {}; // the key byte each held button pressed (0 none, -1 kept)
};

typepad pads[host_maxpads + 1]; // 1..4
// Real pads found while a script plays: they take a number once it is over.
std::vector<std::pair<SDL_JoystickID, controllerptr>> waiting;
bool sdlopen = false;
bool live = true; // pads other than a script's count (no script is playing)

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
        if (b == pad_start) return key_pause;
        if (b == pad_back) return key_esc;
        for (int p = 0; p < 2; p++) {
            if (owner[p] != n || (humans & (1u << p)) == 0) continue;
            for (int a = 0; a < 11; a++)
                if (layout.button[p][a] == b && keys[p][a] != 0) return keys[p][a];
        }
        return 0;
    }
    switch (b) {
    case pad_up:
        return key_up;
    case pad_down:
        return key_down;
    case pad_left:
        return key_left;
    case pad_right:
        return key_right;
    case pad_a:
    case pad_start:
        return key_enter;
    case pad_b:
    case pad_back:
        return key_esc;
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
    if (b >= pad_up && b <= pad_right && pad.in[stick_up + (b - pad_up)]) return true;
    return pad.in[b];
}

// Input i of the pad goes down or up; the buttons it changes press or let go.
void input(typepad &pad, int i, bool down) {
    int b = i >= pad_buttons ? pad_up + (i - stick_up) : i;
    bool before = held(pad, b);
    pad.in[i] = down;
    bool after = held(pad, b);
    if (!before && after) press(pad, b);
    if (before && !after) release(pad, b);
}

void light(const typepad &pad) {
    if (!pad.controller) return;
    int n = numberof(pad);
    int index = owner[0] == n ? 0 : owner[1] == n ? 1 : -1;
    sdl.SDL_GameControllerSetPlayerIndex(pad.controller.get(), index);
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
    light(pad);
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
            emit(pad, key_pause);
            later.push_back(key_pause | 0x80);
            pausedbyunplug = true;
            pauseseen = false;
        }
    }
}

int freenumber(void) {
    for (int n = 1; n <= host_maxpads; n++)
        if (!pads[n].present) return n;
    return 0;
}

typepad *padofinstance(SDL_JoystickID id) {
    for (int n = 1; n <= host_maxpads; n++)
        if (pads[n].controller && pads[n].instance == id) return &pads[n];
    return nullptr;
}

SDL_JoystickID instanceof (SDL_GameController * c) {
    return sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(c));
}

// An opened SDL controller takes pad number n.
void takenumber(int n, controllerptr controller, bool scripted) {
    typepad &pad = pads[n];
    pad.instance = instanceof (controller.get());
    pad.controller = std::move(controller);
    pad.scripted = scripted;
    plug(n, true);
}

// Real pads found while a script played take their numbers.
void seatwaiting(void) {
    while (!waiting.empty()) {
        int n = freenumber();
        if (n == 0) return;
        controllerptr c = std::move(waiting.front().second);
        waiting.erase(waiting.begin());
        takenumber(n, std::move(c), false);
    }
}

void deviceadded(int index) {
    controllerptr c(sdl.SDL_GameControllerOpen(index));
    if (!c) return;
    SDL_JoystickID id = instanceof (c.get());
    if (padofinstance(id) != nullptr) return; // a script's virtual pad, already seated
    for (const auto &w : waiting)
        if (w.first == id) return;
    int n = live ? freenumber() : 0;
    if (n == 0)
        waiting.emplace_back(id, std::move(c));
    else
        takenumber(n, std::move(c), false);
}

void deviceremoved(SDL_JoystickID id) {
    for (size_t k = 0; k < waiting.size(); k++)
        if (waiting[k].first == id) {
            waiting.erase(waiting.begin() + (long)k);
            return;
        }
    typepad *pad = padofinstance(id);
    if (pad == nullptr) return;
    unplug(numberof(*pad), true);
    pad->controller.reset();
    pad->instance = -1;
}

void axis(typepad &pad, int which, int value) {
    auto update = [&](int i, bool beyond, bool within) {
        if (!pad.in[i] && beyond) input(pad, i, true);
        if (pad.in[i] && within) input(pad, i, false);
    };
    switch (which) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        update(stick_up + 2, value<-axispress, value> - axisrelease);
        update(stick_up + 3, value > axispress, value < axisrelease);
        break;
    case SDL_CONTROLLER_AXIS_LEFTY:
        update(stick_up + 0, value<-axispress, value> - axisrelease);
        update(stick_up + 1, value > axispress, value < axisrelease);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        update(pad_lt, value > axispress, value < axisrelease);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        update(pad_rt, value > axispress, value < axisrelease);
        break;
    default:
        break;
    }
}

// ---- a script's pads as SDL virtual pads ----

// The SDL device index of an instance; -1 when it is gone.
int indexof(SDL_JoystickID id) {
    int count = sdl.SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        if (sdl.SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// Takes the SDL events that setting a virtual pad brought.
void pumpnow(void) {
    if (host_isheadless())
        pads_pump();
    else
        window_pump();
}

bool attachvirtual(int n) {
    SDL_VirtualJoystickDesc desc = pads_virtualdesc();
    int index = sdl.SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    controllerptr c(sdl.SDL_GameControllerOpen(index));
    if (!c) {
        sdl.SDL_JoystickDetachVirtual(index);
        return false;
    }
    takenumber(n, std::move(c), true);
    pumpnow(); // its arrival: already seated
    return true;
}

// A script's line for pad n through its virtual pad; false when it has none to go through.
bool throughvirtual(const typescriptevent &e) {
    typepad &pad = pads[e.pad];
    if (!pad.controller && (pad.present || e.padevent == padevent_unplug ||
                            e.padevent == padevent_release || !attachvirtual(e.pad)))
        return false;
    if (e.padevent == padevent_plug) return true;
    SDL_Joystick *j = sdl.SDL_GameControllerGetJoystick(pad.controller.get());
    if (e.padevent == padevent_unplug) {
        int index = indexof(pad.instance);
        if (index < 0 || sdl.SDL_JoystickDetachVirtual(index) != 0) return false;
    } else if (e.button == pad_lt || e.button == pad_rt) {
        sdl.SDL_JoystickSetVirtualAxis(
            j,
            e.button == pad_lt ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
            e.padevent == padevent_press ? SDL_JOYSTICK_AXIS_MAX : SDL_JOYSTICK_AXIS_MIN);
    } else {
        sdl.SDL_JoystickSetVirtualButton(j, e.button, e.padevent == padevent_press ? 1 : 0);
    }
    pumpnow();
    return true;
}

} // namespace

// ---- the parts of the platform ----

SDL_VirtualJoystickDesc pads_virtualdesc(void) {
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // A game controller: SDL gives it the standard mapping, buttons and axes in SDL's order.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.name = "Spellstack virtual pad";
    return desc;
}

bool pads_open(void) {
    if (sdlopen) return true;
    const char *why;
    if (!sdl_load(&why)) {
        fprintf(stderr, "spellstack: no pads: %s\n", why);
        return false;
    }
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A pad plays on whichever window has the keyboard (and headless there is none).
    sdl.SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl.SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        fprintf(stderr, "spellstack: no pads: %s\n", sdl.SDL_GetError());
        return false;
    }
    sdlopen = true;
    return true;
}

void pads_close(void) {
    if (!sdlopen) return;
    for (typepad &p : pads) {
        p.controller.reset();
        p.instance = -1;
    }
    waiting.clear();
    sdl.SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdlopen = false;
}

void pads_sdlevent(const SDL_Event &e) {
    if (!sdlopen) return;
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        deviceadded(e.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        deviceremoved(e.cdevice.which);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (typepad *pad = padofinstance(e.cbutton.which))
            if (e.cbutton.button < pad_lt)
                input(*pad, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (typepad *pad = padofinstance(e.caxis.which)) axis(*pad, e.caxis.axis, e.caxis.value);
        break;
    default:
        break;
    }
}

void pads_pump(void) {
    if (!sdlopen) return;
    SDL_Event e;
    while (sdl.SDL_PollEvent(&e)) pads_sdlevent(e);
}

void pads_deliverypoint(bool livenow, std::vector<uint8_t> *out) {
    live = livenow;
    if (live) seatwaiting();
    out->insert(out->end(), later.begin(), later.end());
    later.clear();
}

void pads_scripted(const typescriptevent &e, std::vector<uint8_t> *out) {
    if (e.pad < 1 || e.pad > host_maxpads) return;
    scriptout = out;
    typepad &pad = pads[e.pad];
    if (!pad.present) pad.scripted = true;
    if (!sdlopen || e.padevent == padevent_plugged || e.padevent == padevent_unplugged ||
        !throughvirtual(e)) {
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

bool pads_resume(uint8_t *byte) {
    if (!resumepending || *byte >= 0x80) return true;
    *byte = key_pause;
    later.push_back(key_pause | 0x80);
    resumepending = false;
    pausedbyunplug = false;
    return true;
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
    live = true;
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
    for (const typepad &p : pads) light(p);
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
