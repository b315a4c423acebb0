#pragma once
// The merchandise program's folder the settings name (_INVQUELL), as every full open of the
// stocktaking file looks at it first: a folder that is not there is reported and the setting is
// reset by the caller, so that nothing later takes files from a folder that has gone.

#include "platform/core/status.h"
#include "platform/core/value.h"

namespace korvan::domain::stocktake {

enum class MerchandiseFolder {
    Unset,    // the setting is blank: nothing to look at
    Present,  // the folder is there
    Missing,  // the setting names a folder that is not there (or a file)
};

struct MerchandiseFolderCheck {
    MerchandiseFolder outcome = MerchandiseFolder::Unset;
    Status status;  // for Missing: NotFound, with what the user reads before the setting is reset

    // Whether the caller resets the setting to blanks.
    bool reset() const { return outcome == MerchandiseFolder::Missing; }
};

// Looks at the folder a setting's text names (a program path in code page 850; blanks
// at its end do not count). Reads the disk only.
MerchandiseFolderCheck checkMerchandiseFolder(const Bytes& setting);

}  // namespace korvan::domain::stocktake
