#pragma once
// Builders for the exchange tests (the domain's and the dialogs'), without any window: a start
// folder (the current folder) and a data folder with a stocktaking file made from article records,
// opened the way the program opens it; the folders a backup archive is made of.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "domain/exchange/exchangefile.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/fixtures/command.h"
#include "domain/fixtures/folders.h"
#include "domain/fixtures/stocktaking.h"

namespace korvan::exchange::testing {

namespace fs = std::filesystem;

// One stocktaking record with every field the exchange file carries (texts in code page 850).
struct Art {
    std::string artnum;
    std::string artbez = "Artikel";
    double laort = 0;
    double ivstk = 0;
    double ivkor = 0;
    double izaeh = 0;
    double ekpr = 0;
    double preis = 0;
    bool stink = false;
    double stsatz = 1;
    std::string eancd2;
    std::string suchcod;
    Date datum{};
    std::string wgrupp;
    std::string ivneu;
    std::string ivart;
    double midlek = 0;
    double zuga = 0;
    double abga = 0;
    std::string ibild1;
    bool web = false;
    std::string tex1;

    static std::vector<korvan::testing::Column<Art>> columns() {
        return {{"ARTNUM", &Art::artnum}, {"ARTBEZ", &Art::artbez},   {"TEX1", &Art::tex1},
                {"LAORT", &Art::laort},   {"IVSTK", &Art::ivstk},     {"IVKOR", &Art::ivkor},
                {"IZAEH", &Art::izaeh},   {"EKPR", &Art::ekpr},       {"PREIS", &Art::preis},
                {"STINK", &Art::stink},   {"STSATZ", &Art::stsatz},   {"EANCD2", &Art::eancd2},
                {"SUCHCOD", &Art::suchcod}, {"DATUM", &Art::datum},   {"WGRUPP", &Art::wgrupp},
                {"IVNEU", &Art::ivneu},   {"IVART", &Art::ivart},     {"MIDLEK", &Art::midlek},
                {"ZUGA", &Art::zuga},     {"ABGA", &Art::abga},       {"IBILD1", &Art::ibild1},
                {"WEBARTIKEL", &Art::web}};
    }
};

inline void appendArts(db::Table& t, const std::vector<Art>& arts) { korvan::testing::appendRecords(t, arts); }

// A record read back: every carried field, texts trimmed.
inline Art readArt(db::Table& t) { return korvan::testing::readRecord<Art>(t); }

inline std::string describe(const Art& a) {
    std::ostringstream o;
    o << a.artnum << '|' << a.artbez << '|' << a.tex1 << '|' << a.laort << '|' << a.ivstk << '|' << a.ivkor << '|'
      << a.izaeh << '|' << a.ekpr << '|' << a.preis << '|' << a.stink << '|' << a.stsatz << '|' << a.eancd2 << '|'
      << a.suchcod << '|' << dtos(a.datum) << '|' << a.wgrupp << '|' << a.ivneu << '|' << a.ivart << '|'
      << a.midlek << '|' << a.zuga << '|' << a.abga << '|' << a.ibild1 << '|' << a.web;
    return o.str();
}

inline std::vector<std::string> describeAll(db::Table& t) {
    std::vector<std::string> out;
    const int order = t.setOrder(0);
    for (t.goTop(); !t.eof(); t.skip()) out.push_back(describe(readArt(t)));
    t.setOrder(order);
    return out;
}

inline std::string readFile(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const fs::path& f, const std::string& content) {
    std::ofstream(f, std::ios::binary) << content;
}

// The number of CR-ended lines of a text.
inline std::size_t lines(const std::string& content) {
    return std::size_t(std::count(content.begin(), content.end(), '\r'));
}

// Runs a program and answers what it printed.
inline std::string run(const std::string& cmd) { return korvan::testing::runCommand(cmd + " 2>&1"); }

// The members of a ZIP archive (read by Python's zipfile, which checks every member) with the MD5
// of their content, one "name md5" line each, by name.
inline std::string zipListing(const fs::path& zip) {
    return run(std::string(KORVAN_TEST_PYTHON) +
               " -c \"import zipfile,sys,hashlib\n"
               "z=zipfile.ZipFile(sys.argv[1])\n"
               "assert z.testzip() is None\n"
               "for i in sorted(z.infolist(), key=lambda i: i.filename): print(i.filename, hashlib.md5(z.read(i)).hexdigest())\" " +
               zip.string());
}
inline std::string md5(const fs::path& f) {
    return run("md5sum " + f.string()).substr(0, 32);
}

// The folders of a backup in the start folder: an INVSAVE with two generations, the stock file
// and its memo file and a file that is no table; a TEMP with an exchange file, its mark and a file
// of another kind. Answers INVSAVE.
inline fs::path makeBackupFolders(const fs::path& start) {
    const fs::path save = start / "INVSAVE";
    fs::create_directories(save);
    fs::create_directories(start / "TEMP");
    std::string blob;
    for (int i = 0; i < 5000; ++i) blob += char((i * 7) % 256);
    writeFile(save / "INVENT00.DBF", "generation 0" + blob);
    writeFile(save / "INVENT01.DBF", "generation 1");
    writeFile(save / "MLAGER.DBF", "stock" + blob);
    writeFile(save / "MLAGER.DBT", "memo" + blob);
    writeFile(save / "notes.txt", "not a table");
    writeFile(start / "TEMP" / "ZELVANOR.INV", "x");
    writeFile(start / "TEMP" / "ZELVANOR.INI", "y");
    writeFile(start / "TEMP" / "keep.txt", "z");
    return save;
}

// Makes a folder refuse new files, also for root (immutable flag); false when the file system
// cannot.
inline bool makeReadOnly(const fs::path& folder, bool on) {
    if (on) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0) {
        if (!on) fs::permissions(folder, fs::perms::owner_all);
        return true;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    if (!on) fs::permissions(folder, fs::perms::owner_all);
    return ok;
}

// Makes every further read of the file, where this process has it open, fail (EBADF): a write-only
// descriptor takes the place of the open one. False when the file is not open.
inline bool failReadsOf(const fs::path& file) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) != file) continue;
        const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (writeOnly < 0) return false;
        found = ::dup2(writeOnly, std::stoi(entry.path().filename().string())) >= 0;
        ::close(writeOnly);
    }
    return found;
}

// The shared folders (tests/domain/fixtures/folders.h) with the settings at their defaults but for
// the station number 002.
class ExchangeTest : public korvan::testing::FolderTest {
protected:
    void SetUp() override {
        korvan::testing::FolderTest::SetUp();
        settings::setINVSTNR(Value(Bytes("002")));
        breakOnErrors();
    }

    // Writes the stocktaking file of the data folder and opens it as the program does.
    db::Table& open(const std::vector<Art>& arts) {
        db::closeAll();
        fs::remove(data / "INVENT42.DBF");
        for (const auto& o : stocktake::stocktakingOrders()) fs::remove(stocktake::orderFile(data, o));
        korvan::testing::openStocktakingFile(data, arts);
        return iv();
    }
    db::Table& iv() { return db::area(stocktake::kStocktakingArea); }

    // The exchange file of another station (station 007), written at the moment into the folder
    // Transfer as STATION2.INV. Every work area is closed first.
    fs::path stationFile(const std::vector<Art>& arts, Moment when) {
        db::closeAll();
        const fs::path other = root / "other";
        fs::create_directories(other);
        const fs::path file = other / "INVENT42.DBF";
        EXPECT_TRUE(db::Table::create(file, stocktake::stocktakingFields()));
        bool refused = false;
        auto t = db::Table::open(file, db::Share::Exclusive, false, "X", refused);
        appendArts(*t, arts);
        fs::create_directories(root / "Transfer");
        const fs::path out = root / "Transfer" / "STATION2.INV";
        EXPECT_TRUE(writeExchangeFile(*t, out, false, "007", when).status.ok());
        return out;
    }
};

}  // namespace korvan::exchange::testing
