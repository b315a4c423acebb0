#include "domain/stocktake/backups.h"

#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/path.h"
#include "domain/stocktake/stocktakefile.h"

namespace korvan::stocktake {

fs::path saveFolder(const fs::path& folder) {
    return folderFile(folder, u8"INVSAVE");
}

namespace {

bool makeFolder(const fs::path& folder, std::u8string* error) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        if (error) *error = folder.u8string() + u8": " + germanReason(ec.value());
        return false;
    }
    return true;
}

std::u8string generation(int i) {
    return u8"INVENT0" + utf8Of(std::to_string(i)) + u8".DBF";
}

}  // namespace

bool FILRENA(const fs::path& startFolder, const fs::path& dataFolder, std::u8string* error,
             const std::function<void(uint64_t copied, uint64_t size)>& copying) {
    const fs::path save = saveFolder(startFolder);
    if (!makeFolder(save, error)) return false;
    std::error_code ec;
    const fs::path source = stocktakingFile(dataFolder);
    if (!fs::exists(source, ec)) return true;
    for (int i = 6; i >= 0; --i) {
        const fs::path from = folderFile(save, generation(i));
        if (!fs::exists(from, ec)) continue;
        const fs::path to = folderFile(save, generation(i + 1));
        fs::remove(to, ec);
        fs::rename(from, save / generation(i + 1), ec);
        // A generation that cannot move keeps its number; the newest copy below matters most.
    }
    const fs::path newest = folderFile(save, generation(0));
    try {
        fs::remove(newest, ec);
        copyFileSynced(source, save / generation(0), copying);
    } catch (const std::system_error& e) {
        if (error) *error = germanReason(e.code().value());
        return false;
    }
    if (fs::file_size(save / generation(0), ec) != fs::file_size(source) || ec) {
        if (error) *error = (save / generation(0)).u8string();
        return false;
    }
    return true;
}

BackupResult writeDeletionBackup(db::Table& table, const fs::path& dataFolder,
                                 const std::function<void(uint32_t)>& before) {
    BackupResult result;
    const fs::path save = saveFolder(dataFolder);
    if (!makeFolder(save, &result.error)) return result;
    const fs::path target = folderFile(save, u8"INVENTSS.DBF");
    table.clearFilter();
    const int previousOrder = table.setOrder(0);
    const uint32_t expected = table.recCount();
    uint32_t copied = 0;
    const bool ran = sequence(
        [&] {
            db::CopyOptions options;
            options.whileCondition = [&] {
                if (before) before(table.recNo());
                return true;
            };
            table.goTop();
            copied = table.copyTo(target, options);
        },
        [&](const ErrorRecord& e) { result.error = germanDescription(e); });
    table.setOrder(previousOrder);
    if (!ran) return result;
    if (copied != expected) {
        result.error = utf8Of(std::to_string(copied) + " / " + std::to_string(expected));
        return result;
    }
    result.written = true;
    return result;
}

fs::path deletionBackupFile(const fs::path& dataFolder) {
    return folderFile(saveFolder(dataFolder), u8"INVENTSS.DBF");
}

BackupOnDisk backupOnDisk(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    return {.present = true, .date = db::fileDate(file)};
}

void deleteAllRecords(db::Table& table) {
    table.zap();
}

}  // namespace korvan::stocktake
