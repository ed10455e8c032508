// Test seams of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A switch that makes every write through host_savefile fail after `bytes` bytes (-1: off).
void host_failwritesafter(long bytes);
// Test seam: points the data and home roots at two directories (null leaves one as it is), as
// --data and --home do. Works before and without host_init.
void host_setroots(const char *data, const char *home);
// Test seam: forgets the options, the script, the recording, the clocks and the file roots, as
// before host_init (the display memory and the DAC are kept).
void host_testreset(void);
