#pragma once
// The services of the other subsystems that the main window's dispatcher and menu reach, in one
// table. Entries whose subsystem exists call the real operation; the others are STAND-INS keeping
// the contract their caller relies on (the article pool's search and update, evaluation, stock
// lists and the CSV import) until their subsystem lands.
//
// Tests replace entries to see what the main window asks for.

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
    // Counting and article entry.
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
    // Article pool.
    std::function<Value(ui::Window* oParent, const Bytes& cText, int nMode)> GHSUCHE;
    std::function<void()> IUPDATE;
    std::function<void(DIDAVERO&)> POOL2INV;
    // The extended search of the pool search dialog (F6): a STAND-IN doing nothing until pool/
    // brings it.
    std::function<void(pool::IGHSEEK& dialog)> EXSEEK;
    // Article pictures: the picture viewer (the pool search's Alt+B).
    std::function<Bytes(const Bytes& cFile)> FULLVIEW;
    // Stocktaking dialogs still missing.
    std::function<void(DIDAVERO&)> INVNEU;
    std::function<void(DIDAVERO&)> INVFINI;
    std::function<void(DIDAVERO&)> RESAVE;
    std::function<void(DIDAVERO&)> INVCONVERT;
    // Evaluation screen.
    std::function<void(DIDAVERO&)> MINFO;
    // Its dialogs still missing (evaluation/): print of evaluation n, extra filter of evaluation n,
    // evaluation settings.
    std::function<void(ui::Window* oParent, int n)> INFLIST;
    std::function<void(ui::Window* oParent, int n)> INFILT;
    std::function<void(ui::Window* oParent)> INFPARS;
    // Stock lists and printing.
    std::function<void(int nList)> INVLIST;
    std::function<void(ui::Window* oParent)> TABLEPRN;
    // Data exchange and backup.
    std::function<void(ui::Window* oParent)> IDATASAVE;
    std::function<void(ui::Window* oParent)> EXTIMPORT;
};

// The table in force.
Services& services();
// Puts every entry back to its stand-in.
void resetServices();

}  // namespace korvan::frame
