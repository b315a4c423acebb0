#pragma once
// QLM01IFS: the pool update from a distributor's update package with its window, its messages and
// the wait at the end. The run itself is window-free (domain/pool/poolupdate.h): this side shows
// its steps and its outcome, opens the pool with GHOPEN's messages and switches the pool on (and
// saves the settings after a first installation).

#include "domain/pool/poolupdate.h"
#include "platform/core/value.h"

namespace korvan::pool {

// QLM01IFS: the update with its window, its messages and the wait for any event at the end. The
// package path is the program's (code page 850, "\" or "/"). Answers true in every case.
bool QLM01IFS(const Bytes& package);

}  // namespace korvan::pool
