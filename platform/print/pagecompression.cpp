#include "platform/print/pagecompression.h"

#include <zlib.h>

namespace korvan::print {

namespace {
thread_local int fastScopes = 0;
}

FastPageCompression::FastPageCompression() { ++fastScopes; }
FastPageCompression::~FastPageCompression() { --fastScopes; }
bool FastPageCompression::active() { return fastScopes > 0; }

}  // namespace korvan::print

// zlib's plain initialisation, as the program's own: Qt's PDF writer reaches zlib through this
// name, and a definition in the program comes before the library's. It does exactly what zlib's
// does (the plain call is the full one with zlib's defaults), with the fastest level while a
// FastPageCompression lives on the calling thread.
extern "C" __attribute__((visibility("default"))) int deflateInit_(z_streamp stream, int level, const char* version,
                                                                  int streamSize) {
    if (korvan::print::FastPageCompression::active()) level = Z_BEST_SPEED;
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version, streamSize);
}
