// Key scripts and recordings: one text format for both.
//
// One event per line, "#" starts a comment:
//   <time> down <key>     the make code, delivered once the virtual clock reaches <time>
//   <time> up <key>       the break code (make code | 0x80)
//   <time> tap <key>      down at <time>, up at the start of the next frame
//   <time> end            the run ends there (exit status 0)
//   <time> clock <value>  a reading of the real-time clock; readings are used in file order
//   <time> down pad<N>.<button>   a pad's button (N 1..4, the button by host_padbuttonname:
//   <time> up pad<N>.<button>     "pad1.a", "pad2.lb", "pad1.up"); tap too. A pad that was
//                                 not plugged in is plugged in by its first button
//   <time> plug pad<N>    pad N is plugged in, as if a player did it (its player plays on)
//   <time> unplug pad<N>  pad N is pulled out, as if a player did it (its player's match pauses)
//   <time> plugged pad<N>, <time> unplugged pad<N>
//                         what a recording writes: the pad came or went, and nothing follows
//                         from it (the pause and the resume it brought are the key bytes
//                         recorded after it)
// <time> is <frame> (after that many retrace waits) or <frame>.<ms> (that many milliseconds of
// delays after it). <key> is a scan code 0..127 written in digits, or a key name from the table
// handed down by host_keynames (the keyboard's) without regard to case ("Esc", "L Shift",
// "back space"); runs of blanks count as one. The digit keys have names that are numbers, so
// they are written by scan code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int16_t { script_end = -1, script_pad = -2 };

// What happens to a pad.
enum typepadevent : uint8_t {
    padevent_press,     // a button goes down
    padevent_release,   // a button goes up
    padevent_plug,      // the pad is plugged in
    padevent_unplug,    // the pad is pulled out
    padevent_plugged,   // the pad came (a recording's line: nothing follows from it)
    padevent_unplugged, // the pad went (likewise)
};

// One key byte, a pad's event or the end of the run, at a point of the virtual clock.
struct typescriptevent {
    uint32_t frame;  // retrace waits before it
    uint32_t ms;     // milliseconds of delays within that frame before it
    int16_t byte;    // the scan code byte to deliver; script_end; script_pad
    uint8_t pad = 0; // a pad's event: the pad, 1..4
    typepadevent padevent = padevent_press;
    int8_t button = -1; // a press or a release: the button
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
// The text of a pad's event for a recording: "plugged pad2", "down pad1.a".
std::string script_padtext(const typescriptevent &e);
