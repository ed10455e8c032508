// The web page's data set after the first frame: one Zstandard stream of files (later.zst, its
// list later.json), fetched by web/backend.js once the first frame is shown and unpacked here as
// its bytes arrive, so that each file is there as soon as its own bytes are, in the order the
// game is likely to want them. The page writes the unpacked bytes into the files; a file of it
// read before it has come is waited for (host_web.cpp, window_awaitdata).
#include <emscripten.h>
#include <zstd.h>

#include <cstdint>
#include <vector>

#include "platform/host_internal.h"

// clang-format off
// The next `n` unpacked bytes at `bytes`, in the order of the list.
EM_JS(void, webdata_out, (const uint8_t *bytes, int n), { Module.spellstackWeb.unpacked(bytes, n); });
// clang-format on

namespace {

ZSTD_DStream *stream = nullptr;
std::vector<uint8_t> in, out;

} // namespace

void webdata_reset(void) {
    if (stream != nullptr) ZSTD_freeDStream(stream);
    stream = nullptr;
}

// Room for the next `n` bytes of the stream, filled by the page before webdata_unpack.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t *webdata_room(int n) {
    if (n < 0) return nullptr;
    in.resize((size_t)n);
    return in.data();
}

// Unpacks the `n` bytes put in the room; 0, or -1 when the stream is damaged (nothing more is
// unpacked: the files not yet come stay missing, as in a data set without them).
extern "C" EMSCRIPTEN_KEEPALIVE int webdata_unpack(int n) {
    if (stream == nullptr) {
        stream = ZSTD_createDStream();
        if (stream == nullptr || ZSTD_isError(ZSTD_initDStream(stream))) return -1;
        out.resize(ZSTD_DStreamOutSize());
    }
    ZSTD_inBuffer from = {in.data(), (size_t)n < in.size() ? (size_t)n : in.size(), 0};
    while (from.pos < from.size) {
        ZSTD_outBuffer to = {out.data(), out.size(), 0};
        size_t r = ZSTD_decompressStream(stream, &to, &from);
        if (ZSTD_isError(r)) {
            ZSTD_freeDStream(stream);
            stream = nullptr;
            return -1;
        }
        if (to.pos > 0) webdata_out(out.data(), (int)to.pos);
    }
    return 0;
}
