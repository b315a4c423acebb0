// The backup viewer: READSAVE picks the file, DIDAVERO:RESAVE shows it in place of the main browse
// with its sums (DIDAVERO:SBROWSE, DIDAVERO:RSUMMS) and DIDAVERO:SAVAKTIV makes it the stocktaking
// file again.
#include "stocktake/readsave.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <vector>

#include "controls/dialogframe.h"
#include "controls/progressbar.h"
#include "controls/routines.h"
#include "frame/didavero.h"
#include "frame/frame.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/number.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/browse.h"
#include "platform/ui/controls.h"
#include "platform/ui/events.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/style.h"
#include "settings/settings.h"
#include "stocktake/backups.h"
#include "stocktake/standins.h"
#include "stocktake/stocktakefile.h"
#include "stocktake/stocktakinglayout.h"

namespace korvan::stocktake {

namespace {

// Opens a table for a look at its header; errors stay quiet (nullptr then).
std::unique_ptr<db::Table> openQuietly(const fs::path& file, bool& refused) {
    std::unique_ptr<db::Table> t;
    // A table held elsewhere is only refused (refused is set); every other failure breaks.
    ScopedErrorHandler quiet([](ErrorRecord& e) {
        return e.genCode == gen::Open && e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    sequence([&] { t = db::Table::open(file, db::Share::Shared, true, "CHK", refused); });
    return t;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// Makes a rename in the folder durable.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool hasStocktakingLayout(const db::Table& t) {
    for (const db::FieldSpec& f : stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos == 0 || t.field(pos).type != f.type) return false;
    }
    return true;
}

bool hasOlderStocktakingLayout(const db::Table& t) {
    if (hasStocktakingLayout(t)) return false;
    for (const db::FieldSpec& f : stocktakingFields()) {
        const int pos = t.fieldPos(f.name);
        if (pos != 0 && t.field(pos).type != f.type) return false;
    }
    for (const char* needed : {"ARTNUM", "ARTBEZ", "IVSTK"})
        if (t.fieldPos(needed) == 0) return false;
    return true;
}

BackupRefusal checkBackupChoice(const fs::path& chosen, const fs::path& dataFolder) {
    std::error_code ec;
    if (!fs::is_regular_file(chosen, ec)) return BackupRefusal::NotABackup;
    // Only the file's own name counts: a folder named after the program must not let every file pass.
    if (at("INVENT", upper(utf8ToCp850(chosen.filename().string()))) == 0) return BackupRefusal::NotABackup;
    if (sameFile(chosen, stocktakingFile(dataFolder))) return BackupRefusal::LiveFile;
    bool refused = false;
    auto t = openQuietly(chosen, refused);
    if (!t) return refused ? BackupRefusal::None : BackupRefusal::NotStocktaking;
    return hasStocktakingLayout(*t) || hasOlderStocktakingLayout(*t) ? BackupRefusal::None
                                                                     : BackupRefusal::NotStocktaking;
}

Bytes backupDisplayName(const fs::path& file) {
    return upper(utf8ToCp850(file.string()));
}

BackupSums sumBackup(db::Table& t, const std::function<void(uint32_t)>& step) {
    BackupSums sums;
    const int pStk = t.fieldPos("IVSTK");
    const int pKor = t.fieldPos("IVKOR");
    const int pEk = t.fieldPos("EKPR");
    const uint32_t count = t.recCount();
    for (uint32_t r = 1; r <= count; ++r) {
        t.goTo(r);
        const double counted = (pStk ? t.num(pStk) : 0) - (pKor ? t.num(pKor) : 0);
        if (counted > 0) {
            sums.value += counted * (pEk ? t.num(pEk) : 0);
            sums.quantity += counted;
        }
        if (step) step(r);
    }
    t.goTo(1);
    return sums;
}

ReactivateOutcome reactivateBackup(db::Table& backup, const fs::path& dataFolder,
                                   const std::function<void(uint32_t)>& before, std::string* error) {
    const fs::path target = stocktakingFile(dataFolder);
    if (sameFile(backup.path(), target)) return ReactivateOutcome::LiveFile;
    if (!hasStocktakingLayout(backup)) return ReactivateOutcome::NotStocktaking;
    // Without its first order file the next open builds all eight orders over the new records; it
    // goes before the copy, so that the orders can never outlive the records they were built on.
    std::error_code ec;
    const fs::path firstOrder = orderFile(dataFolder, stocktakingOrders()[0]);
    fs::remove(firstOrder, ec);
    if (ec) {
        if (error) *error = firstOrder.string() + ": " + ec.message();
        return ReactivateOutcome::Failed;
    }
    backup.clearFilter();
    backup.setOrder(0);
    const uint32_t expected = backup.recCount();
    uint32_t copied = 0;
    // copyTo writes a temporary file beside the target, syncs it and renames it over the target.
    const bool ran = sequence(
        [&] {
            db::CopyOptions options;
            options.whileCondition = [&] {
                if (before) before(backup.recNo());
                return true;
            };
            backup.goTop();
            copied = backup.copyTo(target, options);
        },
        [&](const ErrorRecord& e) {
            if (error) *error = germanDescription(e);
        });
    backup.goTop();
    if (!ran) return ReactivateOutcome::Failed;
    if (copied != expected) {
        if (error) *error = std::to_string(copied) + " / " + std::to_string(expected);
        return ReactivateOutcome::Failed;
    }
    syncFolder(dataFolder);
    return ReactivateOutcome::Replaced;
}

}  // namespace korvan::stocktake

namespace korvan {

namespace fs = std::filesystem;
namespace st = stocktake;

namespace {

// The backup the viewer shows; the table open may be a copy of it in the current layout.
fs::path& viewedBackup() {
    static fs::path p;
    return p;
}

// A backup in an older layout is shown through a copy in the current layout in a folder of its own
// under the temporary folder; the backup itself is never written. Gone again with the viewer.
struct LayoutCopy {
    fs::path folder;
    ~LayoutCopy() {
        if (folder.empty()) return;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Replaces the backup open in work area 25 by its copy, opened the same way. False when the copy
    // cannot be made (the work area is closed then).
    bool openCopyOf(const fs::path& backup) {
        std::error_code ec;
        folder = fs::temp_directory_path(ec) / ("korvan-backup-" + std::to_string(::getpid()));
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        const fs::path copy = folder / backup.filename();
        bool made = false;
        sequence([&] { made = !ec && st::copyToCurrentLayout(db::area(st::kStocktakingArea), copy); });
        db::close(st::kStocktakingArea);
        bool opened = false;
        if (made)
            sequence([&] {
                opened = db::use(st::kStocktakingArea, copy, st::kBackupAlias, db::Share::Exclusive, true);
            });
        return opened;
    }
};

const Bytes& chooseTitle() {
    static const Bytes t = cp(" Sicherungs-Datei zeigen");
    return t;
}

fs::path liveDataFolder() {
    return st::dataFolder(trim(settings::INVPFAD()));
}

void removeSplash() {
    if (lSplashGone || !oSplash) return;
    controls::DELKEY();
    lSplashGone = true;
    oSplash->destroy();
    oSplash = nullptr;
    controls::DELKEY();
    if (theApp && theApp->hBrowse) theApp->hBrowse->refreshAll();
}

// The buttons of the main window's button bar: the named ones and those listed in abtns (by
// window identity).
std::vector<ui::Window*> mainButtons(DIDAVERO& app) {
    std::vector<ui::Window*> out;
    auto add = [&out](ui::Window* w) {
        if (w && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
    };
    if (app.abtns.isArray())
        for (const Value& v : app.abtns.items())
            if (v.isNumber()) add(ui::Window::find(uint64_t(v.num())));
    for (ui::Window* w : {static_cast<ui::Window*>(app.delbtn), static_cast<ui::Window*>(app.korbtn),
                          static_cast<ui::Window*>(app.picbtn), static_cast<ui::Window*>(app.sumbtn),
                          static_cast<ui::Window*>(app.ortbtn), static_cast<ui::Window*>(app.edibtn),
                          static_cast<ui::Window*>(app.newbtn), static_cast<ui::Window*>(app.f5btn)})
        add(w);
    return out;
}

// The small window that shows the progress of the sums and of the reactivation.
struct ProgressWindow {
    std::unique_ptr<ui::Dialog> dialog;
    ui::Static* text = nullptr;
    ui::Static* caption = nullptr;
    controls::PROGRESSBAR* bar = nullptr;

    ProgressWindow(ui::Dialog* owner, std::string_view title, int height, std::string_view line, uint32_t maximum) {
        const ui::Size size{320, height};
        dialog = controls::openDialog({.owner = owner, .pos = controls::centredIn(owner, size), .size = size, .title = Bytes(title)})
                     .dialog;
        ui::Window* drawing = dialog->drawingArea();
        text = new ui::Static(drawing, {10, 50}, {290, 16});
        text->setCaption(line);
        caption = new ui::Static(drawing, {10, 30}, {290, 16});
        bar = new controls::PROGRESSBAR(drawing, {10, 10}, {290, 16});
        bar->setCurrent(Value(1));
        bar->every = 100;
        bar->setMaximum(double(maximum));
        bar->CREATE();
        dialog->setFocus();
    }
    ~ProgressWindow() {
        if (bar) bar->DESTROY();
        if (dialog) dialog->destroy();
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
};

// The grid of the backup: navigation keys are left to the viewer's loop, which moves it as
// MOVBROW does (Home and End to the first and last record).
class BackupBrowse : public ui::Browse {
public:
    using ui::Browse::Browse;
    void keyboard(int key) override {
        switch (key) {
        case ui::key::Home:
        case ui::key::End:
        case ui::key::PgUp:
        case ui::key::PgDn:
        case ui::key::Up:
        case ui::key::Down: ui::Window::keyboard(key); break;
        default: ui::Browse::keyboard(key); break;
        }
    }
};

db::Table* backupTable() {
    db::Table* t = db::find(st::kStocktakingArea);
    return t && t->alias() == st::kBackupAlias ? t : nullptr;
}

// Moves up to n records and answers how many it moved; running off either end leaves the table on
// the first or last record, never at the end of file, so the grid's rows stay where it thinks.
int skipRecords(db::Table& t, int n) {
    if (n == 0 || t.recCount() == 0) {
        t.skip(0);
        return 0;
    }
    if (t.eof()) t.goBottom();
    const long moved = t.skip(n);
    if (t.eof()) t.goBottom();
    if (t.bof()) t.goTop();
    return int(moved);
}

Value plainNumber(double n, int decimals) {
    return Value(roundHalfAway(n, decimals), decimals);
}

}  // namespace

std::optional<fs::path> READSAVE(ui::Window* oParent) {
    KORVAN_FRAME("READSAVE");
    const fs::path save = st::saveFolder(st::standins::startFolder());
    std::error_code ec;
    if (!fs::is_directory(save, ec)) fs::create_directories(save, ec);
    ui::FileDialogRequest req;
    req.title = chooseTitle();
    req.folder = save.string();
    req.proposedName = "INVENT??.DBF";
    req.masks = {{cp("Didavero-Sicherungen"), {"INVENT*.DBF"}}, {cp("Alle Dateien"), {"*.*"}}};
    const std::optional<std::string> picked = ui::fileOpenDialog(oParent, req);
    if (!picked || picked->empty()) return std::nullopt;
    const fs::path chosen = *picked;
    const Bytes shown = st::backupDisplayName(chosen);
    Bytes text;
    int style = ui::mb::IconQuestion;
    switch (st::checkBackupChoice(chosen, liveDataFolder())) {
    case st::BackupRefusal::None: return chosen;
    case st::BackupRefusal::NotABackup: text = shown + cp(" ist keine Sicherungs-Datei"); break;
    case st::BackupRefusal::LiveFile:
        text = shown + cp(" ist die aktuelle Didavero-Datei und keine Sicherungs-Datei");
        style = ui::mb::IconStop;
        break;
    case st::BackupRefusal::NotStocktaking:
        text = shown + cp(" ist keine Didavero-Datei und kann nicht gezeigt werden");
        style = ui::mb::IconStop;
        break;
    }
    ui::messageBox(oParent, text, chooseTitle(), ui::mb::Ok | style);
    return std::nullopt;
}

Value DIDAVERO::RESAVE() {
    KORVAN_FRAME("DIDAVERO:RESAVE");
    const std::optional<fs::path> chosen = READSAVE(MDIALOG);
    const db::Table* live = db::find(st::kStocktakingArea);
    const uint32_t liveCount = live ? const_cast<db::Table*>(live)->recCount() : 0;
    std::vector<ui::Ref<ui::Window>> hidden;
    for (ui::Window* b : mainButtons(*this))
        if (b->isVisible()) {
            b->hide();
            hidden.emplace_back(b);
        }
    auto showButtons = [&hidden] {
        for (auto& r : hidden)
            if (ui::Window* w = r.get()) w->show();
    };
    if (!chosen) {
        showButtons();
        return {};
    }
    removeSplash();
    if (hBrowse) hBrowse->hide();

    ui::Window* panel = oxbp1 ? oxbp1 : (MDIALOG ? static_cast<ui::Window*>(MDIALOG->drawingArea()) : nullptr);
    ui::Window* buttonBar = pbgrp ? pbgrp : panel;
    auto* bar = panel ? new ui::Static(panel, {0, 23}, {panel->size().width, 20}) : nullptr;
    if (bar) bar->setColorBG(ui::rgb(0, 0, 120));
    if (statsle) statsle->setCaption(cp("  Sicherungs Datei !!"));
    ui::PushButton* backBtn = nullptr;
    ui::PushButton* activateBtn = nullptr;
    if (buttonBar) {
        backBtn = new ui::PushButton(buttonBar, {2, 1}, {108, 20}, cp("zurück ESC"));
        backBtn->postsKey(ui::key::Esc);
        activateBtn = new ui::PushButton(buttonBar, {112, 1}, {108, 20}, cp("Aktivieren F4"));
        activateBtn->postsKey(ui::key::F4);
    }

    const Date fileDate = db::fileDate(*chosen);
    db::select(st::kStocktakingArea);
    // Held exclusively, so no one changes it while it is shown, and read-only, so that not even its
    // header's date changes. A backup held elsewhere, or one that cannot be read after all, is
    // reported below.
    bool opened = false;
    {
        ScopedErrorHandler quiet([](ErrorRecord& e) {
            return e.genCode == gen::Open && e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
        });
        sequence(
            [&] { opened = db::use(st::kStocktakingArea, *chosen, st::kBackupAlias, db::Share::Exclusive, true); });
    }
    const bool heldElsewhere = !opened && db::neterr();
    LayoutCopy layoutCopy;
    if (opened && !st::hasStocktakingLayout(db::area(st::kStocktakingArea))) {
        ScopedErrorHandler quiet([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
        opened = layoutCopy.openCopyOf(*chosen);
    }
    viewedBackup() = *chosen;

    // Every menu but the last one (the help menu) is closed to the user while the backup is shown.
    std::vector<ui::Ref<ui::Window>> disabledMenus;
    ui::MenuBar* menus = frame::APPMENU();
    if (!menus && MDIALOG && MDIALOG->hasMenuBar()) menus = MDIALOG->menuBar();
    if (menus) {
        for (int i = 1; i < menus->count(); ++i)
            if (ui::Menu* m = menus->menu(i); m && m->isEnabled()) {
                m->setEnabled(false);
                disabledMenus.emplace_back(m);
            }
    }

    bool reactivate = false;
    bool closeRequested = false;
    ui::Event closeEvent;
    if (!opened) {
        ui::messageBox(MDIALOG,
                       st::backupDisplayName(*chosen) + cp(" kann nicht geöffnet werden.") + "\r\r" +
                           (heldElsewhere ? cp("Die Datei wird von einem anderen Programm benutzt.")
                                          : cp("Die Datei ist keine lesbare Tabelle.")),
                       chooseTitle(), ui::mb::Ok | ui::mb::IconStop);
    } else {
        // A failure while the backup is shown has been through the error handler when it breaks
        // out here; the main window and the stocktaking file are put back all the same.
        sequence([&] {
            db::Table& sv = db::current();
            if (MDIALOG) {
                MDIALOG->setFocus();
                Bytes shown = st::backupDisplayName(*chosen);
                if (shown.size() >= 4 && shown.compare(shown.size() - 4, 4, ".DBF") == 0)
                    shown.resize(shown.size() - 4);
                MDIALOG->setTitle(cp(" Sicherungs- Datei   ") + shown + cp("  vom ") + dtoc(fileDate) + cp("  mit ") +
                                  std::to_string(sv.recCount()) + cp("  Sätzen"));
            }
            SBROWSE();
            if (rbrowse) rbrowse->show();
            const Value sums = RSUMMS();
            const double value = sums.isArray() && sums.items().size() == 2 ? sums.items()[0].num() : 0;
            const double quantity = sums.isArray() && sums.items().size() == 2 ? sums.items()[1].num() : 0;
            if (bar) {
                auto* q = new ui::Static(bar, {360, 2}, {150, 14}, ui::statictype::Text, ui::textopt::Right);
                q->setColorFG(ui::rgb(255, 255, 255));
                q->setCaption(cp("Artikelmenge: ") + ltrim(str(plainNumber(quantity, 2))));
                auto* v = new ui::Static(bar, {848, 2}, {150, 14}, ui::statictype::Text, ui::textopt::Right);
                v->setColorFG(ui::rgb(255, 255, 255));
                v->setCaption(cp("Warenwert: ") + ltrim(str(plainNumber(value, 2))));
            }
            if (rbrowse) {
                // The sums walked the table: the grid starts again on the first record.
                rbrowse->goTop();
                rbrowse->refreshAll();
                rbrowse->setFocus();
            }

            for (;;) {
                const ui::Event ev = ui::appEvent();
                if (ev.code == ui::event::Close) {
                    // The viewer ends first; the close goes back to the main window, whose quit question
                    // then finds the stocktaking file open again.
                    closeRequested = true;
                    closeEvent = ev;
                    break;
                }
                ui::handleEvent(ev);
                int lastKey = ev.code;
                if (ev.code == ui::event::Keyboard) {
                    if (rbrowse) rbrowse->setFocus();
                    lastKey = ev.key();
                    if (rbrowse) controls::MOVBROW(lastKey, *rbrowse);
                }
                if (lastKey == ui::key::F4) {
                    const int answer = ui::messageBox(
                        MDIALOG,
                        cp("Achtung! Didavero mit ") + std::to_string(liveCount) + cp(" Sätzen bereits vorhanden!") +
                            "\r\r" + cp("wollen die bestehende Didavero wirklich überschreiben?"),
                        cp("Sicherungs Datei reaktivieren:"), ui::mb::YesNo | ui::mb::IconWarning | ui::mb::DefButton2);
                    if (rbrowse) rbrowse->setFocus();
                    if (answer == ui::mb::IdYes) {
                        reactivate = true;
                        break;
                    }
                } else if (lastKey == ui::key::Esc) {
                    break;
                }
            }
        });
    }

    if (bar) bar->destroy();
    if (backBtn) backBtn->destroy();
    if (activateBtn) activateBtn->destroy();
    if (reactivate && backupTable()) {
        db::select(st::kStocktakingArea);
        sequence([&] { SAVAKTIV(); });
    }
    if (rbrowse) {
        rbrowse->destroy();
        rbrowse = nullptr;
    }
    viewedBackup().clear();
    OPEN();
    for (auto& r : disabledMenus)
        if (ui::Window* m = r.get()) m->setEnabled(true);
    if (hBrowse) hBrowse->show();
    showButtons();
    if (closeRequested) ui::postAppEvent(closeEvent.code, closeEvent.mp1, closeEvent.mp2, closeEvent.target());
    return {};
}

Value DIDAVERO::SBROWSE(Value, Value, Value, Value) {
    KORVAN_FRAME("DIDAVERO:SBROWSE");
    ui::Window* parent = oxbp1 ? oxbp1 : (MDIALOG ? static_cast<ui::Window*>(MDIALOG->drawingArea()) : nullptr);
    if (!parent) return {};
    const ui::Size drawing = area ? area->size() : parent->size();
    auto* b = new BackupBrowse(parent, {2, 47}, {drawing.width, drawing.height - 70});
    b->setFontName("8.Arial");
    b->setCursorMode(true);
    auto t = [] { return backupTable(); };
    b->nav.skip = [t](int n) { return t() ? skipRecords(*t(), n) : 0; };
    b->nav.goTop = [t] {
        if (t()) t()->goTop();
    };
    b->nav.goBottom = [t] {
        if (t()) t()->goBottom();
    };
    b->nav.physicalPos = [t] { return t() ? long(t()->recNo()) : 0L; };
    b->nav.logicalPos = [t] { return t() ? long(t()->recNo()) : 0L; };
    b->nav.firstPos = [] { return 1L; };
    b->nav.lastPos = [t] { return t() ? long(t()->recCount()) : 0L; };

    auto field = [t](const char* name) -> Value {
        db::Table* table = t();
        return table && table->fieldPos(name) ? table->get(name) : Value();
    };
    auto text = [field](const char* name) { return trim(field(name).text()); };
    auto price = [field](const char* name) { return val(str(field(name).num(), 10, 2)); };
    struct Col {
        const char* heading;
        int width;
        std::function<Value()> value;
    };
    const std::vector<Col> cols = {
        {" Artikelnummer", 100, [text] { return Value(text("ARTNUM")); }},
        {" Bezeichnung", 262, [text] { return Value(trim(controls::CONV(text("ARTBEZ")))); }},
        {" Vk.Preis", 72, [price] { return price("PREIS"); }},
        {"St", 22,
         [field] {
             return Value(Bytes(field("STINK").isLogical() && field("STINK").logical() ? "B" : "N") +
                          str(field("STSATZ").num(), 1));
         }},
        {"Menge ", 55, [field] { return field("IVSTK"); }},
        {"Korrektur", 55, [field] { return field("IVKOR"); }},
        {"Zählung", 55, [field] { return field("IZAEH"); }},
        {"Zugang", 55, [field] { return field("ZUGA"); }},
        {"Abgang", 55, [field] { return field("ABGA"); }},
        {"W.Gruppe", 66, [field] { return Value(controls::CONV(field("WGRUPP").text())); }},
        {"Bild", 70, [text] { return Value(text("IBILD1")); }},
        {" Lagerort ", 60, [field] { return field("LAORT"); }},
        {" Ek.Preis", 72, [price] { return price("EKPR"); }},
        {"Vj.Abgang", 63, [field] { return field("VJABGA"); }},
        {"Ek.Datum", 63, [field] { return Value(dtoc(field("DATUM").date())); }},
        {"Lieferant", 80, [field] { return field("LIFERANT"); }},
    };
    for (const Col& c : cols) {
        ui::BrowseColumn col;
        col.heading = cp(c.heading);
        col.value = c.value;
        const int n = b->addColumn(std::move(col));
        b->setColumnWidth(n, c.width);
    }
    b->setFrozenLeft(1);
    rbrowse = b;
    return {};
}

Value DIDAVERO::RSUMMS() {
    KORVAN_FRAME("DIDAVERO:RSUMMS");
    db::Table* t = backupTable();
    if (!t) return Value::array({Value(0.0, 2), Value(0.0, 2)});
    ProgressWindow progress(MDIALOG, cp(" Summen Sicherungs-Datei  ..."), 140, cp("Summen werden ermittelt  ....."),
                            t->recCount());
    controls::ProgressCaption captionScope(progress.caption);
    controls::PROGRESSBAR* bar = progress.bar;
    const st::BackupSums sums = st::sumBackup(*t, [bar](uint32_t n) { bar->INCREMENT(double(n)); });
    return Value::array({plainNumber(sums.value, 2), plainNumber(sums.quantity, 2)});
}

Value DIDAVERO::SAVAKTIV() {
    KORVAN_FRAME("DIDAVERO:SAVAKTIV");
    db::Table* t = backupTable();
    if (!t) return Value(false);
    st::ReactivateOutcome outcome = st::ReactivateOutcome::Failed;
    std::string error;
    const Bytes shown = st::backupDisplayName(viewedBackup().empty() ? t->path() : viewedBackup());
    {
        ProgressWindow progress(MDIALOG, cp(" Sicherungs-Datei:"), 110, cp("Sicherungs-Datei wird aktiviert ..."),
                                t->recCount());
        controls::ProgressCaption captionScope(progress.caption);
        controls::PROGRESSBAR* bar = progress.bar;
        outcome = st::reactivateBackup(
            *t, liveDataFolder(), [bar](uint32_t n) { bar->INCREMENT(double(n)); }, &error);
        bar->DESTROY();
        progress.bar = nullptr;
        db::closeAll();
    }
    const Bytes title = cp("Sicherungs Datei reaktivieren:");
    switch (outcome) {
    case st::ReactivateOutcome::Replaced: return Value(true);
    case st::ReactivateOutcome::LiveFile:
        ui::messageBox(MDIALOG, shown + cp(" ist die aktuelle Didavero-Datei und wird nicht kopiert."), title,
                       ui::mb::Ok | ui::mb::IconStop);
        break;
    case st::ReactivateOutcome::NotStocktaking:
        ui::messageBox(MDIALOG, shown + cp(" ist keine Didavero-Datei und wird nicht aktiviert."), title,
                       ui::mb::Ok | ui::mb::IconStop);
        break;
    case st::ReactivateOutcome::Failed:
        ui::messageBox(MDIALOG,
                       shown + cp(" konnte nicht aktiviert werden.") + "\r\r" +
                           cp("Die bestehende Didavero-Datei bleibt unverändert.") +
                           (error.empty() ? Bytes() : "\r" + utf8ToCp850(error)),
                       title, ui::mb::Ok | ui::mb::IconStop);
        break;
    }
    return Value(false);
}

}  // namespace korvan
