// The program: entry and shut-down, the intro, the title and menu screens, help, about, the
// level selection and the saved progress.
#pragma once

#include <cstdint>

struct typemenu;

// The whole program; returns the exit status.
int spellstack_main(int argc, char **argv);

void intro(void);
void mainmenu(void);
void newgame(void);
void help(void);
void about(void);
// The level selection: the open levels from "player.ply", then the scenario from the one chosen.
void chooselevel(void);

// The main menu's screen built with entry `selected` chosen: the title in the menus' palette,
// the menu sliding in. Its components come after the caller's bookmark.
typemenu *mainmenu_screen(int16_t selected);
// One displayed frame of a menu screen, after the screen's own keys: the components over the
// background, shown at the retrace. A menu at rest (null: none) waits for a key first, so a
// headless run whose script has no key left ends there.
void menuframe(const typemenu *menu);

// The 20 level codes and the scramble key of "player.ply", shared by its reader and writer.
extern const char *const password[20];
extern const char password_key[33];
// Writes the scrambled code of level m (1..20) as "player.ply"; false when it could not.
bool progress_save(int16_t m);
// The number of open levels that "player.ply" holds (1 when missing, short or unknown).
int16_t progress_load(void);
