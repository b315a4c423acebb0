// What the evaluator asks of record sources: memo text, record images that a source fails to give,
// field handles that do not fit the record, and failures handed to the process-wide error handler.

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

// A pool whose FELD6 is a memo field: the record holds a block number, the text lives elsewhere.
class MemoPool : public MemTable {
public:
    MemoPool() : MemTable("GH", {{"FELD1", 'C', 13, 0}, {"FELD6", 'M', 10, 0}}) {}
    void readMemo(const FieldRef& field, const char* image, Bytes& out) const override {
        std::string block(image + field.offset, field.length);
        out = block.find('7') != std::string::npos ? "Lieferbar ab KW 12\r\nRestposten" : "";
    }
};

// A source that has lost its record (a broken table) and one whose field handle is wrong.
class Broken : public MemTable {
public:
    Broken() : MemTable("BR", {{"NAME", 'C', 10, 0}}) {}
    RecordView current() const override { return {nullptr, 0}; }
    bool findField(std::string_view name, FieldRef& out) const override {
        if (!MemTable::findField(name, out)) {
            if (name != "WIDE") return false;
            out = FieldRef{'C', 0, 50, 1};  // 50 bytes in an 11-byte record
        }
        return true;
    }
};

TEST(Sources, MemoFieldsAreReadThroughTheirSource) {
    MemoPool gh;
    gh.append().c("FELD1", "4711").c("FELD6", "         7");
    gh.append().c("FELD1", "4712").c("FELD6", "          ");
    MemContext ctx;
    ctx.add(gh);
    ctx.select(&gh);
    const std::vector<std::pair<const char*, std::vector<bool>>> cases = {
        {"'Restposten' $ FELD6", {true, false}},
        {"EMPTY(gh->feld6)", {false, true}},
        {"LEN(FELD6) > 20 .and. UPPER(LEFT(FELD6,9)) = 'LIEFERBAR'", {true, false}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        Evaluator e;
        ASSERT_TRUE(e.setText(text) && e.bind(&ctx, nullptr)) << e.error().description;
        for (std::size_t i = 0; i < want.size(); ++i) {
            gh.go(i + 1);
            bool pass = false;
            ASSERT_TRUE(e.test(pass)) << e.error().description;
            EXPECT_EQ(pass, want[i]) << "record " << i + 1;
        }
    }
}

TEST(Sources, AMissingRecordImageReadsAsABlankRecord) {
    Broken br;
    br.append().c("NAME", "x");
    MemContext ctx;
    ctx.add(br);
    ctx.select(&br);
    Evaluator e;
    ASSERT_TRUE(e.setText("EMPTY(br->name) .and. !DELETED()") && e.bind(&ctx, nullptr));
    bool pass = false;
    ASSERT_TRUE(e.test(pass)) << e.error().description;
    EXPECT_TRUE(pass);
}

TEST(Sources, AFieldHandleOutsideTheRecordIsRefused) {
    Broken br;
    br.append();
    Evaluator e;
    ASSERT_TRUE(e.setText("br->wide = 'a'"));
    EXPECT_FALSE(e.bind(nullptr, &br));
    EXPECT_EQ(e.error().genCode, korvan::gen::Corruption);
    EXPECT_NE(e.error().description.find("br->wide"), std::string::npos);
}

TEST(Sources, FailuresOfAFilterGoToTheErrorHandler) {
    MemTable iv{"IV", stocktakingLayout()};
    iv.append().n("ZUGA", 1);
    MemContext ctx;
    ctx.add(iv);
    ctx.select(&iv);
    Evaluator e;
    ASSERT_TRUE(e.setText("iv->zuga + 'x' = 'y'") && e.bind(&ctx, &iv));

    std::vector<std::string> seen;
    std::vector<ErrorAnswer> answers = {ErrorAnswer::useDefault(), ErrorAnswer::with(Value(true)),
                                        ErrorAnswer::breakOut()};
    std::size_t next = 0;
    ScopedErrorHandler handler([&](ErrorRecord& rec) {
        seen.push_back(rec.description + " " + rec.operation);
        return answers[next++];
    });
    EXPECT_FALSE(e.testOrRaise());  // default: the record does not pass
    EXPECT_TRUE(e.testOrRaise());   // substituted .T.
    bool recovered = false;
    bool completed = sequence([&] { e.testOrRaise(); },
                              [&](const ErrorRecord& rec) { recovered = rec.genCode == korvan::gen::Arg; });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(recovered);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Argumentfehler +");

    // A filter that works asks nobody.
    Evaluator fine;
    ASSERT_TRUE(fine.setText("iv->zuga = 1") && fine.bind(&ctx, &iv));
    EXPECT_TRUE(fine.testOrRaise());
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace korvan::expr::test
