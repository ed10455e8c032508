// Reading a command line: the one reader of its options, for the platform's and the game's alike.
// An option is "--name value" or "--name=value", or a flag "--name" that takes no value.
#pragma once

#include <initializer_list>
#include <string>

struct typeoption {
    std::string name;  // "--name", without its inline value
    std::string value; // "" when none was given
    bool given;        // a value was given (inline, or as the next argument)
};

enum optiontaken {
    option_other = 0,  // argv[*i] is none of the names asked for: nothing was taken
    option_taken = 1,  // *o holds it; *i is on the last argument taken
    option_broken = -1 // a flag given a value ("--headless=1"): *o holds the name
};

// Takes argv[*i] when it is one of `withvalue` (its value inline, or else the next argument when
// there is one: o->given tells) or one of `flags`.
optiontaken host_takeoption(int argc, char **argv, int *i,
                            std::initializer_list<const char *> withvalue,
                            std::initializer_list<const char *> flags, typeoption *o);
