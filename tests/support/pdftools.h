#pragma once
// Reading printed PDFs back with poppler's tools: the title, the words with their boxes (in 0.1 mm
// from the page's top-left corner) and the page as a picture at 254 dpi (one pixel per 0.1 mm).

#include <QImage>
#include <QString>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"

namespace korvan::testing {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string pdfInfo(const std::filesystem::path& pdf, const std::string& key) {
    const std::string out = runCommand("pdfinfo " + quoted(pdf) + " 2>/dev/null");
    const auto at = out.find(key + ":");
    if (at == std::string::npos) return {};
    auto start = out.find_first_not_of(' ', at + key.size() + 1);
    auto end = out.find('\n', start);
    return out.substr(start, end - start);
}

struct Word {
    int page = 0;
    std::string text;
    double xMin, yMin, xMax, yMax;  // 0.1 mm from the top-left corner of the paper
};

// Words of every page, from pdftotext -bbox.
inline std::vector<Word> pdfWords(const std::filesystem::path& pdf) {
    const std::string out = runCommand("pdftotext -bbox " + quoted(pdf) + " - 2>/dev/null");
    std::vector<Word> words;
    int page = 0;
    size_t pos = 0;
    const double k = 254.0 / 72.0;
    while ((pos = out.find('<', pos)) != std::string::npos) {
        if (out.compare(pos, 5, "<page") == 0) ++page;
        if (out.compare(pos, 6, "<word ") == 0) {
            Word w;
            w.page = page;
            std::sscanf(out.c_str() + pos, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.xMin,
                        &w.yMin, &w.xMax, &w.yMax);
            w.xMin *= k;
            w.yMin *= k;
            w.xMax *= k;
            w.yMax *= k;
            const auto gt = out.find('>', pos);
            const auto lt = out.find("</word>", gt);
            w.text = out.substr(gt + 1, lt - gt - 1);
            words.push_back(w);
        }
        ++pos;
    }
    return words;
}

// A page rendered at 254 dpi (or another resolution).
inline QImage pdfPage(const std::filesystem::path& pdf, const std::filesystem::path& scratch, int page = 1,
                      int dpi = 254) {
    const std::filesystem::path stem = scratch / "page";
    runCommand("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile -f " + std::to_string(page) + " -l " +
               std::to_string(page) + " -png " + quoted(pdf) + " " + quoted(stem));
    return QImage(QString::fromStdString(stem.string() + ".png"));
}

inline bool dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

// Dark within r pixels of the point: the PDF's page and margins come in whole points, which moves
// the drawing by up to 0.06 mm; lines are 0.2 mm wide.
inline bool darkNear(const QImage& img, int x, int y, int r = 2) {
    for (int dx = -r; dx <= r; ++dx)
        for (int dy = -r; dy <= r; ++dy)
            if (dark(img, x + dx, y + dy)) return true;
    return false;
}

}  // namespace korvan::testing
