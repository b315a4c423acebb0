// The steps that replace a file whole (a new stocktaking, zeroing, the currency conversion, a pack,
// the finishing into the stock file) and the other users of that file. Another program that holds
// it (open without a lock, a record lock, the open byte) refuses the step, which says so in its
// own words, and every file is byte for byte as it was; let go, the step runs. The file the step
// puts in place keeps the rights of the old one, also when a user of the file's group runs the
// step, and a step that could not hand the owner's access back is refused before it begins.
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "domain/stocktake/conversion.h"
#include "domain/stocktake/finishing.h"
#include "domain/stocktake/folderfixture.h"
#include "domain/stocktake/openfiles.h"
#include "domain/stocktake/stepscene.h"
#include "domain/stocktake/stockfile.h"
#include "domain/stocktake/stockfixture.h"
#include "platform/memvar/memvar.h"
#include "support/command.h"
#include "support/tempfolder.h"
#include "tests/support/fileholder.h"
#include "tests/support/shopusers.h"

namespace korvan::domain::stocktake::testing {
namespace {

using testsupport::Hold;
using testsupport::Holder;

using testsupport::kOtherUser;  // in no group of the shop
using testsupport::kShopGroup;
using testsupport::kShopUser;

class FileUsers : public DomainTest {};

TEST_F(FileUsers, AFileAnotherProgramHoldsIsNeverReplacedUnderIt) {
    for (const Kind kind : {Kind::New, Kind::Zero, Kind::Convert, Kind::Pack, Kind::Finish}) {
        for (const Hold how : {Hold::OpenNoLock, Hold::RecordLock, Hold::OpenByteShared}) {
            SCOPED_TRACE(word(kind) + ": " + testsupport::nameOf(how));
            const Scene s{root / (word(kind) + "-" + std::to_string(int(how)))};
            makeScene(s, 30, true, Articles::OfTheStockFile);
            const Snapshot before = snapshot(s.root);
            const fs::path file = s.replaced(kind);
            {
                Holder holder(file, how);
                ASSERT_TRUE(holder.held());
                const Status refused = runStep(kind, s);
                EXPECT_FALSE(refused.ok());
                // The open byte refuses the step's own open before anything else, in that open's words.
                if (how != Hold::OpenByteShared) {
                    EXPECT_NE(refused.text.find(utf8ToCp850(file.u8string()) +
                                                " kann nicht ersetzt werden (sie wird von einer anderen Station "
                                                "oder einem anderen Programm benutzt)"),
                              Bytes::npos)
                        << refused.text;
                }
                EXPECT_EQ(difference(before, snapshot(s.root)), "");
                // Its later write still reaches the file it held, which is the file.
                holder.release();
                EXPECT_EQ(fileBytes(file).substr(0, 4), "late");
            }
            std::ofstream(file, std::ios::binary | std::ios::trunc) << before.at(fs::relative(file, s.root).string());
            ASSERT_TRUE(runStep(kind, s)) << runStep(kind, s).text;
            EXPECT_NE(fileBytes(file), before.at(fs::relative(file, s.root).string()));
            const std::string counts = readerCounts(file);
            if (kind == Kind::Pack) EXPECT_EQ(counts, "28 0");
            else if (kind == Kind::Zero || kind == Kind::Convert) EXPECT_EQ(counts, "28 2");
            else EXPECT_NE(counts.find(' '), std::string::npos) << counts;
        }
    }
}

// The rights of every file of the scene: mode, owner and group by path below the root.
using Rights = std::map<std::string, std::tuple<mode_t, uid_t, gid_t>>;
Rights rightsOf(const fs::path& root) {
    Rights r;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        r[fs::relative(it->path(), root).string()] = {st.st_mode & 07777, st.st_uid, st.st_gid};
    }
    return r;
}

// The scene's folders open to the shop's users, its files owner's and group's to write.
void shareScene(const Scene& s, uid_t owner, gid_t group, mode_t mode) {
    std::error_code ec;
    ::chmod(s.root.c_str(), 0777);
    for (fs::recursive_directory_iterator it(s.root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory()) {
            ::chmod(it->path().c_str(), 0777);
            continue;
        }
        ::chown(it->path().c_str(), owner, group);
        ::chmod(it->path().c_str(), mode);
    }
}

TEST_F(FileUsers, TheReplacedFilesKeepTheirRightsWhoeverOfTheGroupRunsTheStep) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the shop's users";
    ::chmod(root.c_str(), 0777);
    for (const Kind kind : {Kind::Zero, Kind::Pack, Kind::Finish, Kind::New, Kind::Convert}) {
        SCOPED_TRACE(word(kind));
        const Scene s{root / word(kind)};
        makeScene(s, 30, true, Articles::OfTheStockFile);
        shareScene(s, 0, kShopGroup, 0664);
        const Rights before = rightsOf(s.root);
        // Run by root with the umask 022: everything as it was.
        const mode_t mask = ::umask(022);
        ASSERT_TRUE(runStep(kind, s));
        ::umask(mask);
        const Rights after = rightsOf(s.root);
        for (const auto& [file, rights] : after) {
            SCOPED_TRACE(file);
            if (before.count(file)) {
                EXPECT_EQ(rights, before.at(file));
            }
        }
        EXPECT_EQ(after.at(fs::relative(s.replaced(kind), s.root).string()),
                  (std::tuple<mode_t, uid_t, gid_t>{0664, 0, kShopGroup}));
        EXPECT_NE(readerCounts(s.replaced(kind)).find(' '), std::string::npos);
    }
}

// Runs the step in a child process as the shop's user (of the shop's group only, umask 022);
// answers 0 when it ran, 1 when it was refused naming the file and the owner's loss, 2 otherwise,
// -1 when the child could not become that user.
int runAsShopUser(Kind kind, const Scene& s) {
    return testsupport::asUser(kShopUser, kShopGroup, [&] {
        const Status st = runStep(kind, s);
        if (st) return 0;
        return st.text.find(utf8ToCp850(s.replaced(kind).u8string()) + " kann nicht ersetzt werden (ihr Besitzer") !=
                       Bytes::npos
                   ? 1
                   : 2;
    });
}

TEST_F(FileUsers, AUserOfTheGroupKeepsTheFilesRightsOrIsRefusedBeforeTheStepBegins) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the shop's users";
    ::chmod(root.c_str(), 0777);
    for (const Kind kind : {Kind::Zero, Kind::Finish}) {
        SCOPED_TRACE(word(kind));
        // root's files: root keeps its access; the group and the mode follow.
        const Scene s{root / word(kind)};
        makeScene(s, 30, true, Articles::OfTheStockFile);
        shareScene(s, 0, kShopGroup, 0664);
        const int ran = runAsShopUser(kind, s);
        if (ran < 0) GTEST_SKIP() << "cannot run as another user here";
        ASSERT_EQ(ran, 0);
        struct stat st {};
        ASSERT_EQ(::stat(s.replaced(kind).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(st.st_gid, kShopGroup);
        EXPECT_EQ(st.st_uid, kShopUser);
        EXPECT_NE(readerCounts(s.replaced(kind)).find(' '), std::string::npos);

        // Another user's files, not of the group: that user would lose writing. Refused, nothing changed.
        const Scene other{root / (word(kind) + "-other")};
        makeScene(other, 30, true, Articles::OfTheStockFile);
        shareScene(other, kOtherUser, kShopGroup, 0664);
        const Snapshot before = snapshot(other.root);
        EXPECT_EQ(runAsShopUser(kind, other), 1);
        EXPECT_EQ(difference(before, snapshot(other.root)), "");
    }
}

// Another program that holds an order file by its open byte (a shared open of its engine) makes the
// open's own lock on that file fail: the file is in use, not damaged. The open, with or without a
// pack (with and without records to take out), says so naming the order file, and builds nothing
// over it: every file is as it was, and the holder's later write reaches the file it held, which is
// still the order file. Let go, the open works.
TEST_F(FileUsers, AnOrderFileHeldByItsOpenByteIsInUseAndNeverBuiltOver) {
    for (const char* order : {"IV1.NTX", "IV8.NTX"}) {
        for (const bool deleted : {false, true}) {
            for (const bool pack : {false, true}) {
                SCOPED_TRACE(std::string(order) + (pack ? " pack" : " open") + (deleted ? " with deleted" : ""));
                const Scene s{root / (std::string(order) + (pack ? "-pack" : "-open") + (deleted ? "-d" : ""))};
                makeScene(s, 30, deleted, Articles::OfTheStockFile);
                const Snapshot before = snapshot(s.root);
                const fs::path file = s.data() / order;
                Holder holder(file, Hold::OpenByteShared);
                ASSERT_TRUE(holder.held());
                fs::current_path(s.start());
                const OpenResult r = openStocktaking(s.data(), pack, false);
                db::closeAll();
                EXPECT_EQ(r.outcome, OpenOutcome::InUse) << r.status.text;
                EXPECT_EQ(r.status.code, Status::Code::InUse);
                EXPECT_EQ(r.status.text, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                             cp(u8" der Didavero-Datei wird von einer anderen Station oder einem "
                                                u8"anderen Programm benutzt."));
                EXPECT_EQ(difference(before, snapshot(s.root)), "");
                holder.release();
                EXPECT_EQ(fileBytes(file).substr(0, 4), "late") << "the holder's write went to another file";
                std::ofstream(file, std::ios::binary | std::ios::trunc)
                    << before.at(fs::relative(file, s.root).string());
                const OpenResult again = openStocktaking(s.data(), pack, false);
                db::closeAll();
                EXPECT_EQ(again.outcome, OpenOutcome::Opened) << again.status.text;
            }
        }
    }
}

// The orders built anew for a list (the stock list's supplier order and the evaluation's grouped
// list attach the eight orders again and rebuild them when that fails) while another program holds
// an order file by its open byte: the file is in use, nothing is built over it, the table is left
// without orders and every file is as it was; the holder's later write reaches the file it held.
// Let go, the rebuild works.
TEST_F(FileUsers, AnOrderFileHeldWhileTheOrdersAreRebuiltIsInUseAndNeverBuiltOver) {
    for (const char* order : {"IV1.NTX", "IV8.NTX"}) {
        SCOPED_TRACE(order);
        const Scene s{root / (std::string(order) + "-rebuild")};
        makeScene(s, 30);
        fs::current_path(s.start());
        ASSERT_EQ(openStocktaking(s.data(), false, false).outcome, OpenOutcome::Opened);
        db::Table& iv = *stocktaking();
        iv.clearOrders();  // the order files let go, as before a rebuild
        const Snapshot before = snapshot(s.root);
        const fs::path file = s.data() / order;
        Holder holder(file, Hold::OpenByteShared);
        ASSERT_TRUE(holder.held());
        const Status rebuilt = rebuildStocktakingOrders(iv, s.data());
        EXPECT_EQ(rebuilt.code, Status::Code::InUse) << rebuilt.text;
        EXPECT_EQ(rebuilt.text, cp(u8"Die Datei ") + utf8ToCp850(file.u8string()) +
                                    cp(u8" der Didavero-Datei wird von einer anderen Station oder einem anderen "
                                       u8"Programm benutzt."));
        ASSERT_TRUE(rebuilt.failure.has_value());  // what the list's print raises
        EXPECT_EQ(rebuilt.failure->fileName, file.string());
        EXPECT_EQ(iv.orderCount(), 0);
        EXPECT_EQ(difference(before, snapshot(s.root)), "");
        holder.release();
        EXPECT_EQ(fileBytes(file).substr(0, 4), "late") << "the holder's write went to another file";
        const Status again = rebuildStocktakingOrders(iv, s.data());
        EXPECT_TRUE(again.ok()) << again.text;
        EXPECT_EQ(iv.orderCount(), 8);
        db::closeAll();
    }
}

// A user of the file's group who does not own it cannot ask for the lease that shows an open
// without a lock. Another program of that same user holding the file so (a second program of the
// shop's login, open r+b) is seen all the same, in its descriptor table: the step is refused with
// every file as it was, and the holder's later write reaches the file.
TEST_F(FileUsers, AnUnlockedHolderOfTheSameUserIsSeenWhereTheStepRunsAsAUserOfTheGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the shop's users";
    ::chmod(root.c_str(), 0777);
    for (const Kind kind : {Kind::Zero, Kind::Convert, Kind::Finish}) {
        SCOPED_TRACE(word(kind));
        const Scene s{root / (word(kind) + "-held")};
        makeScene(s, 30, true, Articles::OfTheStockFile);
        shareScene(s, 0, kShopGroup, 0664);
        const Snapshot before = snapshot(s.root);
        const fs::path file = s.replaced(kind);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::umask(022);
            const gid_t group = kShopGroup;
            if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
                ::setresuid(kShopUser, kShopUser, kShopUser) != 0)
                ::_exit(testsupport::kCannotBecomeUser);
            // As a program of that user started anew is: its descriptor table open to the user.
            ::prctl(PR_SET_DUMPABLE, 1);
            Holder holder(file, Hold::OpenNoLock);
            if (!holder.held()) ::_exit(101);
            const Status st = runStep(kind, s);
            holder.release();
            if (st) ::_exit(0);
            ::_exit(st.text.find(utf8ToCp850(file.u8string()) +
                                 " kann nicht ersetzt werden (sie wird von einer anderen Station oder einem anderen "
                                 "Programm benutzt)") != Bytes::npos
                        ? 1
                        : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == testsupport::kCannotBecomeUser) GTEST_SKIP() << "cannot run as another user here";
        EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the step ran beside the holder; 2: refused for another reason";
        Snapshot now = snapshot(s.root);
        const std::string name = fs::relative(file, s.root).string();
        EXPECT_EQ(now.at(name).substr(0, 4), "late") << "the holder's write went to another file";
        now.at(name) = before.at(name);
        EXPECT_EQ(difference(before, now), "");
    }
}

// A pack of a file without deleted records replaces only its orders: beside a holder of the first
// order file (its step's main file) it is refused with every file as it was; run by a user of the
// shop's group, the new orders keep the old ones' mode, owner and group and the file stays as it is.
TEST_F(FileUsers, APackWithNothingToTakeOutIsRefusedBesideAHolderAndKeepsTheOrdersRights) {
    for (const Hold how : {Hold::OpenNoLock, Hold::RecordLock}) {
        SCOPED_TRACE(testsupport::nameOf(how));
        const Scene s{root / ("held-" + std::to_string(int(how)))};
        makeScene(s, 30, false, Articles::OfTheStockFile);
        const Snapshot before = snapshot(s.root);
        const fs::path order = s.data() / "IV1.NTX";
        Holder holder(order, how);
        ASSERT_TRUE(holder.held());
        const Status refused = runStep(Kind::Pack, s);
        EXPECT_NE(refused.text.find(utf8ToCp850(order.u8string()) + " kann nicht ersetzt werden"), Bytes::npos)
            << refused.text;
        holder.release();
        Snapshot now = snapshot(s.root);
        now.at("daten/IV1.NTX") = before.at("daten/IV1.NTX");  // the holder's own late write
        EXPECT_EQ(difference(before, now), "");
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the shop's users";
    ::chmod(root.c_str(), 0777);
    const Scene s{root / "group"};
    makeScene(s, 30, false, Articles::OfTheStockFile);
    shareScene(s, 0, kShopGroup, 0664);
    const Rights before = rightsOf(s.root);
    const std::string file = fileBytes(s.stocktaking());
    struct stat was {};
    ASSERT_EQ(::stat((s.data() / "IV1.NTX").c_str(), &was), 0);
    const int ran = runAsShopUser(Kind::Pack, s);
    if (ran < 0) GTEST_SKIP() << "cannot run as another user here";
    ASSERT_EQ(ran, 0);
    struct stat is {};
    ASSERT_EQ(::stat((s.data() / "IV1.NTX").c_str(), &is), 0);
    EXPECT_NE(is.st_ino, was.st_ino) << "the order was built anew";
    const Rights after = rightsOf(s.root);
    for (const auto& [name, rights] : after) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".NTX") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(std::get<0>(rights), 0664u);
        EXPECT_EQ(std::get<2>(rights), kShopGroup);
        EXPECT_EQ(std::get<0>(rights), std::get<0>(before.at(name)));
    }
    EXPECT_EQ(after.at("daten/INVENT42.DBF"), before.at("daten/INVENT42.DBF"));
    EXPECT_EQ(fileBytes(s.stocktaking()), file);
}

}  // namespace
}  // namespace korvan::domain::stocktake::testing
