// Allocation accounting and the diagnostic log.
//
// Every block the game allocates for itself goes through mymalloc/myfree, which keep a running
// count (`allocation`) and append the two events worth knowing afterwards to "log.txt": an
// allocation that failed and a release with no allocation left to match it. Logging never stops
// the program: an unwritable log is skipped.
#pragma once

#include <cstdint>

// mymalloc calls (failed ones included) minus myfree calls; never reset.
extern int32_t allocation;

// A new block of size bytes, or null when memory is exhausted ("cannot allocate %u bytes" is
// then appended to "log.txt"). The caller decides what a null means.
void *mymalloc(uint16_t size);

// Releases a block from mymalloc (null is accepted and only counted).
void myfree(void *block);

// Appends one formatted line to "log.txt" (opened and closed for every line). Never fails.
void mylog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Test seam: the n-th mymalloc call from now fails as if memory were exhausted (0: off).
void mymalloc_failat(int32_t n);
