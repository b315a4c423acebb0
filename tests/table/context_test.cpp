// Expressions over the work areas and filters given as expression texts.

#include <vector>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/memvar/memvar.h"
#include "platform/table/context.h"
#include "support/table_support.h"

using namespace korvan;
using namespace korvan::db;
using tabletest::ScratchDir;

namespace {

// Two tables: IV (ARTNUM, QTY, ONLINE) in area 25 and LG (CODE) in area 26; IV selected.
class ContextTest : public ::testing::Test {
protected:
    // Record 3 is deleted; records 1, 3 and 5 are online, and QTY runs 0, 5, -2, 12.5, 3 across
    // records 1 to 5.
    void SetUp() override {
        ASSERT_TRUE(Table::create(dir / "iv.dbf", {{"ARTNUM", 'C', 6}, {"QTY", 'N', 8, 2}, {"ONLINE", 'L'}}));
        ASSERT_TRUE(Table::create(dir / "lg.dbf", {{"CODE", 'C', 4}}));
        ASSERT_TRUE(db::open(26, dir / "lg.dbf", "LG", Share::Exclusive));
        area(26).appendBlank();
        area(26).put("CODE", Value(Bytes("X1")));
        ASSERT_TRUE(db::open(25, dir / "iv.dbf", "IV", Share::Exclusive));
        const double qty[] = {0, 5, -2, 12.5, 3};
        for (int i = 0; i < 5; ++i) {
            iv().appendBlank();
            iv().put("ARTNUM", Value(Bytes("A" + std::to_string(i + 1))));
            iv().put("QTY", Value::number(qty[i]));
            iv().put("ONLINE", Value(i % 2 == 0));
        }
        iv().goTo(3);
        iv().deleteRecord();
        iv().goTop();
    }
    // The variables live in the shared memvars() store, so they are erased here so that the next
    // test does not start with them.
    void TearDown() override {
        closeAll();
        memvars().erase("cTestFilt");
        memvars().erase("nLimit");
    }
    Table& iv() { return area(25); }
    // Records a filter lets through, walked from goTop to eof. Deleted records are not skipped,
    // which is why "deleted()" can pass record 3.
    std::vector<uint32_t> passing() {
        std::vector<uint32_t> out;
        for (iv().goTop(); !iv().eof(); iv().skip()) out.push_back(iv().recNo());
        return out;
    }
    ScratchDir dir;
};

TEST_F(ContextTest, NamesResolveThroughAliasesSelectedAreaAndVariables) {
    memvars().set("nLimit", Value(4));
    // Record 4 gives qty 12.5, so "qty * 2" is 25 and 12.5 > nLimit (4) is true.
    iv().goTo(4);
    struct Case {
        const char* text;
        Value want;
    } cases[] = {
        {"iv->qty", Value::number(12.5)},     {"qty * 2", Value::number(25.0)},  // bare name in the selected area
        {"lg->code", Value(Bytes("X1  "))},                                      // another work area by alias
        {"iv->qty > m->nLimit", Value(true)},                                    // a variable
        {"deleted()", Value(false)},
    };
    for (const auto& c : cases) {
        const expr::Evaluated out = expr::evaluateOnce(c.text, &workAreaContext());
        ASSERT_TRUE(out.status) << c.text << ": " << out.status.text;
        EXPECT_TRUE(out.value.same(c.want)) << c.text;
    }
    // Selecting the other area moves bare names there; a bound evaluator notices the change.
    expr::Evaluator ev;
    // With IV selected, bind yields false because IV has no CODE. After select(26), the same bound
    // evaluator still finds LG's CODE, because names resolve against the area selected when it
    // evaluates.
    ASSERT_TRUE(ev.setText("code"));
    ASSERT_FALSE(ev.bind(&workAreaContext()));  // IV has no CODE
    select(26);
    Value v;
    ASSERT_TRUE(ev.evaluate(v)) << ev.error().description;
    EXPECT_EQ(v.text(), "X1  ");
    select(25);
    const expr::Evaluated refused = expr::evaluateOnce("code", &workAreaContext());
    EXPECT_EQ(refused.status.code, Status::Code::Refused);
    ASSERT_TRUE(refused.status.failure);
    // A refused text's status text is the failure description turned from UTF-8 into code page
    // 850.
    EXPECT_EQ(refused.status.text, utf8ToCp850(utf8Of(refused.status.failure->description)));
}

TEST_F(ContextTest, FixedFilterLetsThroughWhatTheConditionSays) {
    struct Case {
        const char* text;
        std::vector<uint32_t> want;
    } cases[] = {
        {"iv->qty = 0", {1}},
        {"iv->qty < 0", {3}},
        {"deleted()", {3}},
        {"iv->online", {1, 3, 5}},
        {"qty > 1 .and. .not. deleted()", {2, 4, 5}},
        {"IIF(iv->online, iv->qty / 2, iv->qty) > 2", {2, 4}},
    };
    // Each setExprFilter replaces the filter before it. For example, the IIF case halves the qty
    // of online records: record 2 (5) and record 4 (12.5) stay above 2, while record 5 gives 1.5
    // and record 1 gives 0.
    for (const auto& c : cases) {
        const Status set = setExprFilter(iv(), c.text);
        ASSERT_TRUE(set) << c.text << ": " << set.text;
        EXPECT_EQ(passing(), c.want) << c.text;
        EXPECT_EQ(iv().filterText(), c.text);
    }
}

TEST_F(ContextTest, RefusedTextsReachTheCallerAndKeepTheFormerFilter) {
    ASSERT_TRUE(setExprFilter(iv(), "iv->qty < 0"));
    // The texts are refused for different reasons: a bare word, a cut-off expression, an unknown
    // field, an unknown alias, a numeric result and a character result.
    const char* bad[] = {"Bedingung", "iv->qty >", "iv->nosuch = 1", "xx->qty = 1", "iv->qty + 1", "iv->artnum"};
    tabletest::ErrorLog log;  // nothing may reach the process-wide handler
    for (const char* text : bad) {
        const Status e = setExprFilter(iv(), text);
        EXPECT_EQ(e.code, Status::Code::Refused) << text;
        ASSERT_TRUE(e.failure) << text;
        EXPECT_FALSE(e.failure->description.empty()) << text;
        EXPECT_EQ(e.text, utf8ToCp850(utf8Of(e.failure->description))) << text;
        // checkCondition must refuse with the same description as setExprFilter, without
        // installing anything.
        const Status c = checkCondition(iv(), text);
        EXPECT_EQ(c.code, Status::Code::Refused) << text;
        ASSERT_TRUE(c.failure) << text;
        EXPECT_EQ(c.failure->description, e.failure->description) << text;
        // After every refusal, the earlier "iv->qty < 0" filter still lets only record 3 through.
        EXPECT_EQ(passing(), std::vector<uint32_t>{3}) << text;
    }
    EXPECT_TRUE(log.records.empty());
    // A usable text yields a status that tests true.
    EXPECT_TRUE(checkCondition(iv(), "iv->qty > 10"));
}

TEST_F(ContextTest, VariableFilterFollowsTheVariablesCurrentText) {
    memvars().set("cTestFilt", Value(Bytes("iv->qty = 0")));
    const Status set = setVariableFilter(iv(), "cTestFilt");
    ASSERT_TRUE(set) << set.text;
    EXPECT_EQ(passing(), std::vector<uint32_t>{1});
    // The filter reads the variable's text each time it is evaluated, so the new text takes effect
    // at once: qty > 4 passes records 2 and 4.
    memvars().set("cTestFilt", Value(Bytes("iv->qty > 4")));
    EXPECT_EQ(passing(), (std::vector<uint32_t>{2, 4}));
    // A text that cannot be used lets nothing through, without any error box.
    tabletest::ErrorLog log;
    memvars().set("cTestFilt", Value(Bytes("Bedingung")));
    EXPECT_TRUE(passing().empty());
    // "iv->qty" parses but is not logical, and like "Bedingung" it passes nothing.
    memvars().set("cTestFilt", Value(Bytes("iv->qty")));
    EXPECT_TRUE(passing().empty());
    EXPECT_TRUE(log.records.empty());
    // An empty text lets everything through.
    memvars().set("cTestFilt", Value(Bytes()));
    EXPECT_EQ(passing(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // A bad text at the time of setting is refused and the former filter stays.
    memvars().set("cTestFilt", Value(Bytes("qty >")));
    ASSERT_TRUE(setExprFilter(iv(), "iv->qty < 0"));
    // At setting time the variable's text must be usable; "qty >" is refused, and the expression
    // filter set just before stays in force.
    const Status refused = setVariableFilter(iv(), "cTestFilt");
    EXPECT_EQ(refused.code, Status::Code::Refused);
    EXPECT_TRUE(refused.failure);
    EXPECT_EQ(passing(), std::vector<uint32_t>{3});
}

}  // namespace
