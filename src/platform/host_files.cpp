// DOS file names on the host: the two roots, "\" separators, components matched without regard
// to case, and the atomic replace of a saved file.
//
// The game was written for a case-blind file system with "\" between folders and every file in
// or below the current directory. Here read-only data and the files the game writes live apart
// (data and home), so a read looks in home first, where a saved "config.ini" shadows the
// default one, and every write goes to home.
#include "platform/host_files.h"
#include "platform/host_test.h"
#include "platform/host_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The installed data set, from the program's own directory and from each directory of
// $XDG_DATA_DIRS, and the place it was installed to (CMakeLists.txt sets all three).
#ifndef SPELLSTACK_DATADIR_FROMPROGRAM
#define SPELLSTACK_DATADIR_FROMPROGRAM "../share/games/spellstack"
#endif
#ifndef SPELLSTACK_DATADIR_FROMXDG
#define SPELLSTACK_DATADIR_FROMXDG "games/spellstack"
#endif
#ifndef SPELLSTACK_DATADIR_INSTALL
#define SPELLSTACK_DATADIR_INSTALL "/usr/local/share/games/spellstack"
#endif

static std::string dataroot, homeroot; // without a trailing "/"
static bool datachosen = false, homechosen = false;
static long failafter = -1;
static std::string resolved;
static std::string homeproblem; // what keeps anything from being saved; "" while nothing does

void host_setroots(const char *data, const char *home) {
    if (data != nullptr) {
        dataroot = data;
        datachosen = true;
    }
    if (home != nullptr) {
        homeroot = home;
        homechosen = true;
    }
}

void files_forgetroots(void) {
    homeproblem.clear();
    dataroot.clear();
    homeroot.clear();
    datachosen = homechosen = false;
}

// Splits a DOS name into its components; false for a name that would leave its root (an
// absolute path, a drive, a ".." component) or names nothing.
static bool splitdosname(const char *dosname, std::vector<std::string> *parts) {
    if (dosname == nullptr || dosname[0] == '\\' || dosname[0] == '/') return false;
    if (strchr(dosname, ':') != nullptr) return false;
    std::string part;
    for (const char *p = dosname;; p++) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (part == "..") return false;
            if (!part.empty() && part != ".") parts->push_back(part);
            part.clear();
            if (*p == '\0') break;
        } else {
            part += *p;
        }
    }
    return !parts->empty();
}

static bool isdir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool isfile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of dir named name without regard to case: the exact spelling when it exists, else
// the first match in byte order (so the choice does not depend on the directory's order).
static bool findentry(const std::string &dir, const std::string &name, std::string *found) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) {
        *found = name;
        return true;
    }
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool any = false;
    while (dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (!any || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

// The host path of dosname under root. Every folder must exist; the file itself must exist
// unless newfile is set, when a name not found keeps its own spelling. Empty when none.
static std::string resolveunder(const std::string &root, const char *dosname, bool newfile) {
    std::vector<std::string> parts;
    if (root.empty() || !splitdosname(dosname, &parts)) return {};
    std::string path = root;
    for (size_t i = 0; i < parts.size(); i++) {
        std::string entry;
        bool last = i + 1 == parts.size();
        if (findentry(path, parts[i], &entry)) {
            path += "/" + entry;
            if (!last && !isdir(path)) return {};
        } else if (last && newfile) {
            path += "/" + parts[i];
        } else {
            return {};
        }
    }
    return path;
}

static std::string defaulthome(void) {
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/spellstack";
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr) return ".";
    return std::string(home) + "/.local/share/spellstack";
}

// A directory holds the data set when it holds the game's image sheet.
static bool holdsdata(const std::string &dir) {
    return !resolveunder(dir, "images\\images.pcx", false).empty();
}

// Where the data set may be, in order: beside the program as installed (the path from the
// program's directory is compiled in, so a moved install tree still works) and as built
// ("data" in the build tree); under each absolute directory of $XDG_DATA_DIRS (by default
// /usr/local/share and /usr/share); the place it was installed to.
static std::vector<std::string> datacandidates(void) {
    std::vector<std::string> out;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string program(self, (size_t)n);
        std::string dir = program.substr(0, program.rfind('/'));
        out.push_back(dir + "/" SPELLSTACK_DATADIR_FROMPROGRAM);
        out.push_back(dir + "/data");
    }
    const char *xdg = getenv("XDG_DATA_DIRS");
    std::string dirs = xdg != nullptr && xdg[0] != '\0' ? xdg : "/usr/local/share:/usr/share";
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        if (!dir.empty() && dir[0] == '/') out.push_back(dir + "/" SPELLSTACK_DATADIR_FROMXDG);
        at = colon + 1;
    }
    out.push_back(SPELLSTACK_DATADIR_INSTALL);
    return out;
}

// The roots not set by --data / --home: the current directory when it holds the data set (a
// portable copy, as the game always ran), else the first place that holds it and the XDG home.
static void chooseroots(void) {
    if (datachosen && homechosen) return;
    if (!datachosen && !homechosen && holdsdata(".")) {
        host_setroots(".", ".");
        return;
    }
    if (!datachosen) {
        std::string data;
        for (const std::string &dir : datacandidates())
            if (holdsdata(dir)) {
                data = dir;
                break;
            }
        if (data.empty())
            fprintf(stderr, "spellstack: cannot find the game data (beside the program, in "
                            "$XDG_DATA_DIRS/" SPELLSTACK_DATADIR_FROMXDG
                            " or in " SPELLSTACK_DATADIR_INSTALL "); --data DIR names it\n");
        host_setroots(data.c_str(), nullptr);
    }
    if (!homechosen) host_setroots(nullptr, defaulthome().c_str());
}

const char *host_dataroot(void) {
    chooseroots();
    return dataroot.c_str();
}

const char *host_homeroot(void) {
    chooseroots();
    return homeroot.c_str();
}

// Creates the home directory (and its parents) the first time something is written there.
static bool makehome(void) {
    chooseroots();
    if (isdir(homeroot)) return true;
    std::string path;
    size_t start = 0;
    while (start <= homeroot.size()) {
        size_t slash = homeroot.find('/', start);
        if (slash == std::string::npos) slash = homeroot.size();
        path = homeroot.substr(0, slash);
        if (!path.empty() && !isdir(path) && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    return isdir(homeroot);
}

// Says once, on standard error, that nothing will be saved, and keeps the reason for the
// screens that show it.
static void noteunwritable(const std::string &why) {
    if (!homeproblem.empty()) return;
    homeproblem = why;
    fprintf(stderr, "spellstack: %s: nothing will be saved\n", why.c_str());
}

// A write that failed for want of room or permission: the home cannot take what is saved.
static void notefailure(int error) {
    if (error == ENOSPC || error == EDQUOT)
        noteunwritable("the disk of the home directory " + homeroot + " is full");
    else if (error == EROFS || error == EACCES || error == EPERM)
        noteunwritable("the home directory " + homeroot + " cannot be written (" + strerror(error) +
                       ")");
}

void files_checkhome(void) {
    chooseroots();
    // The home is made only when something is written: what decides is the nearest directory
    // that is there, the home or the one it would be made in.
    std::string dir = homeroot;
    struct stat st;
    while (dir.size() > 1 && lstat(dir.c_str(), &st) != 0) {
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    }
    struct statvfs fs;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        noteunwritable("the home directory " + homeroot + " cannot be made (" + dir +
                       " is no directory)");
    else if (access(dir.c_str(), W_OK) != 0)
        notefailure(errno);
    else if (statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        notefailure(EROFS);
    else if (statvfs(dir.c_str(), &fs) == 0 &&
             (fs.f_bfree == 0 || (geteuid() != 0 && fs.f_bavail == 0)))
        notefailure(ENOSPC);
}

const char *host_homeproblem(void) {
    return homeproblem.c_str();
}

const char *host_resolve(const char *dosname) {
    chooseroots();
    resolved = resolveunder(homeroot, dosname, false);
    if (resolved.empty() || !isfile(resolved)) resolved = resolveunder(dataroot, dosname, false);
    if ((resolved.empty() || !isfile(resolved)) && window_awaitdata(dosname))
        resolved = resolveunder(dataroot, dosname, false);
    if (!resolved.empty() && !isfile(resolved)) resolved.clear();
    return resolved.c_str();
}

// Where a write of dosname goes: home, creating it when needed; empty when it cannot.
static std::string writepath(const char *dosname) {
    if (!makehome()) return {};
    std::string path = resolveunder(homeroot, dosname, true);
    if (!path.empty() && isdir(path)) return {};
    return path;
}

// A file read in DOS text mode, as the game's C library read every file opened without "b":
// each CR LF arrives as one LF, a lone CR as it is. So a file saved by any DOS or Windows
// editor reads as the same file with LF ends. The stream reads through the file as it goes;
// it can be rewound and told its place (in the bytes it gave), as the game needs.
namespace {

struct typetextfile {
    FILE *raw;
    bool cr;       // a CR was read and not given yet: an LF may follow it
    off64_t given; // bytes given so far
    typetextfile *next;
};

// Every text stream open, as the C library keeps every FILE on a list of its own: a program
// that ends with one open (an exit for want of memory) has not lost it.
typetextfile *opentexts = nullptr;

ssize_t textread(void *cookie, char *buffer, size_t size) {
    typetextfile *t = (typetextfile *)cookie;
    size_t n = 0;
    while (n < size) {
        int c = getc(t->raw);
        if (t->cr) {
            t->cr = false;
            if (c == '\n') {
                buffer[n++] = '\n';
                continue;
            }
            buffer[n++] = '\r';
            if (c == EOF) break;
            if (n == size) {
                ungetc(c, t->raw);
                break;
            }
        }
        if (c == EOF) break;
        if (c == '\r') {
            t->cr = true;
            continue;
        }
        buffer[n++] = (char)c;
    }
    if (n == 0 && ferror(t->raw)) return -1;
    t->given += (off64_t)n;
    return (ssize_t)n;
}

int textseek(void *cookie, off64_t *offset, int whence) {
    typetextfile *t = (typetextfile *)cookie;
    if (whence == SEEK_CUR && *offset == 0) {
        *offset = t->given;
        return 0;
    }
    if (whence == SEEK_SET && *offset == 0 && fseek(t->raw, 0, SEEK_SET) == 0) {
        t->cr = false;
        t->given = 0;
        return 0;
    }
    errno = EINVAL; // no other place of a text file is known without reading up to it
    return -1;
}

int textclose(void *cookie) {
    typetextfile *t = (typetextfile *)cookie;
    typetextfile **link = &opentexts;
    while (*link != t) link = &(*link)->next;
    *link = t->next;
    int status = fclose(t->raw);
    delete t;
    return status;
}

FILE *opentext(const std::string &path) {
    FILE *raw = fopen(path.c_str(), "rb");
    if (raw == nullptr) return nullptr;
    typetextfile *t = new typetextfile{raw, false, 0, opentexts};
    opentexts = t;
    FILE *f = fopencookie(t, "r", {textread, nullptr, textseek, textclose});
    if (f == nullptr) textclose(t);
    return f;
}

} // namespace

FILE *host_fopen(const char *dosname, const char *mode) {
    if (mode == nullptr) return nullptr;
    // "t" (text) is the C library's default, and it need not accept the letter.
    std::string m;
    for (const char *c = mode; *c != '\0'; c++)
        if (*c != 't') m += *c;
    bool reading = m[0] == 'r' && m.find('+') == std::string::npos;
    std::string path = reading ? std::string(host_resolve(dosname)) : writepath(dosname);
    if (path.empty()) return nullptr;
    if (reading && m.find('b') == std::string::npos) return opentext(path);
    FILE *f = fopen(path.c_str(), m.c_str());
    if (f == nullptr && !reading) notefailure(errno);
    if (f != nullptr && !reading) window_homechanged();
    return f;
}

FILE *host_fopendata(const char *dosname) {
    chooseroots();
    std::string path = resolveunder(dataroot, dosname, false);
    if ((path.empty() || !isfile(path)) && window_awaitdata(dosname))
        path = resolveunder(dataroot, dosname, false);
    if (path.empty() || !isfile(path)) return nullptr;
    return opentext(path);
}

bool host_exists(const char *dosname) {
    return host_resolve(dosname)[0] != '\0';
}

int host_remove(const char *dosname) {
    chooseroots();
    std::string path = resolveunder(homeroot, dosname, false);
    if (path.empty() || !isfile(path)) return -1;
    if (unlink(path.c_str()) != 0) return -1;
    window_homechanged();
    return 0;
}

// Writes all of data to fd, failing (as a full disk would) past the test seam's byte limit.
static bool writeall(int fd, const uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        size_t n = size - done;
        if (failafter >= 0) {
            if ((long)done >= failafter) return false;
            if ((long)(done + n) > failafter) n = (size_t)failafter - done;
        }
        ssize_t w = write(fd, data + done, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) notefailure(errno);
        if (w <= 0) return false;
        done += (size_t)w;
    }
    return true;
}

// The bytes in a new file beside path (".save-XXXXXX") of that mode, synced; its name, empty
// when it failed.
static std::string writebeside(const std::string &path, const void *data, size_t size,
                               mode_t mode = 0644) {
    std::string temp = path.substr(0, path.rfind('/') + 1) + ".save-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        notefailure(errno);
        return {};
    }
    // mkstemp makes 0600; a saved file reads like any other the game writes, unless it is private.
    if (mode != 0600) fchmod(fd, mode);
    bool ok = writeall(fd, (const uint8_t *)data, size);
    if (ok && fsync(fd) != 0) {
        notefailure(errno);
        ok = false;
    }
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

bool host_savefile(const char *dosname, const void *data, size_t size) {
    std::string path = writepath(dosname);
    if (path.empty()) return false;
    std::string temp = writebeside(path, data, size);
    if (temp.empty()) return false;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    window_homechanged();
    return true;
}

bool host_saveprivate(const char *dosname, const void *data, size_t size) {
    std::string path = writepath(dosname);
    if (path.empty()) return false;
    // Owner-only from its first byte: the new file is never readable by others, even for a
    // moment, and the rename puts it in place whole.
    std::string temp = writebeside(path, data, size, 0600);
    if (temp.empty()) return false;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    window_homechanged();
    return true;
}

hostsave host_savenewfile(const char *dosname, const void *data, size_t size) {
    if (!makehome()) return hostsave_failed;
    std::string path = resolveunder(homeroot, dosname, true);
    if (path.empty()) return hostsave_failed;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return hostsave_taken; // found in any case, any kind
    std::string temp = writebeside(path, data, size);
    if (temp.empty()) return hostsave_failed;
    // A hard link puts it in place only where nothing is; where the file system has none, a
    // rename that replaces nothing.
    int made = link(temp.c_str(), path.c_str());
    int error = made == 0 ? 0 : errno;
    if (made != 0 && error != EEXIST) {
#ifdef RENAME_NOREPLACE
        made = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        error = made == 0 ? 0 : errno;
#else
        made = lstat(path.c_str(), &st) == 0 ? -1 : rename(temp.c_str(), path.c_str());
        error = made == 0 ? 0 : lstat(path.c_str(), &st) == 0 ? EEXIST : errno;
#endif
    }
    unlink(temp.c_str()); // after a rename there is nothing left of that name
    if (made != 0) return error == EEXIST ? hostsave_taken : hostsave_failed;
    window_homechanged();
    return hostsave_done;
}

void host_failwritesafter(long bytes) {
    failafter = bytes;
}

bool host_isfilepath(const char *path) {
    return path != nullptr && isfile(path);
}

FILE *host_fopenpath(const char *path, const char *mode) {
    if (path == nullptr || mode == nullptr || path[0] == '\0') return nullptr;
    if (mode[0] != 'r' || strchr(mode, '+') != nullptr) return fopen(path, mode);
    // Opened without waiting (a FIFO would wait for a writer), then refused unless it is a
    // regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) close(fd);
    return f;
}

bool host_makefolder(const char *dosname) {
    if (!makehome()) return false;
    std::vector<std::string> parts;
    if (!splitdosname(dosname, &parts)) return false;
    std::string path = homeroot;
    for (const std::string &part : parts) {
        std::string entry;
        if (findentry(path, part, &entry)) {
            path += "/" + entry;
            if (!isdir(path)) return false;
        } else {
            path += "/" + part;
            if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return isdir(path);
}

int host_listfolder(const char *dosname, void (*entry)(const char *name, void *context),
                    void *context) {
    chooseroots();
    const std::string path = resolveunder(homeroot, dosname, false);
    if (path.empty() || !isdir(path)) return -1;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) return -1;
    std::vector<std::string> names;
    // Names beginning with a dot are not the game's (a save's file beside, say).
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.' && isfile(path + "/" + e->d_name)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) entry(name.c_str(), context);
    return (int)names.size();
}
