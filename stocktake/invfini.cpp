// DIDAVERO:INVFINI: finishing a stocktaking. The counted stock of every article (summed over its
// locations) goes back into the merchandise program's stock file, after a backup of that file,
// with the options for uncounted articles and prices; articles the stock file lacks are appended.
#include <memory>
#include <string>

#include "controls/dialogframe.h"
#include "controls/progressbar.h"
#include "controls/routines.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "settings/settings.h"
#include "stocktake/standins.h"
#include "stocktake/stockfile.h"
#include "stocktake/stocktakefile.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan {

namespace st = stocktake;
namespace fs = std::filesystem;

namespace {

constexpr int kF2 = 65649;
constexpr int kEsc = 27;

enum class LoopEnd { Start, Cancel };

// What F2 does in a loop: start the run, end like Esc, or nothing.
enum class F2 { Starts, Cancels, Ignored };

LoopEnd finishLoop(F2 f2) {
    const int key = f2 == F2::Ignored ? controls::waitForKey({kEsc}) : controls::waitForKey({kF2, kEsc});
    return key == kF2 && f2 == F2::Starts ? LoopEnd::Start : LoopEnd::Cancel;
}

// Opens the stock file exclusively: a refusal or failure answers false without reaching the handler.
bool openExclusive(const fs::path& file) {
    ScopedErrorHandler quiet([](ErrorRecord& e) {
        return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    bool ok = false;
    sequence([&] { ok = db::use(st::kStockArea, file, st::kStockAlias, db::Share::Exclusive, false); });
    return ok && db::used(st::kStockArea);
}

// At most this many article lines in the box that reports articles left unchanged.
constexpr size_t kListedProblems = 15;

Bytes problemsText(const st::Problems& problems) {
    Bytes text = cp("Folgende Artikel wurden nicht an das Lager übergeben, ihre Werte passen nicht in die "
                    "Felder der Lagerdatei:") +
                 "\r\r";
    for (size_t i = 0; i < problems.size() && i < kListedProblems; ++i) text += problems[i] + "\r";
    if (problems.size() > kListedProblems)
        text += cp("... und ") + std::to_string(problems.size() - kListedProblems) + cp(" weitere") + "\r";
    text += "\r" + cp("Bitte diese Artikel im Lager prüfen und korrigieren.");
    return text;
}

}  // namespace

Value DIDAVERO::INVFINI() {
    KORVAN_FRAME("DIDAVERO:INVFINI");
    bool lnul = false, ldel = false, labg = false;
    bool lpre = settings::INVPREDI();
    const bool abgx = settings::INVABGX();
    BTNDIS();

    uint32_t fnum = 0;
    uint32_t records = 0;
    if (db::used(st::kStocktakingArea)) {
        db::select(st::kStocktakingArea);
        db::Table& iv = db::current();
        iv.setOrder(1);
        fnum = iv.count();
        records = iv.recCount();
    }

    const ui::Size size{360, 330};
    auto [dialog, drawing, help] = controls::openDialog({.owner = MDIALOG,
                                                         .pos = controls::centredIn(MDIALOG, size),
                                                         .size = size,
                                                         .title = cp(" Didavero Abschluss:"),
                                                         .background = ui::rgb(160, 255, 255),
                                                         .helpTopic = "invent1.html#neu"});

    auto* startBtn = new ui::PushButton(drawing, {2, 1}, {195, 22}, cp("Abschluss starten  F2"));
    startBtn->postsKey(kF2);
    auto* cancelBtn = new ui::PushButton(drawing, {199, 1}, {150, 22}, cp("Abbruch ESC"));
    cancelBtn->postsKey(kEsc);
    auto* filterLabel = new ui::Static(drawing, {10, 273}, {140, 16});
    filterLabel->setCaption(cp("Achtung Filter gesetzt:"));
    filterLabel->setFontName("9.Arial Fett");
    filterLabel->setColorFG(9);
    auto* filterBox = new ui::Static(drawing, {150, 272}, {187, 18}, ui::statictype::RecessedBox);
    auto* filterText = new ui::Static(filterBox, {2, 2}, {183, 14});
    filterText->setCaption(trim(settings::INVCFILTER()) + " (" + std::to_string(fnum) + cp(" Sätze)"));
    filterText->setFontName("9.Arial Fett");
    filterText->setColorBG(-57);
    auto* note = new ui::Static(drawing, {10, 200}, {332, 64}, ui::statictype::Text, ui::textopt::WordBreak);
    note->setCaption(cp(" Achtung!! Vor Abschluss der Didavero sollten Sie sicherstellen, daß") + "\r" +
                     cp(" alle Artikel aufgenommen und die Differenzenliste überprüft wurde.") + "\r" +
                     cp(" Korrekturen können Sie danach nur noch im Lager vornehmen.") + "\r" +
                     cp(" Entgültige Bestandsliste dann erst nach Korrektur aus Lager."));
    note->setFontName("8.Arial");
    note->setColorFG(9);
    note->setColorBG(ui::rgb(255, 255, 180));
    auto checkBox = [&](int y, int width, const char* caption, bool& option) {
        auto* box = new ui::CheckBox(drawing, {20, y}, {width, 18}, cp(caption));
        box->dataLink = {[&option] { return Value(option); }, [&option](const Value& v) { option = v.logical(); }};
        box->setTabStop(true);
        box->setData();
        return box;
    };
    auto* nulBox = checkBox(180, 315, " Artikel die nicht in Didavero auf [Bestand = 0] setzen", lnul);
    auto* delBox = checkBox(160, 315, " Löschmarke auf Artikel die nicht in Didavero vorhanden", ldel);
    auto* abgBox = checkBox(140, 315, " Didavero mit Abgangsrückstellung im Lager", labg);
    if (abgx) {
        abgBox->setEnabled(false);
        auto* abgNote = new ui::Static(drawing, {0, 120}, {340, 16}, ui::statictype::Text, 5);
        abgNote->setCaption(cp("Didavero-Neuanlage-Funktion nur Zugangskorrektur!"));
    }
    auto* preBox = checkBox(100, 300, " Didavero-Preise an Lager übergeben ", lpre);
    auto* status = new ui::Static(drawing, {0, 75}, {340, 16}, ui::statictype::Text, 5);
    status->setFontName("9.Arial Fett");
    status->setColorFG(10);
    status->setCaption(records == 0 ? cp("keine Didaverowerte erfasst!") : cp("Didaverowerte an Lager ") + st::stockFileText());
    auto* oPrgTx = new ui::Static(drawing, {10, 50}, {330, 16});
    controls::ProgressCaption captionScope(oPrgTx);
    auto* oProgress = new controls::PROGRESSBAR(drawing, {10, 30}, {330, 16});
    oProgress->setCurrent(Value(1));
    oProgress->every = 10;
    oProgress->setMaximum(double(fnum));
    oProgress->CREATE();
    dialog->setFocus();
    delBox->setFocus();

    const bool started = finishLoop(records > 0 ? F2::Starts : F2::Cancels) == LoopEnd::Start;
    if (started) {
        lnul = nulBox->getData();
        ldel = delBox->getData();
        lpre = preBox->getData();
        labg = abgx ? false : abgBox->getData();
    }
    startBtn->setEnabled(false);
    cancelBtn->setEnabled(false);

    auto stop = [&](const Bytes& text) {
        ui::messageBox(dialog.get(), text, cp("Didavero Neu:"), ui::mb::Ok | ui::mb::IconStop);
    };
    auto advance = [oProgress](uint32_t n) { oProgress->INCREMENT(double(n)); };
    auto restart = [oProgress](double maximum, double every) {
        oProgress->setCurrent(Value(1));
        oProgress->every = every;
        oProgress->setMaximum(maximum);
    };
    bool done = false;
    if (started) {
        const fs::path stockFile = st::stockFilePath();
        const fs::path folder = st::dataFolder(settings::INVPFAD());
        std::error_code ec;
        if (!fs::is_regular_file(stockFile, ec)) {
            stop(cp("Datei  ") + st::stockFileText() + cp(".DBF  kann nicht geöffnet werden!") + "\r\r" +
                 cp("bitte  Pfad  und  Dateiname  Lager  überprüfen."));
        } else if (!openExclusive(stockFile)) {
            // Refused: the stock file and its index file stay as they are.
            stop(cp("Datei  ") + trim(settings::INVLNAME()) + cp(".DBF  kann nicht exclusive geöffnet werden!") +
                 "\r\r" + cp("bitte  Vururar  schließen ..."));
        } else {
            db::Table& stock = db::area(st::kStockArea);
            restart(double(stock.recCount()), 100);
            status->setCaption(cp("Artikelpool wird Indiziert ..."));
            const bool indexed = st::attachTempOrder(stock, folder, advance);
            st::BackupFailure failure;
            bool saved = false;
            if (!indexed) {
                stop(cp("Die Hilfsdatei MLTEMP.NTX kann nicht erstellt werden.") + "\r\r" +
                     cp("Der Abschluss wird abgebrochen, das Lager bleibt unverändert."));
            } else {
                status->setCaption(cp("Lager Datei ") + st::stockFileText() + cp(" wird gesichert ..."));
                restart(double(stock.recCount()), 100);
                saved = st::backupStockFile(stock, st::standins::startFolder(), advance, &failure);
                if (!saved)
                    // Without a complete backup the stock file is not changed.
                    ui::messageBox(dialog.get(),
                                   st::badRecordMessage(failure.artnum, failure.error) +
                                       cp("Der Abschluss wird abgebrochen, das Lager bleibt unverändert."),
                                   cp("Fehler bei Invenur neu"), ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
            }
            if (saved) {
                // The merchandise program's index would go stale with our writes; it builds it anew.
                // Until here nothing of the stock file has changed.
                fs::remove(st::stockIndexPath(), ec);
                st::Problems problems;
                if (ldel) {
                    status->setCaption(cp("Löschmarken werden gesetzt ..."));
                    restart(double(stock.recCount()), 100);
                    st::markAllDeleted(stock, advance);
                }
                if (lnul) {
                    status->setCaption(cp("Bestand wird auf 0 gesetzt ..."));
                    restart(double(stock.recCount()), 100);
                    st::zeroAllStock(stock, problems, advance);
                }
                status->setCaption(cp("Didavero-Werte werden an Lager übergeben"));
                restart(double(fnum), 10);
                db::select(st::kStocktakingArea);
                st::FinishOptions options;
                options.zeroUncounted = lnul;
                options.deleteUncounted = ldel;
                options.resetIssues = labg;
                options.passPrices = lpre;
                options.receiptsOnly = abgx;
                st::TransferResult result = st::transferCounts(db::area(st::kStocktakingArea), stock, options, advance);
                oProgress->every = 1;
                oProgress->INCREMENT(double(result.articles));
                db::close(st::kStockArea);
                controls::DELKEY();
                problems.insert(problems.end(), result.problems.begin(), result.problems.end());
                if (!problems.empty())
                    ui::messageBox(dialog.get(), problemsText(problems), cp("Didavero Abschluss:"),
                                   ui::mb::Ok | ui::mb::IconWarning);
                done = true;
            }
            db::close(st::kStockArea);
        }
    }
    if (done) {
        cancelBtn->setEnabled(true);
        cancelBtn->setCaption(cp("Ende   ESC"));
        status->setCaption(cp("Didavero wurde mit ") + std::to_string(fnum) + cp(" Sätzen an Lager übergeben!"));
        finishLoop(F2::Ignored);
    }

    // Ending, in every case.
    controls::DELKEY();
    oProgress->DESTROY();
    dialog->setHelpLink(nullptr);
    dialog->destroy();
    dialog.reset();
    BTNENA();
    if (db::used(st::kStocktakingArea)) {
        db::select(st::kStocktakingArea);
        db::current().setOrder(1);
        db::current().goTop();
    }
    if (hBrowse) hBrowse->setFocus();
    return Value(done);
}

}  // namespace korvan
