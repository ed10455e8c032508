#include "engine/guifiles.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/mystd.h"
#include "platform/host_files.h"

// A sheet is one 320 x 200 surface.
static const int sheetwidth = 320, sheetheight = 200;

// The pixel's colour on the sheet; 0 for a place outside it.
static int8_t sheetpixel(const uint8_t *sheet, int x, int y) {
    if (x < 0 || x >= sheetwidth || y < 0 || y >= sheetheight) return 0;
    return (int8_t)pget((int16_t)x, (int16_t)y, sheet);
}

// The first line that is not blank, of which at most `capacity` - 1 characters are kept (the
// rest of the line is read and dropped); its first token (quoted, or a run of name characters)
// becomes name. False at the end of the file.
static bool readsheetname(FILE *file, char *name, int linecapacity, int namecapacity) {
    if (fskipspaces(file) == -1) return false;
    std::vector<char> line((size_t)linecapacity, 0);
    int n = 0, c;
    while ((c = getc(file)) != EOF && c != '\n')
        if (n < linecapacity - 1) line[(size_t)n++] = (char)c;
    line[(size_t)n] = 0;
    readvalueinto(line.data(), name, namecapacity);
    return true;
}

// Reads a transparent-colour pixel and one animation into the record; false when the file
// ended (or held a word) before the animation's header was read.
static bool readentry(FILE *file, typeimage *entry) {
    int x, y;
    if (fscanf(file, "%d%d", &x, &y) != 2) return false;
    entry->maskedcolor = sheetpixel(backbuffer, x, y);
    typenode *frames = nullptr;
    int16_t width = -1, height = -1; // readxxximage leaves them when the header is missing
    readxxximage(file, backbuffer, &frames, &width, &height);
    if (width < 0) return false;
    entry->imagedata = frames;
    entry->width = width;
    entry->height = height;
    return true;
}

typemenu *loadmenu(typemenu *, const char *menufilename, int16_t noofchoices) {
    typecomponent *component = newcomponent(component_menu);
    if (component == nullptr) return nullptr;
    typemenu *menu = &component->menu;
    menu->cursor_deltax = 1; // the cursor stands one pixel right of the choice, top-aligned
    menu->cursor_deltay = 0;

    typeobject cursor, choice;
    memset(&cursor, 0, sizeof cursor);
    cursor.type = component_image;
    cursor.visible = 1;
    cursor.animated = 1;
    cursor.transparency = 0;
    cursor.maskedcolor = (int8_t)white;
    choice = cursor;
    choice.type = component_object;

    FILE *file = sheet_open(menufilename);
    if (file == nullptr) return menu;
    char name[50];
    if (readsheetname(file, name, 50, 50)) {
        openpcx2(name, backbuffer);
        if (readentry(file, &cursor)) {
            menu_setcursor(menu, &cursor);
            int right = 200, y = 0;
            for (int i = 0; i < noofchoices; i++) {
                if (!readentry(file, &choice)) break;
                choice.x = (int16_t)(right - choice.width);
                choice.y = (int16_t)y;
                if (choice.y + choice.height > 199) {
                    right -= 125;
                    choice.x = (int16_t)(choice.x - 125);
                    choice.y = 0;
                }
                // A menu holds 20 choices; the frames of one it cannot take are freed.
                if (menu_addchoice(menu, &choice, 1) < 0) frame_delete(&choice.imagedata);
                y = choice.y + choice.height + 1;
            }
        }
    }
    sheet_close(file);
    menu_choose(menu, 0, 0);
    return menu;
}

void loadimage(const char *imgfilename, typeimage *image) {
    image->imagedata = nullptr;
    FILE *file = host_fopen(imgfilename, "r");
    if (file == nullptr) return;
    char name[100];
    if (readsheetname(file, name, 150, 100)) {
        openpcx2(name, backbuffer);
        readentry(file, image);
    }
    fclose(file);
}
