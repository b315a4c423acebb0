#pragma once
// IUPDATE: the dialog " Artikelpool Update" with the list of installed update interfaces (one
// marker file *IFS.DLL in the start folder per interface), the package path and the date of the
// last update of each, kept in GHIMPORT.XPF under the name "aImports". It starts the update of the
// chosen interface (QLM01IFS, pool/update.h).
//
// A row of aImports: {marker file name, package path (blank-padded), date of the last update,
// default package name}.

#include "domain/pool/interfacelist.h"
#include "platform/core/value.h"

namespace korvan::pool {

// True while the dialog runs; a second IUPDATE then returns at once.
inline bool laktiv = false;

void IUPDATE();

}  // namespace korvan::pool
