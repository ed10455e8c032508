#include "front/controls.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/format.h"
#include "engine/guifiles.h"
#include "engine/gamepads.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/board.h"
#include "game/config.h"
#include "game/signs.h"
#include "platform/host_input.h"
#include "platform/scancode.h"

namespace {

// A pad button as the controls screen shows it: "pad A", "pad LB", "pad up".
void padbuttontext(int8_t button, char *text, size_t size) {
    const char *name = host_padbuttonname(button);
    if (name == nullptr) {
        snprintf(text, size, "%s", "");
        return;
    }
    char shown[16];
    size_t n = 0;
    for (; name[n] != 0 && n + 1 < sizeof shown; n++)
        shown[n] = strlen(name) <= 2 ? (char)toupper((unsigned char)name[n]) : name[n];
    shown[n] = 0;
    snprintf(text, size, "pad %s", shown);
}

// Action a of player p takes pad button b; the action that had b takes a's old button, so a
// button does one thing. Back, Guide and Start bind nothing.
void bindpadbutton(int16_t p, int a, int8_t b) {
    if (!gamepad_bindable(b)) return;
    int8_t layout[11];
    gamepad_layout(p, layout);
    for (int8_t &other : layout)
        if (other == b) other = layout[a];
    layout[a] = b;
    gamepad_setlayout(p, layout);
}

// One frame of player p's controls screen, each action's key and pad button beside it; the
// entry `waiting` (else -1) shows that the screen waits for its key or button.
void controlsframe(int16_t p, const typemenu *menu, uint8_t *const keys[11], int16_t waiting) {
    cls(black, backbuffer);
    drawcomponents(backbuffer);
    int8_t layout[11];
    gamepad_layout(p, layout);
    for (int16_t k = 0; menu != nullptr && k < menu->noofchoices && k < 11; k++)
        if (menu->choice[k] != nullptr && k != waiting) {
            myprintf(30, menu->choice[k]->y, 0, backbuffer, "%s", config_keyname(*keys[k]));
            char pad[24];
            padbuttontext(layout[k], pad, sizeof pad);
            myprintf(215, menu->choice[k]->y, 0, backbuffer, "%s", pad);
        }
    signs_drawcontrols(p, menu, waiting, backbuffer);
    wait_vretrais();
    flipscreen(backbuffer, SCREEN);
}

} // namespace

void definekeys(int16_t p) {
    uint8_t *keys[11]; // in the order of the menu's choices
    player_keys(&player[p & 1], keys);
    openpcx("images\\main_plt.pcx", background);
    guistat held = gui_hold();
    typemenu *menu = loadmenu(nullptr, "images\\menus\\controls.ini", 11);
    if (menu != nullptr) menu_move(menu, 0, signs_controlsdown, 0, 0); // under the title
    loadfonts();
    loadconfig();

    bool running = true;
    while (running) {
        updatecomponents();
        int16_t c = menu != nullptr ? menu->currentchoice : 0;
        if (key_pressed(scan_enter) && c >= 0 && c < 11) {
            sound_play(sfx_menuchoose, 0);
            controlsframe(p, menu, keys, c); // what the screen shows while it waits
            // A key goes to "config.ini"; a pad's button (ours) to the pad layout.
            int8_t button;
            uint8_t key = gamepad_getch(&button);
            if (key != 0)
                *keys[c] = key;
            else
                bindpadbutton(p, c, button);
        }
        if (key_pressed(scan_esc)) {
            sound_play(sfx_menuback, 0);
            running = false;
        }
        controlsframe(p, menu, keys, -1);
    }

    writeconfig();
    gui_release(held);
    deletefonts();
    while (fadeout(16) != 1) wait_vretrais();
    cls(generalinfo.masked_color, SCREEN);
}
