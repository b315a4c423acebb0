/*
 * Builds and runs the evaluation settings dialog: ten edit fields and a check box, each bound
 * through a getter and setter pair either to a memory variable or to one half of a user condition
 * slot, plus picker and save buttons on each condition row that reach the condition library file.
 * CREATE reads the library into aMaclist and rest_, build creates the window and fills aEdits in
 * navigation order, and a loop then handles Esc, F2 and ret_. LEDIT moves focus between controls,
 * or tests the conditions and saves. MACROGET runs a second, app-modal dialog over the library
 * entries, and its own loop either takes an entry into a row or deletes one. INFPARS keeps a
 * second dialog from opening through gOpen, which is set only while CREATE runs.
 */
#include "evaluation/settings.h"

#include <algorithm>
#include <string>

#include "controls/dialogframe.h"
#include "controls/help.h"
#include "controls/keyboard.h"
#include "controls/modalloop.h"
#include "controls/xbpget.h"
#include "domain/evaluation/evaluation.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/openfiles.h"
#include "env/environment.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"

namespace korvan::evaluation {

namespace k = ui::key;

namespace {

// Ten edit fields plus the check box; the check box is control 11, that is aEdits[10].
constexpr int kControls = 11;
constexpr int kTitleWidth = 50;
// Padded lengths of a condition's title and its condition text; they serve as the fields' buffer
// lengths and as the padr width on every read and write of a slot.
constexpr int kConditionWidth = 150;
constexpr int kPickerImage = 2024;

// Points at the dialog object on INFPARS's stack while its CREATE runs; a ScopeExit there sets it
// back to null, and openSettingsDialog hands it out.
INFOPARS* gOpen = nullptr;

// Part 0 is the title and part 1 the condition, as macroLink's width choice and MACSAVE's use
// show.
Bytes macroText(int k, int part) { return domain::evaluation::macroSlot(k, part).text(); }

// The condition library could not be written: the reason.
void showUnsaved(ui::Window* owner, const Status& saved) {
    ui::messageBox(owner, cp(u8"Die Macro-Bibliothek konnte nicht gespeichert werden:\r") + saved.text, "Fehler!",
                   ui::mb::Ok | ui::mb::IconStop);
}

// The getter pads the slot's text to the part's width, 50 or 150. The setter stores the value
// padded to the same width, and a value that is not text is stored as that many blanks (padr of
// empty Bytes).
ui::DataLink macroLink(int k, int part) {
    const int width = part == 0 ? kTitleWidth : kConditionWidth;
    return {[k, part, width] { return Value(padr(macroText(k, part), width)); },
            [k, part, width](const Value& v) {
                domain::evaluation::macroSlot(k, part) = Value(padr(v.isText() ? v.text() : Bytes(), width));
            }};
}

// The name is copied into a std::string so the lambdas own it after the caller's string_view is
// gone.
ui::DataLink settingLink(std::string_view name) {
    const std::string n(name);
    return {[n] { return memvars().get(n); }, [n](const Value& v) { memvars().set(n, v); }};
}

// One edit field: y is its label's row, pos and size place the field, and picture and length go to
// the XBPGET.
struct FieldRow {
    const char8_t* label;  // nullptr: none
    int y;
    ui::Point pos;
    ui::Size size;
    const char* picture;
    int length;
};

// Controls 1 to 10 in navigation order.
const FieldRow kFields[] = {
    {u8"Anzeige Mindest Rendite %", 380, {160, 380}, {30, 20}, "99", 2},
    {u8"Fossil Artikel älter als Tage", 355, {160, 355}, {50, 20}, "9999", 4},
    {u8"Macro 1  Titel / Bedingung ", 330, {160, 330}, {150, 20}, "", kTitleWidth},
    {nullptr, 330, {320, 330}, {250, 20}, "", kConditionWidth},
    {u8"Macro 2  Titel / Bedingung ", 305, {160, 305}, {150, 20}, "", kTitleWidth},
    {nullptr, 305, {320, 305}, {250, 20}, "", kConditionWidth},
    {u8"Macro 3  Titel / Bedingung ", 280, {160, 280}, {150, 20}, "", kTitleWidth},
    {nullptr, 280, {320, 280}, {250, 20}, "", kConditionWidth},
    {u8"Macro 4  Titel / Bedingung ", 255, {160, 255}, {150, 20}, "", kTitleWidth},
    {nullptr, 255, {320, 255}, {250, 20}, "", kConditionWidth},
};

// Picker button and "Speichern" of each row (their y differ from the row's by design).
const int kRowButtonY[4] = {328, 303, 280, 255};

// Adds by to the window's position, or to the origin when from is null; from at (100, 200) and by
// (10, -80) give (110, 120).
ui::Point offset(const ui::Window* from, ui::Point by) {
    const ui::Point p = from ? from->pos() : ui::Point{};
    return {p.x + by.x, p.y + by.y};
}

}  // namespace

// The dialog stays above the window it was opened over: a click there, where nothing takes input
// while the dialog runs, brings the dialog back to the front.
bool INFOPARS::clickOnParent(const ui::Event& ev) const {
    // Only these three mouse events count; with no parent, every event is false.
    if (!parent_ || (ev.code != ui::event::LbClick && ev.code != ui::event::LbDblClick && ev.code != ui::event::RbDown))
        return false;
    // Walks up the target's parent chain, so a click on any child of the parent window counts as
    // well.
    for (ui::Window* w = ev.target(); w; w = w->parent())
        if (w == parent_) return true;
    return false;
}

INFOPARS::INFOPARS(ui::Window* parent, std::filesystem::path startFolder)
    : parent_(parent), startFolder_(std::move(startFolder)) {}

INFOPARS::~INFOPARS() {
    // The picker is owned by the main dialog's window, so it is closed before that window.
    controls::closeDialog(picker_);
    controls::closeDialog(oDlg_);
}

controls::XBPGET* INFOPARS::edit(int n) const {
    // Null outside 1 to 10, past the controls built so far, or when control n is not an XBPGET.
    if (n < 1 || n > int(aEdits.size()) || n > 10) return nullptr;
    return dynamic_cast<controls::XBPGET*>(aEdits[size_t(n - 1)]);
}

ui::CheckBox* INFOPARS::countBox() const {
    // Null until the check box has been added as the eleventh control.
    return int(aEdits.size()) >= kControls ? dynamic_cast<ui::CheckBox*>(aEdits[kControls - 1]) : nullptr;
}

void INFOPARS::ADDEDIT(std::vector<ui::Window*>& list, ui::Window* control) {
    // A control already in the list is not added again, so a repeated call cannot shift the
    // numbering of the controls after it.
    if (std::find(list.begin(), list.end(), control) == list.end()) list.push_back(control);
}

void INFOPARS::readLibrary() {
    // rest_ holds the library lines beyond the entries, so that a later deletion can write them
    // back with the file.
    domain::evaluation::Library lib = domain::evaluation::readLibrary(domain::evaluation::libraryFile(startFolder_));
    aMaclist = std::move(lib.entries);
    rest_ = std::move(lib.rest);
}

void INFOPARS::build() {
    // Reset so that a finished earlier run cannot end the new loop at once; escButton sets it to
    // false, and the loop ends when it sees that.
    ret_ = true;
    const ui::Size size{680, 470};
    // The dialog is placed 10 across and parentHeight - 550 down from the parent; a parent 600
    // high gives the offset (10, 50).
    const int parentHeight = parent_ ? parent_->size().height : ui::desktopSize().height;
    controls::FramedDialog framed = controls::openDialog({.owner = parent_,
                                                          .pos = offset(parent_, {10, parentHeight - 550}),
                                                          .size = size,
                                                          .title = " Didavero Parameter und Einstellungen:",
                                                          .modal = ui::modal::Modeless,
                                                          .background = ui::rgb(180, 255, 255),
                                                          .helpTopic = "invent1.html#param",
                                                          .show = false});
    // oDlg_ owns the window, while oGroup only points into it and is good until closeDialog.
    oDlg_ = std::move(framed.dialog);
    help_ = std::move(framed.help);
    oGroup = framed.area;

    auto* header =
        new ui::Static(oGroup, {6, 414}, {659, 17}, ui::statictype::Text, ui::textopt::Center | ui::textopt::VCenter);
    header->setCaption("Parameter Auswertungen,          Achtung: Auswertung wird neu gestartet  ");
    header->setFontName("9.Arial");
    header->setColorBG(12);
    header->setColorFG(0);

    escButton = new ui::PushButton(oGroup, {6, 3}, {150, 22}, "beenden   ESC");
    escButton->setTabStop(true);
    escButton->setFontName("10.Arial");
    // This button posts no key; the loop's last return sees ret_ false and ends.
    escButton->onActivate = [this] { ret_ = false; };
    oButton = new ui::PushButton(oGroup, {515, 3}, {150, 22}, "OK u. speichern F2");
    oButton->setTabStop(true);
    oButton->setFontName("10.Arial");
    // Posting F2 lets the loop treat a click exactly as the key.
    oButton->postsKey(k::F2);

    // Controls are created in navigation order, so the nth one pushed is control n.
    for (int n = 1; n <= 10; ++n) {
        const FieldRow& f = kFields[n - 1];
        if (f.label) {
            auto* label = new ui::Static(oGroup, {9, f.y}, {150, 16}, ui::statictype::Text);
            label->setCaption(cp(f.label));
            otex = label;
        }
        auto* e = new controls::XBPGET(oGroup, f.pos, f.size);
        e->Picture = f.picture;
        e->setTabStop(true);
        e->setBufferLength(f.length);
        // Fields 3 to 10 map to condition slots: n = 3 gives condition (3 - 1) / 2 = 1, part 0
        // (title); n = 4 gives 3 / 2 = 1, part 1; n = 10 gives condition 4, part 1.
        if (n == 1) e->dataLink = settingLink("_INVMINREND");
        else if (n == 2) e->dataLink = settingLink("_INVFOSSIL");
        else e->dataLink = macroLink((n - 1) / 2, n % 2 == 1 ? 0 : 1);  // odd: title, even: condition
        // Keys and gaining focus both go to LEDIT with the control's number; the focus path passes
        // key 1, which LEDIT treats as going to that control.
        e->onKeyboard = [this, n](int key) { LEDIT(key, n); };
        e->onSetInputFocus = [this, n] { LEDIT(1, n); };
        // The field is created before SETDATA loads its value from the dataLink.
        e->CREATE();
        e->SETDATA();
        ADDEDIT(aEdits, e);
        // Only the title fields of condition rows (3, 5, 7 and 9) get the picker and save buttons.
        if (n >= 3 && n % 2 == 1) {
            const int row = (n - 1) / 2;  // condition number
            // For n = 5, row 2 gives y = 303.
            const int y = kRowButtonY[row - 1];
            auto* pick = new ui::PushButton(oGroup, {575, y}, {20, 20});
            pick->setTabStop(false);
            pick->setBitmap(kPickerImage);
            pick->onActivate = [this, n] { MACROGET(n); };
            pickButtons[row - 1] = pick;
            auto* save = new ui::PushButton(oGroup, {600, y}, {65, 20}, "Speichern");
            save->setTabStop(false);
            // Both fields of the row are written back into their slot first, because MACSAVE reads
            // the slot, not the fields; focus then returns to the row's title.
            save->onActivate = [this, n, row] {
                writeBack(n);
                writeBack(n + 1);
                MACSAVE(oDlg_.get(), row);
                LEDIT(1, n);
            };
            saveButtons[row - 1] = save;
            otex = save;
        }
    }
    auto* box = new ui::CheckBox(oGroup, {9, 230}, {400, 18},
                                 cp(u8" Spalten-Summen anzeigen,   verzögert die Anzeige der Auswertungen! "));
    box->dataLink = settingLink("_INVCOUNT");
    box->setTabStop(true);
    box->onKeyboard = [this](int key) { LEDIT(key, kControls); };
    box->onSetInputFocus = [this] { LEDIT(1, kControls); };
    // Added after the loop, so the check box is control kControls.
    box->setData();
    ADDEDIT(aEdits, box);

    oDlg_->show();
}

void INFOPARS::CREATE() {
    KORVAN_FRAME("INFOPARS:CREATE");
    aMaclist.clear();
    readLibrary();
    build();
    // Focus starts on the first field before the loop begins.
    LEDIT(1, 1);
    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            // A click on the parent only fronts the dialog; the same event is still checked for
            // keys below.
            if (clickOnParent(ev)) oDlg_->toFront();
            if (key == k::Esc) return controls::Step::End;
            if (key == k::F2) {
                KORVAN_LINE();
                // Every control is written back first, since MACROTEST reads the slots. Only
                // conditions 1 and 2 are tested here; on a failure its message is shown and the
                // loop carries on through the last return.
                for (int n = 1; n <= int(aEdits.size()); ++n) writeBack(n);
                if (MACROTEST(oDlg_.get(), macroText(1, 1)) && MACROTEST(oDlg_.get(), macroText(2, 1))) {
                    LOCSAVE();
                    return controls::Step::End;
                }
            }
            return ret_ ? controls::Step::Continue : controls::Step::End;
        },
        // The close was handled by its window (the main window asks whether to end the program);
        // handing it on would ask once more.
        {.close = controls::CloseGoes::Nowhere});
    // aEdits is cleared because its pointers refer to controls of the closed window.
    controls::closeDialog(oDlg_);
    help_.reset();
    aEdits.clear();
    controls::DELKEY();
}

void INFOPARS::writeBack(int n) {
    // Numbers out of range are ignored; each control type writes its own value into its dataLink.
    if (n < 1 || n > int(aEdits.size())) return;
    ui::Window* w = aEdits[size_t(n - 1)];
    if (auto* e = dynamic_cast<controls::XBPGET*>(w)) e->GETDATA();
    else if (auto* c = dynamic_cast<ui::CheckBox*>(w)) c->getData();
}

void INFOPARS::LOCSAVE() {
    KORVAN_FRAME("INFOPARS:LOCSAVE");
    for (int n = 1; n <= int(aEdits.size()); ++n) writeBack(n);
    KORVAN_LINE();
    // A file that cannot be written (a full disk) is told here, and the program goes on; the file
    // keeps the settings it held.
    if (const Status saved = domain::settings::trySaveSettings(domain::settings::kSaveAll, startFolder_); !saved)
        ui::messageBox(oDlg_.get(), saved.text, "Fehler!", ui::mb::Ok | ui::mb::IconStop);
}

bool INFOPARS::testAll(int count) {
    // Stops at the first failing condition, so only that one's message is shown.
    for (int c = 1; c <= count; ++c)
        if (!MACROTEST(oDlg_.get(), macroText(c, 1))) return false;
    return true;
}

void INFOPARS::LEDIT(int key, int nField) {
    const int count = int(aEdits.size());
    int target = 0;
    bool save = false;
    // Key 1 means focusing control nField itself. Enter, Down and Tab wrap, so with 11 controls
    // control 11 leads to 1. Up on the first control, or PgDn, tests all four conditions and saves
    // while the dialog stays open. Other keys are ignored.
    switch (key) {
    case 1: target = nField; break;
    case k::Enter:
    case k::Down:
    case k::Tab: target = nField >= count ? 1 : nField + 1; break;
    case k::Up:
        if (nField <= 1) save = true;
        else target = nField - 1;
        break;
    case k::PgDn: save = true; break;
    default: return;
    }
    if (save) {
        if (testAll(4)) LOCSAVE();
        return;
    }
    // This also covers count 0, before any control exists.
    if (target < 1 || target > count) return;
    ui::Window* w = aEdits[size_t(target - 1)];
    // Edit fields are sent home before they take focus; the check box is only focused.
    if (auto* e = dynamic_cast<controls::XBPGET*>(w)) e->HOME();
    w->setFocus();
}

void INFOPARS::showFailure(ui::Window* owner, const domain::evaluation::ConditionTest& t) {
    ui::messageBox(owner, t.status.text, "Fehler!", ui::mb::Ok | ui::mb::IconWarning);
}

bool INFOPARS::MACROTEST(ui::Window* oOwner, const Bytes& cCondition) {
    KORVAN_FRAME("INFOPARS:MACROTEST");
    const domain::evaluation::ConditionTest t =
        domain::evaluation::testCondition(domain::stocktake::stocktaking(), cCondition);
    // The message belongs to oOwner, so it appears over the picker or the dialog, whichever made
    // the call.
    if (!t.passed()) showFailure(oOwner, t);
    return t.passed();
}

void INFOPARS::MACSAVE(ui::Window* oOwner, int nCondition) {
    KORVAN_FRAME("INFOPARS:MACSAVE");
    // Title and condition are trimmed of the padding their slot holds.
    const domain::evaluation::MacroDefinition entry{alltrim(macroText(nCondition, 0)),
                                                    alltrim(macroText(nCondition, 1))};
    // A non-empty refusal text means the entry is not accepted; it is shown and nothing is
    // written.
    if (const Bytes refusal = domain::evaluation::libraryRefusal(entry); !refusal.empty()) {
        ui::messageBox(oOwner, refusal, "Fehler!", ui::mb::Ok | ui::mb::IconWarning);
        return;
    }
    if (!MACROTEST(oOwner, entry.condition)) return;
    // DefButton2 makes No the default answer.
    const int answer = ui::messageBox(oOwner, "Macro [" + entry.title + "]  speichern?",
                                      "Macro " + std::to_string(nCondition) + " speichern:",
                                      ui::mb::YesNo | ui::mb::IconQuestion | ui::mb::DefButton2);
    if (answer != ui::mb::IdYes) return;
    if (const Status saved = domain::evaluation::appendToLibrary(domain::evaluation::libraryFile(startFolder_), entry);
        !saved) {
        showUnsaved(oOwner, saved);
        return;
    }
    // Read again after a successful append, so aMaclist and rest_ match the file.
    aMaclist.clear();
    readLibrary();
}

void INFOPARS::ISELECT(ui::ListBox& oList) {
    const int marked = oList.marked();
    // marked counts from 1 and 0 means no entry; the status line shows the item with a leading
    // blank.
    if (marked > 0 && cmst) cmst->setCaption(" " + oList.item(marked));
}

void INFOPARS::MACROGET(int nField) {
    KORVAN_FRAME("INFOPARS:MACROGET");
    // nField 7 gives condition 3.
    const int nCondition = (nField - 1) / 2;
    controls::XBPGET* titleField = edit(nField);
    controls::XBPGET* conditionField = edit(nField + 1);
    // Nothing happens when either field of the row is missing or a picker is already open.
    if (!titleField || !conditionField || picker_) return;
    controls::DELKEY();

    controls::FramedDialog framed = controls::openDialog({.owner = oDlg_.get(),
                                                          .pos = offset(oDlg_.get(), {160, nCondition == 2 ? 65 : 90}),
                                                          .size = {420, 238},
                                                          .title = "Macro " + std::to_string(nCondition) + " Auswahl",
                                                          .icon = 0,
                                                          .sysMenu = false,
                                                          .border = 11,
                                                          .modal = ui::modal::AppModal,
                                                          .background = ui::rgb(140, 205, 205),
                                                          .show = false});
    picker_ = std::move(framed.dialog);
    std::unique_ptr<ui::HelpLabel> help = controls::makeHelpLabel(controls::HELPOBJECT(), "parameter.html#macro");
    picker_->setHelpLink(help.get());
    // Runs on every return: it clears the pointers to the picker's controls so none outlive the
    // window, then closes the picker.
    ScopeExit teardown([this] {
        controls::DELKEY();
        pickList = nullptr;
        pickDelete = pickOk = nullptr;
        cmst = nullptr;
        controls::closeDialog(picker_);
    });
    ui::DrawingArea* area = framed.area;

    auto* cancel = new ui::PushButton(area, {5, 2}, {120, 25}, "Abbruch  ESC");
    cancel->postsKey(k::Esc);
    pickDelete = new ui::PushButton(area, {135, 2}, {140, 25}, cp(u8"löschen"));
    pickDelete->postsKey(k::F8);
    // Disabled until the loop sees a marked entry.
    pickDelete->setEnabled(false);
    pickOk = new ui::PushButton(area, {286, 2}, {120, 25}, "OK u. Speichern F2");
    pickOk->postsKey(k::F2);
    cmst = new ui::Static(area, {6, 180}, {398, 18}, ui::statictype::Text, ui::textopt::VCenter);
    cmst->setCaption(cp(u8"  Bitte Macro auswählen..."));
    cmst->setFontName("10.Arial");
    cmst->setColorBG(ui::rgb(255, 255, 180));
    auto* list = new ui::ListBox(area, {5, 36}, {400, 140});
    pickList = list;
    list->setFontName("10.Arial");
    list->setTabStop(true);
    list->onItemMarked = [this, list](int) { ISELECT(*list); };
    list->onItemSelected = [this, list](int) { ISELECT(*list); };
    for (const domain::evaluation::MacroDefinition& m : aMaclist) list->addItem(" " + padr(m.title, 80));
    list->setSelected(0);
    picker_->show();
    picker_->setFocus();
    list->setFocus();

    controls::runModal(
        [&](const ui::Event& ev) {
            const int key = ev.key();
            const int marked = list->marked();
            // marked counts from 1 and must lie within aMaclist before F2 or F8 can act on it.
            if (marked > 0 && size_t(marked) <= aMaclist.size()) {
                // A click on the entry the list already stood on marks it without a move.
                if (ev.code == ui::event::LbClick) ISELECT(*list);
                pickOk->setEnabled(true);
                pickDelete->setEnabled(true);
                pickDelete->setCaption(cp(u8"Macro ") + std::to_string(marked) + cp(u8" löschen F8"));
                if (key == k::F8) {
                    // Deleted at once; the file is rewritten whole, the list follows only when it was.
                    domain::evaluation::Library rest{aMaclist, rest_, {}};
                    if (const Status saved = domain::evaluation::removeFromLibrary(
                            domain::evaluation::libraryFile(startFolder_), rest, size_t(marked - 1));
                        !saved) {
                        showUnsaved(picker_.get(), saved);
                        return controls::Step::Continue;
                    }
                    list->delItem(marked);
                    aMaclist = std::move(rest.entries);
                    // The list is rebuilt from the new aMaclist and its selection set to the first
                    // item.
                    list->clear();
                    for (const domain::evaluation::MacroDefinition& m : aMaclist) list->addItem(padr(m.title, 30));
                    list->setSelected(0);
                    return controls::Step::Continue;
                }
                if (key == k::F2) {
                    const domain::evaluation::MacroDefinition& m = aMaclist[size_t(marked - 1)];
                    // The condition is padded to 150 characters before it is tested and put into
                    // the field.
                    const Bytes condition = padr(m.condition, kConditionWidth);
                    if (!MACROTEST(picker_.get(), condition)) return controls::Step::Continue;
                    titleField->SETDATA(Value(padr(m.title, kTitleWidth)));
                    conditionField->SETDATA(Value(condition));
                    // GETDATA puts the taken entry into the slots at once, not only when the main
                    // dialog's F2 writes the fields back.
                    titleField->GETDATA();
                    conditionField->GETDATA();
                    return controls::Step::End;
                }
            } else {
                // Without a valid mark both buttons are disabled, and F2 and F8 do nothing.
                pickOk->setEnabled(false);
                pickDelete->setEnabled(false);
            }
            return key == k::Esc ? controls::Step::End : controls::Step::Continue;
        },
        {.close = controls::CloseGoes::Nowhere});
}

void INFPARS(ui::Window* oParent, const std::filesystem::path& startFolder) {
    KORVAN_FRAME("INFPARS");
    // When the environment provides a handler for evaluation settings, it replaces this dialog
    // entirely.
    if (env().evaluationSettings) return env().evaluationSettings(oParent);
    // A second call while the dialog is open only brings the existing one to the front.
    if (gOpen) {
        if (ui::Dialog* d = gOpen->oDlg()) d->toFront();
        return;
    }
    {
        INFOPARS dialog(oParent, startFolder);
        gOpen = &dialog;
        // Declared after the dialog, so gOpen is reset before the dialog is destroyed, also when
        // CREATE throws.
        ScopeExit done([] { gOpen = nullptr; });
        dialog.CREATE();
    }
    controls::DELKEY();
}

INFOPARS* openSettingsDialog() { return gOpen; }

}  // namespace korvan::evaluation
