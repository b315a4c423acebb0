#pragma once
// The services of the other subsystems that the main window's dispatcher, its menu and the
// subsystems among themselves reach, in one table, grouped by the folder that owns them. The entries
// call the built operation of their folder; they are in the table so that the tests can replace them
// and see what the main window asks for.
//
// This is also the one place where a subsystem that is not built yet would be stood in for: such an
// entry is marked STAND-IN with the folder that will own it, keeps the contract its callers rely on,
// and goes when that folder is built. None is left today.

#include <functional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan {
class DIDAVERO;
namespace ui {
class Window;
}
namespace pool {
class IGHSEEK;
}
}  // namespace korvan

namespace korvan::frame {

struct Services {
    // counting/: counting and article entry.
    std::function<void(DIDAVERO&, int mode)> ISCAN;          // 1: with the current article, 2: empty
    std::function<void(DIDAVERO&)> SSCAN;                    // quick scan
    std::function<void(DIDAVERO&)> XSCAN;                    // express scan
    std::function<void(DIDAVERO&, Value cArtnum, bool lCopy)> IVNEW;
    std::function<void(DIDAVERO&)> IVKORR;
    std::function<void(DIDAVERO&)> LAGERORT;
    std::function<void(DIDAVERO&)> LSELECT;
    // Seeks cText over sort orders 1 to 6; sets lFound and nSeekOrder (DIDAVERO:INVSEEK).
    std::function<void(DIDAVERO&, ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound)>
        INVSEEK;
    std::function<bool(DIDAVERO&, ui::Window* oParent, const Bytes& cText)> JOKSEEK;
    std::function<void(DIDAVERO&)> MONITOR;
    std::function<void(ui::Window* oParent)> EANFINV;
    // pool/: the article pool.
    std::function<Value(ui::Window* oParent, const Bytes& cText, int nMode)> GHSUCHE;
    std::function<void()> IUPDATE;
    std::function<void(DIDAVERO&)> POOL2INV;
    // The extended search of the pool search dialog (F6).
    std::function<void(pool::IGHSEEK& dialog)> EXSEEK;
    // pictures/: the picture viewer (the pool search's Alt+B).
    std::function<Bytes(const Bytes& cFile)> FULLVIEW;
    // stocktake/: the stocktaking dialogs.
    std::function<void(DIDAVERO&)> INVNEU;
    std::function<void(DIDAVERO&)> INVFINI;
    std::function<void(DIDAVERO&)> RESAVE;
    std::function<void(DIDAVERO&)> INVCONVERT;
    // evaluation/: the evaluation screen and its settings dialog.
    std::function<void(DIDAVERO&)> MINFO;
    std::function<void(ui::Window* oParent)> INFPARS;
    // The print and the extra filter of evaluation n.
    std::function<void(ui::Window* oParent, int n)> INFLIST;
    std::function<void(ui::Window* oParent, int n)> INFILT;
    // lists/: stock lists and printing.
    std::function<void(int nList)> INVLIST;
    std::function<void(ui::Window* oParent)> TABLEPRN;
    // exchange/: data exchange, backup and the CSV import.
    std::function<void(ui::Window* oParent)> IDATASAVE;
    std::function<void(ui::Window* oParent)> EXTIMPORT;
};

// The table in force.
Services& services();
// Puts every entry back to its built operation.
void resetServices();

}  // namespace korvan::frame
