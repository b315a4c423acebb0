#include "domain/exchange/stagedstocktaking.h"

#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

namespace {

uint64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? 0 : uint64_t(n);
}

}  // namespace

Status StagedStocktaking::begin(const fs::path& startFolder, const fs::path& dataFolder, FileStep::Kind kind,
                                Start start, Orders orders,
                                const std::function<void(uint64_t copied, uint64_t size)>& copying) {
    Status status = prepare(startFolder, dataFolder, kind);
    return status ? build(start, orders, copying) : status;
}

Status StagedStocktaking::prepare(const fs::path& startFolder, const fs::path& dataFolder, FileStep::Kind kind) {
    abandon();
    dataFolder_ = dataFolder;
    file_ = stocktake::stocktakingFile(dataFolder);
    reopened_ = false;
    // What the open file holds reaches its file first: the step copies it, or keeps it as it is
    // under a second name.
    if (db::Table* open = db::find(stocktake::kStocktakingArea))
        if (Status committed = quietly([open] { open->commit(); }); !committed) return committed;

    Status status = step_.begin(startFolder, kind);
    if (status) {
        const FileStep::Staged main = step_.stage(file_);
        status = main.status;
        temporary_ = main.temporary;
    }
    if (status) status = stocktake::stageStocktakingOrders(step_, dataFolder, orderFiles_, orderTemps_);
    if (!status) {
        status = step_.named(std::move(status));
        abandon();
    }
    return status;
}

Status StagedStocktaking::build(Start start, Orders orders,
                                const std::function<void(uint64_t copied, uint64_t size)>& copying) {
    orders_ = start == Start::Empty ? Orders::Built : orders;
    Status status;
    {
        uint64_t copied = 0, total = 0;
        if (start == Start::Copy) total += sizeOf(file_);
        if (orders_ == Orders::Kept)
            for (const fs::path& f : orderFiles_) total += sizeOf(f);
        if (start == Start::Copy) {
            // A failure names the temporary: step_.named below tells it by the stocktaking file.
            status = copyFile(file_, temporary_, [&](uint64_t n, uint64_t) {
                         if (copying) copying(copied + n, total);
                     }).status;
            copied += sizeOf(temporary_);
        } else {
            status = quietly([&] { db::Table::create(temporary_, stocktake::stocktakingFields()); });
        }
        for (size_t i = 0; status && orders_ == Orders::Kept && i < orderFiles_.size(); ++i) {
            status = copyFile(orderFiles_[i], orderTemps_[i], [&](uint64_t n, uint64_t) {
                         if (copying) copying(copied + n, total);
                     }).status;
            copied += sizeOf(orderTemps_[i]);
        }
    }
    // The copies go to the disk while the import reads into them, which changes them in a few places.
    if (status && start == Start::Copy) {
        step_.writeAhead(temporary_);
        for (size_t i = 0; orders_ == Orders::Kept && i < orderTemps_.size(); ++i) step_.writeAhead(orderTemps_[i]);
    }
    if (status) {
        db::Opened opened = db::openAlone(temporary_, db::Share::Private, false, stocktake::kStocktakingAlias);
        table_ = std::move(opened.table);
        status = std::move(opened.status);
    }
    if (status && orders_ == Orders::Kept) status = stocktake::attachStagedOrders(*table_, orderTemps_);
    if (!status) {
        status = step_.named(std::move(status));
        abandon();
    }
    return status;
}

Status StagedStocktaking::commit(const std::function<void()>& moving) {
    if (!table_) return Status::error(Status::Code::Failed, cp(u8"Der Import ist nicht begonnen."));
    Status status;
    if (orders_ == Orders::Built) {
        status = quietly([&] { table_->commit(); });
        stocktake::OrderBuildProgress progress;
        if (moving)
            progress.record = [&](int, uint32_t recno, uint32_t) {
                if (recno % 4096 == 0) moving();
            };
        // A build that fails ends the step there.
        if (status) status = stocktake::buildStagedOrders(*table_, orderTemps_, progress);
    }
    if (status) status = stocktake::closeStagedTable(table_);
    if (!status) {
        status = step_.named(std::move(status));
        abandon();
        reopen();
        return status;
    }
    // The stocktaking file is this program's alone: nothing of it is open while the files move.
    // The step replaces the file it closes: a close that fails loses nothing the step keeps.
    static_cast<void>(quietly([] { db::close(stocktake::kStocktakingArea); }));
    Status swapped = step_.commit();
    reopen();
    return swapped ? swapped : step_.named(std::move(swapped));
}

void StagedStocktaking::abandon() {
    // The staged file goes with the step after a failure already told.
    if (table_) static_cast<void>(quietly([&] { table_.reset(); }));
    step_.abandon();
}

void StagedStocktaking::reopen() {
    if (!db::used(stocktake::kStocktakingArea)) stocktake::openStocktaking(dataFolder_, false, false);
    reopened_ = db::used(stocktake::kStocktakingArea);
}

Bytes unchangedImportText(const Bytes& why) {
    Bytes reason = why;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return cp(u8"Der Import wurde abgebrochen:") + "\r\r" + reason + ".\r\r" +
           cp(u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert.");
}

}  // namespace korvan::domain::exchange
