// A tag file of any bytes, read as the scenario and the intro read theirs: every body parsed
// and freed. The reader always moves on, never writes past its 1000-byte buffer, and every
// list is freed.
#include <cstring>
#include <memory>

#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    int32_t before = allocation, tags = ntags;
    FILE *f = fuzz_memfile(data, size);
    std::unique_ptr<char[]> body(new char[1000]); // exactly the callers' buffer
    size_t calls = 0;
    while (readtag(f, body.get()) != -1) {
        fuzz_require(++calls <= size, "readtag made no progress");
        fuzz_require(strlen(body.get()) <= 999, "a body longer than 999 characters");
        typenode *tag = nullptr;
        tagparser(body.get(), &tag);
        for (typenode *n = tag; n != nullptr; n = n->next) {
            const typeproperty *p = (const typeproperty *)n->current;
            fuzz_require(strlen(p->name) <= 254 && strlen(p->value) <= 254, "a name too long");
        }
        deletetag(&tag);
    }
    fclose(f);
    fuzz_require(ntags == tags, "ntags out of step");
    fuzz_require(allocation == before, "a property list left allocated");
    return 0;
}
