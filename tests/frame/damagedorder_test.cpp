// An order file of the stocktaking file found damaged in a page that only a pass over the whole
// order reads: the start's sums mend it as the open does, without a question; the sums key (F7)
// asks once, and nothing reads on from where the pass stopped.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "domain/stocktake/stocktakefile.h"
#include "tests/frame/mainwindow_fixture.h"

namespace korvan::frame::testing {
namespace {

namespace k = ui::key;
namespace st = domain::stocktake;

const Bytes kQuestionTitle = "Didavero Indexdatei:";

std::vector<Article> numbered(int n) {
    std::vector<Article> out;
    for (int i = 0; i < n; ++i) out.push_back({std::to_string(1001 + i), "Artikel " + std::to_string(1001 + i)});
    return out;
}

// Points the child reference in the middle of the first inner page with more than three children at
// no page (offset 7): a page that no walk to the first or the last key reads.
void spoilPageOnlyAWholePassReads(const fs::path& ntx) {
    std::string b;
    {
        std::ifstream in(ntx, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto u16 = [&](size_t o) { return unsigned(uint8_t(b[o])) | (unsigned(uint8_t(b[o + 1])) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    size_t page = u32(4);
    for (;;) {
        const unsigned items = u16(page) + 1;
        auto item = [&](unsigned i) { return page + u16(page + 2 + 2 * i); };
        if (items > 3) {
            const size_t at = item(items / 2);
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(i == 0 ? 7 : 0);
            break;
        }
        page = u32(item(0));
        ASSERT_NE(page, 0u) << "no inner page with more than three children";
    }
    std::ofstream(ntx, std::ios::binary | std::ios::trunc) << b;
}

// The keys order 1 holds, counted by a pass that no error may break.
int keysOfOrderOne(db::Table& t) {
    int errors = 0;
    ScopedErrorHandler counting([&](ErrorRecord&) {
        ++errors;
        return ErrorAnswer::breakOut();
    });
    int n = 0;
    t.setOrder(1);
    for (t.goTop(); !t.eof(); t.skip(1)) ++n;
    EXPECT_EQ(errors, 0);
    return n;
}

class DamagedOrderTest : public MainWindowTest {
protected:
    // The stocktaking file with its orders as an earlier start built them, IV1.NTX spoiled.
    void spoiledFile() {
        articles = numbered(300);
        writeStocktaking(data, articles);
        ASSERT_EQ(st::openStocktaking(data, false, false).outcome, st::OpenOutcome::Opened);
        db::closeAll();
        spoilPageOnlyAWholePassReads(data / "IV1.NTX");
    }
    void start() {
        domain::settings::saveSettings();
        initApplication(app);
        buildMainWindow(app, false);
    }
};

TEST_F(DamagedOrderTest, TheStartsSumsMendADamagedOrderFileWithoutAQuestion) {
    spoiledFile();
    // The open reads only the pages on the way to the first and the last key: it opens the file.
    start();
    EXPECT_TRUE(driver->messages().empty()) << "asked: " << driver->messages().front().title;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "MONITOR"), calls.end()) << "the start went on to the monitor";
    EXPECT_EQ(app.monitor.mond3, 300) << "the sums took every article";
    EXPECT_EQ(keysOfOrderOne(iv()), 300) << "the order file was built anew";
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

// F7 meets the damage: the question comes once ("Nein"), the pass's window goes, and the file
// stands on the record it stood on, so that the browse painting does not meet the damage again.
TEST_F(DamagedOrderTest, TheSumsKeyAsksOnceAndLeavesTheFileWhereItStood) {
    articles = numbered(300);
    build();
    // The orders as a later read finds them on the disk.
    iv().clearOrders();
    spoilPageOnlyAWholePassReads(data / "IV1.NTX");
    ASSERT_TRUE(st::attachOrders(iv(), data).attached);
    iv().setOrder(1);
    iv().goTop();
    app.mainWindow.hBrowse->refreshAll();
    const uint32_t before = iv().recNo();

    driver->answerMessageBox(ui::mb::IdNo);
    std::vector<Bytes> visible;
    run({[&] { driver->key(k::F7); },
         [&] {
             app.mainWindow.hBrowse->refreshAll();
             visible = ui::TestDriver::visibleTitles();
         },
         [] {}});
    ASSERT_EQ(driver->messages().size(), 1u);
    EXPECT_EQ(driver->messages()[0].title, kQuestionTitle);
    EXPECT_EQ(driver->messages()[0].answer, ui::mb::IdNo);
    EXPECT_EQ(iv().recNo(), before);
    for (const Bytes& title : visible) EXPECT_EQ(title.find("Summen Ermittlung"), Bytes::npos) << title;
    EXPECT_TRUE(app.mainWindow.MDIALOG->isEnabled());
}

}  // namespace
}  // namespace korvan::frame::testing
