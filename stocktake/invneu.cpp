// DIDAVERO:INVNEU: a new stocktaking from the merchandise program's stock file, all articles or one
// product group, with net purchase prices, the optional book stock and the supplier list.
#include <memory>
#include <optional>
#include <vector>

#include "controls/dialogframe.h"
#include "controls/progressbar.h"
#include "controls/routines.h"
#include "controls/xbpget.h"
#include "frame/didavero.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "settings/settings.h"
#include "stocktake/backups.h"
#include "stocktake/standins.h"
#include "stocktake/stockfile.h"
#include "stocktake/stocksums.h"
#include "stocktake/stocktakefile.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan {

namespace st = stocktake;
namespace fs = std::filesystem;

namespace {

constexpr int kF2 = 65649;
constexpr int kEsc = 27;
constexpr int kTab = 9;
constexpr int kEnter = 13;

// The product-group field puts its cursor to the first position whenever it gets the focus.
class GroupField : public controls::XBPGET {
public:
    using XBPGET::XBPGET;
    void setInputFocus() override {
        XBPGET::setInputFocus();
        HOME();
    }
};

// Opens a table quietly: a refused or failed open answers false instead of reaching the handler.
bool quietUse(int area, const fs::path& file, std::string_view alias, db::Share share, bool readOnly) {
    ScopedErrorHandler quiet([](ErrorRecord& e) {
        return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    bool ok = false;
    sequence([&] { ok = db::use(area, file, alias, share, readOnly); });
    return ok && db::used(area);
}

}  // namespace

Value DIDAVERO::INVNEU() {
    KORVAN_FRAME("DIDAVERO:INVNEU");
    Bytes wgr = space(13);
    const bool lsoll = settings::INVLSOLL();
    BTNDIS();

    const ui::Size size{320, 230};
    auto [dialog, drawing, help] = controls::openDialog({.owner = MDIALOG,
                                                         .pos = controls::centredIn(MDIALOG, size),
                                                         .size = size,
                                                         .title = cp(" Didavero neu:"),
                                                         .background = ui::rgb(160, 255, 255),
                                                         .helpTopic = "invent1.html#neu"});

    auto* startBtn = new ui::PushButton(drawing, {2, 1}, {195, 22}, cp("Didavero neu starten  F2"));
    startBtn->postsKey(kF2);
    startBtn->setTabStop(true);
    auto* cancelBtn = new ui::PushButton(drawing, {199, 1}, {110, 22}, cp("Abbruch ESC"));
    cancelBtn->postsKey(kEsc);
    cancelBtn->setTabStop(true);
    for (auto [y, text] : {std::pair{170, " Achtung !! Didavero wird neu erstellt, vorhandene Datei wird"},
                           std::pair{155, " gesichert. Ihre bisher erfassten Bestände gehen verloren!"}}) {
        auto* line = new ui::Static(drawing, {6, y}, {298, 16});
        line->setCaption(cp(text));
        line->setFontName("8.Arial");
        line->setColorFG(9);
        line->setColorBG(ui::rgb(255, 255, 180));
    }
    (new ui::Static(drawing, {10, 130}, {55, 18}))->setCaption(cp("Währung:"));
    auto* currency = new controls::XBPGET(drawing, {65, 130}, {40, 20});
    currency->dataLink = {[] { return Value(settings::INVWSYM()); }, [](const Value& v) { settings::setINVWSYM(v); }};
    currency->Picture = "!!!";
    currency->setBufferLength(3);
    currency->setFontName("8.Fixedsys");
    currency->setTabStop(true);
    currency->CREATE();
    currency->SETDATA();
    (new ui::Static(drawing, {115, 130}, {85, 18}))->setCaption(cp("Warengruppe:"));
    auto* group = new GroupField(drawing, {200, 130}, {100, 20});
    group->dataLink = {[&wgr] { return Value(wgr); }, [&wgr](const Value& v) { wgr = v.text(); }};
    group->Picture = "@!";
    group->setBufferLength(15);
    group->setFontName("8.Fixedsys");
    group->setTabStop(true);
    group->CREATE();
    group->SETDATA();
    (new ui::Static(drawing, {10, 100}, {300, 18}))
        ->setCaption(cp(lsoll ? "Lagerbestand wird als Didaverobestand übernommen" : "Lagerbestände werden nicht übernommen"));
    auto* status = new ui::Static(drawing, {0, 75}, {310, 16}, ui::statictype::Text, 5);
    status->setCaption(cp("Didavero von Lager ") + st::stockFileText());
    // Tab and Down go on to the next tab stop, Shift+Tab and Up back: currency, product group, the
    // start button, the cancel button and round again.
    const std::vector<ui::Window*> stops{currency, group, startBtn, cancelBtn};
    for (std::size_t i = 0; i < stops.size(); ++i)
        stops[i]->onKeyboard = [stops, i](int key) {
            const std::size_t n = stops.size();
            if (key == kTab || key == ui::key::Down) stops[(i + 1) % n]->setFocus();
            else if (key == ui::key::ShiftTab || key == ui::key::Up) stops[(i + n - 1) % n]->setFocus();
        };
    dialog->setFocus();
    currency->setFocus();

    // Options: Tab and Enter take the fields' contents, F2 starts, Esc and the close button cancel.
    bool start = false;
    for (;;) {
        const ui::Event ev = ui::appEvent();
        ui::handleEvent(ev);
        if (ev.code == ui::event::Close) {
            ui::postAppEvent(ev.code, ev.mp1, ev.mp2, ev.target());
            break;
        }
        const int key = ev.key();
        if (key == kTab || key == kEnter) {
            currency->GETDATA();
            currency->SETDATA();
            group->GETDATA();
            group->SETDATA();
        } else if (key == kF2) {
            group->GETDATA();
            currency->GETDATA();
            settings::saveSettings();
            start = true;
            break;
        } else if (key == kEsc) {
            break;
        }
    }
    startBtn->setEnabled(false);
    controls::DELKEY();

    ui::Static* oPrgTx = nullptr;
    controls::PROGRESSBAR* oProgress = nullptr;
    std::unique_ptr<controls::ProgressCaption> captionScope;
    bool made = false;
    const fs::path folder = st::dataFolder(settings::INVPFAD());
    auto fail = [&](const Bytes& text, const Bytes& title) {
        ui::messageBox(dialog.get(), text, title, ui::mb::Ok | ui::mb::IconStop);
    };

    if (start) {
        db::select(st::kStockArea);
        const fs::path stockFile = st::stockFilePath();
        std::error_code ec;
        bool ready = fs::is_regular_file(stockFile, ec) &&
                     quietUse(st::kStockArea, stockFile, st::kStockAlias, db::Share::Shared, true);
        if (!ready)
            fail(cp("Datei  ") + st::stockFileText() + cp(".DBF  kann nicht geöffnet werden!") + "\r\r" +
                     cp("bitte  Pfad  und  Dateiname  Lager  überprüfen."),
                 cp("Didavero Neu:"));
        if (ready) {
            // The old stocktaking becomes the newest backup generation; without it nothing is replaced.
            db::close(st::kStocktakingArea);
            std::string error;
            if (!st::FILRENA(st::standins::startFolder(), folder, &error)) {
                fail(cp("Die Sicherung der Didavero-Datei konnte nicht erstellt werden.") + "\r\r" +
                         cp("Didavero wird nicht neu erstellt, die Datei bleibt unverändert.") +
                         (error.empty() ? Bytes() : "\r" + utf8ToCp850(error)),
                     cp("Didavero Neu:"));
                ready = false;
            }
        }
        if (ready) {
            const fs::path file = st::stocktakingFile(folder);
            std::error_code rec;
            fs::remove(file, rec);
            if (fs::exists(file, rec)) {
                fail(cp("Die Datei ") + utf8ToCp850(file.string()) + cp(" kann nicht gelöscht werden.") + "\r\r" +
                         cp("Didavero wird nicht neu erstellt."),
                     cp("Didavero Neu:"));
                ready = false;
            }
        }
        if (ready) {
            IVOPEN(dialog.get(), true);
            ready = db::used(st::kStocktakingArea) && db::used(st::kStockArea);
        }
        if (ready) {
            db::Table& iv = db::area(st::kStocktakingArea);
            db::Table& stock = db::area(st::kStockArea);
            oPrgTx = new ui::Static(drawing, {10, 50}, {300, 16});
            captionScope = std::make_unique<controls::ProgressCaption>(oPrgTx);
            oProgress = new controls::PROGRESSBAR(drawing, {10, 30}, {290, 16});
            oProgress->setCurrent(Value(1));
            oProgress->every = 100;
            oProgress->setMaximum(double(stock.recCount()));
            oProgress->CREATE();
            dialog->setFocus();

            // The copy appends without maintaining the orders; they are built afterwards in one pass.
            st::detachStocktakingOrders(iv, folder);
            st::StockCopyHooks hooks;
            hooks.advance = [oProgress](uint32_t recno) { oProgress->INCREMENT(double(recno)); };
            hooks.badRecord = [&](const Bytes& artnum, const ErrorRecord& e) {
                if (hBrowse) hBrowse->refreshAll();
                ui::messageBox(dialog.get(), st::badRecordMessage(artnum, e), cp("Fehler bei Invenur neu"),
                               ui::mb::Ok | ui::mb::IconStop | ui::mb::Foreground);
            };
            st::copyStockRecords(stock, iv, wgr, hooks);

            status->setCaption(cp("Didaverodaten werden berechnet ..."));
            oProgress->setCurrent(Value(1));
            oProgress->setMaximum(double(iv.recCount()));
            st::computeNetPrices(iv, lsoll, [oProgress](uint32_t n) { oProgress->INCREMENT(double(n)); });
            // The supplier list needs the orders. When they cannot be built, the list stays as it
            // was and the user is told; the next open of the file builds the orders again.
            bool ordered = false;
            std::optional<ErrorRecord> orderError;
            {
                ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
                sequence([&] { ordered = st::rebuildStocktakingOrders(iv, folder); },
                         [&](const ErrorRecord& e) { orderError = e; });
            }
            db::select(st::kStocktakingArea);
            if (ordered) {
                settings::setINVAFILTER(Value(st::supplierList(iv)));
                settings::saveSettings();
            }
            status->setFontName("9.Arial Fett");
            status->setCaption(cp(ordered ? "Neue Didavero wurde erstellt" : "Lieferantenliste nicht erneuert!"));
            if (!ordered)
                fail(cp("Die Sortierungen der neuen Didavero-Datei konnten nicht erstellt werden,") + "\r" +
                         cp("die Lieferantenliste wurde nicht erneuert.") +
                         (orderError && !orderError->fileName.empty()
                              ? "\r\r" + utf8ToCp850(orderError->fileName)
                              : Bytes()) +
                         "\r\r" + cp("Die Sortierungen werden beim nächsten Öffnen neu erstellt."),
                     cp("Didavero Neu:"));
            if (hBrowse) hBrowse->refreshAll();
            if (MDIALOG) MDIALOG->setTitle(st::mainTitle(settings::INVNAME(), today(), iv.recCount()));

            oProgress->every = 1;
            oProgress->setMaximum(double(iv.recCount()));
            oProgress->INCREMENT(double(iv.recCount()));
            if (ordered)
                status->setCaption(cp(lsoll ? "Didavero mit Soll-Bestand wurde erstellt!" : "Didavero wurde erstellt!"));
            cancelBtn->setCaption(cp("Ende   ESC"));
            dialog->setFocus();
            made = true;

            controls::waitForKey({kEsc});
        }
    }

    // Ending, in every case.
    controls::DELKEY();
    db::close(st::kStockArea);
    db::select(st::kStocktakingArea);
    controls::DELKEY();
    if (oProgress) oProgress->DESTROY();
    captionScope.reset();
    dialog->setHelpLink(nullptr);
    dialog->destroy();
    dialog.reset();
    db::closeAll();
    OPEN();
    BTNENA();
    if (hBrowse) {
        hBrowse->goTop();
        hBrowse->refreshAll();
    }
    if (MDIALOG && db::used(st::kStocktakingArea))
        MDIALOG->setTitle(st::mainTitle(settings::INVNAME(), today(), db::area(st::kStocktakingArea).recCount()));
    if (hBrowse) hBrowse->setFocus();
    return Value(made);
}

}  // namespace korvan
