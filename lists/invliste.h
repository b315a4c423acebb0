#pragma once
// The stock list dialog: the user narrows the list, sets its options, counts the selection (F3)
// and prints it (F2). Leaving it in any way puts the stocktaking file back: its eight orders, order
// 1, the main window's supplier filter, the first record.
//
#include <functional>
#include <vector>

#include "lists/listdialog.h"
#include "lists/stocklists.h"
#include "platform/core/decimal.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace korvan::ui {
class CheckBox;
class PushButton;
class Static;
}  // namespace korvan::ui

namespace korvan::controls {
class XBPGET;
}  // namespace korvan::controls

namespace korvan::lists {

// The list number the dialog was opened for last.
int nListType();

class INVLISTE : public ListDialog {
public:
    explicit INVLISTE(int list);
    ~INVLISTE();
    INVLISTE(const INVLISTE&) = delete;
    INVLISTE& operator=(const INVLISTE&) = delete;

    // The dialog with its controls, shown, the "mit drucken" box focused.
    void build();
    // The loop until F2, Esc or the close button; then the stocktaking file is put back and the
    // window destroyed.
    void run();

    // The count (F3): the value of the selection, nzahl the records.
    Decimal NCOUNT(ui::Static* oText);  // the exact sum of the selection
    // F3: counts the selection and shows the records and their value in the progress caption.
    void count();
    // The print of the list with its copies.
    void ARTLSPRINT(int nCopies);

    // The choices as the controls hold them (after a take-over).
    domain::lists::StockChoices choices;
    int nList = 1;  // copies
    int nzahl = 0;  // records of the last count

    controls::XBPGET* groupField() const { return artgrsle_; }
    controls::XBPGET* numberField() const { return artnrsle_; }
    ui::CheckBox* mdlchk() const { return mdlchk_; }
    ui::CheckBox* vkchk() const { return vkchk_; }

    // The print (tests replace it to see what is printed with which choices).
    std::function<void(INVLISTE&, int copies)> printer;

private:
    void takeOver();
    void leave();

    // The steps of build(), top to bottom.
    void addRecordCounts(ui::Window* area, uint32_t records, const domain::lists::VisibleRecords& visible);
    void addFilterBox(ui::Window* area, const domain::lists::VisibleRecords& visible);
    void addSelectionFields(ui::Window* area);
    void addCopiesField(ui::Window* area);
    void addOptions(ui::Window* area);
    // A control's keys go to the navigation as its n-th field.
    void navigateWith(ui::Window* w, int n);
    // An entry field with its picture and data link, the n-th of the navigation.
    controls::XBPGET* entryField(ui::Window* area, ui::Point p, ui::Size s, const char* picture, ui::DataLink link,
                                 int n);

    controls::XBPGET* artgrsle_ = nullptr;
    controls::XBPGET* artnrsle_ = nullptr;
    controls::XBPGET* maxwsle_ = nullptr;
    controls::XBPGET* lortsle_ = nullptr;
    controls::XBPGET* nListsle_ = nullptr;
    ui::CheckBox* sortchk_ = nullptr;
    ui::CheckBox* wgspchk_ = nullptr;
    ui::CheckBox* bstchk_ = nullptr;
    ui::CheckBox* mdlchk_ = nullptr;
    ui::CheckBox* vkchk_ = nullptr;
    ui::CheckBox* sollchk_ = nullptr;
    ui::CheckBox* liefchk_ = nullptr;
};

// The menu's launcher for list 1 to 6 or 8.
void INVLIST(int nList);

}  // namespace korvan::lists
