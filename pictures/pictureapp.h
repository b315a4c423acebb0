#pragma once
// The application object's part for the article picture window (one part of DIDAVERO; the parts
// are described in state/appstate.h). Its methods are defined in this folder.

#include "state/appstate.h"

namespace korvan {

class PictureApp {
public:
    explicit PictureApp(AppState& state) : state(state) {}
    PictureApp(const PictureApp&) = delete;
    PictureApp& operator=(const PictureApp&) = delete;

    // ---- Methods. Optional arguments left out are empty.
    Value FULLPICT(Value cFile = {});

    AppState& state;  // the state of the application object this part belongs to
};

}  // namespace korvan
