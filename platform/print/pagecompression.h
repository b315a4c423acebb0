#pragma once
// How hard the PDF writer packs what it writes.
//
// Qt's PDF writer compresses every page at zlib's default level, which Qt fixes when it is built.
// The pages of a long list are large (the writer places every glyph on its own) and that packing
// took about half the time a list needs as a PDF file. While a FastPageCompression lives, the
// streams zlib is asked to compress on this thread with a plain deflateInit are packed at zlib's
// fastest level instead: the same pages, a file about a quarter larger.

namespace korvan::print {

class FastPageCompression {
public:
    FastPageCompression();
    ~FastPageCompression();
    FastPageCompression(const FastPageCompression&) = delete;
    FastPageCompression& operator=(const FastPageCompression&) = delete;

    // Whether the fastest level is in force on this thread.
    static bool active();
};

}  // namespace korvan::print
