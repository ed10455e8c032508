#include "engine/mystd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host_files.h"

int32_t allocation = 0;

static int32_t failcountdown = 0;

void mymalloc_failat(int32_t n) {
    failcountdown = n;
}

void mylog(const char *format, ...) {
    FILE *f = host_fopen("log.txt", "a");
    if (f == nullptr) return; // a read-only or full home directory: the line is lost, play goes on
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fclose(f);
}

void *mymalloc(uint16_t size) {
    void *block = nullptr;
    bool injected = failcountdown > 0 && --failcountdown == 0;
    // malloc(0) may return null on success; ask for one byte so a null always means failure.
    if (!injected) block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) mylog("cannot allocate %u bytes\n", (unsigned)size);
    allocation++;
    return block;
}

void myfree(void *block) {
    if (allocation <= 0) mylog("%p\n", block);
    allocation--;
    free(block);
}
