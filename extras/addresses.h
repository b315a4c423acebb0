#pragma once
// Address routines for a program that keeps a customer address table ADRES1 (open in work area 1
// under the alias A1, order 2 on the customer number as 7-digit text, order 4 on the postcode) and
// optionally a document archive under the alias ARC. This program never opens either table; the
// routines read the calling program's global variables _GL_AHISTO, _GL_MHISTO, _GL_WSYMB1 and
// _HD_KDNLEN.

#include <functional>
#include <string_view>

#include "platform/core/value.h"

namespace korvan::ui {
class Dialog;
}

namespace korvan::extras {

// The town of a postcode in the current work area (the address table), "" when there is none or
// the postcode is empty; record and order stay as they were.
Bytes PLZSEEK(std::string_view postcode);

// "Last, First" turned into "First Last"; a name without a (non-blank) first name comes back
// unchanged, pieces after the second are dropped. With `byRef` the caller's variable gets the
// result as well.
Bytes NAMTOK(std::string_view name, Bytes* byRef = nullptr);

// The customer number of the current address as text, in the width _HD_KDNLEN asks for.
Bytes KDNFUNK(const Value& unused = {});

// Posts a document to the customer's history (archive record or a memo line on top) and, for
// document types 1 and 2, to the customer's totals. Locks it takes are released again; a lock the
// caller held stays. A customer that is not found gets neither memo line nor totals. Always true.
struct Document {
    double customer = 0;
    Bytes text;  // stands directly before "Nr." in the memo line
    double number = 0;
    double amount = 0;
    double deduction = 0;
    Date date;
    int type = 0;  // 0 to 4; other values act as 0
    double bonus = 0;
};
bool AHIST(const Document& doc);

// The modal memo editor for the current address, opened from `window`. It follows the record
// pointer while it is open and writes the shown text at the end only when it was changed.
void ADRMEMO(ui::Dialog& window);
// Once the editor is shown, before its loop runs, extrasEnv().addressMemoShown is told (tests look there).

}  // namespace korvan::extras
