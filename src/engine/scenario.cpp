#include "engine/scenario.h"
#include "engine/guifiles.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/format.h"
#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/keyboard.h"
#include "platform/scancode.h"
#include "engine/mystd.h"
#include "engine/sound.h"

// The player's state for one run of a script.
static char *tagbody;
static typenode *tag;
static typeimage *importantimages[50];
static typeimage *importantobjects[50]; // object components, held by their image part
static int16_t waiting;
static int32_t countdown;
static int16_t foundend;

enum : int16_t { found_none = 0, found_videoend = 1, found_escape = 2 };
// image_attr codes.
enum : int8_t { attr_clear = 0, attr_set = 1, attr_invert = 2, attr_keep = 3 };

static bool is(const char *s, const char *word) {
    return strcasecmp(s, word) == 0;
}

// Numbers are decimal and may be negative; anything else reads as 0.
static int32_t number32(const char *value) {
    return (int32_t)strtol(value, nullptr, 10);
}
static int16_t number16(const char *value) {
    return (int16_t)number32(value);
}

static int8_t attrvalue(const char *value) {
    if (is(value, "true")) return attr_set;
    if (is(value, "false")) return attr_clear;
    if (is(value, "change")) return attr_invert;
    return attr_keep;
}

static int16_t positionvalue(const char *value) {
    return is(value, "absolute") ? 0 : 1;
}

// The properties a command may carry, as the walk over the tag leaves them: the later of two
// wins, and those the command does not know are passed over.
struct typevideoargs {
    const char *src = nullptr;
    const char *pcxfile = nullptr;
    const char *background = nullptr;
    int16_t id = 0;
    int16_t x = 0, y = 0, ax = 0, ay = 0, maxy = 10;
    int32_t duration = 0;    // as written, in the unit below
    bool hundredths = false; // "1/100seconds" rather than "frames"
    bool hasduration = false;
    int16_t position = 1;
    int8_t animated = 1; // img, object: only "false" clears it
    int8_t visible_attr = attr_keep, animated_attr = attr_keep;
};

static typevideoargs readargs(typenode *properties) {
    typevideoargs a;
    for (typenode *n = properties; n != nullptr; n = n->next) {
        const typeproperty *p = (const typeproperty *)n->current;
        const char *name = p->name, *value = p->value;
        if (is(name, "src"))
            a.src = value;
        else if (is(name, "pcxfile"))
            a.pcxfile = value;
        else if (is(name, "background"))
            a.background = value;
        else if (is(name, "id"))
            a.id = number16(value);
        else if (is(name, "x"))
            a.x = number16(value);
        else if (is(name, "y"))
            a.y = number16(value);
        else if (is(name, "ax"))
            a.ax = number16(value);
        else if (is(name, "ay"))
            a.ay = number16(value);
        else if (is(name, "maxy"))
            a.maxy = number16(value);
        else if (is(name, "position"))
            a.position = positionvalue(value);
        else if (is(name, "frames") || is(name, "1/100seconds")) {
            a.duration = number32(value);
            a.hundredths = is(name, "1/100seconds");
            a.hasduration = true;
        } else if (is(name, "visible")) {
            a.visible_attr = attrvalue(value);
        } else if (is(name, "animated")) {
            a.animated = is(value, "false") ? 0 : 1;
            a.animated_attr = attrvalue(value);
        }
    }
    return a;
}

// A duration in frames: "1/100seconds" = n lasts n * 70 / 100 frames, "frames" = n lasts n.
// Only object.move reads it in 32 bits; the other commands read it in 16.
static int32_t frames32(const typevideoargs &a) {
    return a.hundredths ? (int32_t)((int64_t)a.duration * 70 / 100) : a.duration;
}
static int16_t frames16(const typevideoargs &a) {
    int32_t n = (int16_t)a.duration;
    return (int16_t)(a.hundredths ? n * 70 / 100 : n);
}

// "img" and "object": a visible, unblended picture from its description file, kept in the
// family's table under its id. Without "src", or under an id outside 0..49, nothing is created.
static void create(int16_t kind, typeimage **table, const typevideoargs &a) {
    if (a.src == nullptr || a.id < 0 || a.id >= 50) return;
    typeobject record;
    memset(&record, 0, sizeof record);
    record.type = kind;
    record.visible = 1;
    loadimage(a.src, &record);
    record.x = a.x;
    record.y = a.y;
    record.animated = a.animated;
    typecomponent *live = component_add((typecomponent *)&record);
    if (live != nullptr) table[a.id] = &live->image;
}

// New frames, size and masked colour from a description file into the same component. The
// clipping is recomputed at once: the old one would address the old picture's bytes.
static void reload(typeimage *image, const typevideoargs &a) {
    if (a.src == nullptr) return;
    frame_delete(&image->imagedata);
    loadimage(a.src, image);
    image_construct(image);
}

// The commands of one family ("img..." or "object..."). An id outside 0..49, or one that
// names nothing created and not yet deleted, makes the command do nothing.
static void familycommand(int16_t kind, typeimage **table, const char *action,
                          const typevideoargs &a) {
    if (*action == 0) {
        create(kind, table, a);
        return;
    }
    typeimage *image = a.id >= 0 && a.id < 50 ? table[a.id] : nullptr;
    if (image == nullptr) return;
    if (is(action, ".attr")) {
        image_attr(image, a.visible_attr, a.animated_attr);
    } else if (is(action, ".reload")) {
        reload(image, a);
    } else if (is(action, ".delete")) {
        component_delete((typecomponent *)image);
        table[a.id] = nullptr;
    } else if (is(action, ".move") && kind == component_image) {
        image_move(image, a.x, a.y, a.position);
    } else if (is(action, ".move")) {
        object_move(static_cast<typeobject *>(image), a.x, a.y, a.ax, a.ay, (int16_t)frames32(a),
                    a.position);
        sound_play(sfx_slide, sound_panat((int16_t)(image->x + image->width / 2)));
    } else if (is(action, ".jump") && kind == component_object) {
        object_jump(static_cast<typeobject *>(image), a.x, a.y, a.maxy,
                    a.hasduration ? frames16(a) : 70, a.position);
        sound_play(sfx_hop, sound_panat((int16_t)(image->x + image->width / 2)));
    }
}

static void command(const char *name, const typevideoargs &a) {
    if (strncasecmp(name, "img", 3) == 0) {
        familycommand(component_image, importantimages, name + 3, a);
    } else if (strncasecmp(name, "object", 6) == 0) {
        familycommand(component_object, importantobjects, name + 6, a);
    } else if (is(name, "loadpalette")) {
        if (a.pcxfile != nullptr) openpcx(a.pcxfile, backbuffer);
    } else if (is(name, "background")) {
        if (a.background != nullptr) openpcx2(a.background, background);
    } else if (is(name, "wait")) {
        // A wait is read in 16 bits; a negative one would never run out, so it lasts no time.
        int16_t frames = frames16(a);
        waiting = 1;
        countdown = frames > 0 ? frames : 0;
    } else if (is(name, "/video")) {
        foundend = found_videoend;
    }
}

// One displayed frame of the video, the components of the screen below it included.
static void playframe(void) {
    if (countdown != -1) {
        if (countdown == 0) waiting = 0;
        countdown--;
    }
    // Enter skips a video as Esc does; both are looked at, so neither press is left over for
    // the screen that follows.
    if (key_pressed(scan_esc) | key_pressed(scan_enter)) {
        foundend = found_escape;
        waiting = 0;
    }
    updatecomponents();
    flipscreen(background, backbuffer);
    drawcomponents(backbuffer);
    wait_vretrais();
    flipscreen(backbuffer, SCREEN);
}

// The next whole tag; text standing between tags is skipped byte by byte. False at the end of
// the stream (a tag the stream cuts short counts as its end).
static bool nexttag(FILE *source) {
    for (;;) {
        int16_t last = readtag(source, tagbody);
        if (last == '>') return true;
        if (last == -1) return false;
    }
}

void playvideo(FILE *source) {
    guistat bookmark = gui_hold();
    tagbody = (char *)mymalloc(1000);
    cls(black, SCREEN);
    cls(black, backbuffer);
    cls(black, background);
    for (int i = 0; i < 50; i++) {
        importantimages[i] = nullptr;
        importantobjects[i] = nullptr;
    }
    waiting = 0;
    countdown = -1;
    foundend = found_none;
    while (tagbody != nullptr && source != nullptr && foundend == found_none && nexttag(source)) {
        tag = nullptr;
        tagparser(tagbody, &tag);
        if (tag != nullptr) command(((const typeproperty *)tag->current)->name, readargs(tag));
        deletetag(&tag);
        do playframe();
        while (waiting);
    }
    fadeandclear();
    myfree(tagbody);
    tagbody = nullptr;
    gui_release(bookmark);
}
