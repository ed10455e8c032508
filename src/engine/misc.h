// The one container of the game (a singly linked list of copied records, linear or circular),
// sines and cosines in whole degrees, the arctangent, the 32-byte scramble, the integer power
// and the game's own random generator.
#pragma once

#include <cstdint>

// One list cell. `current` owns a private copy of the record that was added. A list is held by
// its head pointer; an empty list is a null head. In a circular list the last cell points back
// to the head; the head is the current element (an animation's current frame).
struct typenode {
    void *current;
    typenode *next;
};

// Appends a copy of size bytes of data at the end of a linear list; returns the new cell.
// On allocation failure prints the out-of-memory message and ends the program (status 1).
typenode *addnode(const void *data, typenode **first, int16_t size);
// The same for a circular list: the new cell goes last, just before the head.
typenode *addnodecircle(const void *data, typenode **first, int16_t size);
// Removes node (and frees its payload) from a linear list; a cell of another list changes
// nothing and frees nothing.
void deletenode(typenode *node, typenode **first);
// *destination = a copy of the linear list source (what *destination held is not freed).
void copylist(typenode *source, typenode **destination, int16_t size);
// Frees every cell and payload of a linear list; the head becomes null.
void deletelist(typenode **first);
// The same for a circular list.
void deletecirclelist(typenode **first);

// sin(a degrees) for a = 0..90, filled once at start-up by generatesines.
extern float sintable[91];
void generatesines(void);
// Table look-ups of the sine and cosine of whole degrees; any angle, negative ones included.
float mysin(int16_t angle);
float mycos(int16_t angle);
// Direction of (dx, dy) in whole degrees, 0..360, counted from +x towards +y.
int16_t myarctan(int16_t dx, int16_t dy);

int16_t stringlen(const char *str);

// Exclusive-or of 32 bytes of str with the 32 bytes of pattern, in place; applying it twice
// gives back the bytes it started from. (The scramble of the saved progress file.)
void xor32(char *str, const char *pattern);

// x to the power n in 16-bit signed arithmetic (wraps); n >= 0.
int16_t mypow(int16_t x, int16_t n);

// The game's random generator: the same sequence on every machine for a given seed, so a
// recorded run replays anywhere. myrand yields 0..32767.
void mysrand(uint32_t seed);
// The generator's state, which mysrand sets back (a match snapshot keeps it).
uint32_t myrandstate(void);
int16_t myrand(void);
// A draw of n values: myrand() * n / 32768 in 32 bits, 0..n-1 for n > 0.
int32_t randomdraw(int32_t n);
