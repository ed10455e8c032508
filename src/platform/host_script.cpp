/*
 * Turns script text into a time-ordered list of events and a list of clock readings, and turns
 * times, keys and pad events back into words of the same format. script_parse cuts the text into
 * lines and strips comments; parseline takes the time and the verb off each line, then reads the
 * rest as a clock value, a pad or a key and appends the result to the script. Events are sorted
 * only once the whole text has been read. Keys written by name need host_keynames called first;
 * until then only scan codes in digits are understood.
 */
#include "platform/host_script.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/host_input.h"

// The keyboard's table of names, handed down, so that a script and "config.ini" spell every
// key the same way.
static const char *const *keynames = nullptr;

// Only the pointer is kept, so the table must outlive every later parse or recording.
void host_keynames(const char *const names[128]) {
    keynames = names;
}

static bool alldigits(const std::string &s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isdigit((uint8_t)c); });
}

// Trims the text and turns every run of blanks inside it into one space.
static std::string squeeze(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (isspace((uint8_t)c)) {
            // Blanks at the start add nothing because out is still empty, and at most one can be
            // left at the end: "  L   Shift " becomes "L Shift".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

static bool parsenumber(const std::string &s, unsigned long long limit, unsigned long long *value) {
    // Requiring digits keeps out the signs and blanks strtoull would accept. Nineteen digits
    // always fit in 64 bits, so the limit is compared with the true value.
    if (!alldigits(s) || s.size() > 19) return false;
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), nullptr, 10);
    if (errno != 0 || v > limit) return false;
    *value = v;
    return true;
}

int script_keycode(const std::string &key) {
    std::string k = squeeze(key);
    unsigned long long code;
    // Digits are settled here and never looked up as a name: "30" is scan code 30, and "200" is
    // -1.
    if (alldigits(k)) return parsenumber(k, 127, &code) ? (int)code : -1;
    if (k.empty() || keynames == nullptr) return -1;
    // The first code of that name, as the keyboard's own search finds it.
    for (int c = 1; c < 128; c++)
        if (keynames[c] != nullptr && strcasecmp(k.c_str(), keynames[c]) == 0) return c;
    return -1;
}

std::string script_timetext(uint32_t frame, uint32_t ms) {
    std::string t = std::to_string(frame);
    // The milliseconds are a count, not a decimal fraction: frame 12 with 5 ms is "12.5", with 50
    // ms "12.50". Zero is left out, and parsetime reads a missing part as zero.
    if (ms != 0) t += "." + std::to_string(ms);
    return t;
}

std::string script_keytext(uint8_t code) {
    code &= 0x7F;
    const char *name = keynames != nullptr ? keynames[code] : nullptr;
    // Reading the name back catches names that are digits and names an earlier code also has;
    // those keys are written as numbers.
    if (name != nullptr && script_keycode(name) == code) return name;
    return std::to_string(code);
}

// In the order of typepadevent from padevent_plug on, since an index here plus padevent_plug is
// the event, both when reading and when writing.
static const char *const padverbs[] = {"plug", "unplug", "plugged", "unplugged"};

std::string script_padtext(const typescriptevent &e) {
    std::string pad = "pad" + std::to_string(e.pad);
    switch (e.padevent) {
    case padevent_press:
    case padevent_release: {
        const char *name = host_padbuttonname(e.button);
        return std::string(e.padevent == padevent_press ? "down " : "up ") + pad + "." +
               (name != nullptr ? name : "?");
    }
    default:
        return std::string(padverbs[e.padevent - padevent_plug]) + " " + pad;
    }
}

static bool parsetime(const std::string &s, uint32_t *frame, uint32_t *ms) {
    size_t dot = s.find('.');
    unsigned long long f, m = 0;
    // One below the 32-bit maximum, so that the release of a tap, at frame + 1, cannot wrap round
    // to 0. Without a dot, substr takes the whole word.
    if (!parsenumber(s.substr(0, dot), 0xFFFFFFFEull, &f)) return false;
    if (dot != std::string::npos && !parsenumber(s.substr(dot + 1), 0xFFFFFFFFull, &m))
        return false;
    *frame = (uint32_t)f;
    *ms = (uint32_t)m;
    return true;
}

// Splits off the first blank-separated word of s (s keeps the rest).
static std::string firstword(std::string *s) {
    // "\r" counts as a blank, so lines ending in CR LF read like the others.
    size_t b = s->find_first_not_of(" \t\r\v\f");
    if (b == std::string::npos) {
        s->clear();
        return {};
    }
    size_t e = s->find_first_of(" \t\r\v\f", b);
    std::string w = s->substr(b, e == std::string::npos ? std::string::npos : e - b);
    *s = e == std::string::npos ? std::string() : s->substr(e);
    return w;
}

static std::string lower(std::string s) {
    for (char &c : s) c = (char)tolower((uint8_t)c);
    return s;
}

// "pad<N>" (N 1..host_maxpads) into *pad; the rest after it (".a" say) stays in *rest.
static bool readpad(const std::string &word, int *pad, std::string *rest) {
    std::string w = lower(word);
    // The pad number is a single digit: "pad12" gives pad 1 with "2" left over, which both callers
    // reject.
    if (w.size() < 4 || w.compare(0, 3, "pad") != 0 || w[3] < '1' || w[3] > '0' + host_maxpads)
        return false;
    *pad = w[3] - '0';
    *rest = w.substr(4);
    return true;
}

// A pad's plugging line; false with *error set when it is malformed.
static bool parseplug(int verb, const std::string &rest, uint32_t frame, uint32_t ms,
                      typescript *script, std::string *error) {
    int pad;
    std::string after;
    if (!readpad(rest, &pad, &after) || !after.empty()) {
        *error = "\"" + std::string(padverbs[verb]) + "\" needs a pad, pad1 to pad" +
                 std::to_string(host_maxpads);
        return false;
    }
    typescriptevent e = {frame, ms, script_pad};
    e.pad = (uint8_t)pad;
    e.padevent = (typepadevent)(padevent_plug + verb);
    script->events.push_back(e);
    return true;
}

// A pad's button line ("down pad1.a"); false when rest names no pad, with *error set when it
// names one badly.
static bool parsebutton(const std::string &verb, const std::string &rest, uint32_t frame,
                        uint32_t ms, typescript *script, std::string *error) {
    int pad;
    std::string after;
    // False sends the caller on to try rest as a key. True means the line was a pad's, good or
    // bad, and only *error tells which, so it must be empty on entry.
    if (!readpad(rest, &pad, &after)) return false;
    int button = after.size() > 1 && after[0] == '.' ? host_padbuttonfind(after.c_str() + 1) : -1;
    if (button < 0) {
        *error = "\"" + rest + "\" names no button of a pad (pad1.a, pad2.lb, ...)";
        return true;
    }
    typescriptevent e = {frame, ms, script_pad};
    e.pad = (uint8_t)pad;
    e.button = (int8_t)button;
    e.padevent = verb == "up" ? padevent_release : padevent_press;
    script->events.push_back(e);
    if (verb == "tap") {
        e.frame = frame + 1;
        e.ms = 0;
        e.padevent = padevent_release;
        script->events.push_back(e);
    }
    return true;
}

// Parses one line without its comment; false with *error set when it is malformed.
static bool parseline(std::string line, typescript *script, std::string *error) {
    std::string timeword = firstword(&line);
    if (timeword.empty()) return true;
    uint32_t frame, ms;
    if (!parsetime(timeword, &frame, &ms)) {
        *error = "\"" + timeword + "\" is not a time (<frame> or <frame>.<ms>)";
        return false;
    }
    std::string verb = lower(firstword(&line));
    std::string rest = squeeze(line);
    if (verb == "end") {
        if (!rest.empty()) {
            *error = "\"end\" takes nothing after it";
            return false;
        }
        // The -1 is script_end.
        script->events.push_back({frame, ms, -1});
        return true;
    }
    if (verb == "clock") {
        char *stop = nullptr;
        errno = 0;
        long value = rest.empty() ? 0 : strtol(rest.c_str(), &stop, 10);
        // The empty case is tested first because stop is still null then. Text after the number,
        // as in "12 34", leaves stop short of the end and is refused.
        if (rest.empty() || *stop != '\0' || errno != 0) {
            *error = "\"clock\" needs a whole number";
            return false;
        }
        // The line's time had to be well formed but is not stored; a reading's place in the list
        // is all that counts.
        script->clocks.push_back(value);
        return true;
    }
    for (int v = 0; v < 4; v++)
        if (verb == padverbs[v]) return parseplug(v, rest, frame, ms, script, error);
    if (verb != "down" && verb != "up" && verb != "tap") {
        *error = verb.empty()
                     ? std::string("an event is missing after the time")
                     : "unknown event \"" + verb + "\" (down, up, tap, end, clock, plug or unplug)";
        return false;
    }
    if (rest.empty()) {
        *error = "\"" + verb + "\" needs a key";
        return false;
    }
    // Pads are tried before keys, so a word starting with "pad1" never reaches the key table.
    if (parsebutton(verb, rest, frame, ms, script, error)) return error->empty();
    int code = script_keycode(rest);
    if (code < 0) {
        *error = alldigits(rest) ? "scan code " + rest + " is not 0..127"
                                 : "\"" + rest + "\" names no key";
        return false;
    }
    if (verb == "up") {
        // The break code is the make code with the top bit set: 30 (0x1E) goes up as 158 (0x9E).
        script->events.push_back({frame, ms, (int16_t)(code | 0x80)});
    } else {
        script->events.push_back({frame, ms, (int16_t)code});
        if (verb == "tap") script->events.push_back({frame + 1, 0, (int16_t)(code | 0x80)});
    }
    return true;
}

bool script_parse(const char *text, typescript *script, std::string *error) {
    int lineno = 0;
    const char *p = text;
    while (*p != '\0') {
        const char *eol = p;
        while (*eol != '\0' && *eol != '\n') eol++;
        std::string line(p, eol);
        lineno++;
        // Cut before anything is parsed, so a "#" can never be part of a key's name in a script.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::string what;
        if (!parseline(line, script, &what)) {
            *error = "line " + std::to_string(lineno) + ": " + what;
            return false;
        }
        p = *eol == '\n' ? eol + 1 : eol;
    }
    // A tap appends its release at once, ahead of later lines that may fall before it: "5 tap A"
    // then "5.200 down B" arrives as 5, 6, 5.200 and leaves as 5, 5.200, 6. The sort must be
    // stable to keep events of equal time in file order.
    std::stable_sort(script->events.begin(), script->events.end(),
                     [](const typescriptevent &a, const typescriptevent &b) {
                         return a.frame != b.frame ? a.frame < b.frame : a.ms < b.ms;
                     });
    return true;
}
