#include "platform/host_keys.h"

#include <cstring>

static const uint8_t code_enter = 28, code_alt = 56;

// The waiting Alt press goes to the game after all: Alt is used as a key of its own.
static void altgoes(typewindowkeys *k, std::vector<uint8_t> *out) {
    if (!k->altwaiting) return;
    k->altwaiting = false;
    out->push_back(code_alt);
}

// The toggle: the Enter is the window's, and so is every Alt held whose press the game has not
// had; none of them reaches the game, their releases included.
static void toggle(typewindowkeys *k, int key) {
    k->down[key] = true;
    k->codeof[key] = code_enter;
    k->swallowed[key] = true;
    if (!k->altwaiting) return;
    k->altwaiting = false;
    k->held[code_alt] = 0;
    for (int p = 0; p < keys_physical; p++)
        if (k->down[p] && k->codeof[p] == code_alt) k->swallowed[p] = true;
}

static void press(typewindowkeys *k, int key, uint8_t code, uint32_t ms,
                  std::vector<uint8_t> *out) {
    k->down[key] = true;
    k->codeof[key] = code;
    if (code != code_alt) altgoes(k, out); // the second Alt of a chord still waits
    if (code == code_alt) k->altsdown++;
    if (k->held[code]++ > 0) return; // another key of the same code is down: one press
    if (code == code_alt && !k->atonce[code_alt]) {
        k->altwaiting = true;
        k->altsince = ms;
        return;
    }
    out->push_back(code);
}

static void release(typewindowkeys *k, int key, std::vector<uint8_t> *out) {
    uint8_t code = k->codeof[key];
    k->down[key] = false;
    if (code == code_alt) k->altsdown--;
    if (k->swallowed[key]) {
        k->swallowed[key] = false;
        return;
    }
    if (--k->held[code] > 0) return; // another key of the same code is still down
    // An Alt let go alone was a key of its own: its press and then its release (which the
    // delivery holds back for the next tick).
    if (code == code_alt) altgoes(k, out);
    out->push_back((uint8_t)(code | 0x80));
}

bool keys_event(typewindowkeys *k, int key, uint8_t code, keyaction action, uint32_t ms,
                std::vector<uint8_t> *out) {
    if (key < 0 || key >= keys_physical || code == 0 || code >= 0x80) return false;
    if (action == keys_up) {
        if (k->down[key]) release(k, key, out); // else it was never seen going down
        return false;
    }
    if (k->down[key]) { // the keyboard's auto-repeat, sent on as the PC keyboard sent it
        bool waits = k->codeof[key] == code_alt && k->altwaiting;
        if (!k->swallowed[key] && !waits) out->push_back(k->codeof[key]);
        return false;
    }
    if (code == code_enter && k->altsdown > 0) {
        toggle(k, key);
        return true;
    }
    press(k, key, code, ms, out);
    return false;
}

void keys_setatonce(typewindowkeys *k, const uint8_t *codes, size_t n) {
    for (bool &wanted : k->atonce) wanted = false;
    for (size_t i = 0; i < n; i++)
        if (codes[i] < 128) k->atonce[codes[i]] = true;
}

void keys_wait(typewindowkeys *k, uint32_t ms, std::vector<uint8_t> *out) {
    if (k->altwaiting && (k->atonce[code_alt] || ms - k->altsince >= keys_altwait)) altgoes(k, out);
}

void keys_releaseall(typewindowkeys *k, std::vector<uint8_t> *out) {
    if (k->altwaiting) k->held[code_alt] = 0; // the game never had that press
    for (int c = 0; c < 128; c++)
        if (k->held[c] > 0) out->push_back((uint8_t)(c | 0x80));
    bool atonce[128];
    memcpy(atonce, k->atonce, sizeof atonce);
    *k = {};
    memcpy(k->atonce, atonce, sizeof atonce);
}

std::vector<uint8_t> keys_holdback(typekeyhold *hold, const std::vector<uint8_t> &arrived) {
    std::vector<uint8_t> bytes;
    bytes.swap(hold->waiting);
    bytes.insert(bytes.end(), arrived.begin(), arrived.end());
    std::vector<uint8_t> now;
    bool pressed[128] = {}, heldback[128] = {};
    for (uint8_t b : bytes) {
        int k = b & 0x7F;
        if (!heldback[k] && (b & 0x80) != 0 && pressed[k]) heldback[k] = true;
        if (heldback[k]) {
            hold->waiting.push_back(b);
            continue;
        }
        if ((b & 0x80) == 0) pressed[k] = true;
        now.push_back(b);
    }
    return now;
}
