/*
 * Carries out the pieces every whole-file step shares: a copy's failure told as a Status, a second
 * name for a file by hard link or copy, a file's date set to now, a temporary table opened
 * privately, and the staging, building and attaching of the eight order files. stageOrders runs
 * the order path in a fixed order. stageStocktakingOrders fills the real names and their
 * temporaries, buildStagedOrders lets the table's orders go and builds into the temporaries,
 * attachStagedOrders reopens them from their files, and the step names any failure by the order
 * file. finishNewTable then commits and closes the table, or drops it when the orders failed.
 */
#include "domain/stocktake/wholestep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/filenaming.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

Status copyStatus(const FileCopy& copy) {
    if (copy) return Status::okay();
    // A failed copy that carries no record of its own is still a failure, told with no file and
    // EIO as the reason.
    if (!copy.status.failure) return fileFailure(fs::path(), EIO);
    // The copy's own record says which side failed and in which call.
    const ErrorRecord& e = *copy.status.failure;
    return fileFailure(fs::path(e.fileName), e.osCode, e.genCode, e.operation);
}

Status secondName(const fs::path& file, const fs::path& to) {
    if (::link(file.c_str(), to.c_str()) == 0) return Status::okay();
    const int err = errno;
    // Only the errors saying the folder cannot hold a link fall back to a copy; any other link
    // failure, such as an existing target, is told against the new name.
    if (err != EXDEV && err != EPERM && err != EMLINK && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS)
        return fileFailure(to, err, gen::Create, "LINK");
    return copyStatus(copyFile(file, to));
}

// A null times array sets both the access and the change time to now; a failure is ignored.
void touch(const fs::path& file) { ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }

db::Opened openTemporary(const fs::path& file) {
    db::Opened opened;
    // A failure inside the open comes back as the Status of quietly and is answered with no table
    // and that reason.
    if (Status s = quietly([&] { opened = db::openAlone(file, db::Share::Private, false, kStocktakingAlias); }); !s)
        return {nullptr, std::move(s)};
    return opened;
}

Status stageStocktakingOrders(FileStep& step, const fs::path& folder, OrderFiles& files, OrderFiles& temporaries,
                              OrdersStaged how) {
    // Every name is filled before any staging, so files is complete even when a later stage fails.
    for (size_t i = 0; i < files.size(); ++i) files[i] = orderFile(folder, stocktakingOrders()[i]);
    for (size_t i = 0; i < files.size(); ++i) {
        const FileStep::Staged staged =
            i == 0 && how == OrdersStaged::FirstAsMain ? step.stage(files[i]) : step.stageIndex(files[i]);
        if (!staged) return staged.status;
        temporaries[i] = staged.temporary;
    }
    return Status::okay();
}

Status attachStagedOrders(db::Table& table, const OrderFiles& temporaries) {
    std::vector<db::OrderPtr> opened;
    for (const fs::path& file : temporaries) {
        db::NtxOrder::Opened order;
        // Every file is opened before any is added, so a failure leaves the table's order list
        // untouched; a throw in tryOpen and a failed Status of the open both stop here.
        Status status = quietly([&] { order = db::NtxOrder::tryOpen(table, file); });
        if (status) status = std::move(order.status);
        if (!status) return status;
        opened.push_back(std::move(order.order));
    }
    return quietly([&] {
        for (auto& o : opened) table.addOrder(std::move(o));
        // Order 1 current and the first record, as an open of the file leaves the table.
        table.setOrder(1);
        table.goTop();
    });
}

Status buildStagedOrders(db::Table& table, const OrderFiles& temporaries, const OrderBuildProgress& progress) {
    std::vector<db::OrderPtr> built;
    Status status = quietly([&] {
        table.clearOrders();
        built = buildStocktakingOrders(table, temporaries, progress);
    });
    if (!status) return status;
    // A nullptr element is an order whose build failed (its error already went to the handler); it
    // is told as EIO on its temporary.
    for (size_t i = 0; i < built.size(); ++i)
        if (!built[i]) return fileFailure(temporaries[i], EIO);
    // Fewer results than files, none of them null, is still a failure, named by the folder the
    // temporaries lie in.
    if (built.size() != temporaries.size()) return fileFailure(temporaries.front().parent_path(), EIO);
    return status;
}

Status stageOrders(FileStep& step, db::Table& table, const fs::path& folder, const OrderBuildProgress& progress) {
    OrderFiles files, temporaries;
    if (Status staged = stageStocktakingOrders(step, folder, files, temporaries); !staged) return staged;
    Status status = buildStagedOrders(table, temporaries, progress);
    // Attached as an open finds them, from their files.
    if (status) status = attachStagedOrders(table, temporaries);
    // A failure names the order file, not its temporary.
    return step.named(std::move(status));
}

Status finishNewTable(FileStep& step, std::unique_ptr<db::Table>& table, const fs::path& folder,
                      const OrderBuildProgress& progress) {
    Status s = stageOrders(step, *table, folder, progress);
    // The table is committed only after its orders were built and attached; otherwise it is
    // dropped uncommitted and the staging failure is answered, not one of the drop.
    if (s) return closeStagedTable(table);
    (void)quietly([&] { table.reset(); });
    return s;
}

Status closeStagedTable(std::unique_ptr<db::Table>& table) {
    const Status s = quietly([&] { table->commit(); });
    const Status closed = quietly([&] { table.reset(); });
    // The close is tried either way; a failed write wins over a failed close.
    return s ? closed : s;
}

// The engine's own first name for the copy becomes a scratch file of the step, so a copy cut off
// leaves nothing behind.
Status noteTableCopy(FileStep& step, const fs::path& temporary) { return step.scratchNamed(tableCopyName(temporary)); }

}  // namespace korvan::domain::stocktake
