#include "game/config.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/format.h"
#include "engine/keyboard.h"
#include "engine/mystd.h"
#include "game/board.h"
#include "platform/host_files.h"

namespace {

// The names of the eleven keys in "config.ini", in the order of player_keys.
const char *const keynames[11] = {"right",  "left",   "rotate_up", "rotate_down", "down",  "fall",
                                  "spell1", "spell2", "spell3",    "spell4",      "spell5"};

// The key of a player that a name of "config.ini" sets; null for every other name.
uint8_t *configkey(typeplayer *p, const char *name) {
    uint8_t *keys[11];
    player_keys(p, keys);
    for (int k = 0; k < 11; k++)
        if (strcasecmp(name, keynames[k]) == 0) return keys[k];
    return nullptr;
}

void appendline(std::string *text, const char *name, const char *value) {
    // A value cannot hold its own quote: the name of the key "'" is written in double quotes,
    // which the property reader takes as well, so the key survives being saved.
    const char quote = strchr(value, '\'') != nullptr ? '"' : '\'';
    *text += name;
    *text += " = ";
    *text += quote;
    *text += value;
    *text += quote;
    *text += '\n';
}

} // namespace

const char *config_keyname(uint8_t code) {
    const char *name = code < 128 ? key_name[code] : nullptr;
    return name != nullptr ? name : "";
}

void player_handkeys(void) {
    for (int p = 0; p < 2; p++) {
        uint8_t *keys[11], bytes[11];
        player_keys(&player[p], keys);
        for (int k = 0; k < 11; k++) bytes[k] = *keys[k];
        key_setplayerkeys(p, bytes);
    }
}

void loadconfig(void) {
    FILE *f = host_fopen("config.ini", "r");
    if (f == nullptr) return;
    char *line = (char *)mymalloc(1000);
    if (line == nullptr) {
        fclose(f);
        return;
    }
    typeplayer *current = &player[0];
    while (fgets(line, 1000, f) != nullptr) {
        typenode *tag = nullptr;
        tagparser(line, &tag);
        if (tag != nullptr) {
            // Only the first property of a line counts.
            const typeproperty *first = (const typeproperty *)tag->current;
            if (strcasecmp(first->name, "player") == 0) {
                if (strcasecmp(first->value, "left") == 0) current = &player[0];
                if (strcasecmp(first->value, "right") == 0) current = &player[1];
            } else if (uint8_t *key = configkey(current, first->name)) {
                int16_t code = key_find(first->value);
                if (code != 0) *key = (uint8_t)code;
            }
        }
        deletetag(&tag); // every parse is matched by one delete, empty lines too
    }
    fclose(f);
    myfree(line);
    player_handkeys();
}

void player_keys(typeplayer *player, uint8_t *keys[11]) {
    uint8_t *const all[11] = {&player->key_right,      &player->key_left,     &player->key_rotateup,
                              &player->key_rotatedown, &player->key_fast,     &player->key_fall,
                              &player->key_spell[0],   &player->key_spell[1], &player->key_spell[2],
                              &player->key_spell[3],   &player->key_spell[4]};
    memcpy(keys, all, sizeof all);
}

void writeconfig(void) {
    // The whole file is built first and replaces the old one in one step, so a failed write
    // never costs the player the keys kept there.
    std::string text;
    for (int p = 0; p < 2; p++) {
        appendline(&text, "player", p == 0 ? "left" : "right");
        appendline(&text, "controller", player[p].controller != 0 ? "human" : "cpu");
        uint8_t *keys[11];
        player_keys(&player[p], keys);
        for (int k = 0; k < 11; k++) appendline(&text, keynames[k], config_keyname(*keys[k]));
    }
    host_savefile("config.ini", text.data(), text.size()); // failures are not reported
    player_handkeys();
}
