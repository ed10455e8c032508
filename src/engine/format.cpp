#include "engine/format.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/host_time.h"
#include "platform/host_files.h"
#include "engine/gui.h"
#include "engine/mystd.h"
#include "engine/bytes.h"

// A sheet (and the destination of a decoded picture) is one 320 x 200 surface.
static const int sheetwidth = 320, sheetheight = 200;

// --- PCX decoding ---

// Fills the header from the file's first 128 bytes; the bytes a short file lacks are zero.
// True when all 128 were there.
static bool readheader(FILE *pcxfile, typepcxheader *header) {
    uint8_t b[128];
    memset(b, 0, sizeof b);
    size_t got = 0;
    if (fseek(pcxfile, 0, SEEK_SET) == 0) got = fread(b, 1, sizeof b, pcxfile);
    header->Manufacturer = b[0];
    header->Version = b[1];
    header->Encoding = b[2];
    header->Bits_per_pixel = b[3];
    header->xmin = bytes_get16(b + 4);
    header->ymin = bytes_get16(b + 6);
    header->xmax = bytes_get16(b + 8);
    header->ymax = bytes_get16(b + 10);
    header->Hdpi = bytes_get16(b + 12);
    header->Vdpi = bytes_get16(b + 14);
    for (int i = 0; i < 16; i++) {
        header->ColorMap[i].red = b[16 + 3 * i];
        header->ColorMap[i].green = b[17 + 3 * i];
        header->ColorMap[i].blue = b[18 + 3 * i];
    }
    header->Reserved = b[64];
    header->nplanes = b[65];
    header->bytes_per_line_per_plane = bytes_get16(b + 66);
    header->PaletteInfo = bytes_get16(b + 68);
    header->width = bytes_get16(b + 70);
    header->height = bytes_get16(b + 72);
    memcpy(header->Filler, b + 74, sizeof header->Filler);
    return got == sizeof b;
}

void readpcxheader(FILE *pcxfile, typepcxheader *header) {
    readheader(pcxfile, header);
}

// The last 768 bytes, when the file is long enough to hold them behind its header; otherwise
// the palette is left as it was and the answer is false.
static bool readpalette(FILE *pcxfile, typecolor *palette) {
    if (fseek(pcxfile, 0, SEEK_END) != 0) return false;
    long size = ftell(pcxfile);
    if (size < 128 + 768 || fseek(pcxfile, size - 768, SEEK_SET) != 0) return false;
    uint8_t b[768];
    if (fread(b, 1, sizeof b, pcxfile) != sizeof b) return false;
    for (int i = 0; i < 256; i++) {
        palette[i].red = b[3 * i];
        palette[i].green = b[3 * i + 1];
        palette[i].blue = b[3 * i + 2];
    }
    return true;
}

void readpcxpalette(FILE *pcxfile, typecolor *palette) {
    readpalette(pcxfile, palette);
}

// Decodes lines of `linebytes` encoded bytes into rows of `width` pixels, keeping `height`
// rows: bytes of a line at or past `width` are dropped, and so is every line past `height`.
// The end of the file ends the picture; what was decoded stays.
static void decodelines(FILE *pcxfile, int linebytes, int width, int height, uint8_t *image) {
    if (width <= 0 || height <= 0 || fseek(pcxfile, 128, SEEK_SET) != 0) return;
    // The file is read a block at a time; -1 is the end of the file, never a data byte.
    uint8_t block[4096];
    size_t pos = 0, len = 0;
    auto next = [&]() -> int {
        if (pos == len) {
            len = fread(block, 1, sizeof block, pcxfile);
            pos = 0;
            if (len == 0) return -1;
        }
        return block[pos++];
    };
    int line = 0, count = 0;
    uint8_t *row = image;
    while (line < height) {
        int b = next();
        if (b < 0) break;
        int run = 1, color = b;
        if (b > 192) { // 192 itself is a pixel value
            run = b - 192;
            color = next();
            if (color < 0) break;
        }
        if (count < width) {
            if (run == 1)
                row[count] = (uint8_t)color;
            else
                memset(row + count, color, (size_t)(count + run <= width ? run : width - count));
        }
        count += run;
        if (count >= linebytes) {
            count = 0;
            line++;
            row += width;
        }
    }
}

void decodepcx(FILE *pcxfile, typepcxheader *header, uint8_t *imagebuffer) {
    int linebytes = (uint16_t)(header->bytes_per_line_per_plane * header->nplanes);
    decodelines(pcxfile, linebytes, header->width, header->height, imagebuffer);
}

// The part of a picture that fits the 320 x 200 destination: its size, after the header was
// read and found to be a one-plane 8-bit picture with its edges in order.
struct pcxpicture {
    typepcxheader header;
    int width, height; // kept: at most 320 x 200
};

static bool openpicture(FILE *pcxfile, pcxpicture *picture) {
    typepcxheader *h = &picture->header;
    if (!readheader(pcxfile, h)) return false;
    if (h->nplanes != 1 || h->Bits_per_pixel != 8) return false;
    if (h->xmax < h->xmin || h->ymax < h->ymin) return false;
    int width = h->xmax - h->xmin + 1, height = h->ymax - h->ymin + 1;
    h->width = (uint16_t)width;
    h->height = (uint16_t)height;
    picture->width = width < sheetwidth ? width : sheetwidth;
    picture->height = height < sheetheight ? height : sheetheight;
    return true;
}

// Opens the file and decodes the kept part of its picture into a new block (pixels not in the
// file are colour 0). False, with nothing left open, when the file cannot be opened or is no
// picture of this kind; without memory for the block, outofmemory ends the program.
static bool loadpicture(const char *filename, FILE **pcxfile, pcxpicture *picture, uint8_t **image,
                        void (*outofmemory)(int size)) {
    *pcxfile = host_fopen(filename, "rb");
    if (*pcxfile == nullptr) return false;
    if (!openpicture(*pcxfile, picture)) {
        fclose(*pcxfile);
        return false;
    }
    int size = picture->width * picture->height;
    *image = (uint8_t *)mymalloc((uint16_t)size);
    if (*image == nullptr) {
        outofmemory(size);
        fclose(*pcxfile);
        return false;
    }
    memset(*image, 0, (size_t)size);
    int linebytes = (uint16_t)(picture->header.bytes_per_line_per_plane * picture->header.nplanes);
    decodelines(*pcxfile, linebytes, picture->width, picture->height, *image);
    return true;
}

// Draws the picture at (0, 0), frees it and closes the file.
static void drawpicture(FILE *pcxfile, const pcxpicture *picture, uint8_t *image,
                        uint8_t *destination) {
    plotimage(0, 0, (int16_t)picture->width, (int16_t)picture->height, 0, image, destination);
    myfree(image);
    fclose(pcxfile);
}

[[noreturn]] static void nomemory(int size) {
    printf("ERROR: NO MEMORY\n");
    printf("I just wanted %d bytes of memory\n", size);
    fflush(stdout);
    host_exit(1);
}

[[noreturn]] static void nomemory2(int size) {
    printf("Cannot allocate %d bytes of memory\n", size);
    printf("Exiting...\n");
    fflush(stdout);
    host_delay(1000);
    host_exit(1);
}

uint16_t openpcx(const char *filename, uint8_t *destination) {
    FILE *pcxfile;
    pcxpicture picture;
    uint8_t *image;
    if (!loadpicture(filename, &pcxfile, &picture, &image, nomemory)) return 1;
    typecolor palette[256];
    bool haspalette = readpalette(pcxfile, palette);
    drawpicture(pcxfile, &picture, image, destination);
    if (haspalette) set_palettes(palette);
    return 0;
}

uint16_t openpcx2(const char *filename, uint8_t *destination) {
    FILE *pcxfile;
    pcxpicture picture;
    uint8_t *image;
    if (!loadpicture(filename, &pcxfile, &picture, &image, nomemory2)) return 1;
    // 256 nearest-colour searches per file, not one per pixel. Without a palette in the file
    // the pixels keep their own numbers.
    typecolor palette[256];
    if (readpalette(pcxfile, palette)) {
        uint8_t newcolors[256];
        for (int i = 0; i < 256; i++)
            newcolors[i] = oldnearestcolor(palette[i].red, palette[i].green, palette[i].blue);
        changecolors(newcolors, (uint16_t)(picture.width * picture.height), image);
    }
    drawpicture(pcxfile, &picture, image, destination);
    return 0;
}

// --- Property and tag text ---

int32_t ntags = 0;

// A name or a value keeps at most this many characters (a 255-byte scratch area each).
enum { maxtext = 254 };

// 1 for the bytes a name may hold: # $ % & + - . / 0-9 @ A-Z \ ^ _ a-y { }. The lower-case z
// is not one of them (upper-case Z is).
static const uint8_t *namecharacters(void) {
    static uint8_t table[256];
    static bool made = false;
    if (!made) {
        for (const char *c = "#$%&+-./@\\^_{}"; *c != 0; c++) table[(uint8_t)*c] = 1;
        for (int c = '0'; c <= '9'; c++) table[c] = 1;
        for (int c = 'A'; c <= 'Z'; c++) table[c] = 1;
        for (int c = 'a'; c <= 'y'; c++) table[c] = 1;
        made = true;
    }
    return table;
}
static const uint8_t *const name_lookuptable = namecharacters();

static bool isnamechar(char c) {
    return name_lookuptable[(uint8_t)c] != 0;
}
static bool iswhite(int c) {
    return c == 32 || (c >= 9 && c <= 13);
}

int16_t removecomments(FILE *source, FILE *destination) {
    // Each byte is taken as a signed 8-bit value, so a byte 255 ends the copy as the end of
    // the file does.
    auto next = [source]() { return (int)(int8_t)getc(source); };
    int c;
    while ((c = next()) != -1) {
        if (c == ';') {
            do c = next();
            while (c != -1 && c != '\n' && c != '\r');
            if (c == -1) break;
        } else if (c == '[') {
            do c = next();
            while (c != -1 && c != ']');
            if (c == -1) break;
        } else if (c == '\'') {
            while ((c = next()) != -1 && c != '\'') putc(c, destination);
            if (c == -1) break;
        } else if (c == '"') {
            putc(c, destination);
            while ((c = next()) != -1 && c != '"') putc(c, destination);
            putc(c == -1 ? 255 : c, destination);
            if (c == -1) break;
        } else {
            putc(c, destination);
        }
    }
    return -1;
}

char *skipspaces(char *source) {
    while (iswhite((uint8_t)*source)) source++;
    return source;
}

// A run of name characters; the first `capacity` - 1 go to name, the rest of the run is
// passed over.
static char *readnameinto(char *source, char *name, int capacity) {
    int n = 0;
    while (isnamechar(*source)) {
        if (n < capacity - 1) name[n++] = *source;
        source++;
    }
    name[n] = 0;
    return source;
}

// A quoted value up to its closing quote (or the end of the text, whose zero is not passed),
// or else a name run.
char *readvalueinto(char *source, char *value, int capacity) {
    char quote = *source;
    if (quote != '\'' && quote != '"') return readnameinto(source, value, capacity);
    source++;
    int n = 0;
    while (*source != 0 && *source != quote) {
        if (n < capacity - 1) value[n++] = *source;
        source++;
    }
    value[n] = 0;
    return *source == quote ? source + 1 : source;
}

char *readname(char *source, char *name) {
    return readnameinto(source, name, maxtext + 1);
}
char *readvalue(char *source, char *value) {
    return readvalueinto(source, value, maxtext + 1);
}

// A copy of text in a block of exactly its length plus one (null when there is no memory).
static char *newstring(const char *text) {
    size_t n = strlen(text) + 1;
    char *copy = (char *)mymalloc((uint16_t)n);
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

void tagparser(char *source, typenode **tag) {
    ntags++;
    char name[maxtext + 1], value[maxtext + 1];
    for (;;) {
        source = skipspaces(source);
        if (*source == 0) return;
        char *after = readname(source, name);
        after = skipspaces(after);
        if (after == source && *after != '=') {
            // Neither a name nor "=": the byte is passed over, so the scan always moves on.
            source++;
            continue;
        }
        value[0] = 0;
        if (*after == '=') after = readvalue(skipspaces(after + 1), value);
        source = after;
        typeproperty property;
        property.name = newstring(name);
        property.value = newstring(value);
        if (property.name == nullptr || property.value == nullptr) {
            // Out of memory (logged by mymalloc): the rest of the text is not read.
            myfree(property.name);
            myfree(property.value);
            return;
        }
        addnode(&property, tag, (int16_t)sizeof property);
    }
}

int16_t fskipspaces(FILE *source) {
    int c;
    do c = getc(source);
    while (c != EOF && iswhite(c));
    if (c == EOF) return -1;
    ungetc(c, source);
    return (int16_t)c;
}

int16_t readtag(FILE *source, char *tag) {
    enum { maxbody = 999 };
    tag[0] = 0;
    if (fskipspaces(source) == -1) return -1;
    int c = getc(source);
    if (c != '<') return (int16_t)c;
    int n = 0;
    // A body longer than the buffer keeps its first 999 bytes; the rest is read and dropped.
    while ((c = getc(source)) != EOF && c != '>')
        if (n < maxbody) tag[n++] = (char)c;
    tag[n] = 0;
    return c == EOF ? -1 : '>';
}

void deletetag(typenode **tag) {
    for (typenode *cell = *tag; cell != nullptr; cell = cell->next) {
        typeproperty *property = (typeproperty *)cell->current;
        if (ntags <= 0) {
            // More lists freed than parsed: the pairs are shown, a second each.
            printf("%s=%s\n", property->name, property->value);
            fflush(stdout);
            host_delay(1000);
        }
        myfree(property->name);
        myfree(property->value);
    }
    deletelist(tag);
    ntags--;
}

// --- Image sheets ---

// A frame is cut from a sheet, so it is at most as large as the sheet.
static bool sizefits(int width, int height) {
    return width >= 0 && width <= sheetwidth && height >= 0 && height <= sheetheight;
}

// Copies the rectangle at (x, y) of the sheet into a plain image of width x height bytes; the
// part of the rectangle outside the sheet is colour 0 (getimage clips). Places too far out for
// 16-bit coordinates are wholly outside.
static void cut(const uint8_t *sheet, long x, long y, int width, int height, uint8_t *image) {
    if (x <= -width || x >= sheetwidth || y <= -height || y >= sheetheight) {
        memset(image, 0, (size_t)(width * height));
        return;
    }
    getimage((int16_t)x, (int16_t)y, (int16_t)width, (int16_t)height, sheet, image);
}

// Times in the files are hundredths of a second; frames come 70 to the second.
static int16_t frames_of(int time) {
    return (int16_t)((long long)time * 7 / 10);
}

// Appends one frame cut at (x, y) to the circle at *frames. A frame without memory for its
// pixels (logged by mymalloc) is left out.
static void addframe(typenode **frames, const uint8_t *sheet, long x, long y, int width, int height,
                     int time) {
    typeframe frame;
    frame.buffer = (uint8_t *)mymalloc((uint16_t)(width * height));
    if (frame.buffer == nullptr) return;
    cut(sheet, x, y, width, height, frame.buffer);
    frame.frametime = frames_of(time);
    frame.counter = frame.frametime;
    addnodecircle(&frame, frames, (int16_t)sizeof frame);
}

// Tile k of a grid that starts at (x, y) with perrow tiles of width x height to a row.
static long tilex(long x, long k, int perrow, int width) {
    return x + (k % perrow) * width;
}
static long tiley(long y, long k, int perrow, int height) {
    return y + (k / perrow) * height;
}

void readxxximage(FILE *xxxfile, const uint8_t *source, typenode **frames, int16_t *width,
                  int16_t *height) {
    int count, w, h;
    if (fscanf(xxxfile, "%d%d%d", &count, &w, &h) != 3) return;
    bool fits = sizefits(w, h);
    *width = (int16_t)(fits ? w : 0);
    *height = (int16_t)(fits ? h : 0);
    *frames = nullptr;
    for (; count > 0; count--) {
        int x, y, time;
        if (fscanf(xxxfile, "%d%d%d", &x, &y, &time) != 3) return;
        if (fits) addframe(frames, source, x, y, w, h, time);
    }
}

void readxxximages(FILE *xxxfile, const uint8_t *source, typenode **frames, int maxcount,
                   int16_t *width, int16_t *height) {
    int count, x, y, w, h, perrow;
    if (fscanf(xxxfile, "%d%d%d%d%d%d", &count, &x, &y, &w, &h, &perrow) != 6) return;
    bool fits = sizefits(w, h);
    *width = (int16_t)(fits ? w : 0);
    *height = (int16_t)(fits ? h : 0);
    if (perrow < 1) perrow = 1;
    long tile = 0;
    for (int animation = 0; animation < count; animation++) {
        int noofframes;
        if (fscanf(xxxfile, "%d", &noofframes) != 1) return;
        typenode **head = animation < maxcount ? &frames[animation] : nullptr;
        if (head != nullptr) *head = nullptr;
        for (; noofframes > 0; noofframes--, tile++) {
            int time;
            if (fscanf(xxxfile, "%d", &time) != 1) return;
            if (head != nullptr && fits)
                addframe(head, source, tilex(x, tile, perrow, w), tiley(y, tile, perrow, h), w, h,
                         time);
        }
    }
}

void readxxxfont(FILE *xxxfile, const uint8_t *source, typefont *font) {
    int w, h, xpitch, ypitch, startchar, count, x, y, perrow;
    if (fscanf(xxxfile, "%d%d%d%d", &w, &h, &xpitch, &ypitch) != 4) return;
    if (fscanf(xxxfile, "%d%d", &startchar, &count) != 2) return;
    if (fscanf(xxxfile, "%d%d%d", &x, &y, &perrow) != 3) return;
    if (!sizefits(w, h) || w > 255) return;
    font->width = (uint8_t)w;
    font->height = (uint8_t)h;
    font->xpitch = (uint8_t)xpitch;
    font->ypitch = (uint8_t)ypitch;
    if (perrow < 1) perrow = 1;
    // Only codes 0..127 have a place in the font; the cells of the others are passed over.
    long first = startchar < 0 ? -(long)startchar : 0;
    long last = (long)count < 128L - startchar ? (long)count : 128L - startchar;
    for (long k = first; k < last; k++) {
        uint8_t *glyph = (uint8_t *)mymalloc((uint16_t)(w * h));
        if (glyph == nullptr) continue;
        cut(source, tilex(x, k, perrow, w), tiley(y, k, perrow, h), w, h, glyph);
        uint8_t *&slot = font->image[startchar + k];
        if (slot != nullptr) myfree(slot);
        slot = glyph;
    }
}

void readinifile(FILE *xxxfile, const uint8_t *source, const char *msg, ...) {
    va_list targets;
    va_start(targets, msg);
    for (const char *letter = msg; *letter != 0; letter++) {
        if (*letter == 'i' || *letter == 'I') {
            typenode **frames = va_arg(targets, typenode **);
            int16_t *width = va_arg(targets, int16_t *);
            int16_t *height = va_arg(targets, int16_t *);
            readxxximage(xxxfile, source, frames, width, height);
        } else if (*letter == 's' || *letter == 'S') {
            typenode **frames = va_arg(targets, typenode **);
            int maxcount = va_arg(targets, int);
            int16_t *width = va_arg(targets, int16_t *);
            int16_t *height = va_arg(targets, int16_t *);
            readxxximages(xxxfile, source, frames, maxcount, width, height);
        } else if (*letter == 'f' || *letter == 'F') {
            readxxxfont(xxxfile, source, va_arg(targets, typefont *));
        }
    }
    va_end(targets);
}

FILE *sheet_open(const char *dosname) {
    FILE *description = host_fopen(dosname, "r");
    if (description == nullptr) return nullptr;
    // The comment-free text is made in memory: reading a description writes nothing, so a
    // home that cannot be written (or holds a "temp.xxx" of its own) reads as any other.
    char *text = nullptr;
    size_t size = 0;
    FILE *made = open_memstream(&text, &size);
    if (made == nullptr) {
        fclose(description);
        return nullptr;
    }
    removecomments(description, made);
    fclose(description);
    bool written = fclose(made) == 0;
    FILE *copy = written ? fmemopen(nullptr, size + 1, "w+") : nullptr; // its own buffer
    if (copy != nullptr && (fwrite(text, 1, size, copy) != size || fseek(copy, 0, SEEK_SET) != 0)) {
        fclose(copy);
        copy = nullptr;
    }
    free(text);
    return copy;
}

void sheet_close(FILE *copy) {
    if (copy != nullptr) fclose(copy);
}
