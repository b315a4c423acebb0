#pragma once
// What an edit field of a form asks of the controller that drives the form as one read: may it be
// entered, may it be left with its value, and will the controller take a key the field does not
// use. The controller also tells the next field that is entered to start at its first place.

namespace korvan::ui {
class Window;
}

namespace korvan::extras {

class FieldController {
public:
    virtual ~FieldController() = default;
    virtual bool preValidate(ui::Window* control) = 0;
    virtual bool postValidate(ui::Window* control) = 0;
    // A key handed on by a field; true when the controller took it.
    virtual bool fieldKey(int key) = 0;
    // True asks the next field that is entered to put its cursor on its first place.
    bool setHome = false;
};

// Tones of the edit controls: a control that refuses to be entered, and a value, paste or full
// field that is refused. Every tone has the same length.
inline constexpr int kToneRefusedEntry = 500;
inline constexpr int kToneRefusedValue = 1000;
inline constexpr double kToneHundredths = 10;
void refusalTone(int frequency);

}  // namespace korvan::extras
