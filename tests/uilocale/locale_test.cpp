// Qt's dialogs write dates the German way whatever the desktop's locale is (the tests run with
// LC_ALL=C.UTF-8): the file dialog's date column showed "12 Dec 2026" before. The environment and
// the C library's locale stay the user's.
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemModel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TEST(GermanLocale, QtsDialogsShowGermanDatesAndMonths) {
    // In the short format the year shows as two digits, so this day reads "12.12.26".
    const QDate day(2026, 12, 12);
    struct Case {
        const char* what;
        QString shown;
        QString expected;
    } cases[] = {
        {"system short date", QLocale::system().toString(day, QLocale::ShortFormat), QStringLiteral("12.12.26")},
        {"system month", QLocale::system().monthName(12, QLocale::ShortFormat), QStringLiteral("Dez.")},
        {"widgets' locale", QLocale().name(), QStringLiteral("de_DE")},
        {"widgets' month", QLocale().monthName(12, QLocale::LongFormat), QStringLiteral("Dezember")},
    };
    // Comparing std::string copies lets gtest print both texts readably on failure.
    for (const Case& c : cases) EXPECT_EQ(c.shown.toStdString(), c.expected.toStdString()) << c.what;
}

TEST(GermanLocale, TheFileDialogsDateColumnIsGerman) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("MLAGER.DBF"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(21, 14)), QFileDevice::FileModificationTime));
    }
    QFileSystemModel model;
    model.setRootPath(dir.path());
    // QFileSystemModel loads the directory in the background. The loop waits for directoryLoaded,
    // or gives up after 5000 ms so the test cannot hang. After a timeout the cell may still be
    // empty, and the expectation fails.
    QEventLoop loop;
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // Column 3 of QFileSystemModel is the modification date, formatted as the file dialog shows
    // it.
    const QString shown = model.data(model.index(file, 3)).toString();
    EXPECT_EQ(shown.toStdString(), "12.12.26 21:14");
}

// Recorded in main before it changes the C library's locale.
extern std::string gLcAllBefore;
extern bool gLcAllSetBefore;
extern std::string gCLocaleBefore;

TEST(GermanLocale, TheEnvironmentAndTheCLibraryStayTheUsers) {
    const char* all = std::getenv("LC_ALL");
    EXPECT_EQ(all != nullptr, gLcAllSetBefore);
    if (all) {
        EXPECT_EQ(std::string(all), gLcAllBefore);
    }
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), gCLocaleBefore);
    // "%.2f" must still write a point; a German comma here would mean Qt's locale had reached the
    // C library.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", 1.5);
    EXPECT_STREQ(buf, "1.50");
}
