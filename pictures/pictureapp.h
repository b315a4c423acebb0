#pragma once
// The application object as the picture window sees it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include "state/appstate.h"

namespace korvan {

class PictureApp : public AppState {
public:
    // ---- Methods. Optional arguments left out are empty.
    Value FULLPICT(Value cFile = {});};

}  // namespace korvan
