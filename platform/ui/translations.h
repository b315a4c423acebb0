#pragma once
// Qt's own texts (standard dialogs, context menus of edit fields, message-box buttons Qt draws
// itself) in German, from the translations the system ships (Debian: qt6-translations-l10n), and
// Qt's dates and numbers (the file dialog's "Änderungsdatum" column) in the German way.

#include <QString>

namespace korvan::ui {

// Qt takes the system's date and number formats from the environment once, while the application
// object is made: called before the QApplication, this makes them German (de_DE) for Qt alone.
// loadQtTranslations, after the QApplication, gives the environment and the C library's locale back
// as they were, so child processes and the C library see the user's settings.
void germanLocaleBeforeStart();

// Makes German (de_DE) the default locale of Qt's widgets and loads Qt's German translations into
// the running application once; answers whether the translations were found. Later calls answer
// the first result.
bool loadQtTranslations();

// The folder Qt's translations were looked for in.
QString qtTranslationsFolder();

}  // namespace korvan::ui
