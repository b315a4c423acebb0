// The main window's edits of the current record.
#include "domain/counting/recordedits.h"

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::counting {

db::Table* currentArticle() {
    db::Table* t = db::find(stocktake::kStocktakingArea);
    return t && !t->eof() && t->recCount() > 0 ? t : nullptr;
}

bool storePictureName(uint32_t record, const Bytes& name) {
    db::Table* t = db::find(stocktake::kStocktakingArea);
    if (name.empty() || !record || !t || record > t->recCount()) return false;
    const uint32_t now = t->recNo();
    if (now != record) t->goTo(record);
    t->put("IBild1", Value(name));
    if (now != record) t->goTo(now);
    return true;
}

bool toggleWebArticle() {
    db::Table* t = currentArticle();
    if (!t) return false;
    t->put("WebArtikel", Value(!t->get("WebArtikel").logical()));
    return true;
}

bool toggleDeleted() {
    db::Table* t = currentArticle();
    if (!t) return false;
    if (t->deleted())
        t->recall();
    else
        t->deleteRecord();
    return true;
}

}  // namespace korvan::counting
