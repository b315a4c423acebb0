#pragma once
// Qt's own texts (standard dialogs, context menus of edit fields, message-box buttons Qt draws
// itself) in German, from the translations the system ships (Debian: qt6-translations-l10n).

#include <QString>

namespace korvan::ui {

// Loads Qt's German translations into the running application once; answers whether they were
// found. Later calls answer the first result.
bool loadQtTranslations();

// The folder Qt's translations were looked for in.
QString qtTranslationsFolder();

}  // namespace korvan::ui
