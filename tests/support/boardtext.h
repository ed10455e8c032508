// Boards as pictures: a few lines of text turn into a board and back, so a test reads like the
// situation it checks.
//
// One character per cell: '0'..'9' and 'a'..'d' are colours 0..13, '#' a frozen block, '.' an
// empty cell. The lines are bottom-aligned: the last line is the row just above the floor, and
// every row above the lines given is empty. The floor row is always implied (frozen,
// untouchable); a '_' in the optional floor line opens that floor cell.
#pragma once

#include <initializer_list>
#include <string>

#include "game/board.h"

// Clears the whole board (every cell empty, idle, no power-up), sets width and height, then
// fills the bottom rows from the lines. x and y are left as they were.
void board_fromtext(typeboard *board, int width, int height,
                    std::initializer_list<const char *> rows, const char *floor = nullptr);

// The rows from `fromrow` to the last row above the floor, one line each, joined by '\n'.
std::string board_totext(const typeboard *board, int fromrow);

// A cell's character in the same alphabet.
char cell_char(typeblock cell);
typeblock cell_fromchar(char c);
// An idle cell of a colour (or color_empty, color_frozen): no power-up, no countdown.
typeblock cell_ofcolor(uint32_t color);
