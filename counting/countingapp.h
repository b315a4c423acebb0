#pragma once
// The application object's part for counting and article entry (one part of DIDAVERO; the parts
// are described in state/appstate.h). Its methods are defined in this folder.

#include <cstdint>
#include <functional>

#include "state/appstate.h"

namespace korvan {

// What the lookup of a scanned code (EANSEEK) found.
struct ScanLookup {
    bool found = false;          // the article's record is current (found, linked or created)
    uint32_t record = 0;         // that record, when found
    int location = 0;            // its storage location (LAORT)
    bool linked = false;         // counted into the main article its second code names
    bool fromPool = false;       // created from the article pool
    bool countEntryRan = false;  // the count entry has run for it already (a pool creation)
};

class CountingApp {
public:
    // What counting needs of parts it does not link; the application object wires them
    // (frame/didavero.h).
    struct Hooks {
        // Shows the article picture window for a picture file, or closes it for an empty name
        // (pictures/fullpict.cpp).
        std::function<Value(Value cFile)> FULLPICT;
        // Opens the stocktaking file again under the supplier filter (stocktake/ivopen.cpp).
        std::function<void()> OPEN;
    };

    CountingApp(AppState& state, AppShell& shell) : state(state), shell(shell) {}
    CountingApp(const CountingApp&) = delete;
    CountingApp& operator=(const CountingApp&) = delete;

    // ---- Methods. Optional arguments left out are empty.
    void ISCAN(int nMode = 2);  // scan dialog: 1 the current row, 2 codes
    Value SSCAN();
    Value XSCAN();
    void EDIT(int nKey, int nField);   // field navigation, article information
    void IEDIT(int nKey, int nField);  // field navigation, article entry
    // Quick search of cText over sort orders 1 to 6 (lFound, nSeekOrder, indxsle); a miss asks
    // whether to create the article (question owned by oParent, oField coloured while it asks).
    CountingApp& INVSEEK(ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound = false);
    // Joker search of cText: true with hits, false without; empty for an empty text and for "*".
    Value JOKSEEK(ui::Window* oOwner, const Bytes& cText);
    // Lookup of a scanned code for the scan dialog dialog (owner of its question); a count entry it
    // runs (an article created from the pool) builds in panel, which also signals a miss.
    ScanLookup EANSEEK(ui::Dialog* dialog, const Bytes& cCode, ui::Window* panel);
    void IVEDIT(ui::Window* panel);  // count entry in the scan dialog's panel
    Value IVKORR();
    Value LAGERORT();
    Value IVNEW(Value cArtnum = {}, Value lCopy = {});
    bool IVSEEK(const Bytes& cCode);  // exact lookup of an article number
    void IVSHOW(bool lEdit = false);  // article information
    Value AWSHOW(Value lEdit = {});
    Value INVSAVE();
    Value MONITOR();
    Value SHOWHIST();
    int SKIP(int n);  // monitor list: moves, answers rows moved
    void SETMON();    // the monitor window shows the monitor totals
    Value LSELECT();

    AppState& state;  // the state of the application object this part belongs to
    AppShell& shell;  // the main window's operations
    Hooks hooks;
};

}  // namespace korvan
