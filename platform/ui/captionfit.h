#pragma once
// Captions of push buttons, check boxes and radio buttons that do not fit their control (a small
// window size, a long caption) are drawn in a smaller size of their font instead of being cut
// off at both ends. Controls keep their places and sizes; a caption that fits is drawn as it is.

#include <QFont>
#include <QString>

namespace korvan::ui {

// Puts the fitting into the application's style (once; later calls do nothing).
void installCaptionFitting();

// The font a caption is drawn in within `width` pixels: the font itself when the caption fits,
// else the largest smaller size that fits, not below 6 points (8 pixels for a font sized in pixels). A "&" marking a mnemonic is not
// counted, nor are blanks at the end.
QFont fittedCaptionFont(const QFont& font, const QString& caption, int width);

}  // namespace korvan::ui
