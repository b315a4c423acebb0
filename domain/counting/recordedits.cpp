// The main window's edits of the current record.
#include "domain/counting/recordedits.h"

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/table/workarea.h"

namespace korvan::domain::counting {

// No stocktaking area, a position at its end or an empty file all answer nullptr, so the toggles
// below touch no record.
db::Table* currentArticle() {
    db::Table* t = db::find(stocktake::kStocktakingArea);
    return t && !t->eof() && t->recCount() > 0 ? t : nullptr;
}

namespace {

// Nothing to edit: no record (or no name) to take it.
Status nothingToEdit() { return Status::error(Status::Code::NotFound, {}); }

}  // namespace

Status storePictureName(uint32_t record, const Bytes& name) {
    db::Table* t = db::find(stocktake::kStocktakingArea);
    // A record number above recCount is one the file no longer has.
    if (name.empty() || !record || !t || record > t->recCount()) return nothingToEdit();
    const uint32_t now = t->recNo();
    Status status = quietly([&] {
        if (now != record) t->goTo(record);
        t->put("IBild1", Value(name));
    });
    // The file goes back to where it stood even when the write failed; a failure of that return is
    // answered only when the write itself succeeded.
    if (now != record) {
        const Status back = quietly([&] { t->goTo(now); });
        if (status.ok()) status = back;
    }
    return status;
}

Status toggleWebArticle() {
    db::Table* t = currentArticle();
    if (!t) return nothingToEdit();
    return quietly([t] { t->put("WebArtikel", Value(!t->get("WebArtikel").logical())); });
}

Status toggleDeleted() {
    db::Table* t = currentArticle();
    if (!t) return nothingToEdit();
    // The same key both deletes and recalls, depending on the mark the record has now.
    return quietly([t] {
        if (t->deleted()) t->recall();
        else t->deleteRecord();
    });
}

}  // namespace korvan::domain::counting
