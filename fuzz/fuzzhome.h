// What every fuzz target shares: the headless platform started once, the data and home roots
// in a fresh temporary folder (removed at exit), the surfaces and the component tables, and the
// input written out as a file a reader can open by its DOS name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/graphx.h"
#include "engine/gui.h"
#include "engine/mystd.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/host_test.h"

inline std::filesystem::path fuzz_root;

inline void fuzz_cleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_root, ignored);
}

inline void fuzz_start() {
    static bool started = false;
    if (started) return;
    started = true;
    static char name[] = "fuzz", headless[] = "--headless";
    char *argv[] = {name, headless, nullptr};
    int argc = 2;
    if (!host_init(&argc, argv)) abort();
    fuzz_root = std::filesystem::temp_directory_path() /
                ("spellstack-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(fuzz_root / "data" / "images" / "menus");
    std::filesystem::create_directories(fuzz_root / "home");
    host_setroots((fuzz_root / "data").c_str(), (fuzz_root / "home").c_str());
    atexit(fuzz_cleanup);
    initgraphx();
    initgui();
}

// Writes the bytes to the data root at a host path ("images/menus/x.ini").
inline void fuzz_writefile(const char *path, const uint8_t *data, size_t size) {
    std::ofstream out(fuzz_root / "data" / path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
}

// The bytes as an open file, positioned at its start.
inline FILE *fuzz_memfile(const uint8_t *data, size_t size) {
    FILE *f = tmpfile();
    if (f == nullptr) abort();
    if (size > 0) fwrite(data, 1, size, f);
    rewind(f);
    return f;
}

// A finding: what a reader did to the program's own records, not a crash.
inline void fuzz_require(bool condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}
