// The pads from SDL2's game-controller API: controllers found at start and plugged in or out
// while the game runs, each seated as a pad number; their buttons, left stick and triggers into
// the pads' steps (host_pads.cpp); each pad's player LED. A script's pad lines become SDL
// virtual controllers here, so they take the whole way from SDL's events a real pad takes.
#include <SDL.h>

#include <cstring>
#include <memory>

#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/host_internal.h"
#include "platform/host_script.h"
#include "platform/host_sdlapi.h"

namespace {

// A stick or a trigger counts as pressed past half-way and as let go below a quarter.
constexpr int axispress = 16384, axisrelease = 8192;

struct controllercloser {
    void operator()(SDL_GameController *c) const { sdl.SDL_GameControllerClose(c); }
};
using controllerptr = std::unique_ptr<SDL_GameController, controllercloser>;

struct typeseat {
    controllerptr controller; // the controller seated at the pad number, when it has one
    SDL_JoystickID instance = -1;
};

typeseat seats[host_maxpads + 1]; // 1..4
// Real pads found while a script plays: they take a number once it is over.
std::vector<std::pair<SDL_JoystickID, controllerptr>> waiting;
bool sdlopen = false;
bool live = true; // pads other than a script's count (no script is playing)

int seatofinstance(SDL_JoystickID id) {
    for (int n = 1; n <= host_maxpads; n++)
        if (seats[n].controller && seats[n].instance == id) return n;
    return 0;
}

SDL_JoystickID instanceof (SDL_GameController * c) {
    return sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(c));
}

// An opened controller takes pad number n.
void seat(int n, controllerptr controller, bool scripted) {
    seats[n].instance = instanceof (controller.get());
    seats[n].controller = std::move(controller);
    pads_plug(n, scripted);
}

void deviceadded(int index) {
    controllerptr c(sdl.SDL_GameControllerOpen(index));
    if (!c) return;
    SDL_JoystickID id = instanceof (c.get());
    if (seatofinstance(id) != 0) return; // a script's virtual pad, already seated
    for (const auto &w : waiting)
        if (w.first == id) return;
    int n = live ? pads_freenumber() : 0;
    if (n == 0)
        waiting.emplace_back(id, std::move(c));
    else
        seat(n, std::move(c), false);
}

void deviceremoved(SDL_JoystickID id) {
    for (size_t k = 0; k < waiting.size(); k++)
        if (waiting[k].first == id) {
            waiting.erase(waiting.begin() + (long)k);
            return;
        }
    int n = seatofinstance(id);
    if (n == 0) return;
    pads_unplug(n);
    seats[n].controller.reset();
    seats[n].instance = -1;
}

// Input i of pad n from an axis: held beyond the press mark, let go within the release mark.
void axisinput(int n, int i, bool beyond, bool within) {
    if (!pads_holds(n, i) && beyond) pads_input(n, i, true);
    if (pads_holds(n, i) && within) pads_input(n, i, false);
}

void axis(int n, int which, int value) {
    const bool low = value<-axispress, high = value> axispress;
    const bool notlow = value > -axisrelease, nothigh = value < axisrelease;
    switch (which) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        axisinput(n, pads_stickup + 2, low, notlow);
        axisinput(n, pads_stickup + 3, high, nothigh);
        break;
    case SDL_CONTROLLER_AXIS_LEFTY: // negative is up
        axisinput(n, pads_stickup + 0, low, notlow);
        axisinput(n, pads_stickup + 1, high, nothigh);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        axisinput(n, pad_lt, high, nothigh);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        axisinput(n, pad_rt, high, nothigh);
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
    seat(n, std::move(c), true);
    pumpnow(); // its arrival: already seated
    return true;
}

} // namespace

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
    for (typeseat &s : seats) {
        s.controller.reset();
        s.instance = -1;
    }
    waiting.clear();
    sdl.SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdlopen = false;
    live = true;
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
        // SDL's buttons A to D-pad right are the pads' first fifteen, in the same order.
        if (e.cbutton.button < pad_lt)
            pads_input(seatofinstance(e.cbutton.which), e.cbutton.button,
                       e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_CONTROLLERAXISMOTION:
        axis(seatofinstance(e.caxis.which), e.caxis.axis, e.caxis.value);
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

void pads_seat(bool livenow) {
    live = livenow;
    while (live && !waiting.empty()) {
        int n = pads_freenumber();
        if (n == 0) return;
        controllerptr c = std::move(waiting.front().second);
        waiting.erase(waiting.begin());
        seat(n, std::move(c), false);
    }
}

void pads_light(int n, int player) {
    if (n >= 1 && n <= host_maxpads && seats[n].controller)
        sdl.SDL_GameControllerSetPlayerIndex(seats[n].controller.get(), player);
}

bool pads_throughsdl(const typescriptevent &e) {
    if (!sdlopen) return false;
    typeseat &s = seats[e.pad];
    if (!s.controller && (host_padpresent(e.pad) || e.padevent == padevent_unplug ||
                          e.padevent == padevent_release || !attachvirtual(e.pad)))
        return false;
    if (e.padevent == padevent_plug) return true;
    SDL_Joystick *j = sdl.SDL_GameControllerGetJoystick(s.controller.get());
    if (e.padevent == padevent_unplug) {
        int index = indexof(s.instance);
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
