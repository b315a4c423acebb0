#include "domain/exchange/exchangerun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "domain/exchange/stagedstocktaking.h"
#include "domain/exchange/wholefile.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/filestep.h"
#include "platform/core/text.h"
#include "platform/os/textfile.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

namespace st = stocktake;

namespace {

// Why the file cannot be opened for reading (ok: it can). The file may have gone or changed its
// rights since the user chose it.
Status unreadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Status s = fileFailure(file, errno, gen::Open, "OPEN");
        s.text = cp(u8"Die Import-Datei konnte nicht gelesen werden:") + "\r\r" + s.text;
        return s;
    }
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

namespace {

// A file made anew under a name nothing holds, with the bytes given, not flushed (the step's commit
// does that), with the rights of the file it is to replace (when that is there). A failure names
// that file.
Status writeNew(const fs::path& file, const Bytes& bytes, const fs::path& replacing) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fileFailure(replacing, errno);
    struct stat old {};
    if (::stat(replacing.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    int failed = 0;
    for (size_t done = 0; done < bytes.size() && !failed;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed = n < 0 ? errno : ENOSPC;
        else done += size_t(n);
    }
    if (::close(fd) != 0 && !failed) failed = errno;
    return failed ? fileFailure(replacing, failed) : Status::okay();
}

// The import's mark staged in its step, so that it takes its place with the stocktaking file: a
// kill leaves the import with its mark or neither. The mark is staged first (its line names the
// exchange folder, so that a record cut after the next line still holds together), then written
// under a scratch name of the step, which becomes the staged file only when it is complete.
struct StagedMark {
    bool staged = false;
    Status mark;  // not ok: the folder of the imported file refuses the mark; the import goes on without it
    Status step;  // not ok: the step's record could not be written; the import cannot go on
    // The mark was staged but its bytes could not be written: the step cannot commit without
    // them, so the import is made again without the mark.
    bool lost = false;
};

StagedMark stageMark(FileStep& step, const fs::path& importedFile, Date when) {
    StagedMark r;
    const Mark m = markAfterImport(importedFile, when);
    if (!m.status) {
        r.mark = m.status;
        return r;
    }
    const FileStep::Staged mark = step.stage(m.file);
    if (!mark) {
        r.step = mark.status;
        return r;
    }
    const FileStep::Staged scratch = step.scratch(m.file);
    if (!scratch) {
        r.step = scratch.status;
        return r;
    }
    if (Status written = writeNew(scratch.temporary, m.bytes, m.file); !written) {
        r.mark = std::move(written);
        r.lost = true;
        return r;
    }
    if (::rename(scratch.temporary.c_str(), mark.temporary.c_str()) != 0) {
        r.step = fileFailure(m.file, errno);
        return r;
    }
    r.staged = true;
    return r;
}

// What the user reads when a new stocktaking from the file could not keep the old one as its backup.
Status notSaved(const Status& why) {
    return Status::error(Status::Code::Failed, cp(u8"Die Sicherung der Didavero-Datei konnte nicht erstellt werden.") +
                                                   "\r\r" + cp(u8"Die vorhandenen Daten bleiben unverändert.") +
                                                   (why.text.empty() ? Bytes() : "\r" + why.text));
}

}  // namespace

namespace {

// The import, with the mark beside the file (withMark) or without it. lostMark (with the mark):
// the mark was staged but could not be written; nothing was imported then.
ExchangeImport importOnce(const fs::path& file, bool newStocktaking, const fs::path& startFolder,
                          const fs::path& dataFolder, const ExchangeImportHooks& hooks,
                          const std::function<Moment()>& clock, bool withMark, Status* lostMark) {
    ExchangeImport run;
    if (Status why = unreadable(file); !why) {
        run.status = std::move(why);
        return run;
    }
    // A file the reading would refuse is refused before anything is copied or saved.
    if (const std::optional<os::TextKind> kind = os::textFileKind(file); kind && !kind->text) {
        run.read.notText = true;
        run.status =
            Status::error(Status::Code::Refused, cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                                                     cp(u8" ist keine Textdatei.\r\rEs wurde nichts importiert."));
        return run;
    }
    // The import is built in a file of its own beside the stocktaking file, which it replaces once
    // it is complete: a new stocktaking in an empty file, an import into a file that holds records
    // in a copy of it with its orders, one into a file without records in a copy whose orders are
    // built at the end. For a new stocktaking the old file becomes the newest backup generation in
    // the same step (under a second name: it is not copied); without that backup the import does
    // not begin.
    uint32_t held = 0;
    // A file that cannot be read here counts as one without records: its copy is staged all the
    // same (and tells a failed read), only its orders are built anew at the end.
    if (db::Table* open = st::stocktaking()) static_cast<void>(quietly([&] { held = open->recCount(); }));
    const bool empty = newStocktaking || held == 0;
    StagedStocktaking staged;
    const KeptFilter filter = KeptFilter::of(st::stocktaking());
    Status status = staged.prepare(startFolder, dataFolder, FileStep::Kind::Import);
    fs::path newest;
    if (newStocktaking) {
        if (status) status = st::stageGenerations(staged.step(), startFolder, dataFolder, &newest);
        // The bar that follows the backup shows it made.
        if (status && hooks.copying && !newest.empty()) {
            std::error_code ec;
            const uint64_t size = fs::file_size(staged.file(), ec);
            if (!ec) hooks.copying(size, size);
        }
        if (hooks.backupEnded) hooks.backupEnded();
        if (!status) {
            staged.abandon();
            if (!db::used(st::kStocktakingArea)) st::openStocktaking(dataFolder, false, false);
            run.outcome = ImportOutcome::NotAnew;
            run.status = notSaved(status);
            run.records = st::stocktaking() ? st::stocktaking()->recCount() : 0;
            return run;
        }
    }
    if (status)
        status =
            staged.build(newStocktaking ? StagedStocktaking::Start::Empty : StagedStocktaking::Start::Copy,
                         empty ? StagedStocktaking::Orders::Built : StagedStocktaking::Orders::Kept, hooks.staging);
    uint32_t lastLine = 1;
    if (status) {
        ImportHooks reading = hooks.reading;
        reading.line = [&](uint32_t line) {
            lastLine = line;
            if (hooks.reading.line) hooks.reading.line(line);
        };
        // The file was found to be text above.
        run.read = importExchangeText(staged.table(), file, newStocktaking, clock(), reading);
        status = staged.step().named(run.read.status);
    }
    // A file that could not be read to its end (or, gone since it was looked at, not at all) takes
    // nothing in.
    const bool whole = run.read.opened && !run.read.failed;
    // The mark beside the file goes with the import, dated when the reading ended.
    StagedMark mark;
    if (status && whole && withMark) {
        mark = stageMark(staged.step(), file, clock().date);
        status = mark.step;
        if (mark.lost) {
            staged.abandon();
            if (!db::used(st::kStocktakingArea)) st::openStocktaking(dataFolder, false, false);
            *lostMark = mark.mark;
            return run;
        }
    }
    if (status && whole) {
        // The orders of an import into an empty file are built now, the progress on the last line.
        status = staged.commit([&] {
            if (hooks.reading.line) hooks.reading.line(lastLine);
        });
        if (status) run.outcome = ImportOutcome::Imported;
        // The backup generation is the old file itself: it is dated by the backup.
        if (status && !newest.empty()) st::touch(newest);
    } else {
        staged.abandon();
        if (!db::used(st::kStocktakingArea)) st::openStocktaking(dataFolder, false, false);
    }
    if (db::Table* t = st::stocktaking()) {
        filter.setOn(*t);
        run.records = t->recCount();
    }
    if (!status) {
        run.outcome = ImportOutcome::Broken;
        run.status = status;
        run.status.text = unchangedImportText(status.text);
        return run;
    }
    if (!whole) {
        run.outcome = ImportOutcome::Cut;
        run.status =
            Status::error(Status::Code::Failed, cp(u8"Die Import-Datei ") + utf8ToCp850(file.u8string()) +
                                                    cp(u8" konnte nicht vollständig gelesen werden.\r\rEs wurde nichts "
                                                       u8"importiert, die Didavero-Datei ist unverändert."));
        return run;
    }
    // The stocktaking file holds the import with its header record now, by which a second import
    // of the file is told also where the mark could not be written.
    run.marked = mark.staged;
    if (!mark.staged && withMark)
        run.status = told(mark.mark, cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als importiert "
                                        u8"markiert werden:"));
    return run;
}

}  // namespace

ExchangeImport importIntoStocktaking(const fs::path& file, bool newStocktaking, const fs::path& startFolder,
                                     const fs::path& dataFolder, const ExchangeImportHooks& hooks,
                                     const std::function<Moment()>& clock) {
    Status lostMark;
    ExchangeImport run = importOnce(file, newStocktaking, startFolder, dataFolder, hooks, clock, true, &lostMark);
    if (lostMark) return run;
    // The folder of the file refused the mark's bytes after the mark was staged: the import is
    // made again, without the mark, and says so.
    run = importOnce(file, newStocktaking, startFolder, dataFolder, hooks, clock, false, nullptr);
    if (run.outcome == ImportOutcome::Imported && run.status)
        run.status = told(lostMark, cp(u8"Die Daten wurden importiert, die Datei konnte aber nicht als importiert "
                                       u8"markiert werden:"));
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
    // What the main window shows after the import; the import's outcome is told apart from it, and
    // a file that cannot be read here shows what was read of it.
    static_cast<void>(quietly([&] {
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
    }));
    return shown;
}

}  // namespace korvan::domain::exchange
