#pragma once
// The application object as the evaluation screen sees it.
// The methods below are defined in this folder; the layers of the application object are
// described in state/appstate.h.

#include "counting/countingapp.h"

namespace korvan {

class EvaluationApp : public CountingApp {
public:
    // ---- Methods. Optional arguments left out are empty.
    Value MINFO();
    Value infseek();
    Value infact(Value n = {});
    Value infbrowse();
    Value infset();
    Value infsums();};

}  // namespace korvan
