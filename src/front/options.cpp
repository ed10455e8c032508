#include "front/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gamepads.h"
#include "engine/guifiles.h"
#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "engine/sound.h"
#include "game/board.h"
#include "platform/host.h"
#include "platform/host_display.h"
#include "platform/host_input.h"
#include "front/settings.h"
#include "platform/scancode.h"

namespace {

// --mute and --no-music: for this run only, never saved.
bool runmute = false, runnomusic = false;

// The settings' volumes, mute and music, with the command line's over them, to the sound.
// The music as the settings last had it (F9 turns it on or off in the sound itself).
bool musicknown = true;

void applysound(void) {
    sound_setvolumes(settings.musicvolume, settings.effectsvolume, settings.mute || runmute);
    musicknown = settings.music && !runnomusic;
    music_enable(musicknown);
}

// The entries of the screen, in the order of its menu ("images\menus\options.ini").
enum : int16_t {
    entry_music,
    entry_effects,
    entry_fullscreen,
    entry_scale,
    entry_integer,
    entry_aspect,
    entry_leftpad,
    entry_rightpad,
    entry_shadow,
    entry_server,
    entries
};

// In the web page the browser sizes the picture: fullscreen and the window's scale are not
// offered there, and the menu's choices below them move up into their place.
bool windowentries(void) {
    return !host_inpage();
}

// The entry of menu choice k.
int16_t entryat(int16_t k) {
    return windowentries() || k < entry_fullscreen ? k : (int16_t)(k + 2);
}

// Takes the window's two choices out of the menu and closes the gap they leave.
void dropwindowentries(typemenu *menu) {
    if (windowentries() || menu->noofchoices < entries) return;
    const int16_t gap =
        (int16_t)(menu->choice[entry_integer]->y - menu->choice[entry_fullscreen]->y);
    menu_deletechoice(menu, entry_scale);
    menu_deletechoice(menu, entry_fullscreen);
    for (int16_t k = entry_fullscreen; k < menu->noofchoices; k++) {
        menu->choice[k]->y = (int16_t)(menu->choice[k]->y - gap);
        menu->choice[k]->targety = menu->choice[k]->y;
    }
    menu_choose(menu, 0, 0);
}

// Where the menu stands (its file puts the plaques' right edges at x = 200, from y = 0) and
// where the values are printed beside it.
constexpr int16_t menudx = -56, menudy = 24, valuex = 160;

// The window in force and the options of it that came from the command line (until the screen
// changes them).
typewindowoptions inforce = {3, true, false, false};
unsigned given = 0;

void applywindow(void) {
    host_setwindow(&inforce);
}

// One window setting changed on the screen: in force now, saved, no longer the command line's.
void windowchanged(unsigned bit) {
    given &= ~bit;
    settings.scale = (int16_t)inforce.scale;
    settings.aspect = inforce.aspect;
    settings.integerscale = inforce.integer;
    settings.fullscreen = inforce.fullscreen;
    applywindow();
}

// A number of low..high after a step: Left and Right stop at the ends, Enter goes round.
int16_t stepped(int16_t v, int step, int low, int high) {
    if (step == 0) return (int16_t)(v >= high ? low : v + 1);
    int n = v + step;
    return (int16_t)(n < low ? low : n > high ? high : n);
}

// Player p takes pad n (0: none); the other player, when it had n, takes p's old pad.
void claimpad(int16_t p, int16_t n) {
    int16_t other = (int16_t)(p ^ 1);
    if (n != 0 && settings.pad[other] == n) settings.pad[other] = settings.pad[p];
    settings.pad[p] = n;
    gamepad_setowners(settings.pad[0], settings.pad[1]);
}

// Entry e changed by step (-1 left, +1 right, 0 Enter, which steps forward or switches).
void change(int16_t e, int step) {
    host_getwindow(&inforce); // fullscreen as Alt+Enter left it
    const int forward = step == 0 ? 1 : step;
    switch (e) {
    case entry_music:
        settings.musicvolume = stepped(settings.musicvolume, step, 0, 10);
        applysound();
        break;
    case entry_effects:
        settings.effectsvolume = stepped(settings.effectsvolume, step, 0, 10);
        applysound();
        sound_play(sfx_menumove, 0); // the new volume, heard
        break;
    case entry_fullscreen:
    case entry_integer:
    case entry_aspect: {
        bool &on = e == entry_fullscreen ? inforce.fullscreen
                   : e == entry_integer  ? inforce.integer
                                         : inforce.aspect;
        on = !on;
        windowchanged(e == entry_fullscreen ? window_fullscreen
                      : e == entry_integer  ? window_integer
                                            : window_aspect);
        break;
    }
    case entry_scale: {
        // Only the scales whose window fits the display are offered.
        const int most = host_maxscale(inforce.aspect);
        inforce.scale = stepped((int16_t)std::min(inforce.scale, most), step, 1, most);
        windowchanged(window_scale);
        break;
    }
    case entry_leftpad:
    case entry_rightpad: {
        int16_t p = (int16_t)(e - entry_leftpad);
        claimpad(p, (int16_t)((settings.pad[p] + forward + host_maxpads + 1) % (host_maxpads + 1)));
        break;
    }
    case entry_shadow:
        settings.landingshadow = !settings.landingshadow;
        board_landingshadow = settings.landingshadow;
        break;
    default:
        return;
    }
    settings_save();
}

const char *onoff(bool on) {
    return on ? "on" : "off";
}

// A volume as ten cells, as many lit as its value, and the number after them.
void drawvolume(int16_t x, int16_t y, int16_t value, uint8_t *destination) {
    const uint8_t lit = nearestcolor(255, 200, 80), unlit = nearestcolor(44, 50, 80);
    for (int16_t k = 0; k < 10; k++) {
        int16_t cx = (int16_t)(x + k * 8);
        if (k < value)
            filledrectangle(cx, (int16_t)(y + 5), (int16_t)(cx + 5), (int16_t)(y + 12), lit,
                            destination);
        else
            rectangle(cx, (int16_t)(y + 5), (int16_t)(cx + 5), (int16_t)(y + 12), unlit,
                      destination);
    }
    myprintf((int16_t)(x + 84), y, 0, destination, "%d", value);
}

// The server's address being typed (null when none is).
const std::string *typing = nullptr;

// A key of the address being typed: letters, digits, '.', '-' and ':' (the ';' key); Enter keeps
// it when it is one (nothing: no server), Esc leaves it as it was. True once it is done.
bool typeserver(std::string *address) {
    if (key_pressed(scan_esc)) return true;
    if (key_pressed(scan_enter)) {
        if (!settings_validserver(*address)) return false;
        settings.server = *address;
        settings_save();
        return true;
    }
    if (key_pressed(scan_backspace) && !address->empty()) address->pop_back();
    for (int k = 1; k < 58; k++) {
        if (k == scan_enter || k == scan_esc || k == scan_backspace) continue;
        const char c = k == scan_semicolon ? ':' : k == scan_minus ? '-' : ascii[k];
        const bool fits = isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':';
        if (c != 0 && fits && key_pressed((int8_t)k) && address->size() < 40) *address += c;
    }
    return false;
}

void drawvalue(int16_t e, int16_t y, bool claiming, uint8_t *destination) {
    typewindowoptions w;
    host_getwindow(&w);
    char text[48] = "";
    switch (e) {
    case entry_music:
        drawvolume(valuex, y, settings.musicvolume, destination);
        return;
    case entry_effects:
        drawvolume(valuex, y, settings.effectsvolume, destination);
        return;
    case entry_fullscreen:
        snprintf(text, sizeof text, "%s", onoff(w.fullscreen));
        break;
    case entry_scale:
        snprintf(text, sizeof text, "%d  (%d x %d)", w.scale, 320 * w.scale,
                 (w.aspect ? 240 : 200) * w.scale);
        break;
    case entry_integer:
        snprintf(text, sizeof text, "%s", onoff(w.integer));
        break;
    case entry_aspect:
        snprintf(text, sizeof text, "%s", onoff(w.aspect));
        break;
    case entry_leftpad:
    case entry_rightpad: {
        int16_t n = settings.pad[e - entry_leftpad];
        if (claiming)
            snprintf(text, sizeof text, "press a button on the pad");
        else if (n == 0)
            snprintf(text, sizeof text, "none");
        else
            snprintf(text, sizeof text, "pad %d%s", n,
                     host_padpresent(n) ? "" : "  (not plugged in)");
        break;
    }
    case entry_shadow:
        snprintf(text, sizeof text, "%s", onoff(settings.landingshadow));
        break;
    case entry_server:
        if (typing != nullptr)
            snprintf(text, sizeof text, "%s_", typing->c_str());
        else
            snprintf(text, sizeof text, "%s",
                     settings.server.empty() ? "none" : settings.server.c_str());
        break;
    default:
        return;
    }
    print(valuex, y, text, 0, destination);
}

void drawscreen(const typemenu *menu, int16_t claiming, uint8_t *destination) {
    const char title[] = "OPTIONS";
    const typefont &large = fonts[2];
    int16_t tw = (int16_t)(strlen(title) * (large.width + large.xpitch) - large.xpitch);
    print((int16_t)((320 - tw) / 2), 3, title, 2, destination);
    for (int16_t k = 0; menu != nullptr && k < menu->noofchoices && k < entries; k++)
        if (menu->choice[k] != nullptr)
            drawvalue(entryat(k), menu->choice[k]->y,
                      claiming >= 0 && entryat(k) == entry_leftpad + claiming, destination);
    const char *kept = host_keptkeys();
    if (kept[0] != 0) {
        int16_t kw = (int16_t)(strlen(kept) * (fonts[1].width + fonts[1].xpitch) - fonts[1].xpitch);
        print((int16_t)((320 - kw) / 2), 176, kept, 1, destination);
    }
    const char *hint = claiming >= 0       ? "Esc: keep the pad as it was"
                       : typing != nullptr ? "Enter: keep this address     Esc: as it was"
                                           : "Left, Right: change     Esc: back";
    const typefont &text = fonts[1];
    int16_t hw = (int16_t)(strlen(hint) * (text.width + text.xpitch) - text.xpitch);
    print((int16_t)((320 - hw) / 2), 189, hint, 1, destination);
}

bool atrest(const typemenu *menu) {
    return menu != nullptr && menu->countdown == 0 &&
           (menu->cursor == nullptr || menu->cursor->moving == 0);
}

} // namespace

void options_start(void) {
    typewindowoptions command;
    given = host_windowgiven(&command);
    inforce = {settings.scale, settings.aspect, settings.integerscale, settings.fullscreen};
    if (given & window_scale) inforce.scale = command.scale;
    if (given & window_aspect) inforce.aspect = command.aspect;
    if (given & window_integer) inforce.integer = command.integer;
    if (given & window_fullscreen) inforce.fullscreen = command.fullscreen;
    applywindow();
    for (int p = 0; p < 2; p++) gamepad_setlayout(p, settings.padbutton[p]);
    gamepad_setowners(settings.pad[0], settings.pad[1]);
    board_landingshadow = settings.landingshadow;
}

void options_sound(bool mute, bool nomusic) {
    runmute = mute;
    runnomusic = nomusic;
    applysound();
}

bool options_runnomusic(void) {
    return runnomusic;
}

void options_keepmusic(void) {
    const bool on = music_enabled();
    if (on == musicknown) return;
    musicknown = on;
    runnomusic = false;
    settings.music = on;
    settings_save();
}

void options(void) {
    openpcx("images\\main_plt.pcx", background);
    guistat held = gui_hold();
    typemenu *menu = loadmenu(nullptr, "images\\menus\\options.ini", entries);
    if (menu != nullptr) {
        dropwindowentries(menu);
        menu_move(menu, menudx, menudy, 0, 0);
    }
    loadfonts();

    int16_t claiming = -1; // the player whose pad waits for a button
    std::string address;   // the server's address being typed
    bool running = true;
    while (running) {
        updatecomponents();
        int16_t c = entryat(menu != nullptr ? menu->currentchoice : 0);
        if (typing != nullptr) {
            if (typeserver(&address)) {
                typing = nullptr;
                if (menu != nullptr) menu->enabled = 1;
            }
        } else if (claiming >= 0) {
            int button;
            int n = host_padtake(&button);
            bool cancelled = n == 0 && key_pressed(scan_esc);
            if (n != 0) {
                claimpad(claiming, (int16_t)n);
                settings_save();
            }
            if (n != 0 || cancelled) {
                claiming = -1;
                host_padcapture(false);
                if (menu != nullptr) menu->enabled = 1;
            }
        } else {
            if (key_pressed(scan_left)) change(c, -1);
            if (key_pressed(scan_right)) change(c, 1);
            if (key_pressed(scan_enter)) {
                if (c == entry_leftpad || c == entry_rightpad) {
                    claiming = (int16_t)(c - entry_leftpad);
                    host_padcapture(true);
                    // The menu stops reading the keys; its cursor still glides to rest.
                    if (menu != nullptr) menu->enabled = 0;
                } else if (c == entry_server) {
                    address = settings.server;
                    typing = &address;
                    if (menu != nullptr) menu->enabled = 0;
                } else {
                    change(c, 0);
                }
            }
            if (key_pressed(scan_esc)) {
                sound_play(sfx_menuback, 0);
                running = false;
            }
        }
        cls(black, backbuffer);
        drawcomponents(backbuffer);
        drawscreen(menu, claiming, backbuffer);
        wait_vretrais();
        // As on the menu screens: a headless run whose script has no key left ends here.
        if (running && atrest(menu)) host_awaitkey();
        flipscreen(backbuffer, SCREEN);
    }

    host_padcapture(false);
    gui_release(held);
    deletefonts();
    fadeandclear();
}

void options_keptpadlayout(int16_t p) {
    int8_t layout[11];
    gamepad_layout(p, layout);
    if (memcmp(layout, settings.padbutton[p & 1], sizeof layout) == 0) return;
    memcpy(settings.padbutton[p & 1], layout, sizeof layout);
    settings_save();
}
