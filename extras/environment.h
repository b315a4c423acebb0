#pragma once
// What the tests put in place of the extras' own behaviour: the pauses of the password question and
// of the pole display, and a look at the address memo editor once it is shown. Every entry is empty
// unless replaced; empty means the routine's own behaviour. The extras' test program puts the whole
// of it back after every test.

#include <chrono>
#include <functional>

namespace korvan::ui {
class Dialog;
}

namespace korvan::extras {

struct ExtrasEnvironment {
    using Pause = std::function<void(std::chrono::milliseconds)>;

    Pause passwordRefusalPause;                         // after a refused password (password.cpp)
    Pause poleDisplayPause;                             // between the pole display's commands (poledisplay.cpp)
    std::function<void(ui::Dialog&)> addressMemoShown;  // the address memo editor is shown (addresses.cpp)
};

// The extras' environment in force.
ExtrasEnvironment& extrasEnv();
// Puts every entry back to empty.
void resetExtrasEnvironment();

}  // namespace korvan::extras
