// The program's start order for Qt's locale: the German formats are asked for before the
// application object is made, the translations after it (as app/main.cpp does).
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/translations.h"

// What the process had before the start: LC_ALL and the C library's locale from the environment.
std::string gLcAllBefore;
bool gLcAllSetBefore = false;
std::string gCLocaleBefore;

int main(int argc, char** argv) {
    if (const char* all = std::getenv("LC_ALL")) {
        gLcAllSetBefore = true;
        gLcAllBefore = all;
    }
    if (const char* c = std::setlocale(LC_ALL, "")) gCLocaleBefore = c;
    std::setlocale(LC_ALL, "C");
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    korvan::ui::germanLocaleBeforeStart();
    QApplication app(argc, argv);
    korvan::ui::loadQtTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
