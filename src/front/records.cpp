/*
 * Keeps the two practice records in memory and mirrors them in a small text file. Loading reads
 * the file into a string, and the parser clears the target, checks the text as a whole, then hands
 * its lines one by one to a reader that looks names up in a table. The writer walks the same
 * table, so a record added there is both read and saved. Finished games are compared with the
 * shared records, which must be loaded first, or a lower score would count as a new best and
 * overwrite the file.
 */
#include "front/records.h"

#include <cctype>
#include <cstdio>

#include "engine/mystd.h"
#include "front/inifile.h"
#include "platform/host_files.h"

typerecords records;

namespace {

const char filename[] = "records.ini";
// A records file is a few lines; anything far larger is not one.
constexpr size_t largestfile = 4096;

// A whole number of at most ten digits, no sign, not above `high`; false for anything else.
bool readnumber(std::string_view s, uint32_t high, uint32_t *value) {
    // Ten digits reach at most 9999999999, which fits 64 bits, so the sum cannot wrap before it is
    // compared with `high`: "4294967296" is refused instead of becoming 0. On any refusal *value
    // is left as it was.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > high) return false;
    *value = (uint32_t)v;
    return true;
}

// One record: its name in the file, its largest value and where it lives.
struct typeentry {
    const char *name;
    // Must not exceed what the field holds, since the setter casts without checking: 65536 for the
    // chain is refused here, where the cast would store 0.
    uint32_t high;
    uint32_t (*get)(const typerecords &r);
    void (*set)(typerecords *r, uint32_t v);
};
const typeentry entries[] = {
    {"practice_best_score", 0xFFFFFFFFu, [](const typerecords &r) { return r.practicescore; },
     [](typerecords *r, uint32_t v) { r->practicescore = v; }},
    {"practice_longest_chain", 0xFFFFu,
     [](const typerecords &r) { return (uint32_t)r.practicechain; },
     [](typerecords *r, uint32_t v) { r->practicechain = (uint16_t)v; }},
};

// Applies one line; "" when taken, else why not.
std::string readline(std::string_view line, typerecords *r) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "no \"=\"";
    const std::string_view name = ini_trim(line.substr(0, eq)),
                           value = ini_trim(line.substr(eq + 1));
    uint32_t v = 0;
    // Only the form is checked here; records_parse has compared the version before any line is
    // applied.
    if (ini_is(name, "version"))
        return readnumber(value, 0xFFFFFFFFu, &v) ? "" : "the version is not a number";
    for (const typeentry &e : entries)
        if (ini_is(name, e.name)) {
            if (!readnumber(value, e.high, &v))
                return std::string(e.name) + " takes a number from 0 to " + std::to_string(e.high);
            e.set(r, v);
            return "";
        }
    return "unknown record \"" + std::string(name.substr(0, 40)) + "\"";
}

// The version the first record line states; 0 when it states none.
uint32_t fileversion(std::string_view text) {
    uint32_t version = 0;
    // The result can be ignored because a failed read leaves the 0 in place; a malformed version
    // is then reported by readline.
    readnumber(ini_versionvalue(text), 0xFFFFFFFFu, &version);
    return version;
}

bool save(void) {
    const std::string text = records_text(records);
    if (host_savefile(filename, text.data(), text.size())) return true;
    mylog("%s: cannot be written; the records are kept for this run only\n", filename);
    return false;
}

} // namespace

std::string records_parse(std::string_view text, typerecords *r) {
    *r = typerecords{};
    if (text.size() > largestfile) return "the file is too large to be records";
    if (text.find('\0') != std::string_view::npos) return "the file is not text";
    const uint32_t version = fileversion(text);
    if (version > (uint32_t)records_version)
        return "the file is of version " + std::to_string(version) + ", newer than this program (" +
               std::to_string(records_version) + ") reads";
    return ini_readlines(text, [r](std::string_view line) { return readline(line, r); });
}

std::string records_text(const typerecords &r) {
    std::string text = "# Spellstack records, written by the game (the layout is in "
                       "docs/records.md)\nversion = " +
                       std::to_string(records_version) + "\n";
    for (const typeentry &e : entries)
        text += std::string(e.name) + " = " + std::to_string(e.get(r)) + "\n";
    return text;
}

void records_load(void) {
    records = typerecords{};
    FILE *f = host_fopen(filename, "rb");
    if (f == nullptr) return; // none yet
    std::string text;
    char buffer[4096];
    size_t n;
    // Stops soon after the limit is passed, with enough text held for records_parse to see that it
    // is too large.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= largestfile)
        text.append(buffer, n);
    // Asked before fclose, after which f may no longer be used.
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        mylog("%s: cannot be read; no record is known\n", filename);
        return;
    }
    const std::string why = records_parse(text, &records);
    if (why.empty()) return;
    // Repeats the whole-file refusals of records_parse to choose the wording, so the two must
    // change together.
    const bool whole = fileversion(text) > (uint32_t)records_version || text.size() > largestfile ||
                       text.find('\0') != std::string::npos;
    mylog("%s: %s; %s\n", filename, why.c_str(),
          whole ? "no record is known" : "those records start from 0");
}

bool records_practice(uint32_t score, uint16_t chain) {
    bool grew = false;
    if (score > records.practicescore) {
        records.practicescore = score;
        grew = true;
    }
    if (chain > records.practicechain) {
        records.practicechain = chain;
        grew = true;
    }
    // A failed write does not alter the result: the new record still stands in memory.
    if (grew) save();
    return grew;
}
