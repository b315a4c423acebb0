#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <optional>
#include <utility>
#include <vector>

namespace korvan::ui {

namespace {

constexpr const char* kGerman = "de_DE.UTF-8";

// The locale variables as they were before germanLocaleBeforeStart (nothing for an unset one).
std::vector<std::pair<const char*, std::optional<QByteArray>>>& keptEnvironment() {
    static std::vector<std::pair<const char*, std::optional<QByteArray>>> kept;
    return kept;
}

void giveEnvironmentBack() {
    auto& kept = keptEnvironment();
    if (kept.empty()) return;
    for (const auto& [name, value] : kept) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    kept.clear();
    std::setlocale(LC_ALL, "");
}

}  // namespace

void germanLocaleBeforeStart() {
    auto& kept = keptEnvironment();
    if (!kept.empty()) return;
    // LC_ALL outweighs every other variable: it is German for the start and comes back afterwards.
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC"}) {
        kept.emplace_back(name,
                          qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, kGerman);
    }
}

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool loadQtTranslations() {
    static const bool loaded = [] {
        // The program speaks German whatever the desktop's language is.
        const QLocale german(QLocale::German, QLocale::Germany);
        QLocale::setDefault(german);
        // Qt has read the system's formats by now (reading them once more keeps it so).
        (void)QLocale::system().name();
        giveEnvironmentBack();
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(german, "qtbase", "_", qtTranslationsFolder())) {
            delete translator;
            return false;
        }
        QCoreApplication::installTranslator(translator);
        return true;
    }();
    return loaded;
}

}  // namespace korvan::ui
