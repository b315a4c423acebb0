#include "domain/exchange/exchangerun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/text.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::domain::exchange {

namespace st = stocktake;

namespace {

// Why the file cannot be opened for reading (ok: it can). The file may have gone or changed its
// rights since the user chose it.
Status unreadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::error(errno == ENOENT ? Status::Code::NotFound : Status::Code::Failed,
                             cp(u8"Die Import-Datei konnte nicht gelesen werden:") + "\r\r" +
                                 utf8ToCp850(fileReason(file, errno)));
    ::close(fd);
    return Status::okay();
}

// A status whose text is said first: "<prefix>\r\r<the status's text>".
Status told(Status status, const Bytes& prefix) {
    status.text = prefix + "\r\r" + status.text;
    return status;
}

}  // namespace

ExportRun exportStocktaking(db::Table& iv, const fs::path& startFolder, bool onlyWithStock, std::string_view station,
                            const Moment& when, const ExportRunHooks& hooks) {
    ExportRun run;
    if (iv.recCount() == 0) return run;
    const fs::path temp = st::folderFile(startFolder, u8"TEMP");
    std::error_code ec;
    fs::create_directories(temp, ec);  // a folder that cannot be made fails the write below
    if (hooks.writing) hooks.writing(temp);
    run.file = temp / kExchangeFile;
    const ExportResult written = writeExchangeFile(iv, run.file, onlyWithStock, station, when, {hooks.record});
    if (!written.status) {
        run.outcome = ExportOutcome::NotWritten;
        run.status = told(written.status, cp(u8"Die Export-Datei konnte nicht geschrieben werden:"));
        return run;
    }
    run.bytes = written.bytes;
    const std::optional<fs::path> target = hooks.target ? hooks.target(run.bytes) : std::nullopt;
    if (!target) {
        run.outcome = ExportOutcome::NoTarget;
        return run;
    }
    run.target = *target;
    if (const Status copied = copyChecked(run.file, run.target, 64 * 1024); !copied) {
        run.outcome = ExportOutcome::NotCopied;
        run.status = told(copied, cp(u8"Die Export-Datei konnte nicht nach ") + utf8ToCp850(run.target.u8string()) +
                                      cp(u8" kopiert werden:"));
        return run;
    }
    run.outcome = ExportOutcome::Exported;
    return run;
}

std::optional<ImportPreview> previewImport(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    ImportPreview p;
    p.size = fs::file_size(file, ec);
    p.header = readHeader(file).value_or(Header{});
    if (!db::used(st::kStocktakingArea)) return p;
    db::select(st::kStocktakingArea);
    // A file without an export key (its first field blank) has no header record to find.
    if (!isEmptyText(p.header.key)) p.earlier = earlierImport(db::area(st::kStocktakingArea), p.header.key);
    return p;
}

ExchangeImport importIntoStocktaking(const fs::path& file, bool newStocktaking, const fs::path& startFolder,
                                     const fs::path& dataFolder, const ExchangeImportHooks& hooks,
                                     const std::function<Moment()>& clock) {
    ExchangeImport run;
    if (Status why = unreadable(file); !why) {
        run.status = std::move(why);
        return run;
    }
    const Status notText =
        Status::error(Status::Code::Refused, cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                                                 cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert."));
    // A new stocktaking empties the file before the reading: a file the reading would refuse is
    // refused before that. Otherwise the reading looks at it itself.
    if (newStocktaking) {
        if (const std::optional<os::TextKind> kind = os::textFileKind(file); kind && !kind->text) {
            run.status = notText;
            return run;
        }
        // A new stocktaking from the file: the old one becomes the newest backup generation first,
        // and without that backup nothing is removed.
        Status anew = startAnew(startFolder, dataFolder, hooks.copying);
        if (hooks.backupEnded) hooks.backupEnded();
        if (!anew) {
            run.outcome = ImportOutcome::NotAnew;
            run.status = std::move(anew);
            return run;
        }
    }
    db::select(st::kStocktakingArea);
    db::Table& iv = db::area(st::kStocktakingArea);
    run.read = importExchangeFile(iv, file, newStocktaking, clock(), hooks.reading);
    run.records = iv.recCount();
    if (run.read.notText) {
        run.status = notText;
        return run;
    }
    if (!run.read.status) {
        run.outcome = ImportOutcome::Broken;
        run.status = run.read.status;
        run.status.text = stocktake::brokenImportText(*run.read.status.failure, run.read.asBefore);
        return run;
    }
    if (run.read.failed) {
        run.outcome = ImportOutcome::Cut;
        run.status = Status::error(
            Status::Code::Failed,
            cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                cp(u8" konnte nicht vollständig gelesen werden.\r\rDie Datensätze bis dahin sind importiert, "
                   u8"die Datei ist nicht als importiert markiert."));
        return run;
    }
    const Status marked = writeMark(file, clock().date);
    run.marked = marked.ok();
    if (!marked)
        run.status = told(marked, cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als importiert "
                                     u8"markiert werden:"));
    run.outcome = ImportOutcome::Imported;
    return run;
}

Status settleAfterExchange() {
    Status settled;
    for (int a = 1; a <= 255; ++a)
        if (db::Table* t = db::find(a))
            if (Status committed = quietly([t] { t->commit(); }); !committed && settled) settled = std::move(committed);
    if (!db::used(st::kStocktakingArea)) return settled;
    const Status placed = quietly([] {
        db::select(st::kStocktakingArea);
        db::current().setOrder(1);
        db::current().goTop();
    });
    return settled ? placed : settled;
}

std::optional<ShownAgain> showStocktakingAgain(std::optional<uint32_t> recno, bool refilter) {
    if (!db::used(st::kStocktakingArea)) return std::nullopt;
    ShownAgain shown;
    quietly([&] {
        db::select(st::kStocktakingArea);
        db::Table& t = db::current();
        shown.records = t.recCount();
        if (refilter)
            st::applySupplierFilter(t, st::supplierFilterNumber(settings::INVAFILTER(), settings::INVCFILTER()));
        shown.filtered = t.hasFilter();
        if (shown.filtered) shown.visible = t.count();
        if (!recno) return;
        t.setOrder(1);
        t.goTo(*recno);
        if (t.eof()) t.goTop();
    });
    return shown;
}

}  // namespace korvan::domain::exchange
