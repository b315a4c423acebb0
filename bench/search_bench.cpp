// Times the main window's searches on a stocktaking file of RECORDS records: the quick search
// (mean of 1000 texts found in orders 1 to 6), a Joker search with 1% hits and the Joker search
// "**" that puts every record into the hit list.
//
//   search_bench [FOLDER [RECORDS]]      (defaults: a folder under /tmp, 200000)
//
// prints "open <ms>", "invseek <ms>", "joker1 <ms> <hits>", "jokerall <ms> <hits>".

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "platform/ui/controls.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "support/defaultsettings.h"
#include "tests/support/opentable.h"

namespace db = korvan::db;
namespace st = korvan::domain::stocktake;
using Clock = std::chrono::steady_clock;
using korvan::Value;

namespace {

// Returns the span in milliseconds as a double, so the mean per quick search can show fractions of
// a millisecond.
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Formats one long with the pattern `f` into a 64-byte buffer; snprintf cuts off any longer
// output.
std::string fmt(const char* f, long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, n);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const std::filesystem::path folder = std::filesystem::absolute(
        argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "korvan-search-bench").string());
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    // Record 100 is the first one named "SCHUH", so fewer than 100 records would leave the 1%
    // Joker search with no hit.
    if (records < 100) return 2;
    // Each run starts from an empty folder, which then becomes the working folder for the rest of
    // the run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "daten");
    std::filesystem::current_path(folder);
    korvan::setErrorHandler({});

    // Record i gets the date `first` plus i % 3000 days, and case 5 below builds its text the same
    // way.
    const korvan::Date first = korvan::stod("20150101");
    {
        const auto file = folder / "daten" / st::kStocktakingFile;
        db::Table::create(file, st::stocktakingFields());
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, st::kStocktakingAlias, refused);
        if (!t) return 1;
        const int artnum = t->fieldPos("ARTNUM"), artbez = t->fieldPos("ARTBEZ"), suchcod = t->fieldPos("SUCHCOD"),
                  wgrupp = t->fieldPos("WGRUPP"), laort = t->fieldPos("LAORT"), datum = t->fieldPos("DATUM");
        for (long i = 1; i <= records; ++i) {
            t->appendBlank();
            t->putText(artnum, fmt("A%06ld", i));
            // Every hundredth record is named "SCHUH n": these are the Joker search's 1% hits,
            // 2000 of 200000 records.
            t->putText(artbez, fmt(i % 100 == 0 ? "SCHUH %ld" : "ARTIKEL %ld", i));
            t->putText(suchcod, fmt("S%06ld", i));
            t->putText(wgrupp, fmt("W%04ld", i % 1000));
            // LAORT runs from 100 to 149.
            t->putNum(laort, double(100 + i % 50));
            t->put(datum, Value(korvan::Date{first.julian + int32_t(i % 3000)}));
        }
        t->commit();
    }

    korvan::testing::setDefaultSettings(folder / "daten");
    korvan::domain::settings::setINVQUELL(Value(korvan::Bytes()));
    korvan::ui::TestDriver driver;
    korvan::ui::Dialog main(nullptr, nullptr, {0, 0}, {800, 600});
    korvan::DIDAVERO app;
    app.mainWindow.MDIALOG = &main;
    app.mainWindow.area = main.drawingArea();
    app.mainWindow.oxbp1 = main.drawingArea();
    app.monitor.amond = Value::array();
    korvan::aSortNames = Value::array({Value("Artikelnummer"), Value("Bezeichnung"), Value("Suchcode"),
                                       Value("Warengruppe"), Value("Lagerort"), Value("Joker")});
    korvan::theApp = &app;

    // Times only OPEN, with the file, the settings and the main window already in place.
    auto t0 = Clock::now();
    app.OPEN();
    std::printf("open %.0f\n", msBetween(t0, Clock::now()));
    if (!db::used(st::kStocktakingArea)) return 1;

    // 1000 texts, each found in one of the orders 1 to 6 (and in no order before it).
    std::vector<std::string> texts;
    for (long i = 0; i < 1000; ++i) {
        // n stays within 1..records, so each text names a generated record; for example i = 1 with
        // 200000 records gives n = 7920.
        const long n = 1 + (i * 7919) % records;
        switch (i % 6) {
        case 0: texts.push_back(fmt("A%06ld", n)); break;
        // When n's record is a "SCHUH" one, the text uses n + 1 so that it still reads "ARTIKEL".
        case 1: texts.push_back(fmt("ARTIKEL %ld", n % 100 ? n : n + 1)); break;
        case 2: texts.push_back(fmt("S%06ld", n)); break;
        case 3: texts.push_back(fmt("W%04ld", n % 1000)); break;
        // LAORT digits followed by the article number; n = 70 gives "120A000070".
        case 4: texts.push_back(fmt("%ld", 100 + n % 50) + fmt("A%06ld", n)); break;
        default: texts.push_back(korvan::dtos(korvan::Date{first.julian + int32_t(n % 3000)})); break;
        }
    }
    long found = 0;
    t0 = Clock::now();
    // lFound is read after each INVSEEK to count the texts that were found.
    for (const std::string& text : texts) {
        app.INVSEEK(app.mainWindow.MDIALOG, text, nullptr, false);
        found += korvan::lFound ? 1 : 0;
    }
    // Prints the mean time per text, then how many of the 1000 texts were found.
    std::printf("invseek %.3f %ld\n", msBetween(t0, Clock::now()) / double(texts.size()), found);

    // JOKSEEK runs with a status control placed in jokst.
    app.mainSearch.jokst = new korvan::ui::Static(main.drawingArea(), {0, 0}, {205, 14});
    t0 = Clock::now();
    app.JOKSEEK(app.mainWindow.MDIALOG, "SCHUH");
    const double joker1 = msBetween(t0, Clock::now());
    // The area's key count after the search is printed as the hit count.
    std::printf("joker1 %.0f %u\n", joker1, db::area(st::kStocktakingArea).keyCount());
    t0 = Clock::now();
    app.JOKSEEK(app.mainWindow.MDIALOG, "**");
    const double jokerall = msBetween(t0, Clock::now());
    std::printf("jokerall %.0f %u\n", jokerall, db::area(st::kStocktakingArea).keyCount());
    db::closeAll();
    korvan::theApp = nullptr;
    // The exit code is 0 only when all 1000 texts were found.
    return found == long(texts.size()) ? 0 : 1;
}
