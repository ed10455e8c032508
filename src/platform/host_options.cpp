/*
 * Matches one argument by its exact name, flags first, and moves the caller's index only when the
 * following argument is taken as the value.
 */
#include "platform/host_options.h"

#include <cstring>

optiontaken host_takeoption(int argc, char **argv, int *i,
                            std::initializer_list<const char *> withvalue,
                            std::initializer_list<const char *> flags, typeoption *o) {
    std::string arg = argv[*i];
    const size_t eq = arg.find('=');
    // The first '=' splits, so "--set=a=b" gives "--set" and "a=b".
    const bool inlinevalue = arg.compare(0, 2, "--") == 0 && eq != std::string::npos;
    o->name = inlinevalue ? arg.substr(0, eq) : arg;
    o->value = inlinevalue ? arg.substr(eq + 1) : std::string();
    o->given = inlinevalue;
    for (const char *f : flags)
        if (o->name == f) return inlinevalue ? option_broken : option_taken;
    for (const char *w : withvalue)
        if (o->name == w) {
            // The next argument is taken even if it starts with "--".
            if (!inlinevalue && *i + 1 < argc) {
                o->value = argv[++*i];
                o->given = true;
            }
            return option_taken;
        }
    return option_other;
}
