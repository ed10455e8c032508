// The music player: one tracker module (XM, MOD, S3M, IT) played by libxmp into a buffer on
// demand, and the channels of its danger layer. The sound module owns two and swaps them.
//
// A build without libxmp (the web page, for now: SPELLSTACK_LIBXMP undefined) has no player:
// every module is refused, so the music is silent and the effects play on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct typetracker {
    void *context = nullptr; // libxmp's
    bool loaded = false;     // a module is loaded and its player started
    uint64_t layer = 0;      // the danger layer's channels
};

// Loads a module and starts it at `rate`, its danger layer muted: "" when it plays, else why not.
// The module's danger layer are its channels whose every note is played by an instrument whose
// name begins with "danger".
std::string tracker_load(typetracker *t, const void *data, size_t size, int rate);
// The next `frames` stereo frames into out; false (and silence) once a module played `once`
// has ended, or one that broke off.
bool tracker_render(typetracker *t, int16_t *out, int frames, bool once);
// The danger layer heard, and the module played faster, or back to normal.
void tracker_danger(typetracker *t, bool on);
// Unloads the module (the context is kept for the next); safe when none is loaded.
void tracker_unload(typetracker *t);
// Unloads and frees the context.
void tracker_free(typetracker *t);
