// What every part of the program that copies a whole file tells when the copy fails, and what it
// leaves: the damaged file's copy, the stock file's backup, a file's second
// name, the staged import and the backup archive. One table per part, one row per situation (the
// source missing or a folder or unreadable, the target's folder missing or refusing, the disk
// full, the copy made), each row the Status (code, text), the failure record the error box shows
// and the files left.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/common/common.h"
#include "domain/exchange/backuparchive.h"
#include "domain/exchange/stagedstocktaking.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/wholestep.h"
#include "fixture.h"
#include "platform/core/filestep.h"
#include "tests/support/fulldisk.h"

namespace korvan::domain::exchange::testing {
namespace {

struct Row {
    const char* situation;
    std::function<std::string()> run;
    std::u8string expected;
};

class CopyCallersTest : public ExchangeTest {
protected:
    // A path as the rows write it: below the test's folder, "<root>/...".
    std::string shown(std::string text) const {
        // Every occurrence of the test's root folder is replaced, so the texts compare the same
        // wherever the test runs; each search starts again from the front of the already shortened
        // text.
        const std::string r = root.string();
        for (size_t at; (at = text.find(r)) != std::string::npos;) text.replace(at, r.size(), "<root>");
        return text;
    }

    // The Status as a window gets it: its code, its text, and the record the error log keeps.
    std::string told(const Status& s) const {
        // A good Status is just "ok", with no code and no record.
        if (s.ok()) return "ok";
        // The code is given as its number, and the text goes from CP850 to UTF-8 and then to a
        // narrow string, so it compares with the rows' u8 strings.
        std::string out = "code " + std::to_string(int(s.code)) + ": " + narrowUtf8(cp850ToUtf8(s.text));
        // The error log's record follows after " | " only when the Status carries one.
        if (s.failure) out += " | " + record(*s.failure);
        return shown(out);
    }
    // An empty operation leaves two spaces, which is why several rows expect "op  file".
    std::string record(const ErrorRecord& e) const {
        return shown("gen " + std::to_string(e.genCode) + " os " + std::to_string(e.osCode) + " op " + e.operation +
                     " file " + e.fileName + " (" + e.description + ")");
    }

    // The names in a folder, sorted; "-" when it is not there.
    static std::string names(const fs::path& folder) {
        // The error_code overloads keep a missing or unreadable folder from throwing.
        std::error_code ec;
        // A folder that does not exist gives "-", and an existing folder with nothing in it gives
        // "(empty)", so the rows can tell the two apart.
        if (!fs::exists(folder, ec)) return "-";
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(folder, ec)) all.push_back(e.path().filename().string());
        // Sorting makes the listing independent of the order the directory iteration returns.
        std::sort(all.begin(), all.end());
        std::string out;
        for (const auto& n : all) out += (out.empty() ? "" : " ") + n;
        return out.empty() ? "(empty)" : out;
    }

    static std::string same(const fs::path& a, const fs::path& b) {
        std::error_code ec;
        // The bytes are compared only when both paths are regular files.
        if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return "not both files";
        return fileBytes(a) == fileBytes(b) ? "same bytes" : "other bytes";
    }

    // A file of the size given.
    static void bytesInto(const fs::path& file, size_t size) {
        std::string text(size, '\0');
        // The letters cycle through 'A' to 'W', 23 of them, so byte 0 and byte 23 are both 'A' and
        // no byte is zero.
        for (size_t i = 0; i < size; ++i) text[i] = char('A' + i % 23);
        writeFile(file, text);
    }

    // The row's text on a tiny disk over folder ("skipped" where none can be mounted).
    static std::string tiny(const fs::path& folder, const std::function<std::string()>& body,
                            const std::string& size = "64k") {
        // When no tiny disk can be mounted, the empty optional becomes "skipped", and check passes
        // over that row.
        return testsupport::onTinyDisk(folder, body, size).value_or("skipped");
    }

    // Rows run in order and share the fixture's folders, so a row may rely on, or clean up, what
    // the row before it left.
    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.situation);
            const std::string got = row.run();
            // A row that cannot set up its situation says "skipped" and is not compared.
            if (got == "skipped") continue;
            // The expected u8 text is narrowed to compare with the built string.
            EXPECT_EQ(got, narrowUtf8(row.expected));
        }
    }

    // A stock file of the merchandise program with n records, open exclusively as the finishing
    // holds it.
    std::unique_ptr<db::Table> stockTable(const fs::path& file, int n) {
        fs::create_directories(file.parent_path());
        // ARTNUM is a character field 13 wide, so a failure at the first record reports "A1"
        // padded with eleven spaces, as the unreadable row expects.
        EXPECT_TRUE(db::Table::create(file, {{"ARTNUM", 'C', 13, 0}, {"ARTBEZ", 'C', 40, 0}}));
        bool refused = false;
        // Opened exclusively, as the finishing holds it.
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "D1", refused);
        for (int i = 1; i <= n; ++i) {
            t->appendBlank();
            t->putText(1, "A" + std::to_string(i));
            t->putText(2, "Artikel");
        }
        // The commit makes the appended records part of the file before any backup reads it.
        t->commit();
        return t;
    }
};

// The copy kept of a damaged file: the copy's name, or "none" and nothing left beside the file.
TEST_F(CopyCallersTest, TheCopyOfADamagedFile) {
    const fs::path folder = root / "kaputt";
    fs::create_directories(folder);
    const fs::path file = folder / "INVENT42.DBF";
    // keepDamagedCopy returns an empty path when no copy was made, which reads as "none".
    auto keep = [&](const fs::path& f) {
        const fs::path copy = common::keepDamagedCopy(f);
        const std::string out = copy.empty() ? "none" : "copy " + same(copy, f);
        int copies = 0;
        std::error_code ec;
        // Every file with "DEFEKT" in its name is counted and then removed, so each row starts
        // without copies from the row before.
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().find("DEFEKT") != std::string::npos) {
                ++copies;
                fs::remove(e.path(), ec);
            }
        return out + "; DEFEKT files: " + std::to_string(copies);
    };
    check({
        {"made",
         [&] {
             // 300000 bytes, enough that the copy takes more than a trivial write.
             bytesInto(file, 300000);
             return keep(file);
         },
         u8"copy same bytes; DEFEKT files: 1"},
        {"source missing", [&] { return keep(folder / "FEHLT.DBF"); }, u8"none; DEFEKT files: 0"},
        {"source a folder",
         [&] {
             fs::create_directories(folder / "ORDNER.DBF");
             const std::string out = keep(folder / "ORDNER.DBF");
             fs::remove(folder / "ORDNER.DBF");
             return out;
         },
         u8"none; DEFEKT files: 0"},
        {"folder refusing",
         [&] {
             fs::remove_all(folder);
             fs::create_directories(folder);
             bytesInto(file, 1000);
             // Where the folder cannot be made read-only, the row is skipped.
             if (!makeReadOnly(folder, true)) return std::string("skipped");
             const std::string out = keep(file);
             makeReadOnly(folder, false);
             return out;
         },
         u8"none; DEFEKT files: 0"},
        {"disk full",
         [&] {
             // A 40000-byte file fits on the 64k disk, but a second 40000 bytes for its copy does
             // not.
             return tiny(folder, [&] {
                 bytesInto(file, 40000);
                 // A failed copy must leave no DEFEKT file behind on the full disk.
                 return keep(file);
             });
         },
         u8"none; DEFEKT files: 0"},
    });
}

// The stock file's backup in the finishing: a second name where it can be, else a copy (a start
// folder on a file system of its own).
TEST_F(CopyCallersTest, TheStockFilesBackup) {
    const fs::path stockFile = merch / "MLAGER.DBF", save = start / "INVSAVE";
    auto backup = [&](const std::function<void(db::Table&)>& before) {
        // 2000 records, which is why every successful row expects "advanced 2000".
        auto t = stockTable(stockFile, 2000);
        if (before) before(*t);
        FileStep step;
        // If the step cannot begin, the row reports only that and makes no backup.
        if (Status s = step.begin(start, FileStep::Kind::Finish); !s) return "begin: " + told(s);
        uint32_t advanced = 0;
        const stocktake::StockBackup b = stocktake::backupStockFile(step, *t, start, [&](uint32_t n) { advanced = n; });
        std::string out = told(b.status);
        if (!b) {
            // On failure the row adds whether the source was unreadable and the article number
            // where the backup stopped.
            out += " | unreadable " + std::string(b.unreadable ? "yes" : "no") + " | at " + b.failure.artnum;
            // The backup's own error record is printed only when it differs from the one in its
            // Status, so the rows show when they agree.
            if (!b.status.failure || record(*b.status.failure) != record(b.failure.error))
                out += " | its own record " + record(b.failure.error);
            // The abandoned step must take nothing into INVSAVE, which the listing after it
            // checks.
            step.abandon();
        } else {
            out += "; advanced " + std::to_string(advanced);
            if (Status c = step.commit(); !c) out += "; commit: " + told(c);
            out += "; " + same(save / "MLAGER.DBF", stockFile);
        }
        // Closing the table before the listing releases the exclusive open for the next row, which
        // builds its own.
        t.reset();
        return out + "; INVSAVE: " + names(save);
    };
    check({
        {"made as a second name", [&] { return backup({}); }, u8"ok; advanced 2000; same bytes; INVSAVE: MLAGER.DBF"},
        {"made as a copy",
         [&] {
             fs::remove_all(save);
             // A 1m disk over the start folder puts INVSAVE on another file system than the stock
             // file, so the second name falls back to a copy.
             return tiny(
                 start, [&] { return backup({}); }, "1m");
         },
         u8"ok; advanced 2000; same bytes; INVSAVE: MLAGER.DBF"},
        {"source unreadable",
         [&] {
             fs::remove_all(save);
             return tiny(
                 start,
                 [&] {
                     return backup([&](db::Table& t) {
                         // The copy opens the file anew: a folder in its place reads as none.
                         (void)t;
                         // The original is moved aside to MLAGER.OLD rather than deleted.
                         fs::rename(stockFile, merch / "MLAGER.OLD");
                         fs::create_directories(stockFile);
                     });
                 },
                 "1m");
         },
         u8"code 4: Die Datei <root>/wawi/MLAGER.DBF kann nicht gelesen werden (an ihrer Stelle steht ein Ordner) | gen 23 os 21 op COPYTO file <root>/wawi/MLAGER.DBF (an ihrer Stelle steht ein Ordner) | unreadable yes | at A1           ; INVSAVE: -"},
        {"target folder refusing",
         [&] {
             // This removes the folder standing at MLAGER.DBF and the MLAGER.OLD left by the row
             // before, so stockTable can create the stock file again.
             fs::remove_all(merch);
             fs::remove_all(save);
             fs::create_directories(save);
             if (!makeReadOnly(save, true)) return std::string("skipped");
             const std::string out = backup({});
             makeReadOnly(save, false);
             return out;
         },
         u8"code 4: Die Datei <root>/start/INVSAVE/MLAGER.DBF kann nicht geschrieben werden (es fehlen die Zugriffsrechte) | gen 24 os 1 op COPYTO file <root>/start/INVSAVE/MLAGER.DBF (es fehlen die Zugriffsrechte) | unreadable no | at ; INVSAVE: (empty)"},
        {"disk full",
         [&] {
             fs::remove_all(merch);
             fs::remove_all(save);
             // With 2000 records of 53 bytes of fields, the copy cannot fit on the 64k disk over
             // the start folder.
             return tiny(start, [&] { return backup({}); });
         },
         u8"code 4: Die Datei <root>/start/INVSAVE/MLAGER.DBF kann nicht geschrieben werden (das Laufwerk ist voll) | gen 24 os 28 op COPYTO file <root>/start/INVSAVE/MLAGER.DBF (das Laufwerk ist voll) | unreadable no | at ; INVSAVE: -"},
    });
}

// A file under a second name: a hard link, else a copy (a folder on a file system of its own).
TEST_F(CopyCallersTest, AFileUnderASecondName) {
    const fs::path file = root / "quelle" / "INVENT42.DBF", folder = root / "ziel", to = folder / "INVENT00.DBF";
    fs::create_directories(file.parent_path());
    bytesInto(file, 300000);
    auto second = [&](const fs::path& from) {
        std::string out = told(stocktake::secondName(from, to));
        // The bytes are compared only when a target came into being.
        if (fs::exists(to)) out += "; " + same(to, from);
        return out + "; left: " + names(folder);
    };
    check({
        {"a link",
         [&] {
             fs::create_directories(folder);
             const std::string out = second(file);
             // The link is removed so the later rows start from an empty target folder.
             fs::remove(to);
             return out;
         },
         u8"ok; same bytes; left: INVENT00.DBF"},
        {"a copy",
         [&] {
             // On a tiny disk of its own the target folder is on another file system, so no hard
             // link can be made and the 300000 bytes are copied; 1m holds them.
             return tiny(
                 folder, [&] { return second(file); }, "1m");
         },
         u8"ok; same bytes; left: INVENT00.DBF"},
        {"source missing", [&] { return second(root / "quelle" / "FEHLT.DBF"); },
         u8"code 1: <root>/ziel/INVENT00.DBF: die Datei oder der Ordner fehlt | gen 20 os 2 op LINK file "
         u8"<root>/ziel/INVENT00.DBF (); left: (empty)"},
        {"source a folder",
         [&] {
             fs::create_directories(root / "quelle" / "ORDNER.DBF");
             // On the tiny disk the link cannot be made, so the copy is what meets the folder, and
             // its operation text is empty.
             return tiny(folder, [&] { return second(root / "quelle" / "ORDNER.DBF"); });
         },
         u8"code 4: <root>/quelle/ORDNER.DBF: an ihrer Stelle steht ein Ordner | gen 23 os 21 op  file "
         u8"<root>/quelle/ORDNER.DBF (); left: (empty)"},
        {"target folder missing",
         [&] {
             fs::remove_all(folder);
             const std::string out = second(file);
             // The folder is made again for the rows after this one.
             fs::create_directories(folder);
             return out;
         },
         u8"code 1: <root>/ziel/INVENT00.DBF: die Datei oder der Ordner fehlt | gen 20 os 2 op LINK file "
         u8"<root>/ziel/INVENT00.DBF (); left: -"},
        {"target folder refusing",
         [&] {
             if (!makeReadOnly(folder, true)) return std::string("skipped");
             const std::string out = second(file);
             // Write rights come back before the next row.
             makeReadOnly(folder, false);
             return out;
         },
         // root meets an immutable folder (the link is refused as not permitted, the copy then
         // cannot be made), another user a folder without write rights (the link is refused).
         ::geteuid() == 0 ? u8"code 4: <root>/ziel/INVENT00.DBF: es fehlen die Zugriffsrechte | gen 20 os 1 op  file "
                            u8"<root>/ziel/INVENT00.DBF (); left: (empty)"
                          : u8"code 4: <root>/ziel/INVENT00.DBF: es fehlen die Zugriffsrechte | gen 20 os 13 op LINK "
                            u8"file <root>/ziel/INVENT00.DBF (); left: (empty)"},
        {"disk full", [&] { return tiny(folder, [&] { return second(file); }); },
         u8"code 4: <root>/ziel/INVENT00.DBF: das Laufwerk ist voll | gen 24 os 28 op  file "
         u8"<root>/ziel/INVENT00.DBF (); left: (empty)"},
    });
}

// The import's copy of the stocktaking file and its order files beside them.
TEST_F(CopyCallersTest, TheImportsStagedCopy) {
    auto stage = [&](const std::function<void()>& before) {
        std::vector<Art> arts;
        // 300 articles, each with its number as the counted quantity.
        for (int i = 1; i <= 300; ++i) arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i)});
        open(arts);
        // The hook runs after open has written the stocktaking and order files, so it damages the
        // files the staging then meets.
        if (before) before();
        uint64_t last = 0, total = 0;
        StagedStocktaking staged;
        // The staging starts from a copy and keeps the order files; the progress callback keeps
        // the last copied count and the total.
        const Status s = staged.begin(start, data, FileStep::Kind::Import, StagedStocktaking::Start::Copy,
                                      StagedStocktaking::Orders::Kept, [&](uint64_t n, uint64_t all) {
                                          last = n;
                                          total = all;
                                      });
        std::string out = told(s);
        // "whole" needs the last report to equal a nonzero total.
        if (s.ok()) out += "; progress " + std::string(last == total && total > 0 ? "whole" : "short");
        // After abandoning the staging and closing all tables, the data folder listing must hold
        // only what open made, or the filler.
        staged.abandon();
        db::closeAll();
        return out + "; data: " + names(data);
    };
    check({
        {"made", [&] { return stage({}); },
         u8"ok; progress whole; data: AJOKER.NTX INVENT42.DBF IV1.NTX IV2.NTX IV3.NTX IV4.NTX IV5.NTX IV6.NTX IV8.NTX"},
        {"an order file missing", [&] { return stage([&] { fs::remove(data / "IV3.NTX"); }); },
         u8"code 4: Die Datei <root>/daten/IV3.NTX kann nicht geöffnet werden (die Datei oder der Ordner fehlt) | gen 71 os 2 op  file <root>/daten/IV3.NTX (); data: AJOKER.NTX INVENT42.DBF IV1.NTX IV2.NTX IV4.NTX IV5.NTX IV6.NTX IV8.NTX"},
        {"an order file a folder",
         [&] {
             return stage([&] {
                 fs::remove(data / "IV3.NTX");
                 // A folder stands where the order file was.
                 fs::create_directories(data / "IV3.NTX");
             });
         },
         u8"code 4: Die Datei <root>/daten/IV3.NTX kann nicht gelesen werden (an ihrer Stelle steht ein Ordner) | gen 23 os 21 op  file <root>/daten/IV3.NTX (); data: AJOKER.NTX INVENT42.DBF IV1.NTX IV2.NTX IV3.NTX IV4.NTX IV5.NTX IV6.NTX IV8.NTX"},
        {"data folder refusing",
         [&] {
             // This removes the folder the row before put at IV3.NTX; open then writes the order
             // file again, which is why it appears in the listing.
             fs::remove_all(data / "IV3.NTX");
             return stage([&] {
                 if (!makeReadOnly(data, true)) return;
             });
         },
         u8"code 4: Die Datei <root>/daten/INVENT42.DBF kann nicht angelegt werden (es fehlen die Zugriffsrechte) | gen 20 os 1 op  file <root>/daten/INVENT42.DBF (); data: AJOKER.NTX INVENT42.DBF IV1.NTX IV2.NTX IV3.NTX IV4.NTX IV5.NTX IV6.NTX IV8.NTX"},
        {"disk full",
         [&] {
             // This gives back the write rights the row before took from the data folder.
             makeReadOnly(data, false);
             return tiny(
                 data, [&] { return stage([&] { testsupport::leaveFree(data, 20000); }); }, "1m");
         },
         u8"code 4: Die Datei <root>/daten/INVENT42.DBF kann nicht geschrieben werden (das Laufwerk ist voll) | gen 24 os 28 op  file <root>/daten/INVENT42.DBF (); data: .filler AJOKER.NTX INVENT42.DBF IV1.NTX IV2.NTX IV3.NTX IV4.NTX IV5.NTX IV6.NTX IV8.NTX"},
    });
}

// The backup archive's copy of the stocktaking file into INVSAVE.
TEST_F(CopyCallersTest, TheBackupArchivesCopy) {
    const fs::path save = start / "INVSAVE";
    auto archive = [&](const std::function<void()>& before, int count = 2) {
        std::vector<Art> arts;
        for (int i = 1; i <= count; ++i) arts.push_back({.artnum = "A" + std::to_string(i), .ivstk = double(i)});
        open(arts);
        // blocks keeps what copyStart was given and last keeps the latest copyBlock value; the
        // rows print them as "last of blocks".
        uint64_t blocks = 0, last = 0;
        BackupProgress progress;
        progress.copyStart = [&](uint64_t n) { blocks = n; };
        progress.copyBlock = [&](uint64_t n) { last = n; };
        // The hook runs after open, so the read-only INVSAVE is in place when the archive writes
        // into it.
        if (before) before();
        const ArchiveResult r = makeBackupArchive(iv(), start, makeDate(2025, 1, 1), progress);
        std::string out = told(r.status);
        if (r.status.ok())
            out += "; blocks " + std::to_string(last) + " of " + std::to_string(blocks) + "; " +
                   same(save / "INVENT42.DBF", data / "INVENT42.DBF");
        db::closeAll();
        return out + "; INVSAVE: " + names(save);
    };
    check({
        {"made", [&] { return archive({}); }, u8"ok; blocks 2 of 1; same bytes; INVSAVE: INVENT42.DBF"},
        {"target folder missing (made)",
         [&] {
             // With no INVSAVE the archive makes the folder itself, so this row still succeeds.
             fs::remove_all(save);
             return archive({});
         },
         u8"ok; blocks 2 of 1; same bytes; INVSAVE: INVENT42.DBF"},
        {"target folder refusing",
         [&] {
             fs::remove_all(save);
             fs::create_directories(save);
             std::string out = archive([&] { makeReadOnly(save, true); });
             makeReadOnly(save, false);
             return out;
         },
         u8"code 4: Die Datei <root>/start/INVSAVE/INVENT42.DBF kann nicht angelegt werden (es fehlen die Zugriffsrechte) | gen 20 os 1 op  file <root>/start/INVSAVE/INVENT42.DBF (); INVSAVE: (empty)"},
        {"disk full",
         [&] {
             fs::remove_all(save);
             // 300 articles instead of 2 give a stocktaking file whose copy does not fit on the
             // 64k disk.
             return tiny(start, [&] { return archive({}, 300); });
         },
         u8"code 4: Die Datei <root>/start/INVSAVE/INVENT42.DBF kann nicht geschrieben werden (das Laufwerk ist voll) | gen 24 os 28 op  file <root>/start/INVSAVE/INVENT42.DBF (); INVSAVE: -"},
    });
}

}  // namespace
}  // namespace korvan::domain::exchange::testing
