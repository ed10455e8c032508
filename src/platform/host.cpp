// A first, headless-only platform so that the game links and its modules can be tested while
// the real platform (SDL window, scripts, recording, the two file roots) is being built.
// Data and home are both the current directory unless SPELLSTACK_DATA / SPELLSTACK_HOME say
// otherwise.
#include "host.h"

#include <cstdlib>
#include <cstring>
#include <string>

static uint8_t screen[64000];
static uint8_t dac[256][3];
static void (*keyhandler)(uint8_t) = nullptr;
static uint32_t frames = 0;
static long failafter = -1;
static std::string resolved;

bool host_init(int *, char **) { return true; }
const char *host_usage(void) { return ""; }
void host_opendisplay(void) {}
void host_closedisplay(void) {}
uint8_t *host_screen(void) { return screen; }
void host_setdac(uint8_t index, uint8_t r6, uint8_t g6, uint8_t b6) {
    dac[index][0] = r6;
    dac[index][1] = g6;
    dac[index][2] = b6;
}
void host_present(void) {}
void host_screenchanged(void) {}
void host_waitretrace(void) { frames++; }
void host_startkeys(void (*handler)(uint8_t)) { keyhandler = handler; }
void host_stopkeys(void) { keyhandler = nullptr; }
void host_delay(unsigned) {}
long host_clock(void) { return 12345; }
void host_awaitkey(void) {}
bool host_isheadless(void) { return true; }
uint32_t host_framecount(void) { return frames; }
void host_exit(int status) { exit(status); }

static std::string dataroot, homeroot;
static bool rootsset = false;

void host_setroots(const char *data, const char *home) {
    rootsset = true;
    if (data != nullptr) dataroot = std::string(data) + "/";
    if (home != nullptr) homeroot = std::string(home) + "/";
}

static std::string root(const char *var) {
    if (rootsset) return var[11] == 'H' ? homeroot : dataroot;
    const char *v = getenv(var);
    return v != nullptr ? std::string(v) + "/" : std::string();
}

static std::string hostname(const char *dosname) {
    std::string s = dosname;
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

const char *host_resolve(const char *dosname) {
    resolved = root("SPELLSTACK_HOME") + hostname(dosname);
    FILE *f = fopen(resolved.c_str(), "rb");
    if (f == nullptr) resolved = root("SPELLSTACK_DATA") + hostname(dosname);
    else fclose(f);
    return resolved.c_str();
}

FILE *host_fopen(const char *dosname, const char *mode) {
    if (mode[0] == 'r') return fopen(host_resolve(dosname), mode);
    return fopen((root("SPELLSTACK_HOME") + hostname(dosname)).c_str(), mode);
}

bool host_exists(const char *dosname) {
    FILE *f = host_fopen(dosname, "rb");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

int host_remove(const char *dosname) {
    return remove((root("SPELLSTACK_HOME") + hostname(dosname)).c_str());
}

bool host_savefile(const char *dosname, const void *data, size_t size) {
    std::string path = root("SPELLSTACK_HOME") + hostname(dosname);
    std::string temp = path + ".new";
    FILE *f = fopen(temp.c_str(), "wb");
    if (f == nullptr) return false;
    size_t n = size;
    if (failafter >= 0 && (long)n > failafter) n = (size_t)failafter;
    bool ok = fwrite(data, 1, n, f) == n && n == size;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        remove(temp.c_str());
        return false;
    }
    return true;
}

void host_failwritesafter(long bytes) { failafter = bytes; }
