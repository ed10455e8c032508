// Files: DOS names over the data and home directories, and the user's own paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Files. A DOS name uses "\" between folders ("images\menus\mainmenu.ini"); each component is
// matched without regard to case. Reading looks in the home directory, then in the data
// directory; writing, appending and removing go to the home directory. A name never leaves
// the two roots (".." and absolute paths are refused). A file read in text mode (a mode
// without "b") reads as DOS text mode read it: each CR LF arrives as one LF; such a stream can
// be rewound, not moved elsewhere.
FILE *host_fopen(const char *dosname, const char *mode);
bool host_exists(const char *dosname);
int host_remove(const char *dosname);

// Replaces a file in the home directory as a whole: the bytes go to a new file beside it,
// which is then renamed over the old one, so a crash or a full disk leaves the previous file
// whole. Returns false (the old file untouched) when anything fails.
bool host_savefile(const char *dosname, const void *data, size_t size);

// Makes the folder of the home directory that a DOS name names (and the home directory, when
// needed); true when it is there afterwards.
bool host_makefolder(const char *dosname);
// Calls entry(name, context) for every file of that folder of the home directory, in byte order
// of the names as the host spells them (names beginning with "." are not listed). Returns how
// many, or -1 when there is no such folder.
int host_listfolder(const char *dosname, void (*entry)(const char *name, void *context),
                    void *context);
// A file the user named by its host path (on the command line), not a DOS name.
FILE *host_fopenpath(const char *path, const char *mode);

// A saved file the player may want to take away (a screen picture): the web page offers it as a
// download; elsewhere nothing happens (it is in the home directory).
void host_offerfile(const char *dosname);

// Whether a file of the data set is still on its way (the web page's data set comes in parts,
// the later ones after the first frame): reading it now would wait until it has come.
bool host_datalater(const char *dosname);

// The host path that a DOS name maps to for reading (empty when there is none).
const char *host_resolve(const char *dosname);
// The two roots in use (chosen on first use when no option or seam chose them).
const char *host_dataroot(void);
const char *host_homeroot(void);
