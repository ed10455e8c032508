/*
 * Reads ini text in memory line by line. One walker trims the lines and skips blanks and comments;
 * the version lookup stops it after the first line it delivers, while the general reader lets it
 * run to the end and gathers refusals. The views handed out point into the caller's text, so that
 * must outlive them.
 */
#include "front/inifile.h"

#include <cctype>

namespace {

// Calls each(line, number) for every line that is not blank or a comment, trimmed, numbered
// from 1, until each returns false.
void eachline(std::string_view text, const std::function<bool(std::string_view, int)> &each) {
    int lineno = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = ini_trim(text.substr(start, end - start));
        start = end + 1;
        // Counted before the skip, so that the number matches the line in the file.
        lineno++;
        if (line.empty() || line.front() == '#') continue;
        if (!each(line, lineno)) return;
    }
}

} // namespace

std::string_view ini_trim(std::string_view s) {
    while (!s.empty() && isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && isspace((unsigned char)s.back())) s.remove_suffix(1);
    return s;
}

// Only `name` is folded to lower case, so a capital in `lower` never matches. Both must end
// together: "vers" does not match "version".
bool ini_is(std::string_view name, const char *lower) {
    size_t k = 0;
    for (; k < name.size() && lower[k] != 0; k++)
        if (tolower((unsigned char)name[k]) != lower[k]) return false;
    return k == name.size() && lower[k] == 0;
}

std::string_view ini_versionvalue(std::string_view text) {
    std::string_view value;
    eachline(text, [&](std::string_view line, int) {
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && ini_is(ini_trim(line.substr(0, eq)), "version"))
            value = ini_trim(line.substr(eq + 1));
        return false; // only the first line counts
    });
    return value;
}

std::string ini_readlines(std::string_view text,
                          const std::function<std::string(std::string_view line)> &take) {
    std::string first;
    int refused = 0;
    eachline(text, [&](std::string_view line, int lineno) {
        const std::string why = take(line);
        if (!why.empty() && refused++ == 0) first = "line " + std::to_string(lineno) + ": " + why;
        return true;
    });
    if (refused == 0) return "";
    return first + (refused > 1 ? " (and " + std::to_string(refused - 1) + " more)" : "");
}
