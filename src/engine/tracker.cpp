/*
 * Plays one module per typetracker through a libxmp context that outlives the modules loaded into
 * it. A load drops the old module, starts the player and records the danger channels as a 64-bit
 * mask, which the later mute changes walk. Rendering and danger changes depend on `loaded`;
 * without it the first gives silence and the second does nothing. In a build without libxmp the
 * same functions refuse modules and render silence.
 */
#include "engine/tracker.h"

#include <cstring>

#ifdef SPELLSTACK_LIBXMP
#include <xmp.h>

namespace {

const char dangerprefix[] = "danger";
constexpr double dangertempo = 1.12; // the speed while a board is in danger

xmp_context ctx(const typetracker *t) {
    return (xmp_context)t->context;
}

// Scans each channel's track in every pattern and sets bit c when the channel names at least one
// instrument and all of them carry the prefix. A channel that names none stays out, and so does
// any channel past the 64 the mask can hold.
uint64_t dangerlayer(xmp_context context) {
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    const xmp_module *m = info.mod;
    uint64_t layer = 0;
    for (int c = 0; c < m->chn && c < 64; c++) {
        bool some = false, others = false;
        for (int p = 0; p < m->pat; p++) {
            const xmp_pattern *pattern = m->xxp[p];
            if (pattern == nullptr) continue;
            const xmp_track *track = m->xxt[pattern->index[c]];
            for (int r = 0; track != nullptr && r < track->rows; r++) {
                int ins = track->event[r].ins;
                if (ins == 0) continue;
                // Instrument numbers count from 1, hence `ins - 1`. A number beyond the module's
                // instruments counts as an ordinary one, and testing it first keeps the index
                // inside xxi.
                bool named = ins <= m->ins &&
                             strncmp(m->xxi[ins - 1].name, dangerprefix, strlen(dangerprefix)) == 0;
                (named ? some : others) = true;
            }
        }
        if (some && !others) layer |= 1ull << c;
    }
    return layer;
}

} // namespace

std::string tracker_load(typetracker *t, const void *data, size_t size, int rate) {
    tracker_unload(t);
    if (t->context == nullptr) t->context = xmp_create_context();
    if (t->context == nullptr) return "no memory for the music player";
    if (xmp_load_module_from_memory(ctx(t), data, (long)size) != 0)
        return "not a module this game plays";
    xmp_module_info info;
    xmp_get_module_info(ctx(t), &info);
    // libxmp 4.5 loads a module of no channels, then its player never fills a buffer.
    if (info.mod == nullptr || info.mod->chn < 1 || info.mod->len < 1) {
        xmp_release_module(ctx(t));
        return "it has no channels or no order to play";
    }
    if (xmp_start_player(ctx(t), rate, 0) != 0) {
        xmp_release_module(ctx(t));
        return "it cannot be played";
    }
    // Set only once the player runs, because tracker_unload ends the player whenever this is true;
    // the failures above therefore release the module themselves.
    t->loaded = true;
    t->layer = dangerlayer(ctx(t));
    for (int c = 0; c < 64; c++)
        if (t->layer >> c & 1) xmp_channel_mute(ctx(t), c, 1);
    return "";
}

bool tracker_render(typetracker *t, int16_t *out, int frames, bool once) {
    // A stereo frame of 16-bit samples takes 4 bytes, so 512 frames ask for 2048. The last
    // argument is libxmp's loop limit: 1 stops when the module would repeat, 0 lets it loop for
    // ever.
    if (t->loaded && xmp_play_buffer(ctx(t), out, frames * 4, once ? 1 : 0) == 0) return true;
    memset(out, 0, (size_t)frames * 4);
    return false;
}

void tracker_danger(typetracker *t, bool on) {
    if (!t->loaded) return;
    for (int c = 0; c < 64; c++)
        if (t->layer >> c & 1) xmp_channel_mute(ctx(t), c, on ? 0 : 1);
    // The factor stretches the length of a tick, so faster means below 1: 1 / 1.12 is about 0.89.
    xmp_set_tempo_factor(ctx(t), on ? 1.0 / dangertempo : 1.0);
}

void tracker_unload(typetracker *t) {
    if (!t->loaded) return;
    xmp_end_player(ctx(t));
    xmp_release_module(ctx(t));
    t->loaded = false;
    t->layer = 0;
}

void tracker_free(typetracker *t) {
    tracker_unload(t);
    if (t->context != nullptr) xmp_free_context(ctx(t));
    t->context = nullptr;
}

#else

std::string tracker_load(typetracker *, const void *, size_t, int) {
    return "this build has no music player";
}

bool tracker_render(typetracker *, int16_t *out, int frames, bool) {
    memset(out, 0, (size_t)frames * 4);
    return false;
}

void tracker_danger(typetracker *, bool) {}
void tracker_unload(typetracker *) {}
void tracker_free(typetracker *) {}

#endif
