/*
 * Turns the game's settings into text lines of the form "name = value" and back, and keeps them in
 * one file. A single table, built on first use, ties a name to an accessor into a settings record;
 * reading and writing both go through it, so a new entry is covered by both. Reading starts from
 * the defaults, refuses some files as a whole, and otherwise applies line by line. Loading and
 * saving work on the shared record, which holds the defaults until a load.
 */
#include "front/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/gamepads.h"
#include "engine/mystd.h"
#include "front/inifile.h"
#include "platform/host_input.h"
#include "platform/host_files.h"

typesettings settings = settings_defaults();

namespace {

const char filename[] = "settings.ini";
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr size_t largestfile = 64 * 1024;

// One setting: its name in the file and where it lives in a settings record: a number with its
// range, a switch, or the pad button of a player's action.
struct typeentry {
    // Exactly one of number, flag, button and text is set in an entry. readline and settings_text
    // test the other three and take number as what remains, so an entry with none of them would
    // call a null pointer.
    std::string name;
    int16_t *(*number)(typesettings *s);
    bool *(*flag)(typesettings *s);
    int8_t *(*button)(typesettings *s);
    int16_t low, high; // a number's range
    std::string *(*text)(typesettings *s) = nullptr;
};

typeentry number(const char *name, int16_t *(*at)(typesettings *), int16_t low, int16_t high) {
    return {name, at, nullptr, nullptr, low, high};
}
typeentry flag(const char *name, bool *(*at)(typesettings *)) {
    return {name, nullptr, at, nullptr, 0, 1};
}
typeentry text(const char *name, std::string *(*at)(typesettings *)) {
    return {name, nullptr, nullptr, nullptr, 0, 0, at};
}

// The names of a player's actions, as "config.ini" names their keys (in the order of
// player_keys).
const char *const actions[11] = {"right",  "left",   "rotate_up", "rotate_down", "down",  "fall",
                                 "spell1", "spell2", "spell3",    "spell4",      "spell5"};

// The table holds plain function pointers, which cannot carry a player and an action with them;
// the template makes a separate function for each pair instead.
template <int p, int a> int8_t *padbutton(typesettings *s) {
    return &s->padbutton[p][a];
}

template <int p, int... a>
void addbuttons(std::vector<typeentry> *all, std::integer_sequence<int, a...>) {
    // The fold below adds the entries in the order of actions, for example "left_pad_rotate_up"
    // for player 0 and action 2.
    const std::string side = p == 0 ? "left_pad_" : "right_pad_";
    (all->push_back({side + actions[a], nullptr, nullptr, &padbutton<p, a>, 0, 0}), ...);
}

std::vector<typeentry> makeentries(void) {
    using S = typesettings;
    // The order here is the order of the lines settings_text writes. Names must be in lower case,
    // because findentry lowers only the name it is given.
    std::vector<typeentry> all = {
        number(
            "music_volume", [](S *s) { return &s->musicvolume; }, 0, 10),
        number(
            "effects_volume", [](S *s) { return &s->effectsvolume; }, 0, 10),
        flag("mute", [](S *s) { return &s->mute; }),
        flag("music", [](S *s) { return &s->music; }),
        flag("fullscreen", [](S *s) { return &s->fullscreen; }),
        number(
            "scale", [](S *s) { return &s->scale; }, 1, 16),
        flag("integer_scale", [](S *s) { return &s->integerscale; }),
        flag("aspect", [](S *s) { return &s->aspect; }),
        flag("landing_shadow", [](S *s) { return &s->landingshadow; }),
        number(
            "left_pad", [](S *s) { return &s->pad[0]; }, 0, host_maxpads),
        number(
            "right_pad", [](S *s) { return &s->pad[1]; }, 0, host_maxpads),
        text("server", [](S *s) { return &s->server; }),
    };
    // The 11 must match the length of actions, which addbuttons indexes without a check.
    addbuttons<0>(&all, std::make_integer_sequence<int, 11>());
    addbuttons<1>(&all, std::make_integer_sequence<int, 11>());
    return all;
}

const std::vector<typeentry> &entries(void) {
    // Built once and not changed afterwards, so the pointers findentry returns into it stay good.
    static const std::vector<typeentry> all = makeentries();
    return all;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which a plain char above 127 may have; hence the
    // cast to unsigned char.
    for (char &c : out) c = (char)tolower((unsigned char)c);
    return out;
}

// A whole number of at most five digits, optionally negative; false for anything else.
bool readnumber(std::string_view s, long *value) {
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    // Refuses a lone "-" as well, since nothing is left after the sign. Five digits keep the value
    // within 99999, so the sum below cannot overflow.
    if (s.empty() || s.size() > 5) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// Takes the words in any mix of letter case; for any other word *value is left untouched.
bool readswitch(std::string_view s, bool *value) {
    std::string v = lower(s);
    if (v == "yes" || v == "on" || v == "true" || v == "1")
        *value = true;
    else if (v == "no" || v == "off" || v == "false" || v == "0")
        *value = false;
    else
        return false;
    return true;
}

const typeentry *findentry(std::string_view name) {
    std::string n = lower(name);
    for (const typeentry &e : entries())
        if (n == e.name) return &e;
    return nullptr;
}

// A pad button by its name, or "none"; false for anything else.
bool readbutton(std::string_view s, int8_t *value) {
    std::string v = lower(s);
    if (v == "none") {
        *value = -1;
        return true;
    }
    // The result is tested as an int, before it is narrowed to int8_t, so only a button
    // gamepad_bindable accepts is stored.
    int b = host_padbuttonfind(v.c_str());
    if (!gamepad_bindable(b)) return false;
    *value = (int8_t)b;
    return true;
}

// Applies one "name = value" line; "" when taken, else why not.
std::string readline(std::string_view line, typesettings *s, bool *versionseen) {
    // The first "=" divides the line; a later one belongs to the value.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "no \"=\"";
    std::string_view name = ini_trim(line.substr(0, eq)), value = ini_trim(line.substr(eq + 1));
    // Here the number is only checked for its form; settings_parse compares the version before it
    // applies any line.
    if (lower(name) == "version") {
        long v;
        if (!readnumber(value, &v)) return "the version is not a number";
        *versionseen = true;
        return "";
    }
    const typeentry *e = findentry(name);
    // At most 40 characters of the name are quoted, which keeps the message short whatever the
    // line holds.
    if (e == nullptr) return "unknown setting \"" + std::string(name.substr(0, 40)) + "\"";
    if (e->flag != nullptr) {
        // The value is read into a local first, so a refused line leaves the field as it was. When
        // a name is repeated, the last accepted line wins.
        bool b;
        if (!readswitch(value, &b)) return e->name + " takes yes or no";
        *e->flag(s) = b;
        return "";
    }
    if (e->text != nullptr) {
        if (!settings_validserver(value)) return e->name + " takes HOST:PORT (or nothing)";
        *e->text(s) = std::string(value);
        return "";
    }
    if (e->button != nullptr) {
        int8_t b;
        if (!readbutton(value, &b))
            return e->name + " takes a pad button (a, b, x, y, lb, rb, lt, rt, up, ...) or none";
        *e->button(s) = b;
        return "";
    }
    long v;
    // The range is tested on the long, before the cast to int16_t could change the value:
    // "music_volume = 11" is refused as outside 0 to 10.
    if (!readnumber(value, &v) || v < e->low || v > e->high)
        return e->name + " takes a number from " + std::to_string(e->low) + " to " +
               std::to_string(e->high);
    *e->number(s) = (int16_t)v;
    return "";
}

// The version a file states on its first setting line; 0 when it states none.
long fileversion(std::string_view text) {
    long version = 0;
    // A version that is not a number also counts as 0 and so passes the test for a newer file;
    // readline then reports the line.
    return readnumber(ini_versionvalue(text), &version) ? version : 0;
}

} // namespace

// Accepts an empty text, a host alone, or a host with a port from 1 to 65535. The last colon
// divides them, so in "a:b:80" the host is "a:b", refused for its colon.
bool settings_validserver(std::string_view text) {
    if (text.empty()) return true;
    const size_t colon = text.rfind(':');
    // Without a colon the position is npos, and substr then takes the whole text as the host.
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > 63) return false;
    for (char c : host)
        if (!isalnum((unsigned char)c) && c != '.' && c != '-') return false;
    if (colon == std::string_view::npos) return true;
    long port;
    // The character after the colon is looked at last, when readnumber has shown that there is
    // one.
    return readnumber(text.substr(colon + 1), &port) && port >= 1 && port <= 65535 &&
           text[colon + 1] != '-';
}

// Numbers set here must lie within the ranges in makeentries, or a file written from the defaults
// would be refused on those lines when read back.
typesettings settings_defaults(void) {
    typesettings s;
    s.musicvolume = 7;
    s.effectsvolume = 8;
    s.mute = false;
    s.music = true;
    s.fullscreen = false;
    s.scale = 3;
    s.integerscale = false;
    s.aspect = true;
    s.landingshadow = false;
    s.pad[0] = 1;
    s.pad[1] = 2;
    // The D-pad (and the stick) moves and descends, A and B turn, X drops, the spells on the
    // shoulders, the triggers and Y.
    const int8_t layout[11] = {pad_right, pad_left, pad_b,  pad_a,  pad_down, pad_x,
                               pad_lb,    pad_rb,   pad_lt, pad_rt, pad_y};
    // The layout follows the order of actions, so index 2, "rotate_up", gets pad_b. Both players
    // start with the same buttons.
    for (auto &p : s.padbutton) memcpy(p, layout, sizeof layout);
    s.server.clear();
    return s;
}

// The record is reset first, so a file refused for its size, a zero byte or its version leaves it
// entirely at the defaults.
std::string settings_parse(std::string_view text, typesettings *s) {
    *s = settings_defaults();
    if (text.size() > largestfile) return "the file is too large to be settings";
    if (text.find('\0') != std::string_view::npos) return "the file is not text";
    long version = fileversion(text);
    if (version > settings_version)
        return "the file is of version " + std::to_string(version) + ", newer than this program (" +
               std::to_string(settings_version) + ") reads";
    bool versionseen = false;
    return ini_readlines(text,
                         [&](std::string_view line) { return readline(line, s, &versionseen); });
}

// Only the table's entries are written, so comments and unknown names in an earlier file are not
// carried over.
std::string settings_text(const typesettings &s) {
    std::string text = "# Spellstack settings, written by the game (the layout is in "
                       "docs/settings.md)\nversion = " +
                       std::to_string(settings_version) + "\n";
    // The accessors take a pointer to a record that is not const, so they are given a copy.
    typesettings copy = s;
    for (const typeentry &e : entries()) {
        text += e.name;
        text += " = ";
        if (e.text != nullptr) {
            text += *e.text(&copy);
        } else if (e.flag != nullptr) {
            text += *e.flag(&copy) ? "yes" : "no";
        } else if (e.button != nullptr) {
            // A button without a name is written as "none", which readbutton reads back as -1.
            const char *name = host_padbuttonname(*e.button(&copy));
            text += name != nullptr ? name : "none";
        } else {
            text += std::to_string(*e.number(&copy));
        }
        text += '\n';
    }
    return text;
}

// False means that the file could not be read or was refused as a whole. A missing file, or one
// with only some lines refused, gives true.
bool settings_load(void) {
    settings = settings_defaults();
    FILE *f = host_fopen(filename, "rb");
    if (f == nullptr) return true; // no file yet: the defaults
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading stops once the text is past the limit, by at most one buffer, so a huge file is not
    // taken into memory whole, yet settings_parse still sees that it is too large.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= largestfile)
        text.append(buffer, n);
    // The error state has to be asked for before fclose, after which the stream may not be used.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        mylog("%s: cannot be read; the default settings are used\n", filename);
        return false;
    }
    std::string why = settings_parse(text, &settings);
    if (why.empty()) return true;
    // settings_parse returns only a message, so its three reasons for refusing a whole file are
    // tested again here; a new reason there needs its test here too.
    bool whole = fileversion(text) > settings_version || text.size() > largestfile ||
                 text.find('\0') != std::string::npos;
    mylog("%s: %s; %s\n", filename, why.c_str(),
          whole ? "the default settings are used" : "those settings keep their defaults");
    return !whole;
}

// A failed write leaves the record in memory as it is, so the game goes on with the player's
// choices.
bool settings_save(void) {
    std::string text = settings_text(settings);
    if (host_savefile(filename, text.data(), text.size())) return true;
    mylog("%s: cannot be written; the settings are kept for this run only\n", filename);
    return false;
}
