#pragma once
// The application object as counting and article entry see it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include "pool/poolapp.h"

namespace korvan {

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
    void EANSEEK(const Bytes& cCode);                             // lookup of a scanned code
    void IVEDIT();                                                // count entry in the scan panel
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
