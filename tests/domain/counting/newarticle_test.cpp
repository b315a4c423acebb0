// The record of the new-article entry without its window: a new article, an existing one taken
// over (per storage location), and the count entry's limits before anything is written. The
// dialog is tested in tests/counting/dialogs_test.cpp.
#include "domain/counting/article.h"
#include "domain/counting/newarticle.h"
#include "fixture.h"
#include "platform/core/date.h"

namespace korvan::domain::counting::testing {
namespace {

class NewArticleRecord : public DomainCountingTest {
protected:
    ArticleEntry entry(const char* number) {
        return {Value(Bytes(number)),
                Value(Bytes("WG1")),
                Value(Bytes("M\x81sli")),
                Value(Bytes("Beschreibung")),
                Value(1.5, 2),
                Value(2),
                Value(3.99, 2),
                Value(true)};
    }
};

TEST_F(NewArticleRecord, ANewArticleIsAppendedWithItsValues) {
    open({{"1000"}});
    settings::setINVANSI(Value(false));
    const count::Change none = count::countOf(Decimal::whole(0), count::kBothLimits, true);
    EXPECT_FALSE(articleExists("4711"));
    EXPECT_EQ(storeArticle({}, entry("4711"), none, 5).refused, Refusal::None);
    ASSERT_EQ(iv().recCount(), 2u);
    EXPECT_EQ(iv().recNo(), 2u);
    EXPECT_EQ(trim(iv().get("ARTNUM").text()), "4711");
    EXPECT_EQ(trim(iv().get("WGRUPP").text()), "WG1");
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "M\x81sli");
    EXPECT_EQ(trim(iv().get("TEX1").text()), "Beschreibung");
    EXPECT_DOUBLE_EQ(iv().get("EKPR").num(), 1.5);
    EXPECT_EQ(iv().get("STSATZ").num(), 2);
    EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), 3.99);
    EXPECT_TRUE(iv().get("STINK").logical());
    EXPECT_EQ(iv().get("LAORT").num(), 5);
    EXPECT_EQ(iv().get("IVNEU").text(), "J");
    EXPECT_EQ(iv().get("DATUM").date(), today());
    EXPECT_TRUE(articleExists("4711"));
    EXPECT_EQ(iv().recNo(), 2u);
    EXPECT_FALSE(articleExists("471"));  // a number's beginning is no article
}

TEST_F(NewArticleRecord, AnExistingArticleIsTakenOverAtItsStorageLocation) {
    struct Case {
        bool locations;
        const char* number;
        uint32_t written;  // the record written
        uint32_t records;  // in the file afterwards
        double counted;    // IVSTK of the written record
    };
    const Case cases[] = {
        {true, "5000", 2, 3, 4},   // its record for location 7
        {true, "6000", 4, 4, 0},   // counted at 3 only: a copy for 7, from zero
        {true, "1000", 1, 3, 2},   // without location: it becomes the record for 7
        {false, "6000", 3, 3, 6},  // without storage locations: the record itself, now at 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + (c.locations ? " with locations" : " without"));
        open({{"1000", "Alt", 0, 2}, {"5000", "Tee", 7, 4}, {"6000", "Zucker", 3, 6}});
        settings::setINVLORT(Value(c.locations));
        ASSERT_TRUE(articleExists(c.number));
        const ArticleTarget target = takeOverArticle(7);
        EXPECT_TRUE(target.takenOver);
        EXPECT_EQ(target.fresh(), c.records == 4);
        iv().goTo(1);  // the file may move while the dialog is open
        EXPECT_EQ(storeArticle(target, entry(c.number), count::countOf(Decimal::whole(0), count::kBothLimits, true), 7)
                      .refused,
                  Refusal::None);
        EXPECT_EQ(iv().recNo(), c.written);
        EXPECT_EQ(iv().recCount(), c.records);
        EXPECT_EQ(iv().get("LAORT").num(), 7);
        EXPECT_EQ(iv().get("IVSTK").num(), c.counted);
        EXPECT_DOUBLE_EQ(iv().get("PREIS").num(), 3.99);
        if (c.records == 4) {
            EXPECT_EQ(field(3, "IVSTK"), 6);  // the record copied keeps its count
        }
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
    }
}

TEST_F(NewArticleRecord, ARefusedCountWritesNothing) {
    open({{"5000", "Tee", 0, 3, 0, 1}});
    // A new record starts from zero: a negative count is refused, nothing is appended.
    EXPECT_EQ(storeArticle({}, entry("4711"), count::countOf(Decimal::whole(-1), count::kBothLimits, true), 0).refused,
              Refusal::NegativeStock);
    EXPECT_EQ(iv().recCount(), 1u);
    // An article taken over is checked against what it holds.
    ASSERT_TRUE(articleExists("5000"));
    const ArticleTarget target = takeOverArticle(0);
    EXPECT_EQ(
        storeArticle(target, entry("5000"), count::countOf(Decimal::whole(-4), count::kBothLimits, true), 0).refused,
        Refusal::NegativeStock);
    EXPECT_EQ(storeArticle(target, entry("5000"), count::countOf(Decimal::whole(999997), count::kBothLimits, true), 0)
                  .refused,
              Refusal::TooLarge);
    EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Tee");
    EXPECT_EQ(iv().get("IVNEU").text(), " ");
    EXPECT_EQ(
        storeArticle(target, entry("5000"), count::countOf(Decimal::whole(-3), count::kBothLimits, true), 0).refused,
        Refusal::None);
    EXPECT_EQ(iv().get("IVSTK").num(), 3);  // the count itself is the caller's
}

}  // namespace
}  // namespace korvan::domain::counting::testing
