// The saved progress: the twenty level codes and "player.ply", the 32-byte scrambled record
// of the highest level reached. The scenario walk saves through it; the level selection reads
// it.
#pragma once

#include <cstdint>

// The 20 level codes and the scramble key of "player.ply", shared by its reader and writer.
extern const char *const password[20];
extern const char password_key[33];

// Writes the scrambled code of level m (1..20) as "player.ply", whole or not at all (the old
// file stays); false when it could not.
bool progress_save(int16_t m);
// The number of open levels (1..20) that "player.ply" holds: 1 when it is short or holds no
// code. A missing file is made with level 1; one that can be neither read nor made gives 1
// and a line in "log.txt".
int16_t progress_load(void);
