#pragma once
// How hard the PDF writer packs what it writes.
//
// Qt's PDF writer compresses every page at zlib's default level, which Qt fixes when it is built.
// The pages of a long list are large (the writer places every glyph on its own) and that packing
// took about half the time a list needs as a PDF file. While a FastPageCompression lives, the
// streams zlib is asked to compress on this thread with a plain deflateInit are packed at zlib's
// fastest level instead: the same pages, a file about a quarter larger.
//
// The level is changed by the program's own deflateInit_ (app/pagecompression.cpp), which only the
// program links, and the tests and benchmarks that say so; in every other process, and on every
// other thread or outside a FastPageCompression, zlib packs at the level asked for.

namespace korvan::print {

class FastPageCompression {
public:
    FastPageCompression();
    ~FastPageCompression();
    FastPageCompression(const FastPageCompression&) = delete;
    FastPageCompression& operator=(const FastPageCompression&) = delete;

    // Whether a FastPageCompression lives on this thread.
    static bool active();

    // Whether the fastest level reaches zlib in this process, and only where asked for: a few bytes
    // packed through zlib's plain call under a FastPageCompression carry the fastest level in their
    // stream's header, and without one the level asked for (zlib's default).
    static bool inForce();
};

}  // namespace korvan::print
