// Comment removal on any bytes: it ends, and writes no more than it read plus the one end
// marker of an open double-quoted run.
#include "engine/format.h"
#include "fuzzhome.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start();
    FILE *in = fuzz_memfile(data, size);
    FILE *out = tmpfile();
    fuzz_require(removecomments(in, out) == -1, "removecomments returned other than -1");
    fuzz_require(ftell(out) <= (long)size + 1, "removecomments wrote more than it read");
    fclose(in);
    fclose(out);
    return 0;
}
