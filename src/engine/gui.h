// On-screen components (still or animated images, objects that glide and jump, menus) kept in
// one global list and dispatched by kind; bitmap fonts and text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/misc.h"

enum : int16_t {
    component_image = 0,
    component_object = 1,
    component_menu = 2,
};

// A still or animated picture at a fixed place. Clipping to the 320 x 200 surface is computed
// when it is constructed, moved or changed, never when it is drawn.
struct typeimage {
    int16_t type;
    int16_t x, y; // top-left pixel; may lie off screen
    int16_t width, height;
    int16_t firstshift;   // bytes into the frame of the first pixel drawn
    int16_t shift;        // bytes skipped after each drawn row
    int16_t drawx, drawy; // the drawn part after clipping
    int16_t drawheight, drawwidth;
    int16_t drawvisible; // nonzero when drawn at all
    typenode *imagedata; // the frames (typeframe), owned by the component
    int8_t visible;
    int8_t animated;
    int8_t enabled;      // animation and motion run
    int8_t transparency; // 0: colour key maskedcolor; otherwise the blend percentage
    int8_t maskedcolor;
};

// A picture that can also glide or jump to a target (10-bit fixed-point motion).
struct typeobject : typeimage {
    int16_t dx, dy;           // 1/1024 pixel per update
    int16_t phasex, phasey;   // sub-pixel remainder, 0..1023
    int16_t ax, ay;           // 1/1024 pixel per update per update
    int16_t targetx, targety; // where the current motion ends
    int16_t moving;
    int16_t countdown; // updates left in the motion
};

// A vertical menu: its choices and cursor are object components of their own.
struct typemenu {
    int16_t type;
    int16_t currentchoice;
    int16_t noofchoices;
    typeobject *choice[20];
    int16_t choice_enabled[20];
    int16_t cursor_deltax; // cursor's distance from the right edge of the selected choice
    int16_t cursor_deltay; // and from its top
    int8_t enabled;        // the menu reads the keys only while set
    int16_t countdown;     // updates before the keys are read again
    typeobject *cursor;
    // Down, Up and Enter pressed while the menu slid in, in their order, acted on once it has
    // arrived; and an Enter among them come due for the menu's owner (menu_entered).
    uint8_t early[8];
    int16_t noofearly;
    int8_t entered;
};

union typecomponent {
    int16_t type;
    typeimage image;
    typeobject object;
    typemenu menu;
};

// A bookmark into the component list: its last cell when taken (null for an empty list).
typedef typenode *guistat;

extern typenode *components;
// The behaviour and record size of each kind, indexed by `type`; kinds 3 and 4 are free (empty
// entries). A kind without a size is no component: component_add refuses it.
extern int16_t component_size[5];
extern void (*component_construct[5])(typecomponent *component);
extern void (*component_draw[5])(typecomponent *component, uint8_t *destination);
extern void (*component_update[5])(typecomponent *component);
extern void (*component_destruct[5])(typecomponent *component);

// Called once at start-up, before any component exists.
void initgui(void);
// Fills the dispatch tables and empties the component list (destroying what it held).
void initcomponents(void);
// Appends a copy of the caller's record (component_size bytes of its kind), constructs it and
// returns the live copy; the record's frames pass to the component.
typecomponent *component_add(typecomponent *component);
// Adds a component of that kind with its members unset, then constructs it.
typecomponent *newcomponent(int16_t type);
// Destroys a live component; one that is not in the list is left alone.
void component_delete(typecomponent *component);
void drawcomponents(uint8_t *destination);
void updatecomponents(void);
guistat gui_hold(void);
// Destroys every component added after the bookmark.
void gui_release(guistat previous);
void destructcomponents(void);

void image_construct(typeimage *image);
void image_draw(typeimage *image, uint8_t *destination);
void image_update(typeimage *image);
// position 0: to (newx, newy); nonzero: by (newx, newy).
void image_move(typeimage *image, int16_t newx, int16_t newy, int16_t position);
// Codes per flag: 0 clear, 1 set, 2 invert, other unchanged.
void image_attr(typeimage *image, int8_t visible, int8_t animated);
void image_destruct(typeimage *image);
void object_construct(typeobject *object);
void object_update(typeobject *object);
void object_move(typeobject *object, int16_t newx, int16_t newy, int16_t ax, int16_t ay,
                 int16_t time, int16_t position);
void object_jump(typeobject *object, int16_t newx, int16_t newy, int16_t maxy, int16_t time,
                 int16_t position);
void nothingtodraw(typecomponent *component, uint8_t *destination);
void nothingtodestruct(typecomponent *component);

// --- Menus ---

void menu_construct(typemenu *menu);
// Once per frame: Down (80) and Up (72) move the selection, wrapping around. While the menu
// slides in (its countdown runs), the presses of Down, Up and Enter are kept in their order
// (within one update: Down, Up, Enter), and the first update after the countdown acts on them:
// the moves up to the first Enter, which comes due for the owner once the cursor has glided to
// its choice; keys pressed after that Enter stay pending.
void menu_update(typemenu *menu);
// 1 once when an Enter pressed while the menu slid in has come due: its owner acts on it as on
// a press of Enter (which the menu took from the keyboard).
int16_t menu_entered(typemenu *menu);
void menu_choose(typemenu *menu, int16_t choiceno, int16_t time);
void menu_setcursor(typemenu *menu, typeimage *image);
void menu_hide(typemenu *menu);
void menu_show(typemenu *menu);
void menu_disable(typemenu *menu);
void menu_enable(typemenu *menu);
// The slot given to the new choice, or -1 when all 20 are taken.
int16_t menu_addchoice(typemenu *menu, typeobject *object, int16_t enabled);
void menu_deletechoice(typemenu *menu, int16_t choiceno);
void menu_enablechoice(typemenu *menu, int16_t choiceno, int16_t enabled);
// Moves the whole menu by (dx, dy), choice i arriving after time + i * pitch updates.
void menu_move(typemenu *menu, int16_t dx, int16_t dy, int16_t time, int16_t pitch);

// --- Fonts and text ---

struct typefont {
    uint8_t width, height;  // glyph size
    uint8_t xpitch, ypitch; // extra space after each character and between lines
    uint8_t *image[128];    // glyph per character code; null where the font has none
};

extern typefont fonts[4];

// Fills the four fonts from "images\fonts.ini" over "images\fonts.pcx" (the sheet's (0, 0)
// colour becomes black, the glyphs' transparent colour).
void loadfonts(void);
void deletefonts(void);
// Draws text with its top-left corner at (x, y); "\r" and "\n" each start a new line.
void print(int16_t x, int16_t y, const char *message, int16_t fontno, uint8_t *destination);
void myprintf(int16_t x, int16_t y, int16_t fontno, uint8_t *destination, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// Width in pixels of one line of text in a font (the space after the last letter not counted).
int16_t textwidth(int16_t fontno, const char *text);
// The rows of a font's cell that its capitals and digits ink, from the cell's top (both 0 when the
// font holds none): where its letters stand, to set them in a box.
void fontinkrows(int16_t fontno, int16_t *top, int16_t *bottom);
// A key's name as a key cap shows it: in capitals, cut to fit `size` with its terminator.
void keycaplabel(const char *key, char *label, size_t size);
// A bevelled box: the face, its top and left edges lit, bottom and right shaded; nothing when
// it has no area.
void bevelbox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t face, uint8_t light, uint8_t dark,
              uint8_t *destination);
