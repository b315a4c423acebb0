// The monitor's history without its window: the last ten kept, published in cmonitor and saved to
// MONITOR.XPF; a save that fails is answered with its reason. The window and the message it shows
// once per run are tested in tests/counting/monitor_test.cpp.
#include <fstream>
#include <optional>

#include "domain/counting/monitor.h"
#include "fixture.h"
#include "tests/support/filebytes.h"

namespace korvan::domain::counting::testing {
namespace {

Value entry(const std::string& number, int count) {
    return Value::array({Value(padr(number, 20)), Value(padr("Name", 50)), Value(count)});
}

class History : public DomainCountingTest {};

TEST_F(History, KeepsTheLastTenAndSavesThem) {
    EXPECT_EQ(monitorFile(), start / "MONITOR.XPF");
    struct Case {
        int entries;
        std::size_t kept;
        const char* first;
    } cases[] = {{0, 0, nullptr}, {1, 1, "N1"}, {10, 10, "N1"}, {11, 10, "N2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        Array list;
        for (int i = 1; i <= c.entries; ++i) list.push_back(entry("N" + std::to_string(i), i));
        Value history = Value::array(list);
        const HistoryKept kept = keepHistory(history, monitorFile());
        EXPECT_TRUE(kept.saved.ok());
        EXPECT_EQ(kept.entries, c.kept);
        ASSERT_EQ(history.items().size(), c.kept);
        EXPECT_EQ(memvars().get("cmonitor").items().size(), c.kept);
        MemFileContent content;
        ASSERT_TRUE(readMemFile(monitorFile(), content).ok());
        ASSERT_EQ(content.vars.size(), 1u);
        const Array& saved = content.vars[0].second.items();
        ASSERT_EQ(saved.size(), c.kept);
        if (!c.first) continue;
        EXPECT_EQ(trim(history.items()[0].items()[0].text()), c.first);
        EXPECT_EQ(trim(saved.back().items()[0].text()), "N" + std::to_string(c.entries));
        EXPECT_EQ(saved.back().items()[2].num(), c.entries);
    }
    // No list yet: an empty one.
    Value none;
    EXPECT_EQ(keepHistory(none, monitorFile()).entries, 0u);
    EXPECT_TRUE(none.isArray());
}

// The start takes the file's list when the file restores and holds one, else the one row; it only
// reads the file.
TEST_F(History, TheStartTakesTheFilesListOrTheOneRow) {
    const Value oneRow = Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
    const Value two = Value::array({entry("4711", 1), entry("0815", 2)});
    struct Case {
        const char* name;
        std::optional<Value> saved;  // cmonitor as the file holds it; none: no file
        bool damaged;
        std::size_t rows;
        const char* first;
    } cases[] = {{"no file", std::nullopt, false, 1, "Artikel"},
                 {"a list", two, false, 2, "4711"},
                 {"no list", Value(Bytes("4711")), false, 1, "Artikel"},
                 {"a damaged file", two, true, 1, "Artikel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(monitorFile(), ec);
        if (c.saved) {
            MemvarStore store;
            store.set("cmonitor", *c.saved);
            ASSERT_TRUE(saveMemFile(monitorFile(), "cmonitor", store).ok());
        }
        if (c.damaged) {
            std::fstream f(monitorFile(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(20);
            f.put('\x7F');
        }
        const std::string before = korvan::testing::fileBytes(monitorFile());
        const Value history = startHistory(monitorFile());
        ASSERT_TRUE(history.isArray());
        ASSERT_EQ(history.items().size(), c.rows);
        EXPECT_EQ(trim(history.items()[0].items()[0].text()), c.first);
        EXPECT_EQ(korvan::testing::fileBytes(monitorFile()), before);
        memvars().erase("cmonitor");
    }
}

TEST_F(History, AFailedSaveIsAnsweredWithItsReason) {
    fs::create_directories(start / "MONITOR.XPF");  // a folder in its place; a full disk in a shop
    Value history = Value::array({entry("4711", 1)});
    const HistoryKept kept = keepHistory(history, monitorFile());
    EXPECT_FALSE(kept.saved.ok());
    EXPECT_EQ(kept.entries, 1u);
    EXPECT_EQ(memvars().get("cmonitor").items().size(), 1u);  // the list itself is kept
    const std::string text = narrowUtf8(cp850ToUtf8(historyUnsavedMessage(kept.saved.message)));
    EXPECT_EQ(text.rfind(narrowUtf8(u8"Die Liste der zuletzt gezählten Artikel kann nicht gespeichert werden:\r\r"), 0),
              0u)
        << text;
    EXPECT_NE(text.find((start / "MONITOR.XPF").string() +
                        " kann nicht geschrieben werden: an ihrer Stelle steht ein Ordner"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(narrowUtf8(u8"\r\rDie Zählungen in der Didavero-Datei sind davon nicht betroffen. Diese Meldung "
                             u8"erscheint bis zum Programmende nicht wieder.")),
        std::string::npos)
        << text;
    EXPECT_EQ(historyMessageTitle(), cp(u8"Didavero Info:"));
}

}  // namespace
}  // namespace korvan::domain::counting::testing
