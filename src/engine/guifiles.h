// Menus and images from files: a menu component built from its description file (its sheet, its
// cursor and its choices), and an image component's frames from an image description file.
#pragma once

#include <cstdint>

#include "engine/gui.h"

// Builds a menu component from a menu file: its sheet, its cursor and noofchoices choices
// laid out in columns. `menu` is ignored. Returns the live menu (null only when the component
// tables are not set up). A missing file gives a menu without cursor or choices; a file that
// ends early keeps the entries read whole; the sheet's name comes from the first 49 characters
// of the first line that is not blank. Choices past the 20 a menu holds are freed.
typemenu *loadmenu(typemenu *menu, const char *menufilename, int16_t noofchoices);
// Fills image's frames, size and masked colour from an image description file. imagedata is
// null first; what a missing or short file does not give is left as it was.
void loadimage(const char *imgfilename, typeimage *image);
