#include "domain/exchange/stagedstocktaking.h"

#include <cerrno>
#include <vector>

#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/filenaming.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"

namespace korvan::domain::exchange {

namespace {

uint64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto n = fs::file_size(file, ec);
    return ec ? 0 : uint64_t(n);
}

// Replaces every occurrence of a path in a text by another one (both as the text writes them).
void replaceAll(Bytes& text, const fs::path& from, const fs::path& to) {
    const Bytes a = utf8ToCp850(from.u8string()), b = utf8ToCp850(to.u8string());
    for (size_t at = 0; (at = text.find(a, at)) != Bytes::npos; at += b.size()) text.replace(at, a.size(), b);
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
    const auto& defs = stocktake::stocktakingOrders();
    for (size_t i = 0; i < defs.size(); ++i) orderFiles_[i] = stocktake::orderFile(dataFolder, defs[i]);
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
    for (size_t i = 0; status && i < orderFiles_.size(); ++i) {
        const FileStep::Staged index = step_.stageIndex(orderFiles_[i]);
        status = index.status;
        orderTemps_[i] = index.temporary;
    }
    if (!status) {
        status = named(std::move(status));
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
            status = namingTarget(copyFile(file_, temporary_,
                                           [&](uint64_t n, uint64_t) {
                                               if (copying) copying(copied + n, total);
                                           })
                                      .status,
                                  temporary_, file_);
            copied += sizeOf(temporary_);
        } else {
            status = quietly([&] { db::Table::create(temporary_, stocktake::stocktakingFields()); });
        }
        for (size_t i = 0; status && orders_ == Orders::Kept && i < orderFiles_.size(); ++i) {
            status = namingTarget(copyFile(orderFiles_[i], orderTemps_[i],
                                           [&](uint64_t n, uint64_t) {
                                               if (copying) copying(copied + n, total);
                                           })
                                      .status,
                                  orderTemps_[i], orderFiles_[i]);
            copied += sizeOf(orderTemps_[i]);
        }
    }
    if (status) {
        db::Opened opened = db::openAlone(temporary_, db::Share::Private, false, stocktake::kStocktakingAlias);
        table_ = std::move(opened.table);
        status = std::move(opened.status);
    }
    if (status && orders_ == Orders::Kept) {
        for (size_t i = 0; status && i < orderTemps_.size(); ++i) {
            db::NtxOrder::Opened order = db::NtxOrder::tryOpen(*table_, orderTemps_[i]);
            if (order.order) table_->addOrder(std::move(order.order));
            else status = std::move(order.status);
        }
        if (status)
            status = quietly([&] {
                table_->setOrder(1);
                table_->goTop();
            });
    }
    if (!status) {
        status = named(std::move(status));
        abandon();
    }
    return status;
}

Status StagedStocktaking::commit(const std::function<void()>& moving) {
    if (!table_) return Status::error(Status::Code::Failed, cp(u8"Der Import ist nicht begonnen."));
    Status status = quietly([&] {
        if (orders_ == Orders::Built) {
            table_->commit();
            stocktake::OrderBuildProgress progress;
            if (moving)
                progress.record = [&](int, uint32_t recno, uint32_t) {
                    if (recno % 4096 == 0) moving();
                };
            // A build that fails raises its error: the step ends there.
            stocktake::buildStocktakingOrders(*table_, orderTemps_, progress);
        }
        table_->commit();
        table_.reset();
    });
    if (!status) {
        status = named(std::move(status));
        abandon();
        reopen();
        return status;
    }
    // The stocktaking file is this program's alone: nothing of it is open while the files move.
    quietly([] { db::close(stocktake::kStocktakingArea); });
    Status swapped = step_.commit();
    reopen();
    return swapped ? swapped : named(std::move(swapped));
}

void StagedStocktaking::abandon() {
    if (table_) quietly([&] { table_.reset(); });
    step_.abandon();
}

void StagedStocktaking::reopen() {
    if (!db::used(stocktake::kStocktakingArea)) stocktake::openStocktaking(dataFolder_, false, false);
    reopened_ = db::used(stocktake::kStocktakingArea);
}

Status StagedStocktaking::named(Status status) const {
    std::vector<std::pair<fs::path, fs::path>> names{{temporary_, file_}};
    for (size_t i = 0; i < orderTemps_.size(); ++i) names.emplace_back(orderTemps_[i], orderFiles_[i]);
    if (status.failure) {
        ErrorRecord e = *status.failure;
        for (const auto& [temporary, target] : names) {
            const std::string t = temporary.string();
            // An order build writes its file under a name of its own beside the one it was given.
            if (!t.empty() && e.fileName.rfind(t, 0) == 0) {
                e.fileName = target.string();
                break;
            }
        }
        const Status::Code code = status.code;
        status = Status::of(e);
        status.code = code;
        return status;
    }
    for (const auto& [temporary, target] : names)
        if (!temporary.empty()) replaceAll(status.text, temporary, target);
    return status;
}

Bytes unchangedImportText(const Bytes& why) {
    Bytes reason = why;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    return cp(u8"Der Import wurde abgebrochen:") + "\r\r" + reason + ".\r\r" +
           cp(u8"Es wurde nichts importiert, die Didavero-Datei ist unverändert.");
}

}  // namespace korvan::domain::exchange
