// The player's records, a file of our own beside the design's: practice's best score and its
// longest chain. They live in "records.ini" in the home directory (the layout is in
// docs/records.md), never in "player.ply" or "settings.ini".
//
// A record is one line "name = value" after a line "version = N"; a file of a newer version, a
// file too large to be one or one that is not text is refused as a whole (every record from 0).
// A line that cannot be read leaves that record at 0, and one line in "log.txt" says what was
// refused. The file is written whole or not at all (beside, then renamed over).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The version of "records.ini" this program writes and reads.
constexpr int16_t records_version = 1;

struct typerecords {
    uint32_t practicescore = 0; // the best score a practice game reached
    uint16_t practicechain = 0; // the longest chain of a practice game
};

// The records as this run knows them (all 0 until records_load).
extern typerecords records;

// Reads the text of a records file into *r, starting from nothing. Returns "" when every line
// was understood, else a one-line account of what was refused (those records stay 0).
std::string records_parse(std::string_view text, typerecords *r);
// The whole file for *r, version line first.
std::string records_text(const typerecords &r);

// Reads "records.ini" from the home directory into `records`. A missing file is no record yet;
// a damaged or hand-edited one gives what can be read and one line in "log.txt".
void records_load(void);
// A practice game ended (or was left) at this score, its longest chain this long: each record
// that it beats is kept, and the file is written when one grew. True when one grew.
bool records_practice(uint32_t score, uint16_t chain);
