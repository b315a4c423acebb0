#pragma once
// The settings dialog INVENTPARS: the settings in one window with 25 fields, saved with F2 or the
// OK button (and closed), with PgDn (the dialog stays open), left without saving with Esc, the
// "beenden   ESC" button or the window's close button. The folder buttons beside the data folders
// and the picture folder open the file dialog and the folder picker.
//
// Path fields keep the letter case the user typed (folder names on Linux depend on it), and the
// display-only firm name is never written back.
//
// INVPARS() is the launcher the main menu and the stocktaking file's opening call.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

namespace korvan::controls {
class XBPGET;
class XBPRADIOGROUP;
}  // namespace korvan::controls

namespace korvan::settings {

// What the dialog tells the main window (the text of its right status line, and the base name of
// the article-pool table after the reserved key combination) goes through env().statusLineText and
// env().poolTableName, which the main window sets.

// The reserved key combination that takes the edition flag over and saves (Ctrl+F12).
inline constexpr int kReservedKey = ui::key::ctrl(ui::key::F12);

// The picture folder as the dialogs name it: the folder made up for an empty setting (the start
// folder's "pics", written with a drive letter as the program keeps it) as the folder it is on this
// machine; any other setting as it stands, without trailing blanks.
Bytes shownPictureFolder(const std::filesystem::path& startFolder);

class INVENTPARS {
public:
    // The settings file goes into the start folder (the current folder when empty).
    explicit INVENTPARS(std::filesystem::path startFolder = {});
    ~INVENTPARS();
    INVENTPARS(const INVENTPARS&) = delete;
    INVENTPARS& operator=(const INVENTPARS&) = delete;

    // Builds the window and its controls, focuses field 2, runs the dialog's loop and leaves it.
    void CREATE();

    // Appends the control unless the list already holds that very control.
    static void ADDEDIT(std::vector<ui::Window*>& list, ui::Window* control);
    // Writes every field back into its setting and saves the settings file; a file that cannot be
    // written is told in a message of the dialog (the file keeps what it held).
    void LOCSAVE();
    // The field navigation: key and the number of the field that received it.
    void LEDIT(int key, int n);
    // The file and folder choosers of the folder buttons.
    void FILGET1(std::string_view mask);
    void FILGET2(std::string_view mask);
    void FILGET3(std::string_view mask);
    void FILGET4();

    // The header line's text for the settings now.
    static Bytes headerText();

    ui::Dialog* oDlg() const { return oDlg_.get(); }
    ui::DrawingArea* oGroup = nullptr;
    ui::Static* otex = nullptr;
    std::vector<ui::Window*> aEdits;  // field n is aEdits[n - 1]
    ui::PushButton* escButton = nullptr;
    ui::PushButton* oButton = nullptr;
    ui::PushButton* pfbtn1 = nullptr;
    ui::PushButton* pfbtn3 = nullptr;
    ui::PushButton* pfbtn4 = nullptr;
    ui::Static* header = nullptr;

    controls::XBPGET* edit(int n) const;
    controls::XBPRADIOGROUP* sizeGroup() const;

private:
    void build();
    void reservedKey();
    void writeBack(int n);
    void showChosenFolder(int field, const Bytes& folder);
    template <class Fn>
    void withChooser(Fn fn);

    std::filesystem::path startFolder_;
    std::unique_ptr<ui::Dialog> oDlg_;
    std::unique_ptr<ui::HelpLabel> help_;
    bool ret_ = true;
};

// Opens the settings dialog and returns when it has been left.
void INVPARS(const std::filesystem::path& startFolder = {});

}  // namespace korvan::settings
