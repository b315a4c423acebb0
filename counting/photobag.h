#pragma once
// Photo-bag counting: the dialog EANFINV over the six _EAI variables, which
// domain/counting/photobags.h keeps and counts without any window.

#include "domain/counting/photobags.h"

namespace korvan::ui {
class Window;
}

namespace korvan::counting {

// The photo-bag dialog (F12 in the main window); the parent gets the focus back at its end.
void EANFINV(ui::Window* parent);

}  // namespace korvan::counting
