/*
 * Maps the program's colour codes, compound font names and CP850 text onto Qt types, using fixed
 * tables for the palette, the system colours and the font families. Images registered by number
 * live in one map behind a mutex, so registration and lookup may happen on different threads. The
 * string helpers convert between CP850 bytes, UTF-8 and QString where the program meets Qt.
 */
#include "platform/ui/style.h"

#include <QFontMetrics>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan::ui {
namespace {

constexpr std::array<QRgb, 16> kPalette{
    qRgb(255, 255, 255),  // 0 background
    qRgb(0, 0, 255),      // 1 blue
    qRgb(255, 0, 0),      // 2 red
    qRgb(255, 0, 255),    // 3 pink
    qRgb(0, 255, 0),      // 4 green
    qRgb(0, 255, 255),    // 5 cyan
    qRgb(255, 255, 0),    // 6 yellow
    qRgb(192, 192, 192),  // 7 neutral (light enough for black text on it)
    qRgb(128, 128, 128),  // 8 dark grey
    qRgb(0, 0, 128),      // 9 dark blue
    qRgb(128, 0, 0),      // 10 dark red
    qRgb(128, 0, 128),    // 11 dark pink
    qRgb(0, 128, 0),      // 12 dark green
    qRgb(0, 128, 128),    // 13 dark cyan
    qRgb(128, 128, 0),    // 14 brown
    qRgb(204, 204, 204),  // 15 pale grey
};

struct SystemColor {
    int code;
    QRgb rgb;
};
constexpr std::array<SystemColor, 1> kSystem{{
    {-57, qRgb(255, 255, 255)},  // ordinary rows and text panels
}};

struct Family {
    const char* name;  // as the program writes it, upper case
    const char* qt;
    bool fixedPitch;
};
constexpr std::array<Family, 6> kFamilies{{
    {"ARIAL", "Liberation Sans", false},
    {"HELV", "Liberation Sans", false},
    {"HELVETICA", "Liberation Sans", false},
    {"SYSTEM", "Liberation Sans", false},
    {"FIXEDSYS", "Liberation Mono", true},
    {"COURIER NEW", "Liberation Mono", true},
}};

std::mutex gResMutex;
std::map<int, QImage>& resources() {
    static std::map<int, QImage> m;
    return m;
}

}  // namespace

QColor toQColor(int code, const QColor& fallback) {
    // Order: Default, then palette indexes, then codes with RgbFlag and no higher bit, then system
    // colours; other codes, other negatives included, give fallback.
    if (code == color::Default) return fallback;
    if (code >= 0 && code < 16) return QColor(kPalette[size_t(code)]);
    // Palette codes carry no RgbFlag, so the two ranges never clash: rgb(255, 128, 0) is 0x1FF8000
    // and gives QColor(255, 128, 0).
    if (code > 0 && (code & color::RgbFlag) && code < 2 * color::RgbFlag)
        return QColor((code >> 16) & 255, (code >> 8) & 255, code & 255);
    for (const auto& s : kSystem)
        if (s.code == code) return QColor(s.rgb);
    return fallback;
}

QFont fontFromName(std::string_view name) {
    int points = 9;
    std::string family = "ARIAL";
    bool bold = false;
    bool italic = false;
    const auto dot = name.find('.');
    // Without a dot the name is ignored and the font stays 9.Arial. A size prefix that is not all
    // digits, or lies outside 1..199, keeps 9 points, but the family is still read.
    if (dot != std::string_view::npos) {
        int n = 0;
        bool ok = dot > 0;
        for (size_t i = 0; i < dot; ++i) {
            if (name[i] < '0' || name[i] > '9') {
                ok = false;
                break;
            }
            n = n * 10 + (name[i] - '0');
        }
        if (ok && n > 0 && n < 200) points = n;
        Bytes rest = upper(alltrim(name.substr(dot + 1)));
        // A style word follows the family after a blank or a dot ("9.Arial Fett", "8.Helv.normal"):
        // "Fett" bold, "Kursiv" italic, "normal" neither.
        for (;;) {
            // Style words are peeled from the end. For "8.Arial Fett", rest is "ARIAL FETT" and
            // the word "FETT" sets bold. That leaves "ARIAL", which has no blank, so the loop
            // stops. An unknown last word also stops the loop and stays in the family.
            const auto sp = rest.find_last_of(" .");
            if (sp == Bytes::npos) break;
            const Bytes word = rest.substr(sp + 1);
            if (word == "FETT" || word == "BOLD") bold = true;
            else if (word == "KURSIV" || word == "ITALIC") italic = true;
            else if (word != "NORMAL") break;
            rest = trim(rest.substr(0, sp));
        }
        // An empty family, as in "9.", keeps ARIAL.
        if (!rest.empty()) family = rest;
    }
    // The pixel size set below is lround(9 * 96 / 72) = 12 for 9 points and lround(10.67) = 11 for
    // 8 points.
    QFont f;
    bool found = false;
    // Names in kFamilies are distinct, so at most one entry matches. An unknown family goes to Qt
    // in the upper case it was compared in.
    for (const auto& fam : kFamilies) {
        if (family == fam.name) {
            f.setFamily(QString::fromLatin1(fam.qt));
            f.setFixedPitch(fam.fixedPitch);
            found = true;
        }
    }
    if (!found) f.setFamily(qs(family));
    // Sizes are points at 96 dots per inch, as pixels, so texts measure the same on every screen.
    f.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    f.setBold(bold);
    f.setItalic(italic);
    f.setStyleStrategy(QFont::PreferDefault);
    return f;
}

QFont defaultFont() {
    // Built once on the first call.
    static const QFont f = fontFromName("9.Arial");
    return f;
}

QSize textExtent(std::string_view cp850, const QFont& font) {
    QFontMetrics fm(font);
    // The height is the font's line height, the same for any text, empty text included.
    return QSize(fm.horizontalAdvance(qs(cp850)), fm.height());
}

void setResourceImage(int id, const QImage& image) {
    std::lock_guard lock(gResMutex);
    resources()[id] = image;
}

QImage resourceImage(int id) {
    std::lock_guard lock(gResMutex);
    auto it = resources().find(id);
    return it == resources().end() ? QImage() : it->second;
}

QString qs(std::string_view cp850) {
    // The CP850 bytes are decoded to UTF-16 first, then wrapped in a QString of that length.
    const std::u16string u = cp850ToUtf16(cp850);
    return QString::fromUtf16(u.data(), qsizetype(u.size()));
}

QString qsUtf8(std::u8string_view utf8) {
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), qsizetype(utf8.size()));
}

std::u8string utf8FromQs(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::u8string(reinterpret_cast<const char8_t*>(b.constData()), size_t(b.size()));
}

Bytes fromQs(const QString& s) {
    return utf16ToCp850(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
}

}  // namespace korvan::ui
