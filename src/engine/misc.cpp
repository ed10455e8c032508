/*
 * Keeps linked lists of copied records, circular or ending in null, and supplies table-driven
 * trigonometry, small string and integer helpers, and a seeded random generator. Both add
 * functions build cells through newnode, and removal goes through freenode, so payload and cell
 * are paired with mymalloc and myfree. The sine table must be filled by generatesines before mysin
 * or mycos is called. The generator's draws share one state word, so their order matters.
 */
#include "engine/misc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/host_time.h"
#include "engine/mystd.h"

float sintable[91];

static uint32_t randomstate = 1;

// The list layer cannot go on without its memory: the message, a second for the player to read
// it, and the end of the program.
[[noreturn]] static void outofmemory(int size) {
    printf("ERROR!!!!!!!\n\t not enough memory.\n\t I needed %d\n\t exiting...\n", size);
    // Pushes the text out before the pause, as buffered output might otherwise not show until
    // exit.
    fflush(stdout);
    host_delay(1000);
    host_exit(1);
}

static typenode *newnode(const void *data, int16_t size) {
    void *payload = mymalloc((uint16_t)size);
    if (payload == nullptr) outofmemory(size);
    typenode *node = (typenode *)mymalloc(sizeof(typenode));
    if (node == nullptr) outofmemory((int)sizeof(typenode));
    if (size > 0) memcpy(payload, data, (size_t)size);
    node->current = payload;
    node->next = nullptr;
    return node;
}

static void freenode(typenode *node) {
    // The payload goes first, because its pointer is stored in the cell.
    myfree(node->current);
    myfree(node);
}

typenode *addnode(const void *data, typenode **first, int16_t size) {
    typenode *node = newnode(data, size);
    if (*first == nullptr) {
        *first = node;
    } else {
        typenode *last = *first;
        while (last->next != nullptr) last = last->next;
        last->next = node;
    }
    return node;
}

typenode *addnodecircle(const void *data, typenode **first, int16_t size) {
    typenode *node = newnode(data, size);
    if (*first == nullptr) {
        *first = node;
        // A lone cell points to itself, so the walk for the last cell below always finds the head
        // again.
        node->next = node;
    } else {
        typenode *last = *first;
        while (last->next != *first) last = last->next;
        node->next = *first;
        last->next = node;
    }
    return node;
}

void deletenode(typenode *node, typenode **first) {
    if (node == nullptr || *first == nullptr) return;
    if (node == *first) {
        *first = node->next;
        freenode(node);
        return;
    }
    typenode *before = *first;
    while (before->next != node && before->next != nullptr) before = before->next;
    if (before->next == nullptr) return; // not in this list
    before->next = node->next;
    freenode(node);
}

void copylist(typenode *source, typenode **destination, int16_t size) {
    *destination = nullptr;
    // Reads size bytes from each payload, so no source record may be shorter.
    for (typenode *n = source; n != nullptr; n = n->next) addnode(n->current, destination, size);
}

void deletelist(typenode **first) {
    while (*first != nullptr) {
        typenode *old = *first;
        *first = old->next;
        freenode(old);
    }
}

void deletecirclelist(typenode **first) {
    if (*first == nullptr) return;
    typenode *head = *first;
    *first = head->next;
    // With a single cell the new head is this same cell, and the cut leaves a one-cell line.
    head->next = nullptr; // the circle becomes a line that starts after the old head
    deletelist(first);
}

void generatesines(void) {
    for (int a = 0; a <= 90; a++) sintable[a] = (float)sin(a * 3.141592653589793 / 180.0);
}

static int normalangle(int16_t angle) {
    // The remainder keeps the sign of angle, hence the second step: -90 becomes 270.
    return ((angle % 360) + 360) % 360;
}

float mysin(int16_t angle) {
    int a = normalangle(angle);
    float sign = 1.0f;
    if (a > 180) {
        a -= 180;
        sign = -1.0f;
    }
    // Mirrors the second quadrant onto the table: 210 becomes 30 with sign -1, giving -0.5.
    int index = a <= 90 ? a : 180 - a;
    return sintable[index] * sign;
}

float mycos(int16_t angle) {
    int a = normalangle(angle);
    if (a > 180) a = 360 - a;
    if (a <= 90) return sintable[90 - a];
    return -sintable[a - 90];
}

int16_t myarctan(int16_t dx, int16_t dy) {
    if (dx == 0) {
        if (dy > 0) return 90;
        if (dy < 0) return 270;
        return 0;
    }
    // Truncates toward zero before the quadrant is corrected: (-10, 5) gives -26, then 154. For
    // (100, -1) it gives 0, then 360.
    int angle = (int)(atan((double)dy / (double)dx) * 180.0 / 3.141592653589793);
    if (dx < 0)
        angle += 180;
    else if (dy < 0)
        angle += 360;
    return (int16_t)angle;
}

int16_t stringlen(const char *str) {
    int16_t n = 0;
    while (str[n] != 0) n++;
    return n;
}

void xor32(char *str, const char *pattern) {
    // Zero bytes do not stop the loop, so both buffers must hold 32 bytes.
    for (int i = 0; i < 32; i++) str[i] = (char)(str[i] ^ pattern[i]);
}

int16_t mypow(int16_t x, int16_t n) {
    int16_t result = 1;
    for (int16_t k = 0; k < n; k++) result = (int16_t)(result * x);
    return result;
}

void mysrand(uint32_t seed) {
    randomstate = seed;
}

uint32_t myrandstate(void) {
    return randomstate;
}

int16_t myrand(void) {
    // A linear congruential generator; the top 15 bits of the state are the draw.
    randomstate = randomstate * 1103515245u + 12345u;
    // From state 1 the next state is 1103527590 and the draw 16838.
    return (int16_t)((randomstate >> 16) & 0x7FFF);
}

int32_t randomdraw(int32_t n) {
    // Multiplying first keeps the fraction: a draw of 16838 with n = 6 gives 101028 / 32768 = 3.
    return (int32_t)myrand() * n / 32768;
}
