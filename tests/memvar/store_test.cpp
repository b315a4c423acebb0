/*
 * Tests the in-memory variable store and its wildcard name matching. Names compare without letter
 * case and keep their first spelling, and typed reads give neutral values for missing names or
 * other types. Arrays are shared by handle, and pointers from find stay valid while other names
 * are added and erased. Patterns with * and ? match ASCII letters without case and all other bytes
 * exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/memvar/memvar.h"

namespace korvan {
namespace {

TEST(MemvarStore, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    MemvarStore store;
    store.set("_InvPfad", "C:\\DATEN");
    store.set("_INVPFAD", "D:\\NEU");  // the same variable
    store.set("cmonitor", 1);

    for (const char* spelling : {"_INVPFAD", "_invpfad", "_InvPfad", "_iNVpFAD"}) {
        EXPECT_TRUE(store.has(spelling)) << spelling;
        EXPECT_EQ(store.text(spelling), "D:\\NEU") << spelling;
    }
    EXPECT_FALSE(store.has("_INVPFA"));
    EXPECT_FALSE(store.has("_INVPFADX"));
    // The second set changed the value of the existing name rather than adding one, so two
    // variables remain and the first spelling is listed.
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.names(), (std::vector<std::string>{"_InvPfad", "cmonitor"}));
}

TEST(MemvarStore, TypedReadsGiveNeutralValuesForMissingOrOtherTypes) {
    MemvarStore store;
    store.set("T", "abc");
    store.set("N", Value(2.5, 1));
    store.set("D", Date{2451545});
    store.set("L", true);
    store.set("A", Value::array({1, 2}));

    EXPECT_EQ(store.text("T"), "abc");
    EXPECT_EQ(store.number("N"), 2.5);
    EXPECT_EQ(store.date("D"), Date{2451545});
    EXPECT_TRUE(store.logical("L"));
    ASSERT_TRUE(store.array("A"));
    EXPECT_EQ(store.array("A")->size(), 2u);

    // Each name is read as every type it does not hold; a type mismatch and a missing name both
    // give the neutral value.
    for (std::string other : {"T", "N", "D", "L", "A", "MISSING"}) {
        if (other != "T") {
            EXPECT_EQ(store.text(other), "") << other;
        }
        if (other != "N") {
            EXPECT_EQ(store.number(other), 0.0) << other;
        }
        if (other != "D") {
            EXPECT_TRUE(store.date(other).empty()) << other;
        }
        if (other != "L") {
            EXPECT_FALSE(store.logical(other)) << other;
        }
        if (other != "A") {
            EXPECT_FALSE(store.array(other)) << other;
        }
    }
    EXPECT_TRUE(store.get("MISSING").isNil());
}

TEST(MemvarStore, ArraysAreSharedByReference) {
    MemvarStore store;
    store.set("_INVAFILTER", Value::array({"Alle"}));
    Value seen = store.get("_INVAFILTER");
    // The array is changed through a differently spelled name, and the copy taken earlier sees the
    // new element, so both hold one array.
    store.array("_invafilter")->push_back("Ohne Lieferant");
    EXPECT_EQ(seen.items().size(), 2u);
}

TEST(MemvarStore, FoundValuesStayValidWhileOthersComeAndGo) {
    MemvarStore store;
    store.set("KEEP", 1);
    // The pointer is taken before 1000 insertions and 500 erasures and must still reach KEEP's
    // value afterwards.
    Value* keep = store.find("keep");
    ASSERT_NE(keep, nullptr);
    for (int i = 0; i < 1000; ++i) store.set("V" + std::to_string(i), i);
    for (int i = 0; i < 1000; i += 2) EXPECT_TRUE(store.erase("v" + std::to_string(i)));
    *keep = Value("changed");
    EXPECT_EQ(store.text("KEEP"), "changed");
    EXPECT_EQ(store.find("KEEP"), keep);

    // Erasing keeps the lookup of the remaining names and their order right.
    EXPECT_FALSE(store.erase("V0"));
    // 1 + 1000 - 500 = 501: KEEP and the odd-numbered V names remain, and with V0 gone, V1 follows
    // KEEP in the order.
    EXPECT_EQ(store.size(), 501u);
    EXPECT_EQ(store.number("V999"), 999);
    EXPECT_EQ(store.names().front(), "KEEP");
    EXPECT_EQ(store.names()[1], "V1");
    EXPECT_EQ(store.names().back(), "V999");
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_FALSE(store.has("KEEP"));
}

TEST(MemvarNames, WildcardPatternsIgnoreCase) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*_INV*", "_INVPFAD", true},
        {"*_INV*", "X_invY", true},
        {"*_INV*", "_IN", false},
        {"_INV*", "_INVLQLM", true},
        {"_INV*", "_inv", true},
        {"_INV*", "X_INV", false},
        {"_XI_*", "_xi_Kasse", true},
        {"_XI_*", "_XIKasse", false},
        {"_EAI*", "_EAIFELD", true},
        {"_EAI*", "_EA", false},
        {"cmonitor", "CMONITOR", true},
        {"cmonitor", "cmonitor2", false},
        {"cmonitor", "cmonito", false},
        {"?A*", "BA", true},
        {"?A*", "A", false},
        {"A*B*C", "aXXbYYbc", true},
        {"A*B*C", "aXbY", false},
        {"*", "", true},
        {"", "", true},
        {"", "A", false},
        {"**A", "bbbA", true},
        {"\x84*", "\x84X", true},  // bytes beyond ASCII compare exactly
        {"\x84*", "\x8EX", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memvarNameMatches(c.pattern, c.name), c.matches) << "'" << c.pattern << "' vs '" << c.name << "'";

    MemvarStore store;
    for (const char* n : {"_INVA", "cmonitor", "X_INVB", "_XI_C"}) store.set(n, 0);
    // names(pattern) uses the same case-blind matching and keeps the order of setting.
    EXPECT_EQ(store.names("*_inv*"), (std::vector<std::string>{"_INVA", "X_INVB"}));
    EXPECT_EQ(store.names("_INV*"), (std::vector<std::string>{"_INVA"}));
}

TEST(MemvarNames, LongNamesWithManyStarsMatchWithoutBlowingUp) {
    const std::string name(5000, 'a');
    // 5000 a's against ten stars: trying every way of splitting the name among the stars would
    // take far too long, so both answers must come without that blow-up. The first pattern fails
    // only at its final b.
    EXPECT_FALSE(memvarNameMatches("*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(memvarNameMatches("*a*a*a*a*a*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace korvan
