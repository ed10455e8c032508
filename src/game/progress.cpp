#include "game/progress.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/misc.h"
#include "engine/mystd.h"
#include "platform/host_files.h"

// Entry k opens levels 1 to k + 1. Compared without regard to case, so no two may differ only
// in case.
const char *const password[20] = {
    "seed",       "apple",   "ripple",     "old key",   "dust",  "quill",     "ink well",
    "orion",      "glow",    "still pool", "prism",     "ember", "nimbus",    "zephyr",
    "seven hues", "thunder", "rampart",    "tick tock", "crown", "high peak",
};
// 32 printable bytes: the pattern every byte of "player.ply" is exclusive-ored with.
const char password_key[33] = "Qw7#mZ!p2Rt9@Lx5&Vb3^Nk8*Hs4%Jd6";

namespace {

constexpr int16_t progresssize = 32;
const char progressname[] = "player.ply";

bool samecode(const char *a, const char *b) {
    while (*a != 0 && tolower((unsigned char)*a) == tolower((unsigned char)*b)) {
        a++;
        b++;
    }
    return tolower((unsigned char)*a) == tolower((unsigned char)*b);
}

// The number of levels a 32-byte record opens: 1 + the first entry whose code it holds, 1 when
// it holds none (a record without a terminator holds none).
int16_t levelsopen(const char record[progresssize]) {
    char code[progresssize];
    memcpy(code, record, sizeof code);
    xor32(code, password_key);
    if (memchr(code, 0, sizeof code) == nullptr) return 1;
    for (int16_t k = 0; k < 20; k++)
        if (samecode(code, password[k])) return (int16_t)(k + 1);
    return 1;
}

} // namespace

bool progress_save(int16_t m) {
    if (m < 1 || m > 20) return false;
    char record[progresssize] = {};
    strncpy(record, password[m - 1], sizeof record - 1);
    xor32(record, password_key);
    // Written beside and renamed over: a crash or a full disk leaves the old progress whole.
    return host_savefile(progressname, record, sizeof record);
}

int16_t progress_load(void) {
    FILE *f = host_fopen(progressname, "rb");
    if (f == nullptr) {
        // A file that is there but cannot be opened is never written over.
        if (!host_exists(progressname) && !progress_save(1)) {
            mylog("cannot create %s: level 1 is open, progress is not kept\n", progressname);
            return 1;
        }
        f = host_fopen(progressname, "rb");
        if (f == nullptr) {
            mylog("cannot read %s: level 1 is open\n", progressname);
            return 1;
        }
    }
    char record[progresssize];
    size_t got = fread(record, 1, sizeof record, f);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) mylog("cannot read %s: level 1 is open\n", progressname);
    // A short file holds no code; it is left as it is until a higher level is reached.
    if (got < sizeof record) return 1;
    return levelsopen(record);
}
