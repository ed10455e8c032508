/*
 * Turns text into boards and back, cell by cell, through cell_fromchar and cell_char. Only a
 * cell's colour passes through the text; the other fields are set afresh on reading. Bad input
 * throws std::invalid_argument.
 */
#include "boardtext.h"

#include <cstring>
#include <stdexcept>

typeblock cell_ofcolor(uint32_t color) {
    typeblock b{};
    b.powerup = 255;
    b.countdown = 255;
    b.color = color;
    return b;
}

typeblock cell_fromchar(char c) {
    if (c >= '0' && c <= '9') return cell_ofcolor((uint32_t)(c - '0'));
    // 'c' gives 10 + 2 = 12.
    if (c >= 'a' && c <= 'd') return cell_ofcolor((uint32_t)(10 + c - 'a'));
    if (c == '#') return cell_ofcolor(color_frozen);
    if (c == '.') return cell_ofcolor(color_empty);
    throw std::invalid_argument(std::string("no cell is written '") + c + "'");
}

char cell_char(typeblock cell) {
    if (cell.color == color_empty) return '.';
    if (cell.color == color_frozen) return '#';
    if (cell.color < 10) return (char)('0' + cell.color);
    return (char)('a' + cell.color - 10);
}

void board_fromtext(typeboard *board, int width, int height,
                    std::initializer_list<const char *> rows, const char *floor) {
    // The array holds 30 columns of 59 rows; a height of 58 at most leaves row 58 for the floor.
    if (width < 1 || width > 30 || height < 1 || height > 58)
        throw std::invalid_argument("board size out of range");
    if ((int)rows.size() > height) throw std::invalid_argument("more lines than rows");
    typeblock empty = cell_fromchar('.');
    for (int i = 0; i < 30; i++)
        for (int j = 0; j < 59; j++) board->blocks[i][j] = empty;
    board->width = (int8_t)width;
    board->height = (int8_t)height;
    // Three lines on a board 20 high start at row 17 and end at 19, just above the floor at 20.
    int j = height - (int)rows.size();
    for (const char *line : rows) {
        if ((int)strlen(line) != width)
            throw std::invalid_argument(std::string("line width: ") + line);
        for (int i = 0; i < width; i++) board->blocks[i][j] = cell_fromchar(line[i]);
        j++;
    }
    for (int i = 0; i < width; i++) {
        typeblock f = cell_fromchar('#');
        f.untouchable = 1;
        // A floor line of another length opens nothing; an opened cell stays untouchable.
        if (floor != nullptr && (int)strlen(floor) == width && floor[i] == '_')
            f.color = color_empty;
        board->blocks[i][height] = f;
    }
}

std::string board_totext(const typeboard *board, int fromrow) {
    std::string s;
    for (int j = fromrow; j < board->height; j++) {
        // Puts the break before each row but the first, so none trails.
        if (!s.empty()) s += '\n';
        for (int i = 0; i < board->width; i++) s += cell_char(board->blocks[i][j]);
    }
    return s;
}
