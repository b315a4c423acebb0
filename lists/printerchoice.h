#pragma once
// The printer choice before every print: the user picks one of the installed printers (and, for
// the lists, whether grid lines are printed); the print gets a presentation space on it.
//
// Each printing module (the stock lists, the evaluation list, the scan table) keeps its own
// grid-lines flag and chosen printer in a PrintModule. A presentation space answered here draws on
// the module's chosen printer and must not outlive the next choice of that module.

#include <memory>
#include <vector>

#include "platform/core/value.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"

namespace korvan::ui {
class Window;
class ListBox;
}  // namespace korvan::ui

namespace korvan::lists {

struct PrintModule {
    bool lline = true;                        // grid lines: set on opening, read back on confirm
                                              // (the scan-table form has no box to read back)
    std::unique_ptr<print::Printer> printer;  // the chosen printer, kept until the next choice
};

// The modules of the stock lists and of the scan table.
PrintModule& stockListModule();
PrintModule& scanTableModule();

enum class ChoiceForm {
    Lists,      // " Didavero Listen Druck: " with the grid-lines box
    ScanTable,  // " Scan Table Druck: " without it
};

// Runs the printer choice owned by the window (Enter and the quit event confirm it); answers the
// space on the chosen printer, nothing when the user cancels or no printer is installed (then after
// the message "Fehler es sind keine Drucker installiert!").
std::unique_ptr<print::Space> PRLIST(ui::Window* owner, PrintModule& module, ChoiceForm form = ChoiceForm::Lists);

// Makes the module's chosen printer for the device and a presentation space on it.
std::unique_ptr<print::Space> PRINTERPS(PrintModule& module, const Bytes& deviceName);

// Follows the list's marked entry: a printer for the device named from the sixth character of the
// entry on replaces oPrinter; without a marked entry nothing changes.
void CONFIGUREPRINTER(const ui::ListBox& list, std::unique_ptr<print::Printer>& oPrinter);

// Document steps whose refusal goes to the error handler with the general code gen::Print
// (operation "STARTDOC", "NEWPAGE" or "ENDDOC"); a refused start may be retried. False when the
// step did not succeed and the handler gave up (a break leaves as the handler's exception). A
// document that went into a file the program could not write (a PDF file in a folder that is gone,
// a full disk) is no refusal: the user reads which file and why in a message, and the end answers
// false.
bool startDocument(print::Printer& printer, const Bytes& title, const Bytes& fileName = {});
bool nextPage(print::Printer& printer);
bool endDocument(print::Printer& printer);

// The list's entries: the names sorted by their bytes, each as "01.  name".
std::vector<Bytes> printerEntries(std::vector<Bytes> names);

}  // namespace korvan::lists
