// Index keys of the stocktaking file and the article pool: the bytes each key gives for a record,
// its length on a blank record, and evaluation over record images that are not the current record.

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "tests/expr/fixture.h"

namespace korvan::expr::test {
namespace {

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

class StocktakingKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // "Käse Gouda" written in code page 850 (0x84 is a small a umlaut).
        iv.append()
            .c("ARTBEZ",
               "K\x84se Gouda jung, 400 g am St\x81"
               "ck")
            .c("ARTNUM", "4711")
            .c("SUCHCOD", "gouda")
            .c("WGRUPP", "Molk")
            .n("LAORT", 5)
            .d("DATUM", "20261130")
            .c("LIFERANT", "Meier & S\x94hne");
        iv.append().c("ARTBEZ", "Brot").c("ARTNUM", "12").n("LAORT", 123);
        ctx.add(iv);
        ctx.select(&iv);
    }
    MemTable iv{"IV", stocktakingLayout()};
    MemContext ctx;
};

struct KeyCase {
    const char* text;
    int length;
    ResultType type;
    std::string first;   // key of record 1
    std::string second;  // key of record 2
};

TEST_F(StocktakingKeys, EachOrderGivesItsKeyAndLength) {
    const std::string name1 =
        "K\x8eSE GOUDA JUNG, 400 G AM ST\x9a"
        "CK";
    const std::vector<KeyCase> cases = {
        {"iv->artnum+STR(iv->laort,3)", 23, ResultType::Text, pad("4711", 20) + "  5", pad("12", 20) + "123"},
        {"UPPER(iv->artbez)", 50, ResultType::Text, pad(name1, 50), pad("BROT", 50)},
        {"UPPER(iv->SUCHCOD)+UPPER(iv->artbez)", 63, ResultType::Text, pad("GOUDA", 13) + pad(name1, 50),
         pad("", 13) + pad("BROT", 50)},
        {"UPPER(iv->wgrupp+LEFT(iv->artbez,20))", 33, ResultType::Text, pad("MOLK", 13) + name1.substr(0, 20),
         pad("", 13) + pad("BROT", 20)},
        {"STR(iv->laort,3)+iv->artnum", 23, ResultType::Text, "  5" + pad("4711", 20), "123" + pad("12", 20)},
        {"iv->datum", 8, ResultType::Date, "20261130", "        "},
        {"UPPER(iv->liferant)", 30, ResultType::Text, pad("MEIER & S\x99HNE", 30), pad("", 30)},
        {"iv->liferant", 30, ResultType::Text, pad("Meier & S\x94hne", 30), pad("", 30)},
        {"UPPER(iv->WGRUPP)+iv->artnum", 33, ResultType::Text, pad("MOLK", 13) + pad("4711", 20),
         pad("", 13) + pad("12", 20)},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.text);
        Evaluator e;
        ASSERT_TRUE(e.setText(k.text)) << e.error().description;
        ASSERT_TRUE(e.bind(&ctx, &iv)) << e.error().description;
        KeyInfo info;
        ASSERT_TRUE(e.keyInfo(info)) << e.error().description;
        EXPECT_EQ(info.length, k.length);
        EXPECT_EQ(info.type, k.type);
        std::string key;
        iv.go(1);
        ASSERT_TRUE(e.evaluateKey(key)) << e.error().description;
        EXPECT_EQ(key, k.first);
        iv.go(2);
        ASSERT_TRUE(e.evaluateKey(key));
        EXPECT_EQ(key, k.second);
    }
}

TEST_F(StocktakingKeys, KeysOverRecordImagesReadTheImageNotTheCurrentRecord) {
    // Maintenance evaluates old and new images of a record; a build evaluates records it read itself.
    // No context at all: the alias of the key text must match the source's own alias.
    Evaluator e;
    ASSERT_TRUE(e.setText("iv->artnum+STR(iv->laort,3)"));
    ASSERT_TRUE(e.bind(nullptr, &iv));
    std::string second = iv.go(2).image();
    iv.go(1);
    char out[23];
    ASSERT_TRUE(e.evaluateKey(RecordView{second.data(), 2}, out, 23));
    EXPECT_EQ(std::string(out, 23), pad("12", 20) + "123");
    std::string key;
    ASSERT_TRUE(e.evaluateKey(key));
    EXPECT_EQ(key, pad("4711", 20) + "  5");

    // The fixed-width form pads a shorter key and cuts a longer one.
    char wide[26];
    ASSERT_TRUE(e.evaluateKey(RecordView{second.data(), 2}, wide, 26));
    EXPECT_EQ(std::string(wide, 26), pad("12", 20) + "123   ");
    char narrow[4];
    ASSERT_TRUE(e.evaluateKey(RecordView{second.data(), 2}, narrow, 4));
    EXPECT_EQ(std::string(narrow, 4), "12  ");

    // Under another alias and without a context the key names a table that is not there.
    MemTable sv{"SV", stocktakingLayout()};
    sv.append();
    Evaluator other;
    ASSERT_TRUE(other.setText("iv->artnum"));
    EXPECT_FALSE(other.bind(nullptr, &sv));
    EXPECT_EQ(other.error().genCode, gen::NoAlias);
}

TEST_F(StocktakingKeys, KeyTypesAndLengthsOfOtherResults) {
    const std::vector<std::pair<const char*, KeyInfo>> cases = {
        {"iv->ekpr", {ResultType::Number, 10, 2}},
        {"iv->laort", {ResultType::Number, 8, 0}},
        {"iv->ivstk-iv->ivkor", {ResultType::Number, 13, 2}},
        {"iv->webartikel", {ResultType::Logical, 1, 0}},
        {"DTOS(iv->datum)+iv->artnum", {ResultType::Text, 28, 0}},
        {"LEFT(iv->artnum,0)", {ResultType::Text, 0, 0}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        Evaluator e;
        ASSERT_TRUE(e.setText(text));
        ASSERT_TRUE(e.bind(&ctx, &iv));
        KeyInfo info;
        ASSERT_TRUE(e.keyInfo(info)) << e.error().description;
        EXPECT_EQ(info.type, want.type);
        EXPECT_EQ(info.length, want.length);
        EXPECT_EQ(info.decimals, want.decimals);
        EXPECT_EQ(e.resultType(), want.type);
    }
    // Numbers, dates and logicals as key bytes.
    iv.go(1).n("EKPR", -3.5).l("WEBARTIKEL", true);
    std::string key;
    Evaluator num;
    ASSERT_TRUE(num.setText("iv->ekpr") && num.bind(&ctx, &iv) && num.evaluateKey(key));
    EXPECT_EQ(key, "     -3.50");
    Evaluator log;
    ASSERT_TRUE(log.setText("iv->webartikel") && log.bind(&ctx, &iv) && log.evaluateKey(key));
    EXPECT_EQ(key, "T");
}

TEST(PoolKeys, BareFieldNamesReadThePoolInBothLayouts) {
    MemTable pool{"QL", poolLayout()};
    pool.append()
        .c("FELD1", "4006381333931")
        .c("FELD2", "Rotwein trocken")
        .c("FELD3", "     19.95")
        .c("FELD7", "Art-Text")
        .c("FELD8", "rotwein")
        .c("FELD9", "Wein")
        .c("FELD13", "B-77");
    MemContext ctx;
    ctx.add(pool);
    MemTable other{"IV", stocktakingLayout()};
    other.append();
    ctx.add(other);
    ctx.select(&other);  // the selected area is another table: the key still reads its own table
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"FELD1", pad("4006381333931", 13)},
        {"UPPER(FELD8)", pad("ROTWEIN", 13)},
        {"FELD9", pad("Wein", 13)},
        {"FELD13", pad("B-77", 7)},
        {"FELD2", pad("Rotwein trocken", 40)},
        {"FELD8", pad("rotwein", 13)},
        {"UPPER(FELD2)", pad("ROTWEIN TROCKEN", 40)},
        {"FELD3", "     19.95"},
        {"FELD7", pad("Art-Text", 40)},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        Evaluator e;
        ASSERT_TRUE(e.setText(text));
        ASSERT_TRUE(e.bind(&ctx, &pool)) << e.error().description;
        KeyInfo info;
        ASSERT_TRUE(e.keyInfo(info));
        EXPECT_EQ(info.length, int(want.size()));
        std::string key;
        ASSERT_TRUE(e.evaluateKey(key));
        EXPECT_EQ(key, want);
    }
}

}  // namespace
}  // namespace korvan::expr::test
