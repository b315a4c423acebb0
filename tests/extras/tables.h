#pragma once
// The tables a calling program of the routine collection keeps: the address table ADRES1 with its
// memo, four orders (2 on the customer number as 7-digit text, 4 on the postcode) in work area 1
// under A1, and the archive under ARC. A second station holding a lock is a forked process.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "platform/table/ntxorder.h"
#include "platform/table/workarea.h"
#include "support/command.h"
#include "tests/support/opentable.h"

namespace korvan::extras::test {

namespace fs = std::filesystem;

struct Address {
    const char* name;
    const char* plz;
    const char* ort;
    double ndat;
    const char* memo;
};

inline fs::path tableFolder(const std::string& name) {
    fs::path f = fs::temp_directory_path() / ("korvan-extras-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
}

// Makes ADRES1 in the folder and opens it in area 1 as A1 with its four orders.
inline void makeAddresses(const fs::path& folder, const std::vector<Address>& rows) {
    const fs::path file = folder / "ADRES1.DBF";
    ASSERT_TRUE(db::Table::create(file, {{"NAME1", 'C', 40, 0},
                                         {"PLZ", 'C', 5, 0},
                                         {"ORT", 'C', 30, 0},
                                         {"MEMO", 'M', 10, 0},
                                         {"NDAT", 'N', 7, 0},
                                         {"UMSA", 'N', 12, 2},
                                         {"KONTO", 'N', 12, 2},
                                         {"BONKONT", 'N', 12, 2},
                                         {"UDAT", 'D', 8, 0}}));
    ASSERT_TRUE(db::open(1, file, "A1"));
    db::Table& t = db::current();
    for (const Address& r : rows) {
        t.appendBlank();
        t.put("NAME1", Value(r.name));
        t.put("PLZ", Value(r.plz));
        t.put("ORT", Value(r.ort));
        t.put("NDAT", Value(r.ndat, 0));
        t.put("MEMO", Value(r.memo));
    }
    t.commit();
    t.unlockAll();
    const char* keys[] = {"NAME1", "RIGHT(\"0000000\"+LTRIM(STR(NDAT)),7)", "ORT", "PLZ"};
    for (int i = 0; i < 4; ++i) {
        db::NtxOrderSpec def;
        def.file = folder / ("ADR" + std::to_string(i + 1) + ".NTX");
        def.keyText = keys[i];
        auto order = db::NtxOrder::create(t, def);
        ASSERT_TRUE(order);
        t.addOrder(std::move(order));
    }
    t.setOrder(1);
    t.goTop();
}

inline void makeArchive(const fs::path& folder) {
    const fs::path file = folder / "ARCHIV.DBF";
    ASSERT_TRUE(db::Table::create(file, {{"DATUM", 'D', 8, 0},
                                         {"BEZEICHN", 'C', 60, 0},
                                         {"KNUM", 'C', 7, 0},
                                         {"ARCHIV", 'C', 20, 0},
                                         {"NAME", 'C', 40, 0},
                                         {"UMSATZ", 'N', 12, 2}}));
    ASSERT_TRUE(db::open(2, file, "ARC"));
}

// One field of every record as an independent dBASE reader (dbfread) sees it, texts as Python
// writes them (repr), one line each.
inline std::vector<std::string> readWithDbfread(const fs::path& file, const std::string& field) {
    const std::string cmd = std::string(KORVAN_TEST_PYTHON) +
                            " -c \"import sys, dbfread\n"
                            "for r in dbfread.DBF(sys.argv[1], encoding='cp850', lowernames=False): "
                            "print(repr(r[sys.argv[2]]))\" '" +
                            file.string() + "' " + field + " 2>&1";
    return korvan::testing::outputLines(korvan::testing::runCommand(cmd));
}

// Another station: a child process that opens the table and holds a record (0: the whole table, -1:
// an exclusive open) until it is let go.
class Holder {
public:
    Holder(const fs::path& table, long recno) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            bool refused = false;
            auto t = db::OpenForTests::open(table, recno < 0 ? db::Share::Exclusive : db::Share::Shared, false, "X",
                                            refused);
            bool ok = bool(t);
            if (ok && recno > 0) {
                t->goTo(uint32_t(recno));
                ok = t->lockRecord();
            } else if (ok && recno == 0) {
                ok = t->lockFile();
            }
            char c = ok ? 'L' : 'F';
            (void)!::write(up[1], &c, 1);
            (void)!::read(down[0], &c, 1);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        up_ = up[0];
        down_ = down[1];
        char c = 0;
        (void)!::read(up_, &c, 1);
        holding_ = c == 'L';
    }
    ~Holder() {
        char c = 'x';
        (void)!::write(down_, &c, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(up_);
        ::close(down_);
    }
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int up_ = -1;
    int down_ = -1;
    bool holding_ = false;
};

}  // namespace korvan::extras::test
