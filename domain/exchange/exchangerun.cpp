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
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"

namespace korvan::exchange {

namespace st = stocktake;

namespace {

// Why the file cannot be opened for reading (empty: it can). The file may have gone or changed its
// rights since the user chose it.
std::u8string unreadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileReason(file, errno);
    ::close(fd);
    return {};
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
    if (!written.ok) {
        run.outcome = ExportOutcome::NotWritten;
        run.message = cp(u8"Die Export-Datei konnte nicht geschrieben werden:") + "\r\r" + written.message;
        return run;
    }
    run.bytes = written.bytes;
    const std::optional<fs::path> target = hooks.target ? hooks.target(run.bytes) : std::nullopt;
    if (!target) {
        run.outcome = ExportOutcome::NoTarget;
        return run;
    }
    run.target = *target;
    std::u8string error;
    if (!copyChecked(run.file, run.target, 64 * 1024, {}, &error)) {
        run.outcome = ExportOutcome::NotCopied;
        run.message = cp(u8"Die Export-Datei konnte nicht nach ") + utf8ToCp850(run.target.u8string()) +
                      cp(u8" kopiert werden:") + "\r\r" + utf8ToCp850(error);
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
    db::select(st::kStocktakingArea);
    // A file without an export key (its first field blank) has no header record to find.
    if (!isEmptyText(p.header.key)) p.earlier = earlierImport(db::area(st::kStocktakingArea), p.header.key);
    return p;
}

ExchangeImport importIntoStocktaking(const fs::path& file, bool newStocktaking, const fs::path& startFolder,
                                     const fs::path& dataFolder, const ExchangeImportHooks& hooks,
                                     const std::function<Moment()>& clock) {
    ExchangeImport run;
    if (const std::u8string why = unreadable(file); !why.empty()) {
        run.message = cp(u8"Die Import-Datei konnte nicht gelesen werden:") + "\r\r" + utf8ToCp850(why);
        return run;
    }
    const Bytes notText = cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                          cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert.");
    // A new stocktaking empties the file before the reading: a file the reading would refuse is
    // refused before that. Otherwise the reading looks at it itself.
    if (newStocktaking) {
        if (const std::optional<os::TextKind> kind = os::textFileKind(file); kind && !kind->text) {
            run.message = notText;
            return run;
        }
        // A new stocktaking from the file: the old one becomes the newest backup generation first,
        // and without that backup nothing is removed.
        Bytes error;
        const bool anew = startAnew(startFolder, dataFolder, &error, hooks.copying);
        if (hooks.backupEnded) hooks.backupEnded();
        if (!anew) {
            run.outcome = ImportOutcome::NotAnew;
            run.message = error;
            return run;
        }
    }
    db::select(st::kStocktakingArea);
    db::Table& iv = db::area(st::kStocktakingArea);
    run.read = importExchangeFile(iv, file, newStocktaking, clock(), hooks.reading);
    run.records = iv.recCount();
    if (run.read.notText) {
        run.message = notText;
        return run;
    }
    if (run.read.failure) {
        run.outcome = ImportOutcome::Broken;
        run.message = stocktake::brokenImportText(*run.read.failure, run.read.asBefore);
        return run;
    }
    if (run.read.failed) {
        run.outcome = ImportOutcome::Cut;
        run.message = cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                      cp(u8" konnte nicht vollständig gelesen werden.\r\rDie Datensätze bis dahin sind importiert, "
                         u8"die Datei ist nicht als importiert markiert.");
        return run;
    }
    std::u8string why;
    run.marked = writeMark(file, clock().date, &why);
    if (!run.marked) {
        run.markMessage = cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als importiert markiert werden:");
        run.markMessage += "\r\r" + utf8ToCp850(why);
    }
    run.outcome = ImportOutcome::Imported;
    return run;
}

void settleAfterExchange() {
    for (int a = 1; a <= 255; ++a)
        if (db::Table* t = db::find(a)) t->commit();
    if (!db::used(st::kStocktakingArea)) return;
    db::select(st::kStocktakingArea);
    db::current().setOrder(1);
    db::current().goTop();
}

}  // namespace korvan::exchange
