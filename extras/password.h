#pragma once
// The password question: a small window asks for a password of up to 9 hidden characters and the
// answer is compared with the caller's password and with the master password, the first element of
// the calling program's _GL_PASW (trailing blanks removed; a blank one is no master password). The
// typed text lives only in this routine: it is compared, never kept, shown or logged.

#include <chrono>
#include <functional>
#include <string_view>

namespace korvan::ui {
class Window;
}

namespace korvan::extras {

// True when access is granted: at once when `given` is empty, else when the typed text (blanks
// around it removed) equals `given` as passed or the master password. A refusal (wrong password,
// Esc, the window closed) shows "Zugang abgewiesen, Passwort falsch!" for 2 seconds. The owner
// defaults to the application window.
bool PASSWORD(std::string_view given, std::string_view prompt = {}, ui::Window* owner = nullptr);

// The pause after a refusal sleeps unless extrasEnv().passwordRefusalPause replaces it (tests).

}  // namespace korvan::extras
