#include "engine/gamepads.h"

#include <cstring>

#include "engine/keyboard.h"
#include "platform/host_input.h"
#include "platform/host_time.h"
#include "platform/scancode.h"

namespace {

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

// The match, as the keyboard was last told.
bool playing = false, paused = false;
unsigned humans = 0;

// What each pad's buttons press now: in a match, Start pauses, Back leaves and a player's buttons
// press its keys (the left player's first, where both would have one); elsewhere the menus'.
void handdown(void) {
    for (int n = 1; n <= host_maxpads; n++) {
        uint8_t map[pad_buttons] = {};
        if (playing) {
            for (int p = 1; p >= 0; p--) {
                if (owner[p] != n || (humans & (1u << p)) == 0) continue;
                for (int a = 10; a >= 0; a--) {
                    const int8_t b = layout.button[p][a];
                    if (b >= 0 && b < pad_buttons && keys[p][a] != 0) map[b] = keys[p][a];
                }
            }
            map[pad_start] = scan_p;
            map[pad_back] = scan_esc;
        } else {
            map[pad_up] = scan_up;
            map[pad_down] = scan_down;
            map[pad_left] = scan_left;
            map[pad_right] = scan_right;
            map[pad_a] = map[pad_start] = scan_enter;
            map[pad_b] = map[pad_back] = scan_esc;
        }
        host_setpadmap(n, map);
    }
    // The page's touch controls: the first player at the controls of a match, as a pad of theirs
    // with the actions in the order of the controls; elsewhere the menus.
    uint8_t touch[touch_controls] = {};
    int at = playing ? ((humans & 1) != 0 ? 0 : (humans & 2) != 0 ? 1 : -1) : -1;
    if (at >= 0) {
        // Each control's action among a player's eleven keys (right, left, rotate up, rotate
        // down, down, fall, spells 1..5).
        static const int8_t action[touch_pause] = {1, 0, 2, 4, 2, 3, 5, 6, 7, 8, 9, 10};
        for (int c = 0; c < touch_pause; c++) touch[c] = keys[at][action[c]];
        touch[touch_pause] = scan_p;
        touch[touch_ok] = scan_enter;
        touch[touch_back] = scan_esc;
    } else {
        touch[touch_left] = scan_left;
        touch[touch_right] = scan_right;
        touch[touch_up] = touch[touch_turnup] = scan_up;
        touch[touch_down] = touch[touch_turndown] = scan_down;
        touch[touch_ok] = touch[touch_drop] = scan_enter;
        touch[touch_back] = scan_esc;
    }
    host_settouchmap(touch);
    unsigned watched = 0;
    for (int p = 0; p < 2; p++)
        if ((humans & (1u << p)) != 0 && owner[p] >= 1 && owner[p] <= host_maxpads)
            watched |= 1u << owner[p];
    host_padmatch(playing, paused, watched, scan_p);
}

} // namespace

void gamepad_start(void) {
    handdown();
}

void gamepad_setlayout(int p, const int8_t buttons[11]) {
    memcpy(layout.button[p & 1], buttons, sizeof layout.button[0]);
    handdown();
}

void gamepad_layout(int p, int8_t buttons[11]) {
    memcpy(buttons, layout.button[p & 1], sizeof layout.button[0]);
}

void gamepad_setowners(int left, int right) {
    owner[0] = left >= 0 && left <= host_maxpads ? left : 0;
    owner[1] = right >= 0 && right <= host_maxpads ? right : 0;
    for (int n = 1; n <= host_maxpads; n++)
        host_setpadlight(n, owner[0] == n ? 0 : owner[1] == n ? 1 : -1);
    handdown();
}

int gamepad_owner(int p) {
    return owner[p & 1];
}

bool gamepad_bindable(int button) {
    return button >= 0 && button < pad_buttons && button != pad_back && button != pad_guide &&
           button != pad_start;
}

bool gamepad_missing(int p) {
    return (humans & (1u << (p & 1))) != 0 && host_padmissing(owner[p & 1]);
}

void gamepad_setkeys(int p, const uint8_t k[11]) {
    memcpy(keys[p & 1], k, sizeof keys[0]);
    handdown();
}

void gamepad_setmatch(bool nowplaying, bool nowpaused, unsigned nowhumans) {
    playing = nowplaying;
    paused = nowpaused;
    humans = nowhumans;
    handdown();
}

uint8_t gamepad_getch(int8_t *button) {
    uint8_t last = keyboard.lastkeypressed;
    host_padcapture(true);
    int b = -1;
    while (keyboard.lastkeypressed == last && host_padtake(&b) == 0) {
        host_awaitkey();
        host_delay(5);
    }
    host_padcapture(false);
    *button = (int8_t)b;
    return keyboard.lastkeypressed == last ? 0 : keyboard.lastkeypressed;
}
