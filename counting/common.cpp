// What every counting dialog shares: the messages of refused counts, storing a change with the
// monitor, the label request, the margin, the quantity picture and the record of an article for a
// storage location. The arithmetic of a count is the count module's (stocktake/count.h).
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "controls/routines.h"
#include "controls/sound.h"
#include "counting/counting.h"
#include "counting/countingapp.h"
#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testdriver.h"
#include "platform/ui/window.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::counting {

db::Table& iv() { return db::area(stocktake::kStocktakingArea); }

Refusal tellRefusal(ui::Window* owner, Refusal refusal) {
    switch (refusal) {
    case Refusal::NegativeStock:
        ui::messageBox(owner, cp(u8"Negativer Bestand ist nicht möglich!"), cp(u8"Bestands- Eingabe:"),
                       ui::mb::Ok | ui::mb::IconQuestion);
        break;
    case Refusal::TooLarge:
        controls::PLAYSOUND(0);
        ui::messageBox(owner, cp(u8"Mengen-Eingabe zu groß !"), cp(u8"Mengen-Eingabe:"), ui::mb::Ok | ui::mb::IconQuestion);
        break;
    default: break;
    }
    return refusal;
}

count::Fields ivFields() { return count::Fields::of(iv()); }

count::Outcome storeChange(CountingApp& app, const count::Fields& fields, const count::Change& change) {
    const count::Outcome outcome = count::apply(iv(), fields, change);
    count::Totals totals{app.mond1, app.mond2, app.mond3, app.mond4};
    if (count::addToMonitor(totals, app.amond, outcome)) {
        app.mond1 = totals.value;
        app.mond2 = totals.meanValue;
        app.mond3 = totals.noStock;
        app.mond4 = totals.counts;
        app.SETMON();
    }
    return outcome;
}

void commitStocktaking() {
    if (db::Table* t = db::find(stocktake::kStocktakingArea)) t->commit();
}

Bytes DECPICT() {
    Bytes picture = "999999999";
    const int decimals = int(settings::INVDECI());
    // Eight decimals leave no whole digit (".99999999"); with nine or more there is no room for the
    // point at all and the picture stays whole.
    if (decimals > 0 && decimals <= 8) picture[std::size_t(8 - decimals)] = '.';
    return picture;
}

double RENDITE(double salesPrice, double purchasePrice) {
    db::Table& t = iv();
    double net = salesPrice;
    if (t.get("STINK").logical()) {
        const int vatClass = int(t.get("STSATZ").num());
        if (vatClass == 1) net = salesPrice / (100 + settings::INVSTS1()) * 100;
        if (vatClass == 2) net = salesPrice / (100 + settings::INVSTS2()) * 100;
    }
    return net - purchasePrice;
}

bool SAVEETT() {
    const Bytes name = trim(settings::INVQUELL()) + "\\LLABEL.DBF";
    const std::filesystem::path file = hostPath(cp850ToUtf8(name));
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        ui::messageBox(nullptr, cp(u8"Etiketten Datei nicht gefunden!"), cp(u8"Didavero Info:"), ui::mb::Foreground | ui::mb::IconInformation);
        return false;
    }
    db::Table& source = iv();
    const Value fields[] = {Value(settings::INVNAME()), source.get("ARTBEZ"), source.get("TEX1"),
                            source.get("ARTNUM"), source.get("PREIS"), source.get("EKPR")};
    // The merchandise program uses the queue at the same time: shared, and only for this append.
    if (!db::use(0, file, "LL", db::Share::Shared)) {
        db::select(stocktake::kStocktakingArea);
        ui::messageBox(nullptr, cp(u8"Etiketten Datei kann nicht geöffnet werden!"), cp(u8"Didavero Info:"), ui::mb::Foreground | ui::mb::IconInformation);
        return false;
    }
    const int area = db::select();
    db::Table& ll = db::current();
    ll.appendBlank();
    const char* names[] = {"kopf", "artbez", "text1", "artnum", "preis", "ekpr"};
    for (int i = 0; i < 6; ++i)
        if (ll.fieldPos(names[i])) ll.put(names[i], fields[i]);
    ll.commit();
    ll.unlockAll();
    db::close(area);
    db::select(stocktake::kStocktakingArea);
    return true;
}

void copyForLocation(double location) {
    db::Table& t = iv();
    const int n = t.fieldCount();
    std::vector<Value> values;
    values.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) values.push_back(t.get(i));
    const bool deleted = t.deleted();
    t.appendBlank();
    for (int i = 1; i <= n; ++i) t.put(i, values[std::size_t(i - 1)]);
    if (deleted) t.deleteRecord();
    t.put("LAORT", Value(location, 0));
    count::apply(t, count::Fields::of(t), count::zeroed());
}

bool seekLocationRecord(const Bytes& artnum20, double location) {
    db::Table& t = iv();
    t.setOrder(1);
    if (t.seek(artnum20 + str(location, 3)) ) return true;
    t.seek(artnum20);
    return false;
}

std::vector<ui::Window*>& aeditList() {
    static std::vector<ui::Window*> list;
    return list;
}

std::vector<ui::Window*>& editList() {
    static std::vector<ui::Window*> list;
    return list;
}

void pause(int milliseconds) {
    // Under the test driver nobody sees the pause; the screen has been painted already.
    if (ui::TestDriver::active()) return;
    QThread::msleep(unsigned(milliseconds));
}

Placement centred(int width, int height) {
    ui::Window* w = ui::appWindow();
    if (!w && theApp) w = theApp->MDIALOG;
    const ui::Size s = w ? w->size() : ui::desktopSize();
    const ui::Point p = w && !w->parent() ? w->pos() : ui::Point{};
    return {p.x + (s.width - width) / 2, p.y + (s.height - height) / 2};
}

}  // namespace korvan::counting

namespace korvan::counting {

void handleRouted(const ui::Event& ev, const std::vector<ui::Window*>& own, ui::Window* fallback) {
    if (ev.isKey() && fallback) {
        ui::Window* target = ev.target();
        if (std::find(own.begin(), own.end(), target) == own.end()) {
            fallback->handleEvent(ev.code, ev.mp1, ev.mp2);
            return;
        }
    }
    ui::handleEvent(ev);
}

controls::ModalLoop routedTo(std::vector<ui::Window*> own, ui::Window* fallback) {
    controls::ModalLoop how;
    how.deliver = [own = std::move(own), fallback](const ui::Event& ev) { handleRouted(ev, own, fallback); };
    how.close = controls::CloseGoes::ToAppWindow;
    return how;
}

}  // namespace korvan::counting

#include "controls/fieldeditor.h"
#include "controls/xbpget.h"
#include "platform/ui/keys.h"

namespace korvan::counting {

void settleTypedNumber(ui::Window* field, int key) {
    switch (key) {
    case ui::key::Tab:
    case ui::key::Down:
    case ui::key::Up:
    case ui::key::PgUp:
    case ui::key::PgDn:
    case ui::key::F2: break;
    default: return;
    }
    auto* e = dynamic_cast<controls::XBPGET*>(field);
    if (!e || !e->editable()) return;
    e->field().editable = true;
    e->field().settleTypedNumber();
}

}  // namespace korvan::counting
