/*
 * Each routine stands alone. The only shared state is the placeholder folder, a function-local
 * static that callers set through placeholderFolder() and that BMPOBJECT reads.
 */
#include "extras/routines.h"

#include <QRect>
#include <cmath>
#include <filesystem>

#include "controls/keyboard.h"
#include "controls/sound.h"
#include "extras/xbpgetc.h"
#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/print/bitmap.h"
#include "platform/ui/msgbox.h"

namespace korvan::extras {

// Weights alternate with every character, digit or not. "12" sums 1*1 + 2*3 = 7, which gives check
// digit 10 - 7 = 3 and "123"; "123" sums 10, which keeps 0 and gives "1230".
Bytes EEANTEST(std::string_view ean) {
    int sum = 0;
    int weight = 1;
    for (char c : ean) {
        if (c >= '0' && c <= '9') sum += (c - '0') * weight;
        weight = weight == 1 ? 3 : 1;
    }
    int r = sum % 10;
    if (r > 0) r = 10 - r;
    return Bytes(ean) + char('0' + r);
}

// The sign of k flips before each character, so with key 3 the first character uses -3. "A" (65)
// at i = 1 becomes 255 - 65 - 3 - 1 = 186, and 186 run through the same steps gives 65 again.
Bytes CCRYPT(std::string_view text, double key) {
    long k = long(std::trunc(key));
    if (k > 9) k %= 10;
    Bytes out(text.size(), '\0');
    for (size_t i = 1; i <= text.size(); ++i) {
        k = -k;
        const long c = static_cast<unsigned char>(text[i - 1]);
        const long m = long(i % 7);
        // Adding 256 before the second modulo keeps the code between 0 and 255 when the sum is
        // negative.
        const long code = ((255 - c + k - m) % 256 + 256) % 256;
        out[i - 1] = char(code);
    }
    return out;
}

Bytes TEMPFILE(std::string_view folder, std::string_view prefix, std::string_view extension, int digits) {
    const std::u8string base = cp850ToUtf8(trim(folder));
    // Blanks from the padding become zeros below, so digits 3 tries names ending in 000 through
    // 029.
    for (int i = 0; i < 10 * digits; ++i) {
        Bytes candidate = Bytes(prefix) + padl(std::to_string(i), digits) + "." + Bytes(extension);
        for (char& c : candidate)
            if (c == ' ') c = '0';
        std::error_code ec;
        if (!std::filesystem::exists(hostPath(base + u8"\\" + cp850ToUtf8(candidate)), ec)) return candidate;
    }
    return {};
}

std::array<double, 2> CENTERXBP(ui::Window& part) {
    const ui::Size outer = part.parent() ? part.parent()->size() : ui::desktopSize();
    const ui::Size own = part.size();
    // A part 301 wide in a parent 800 wide gets the exact x 249.5 and is placed at 249.
    const std::array<double, 2> pos{(outer.width - own.width) / 2.0, (outer.height - own.height) / 2.0};
    part.setPos({int(pos[0]), int(pos[1])});
    return pos;
}

// For a source 100 rows high, corner y 10 and height 20, the copy starts at row 70 and runs
// through row 89.
QImage GRASAVESCREEN(const QImage& source, ui::Point corner, ui::Size size) {
    // The picture's rows run downwards; the area's top row lies size.height rows above its corner.
    return source.copy(QRect(corner.x, source.height() - corner.y - size.height, size.width, size.height));
}

std::string& placeholderFolder() {
    static std::string folder;
    return folder;
}

QImage BMPOBJECT(std::u8string_view file) {
    std::error_code ec;
    std::filesystem::path path = hostPath(file);
    if (file.empty() || !std::filesystem::is_regular_file(path, ec)) {
        // Without a set folder, the placeholder comes from the process's working directory.
        std::filesystem::path start = placeholderFolder().empty() ? std::filesystem::current_path(ec)
                                                                  : std::filesystem::path(placeholderFolder());
        path = start / "question.gif";
    }
    return print::loadPicture(path.string()).value_or(QImage());
}

bool DATETEST(ui::Window* owner, XbpGetC& field, const Value& previous) {
    // The field's own validation runs; its answer does not count here.
    if (field.postBlock) field.postBlock(field);
    const Value v = field.GetData();
    if (v.date().empty()) {
        controls::PLAYSOUND(0);
        ui::messageBox(owner, cp(u8"ungültiges Datum ..."), "Eingabe-Fehler:",
                       ui::mb::Foreground | ui::mb::SystemModal | ui::mb::IconQuestion);  // 69664
        controls::DELKEY();
        field.SetData(previous);
        field.setFocus();
        field.home();
        controls::DELKEY();
        return false;
    }
    // Reading the value and reloading it through SetData() makes the stored date the field's new
    // original, so a later Undo returns to it.
    field.GetData();
    field.SetData();
    return true;
}

bool NOTSAVE(ui::Window* owner, std::string_view question) {
    return ui::messageBox(owner, question, " Abbrechen:",
                          ui::mb::YesNo + ui::mb::IconWarning + ui::mb::Foreground + ui::mb::DefButton2) ==
           ui::mb::IdYes;
}

}  // namespace korvan::extras
