// The article's record without any window: the lookup of a scanned code per storage location and
// through the second code, storing a count with the monitor's totals, the label request, the
// margin, the quantity picture and quantity barcodes. The dialogs over them are tested in
// tests/counting.
#include <optional>
#include <utility>

#include "domain/counting/article.h"
#include "fixture.h"
#include "tests/support/filebytes.h"
#include "tests/support/opentable.h"

namespace korvan::domain::counting::testing {
namespace {

class Article : public DomainCountingTest {};

TEST_F(Article, TheLookupFindsTheRecordOfTheStorageLocation) {
    struct Case {
        const char* code;
        bool locations;
        bool found;
        uint32_t record;   // current afterwards (when found)
        uint32_t records;  // in the file afterwards
        double laort;      // of the current record
    };
    const Case cases[] = {
        {"4711", true, true, 1, 4, 7},   // a record without location takes this one
        {"5000", true, true, 3, 4, 7},   // the article's record for the location
        {"6000", true, true, 5, 5, 7},   // counted elsewhere only: a copy for the location
        {"6000", false, true, 4, 4, 3},  // without storage locations: the first record as it is
        {"600", true, false, 0, 4, 0},   // a number's beginning is no article
        {"9999", true, false, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.locations ? " with locations" : " without"));
        open({{"4711", "Kaffee", 0, 2, 0, 1},
              {"5000", "Tee", 3, 4, 0, 1},
              {"5000", "Tee", 7, 5, 1, 2},
              {"6000", "Zucker", 3, 6, 0, 3}});
        settings::setINVLORT(Value(c.locations));
        iv().goTo(2);
        const ArticleSeek sought = seekArticle(c.code, 7);
        EXPECT_TRUE(sought.status.ok()) << sought.status.text;
        EXPECT_EQ(sought.found, c.found);
        EXPECT_EQ(iv().recCount(), c.records);
        if (c.found) {
            EXPECT_EQ(iv().recNo(), c.record);
            EXPECT_EQ(iv().get("LAORT").num(), c.laort);
            EXPECT_EQ(trim(iv().get("ARTNUM").text()), c.code);
        }
        if (c.records == 5) {
            // The copy starts without counts; the record it was made from keeps its own.
            EXPECT_EQ(field(5, "IVSTK") + field(5, "IVKOR") + field(5, "IZAEH"), 0);
            EXPECT_EQ(trim(iv().get("ARTBEZ").text()), "Zucker");
            EXPECT_EQ(field(4, "IVSTK"), 6);
            EXPECT_EQ(field(4, "LAORT"), 3);
        }
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
    }
}

// A write the file refuses (here: a file opened for reading only, as without write rights on the
// server) is answered, never raised to the error box: the location put on a record without one,
// and the copy for a new location. The file keeps its records.
TEST_F(Article, AWriteTheFileRefusesIsAnsweredAndAddsNoRecord) {
    for (const char* code : {"4711", "6000"}) {
        SCOPED_TRACE(code);
        open({{"4711", "Kaffee", 0, 2, 0, 1}, {"6000", "Zucker", 3, 6, 0, 3}});
        settings::setINVLORT(Value(true));
        db::close(stocktake::kStocktakingArea);
        ASSERT_TRUE(db::open(stocktake::kStocktakingArea, file(), "IV", db::Share::Shared, true));
        ASSERT_TRUE(stocktake::attachStocktakingOrders(iv(), data));
        const ArticleSeek sought = seekArticle(code, 7);
        EXPECT_FALSE(sought.found);
        EXPECT_EQ(sought.status.code, Status::Code::Failed);
        EXPECT_NE(sought.status.text.find(cp(u8"nur zum Lesen")), Bytes::npos) << sought.status.text;
        EXPECT_EQ(iv().recCount(), 2u);
        EXPECT_EQ(field(1, "LAORT"), 0);
        EXPECT_EQ(field(2, "LAORT"), 3);
        db::closeAll();
        fs::remove_all(data);
        fs::create_directories(data);
    }
}

TEST_F(Article, TheSecondCodeLeadsToTheMainArticle) {
    open({{"4711", "Kaffee", 0, 0, 0, 0, 0, "1234567890123"},
          {"1234567890123", "Kaffee Haupt"},
          {"5000", "Tee", 0, 0, 0, 0, 0, "777"},
          {"6000", "Zucker"}});
    struct Case {
        uint32_t from;
        std::optional<std::string> main;
        uint32_t current;
    };
    const Case cases[] = {
        {1, "1234567890123", 2},
        {3, std::nullopt, 3},  // the code names no article: the record stays
        {4, std::nullopt, 4},  // no second code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        iv().setOrder(1);
        iv().goTo(c.from);
        const std::optional<Bytes> main = followSecondCode(13);
        EXPECT_EQ(main.has_value(), c.main.has_value());
        if (main && c.main) {
            EXPECT_EQ(trim(*main), *c.main);
        }
        EXPECT_EQ(iv().recNo(), c.current);
    }
}

TEST_F(Article, AStoredCountFeedsTheMonitorARefusedOneNothing) {
    open({{"4711", "Kaffee", 0, 0, 0, 0, 2.5}, {"5000", "Tee", 0, 3, 0, 1, 1.0}});
    const count::Fields fields = ivFields();
    count::Totals totals{Decimal::whole(100), Decimal::whole(100), 5, 7};
    Value history = Value::array();

    iv().goTo(1);
    Stored s = storeCount(fields, count::countOf(Decimal::whole(4), count::kBothLimits, true), totals, history);
    EXPECT_TRUE(s.outcome.stored());
    EXPECT_TRUE(s.monitorChanged);
    EXPECT_EQ(totals.value, Decimal::whole(110));
    EXPECT_DOUBLE_EQ(totals.noStock, 4);  // 0 before: no longer without stock
    EXPECT_DOUBLE_EQ(totals.counts, 8);
    ASSERT_EQ(history.items().size(), 1u);
    EXPECT_EQ(trim(history.items()[0].items()[0].text()), "4711");
    EXPECT_EQ(history.items()[0].items()[2].num(), 1);
    EXPECT_EQ(field(1, "IVSTK"), 4);

    // A count not meant for the monitor is stored and leaves the monitor alone.
    iv().goTo(2);
    s = storeCount(fields, count::countOf(Decimal::whole(1), count::kUpperOnly, false), totals, history);
    EXPECT_TRUE(s.outcome.stored());
    EXPECT_FALSE(s.monitorChanged);
    EXPECT_EQ(field(2, "IVSTK"), 4);
    EXPECT_DOUBLE_EQ(totals.counts, 8);

    // Refused: nothing written, nothing counted.
    iv().goTo(2);
    s = storeCount(fields, count::countOf(Decimal::whole(-5), count::kBothLimits, true), totals, history);
    EXPECT_EQ(s.outcome.refused, Refusal::NegativeStock);
    EXPECT_FALSE(s.monitorChanged);
    EXPECT_EQ(field(2, "IVSTK"), 4);
    EXPECT_EQ(field(2, "IZAEH"), 2);
    EXPECT_EQ(history.items().size(), 1u);
}

const std::vector<db::FieldSpec> kLabelFields = {{"KOPF", 'C', 30},   {"ARTBEZ", 'C', 50},   {"TEXT1", 'C', 50},
                                                 {"ARTNUM", 'C', 20}, {"PREIS", 'N', 10, 2}, {"EKPR", 'N', 10, 2},
                                                 {"MENGE", 'N', 5}};

TEST_F(Article, ALabelRequestIsAppendedAndCountedOrToldWhyNot) {
    open({{"4711", "Kaffee", 0, 0, 0, 0, 2.5}});
    iv().goTo(1);
    iv().put("PREIS", Value(4.99, 2));

    Status r = requestLabel();
    EXPECT_EQ(r.code, Status::Code::NotFound);
    EXPECT_EQ(r.text, cp(u8"Etiketten Datei nicht gefunden!"));
    EXPECT_EQ(labelMessageTitle(), cp(u8"Didavero Info:"));
    EXPECT_EQ(field(1, "ETIKETT"), 0);

    ASSERT_TRUE(db::Table::create(merch / "LLABEL.DBF", kLabelFields));
    for (int n = 1; n <= 2; ++n) {
        r = requestLabel();
        EXPECT_TRUE(r.ok()) << r.text;
        EXPECT_EQ(db::select(), stocktake::kStocktakingArea);
        EXPECT_EQ(iv().recNo(), 1u);
        EXPECT_EQ(iv().get("ETIKETT").num(), n);
    }
    db::closeAll();
    bool refused = false;
    auto ll = db::OpenForTests::open(merch / "LLABEL.DBF", db::Share::Shared, true, "CHK", refused);
    ASSERT_TRUE(ll);
    ASSERT_EQ(ll->recCount(), 2u);
    ll->goTo(2);
    EXPECT_EQ(trim(ll->get("KOPF").text()), "Filiale Nord");
    EXPECT_EQ(trim(ll->get("ARTNUM").text()), "4711");
    EXPECT_EQ(trim(ll->get("ARTBEZ").text()), "Kaffee");
    EXPECT_DOUBLE_EQ(ll->get("PREIS").num(), 4.99);
    EXPECT_DOUBLE_EQ(ll->get("EKPR").num(), 2.5);
}

// A queue whose field cannot take the article's value (a purchase price too wide for its field, a
// price field of text, an article number field of dates): the request is refused with the table's
// reason and appends nothing, so the merchandise program prints no label without its price. Before,
// the record was appended first and stayed in the queue half filled.
TEST_F(Article, ALabelRequestWhoseValueItsFieldCannotTakeAppendsNothing) {
    struct Case {
        const char* name;
        std::vector<db::FieldSpec> fields;
    } cases[] = {
        {"purchase price too wide", {{"ARTNUM", 'C', 20}, {"EKPR", 'N', 3, 1}}},
        {"price field of text", {{"ARTNUM", 'C', 20}, {"PREIS", 'C', 10}}},
        {"number field of dates", {{"ARTBEZ", 'C', 20}, {"ARTNUM", 'D', 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({{"4711", "Kaffee", 0, 0, 0, 0, 12.34}});
        iv().goTo(1);
        iv().put("PREIS", Value(4.99, 2));
        const fs::path queue = merch / "LLABEL.DBF";
        fs::remove(queue);
        ASSERT_TRUE(db::Table::create(queue, c.fields));
        {
            bool refused = false;
            auto ll = db::OpenForTests::open(queue, db::Share::Exclusive, false, "LLX", refused);
            ASSERT_TRUE(ll);
            ll->appendBlank();
            ll->put(1, ll->field(1).type == 'C' ? Value(Bytes("Etikett 1")) : Value(Date{}));
        }
        const std::string before = korvan::testing::fileBytes(queue);

        const Status r = requestLabel();
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(korvan::testing::fileBytes(queue), before);
        EXPECT_EQ(db::select(), stocktake::kStocktakingArea);
        EXPECT_EQ(iv().get("ETIKETT").num(), 0);
        db::closeAll();
    }
}

TEST_F(Article, TheMarginTakesTheVatOutOfAGrossPrice) {
    settings::setINVSTS1(Value(19));
    settings::setINVSTS2(Value(7));
    struct Case {
        bool gross;
        int vatClass;
        double sales, purchase, margin;
    } cases[] = {{true, 1, 119, 60, 40},
                 {true, 1, 119, 100, 0},
                 {true, 2, 107, 50, 50},
                 {true, 0, 119, 60, 59},
                 {false, 1, 119, 60, 59}};
    open({{"4711"}});
    iv().goTo(1);
    for (const Case& c : cases) {
        iv().put("STINK", Value(c.gross));
        iv().put("STSATZ", Value(c.vatClass));
        EXPECT_NEAR(RENDITE(c.sales, c.purchase), c.margin, 1e-9);
    }
}

TEST(Decpict, FollowsTheDecimalsSetting) {
    struct Case {
        double decimals;
        const char* picture;
    } cases[] = {{0, "999999999"}, {1, "9999999.9"}, {2, "999999.99"}, {3, "99999.999"},
                 {7, "9.9999999"}, {8, ".99999999"}, {9, "999999999"}};
    for (const Case& c : cases) {
        settings::setINVDECI(Value(c.decimals, 0));
        EXPECT_EQ(DECPICT(), c.picture);
    }
    settings::setINVDECI(Value(0));
}

TEST(QuantityBarcode, TheNumberAfterThePrefixExactly) {
    struct Case {
        const char* code;
        std::size_t prefix;
        const char* quantity;
    } cases[] = {
        {"M12", 1, "12"},
        {"M 5.5X", 1, "5.5"},
        {"M-3", 1, "-3"},
        {"M+4", 1, "4"},
        {"MABC", 1, "0"},
        {"M", 1, "0"},
        {"M-", 1, "0"},
        {"MM1.2.3", 2, "1.2"},
        {"M123456789012", 1, "1234567890"},  // ten characters at most
        {"*0.205", 1, "0.205"},              // every decimal as written, not the double nearest to it
        {"*1.0049999", 1, "1.0049999"},
        {"*-.0000001", 1, "-0.0000001"},
    };
    for (const Case& c : cases) EXPECT_EQ(prefixQuantity(c.code, c.prefix), Decimal::ofField(c.quantity, 0)) << c.code;
}

// A count field's text as the field shows it while typed or once taken: its digits and point, a
// minus anywhere among them, blanks between them (the places not typed yet).
TEST(TypedQuantity, TheNumberTheCountFieldShows) {
    const std::pair<const char*, const char*> cases[] = {
        {"    2.675", "2.675"}, {"2    .675", "2.675"}, {"   -0.500", "-0.5"},
        {"-    .5  ", "-0.5"},  {"  12-.00 ", "-12"},   {"999999.99", "999999.99"},
        {"   .005  ", "0.005"}, {"         ", "0"},     {"", "0"},
        {"*******.**", "0"},
    };
    for (auto [shown, quantity] : cases) EXPECT_EQ(typedQuantity(shown), Decimal::ofField(quantity, 0)) << shown;
}

}  // namespace
}  // namespace korvan::domain::counting::testing
