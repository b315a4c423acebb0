/*
 * Reads and writes the desktop clipboard's text, converting between code page 850 bytes and Qt
 * strings. Without a QApplication, reading gives empty text and writing does nothing.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "platform/ui/style.h"

namespace korvan::ui {

Bytes clipboardText() {
    if (!qApp) return {};
    return fromQs(QGuiApplication::clipboard()->text());
}

void setClipboardText(std::string_view cp850) {
    if (qApp) QGuiApplication::clipboard()->setText(qs(cp850));
}

}  // namespace korvan::ui
