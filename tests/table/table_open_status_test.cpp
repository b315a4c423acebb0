// The opens that answer a status (Table::tryOpen, db::open): the same failures as
// the raising open, told with the very record its error handler is given, and no handler asked.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/core/fileholders.h"
#include "platform/table/dbfio.h"
#include "platform/table/ntxorder.h"
#include "support/fileholder.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

void makeTable(const fs::path& p, bool memo) {
    std::vector<db::FieldSpec> fields = {{"NAME", 'C', 10}, {"N", 'N', 6, 0}};
    if (memo) fields.push_back({"TEXT", 'M'});
    ASSERT_TRUE(db::Table::create(p, fields));
    bool refused = false;
    auto t = db::OpenForTests::open(p, db::Share::Exclusive, false, "", refused);
    ASSERT_TRUE(t);
    t->appendBlank();
    t->put("NAME", Value(std::string("A")));
    t->commit();
}

// A descriptor that holds a file's open byte for writing, as an exclusive user elsewhere does.
struct Holder {
    int fd = -1;
    explicit Holder(const fs::path& p) : fd(::open(p.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_TRUE(db::io::lockRange(fd, db::io::kOpenLockByte, 1, true, false));
    }
    ~Holder() { ::close(fd); }
};

void expectSameRecord(const ErrorRecord& raised, const ErrorRecord& told) {
    EXPECT_EQ(told.genCode, raised.genCode);
    EXPECT_EQ(told.subCode, raised.subCode);
    EXPECT_EQ(told.subSystem, raised.subSystem);
    EXPECT_EQ(told.osCode, raised.osCode);
    EXPECT_EQ(told.operation, raised.operation);
    EXPECT_EQ(told.description, raised.description);
    EXPECT_EQ(told.fileName, raised.fileName);
    EXPECT_EQ(told.canDefault, raised.canDefault);
    EXPECT_EQ(told.canRetry, raised.canRetry);
}

}  // namespace

// Each way an open fails, set up in a fresh folder: the raising open hands one record to the error
// handler (which answers "default"), the status open answers that record and asks no handler, and
// both say alike whether the open was refused.
TEST(TableOpenStatus, TellsTheRecordTheRaisingOpenGivesTheHandler) {
    struct Case {
        const char* name;
        bool memo;
        std::function<void(const fs::path& dbf, std::unique_ptr<Holder>& hold)> spoil;
        int genCode;
        bool refused;
        bool aboutMemo;  // the record names the memo file
    } cases[] = {
        {"missing file", false, [](const fs::path& p, auto&) { fs::remove(p); }, gen::Open, false, false},
        {"held by another user", false, [](const fs::path& p, auto& hold) { hold = std::make_unique<Holder>(p); },
         gen::Open, true, false},
        {"header cut short", false, [](const fs::path& p, auto&) { fs::resize_file(p, 20); }, gen::Corruption, false,
         false},
        {"count beyond the file", false,
         [](const fs::path& p, auto&) {
             std::string b = readFile(p);
             db::io::putU32(b.data() + 4, 9);
             writeFile(p, b);
         },
         gen::Corruption, false, false},
        {"memo file missing", true, [](const fs::path& p, auto&) { fs::remove(fs::path(p).replace_extension(".DBT")); },
         gen::Open, false, true},
        {"memo file held", true,
         [](const fs::path& p, auto& hold) { hold = std::make_unique<Holder>(fs::path(p).replace_extension(".DBT")); },
         gen::Open, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path p = dir / "T.DBF";
        makeTable(p, c.memo);
        std::unique_ptr<Holder> hold;
        c.spoil(p, hold);

        ErrorRecord raised;
        bool raisedRefused = false;
        {
            ErrorLog log;
            EXPECT_FALSE(db::OpenForTests::open(p, db::Share::Exclusive, false, "", raisedRefused));
            ASSERT_EQ(log.records.size(), 1u);
            raised = log.records[0];
        }
        EXPECT_EQ(raised.genCode, c.genCode);
        EXPECT_EQ(raisedRefused, c.refused);
        EXPECT_EQ(fs::path(raised.fileName).extension() == ".DBT", c.aboutMemo);

        int asked = 0;
        ScopedErrorHandler none([&](ErrorRecord&) {
            ++asked;
            return ErrorAnswer::retry();  // a retry asked for a refusal would never end
        });
        db::OpenStatus status;
        EXPECT_FALSE(db::OpenForTests::tryOpen(p, db::Share::Exclusive, false, "", status));
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(status.refused, c.refused);
        ASSERT_TRUE(status.error);
        expectSameRecord(raised, *status.error);

        // The work area's open tells the same in its Status, held elsewhere as InUse.
        const Status used = db::open(3, p, "T", db::Share::Exclusive, false);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(used.ok());
        EXPECT_EQ(used.code == Status::Code::InUse, c.refused);
        ASSERT_TRUE(used.failure);
        expectSameRecord(raised, *used.failure);
        EXPECT_FALSE(used.text.empty());
        EXPECT_FALSE(db::used(3));
    }
    db::closeAll();
}

// A sound table opens alike both ways, at its first record; the work area's open of an alias
// already in use elsewhere answers it in its Status, without a word to the handler.
TEST(TableOpenStatus, OpensASoundTableAndTellsATakenAlias) {
    ScratchDir dir;
    const fs::path p = dir / "T.DBF";
    makeTable(p, true);
    db::OpenStatus status;
    auto t = db::OpenForTests::tryOpen(p, db::Share::Shared, false, "", status);
    ASSERT_TRUE(t);
    EXPECT_FALSE(status.refused);
    EXPECT_FALSE(status.error);
    EXPECT_EQ(t->recNo(), 1u);
    EXPECT_FALSE(t->eof());
    EXPECT_EQ(t->get("NAME").text(), "A         ");
    t.reset();

    ASSERT_TRUE(db::open(2, p, "T", db::Share::Shared));
    ErrorLog log;
    const Status taken = db::open(3, p, "T", db::Share::Shared);
    EXPECT_TRUE(log.records.empty());
    EXPECT_EQ(taken.code, Status::Code::Failed);
    ASSERT_TRUE(taken.failure);
    EXPECT_EQ(taken.failure->genCode, gen::Arg);
    db::closeAll();
}

// A hold on the open byte that ends a moment after the open began (a station that lets go, a
// process just killed whose locks the system has not yet released) is waited for: the exclusive
// open of the table, the open of its order and a step's look at the holders of its files go
// through. A hold that stays is refused after the wait, as ever.
TEST(TableOpenStatus, AHoldThatEndsAMomentLaterIsWaitedFor) {
    // Another process holds the open byte for writing, as an exclusive user elsewhere does; it
    // writes nothing when it lets go.
    using testsupport::Hold;
    using LetGo = testsupport::Holder::LetGo;
    ScratchDir dir;
    const fs::path p = dir / "T.DBF";
    makeTable(p, false);
    const fs::path order = dir / "T1.NTX";
    {
        db::OpenStatus status;
        auto t = db::OpenForTests::tryOpen(p, db::Share::Exclusive, false, "", status);
        ASSERT_TRUE(t);
        ASSERT_TRUE(db::NtxOrder::create(*t, {order, "NAME"}));
    }
    const struct {
        const char* what;
        fs::path held;
        std::function<bool()> open;
    } opens[] = {
        {"the table", p, [&] { return db::open(2, p, "T", db::Share::Exclusive).ok(); }},
        {"its order", order,
         [&] {
             db::OpenStatus status;
             auto t = db::OpenForTests::tryOpen(p, db::Share::Shared, false, "", status);
             return t && db::NtxOrder::tryOpen(*t, order).status.ok();
         }},
        {"a step's look", p, [&] { return refuseHeldFiles({p}).ok(); }},
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.what);
        {
            testsupport::Holder holder(o.held, Hold::OpenByteExclusive, LetGo::WritesNothing);
            ASSERT_TRUE(holder.held());
            holder.kill();
            EXPECT_TRUE(o.open()) << "right after the holder was killed";
            db::closeAll();
        }
        {
            testsupport::Holder holder(o.held, Hold::OpenByteExclusive, LetGo::WritesNothing);
            ASSERT_TRUE(holder.held());
            std::thread lettingGo([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                holder.release();
            });
            const bool opened = o.open();
            lettingGo.join();
            EXPECT_TRUE(opened) << "let go a moment later";
            db::closeAll();
        }
        {
            testsupport::Holder holder(o.held, Hold::OpenByteExclusive, LetGo::WritesNothing);
            ASSERT_TRUE(holder.held());
            EXPECT_FALSE(o.open()) << "held for good";
            db::closeAll();
        }
    }
}
