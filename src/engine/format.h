// File formats: PCX pictures (decoding and the one encoder), comment removal, property and tag
// text, image sheets (animations, grids of animations, font ranges), and menus and single images
// described by files.
//
// Every reader here reads files a user can edit or damage: on a bad file it keeps what it could
// read, never writes outside its destination, and always makes progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/graphx.h"
#include "engine/misc.h"

struct typefont;
struct typeimage;
struct typemenu;

// The 128-byte PCX header, in file order. Read and written field by field, little-endian.
struct typepcxheader {
    uint8_t Manufacturer;
    uint8_t Version;
    uint8_t Encoding;
    uint8_t Bits_per_pixel;
    uint16_t xmin, ymin, xmax, ymax; // inclusive edges
    uint16_t Hdpi, Vdpi;
    typecolor ColorMap[16];
    uint8_t Reserved;
    uint8_t nplanes;
    uint16_t bytes_per_line_per_plane;
    uint16_t PaletteInfo;
    uint16_t width;  // in memory: xmax - xmin + 1 (the file's bytes are ignored)
    uint16_t height; // in memory: ymax - ymin + 1
    uint8_t Filler[54];
};

// Draws the picture at (0, 0) of destination (a surface) and makes its palette the screen's.
// 0 when drawn, 1 when the file cannot be opened or holds no picture of one plane of 8 bits
// with its edges in order (shorter than its header included): nothing changes then. A picture
// larger than 320 x 200 is cut to it; pixels the file does not hold are colour 0; a file too
// short to hold a palette behind its header leaves the screen palette as it was.
uint16_t openpcx(const char *filename, uint8_t *destination);
// Draws the picture with its colours fitted to the palette on screen; the palette stays.
// As openpcx otherwise; without a palette in the file the pixels keep their numbers.
uint16_t openpcx2(const char *filename, uint8_t *destination);
// The file's first 128 bytes (zeros for those a short file lacks).
void readpcxheader(FILE *pcxfile, typepcxheader *header);
// The last 768 bytes of the file; left as it was when the file cannot hold them behind its
// header.
void readpcxpalette(FILE *pcxfile, typecolor *palette);
// Decodes the pixel data into imagebuffer (header->width x header->height bytes). Stops at the
// end of the file (what was decoded stays) and never writes past the picture.
void decodepcx(FILE *pcxfile, typepcxheader *header, uint8_t *imagebuffer);

// --- Property and tag text ---

// One name/value pair; both strings are owned by the list holding the record.
struct typeproperty {
    char *name;
    char *value; // the empty string when the text gives none
};

// Property lists alive: +1 per tagparser, -1 per deletetag.
extern int32_t ntags;

// Copies source to destination without comments (";" to the end of the line, "[...]" labels,
// single quotes dropped around their text, double-quoted text kept whole). Returns -1.
int16_t removecomments(FILE *source, FILE *destination);
char *skipspaces(char *source);
// Copies a run of name characters (at most 254) into name; returns the position after the run.
char *readname(char *source, char *name);
// A quoted value (up to its closing quote, or the end of the text) or a name run; at most 254
// characters are kept. Returns the position after it.
char *readvalue(char *source, char *value);
// The same, keeping at most capacity - 1 characters.
char *readvalueinto(char *source, char *value, int capacity);
// Appends one property per name[=value] found in source to the list at *tag. A byte that is
// neither white space, a name character nor "=" where a name is expected is passed over.
void tagparser(char *source, typenode **tag);
// The next byte that is not white space, left unread; -1 at the end of the file.
int16_t fskipspaces(FILE *source);
// Reads the next <...> body (at most 999 characters) into tag (1000 bytes); returns '>' for a
// whole tag, -1 at the end of the file, or the stray byte that was skipped.
int16_t readtag(FILE *source, char *tag);
// Frees a property list and its strings; the head becomes null.
void deletetag(typenode **tag);

// --- Image sheets ---

// Reads, for each letter of msg, one record from a comment-free description file, cutting the
// pictures from the 320-wide sheet source. Targets per letter:
//   'i'/'I': typenode **frames, int16_t *width, int16_t *height          (one animation)
//   's'/'S': typenode **frames, int maxcount, int16_t *width, int16_t *height
//            (a grid: frames is the first of an array of maxcount list heads; animations past
//             the array's end are read and dropped)
//   'f'/'F': typefont *font                                            (one font range)
// Other letters take no target.
// On a damaged file: a record whose header cannot be read (the end, or a word) changes nothing,
// and one that ends early keeps the frames it read whole. A frame size that is negative or
// larger than the sheet gives 0 x 0 and no frames; the part of a rectangle outside the sheet is
// colour 0. Font codes outside 0..127 are passed over; a glyph a range replaces is freed.
void readinifile(FILE *xxxfile, const uint8_t *source, const char *msg, ...);
void readxxximage(FILE *xxxfile, const uint8_t *source, typenode **frames, int16_t *width,
                  int16_t *height);
void readxxximages(FILE *xxxfile, const uint8_t *source, typenode **frames, int maxcount,
                   int16_t *width, int16_t *height);
void readxxxfont(FILE *xxxfile, const uint8_t *source, typefont *font);

// A description file without its comments, as a stream to read (null when the description
// file cannot be opened). Nothing is written anywhere: the copy lives in memory until
// sheet_close.
FILE *sheet_open(const char *dosname);
void sheet_close(FILE *copy);
