#include "platform/print/pagecompression.h"

#include <zlib.h>

namespace korvan::print {

namespace {

thread_local int fastScopes = 0;

// The level a plain deflateInit at zlib's default level packs with here, from the header of the
// stream it writes (FLEVEL, the top two bits of the second byte: 0 fastest, 2 default); -1 when
// zlib fails.
int packedLevel() {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return -1;
    unsigned char in[] = "Artikel 4711 Artikel 4712 Artikel 4713";
    unsigned char out[128];
    z.next_in = in;
    z.avail_in = sizeof in;
    z.next_out = out;
    z.avail_out = sizeof out;
    const int result = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    return result == Z_STREAM_END ? out[1] >> 6 : -1;
}

}  // namespace

FastPageCompression::FastPageCompression() { ++fastScopes; }
FastPageCompression::~FastPageCompression() { --fastScopes; }
bool FastPageCompression::active() { return fastScopes > 0; }

bool FastPageCompression::inForce() {
    int fast;
    {
        const FastPageCompression scope;
        fast = packedLevel();
    }
    return fast == 0 && packedLevel() == 2;
}

}  // namespace korvan::print
