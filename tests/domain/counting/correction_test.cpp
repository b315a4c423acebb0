// The correction stored on the record the dialog began on, and the messages of refused counts and
// corrections, byte for byte as the dialogs show them (tests/counting/dialogs_test.cpp).
#include "domain/counting/article.h"
#include "fixture.h"
#include "support/decimals.h"

namespace korvan::domain::counting::testing {
namespace {

class Correction : public DomainCountingTest {};

TEST_F(Correction, IsStoredOnItsRecordOrRefused) {
    open({{"1000", "Eins", 0, 5, 1, 2}, {"2000", "Zwei", 0, 3, 0, 1}});
    const count::Fields fields = ivFields();
    struct Case {
        double q;
        Refusal refused;
        double ivkor;  // afterwards
        double izaeh;
    };
    const Case cases[] = {
        {-1, Refusal::NegativeInput, 1, 2},
        {4.01, Refusal::NegativeStock, 1, 2},  // 5 - 1 - 4.01 < 0
        {0, Refusal::None, 1, 2},              // nothing to correct: no count either
        {2, Refusal::None, 3, 3},
        {2, Refusal::None, 5, 4},  // exactly 0 left
        {0.01, Refusal::NegativeStock, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        iv().goTo(2);  // the file moved while the dialog was open
        const Corrected corrected = storeCorrection(1, fields, korvan::testing::dec(c.q));
        ASSERT_TRUE(corrected.status.ok()) << corrected.status.text;
        const count::Outcome& o = corrected.outcome;
        EXPECT_EQ(o.refused, c.refused);
        EXPECT_EQ(iv().recNo(), 1u);
        EXPECT_EQ(iv().get("IVKOR").num(), c.ivkor);
        EXPECT_EQ(iv().get("IZAEH").num(), c.izaeh);
        EXPECT_EQ(field(2, "IVKOR"), 0);
    }
}

TEST(RefusalMessages, TheTextsAndTitlesTheDialogsShow) {
    struct Case {
        RefusalMessage message;
        const char8_t* text;
        const char8_t* title;
    };
    const Case cases[] = {
        {countRefusalMessage(Refusal::NegativeStock), u8"Negativer Bestand ist nicht möglich!", u8"Bestands- Eingabe:"},
        {countRefusalMessage(Refusal::TooLarge), u8"Mengen-Eingabe zu groß !", u8"Mengen-Eingabe:"},
        {countRefusalMessage(Refusal::None), u8"", u8""},
        {countRefusalMessage(Refusal::FieldTooSmall), u8"", u8""},
        {correctionRefusalMessage(Refusal::NegativeInput), u8"Negative Eingabe ist nicht möglich!",
         u8"Bestands- Korrektur:"},
        {correctionRefusalMessage(Refusal::NegativeStock), u8"Negativer Bestand ist nicht möglich!",
         u8"Bestands- Korrektur:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.message.text, cp(c.text));
        EXPECT_EQ(c.message.title, cp(c.title));
    }
}

}  // namespace
}  // namespace korvan::domain::counting::testing
