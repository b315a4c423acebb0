#pragma once
// The command table: the operations of the subsystems that the main window's menu and dispatcher
// reach, in one table, grouped by the folder that owns them. The entries call the built operation of
// their folder; the tests replace them to see what the main window asks for. The subsystems call
// their own and each other's code directly, never through this table.

#include <functional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {
class DIDAVERO;
namespace ui {
class Window;
}
}  // namespace korvan

namespace korvan::frame {

struct Commands {
    // counting/: counting and article entry.
    std::function<void(DIDAVERO&, int mode)> ISCAN;  // 1: with the current article, 2: empty
    std::function<void(DIDAVERO&)> SSCAN;            // quick scan
    std::function<void(DIDAVERO&)> XSCAN;            // express scan
    std::function<void(DIDAVERO&, Value cArtnum, bool lCopy)> IVNEW;
    std::function<void(DIDAVERO&)> IVKORR;
    std::function<void(DIDAVERO&)> LAGERORT;
    std::function<void(DIDAVERO&)> LSELECT;
    // Seeks cText over sort orders 1 to 6; sets lFound and nSeekOrder (DIDAVERO:INVSEEK).
    std::function<void(DIDAVERO&, ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound)> INVSEEK;
    std::function<bool(DIDAVERO&, ui::Window* oParent, const Bytes& cText)> JOKSEEK;
    std::function<void(DIDAVERO&)> MONITOR;
    std::function<void(ui::Window* oParent)> EANFINV;
    // pool/: the article pool.
    std::function<Value(ui::Window* oParent, const Bytes& cText, int nMode)> GHSUCHE;
    std::function<void()> IUPDATE;
    std::function<void(DIDAVERO&)> POOL2INV;
    // stocktake/: the stocktaking dialogs.
    std::function<void(DIDAVERO&)> INVNEU;
    std::function<void(DIDAVERO&)> INVFINI;
    std::function<void(DIDAVERO&)> RESAVE;
    std::function<void(DIDAVERO&)> INVCONVERT;
    // Opens the stocktaking file again, reorganised (lReorg) or as it is.
    std::function<void(DIDAVERO&, bool lReorg)> IVOPEN;
    std::function<void(DIDAVERO&)> INVNULL;  // zeroing of all counts
    std::function<void(DIDAVERO&)> INVDEL;   // deletion dialog
    // settings/: the settings dialog.
    std::function<void()> INVPARS;
    // controls/: the program's documentation in the help viewer (false when it cannot be shown).
    std::function<bool()> HELP;
    // evaluation/: the evaluation screen.
    std::function<void(DIDAVERO&)> MINFO;
    // lists/: stock lists and printing.
    std::function<void(int nList)> INVLIST;
    std::function<void(ui::Window* oParent)> TABLEPRN;
    // exchange/: data exchange, backup and the CSV import.
    std::function<void(ui::Window* oParent)> IDATASAVE;
    std::function<void(ui::Window* oParent)> EXTIMPORT;
};

// The table in force.
Commands& commands();
// Puts every entry back to its built operation.
void resetCommands();

}  // namespace korvan::frame
