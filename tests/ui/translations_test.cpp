// Qt's own texts speak German once the translations are loaded: the file dialog's labels and the
// context menu of an edit field.

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include "platform/ui/translations.h"

using namespace korvan;

TEST(QtTranslations, StandardDialogsAndMenusSpeakGerman) {
    // A missing translation file skips the test, so it does not fail on a system without the
    // package.
    if (!QDir(ui::qtTranslationsFolder()).exists("qtbase_de.qm"))
        GTEST_SKIP() << "Qt's German translations are not installed (qt6-translations-l10n)";
    ASSERT_TRUE(ui::loadQtTranslations());
    // Repeat calls are allowed and must report true again.
    EXPECT_TRUE(ui::loadQtTranslations()) << "a second call keeps the first result";
    struct Case {
        const char* context;
        const char* english;
    } cases[] = {{"QFileDialog", "Look in:"},  {"QFileDialog", "File &name:"}, {"QFileDialog", "Files of type:"},
                 {"QPlatformTheme", "Cancel"}, {"QLineEdit", "&Copy"},         {"QLineEdit", "&Paste"}};
    for (const Case& c : cases) {
        const QString shown = QCoreApplication::translate(c.context, c.english);
        EXPECT_NE(shown, QString::fromLatin1(c.english)) << c.context << " " << c.english;
        EXPECT_FALSE(shown.isEmpty()) << c.context << " " << c.english;
    }
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Suchen in:"));
}
