// A property line of any bytes (as "config.ini" gives them), and the name and value readers on
// their own: the scan always ends, and no name or value exceeds its 255-byte scratch area.
#include <cstring>
#include <memory>

#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation, tags = ntags;
    std::unique_ptr<char[]> text(new char[size + 1]);
    memcpy(text.get(), data, size);
    text[size] = 0;

    typenode *line = nullptr;
    tagparser(text.get(), &line);
    size_t count = 0;
    for (typenode *n = line; n != nullptr; n = n->next) count++;
    fuzz_require(count <= size, "more properties than bytes");
    deletetag(&line);
    fuzz_require(ntags == tags && allocation == before, "a property list left allocated");

    std::unique_ptr<char[]> name(new char[255]), value(new char[255]);
    char *end = text.get() + strlen(text.get());
    for (char *p = text.get(); p < end;) {
        char *after = readvalue(skipspaces(p), value.get());
        fuzz_require(after <= end, "readvalue passed the end of the text");
        after = readname(after, name.get());
        p = after > p ? after : p + 1;
    }
    return 0;
}
