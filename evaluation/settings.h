#pragma once
// The evaluation settings dialog INFOPARS: the minimum margin and the fossil age of the evaluation
// screen, its four user conditions (title and condition) and the column-sums switch. F2 or "OK u.
// speichern F2" takes the values, tests conditions 1 and 2 and saves the settings file; PgDn and
// Up on the first field test all four conditions and save, the dialog staying open; Esc, "beenden
// ESC" and the window's close button leave without saving the file.
//
// Each condition row reaches the condition library: the triangle button opens the picker (take an
// entry over into the row, delete entries with F8), "Speichern" adds the row to the library.
//
// The dialog is not modal for the application: other windows stay live while it runs. The caller
// (the evaluation screen) keeps its own panel and menu from taking input meanwhile; INFPARS while
// the dialog is open only brings it to the front.

#include <filesystem>
#include <memory>
#include <vector>

#include "domain/evaluation/conditions.h"
#include "platform/core/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/window.h"

namespace korvan::controls {
class XBPGET;
}

namespace korvan::evaluation {

class INFOPARS {
public:
    // The settings and the library live in the start folder (the current folder when empty).
    explicit INFOPARS(ui::Window* parent, std::filesystem::path startFolder = {});
    ~INFOPARS();
    INFOPARS(const INFOPARS&) = delete;
    INFOPARS& operator=(const INFOPARS&) = delete;

    // Reads the library, builds the window, runs the dialog's loop and closes the window.
    void CREATE();

    static void ADDEDIT(std::vector<ui::Window*>& list, ui::Window* control);
    // Takes the value of every control into its setting and saves the settings file.
    void LOCSAVE();
    // The field navigation: key and the number of the control (1 to 11) that received it.
    void LEDIT(int key, int nField);
    // The condition picker for the row whose title field is control nField (3, 5, 7 or 9).
    void MACROGET(int nField);
    // Tests a condition; a failure is shown in a message box owned by oOwner.
    bool MACROTEST(ui::Window* oOwner, const Bytes& cCondition);
    // Adds user condition nCondition (1 to 4) as the settings hold it to the library.
    void MACSAVE(ui::Window* oOwner, int nCondition);
    // Shows the marked entry of the picker's list in its status line.
    void ISELECT(ui::ListBox& oList);

    ui::Dialog* oDlg() const { return oDlg_.get(); }
    ui::Dialog* picker() const { return picker_.get(); }  // while the picker is open
    controls::XBPGET* edit(int n) const;                  // controls 1 to 10
    ui::CheckBox* countBox() const;                       // control 11

    ui::DrawingArea* oGroup = nullptr;
    ui::Window* otex = nullptr;
    std::vector<ui::Window*> aEdits;  // control n is aEdits[n - 1]
    ui::PushButton* escButton = nullptr;
    ui::PushButton* oButton = nullptr;
    ui::PushButton* pickButtons[4] = {};
    ui::PushButton* saveButtons[4] = {};
    std::vector<domain::evaluation::MacroDefinition> aMaclist;  // the library as last read or written
    ui::Static* cmst = nullptr;                                 // status line of the picker

    // The picker's controls while it is open.
    ui::ListBox* pickList = nullptr;
    ui::PushButton* pickDelete = nullptr;
    ui::PushButton* pickOk = nullptr;

private:
    void build();
    void readLibrary();
    void writeBack(int n);
    bool testAll(int count);
    void showFailure(ui::Window* owner, const domain::evaluation::ConditionTest& t);
    bool clickOnParent(const ui::Event& ev) const;

    ui::Window* parent_;
    std::filesystem::path startFolder_;
    std::unique_ptr<ui::Dialog> oDlg_;
    std::unique_ptr<ui::HelpLabel> help_;
    std::unique_ptr<ui::Dialog> picker_;
    Bytes rest_;  // library lines beyond the entries shown, kept on a rewrite
    bool ret_ = true;
};

// Opens the evaluation settings dialog and returns when it has been left; while one is open, it
// is brought to the front instead.
void INFPARS(ui::Window* oParent, const std::filesystem::path& startFolder = {});

// The settings dialog now open, nullptr when none.
INFOPARS* openSettingsDialog();

}  // namespace korvan::evaluation
