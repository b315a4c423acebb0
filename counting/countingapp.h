#pragma once
// The application object as counting and article entry see it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include <cstdint>

#include "pool/poolapp.h"

namespace korvan {

// What the lookup of a scanned code (EANSEEK) found.
struct ScanLookup {
    bool found = false;          // the article's record is current (found, linked or created)
    uint32_t record = 0;         // that record, when found
    double location = 0;         // its storage location (LAORT)
    bool linked = false;         // counted into the main article its second code names
    bool fromPool = false;       // created from the article pool
    bool countEntryRan = false;  // the count entry has run for it already (a pool creation)
};

class CountingApp : public PoolApp {
public:
    // ---- Methods. Optional arguments left out are empty.
    void ISCAN(int nMode = 2);                                    // scan dialog: 1 the current row, 2 codes
    Value SSCAN();
    Value XSCAN();
    void EDIT(int nKey, int nField);                              // field navigation, article information
    void IEDIT(int nKey, int nField);                             // field navigation, article entry
    // Quick search of cText over sort orders 1 to 6 (lFound, nSeekOrder, indxsle); a miss asks
    // whether to create the article (question owned by oParent, oField coloured while it asks).
    CountingApp& INVSEEK(ui::Window* oParent, const Bytes& cText, ui::Window* oField, bool lSound = false);
    // Joker search of cText: true with hits, false without; empty for an empty text and for "*".
    Value JOKSEEK(ui::Window* oOwner, const Bytes& cText);
    // Lookup of a scanned code for the scan dialog dialog (owner of its question); a count entry it
    // runs (an article created from the pool) builds in panel, which also signals a miss.
    ScanLookup EANSEEK(ui::Dialog* dialog, const Bytes& cCode, ui::Window* panel);
    void IVEDIT(ui::Window* panel);                               // count entry in the scan dialog's panel
    Value IVKORR();
    Value LAGERORT();
    Value IVNEW(Value cArtnum = {}, Value lCopy = {});
    bool IVSEEK(const Bytes& cCode);                              // exact lookup of an article number
    void IVSHOW(bool lEdit = false);                              // article information
    Value AWSHOW(Value lEdit = {});
    Value INVSAVE();
    Value MONITOR();
    Value SHOWHIST();
    int SKIP(int n);                                              // monitor list: moves, answers rows moved
    void SETMON() override;
    Value LSELECT();};

}  // namespace korvan
