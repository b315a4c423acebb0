// Opening the stocktaking file without any window: what the user reads about a failure. The open
// with its progress, questions and repairs is tested through DIDAVERO:IVOPEN in tests/stocktake.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/stockfile.h"
#include "platform/core/oserror.h"
#include "platform/table/ntxorder.h"
#include "support/ntxpages.h"
#include "tests/support/opentable.h"

namespace korvan::domain::stocktake::testing {
namespace {

// A failed open is told with its message, then the newest backup of a damaged file (or that there
// is none) and where the backups are, or else the advice about rights and the data folder.
TEST_F(DomainTest, AFailedOpenNamesTheNewestBackupOfADamagedFile) {
    const fs::path saves = start / "INVSAVE";
    const Bytes savesText = utf8ToCp850(saves.u8string());
    const Bytes where =
        cp(u8"Die Sicherungen liegen im Ordner ") + savesText + cp(u8" (Optionen, Sicherung zeigen).") + "\r\r";
    OpenResult r;
    r.status = Status::error(Status::Code::Failed, "Nachricht");
    EXPECT_EQ(openFailureText(r, start, data),
              "Nachricht\r\r" + cp(u8"Bitte die Zugriffsrechte prüfen oder einen anderen Daten-Pfad wählen.") + "\r");
    r.status.code = Status::Code::Damaged;
    EXPECT_EQ(openFailureText(r, start, data),
              "Nachricht\r\r" + cp(u8"Eine Sicherung der Didavero-Datei ist nicht vorhanden.") + "\r" + where);
    // The deletion backup of the data folder is newer than generation 00: it is named.
    fs::create_directories(saves);
    fs::create_directories(data / "INVSAVE");
    std::ofstream(saves / "INVENT00.DBF") << "alt";
    std::ofstream(data / "INVSAVE" / "INVENTSS.DBF") << "neu";
    fs::last_write_time(saves / "INVENT00.DBF",
                        fs::last_write_time(data / "INVSAVE" / "INVENTSS.DBF") - std::chrono::hours(1));
    const fs::path newest = data / "INVSAVE" / "INVENTSS.DBF";
    EXPECT_EQ(openFailureText(r, start, data), "Nachricht\r\r" + cp(u8"Die letzte Sicherung ist ") +
                                                   utf8ToCp850(newest.u8string()) + cp(u8" vom ") +
                                                   dtoc(db::fileDate(newest)) + ".\r" + where);
}

// What the user reads about a run-time error: German words from the error's kind, never the table
// engine's own description.
TEST(ErrorTexts, TheUserReadsGermanWordsForTheErrorsKind) {
    struct Case {
        int genCode, osCode;
        std::string expected;
    } cases[] = {
        {gen::Corruption, 0, narrowUtf8(u8"Die Datei /d/INVENT42.DBF ist beschädigt")},
        {gen::Read, 0, narrowUtf8(u8"Die Datei /d/INVENT42.DBF ist beschädigt")},
        {gen::Read, EIO, "Die Datei /d/INVENT42.DBF kann nicht gelesen werden (Ein-/Ausgabefehler des Laufwerks)"},
        {gen::Open, EACCES,
         narrowUtf8(u8"Die Datei /d/INVENT42.DBF kann nicht geöffnet werden (es fehlen die Zugriffsrechte)")},
        {gen::Write, ENOSPC, "Die Datei /d/INVENT42.DBF kann nicht geschrieben werden (das Laufwerk ist voll)"},
        {gen::DataWidth, 0, narrowUtf8(u8"Ein Wert ist zu groß für sein Feld")},
        {gen::Lock, 0, "Die Datei /d/INVENT42.DBF ist von einer anderen Station oder einem anderen Programm gesperrt"},
        {gen::Open, 32,
         narrowUtf8(u8"Die Datei /d/INVENT42.DBF kann nicht geöffnet werden (sie wird von einer anderen "
                    u8"Station oder einem anderen Programm benutzt)")},
        {9999, 77, "Fehler 9999/1012 (Systemfehler 77)"},
    };
    for (const Case& c : cases) {
        ErrorRecord e;
        e.genCode = c.genCode;
        e.subCode = 1012;
        e.osCode = c.osCode;
        e.description = narrowUtf8(u8"Datei beschädigt: der Dateikopf zählt 309 Sätze, die Datei enthält 100");
        e.fileName = "/d/INVENT42.DBF";
        EXPECT_EQ(narrowUtf8(germanDescription(e)), c.expected);
    }
}

// An open the table engine refuses is told in the outcome in the user's words, and no error
// handler is asked on the way: held by another program, damaged, not to be opened at all.
TEST_F(DomainTest, ARefusedOpenIsToldInTheOutcomeWithoutAnErrorHandler) {
    const fs::path file = data / "INVENT42.DBF";
    const Bytes fileText = utf8ToCp850(file.u8string());
    struct Case {
        const char* name;
        std::function<int()> spoil;  // answers a descriptor to close afterwards, or -1
        OpenOutcome outcome;
        bool damaged;
        Bytes message;
    } cases[] = {
        {"held by another program",
         [&] {
             // What another program's exclusive use holds: a write lock on the byte 0x7FFFFFFF.
             const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
             struct flock lock {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             lock.l_start = 0x7FFFFFFF;
             lock.l_len = 1;
             EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
             return fd;
         },
         OpenOutcome::InUse, false,
         cp(u8"Die Didavero-Datei ") + fileText +
             cp(u8" wird von einer anderen Station oder einem anderen Programm benutzt.")},
        {"header cut short",
         [&] {
             fs::resize_file(file, 20);
             return -1;
         },
         OpenOutcome::Failed, true,
         cp(u8"Die Didavero-Datei ") + fileText + cp(u8" ist beschädigt und kann nicht geöffnet werden.")},
        {"a folder in its place",
         [&] {
             fs::remove(file);
             fs::create_directories(file / "x");
             return -1;
         },
         OpenOutcome::Failed, false,
         cp(u8"Die Didavero-Datei ") + fileText + cp(u8" kann nicht geöffnet werden: ") +
             utf8ToCp850(germanReason(EISDIR)) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(file, ec);
        writeStocktaking(data, {{"A1"}});
        const int held = c.spoil();
        int asked = 0;
        ScopedErrorHandler counting([&](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::breakOut();
        });
        const OpenResult r = openStocktaking(data, false, false);
        if (held >= 0) ::close(held);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.damaged(), c.damaged);
        EXPECT_EQ(r.status.text, c.message);
        EXPECT_FALSE(db::used(kStocktakingArea));
    }
}

// The stocktaking file of the data folder opened alone, outside the work areas.
std::unique_ptr<db::Table> openAlone(const fs::path& data) {
    bool refused = false;
    return db::OpenForTests::open(data / "INVENT42.DBF", db::Share::Exclusive, false, "IV", refused);
}

// The attach of the orders names the order file it could not use and why; the open builds the
// orders anew on that and opens, again without an error handler.
TEST_F(DomainTest, AnOrderFileThatCannotBeUsedIsNamedAndTheOpenBuildsTheOrdersAnew) {
    writeStocktaking(data, {{"A1"}, {"A2"}});
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    const fs::path third = orderFile(data, stocktakingOrders()[2]);
    const fs::path fifth = orderFile(data, stocktakingOrders()[4]);
    std::ofstream(third, std::ios::binary | std::ios::trunc) << "kein Index";

    int asked = 0;
    ScopedErrorHandler counting([&](ErrorRecord&) {
        ++asked;
        return ErrorAnswer::breakOut();
    });
    {
        auto t = openAlone(data);
        ASSERT_TRUE(t);
        const OrderAttach damaged = attachOrders(*t, data);
        EXPECT_FALSE(damaged.attached);
        EXPECT_EQ(damaged.failedFile, third);
        ASSERT_TRUE(damaged.error);
        EXPECT_EQ(damaged.error->genCode, gen::Corruption);
        EXPECT_EQ(fs::path(damaged.error->fileName), third);
        EXPECT_EQ(t->orderCount(), 0);

        fs::remove(fifth);
        const OrderAttach missing = attachOrders(*t, data);
        EXPECT_FALSE(missing.attached);
        EXPECT_EQ(missing.failedFile, fifth);
        EXPECT_FALSE(missing.error);
    }
    std::ofstream(fifth, std::ios::binary | std::ios::trunc) << "kein Index";  // present: the attach finds it
    const OpenResult r = openStocktaking(data, false, false);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(r.outcome, OpenOutcome::Opened);
    EXPECT_TRUE(r.ordersRebuilt);
    EXPECT_EQ(iv().orderCount(), 8);
}

// The attach and the rebuild of the eight orders answer what went wrong with which file, in the
// system's words, without asking an error handler: a missing order file, a damaged one, and a
// folder standing where an order file is to be written.
TEST_F(DomainTest, TheOrdersAttachAndRebuildTellTheFileAndTheSystemsReason) {
    writeStocktaking(data, {{"A1"}, {"A2"}});
    ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
    db::closeAll();
    const fs::path second = orderFile(data, stocktakingOrders()[1]);
    const fs::path sixth = orderFile(data, stocktakingOrders()[5]);
    const Bytes secondText = utf8ToCp850(second.u8string());
    const Bytes sixthText = utf8ToCp850(sixth.u8string());

    ScopedErrorHandler none([](ErrorRecord& e) {
        ADD_FAILURE() << "handler asked: " << e.description;
        return ErrorAnswer::breakOut();
    });
    auto t = openAlone(data);
    ASSERT_TRUE(t);

    std::ofstream(second, std::ios::binary | std::ios::trunc) << "kein Index";
    const Status damaged = attachStocktakingOrders(*t, data);
    EXPECT_EQ(damaged.code, Status::Code::Damaged);
    EXPECT_EQ(damaged.text, cp(u8"Die Datei ") + secondText + cp(u8" ist beschädigt"));
    EXPECT_EQ(t->orderCount(), 0);

    fs::remove(sixth);
    const Status missing = attachStocktakingOrders(*t, data);
    EXPECT_EQ(missing.code, Status::Code::NotFound);
    EXPECT_EQ(missing.text,
              cp(u8"Die Datei ") + sixthText + cp(u8" kann nicht geöffnet werden (die Datei oder der Ordner fehlt)"));
    EXPECT_EQ(t->orderCount(), 0);

    // A folder with something in it where the sixth order file belongs cannot be written over.
    fs::create_directories(sixth / "belegt");
    const Status blocked = rebuildStocktakingOrders(*t, data);
    EXPECT_EQ(blocked.code, Status::Code::Failed);
    EXPECT_EQ(blocked.text,
              cp(u8"Die Datei ") + sixthText + cp(u8" kann nicht geöffnet werden (an ihrer Stelle steht ein Ordner)"));
    EXPECT_EQ(t->orderCount(), 0);

    fs::remove_all(sixth);
    const Status rebuilt = rebuildStocktakingOrders(*t, data);
    EXPECT_TRUE(rebuilt.ok()) << rebuilt.text;
    EXPECT_EQ(t->orderCount(), 8);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing

namespace korvan::domain::stocktake::testing {
namespace {

uint32_t le32(const std::string& b, size_t o) {
    return uint32_t(uint8_t(b[o])) | (uint32_t(uint8_t(b[o + 1])) << 8) | (uint32_t(uint8_t(b[o + 2])) << 16) |
           (uint32_t(uint8_t(b[o + 3])) << 24);
}
void putLe32(std::string& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// An order file damaged in a page the open reads (here the one page of a small file's tree) is
// built anew like a missing one: the open goes on without an error box, and every article is
// found in it afterwards.
TEST_F(DomainTest, AnOrderFileFoundDamagedInThePagesTheOpenReadsIsBuiltAnew) {
    const std::vector<Rec> recs = {{"A1"}, {"A2"}, {"A3"}, {"A4"}};
    struct Case {
        const char* name;
        std::function<void(std::string& ntx, size_t item0, size_t item1, uint32_t root)> spoil;
    } cases[] = {
        {"page pointing at itself", [](std::string& b, size_t i0, size_t, uint32_t root) { putLe32(b, i0, root); }},
        {"keys out of order",
         [](std::string& b, size_t i0, size_t i1, uint32_t) {
             std::swap_ranges(b.begin() + long(i0) + 8, b.begin() + long(i0) + 28, b.begin() + long(i1) + 8);
         }},
        {"record number 0", [](std::string& b, size_t i0, size_t, uint32_t) { putLe32(b, i0 + 4, 0); }},
        {"record number past the end", [](std::string& b, size_t, size_t i1, uint32_t) { putLe32(b, i1 + 4, 77); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
        writeStocktaking(data, recs);
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
        db::closeAll();
        const fs::path first = orderFile(data, stocktakingOrders()[0]);
        std::string b = fileBytes(first);
        const uint32_t root = le32(b, 4);
        auto item = [&](int i) {
            return size_t(root) + (uint8_t(b[root + 2 + 2 * size_t(i)]) | (uint8_t(b[root + 3 + 2 * size_t(i)]) << 8));
        };
        c.spoil(b, item(0), item(1), root);
        std::ofstream(first, std::ios::binary | std::ios::trunc) << b;

        int asked = 0;
        ScopedErrorHandler counting([&](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::breakOut();
        });
        const OpenResult r = openStocktaking(data, false, false);
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(r.outcome, OpenOutcome::Opened) << r.status.text;
        EXPECT_TRUE(r.ordersRebuilt);
        db::Table& t = iv();
        t.setOrder(1);
        for (const Rec& rec : recs) EXPECT_TRUE(t.seek(rec.artnum)) << rec.artnum;
    }
}

// A header counting more records than the file holds whole: the file opens with its whole records,
// a copy of it as it was lies beside it, and the user is told.
TEST_F(DomainTest, AHeaderCountingMoreRecordsThanTheFileHoldsIsMendedAndACopyKept) {
    std::vector<Rec> recs;
    for (int i = 1; i <= 30; ++i) recs.push_back({"B" + std::to_string(i)});
    struct Case {
        const char* name;
        std::function<void(std::string& dbf, size_t headerLen, size_t recLen)> spoil;
        uint32_t whole;
    } cases[] = {
        {"one record more counted", [](std::string& b, size_t, size_t) { putLe32(b, 4, 31); }, 30},
        {"the last record 10 bytes short", [](std::string& b, size_t h, size_t l) { b.resize(h + 29 * l + l - 10); },
         29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
        writeStocktaking(data, recs);
        const fs::path file = data / "INVENT42.DBF";
        std::string b = fileBytes(file);
        const size_t headerLen = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
        const size_t recLen = uint8_t(b[10]) | (uint8_t(b[11]) << 8);
        c.spoil(b, headerLen, recLen);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << b;

        int asked = 0;
        ScopedErrorHandler counting([&](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::breakOut();
        });
        const OpenResult r = openStocktaking(data, false, false);
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(r.outcome, OpenOutcome::Opened) << r.status.text;
        EXPECT_EQ(iv().recCount(), c.whole);
        EXPECT_TRUE(r.ordersRebuilt);
        iv().setOrder(1);
        EXPECT_TRUE(iv().seek("B" + std::to_string(c.whole)));
        // The copy holds the file as it was, and the note names it with both counts.
        std::vector<fs::path> copies;
        for (const auto& e : fs::directory_iterator(data))
            if (e.path().filename().string().rfind("INVENT42-DEFEKT-", 0) == 0) copies.push_back(e.path());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(fileBytes(copies[0]), b);
        const std::string note = narrowUtf8(cp850ToUtf8(r.note));
        EXPECT_NE(note.find(copies[0].filename().string()), std::string::npos) << note;
        EXPECT_NE(note.find(std::to_string(c.whole) + " vollst"), std::string::npos) << note;
        db::closeAll();
        // The mended file ends after its last whole record with the end marker.
        const std::string mended = fileBytes(file);
        EXPECT_EQ(le32(mended, 4), c.whole);
        ASSERT_EQ(mended.size(), headerLen + c.whole * recLen + 1);
        EXPECT_EQ(mended.back(), '\x1A');
    }
}

// An order file whose header names another key than its order's is no order of the file, also
// when the other key has the same length (AJOKER.NTX naming "ARTBEZ" was kept before, and searched
// a list of another order): the open builds it anew like a damaged one, for every one of the eight.
TEST_F(DomainTest, AnOrderFileNamingAnotherKeyIsBuiltAnewForEveryOrder) {
    const std::vector<Rec> recs = {{"A1"}, {"A2"}, {"A3"}};
    for (const StocktakingOrder& o : stocktakingOrders()) {
        SCOPED_TRACE(o.file);
        db::closeAll();
        for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
        writeStocktaking(data, recs);
        ASSERT_EQ(openStocktaking(data, false, false).outcome, OpenOutcome::Opened);
        const int keyLength = iv().order(int(&o - stocktakingOrders().data()) + 1)->keyLength();
        db::closeAll();
        const fs::path file = orderFile(data, o);
        // Another key of the same length: the joker list's as the issue found it, else a cut of
        // two text fields.
        const std::string other = std::string_view(o.file) == "AJOKER"
                                      ? "ARTBEZ"
                                      : "LEFT(iv->artbez+iv->tex1," + std::to_string(keyLength) + ")";
        testsupport::ntxNameKey(file, other);
        ASSERT_EQ(testsupport::ntxKeyText(file), other);

        int asked = 0;
        ScopedErrorHandler counting([&](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::breakOut();
        });
        const OpenResult r = openStocktaking(data, false, false);
        EXPECT_EQ(asked, 0);
        ASSERT_EQ(r.outcome, OpenOutcome::Opened) << r.status.text;
        EXPECT_TRUE(r.ordersRebuilt);
        EXPECT_EQ(testsupport::ntxKeyText(file), std::string(o.keyText));
    }
}

// Key texts are the same key whatever their letter case and blanks; another expression is not.
TEST(OrderKeyText, LetterCaseAndBlanksDoNotCount) {
    EXPECT_TRUE(db::sameKeyText("UPPER(iv->artbez)", "upper( IV->ARTBEZ )"));
    EXPECT_TRUE(db::sameKeyText("iv->artnum+STR(iv->laort,3)", "IV->ARTNUM + STR(IV->LAORT, 3)"));
    EXPECT_FALSE(db::sameKeyText("UPPER(iv->artbez)", "ARTBEZ"));
    EXPECT_FALSE(db::sameKeyText("iv->artnum+\"a b\"", "iv->artnum+\"ab\""));
    EXPECT_FALSE(db::sameKeyText("iv->artnum+'x'", "iv->artnum+'X'"));
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
