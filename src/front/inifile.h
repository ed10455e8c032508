// The "name = value" text files of our own (settings.ini, records.ini): lines, blanks and "#"
// comments, names in any case, and the first refusal of a file told with its line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// s without the white space at its ends.
std::string_view ini_trim(std::string_view s);
// name, in any case, is `lower` (given in lower case).
bool ini_is(std::string_view name, const char *lower);
// The value of the first line that is not blank or a comment, when that line names "version";
// "" otherwise.
std::string_view ini_versionvalue(std::string_view text);
// Every line that is not blank or a comment, trimmed, to take (which says "" when it took the
// line, else why not): "" when every line was taken, else the first refusal with its line
// number and how many more there were.
std::string ini_readlines(std::string_view text,
                          const std::function<std::string(std::string_view line)> &take);
