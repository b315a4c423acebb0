/*
 * Gives tests a printer source that writes PDF files into a fresh temporary folder, and helpers
 * that reach the controls of a dialog on the screen. PdfFolder swaps the global printer source in
 * its constructor and restores the one it replaced in its destructor, so instances must end in the
 * reverse order of their creation. findChild searches the window tree depth first, and shownDialog
 * searches only the visible dialogs.
 */
#pragma once
// Printers that write PDF files into a temporary folder, and finding the controls of the dialog
// on the screen.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/print/printer.h"
#include "platform/ui/window.h"

namespace korvan::testing {

namespace fs = std::filesystem;

struct PdfFolder {
    explicit PdfFolder(std::vector<Bytes> names = {"Laser"}, Bytes defaultName = "Laser") {
        char tmpl[] = "/tmp/korvan-lists-XXXXXX";
        // mkdtemp fills in the XXXXXX of the writable array itself, so every instance gets its own
        // folder.
        dir = mkdtemp(tmpl);
        previous = print::setPrinterSource(print::pdfFolderSource(dir, std::move(names), std::move(defaultName)));
    }
    ~PdfFolder() {
        print::setPrinterSource(previous);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Sorted by path, so that a test reading several PDF files sees them in name order.
    std::vector<fs::path> pdfs() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".pdf") out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
    std::shared_ptr<print::PrinterSource> previous;
};

template <class T>
T* findChild(ui::Window& root) {
    if (auto* t = dynamic_cast<T*>(&root)) return t;
    for (const auto& c : root.children())
        if (T* t = findChild<T>(*c)) return t;
    return nullptr;
}

inline ui::Dialog* shownDialog(std::string_view title) {
    for (ui::Dialog* d : ui::Dialog::visibleDialogs())
        if (d->title() == title) return d;
    return nullptr;
}

}  // namespace korvan::testing
