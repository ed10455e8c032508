// The web page's pads: the Gamepad API's gamepads of the standard mapping, seated as pad numbers
// when the page hears of them (gamepadconnected, gamepaddisconnected) and read at every
// delivery point (navigator.getGamepads()); their buttons, left stick and triggers go into the
// pads' steps (host_pads.cpp) as SDL's controllers do natively (host_padsdl.cpp). Its
// JavaScript half is Module.spellstackWeb.pads in web/backend.js.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/host_internal.h"

// clang-format off
// The next gamepad that came (its index * 2 + 1) or went (* 2); -1 when none.
EM_JS(int, webpads_nextevent, (void), { return Module.spellstackWeb.pads.nextevent(); });
// Takes the gamepads' state now, for the delivery point of `frame`.
EM_JS(void, webpads_poll, (int frame), { Module.spellstackWeb.pads.poll(frame); });
// Gamepad `index`'s seventeen buttons (0..1000) and left stick (x, y: -1000..1000) as polled
// into state; false when it is not there or not of the standard mapping.
EM_JS(int, webpads_state, (int index, int16_t *state), {
    return Module.spellstackWeb.pads.state(index, state);
});
// clang-format on

namespace {

constexpr int buttons = 17;
// The standard mapping's buttons, in its order.
constexpr int8_t standard[buttons] = {pad_a,  pad_b,    pad_x,    pad_y,     pad_lb,     pad_rb,
                                      pad_lt, pad_rt,   pad_back, pad_start, pad_lstick, pad_rstick,
                                      pad_up, pad_down, pad_left, pad_right, pad_guide};
// A stick or an analogue button counts as pressed past half-way and as let go below a quarter,
// as natively.
constexpr int press = 500, release = 250;

int seats[host_maxpads + 1] = {-1, -1, -1, -1, -1}; // the gamepad index at each pad number
std::vector<int> waiting;                           // gamepads come while a script played
bool padsopen = false;
bool live = true;

int seatof(int index) {
    for (int n = 1; n <= host_maxpads; n++)
        if (seats[n] == index) return n;
    return 0;
}

void seat(int n, int index) {
    seats[n] = index;
    pads_plug(n, false);
}

void came(int index) {
    if (seatof(index) != 0 || std::find(waiting.begin(), waiting.end(), index) != waiting.end())
        return;
    int n = live ? pads_freenumber() : 0;
    if (n == 0)
        waiting.push_back(index);
    else
        seat(n, index);
}

void went(int index) {
    auto w = std::find(waiting.begin(), waiting.end(), index);
    if (w != waiting.end()) {
        waiting.erase(w);
        return;
    }
    int n = seatof(index);
    if (n == 0) return;
    pads_unplug(n);
    seats[n] = -1;
}

// Input i of pad n from a reading: held beyond the press mark, let go within the release mark.
void reading(int n, int i, int value) {
    if (!pads_holds(n, i) && value > press) pads_input(n, i, true);
    if (pads_holds(n, i) && value < release) pads_input(n, i, false);
}

void apply(int n, const int16_t *state) {
    for (int b = 0; b < buttons; b++) reading(n, standard[b], state[b]);
    const int x = state[buttons], y = state[buttons + 1]; // y: negative is up
    reading(n, pads_stickup + 0, -y);
    reading(n, pads_stickup + 1, y);
    reading(n, pads_stickup + 2, -x);
    reading(n, pads_stickup + 3, x);
}

} // namespace

bool pads_open(void) {
    padsopen = true;
    return true;
}

void pads_close(void) {
    for (int &s : seats) s = -1;
    waiting.clear();
    padsopen = false;
    live = true;
}

// At every delivery point (the page's window_pump): first what the page has heard of gamepads
// coming and going, then every seated one's buttons and stick.
void pads_pump(void) {
    if (!padsopen) return;
    webpads_poll((int)host_framecount());
    for (int e; (e = webpads_nextevent()) != -1;) {
        if (e & 1)
            came(e >> 1);
        else
            went(e >> 1);
    }
    int16_t state[buttons + 2];
    for (int n = 1; n <= host_maxpads; n++)
        if (seats[n] >= 0 && webpads_state(seats[n], state)) apply(n, state);
}

void pads_seat(bool livenow) {
    live = livenow;
    while (live && !waiting.empty()) {
        int n = pads_freenumber();
        if (n == 0) return;
        int index = waiting.front();
        waiting.erase(waiting.begin());
        seat(n, index);
    }
}

// A gamepad of the page has no player light.
void pads_light(int, int) {}

// A script's pad lines go straight to the steps.
bool pads_throughsdl(const typescriptevent &) {
    return false;
}
