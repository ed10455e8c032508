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
// The data directory's copy of a file, as the game came with it, whatever the home directory
// holds: read in text mode as host_fopen reads; null when the data set has none.
FILE *host_fopendata(const char *dosname);
int host_remove(const char *dosname);

// Replaces a file in the home directory as a whole: the bytes go to a new file beside it,
// which is then renamed over the old one, so a crash or a full disk leaves the previous file
// whole. Returns false (the old file untouched) when anything fails.
bool host_savefile(const char *dosname, const void *data, size_t size);

// The same for a file that only its owner may read or write (mode 0600: a secret key): written
// beside with that mode from the start, then renamed over the old one.
bool host_saveprivate(const char *dosname, const void *data, size_t size);

// Writes a new file in the home directory, whole or not at all (written beside, then put in
// place), never over anything: taken when an entry of that name is there already (of any kind,
// spelt in any case), failed when it could not be written.
enum hostsave { hostsave_done, hostsave_taken, hostsave_failed };
hostsave host_savenewfile(const char *dosname, const void *data, size_t size);

// Makes the folder of the home directory that a DOS name names (and the home directory, when
// needed); true when it is there afterwards.
bool host_makefolder(const char *dosname);
// Calls entry(name, context) for every file of that folder of the home directory, in byte order
// of the names as the host spells them (names beginning with "." are not listed). Returns how
// many, or -1 when there is no such folder.
int host_listfolder(const char *dosname, void (*entry)(const char *name, void *context),
                    void *context);
// A file the user named by its host path (on the command line), not a DOS name. For reading,
// anything but a regular file (a FIFO, a device, a directory) is refused with errno EINVAL,
// without waiting on it.
FILE *host_fopenpath(const char *path, const char *mode);
// Whether a host path names a regular file (following links).
bool host_isfilepath(const char *path);

// A saved file the player may want to take away (a screen picture): the web page offers it as a
// download; elsewhere nothing happens (it is in the home directory).
void host_offerfile(const char *dosname);

// What keeps anything from being saved in the home directory, for a screen to show ("the home
// directory ... cannot be written (Read-only file system)"); "" while nothing does. Found as
// the run starts and by any save that fails for want of room or permission, and said once on
// standard error when first found.
const char *host_homeproblem(void);

// Whether a file of the data set is still on its way (the web page's data set comes in parts,
// the later ones after the first frame): reading it now would wait until it has come.
bool host_datalater(const char *dosname);

// The host path that a DOS name maps to for reading (empty when there is none).
const char *host_resolve(const char *dosname);
// The two roots in use (chosen on first use when no option or seam chose them).
const char *host_dataroot(void);
const char *host_homeroot(void);
