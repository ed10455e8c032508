// The program: entry and shut-down, the intro, the title and menu screens, help, about and the
// level selection.
#pragma once

#include <cstdint>

struct typemenu;

// The whole program; returns the exit status.
int spellstack_main(int argc, char **argv);

// Plays "intro.txt" (nothing when it is missing); the palette is black afterwards.
void intro(void);
// The main menu until Esc or its quit entry; every sub-screen returns to it with its entry
// still selected. Ends faded to black with its components released.
void mainmenu(void);
// The game-kind menu (scenario, two players, practice) until Esc.
void newgame(void);
// The two help pages, each until Enter or Esc is down (held from before counts).
void help(void);
// The about screen: two rises no key can cut short, each followed by a wait for Enter or Esc.
// Without memory for its picture it is skipped.
void about(void);
// The level selection: the open levels from "player.ply", then the scenario from the one chosen,
// until Esc. Without "scenario.snr" it returns at once ("log.txt" says why).
void chooselevel(void);

// The main menu's screen built with entry `selected` chosen: the title in the menus' palette,
// the menu sliding in. Its components come after the caller's bookmark.
typemenu *mainmenu_screen(int16_t selected);
// One displayed frame of a menu screen, after the screen's own keys: the components over the
// background, shown at the retrace. With a menu at rest (null: none) the game waits for a key
// there, so a headless run whose script has no key left ends at that retrace.
void menuframe(const typemenu *menu);
