// Our own settings, beyond the design's files: sound, display, pads and play aids. They live in
// "settings.ini" in the home directory, never in "config.ini" (whose format stays as the game
// always had it). The layout is documented in docs/settings.md.
//
// A setting is one line "name = value". The file begins with "version = N"; a file of a newer
// version is refused as a whole. A line that cannot be read (an unknown name, a value out of
// range, a damaged line) leaves that setting at its default, and one line in "log.txt" says
// what was refused. The file is written whole or not at all (beside, then renamed over).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The version of "settings.ini" this program writes and reads.
constexpr int16_t settings_version = 1;

struct typesettings {
    int16_t musicvolume;   // 0..10
    int16_t effectsvolume; // 0..10
    bool mute;             // no sound at all
    bool music;            // the music plays (a key toggles it in any screen)
    bool fullscreen;       // the window covers the display
    int16_t scale;         // window size: scale x 320 x 240 (x 200 without aspect), 1..16
    bool integerscale;     // the picture grows by whole multiples only
    bool aspect;           // 320 x 200 shown as 4:3, as a CRT showed it
    bool landingshadow;    // a faint outline where the falling piece would land (drawn only)
    int16_t pad[2];        // the pad (1..4) of the left and the right player, 0 none
    // Per player, the pad button of each of its eleven actions in the order of player_keys
    // (hostpadbutton; -1 none).
    int8_t padbutton[2][11];
    // The online server, "HOST:PORT" or "HOST" (its usual port); "" none.
    std::string server;
};

// Whether text is a server's address as the setting takes it: "" or HOST[:PORT], the host of
// letters, digits, '.' and '-' (at most 63), the port 1..65535.
bool settings_validserver(std::string_view text);

// The settings in force for this run (the defaults until settings_load).
extern typesettings settings;

// What a player gets with no settings file.
typesettings settings_defaults(void);

// Reads the text of a settings file into *s, starting from the defaults. Returns "" when every
// line was understood, else a one-line account of what was refused (its defaults stay).
std::string settings_parse(std::string_view text, typesettings *s);

// The whole file for *s, version line first.
std::string settings_text(const typesettings &s);

// Reads "settings.ini" from the home directory into `settings`. A missing file gives the
// defaults silently; a damaged or hand-edited one gives the defaults for what cannot be read
// and one line in "log.txt". Returns false when the file was there but refused as a whole.
bool settings_load(void);

// Writes `settings` as "settings.ini", whole or not at all (the old file stays); false when it
// could not (and "log.txt" says so).
bool settings_save(void);
