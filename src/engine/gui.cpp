#include "engine/gui.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/keyboard.h"
#include "platform/scancode.h"
#include "engine/mystd.h"
#include "engine/sound.h"

typenode *components = nullptr;
int16_t component_size[5];

void (*component_construct[5])(typecomponent *component);
void (*component_draw[5])(typecomponent *component, uint8_t *destination);
void (*component_update[5])(typecomponent *component);
void (*component_destruct[5])(typecomponent *component);

typefont fonts[4];

enum : int16_t { position_absolute = 0, position_relative = 1 };

// --- Dispatch ---

static void construct_image(typecomponent *c) {
    image_construct(&c->image);
}
static void construct_object(typecomponent *c) {
    object_construct(&c->object);
}
static void construct_menu(typecomponent *c) {
    menu_construct(&c->menu);
}
static void draw_image(typecomponent *c, uint8_t *destination) {
    image_draw(&c->image, destination);
}
static void update_image(typecomponent *c) {
    image_update(&c->image);
}
static void update_object(typecomponent *c) {
    object_update(&c->object);
}
static void update_menu(typecomponent *c) {
    menu_update(&c->menu);
}
static void destruct_image(typecomponent *c) {
    image_destruct(&c->image);
}

void initgui(void) {
    initcomponents();
}

// The three kinds of the game; kinds 3 and 4 stay empty.
struct typekind {
    void (*construct)(typecomponent *);
    void (*draw)(typecomponent *, uint8_t *);
    void (*update)(typecomponent *);
    void (*destruct)(typecomponent *);
    int16_t size;
};
static const typekind kinds[3] = {
    {construct_image, draw_image, update_image, destruct_image, (int16_t)sizeof(typeimage)},
    {construct_object, draw_image, update_object, destruct_image, (int16_t)sizeof(typeobject)},
    {construct_menu, nothingtodraw, update_menu, nothingtodestruct, (int16_t)sizeof(typemenu)},
};

void initcomponents(void) {
    for (int k = 0; k < 5; k++) {
        const typekind *kind = k < 3 ? &kinds[k] : nullptr;
        component_construct[k] = kind != nullptr ? kind->construct : nullptr;
        component_draw[k] = kind != nullptr ? kind->draw : nullptr;
        component_update[k] = kind != nullptr ? kind->update : nullptr;
        component_destruct[k] = kind != nullptr ? kind->destruct : nullptr;
        component_size[k] = kind != nullptr ? kind->size : 0;
    }
    destructcomponents();
}

// A kind number that indexes the tables and has a record size; anything else is no component.
static bool knownkind(int16_t type) {
    return type >= 0 && type < 5 && component_size[type] > 0;
}

static void destruct(typecomponent *component) {
    if (knownkind(component->type) && component_destruct[component->type] != nullptr)
        component_destruct[component->type](component);
}

typecomponent *component_add(typecomponent *component) {
    if (component == nullptr || !knownkind(component->type)) return nullptr;
    int16_t type = component->type;
    typenode *node = addnode(component, &components, component_size[type]);
    typecomponent *live = (typecomponent *)node->current;
    if (component_construct[type] != nullptr) component_construct[type](live);
    return live;
}

typecomponent *newcomponent(int16_t type) {
    typecomponent record;
    memset(&record, 0, sizeof record);
    record.type = type;
    return component_add(&record);
}

void component_delete(typecomponent *component) {
    for (typenode *n = components; n != nullptr; n = n->next) {
        if (n->current != component) continue;
        destruct(component);
        deletenode(n, &components);
        return;
    }
}

void drawcomponents(uint8_t *destination) {
    for (typenode *n = components; n != nullptr; n = n->next) {
        typecomponent *c = (typecomponent *)n->current;
        if (knownkind(c->type) && component_draw[c->type] != nullptr)
            component_draw[c->type](c, destination);
    }
}

void updatecomponents(void) {
    for (typenode *n = components; n != nullptr; n = n->next) {
        typecomponent *c = (typecomponent *)n->current;
        if (knownkind(c->type) && component_update[c->type] != nullptr)
            component_update[c->type](c);
    }
}

guistat gui_hold(void) {
    typenode *last = components;
    if (last == nullptr) return nullptr;
    while (last->next != nullptr) last = last->next;
    return last;
}

void gui_release(guistat previous) {
    if (previous == nullptr) {
        destructcomponents();
        return;
    }
    // A bookmark whose component has been deleted since no longer marks a place in the list;
    // following it would read freed memory, so nothing is released.
    typenode *mark = components;
    while (mark != nullptr && mark != previous) mark = mark->next;
    if (mark == nullptr) return;
    for (typenode *n = mark->next; n != nullptr; n = n->next) destruct((typecomponent *)n->current);
    deletelist(&mark->next);
}

void destructcomponents(void) {
    for (typenode *n = components; n != nullptr; n = n->next) destruct((typecomponent *)n->current);
    deletelist(&components);
}

// --- Images ---

void image_construct(typeimage *image) {
    image->enabled = 1;
    int x = image->x, y = image->y, width = image->width, height = image->height;
    if (width <= 0 || height <= 0 || !(x > 1 - width && x < 319 && y > -height && y <= 199)) {
        image->drawvisible = 0;
        return;
    }
    int firstshift = 0, shift = 0, drawx = x, drawy = y, drawwidth = width, drawheight = height;
    if (x < 0) {
        drawx = 0;
        drawwidth = width + x;
        firstshift = -x;
        shift = -x;
    }
    if (x > 319 - width) {
        int e = x + width - 320;
        drawwidth -= e;
        shift += e;
    }
    if (y < 0) {
        drawy = 0;
        firstshift += width * -y;
        drawheight = height + y;
    }
    if (y > 199 - height) drawheight -= y + height - 200;
    image->drawvisible = image->visible;
    // A picture of up to 65,535 bytes can start its drawn part past byte 32,767: the offset is
    // kept in 16 bits and read back unsigned by image_draw.
    image->firstshift = (int16_t)firstshift;
    image->shift = (int16_t)shift;
    image->drawx = (int16_t)drawx;
    image->drawy = (int16_t)drawy;
    image->drawwidth = (int16_t)drawwidth;
    image->drawheight = (int16_t)drawheight;
}

void image_draw(typeimage *image, uint8_t *destination) {
    if (image->drawvisible == 0 || image->imagedata == nullptr) return;
    const typeframe *frame = (const typeframe *)image->imagedata->current;
    if (frame == nullptr || frame->buffer == nullptr) return;
    const uint8_t *source = frame->buffer + (uint16_t)image->firstshift;
    if (image->transparency == 0) {
        plotmaskedimage(image->drawx, image->drawy, image->drawwidth, image->drawheight,
                        image->shift, (uint8_t)image->maskedcolor, source, destination);
        return;
    }
    // The blended copy takes plain rows only, so a clipped picture is blended row by row.
    for (int j = 0; j < image->drawheight; j++)
        plottransparentimage(image->drawx, (int16_t)(image->drawy + j), image->drawwidth, 1,
                             image->transparency, source + j * image->width, destination);
}

void image_update(typeimage *image) {
    if (image->animated && image->enabled) frame_update(&image->imagedata);
}

void image_move(typeimage *image, int16_t newx, int16_t newy, int16_t position) {
    if (position == position_absolute) {
        image->x = newx;
        image->y = newy;
    } else {
        image->x = (int16_t)(image->x + newx);
        image->y = (int16_t)(image->y + newy);
    }
    image_construct(image);
}

static int8_t attrcode(int8_t flag, int8_t code) {
    switch (code) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return flag ? 0 : 1;
    default:
        return flag;
    }
}

void image_attr(typeimage *image, int8_t visible, int8_t animated) {
    image->visible = attrcode(image->visible, visible);
    image->animated = attrcode(image->animated, animated);
    image_construct(image);
}

void image_destruct(typeimage *image) {
    frame_delete(&image->imagedata);
}

// --- Objects ---

void object_construct(typeobject *object) {
    image_construct(object);
    object->moving = 0;
}

// 32-bit products wrap as on the old machine, without signed overflow here.
static int32_t mul32(int32_t a, int32_t b) {
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

static void settarget(typeobject *object, int16_t newx, int16_t newy, int16_t position) {
    if (position == position_absolute) {
        object->targetx = newx;
        object->targety = newy;
    } else {
        object->targetx = (int16_t)(object->x + newx);
        object->targety = (int16_t)(object->y + newy);
    }
}

static void startmotion(typeobject *object, int16_t time) {
    object->phasex = 0;
    object->phasey = 0;
    object->moving = 1;
    object->countdown = time;
}

void object_move(typeobject *object, int16_t newx, int16_t newy, int16_t ax, int16_t ay,
                 int16_t time, int16_t position) {
    if (time == 0) {
        image_move(object, newx, newy, position);
        return;
    }
    settarget(object, newx, newy, position);
    object->ax = ax;
    object->ay = ay;
    int32_t tt = mul32(time, time);
    object->dx = (int16_t)((mul32(object->targetx - object->x, 1024) - mul32(ax, tt) / 2) / time);
    object->dy = (int16_t)((mul32(object->targety - object->y, 1024) - mul32(ay, tt) / 2) / time);
    startmotion(object, time);
}

// Truncation towards zero into 16 bits; values beyond the range saturate (no such velocity can
// be represented, and an out-of-range float-to-integer conversion has no defined result).
static int16_t toint16(double v) {
    if (!(v > -32768.0)) return -32768; // NaN lands here too
    if (v >= 32767.0) return 32767;
    return (int16_t)v;
}

void object_jump(typeobject *object, int16_t newx, int16_t newy, int16_t maxy, int16_t time,
                 int16_t position) {
    if (time < 1) {
        // No duration to spread an arc over: the object lands at once, like a move of time 0.
        image_move(object, newx, newy, position);
        return;
    }
    settarget(object, newx, newy, position);
    double T = newy, M = maxy;
    if (position == position_absolute) {
        T = (double)newy - object->y;
        M = (double)maxy - object->y;
    }
    object->ax = 0;
    object->dx = (int16_t)(mul32(object->targetx - object->x, 1024) / time);
    object->phasex = 0;
    double t = time;
    if (M == 0) {
        // The top of the arc is the starting height: the object leaves at rest and accelerates
        // straight to the landing height (the limit of the arc as its top comes down to it).
        object->dy = 0;
        object->ay = toint16(1024.0 * 2.0 * T / (t * t));
    } else {
        // A top short of the landing height has no arc through it; the top moves to the
        // landing place, where the object arrives at rest.
        if (T / M > 1) M = T;
        double h = 1.0 + std::sqrt(1.0 - T / M);
        object->dy = toint16(1024.0 * h * 2.0 * M / t);
        object->ay = toint16(-1024.0 * h * h * 2.0 * M / (t * t));
    }
    startmotion(object, time);
}

void object_update(typeobject *object) {
    image_update(object);
    if (object->moving == 0 || object->enabled == 0) return;
    object->dx = (int16_t)(object->dx + object->ax);
    object->phasex = (int16_t)(object->phasex + object->dx);
    object->dy = (int16_t)(object->dy + object->ay);
    object->phasey = (int16_t)(object->phasey + object->dy);
    image_move(object, (int16_t)(object->phasex >> 10), (int16_t)(object->phasey >> 10),
               position_relative);
    if (object->countdown == 0) {
        object->moving = 0;
        image_move(object, object->targetx, object->targety, position_absolute);
    }
    object->countdown = (int16_t)(object->countdown - 1);
    object->phasex = (int16_t)(object->phasex & 0x3FF);
    object->phasey = (int16_t)(object->phasey & 0x3FF);
}

void nothingtodraw(typecomponent *, uint8_t *) {}
void nothingtodestruct(typecomponent *) {}

// --- Menus ---

void menu_construct(typemenu *menu) {
    menu->enabled = 1;
    menu->countdown = 0;
    menu->currentchoice = 0;
    menu->noofchoices = 0;
    for (int i = 0; i < 20; i++) {
        menu->choice[i] = nullptr;
        menu->choice_enabled[i] = 1;
    }
    menu->cursor = nullptr;
    menu->noofearly = 0;
    menu->entered = 0;
}

// The selection one choice down (step 1) or up (step -1), wrapping around; the cursor glides.
static void menu_step(typemenu *menu, int step) {
    const int n = menu->noofchoices;
    menu->currentchoice = (int16_t)((menu->currentchoice + step + n) % n);
    menu_choose(menu, menu->currentchoice, 20);
    sound_play(sfx_menumove, 0);
}

// While the menu slides in: the presses of its keys and of Enter, kept in order. Once an Enter
// is kept, later presses are left to whatever reads the keys after the menu.
static void menu_keepearly(typemenu *menu) {
    for (int8_t key : {(int8_t)scan_down, (int8_t)scan_up, (int8_t)scan_enter}) {
        if (menu->noofearly > 0 && menu->early[menu->noofearly - 1] == scan_enter) return;
        if (menu->noofearly < (int16_t)sizeof menu->early && key_pressed(key))
            menu->early[menu->noofearly++] = (uint8_t)key;
    }
}

void menu_update(typemenu *menu) {
    // A menu without choices has nothing to select; its keys are left for the screen.
    if (menu->countdown != 0) {
        menu->countdown = (int16_t)(menu->countdown - 1);
        if (menu->enabled && menu->noofchoices > 0) menu_keepearly(menu);
        return;
    }
    if (menu->noofchoices <= 0) return;
    if (menu->entered) return; // its owner leaves the menu with that Enter
    int16_t k = 0;
    for (; k < menu->noofearly && menu->early[k] != scan_enter; k++)
        menu_step(menu, menu->early[k] == scan_down ? 1 : -1);
    if (k < menu->noofearly) {
        // The Enter waits until the cursor has come to the choice it opens.
        menu->early[0] = scan_enter;
        menu->noofearly = 1;
        if (menu->cursor == nullptr || menu->cursor->moving == 0) {
            menu->entered = 1;
            menu->noofearly = 0;
        }
        return;
    }
    menu->noofearly = 0;
    if (menu->enabled && key_pressed(scan_down)) menu_step(menu, 1);
    if (menu->enabled && key_pressed(scan_up)) menu_step(menu, -1);
}

int16_t menu_entered(typemenu *menu) {
    if (!menu->entered) return 0;
    menu->entered = 0;
    return 1;
}

void menu_choose(typemenu *menu, int16_t choiceno, int16_t time) {
    int n = menu->noofchoices;
    if (n <= 0) return;
    // The remainder is taken non-negative, so no number ever names a slot outside the menu.
    menu->currentchoice = (int16_t)(((choiceno % n) + n) % n);
    typeobject *c = menu->choice[menu->currentchoice];
    if (c == nullptr || menu->cursor == nullptr) return;
    object_move(menu->cursor, (int16_t)(c->x + c->width + menu->cursor_deltax),
                (int16_t)(c->y + menu->cursor_deltay), 0, 0, time, position_absolute);
}

void menu_setcursor(typemenu *menu, typeimage *image) {
    // The cursor is an object made of the image's members; its object members start at zero.
    typeobject record;
    memset(&record, 0, sizeof record);
    memcpy((typeimage *)&record, image, sizeof(typeimage));
    record.type = component_object;
    typecomponent *live = component_add((typecomponent *)&record);
    menu->cursor = live != nullptr ? &live->object : nullptr;
    image->type = component_image;
}

static void menu_setvisible(typemenu *menu, int8_t visible) {
    for (int i = 0; i < 20; i++)
        if (menu->choice[i] != nullptr) image_attr(menu->choice[i], visible, 3);
    if (menu->cursor != nullptr) image_attr(menu->cursor, visible, 3);
}

void menu_hide(typemenu *menu) {
    menu_setvisible(menu, 0);
}
void menu_show(typemenu *menu) {
    menu_setvisible(menu, 1);
}

static void menu_setenabled(typemenu *menu, int8_t enabled) {
    for (int i = 0; i < 20; i++)
        if (menu->choice[i] != nullptr) menu->choice[i]->enabled = enabled;
    if (menu->cursor != nullptr) menu->cursor->enabled = enabled;
    menu->enabled = enabled;
}

void menu_disable(typemenu *menu) {
    menu_setenabled(menu, 0);
}
void menu_enable(typemenu *menu) {
    menu_setenabled(menu, 1);
}

int16_t menu_addchoice(typemenu *menu, typeobject *object, int16_t enabled) {
    int slot = 0;
    while (slot < 20 && menu->choice[slot] != nullptr) slot++;
    if (slot == 20) return -1;
    // A choice glides with menu_move, so it is always made an object.
    typeobject record = *object;
    record.type = component_object;
    typecomponent *live = component_add((typecomponent *)&record);
    if (live == nullptr) return -1;
    menu->choice[slot] = &live->object;
    menu->choice_enabled[slot] = enabled;
    menu->noofchoices = (int16_t)(menu->noofchoices + 1);
    return (int16_t)slot;
}

// The choices after the deleted one move down a slot, so slots 0 .. noofchoices - 1 stay
// filled. The selection stays on the choice it was on; when that choice itself goes, it passes
// to the choice that took its slot (or the new last one) and the cursor is put beside it.
void menu_deletechoice(typemenu *menu, int16_t choiceno) {
    if (choiceno < 0 || choiceno >= 20 || menu->choice[choiceno] == nullptr) return;
    component_delete((typecomponent *)menu->choice[choiceno]);
    for (int i = choiceno; i < 19; i++) {
        menu->choice[i] = menu->choice[i + 1];
        menu->choice_enabled[i] = menu->choice_enabled[i + 1];
    }
    menu->choice[19] = nullptr;
    menu->choice_enabled[19] = 1;
    menu->noofchoices = (int16_t)(menu->noofchoices - 1);
    if (menu->currentchoice > choiceno) {
        menu->currentchoice = (int16_t)(menu->currentchoice - 1);
    } else if (menu->currentchoice == choiceno) {
        if (menu->currentchoice >= menu->noofchoices)
            menu->currentchoice = (int16_t)(menu->noofchoices > 0 ? menu->noofchoices - 1 : 0);
        menu_choose(menu, menu->currentchoice, 0);
    }
}

void menu_enablechoice(typemenu *menu, int16_t choiceno, int16_t enabled) {
    if (choiceno < 0 || choiceno >= 20) return;
    menu->choice_enabled[choiceno] = enabled;
}

void menu_move(typemenu *menu, int16_t dx, int16_t dy, int16_t time, int16_t pitch) {
    if (menu->cursor != nullptr)
        object_move(menu->cursor, dx, dy, 0, 0, (int16_t)(time + pitch * menu->currentchoice),
                    position_relative);
    for (int i = 0; i < menu->noofchoices && i < 20; i++)
        if (menu->choice[i] != nullptr)
            object_move(menu->choice[i], dx, dy, 0, 0, (int16_t)(time + i * pitch),
                        position_relative);
    int countdown = time + (menu->noofchoices - 1) * pitch;
    // An empty menu (or a negative stagger) would otherwise count down through 65,536 updates.
    menu->countdown = (int16_t)(countdown > 0 ? countdown : 0);
}

// --- Fonts and text ---

void loadfonts(void) {
    deletefonts();
    FILE *ini = sheet_open("images\\fonts.ini");
    if (ini == nullptr) return;
    // Glyphs cut from a stale back buffer would be garbage: without the sheet, no fonts.
    if (openpcx2("images\\fonts.pcx", backbuffer) != 0) {
        sheet_close(ini);
        return;
    }
    changecolor(pget(0, 0, backbuffer), black, backbuffer, backbuffer);
    readinifile(ini, backbuffer, "fffffffff", &fonts[0], &fonts[0], &fonts[0], &fonts[1], &fonts[1],
                &fonts[1], &fonts[2], &fonts[2], &fonts[3]);
    sheet_close(ini);
}

void deletefonts(void) {
    for (typefont &font : fonts)
        for (uint8_t *&glyph : font.image) {
            if (glyph != nullptr) myfree(glyph);
            glyph = nullptr;
        }
}

// A character without a glyph (none in the font, or a code above 127) draws nothing and takes
// its place like a space, so the rest of the line stays where it belongs.
int16_t textwidth(int16_t fontno, const char *text) {
    if (fontno < 0 || fontno > 3) return 0;
    const typefont &f = fonts[fontno];
    const int16_t n = (int16_t)strlen(text);
    return n == 0 ? 0 : (int16_t)(n * (f.width + f.xpitch) - f.xpitch);
}

void fontinkrows(int16_t fontno, int16_t *top, int16_t *bottom) {
    *top = *bottom = 0;
    if (fontno < 0 || fontno > 3) return;
    const typefont &f = fonts[fontno];
    int16_t t = f.height, b = -1;
    for (int c = '0'; c <= 'Z'; c++) {
        if (f.image[c] == nullptr || (c > '9' && c < 'A')) continue;
        for (int16_t j = 0; j < f.height; j++)
            for (int16_t i = 0; i < f.width; i++)
                if (f.image[c][j * f.width + i] != black) {
                    if (j < t) t = j;
                    if (j > b) b = j;
                }
    }
    if (b < 0) return;
    *top = t;
    *bottom = b;
}

void keycaplabel(const char *key, char *label, size_t size) {
    if (size == 0) return;
    size_t n = 0;
    for (; key[n] != 0 && n + 1 < size; n++) label[n] = (char)toupper((unsigned char)key[n]);
    label[n] = 0;
}

void bevelbox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t face, uint8_t light, uint8_t dark,
              uint8_t *destination) {
    if (w <= 0 || h <= 0) return;
    filledrectangle(x, y, (int16_t)(x + w - 1), (int16_t)(y + h - 1), face, destination);
    horizonline(x, y, w, light, destination);
    verticalline(x, y, h, light, destination);
    horizonline(x, (int16_t)(y + h - 1), w, dark, destination);
    verticalline((int16_t)(x + w - 1), y, h, dark, destination);
}

void print(int16_t x, int16_t y, const char *message, int16_t fontno, uint8_t *destination) {
    if (fontno < 0 || fontno > 3 || message == nullptr) return;
    const typefont &font = fonts[fontno];
    int16_t penx = x, peny = y;
    for (const unsigned char *c = (const unsigned char *)message; *c != 0; c++) {
        if (*c == 13 || *c == 10) {
            penx = x;
            peny = (int16_t)(peny + font.height + font.ypitch);
            continue;
        }
        if (*c != 32 && *c < 128 && font.image[*c] != nullptr)
            plotmaskedimage(penx, peny, font.width, font.height, 0, black, font.image[*c],
                            destination);
        penx = (int16_t)(penx + font.width + font.xpitch);
    }
}

void myprintf(int16_t x, int16_t y, int16_t fontno, uint8_t *destination, const char *format, ...) {
    enum { buffersize = 4096 };
    char *buffer = (char *)mymalloc(buffersize);
    if (buffer == nullptr) return;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, buffersize, format, args);
    va_end(args);
    print(x, y, buffer, fontno, destination);
    myfree(buffer);
}
