#include "front/controls.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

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
#include "platform/host.h"
#include "platform/host_input.h"
#include "platform/scancode.h"

namespace {

// The menu's entries: the eleven actions in the order of player_keys, then the keys the game
// came with.
constexpr int16_t actions = 11, entry_defaults = 11, entries = 12;
// How long a note stays over the screen, in frames, unless a key comes first.
constexpr int notetime = 210;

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

// The menu's name of each action, as the notes name them.
const char *const actionname[actions] = {"RIGHT",        "LEFT",    "ROTATE UP", "ROTATE DOWN",
                                         "FAST DESCENT", "DROP",    "SPELL 1",   "SPELL 2",
                                         "SPELL 3",      "SPELL 4", "SPELL 5"};

// What the screen says after a key was chosen, and the strings it says it with.
struct typenote {
    std::string key, text, more;
    int frames = 0; // left to show; 0: no note
};

void setnote(typenote *n, const std::string &key, const std::string &text,
             const std::string &more = "") {
    *n = {key, text, more, notetime};
}

// Ctrl with one of these keys is a shortcut the browser keeps for itself outside fullscreen
// (the page cannot take it): what it does there.
const struct {
    uint8_t key;
    const char *does;
} browserkeys[] = {{scan_w, "closes the tab"},
                   {scan_t, "opens a tab"},
                   {scan_n, "opens a window"},
                   {scan_tab, "goes to the next tab"}};

} // namespace

bool controls_keptkey(uint8_t key) {
    return key == scan_esc || key == scan_f9 || key == scan_f12 || key == scan_p ||
           key == scan_backquote;
}

typecontrolsbinding controls_bindkey(int16_t p, int16_t a, uint8_t key) {
    typecontrolsbinding b = {controls_kept, -1, -1, 0};
    if (a < 0 || a >= actions) return b;
    if (controls_keptkey(key)) return b;
    uint8_t *own[11], *other[11];
    player_keys(&player[p & 1], own);
    player_keys(&player[(p & 1) ^ 1], other);
    const uint8_t old = *own[a];
    b = {controls_bound, -1, -1, old};
    if (key == old) return b;
    for (int16_t k = 0; k < actions; k++) {
        if (k != a && *own[k] == key) {
            *own[k] = old;
            b = {controls_swapped, (int16_t)(p & 1), k, old};
        }
        if (*other[k] == key) {
            *other[k] = old;
            b = {controls_swapped, (int16_t)((p & 1) ^ 1), k, old};
        }
    }
    *own[a] = key;
    return b;
}

const char *controls_browsershortcut(uint8_t key, const uint8_t keys[22], const char **does) {
    for (const auto &s : browserkeys) {
        bool withctrl = false, withkey = false;
        for (int k = 0; k < 22; k++) {
            withctrl = withctrl || keys[k] == scan_ctrl;
            withkey = withkey || keys[k] == s.key;
        }
        if ((key == scan_ctrl && withkey) || (key == s.key && withctrl)) {
            *does = s.does;
            return key_name[key == scan_ctrl ? s.key : (uint8_t)scan_ctrl];
        }
    }
    return nullptr;
}

namespace {

// Both players' keys, the left player's first.
void allkeys(uint8_t keys[22]) {
    for (int q = 0; q < 2; q++) {
        uint8_t *k[11];
        player_keys(&player[q], k);
        for (int a = 0; a < 11; a++) keys[q * 11 + a] = *k[a];
    }
}

// In the web page, the key chosen may make a shortcut the browser keeps with another key of
// the players': the note says so (true) in place of any other.
bool warnbrowser(uint8_t key, typenote *note) {
    if (!host_inpage()) return false;
    uint8_t keys[22];
    allkeys(keys);
    const char *does = nullptr;
    const char *with = controls_browsershortcut(key, keys, &does);
    if (with == nullptr) return false;
    std::string other = with;
    if (other.size() == 1) other[0] = (char)toupper((unsigned char)other[0]);
    setnote(note, config_keyname(key), "with " + other + " is the browser's:",
            std::string("it ") + does + " outside fullscreen");
    return true;
}

// The note after a key was bound to action a of player p.
void bindingnote(int16_t p, const typecontrolsbinding &b, uint8_t key, typenote *note) {
    if (warnbrowser(key, note) || b.outcome != controls_swapped) return;
    const std::string taken = actionname[b.action];
    if (b.player == p)
        setnote(note, config_keyname(key), "was " + taken + "'s, which takes",
                std::string(config_keyname(b.old)) + " in exchange");
    else
        setnote(note, config_keyname(key),
                std::string("was the ") + (b.player == 0 ? "left" : "right") + " player's",
                taken + ", which takes " + config_keyname(b.old));
}

// One frame of player p's controls screen, each action's key and pad button beside it; the
// entry `waiting` (else -1) shows that the screen waits for its key or button, and a note
// (frames left) its plate.
void controlsframe(int16_t p, const typemenu *menu, uint8_t *const keys[11], int16_t waiting,
                   const typenote &note) {
    cls(black, backbuffer);
    drawcomponents(backbuffer);
    int8_t layout[11];
    gamepad_layout(p, layout);
    for (int16_t k = 0; menu != nullptr && k < menu->noofchoices && k < actions; k++)
        if (menu->choice[k] != nullptr && k != waiting) {
            myprintf(30, menu->choice[k]->y, 0, backbuffer, "%s", key_displayname(*keys[k]));
            char pad[24];
            padbuttontext(layout[k], pad, sizeof pad);
            myprintf(215, menu->choice[k]->y, 0, backbuffer, "%s", pad);
        }
    const typecontrolsnote shown = {note.key.empty() ? nullptr : note.key.c_str(),
                                    note.text.c_str(), note.more.c_str()};
    signs_drawcontrols(p, menu, waiting, note.frames > 0 ? &shown : nullptr, backbuffer);
    wait_vretrais();
    flipscreen(backbuffer, SCREEN);
}

// Entry c waits for its key or pad button. A key the game keeps is refused with a note and the
// wait goes on; Esc ends it with the key as it was.
void choose(int16_t p, const typemenu *menu, uint8_t *const keys[11], int16_t c, typenote *note) {
    note->frames = 0;
    for (;;) {
        controlsframe(p, menu, keys, c, *note); // what the screen shows while it waits
        int8_t button;
        const uint8_t key = gamepad_getch(&button);
        if (key == 0) { // a pad's button (ours) goes to the pad layout
            bindpadbutton(p, c, button);
            note->frames = 0;
            return;
        }
        if (key == scan_esc) {
            key_pressed(scan_esc); // taken: it leaves the wait, not the screen
            note->frames = 0;
            return;
        }
        const typecontrolsbinding b = controls_bindkey(p, c, key);
        if (b.outcome != controls_kept) {
            note->frames = 0;
            bindingnote(p, b, key, note);
            player_handkeys();
            return;
        }
        sound_play(sfx_menuback, 0);
        setnote(note, config_keyname(key), "is the game's own key:", "press another one");
    }
}

// Player p's keys as the game came with them, each bound as if chosen, so that a key the other
// player had comes back in exchange for this player's own.
void restoredefaults(int16_t p, typenote *note) {
    uint8_t given[11];
    if (!config_defaultkeys(p, given)) return;
    bool exchanged = false;
    for (int16_t a = 0; a < actions; a++)
        exchanged = controls_bindkey(p, a, given[a]).player == ((p & 1) ^ 1) || exchanged;
    player_handkeys();
    setnote(note, "", "Back to the keys the game came with",
            exchanged ? std::string("(the ") + (p == 0 ? "right" : "left") +
                            " player's changed with them)"
                      : "");
    for (uint8_t k : given)
        if (warnbrowser(k, note)) break;
}

} // namespace

void definekeys(int16_t p) {
    p &= 1;
    uint8_t *keys[11]; // in the order of the menu's choices
    player_keys(&player[p], keys);
    openpcx("images\\main_plt.pcx", background);
    guistat held = gui_hold();
    typemenu *menu = loadmenu(nullptr, "images\\menus\\controls.ini", entries);
    if (menu != nullptr) menu_move(menu, 0, signs_controlsdown, 0, 0); // under the title
    loadfonts();
    loadconfig();

    typenote note;
    bool running = true;
    while (running) {
        const int16_t was = menu != nullptr ? menu->currentchoice : 0;
        updatecomponents();
        int16_t c = menu != nullptr ? menu->currentchoice : 0;
        if (key_pressed(scan_enter) && c >= 0 && c < entries) {
            sound_play(sfx_menuchoose, 0);
            // A key goes to "config.ini"; a pad's button (ours) to the pad layout.
            if (c == entry_defaults)
                restoredefaults(p, &note);
            else
                choose(p, menu, keys, c, &note);
        }
        if (key_pressed(scan_esc)) {
            sound_play(sfx_menuback, 0);
            running = false;
        }
        // Moving on to another entry puts the note away.
        if (c != was) note.frames = 0;
        controlsframe(p, menu, keys, -1, note);
        if (note.frames > 0) note.frames--;
    }

    writeconfig();
    gui_release(held);
    deletefonts();
    while (fadeout(16) != 1) wait_vretrais();
    cls(generalinfo.masked_color, SCREEN);
}
