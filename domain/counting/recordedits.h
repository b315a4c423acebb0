#pragma once
// The edits the main window makes on the stocktaking file's current record by a key, without any
// window: the picture name taken from the viewer (Alt+B), the web-shop mark (Alt+F5) and the
// deletion mark (F8). DIDAVERO:HANDLEKEY dispatches the keys and shows what these answer.

#include <cstdint>

#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::db {
class Table;
}

namespace korvan::domain::counting {

// The current record of the stocktaking file, nullptr when the file is not open, empty or at its
// end.
db::Table* currentArticle();

// Each answers Ok when the record was written, NotFound (without a text) when there was nothing to
// write, or the failure of the write.

// Stores the picture name in IBild1 of the record given (the one the key was pressed on), also
// when the file has moved meanwhile: the file stands where it stood afterwards. Nothing is stored
// for an empty name, no record, or a record the file no longer has.
Status storePictureName(uint32_t record, const Bytes& name);

// Turns the web-shop mark (WebArtikel) of the current record over.
Status toggleWebArticle();

// Deletes the current record, or recalls it when it is deleted.
Status toggleDeleted();

}  // namespace korvan::domain::counting
