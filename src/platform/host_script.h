// Key scripts and recordings: one text format for both.
//
// One event per line, "#" starts a comment:
//   <time> down <key>     the make code, delivered once the virtual clock reaches <time>
//   <time> up <key>       the break code (make code | 0x80)
//   <time> tap <key>      down at <time>, up at the start of the next frame
//   <time> end            the run ends there (exit status 0)
//   <time> clock <value>  a reading of the real-time clock; readings are used in file order
// <time> is <frame> (after that many retrace waits) or <frame>.<ms> (that many milliseconds of
// delays after it). <key> is a scan code 0..127 written in digits, or a key name from the table
// handed down by host_keynames (the keyboard's) without regard to case ("Esc", "L Shift",
// "back space"); runs of blanks count as one. The digit keys have names that are numbers, so
// they are written by scan code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One key byte or the end of the run, at a point of the virtual clock.
struct typescriptevent {
    uint32_t frame; // retrace waits before it
    uint32_t ms;    // milliseconds of delays within that frame before it
    int16_t byte;   // the scan code byte to deliver; -1 ends the run
};

struct typescript {
    std::vector<typescriptevent> events; // in time order (lines of equal time in file order)
    std::vector<long> clocks;            // clock readings in file order
};

// Parses the text of a script. On a malformed line returns false with *error set to
// "line N: what is wrong" (script untouched past that line).
bool script_parse(const char *text, typescript *script, std::string *error);

// The scan code for a key as written in a script (number or name); -1 when it names no key.
int script_keycode(const std::string &key);

// The text a recording writes for a time and for a key: the key's name when that name reads
// back as the same key, else its scan code.
std::string script_timetext(uint32_t frame, uint32_t ms);
std::string script_keytext(uint8_t code);
