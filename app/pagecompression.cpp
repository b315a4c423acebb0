// zlib's plain initialisation, defined by the program itself so that Qt's PDF writer packs its pages
// at zlib's fastest level (platform/print/pagecompression.h). Qt reaches zlib through this name, and
// a definition in the program comes before the library's. Only the program links it (and the tests
// and benchmarks that say so): the libraries leave zlib alone.
//
// While a FastPageCompression lives on the calling thread (the PDF writer packing a page), the level
// asked for becomes zlib's fastest; every other caller (the ZIP writer, libpng, Qt's own) gets zlib's
// own initialisation with what it asked for.

#include "platform/print/pagecompression.h"

#include <dlfcn.h>
#include <zlib.h>

namespace {

using DeflateInit = int (*)(z_streamp, int, const char*, int);

// zlib's own deflateInit_, the next definition after ours.
DeflateInit zlibDeflateInit() {
    static const DeflateInit real = reinterpret_cast<DeflateInit>(::dlsym(RTLD_NEXT, "deflateInit_"));
    return real;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int deflateInit_(z_streamp stream, int level, const char* version,
                                                                   int streamSize) {
    if (korvan::print::FastPageCompression::active()) level = Z_BEST_SPEED;
    if (const DeflateInit real = zlibDeflateInit()) return real(stream, level, version, streamSize);
    // zlib linked statically has no next definition: its plain initialisation is the full one with
    // its defaults.
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, streamSize);
}
