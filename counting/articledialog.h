#pragma once
// What the two article information and edit dialogs share: the count entry's IVSHOW and the
// evaluation screen's AWSHOW have the same window, frame and button row and the same fields bound
// to the current record of the stocktaking file; AWSHOW adds the online flag and the two counts.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "domain/stocktake/count.h"
#include "platform/core/value.h"
#include "platform/ui/window.h"

namespace korvan {
class CountingApp;
}

namespace korvan::counting {

// One field of the dialogs, with its label (nullptr: none) and its control.
struct ArticleField {
    const char8_t* label;
    ui::Point labelPos;
    ui::Size labelSize;
    ui::Point pos;
    ui::Size size;
    const char* field;
    const char* picture;  // nullptr: a check box with the caption below; "#": the quantity picture
    int length;
    const char* checkCaption = nullptr;
};

// The fields in navigation order: IVSHOW's eleven and AWSHOW's fourteen.
const std::vector<ArticleField>& infoFields();
const std::vector<ArticleField>& editFields();

struct ArticleDialog {
    std::unique_ptr<ui::Dialog> dialog;
    ui::Window* panel = nullptr;  // the inner panel that holds every control
};

// The dialog window (400 x 260 at pos, title " Artikel-Edit:" or " Artikel-Info") with its frame,
// the inner panel and the button row ("Abbruch ESC", and "Speichern  F2" or "Edit   Enter").
ArticleDialog openArticleDialog(CountingApp& app, ui::Point pos, bool edit);

// Creates the fields on the panel, each linked to its field of record recno (the record the dialog
// opened on: a field written later lands there, wherever the file stands then), shown at once and
// appended to the list; onKey(key, n) is the keyboard callback of field n. In the read-only variant
// the entry fields are not editable (the check boxes are).
void buildArticleFields(ui::Window* panel, const std::vector<ArticleField>& defs, bool edit, uint32_t recno,
                        const std::function<void(int key, int n)>& onKey, std::vector<ui::Window*>& list);

// Writes every control through its link and shows it again, in list order.
void writeArticleFields(const std::vector<ui::Window*>& list);

// Whether a counted quantity or correction fits its field (number 9.2: -99999.99 to 999999.99) at
// the two decimals it is stored with.
using domain::count::fitsCountField;
// The stock line of the edit dialog from the texts of the counted quantity and the correction:
// "Bestand: =  " and their difference as a number text without surrounding blanks.
Bytes stockText(std::string_view counted, std::string_view correction);

}  // namespace korvan::counting
