#include "domain/exchange/backuparchive.h"

#include <system_error>

#include "domain/exchange/exchangefile.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/os/archive.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocktakefile.h"

namespace korvan::exchange {

Bytes archiveBaseName(Date d) {
    int year = 0, month = 0, day = 0;
    splitDate(d, year, month, day);
    return "INV" + std::to_string(year % 10) + strzero(dayOfYear(d), 3);
}

Bytes proposedArchiveName(Date d, int hour) {
    return archiveBaseName(d) + "_" + strzero(hour, 2) + ".ZIP";
}

namespace {

bool makeFolder(const fs::path& folder, BackupResult& r) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (ec) {
        r.message = utf8ToCp850(fileReason(folder, ec.value()));
        return false;
    }
    return true;
}

}  // namespace

BackupResult makeBackupArchive(db::Table& iv, const fs::path& startFolder, Date date, const BackupProgress& progress) {
    BackupResult r;
    const fs::path temp = stocktake::folderFile(startFolder, u8"TEMP");
    const fs::path save = stocktake::saveFolder(startFolder);
    if (!makeFolder(temp, r) || !makeFolder(save, r)) return r;

    // The file itself is copied (after a commit), so every record is in the copy whatever filter
    // the main window has set.
    iv.commit();
    std::error_code ec;
    const uint64_t size = fs::file_size(iv.path(), ec);
    if (progress.copyStart) progress.copyStart(ec ? 0 : size / 1024);
    std::u8string error;
    if (!copyChecked(iv.path(), stocktake::folderFile(save, u8"INVENT42.DBF"), 1024 * 64,
                     [&](uint64_t block) {
                         if (progress.copyBlock) progress.copyBlock(block * 64);
                     },
                     &error)) {
        r.message = utf8ToCp850(error);
        return r;
    }

    std::vector<fs::path> files;
    for (const std::u8string& name : listFolder(save, u8"*.dbf *.dbt")) {
        const fs::path f = save / name;
        if (fs::is_regular_file(f, ec)) files.push_back(f);
    }
    if (progress.packStart) progress.packStart();
    r.archive = temp / (archiveBaseName(date) + ".ZIP");
    std::string zipError;  // the file and the reason, in German (UTF-8)
    if (!os::zipFiles(r.archive, files, progress.tick, &zipError)) {
        r.message = utf8ToCp850(utf8Of(zipError));
        return r;
    }
    for (const std::u8string& name : listFolder(temp, u8"*.in?")) fs::remove(temp / name, ec);
    r.ok = true;
    return r;
}

}  // namespace korvan::exchange
