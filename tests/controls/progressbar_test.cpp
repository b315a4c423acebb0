// The progress bar: its captions, setters, block geometry, and a bar in a dialog that advances.

#include <QImage>
#include <QWidget>
#include <filesystem>

#include <gtest/gtest.h>

#include "controls/progressbar.h"
#include "platform/table/workarea.h"
#include "platform/ui/window.h"

using namespace korvan;
using namespace korvan::controls;

// Each percentage is position over maximum, rounded and held to 0..100. So 1200/5000 gives 24,
// 125/1000 gives 12.5 shown as 13, 9000/5000 is held at 100, and a maximum of 0 shows 0. A record
// caption is always 60 bytes long and a block caption 58.
TEST(ProgressCaptions, ForGivenValues) {
    struct Case {
        bool block;
        double position, maximum;
        std::string caption;
    } cases[] = {
        {false, 1200, 5000, "Daten-Satz Nr.:      1200" + std::string(30, ' ') + " 24 %"},
        {false, 0, 5000, "Daten-Satz Nr.:         0" + std::string(30, ' ') + "  0 %"},
        {false, 125, 1000, "Daten-Satz Nr.:       125" + std::string(30, ' ') + " 13 %"},
        {false, 9000, 5000, "Daten-Satz Nr.:      9000" + std::string(30, ' ') + "100 %"},
        {false, 300, 0, "Daten-Satz Nr.:       300" + std::string(30, ' ') + "  0 %"},
        {true, 7, 70, "Daten-Block:          7" + std::string(30, ' ') + " 10 %"},
    };
    for (const auto& c : cases) {
        Bytes caption = progressCaption(c.block, c.position, c.maximum);
        EXPECT_EQ(caption, c.caption) << c.position;
        EXPECT_EQ(caption.size(), c.block ? 58u : 60u);
    }
    // Unlike progressCaption, the steps caption is not held at 100: 450 against 300 shows 150 %.
    EXPECT_EQ(progressStepsCaption("Sicherung ", 450, 300), "Sicherung    15" + std::string(25, ' ') + "     150 %");
}

// For a 290 by 16 bar, blocks start every 5 pixels from x 3, so the last of a full bar starts at 3
// + 56 * 5 = 283, giving 57 blocks. Half a bar gives 28 (28.5 rounded down) and 1 % gives none. A
// position outside the range is held to it, and an empty range draws nothing.
TEST(ProgressBlocks, Geometry) {
    struct Case {
        double position, minimum, maximum;
        size_t count;
    } cases[] = {
        {0, 0, 100, 0},   {-5, 0, 100, 0}, {100, 0, 100, 57}, {500, 0, 100, 57},
        {50, 0, 100, 28}, {1, 0, 100, 0},  {50, 50, 50, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressBlocks(290, 16, c.position, c.minimum, c.maximum).size(), c.count)
            << c.position << " of " << c.minimum << ".." << c.maximum;
    auto full = progressBlocks(290, 16, 100, 0, 100);
    EXPECT_EQ(full.front(), (ProgressBlock{3, 3, 6, 12}));
    EXPECT_EQ(full[1], (ProgressBlock{8, 3, 11, 12}));
    EXPECT_EQ(full.back(), (ProgressBlock{283, 3, 286, 12}));
}

// The caption and the bar are made on the dialog's drawing area and are never deleted here;
// destroy() in TearDown ends the dialog each test made.
class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<ui::Dialog>(nullptr, nullptr, ui::Point{100, 100}, ui::Size{400, 140});
        caption = new ui::Static(dialog->drawingArea(), {10, 40}, {380, 20});
        bar = new PROGRESSBAR(dialog->drawingArea(), {10, 10}, {290, 16});
        dialog->show();
    }
    void TearDown() override { dialog->destroy(); }
    std::unique_ptr<ui::Dialog> dialog;
    ui::Static* caption = nullptr;
    PROGRESSBAR* bar = nullptr;
};

// Setting the maximum puts the position back to the minimum. A minimum given above the maximum, or
// a maximum below the minimum, swaps the two. Minimum 6000 against maximum 5000 gives 5000..6000.
// Then maximum 10 against minimum 5000 gives 10..5000, with the position reset to 10.
TEST_F(ProgressBarTest, SettersAndAnimation) {
    EXPECT_EQ(bar->position(), 0);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    bar->setCurrent(Value(1));
    bar->every = 100;
    bar->setMaximum(5000);
    EXPECT_EQ(bar->position(), 0) << "the maximum puts current back to the minimum";
    bar->setMinimum(6000);
    EXPECT_EQ(bar->minimum(), 5000);
    EXPECT_EQ(bar->maximum(), 6000);
    bar->setMaximum(10);
    EXPECT_EQ(bar->minimum(), 10);
    EXPECT_EQ(bar->maximum(), 5000);
    bar->setCurrent(Value("x"));
    EXPECT_EQ(bar->position(), 10) << "a value that is no number changes nothing";

    bar->setMinimum(0);
    bar->setMaximum(3);
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        // Each ANIMATE steps up by one. Past the maximum 3 it starts again at 1, not at the
        // minimum 0.
        bar->ANIMATE();
        seen.push_back(bar->position());
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 1, 2}));
}

// With every at 100, the caption is rewritten only on a step of 100. Position 1250 leaves "Start"
// in place, while 1200 writes the record caption at 24 %.
TEST_F(ProgressBarTest, AdvancesAndShowsItsCaption) {
    ProgressCaption oPrgTx(caption);
    bar->CREATE();
    bar->setCurrent(Value(1));
    bar->every = 100;
    bar->setMaximum(5000);
    caption->setCaption("Start");
    bar->INCREMENT(1250);
    EXPECT_EQ(caption->caption(), "Start") << "1250 is no caption step";
    EXPECT_EQ(bar->position(), 1250);
    bar->INCREMENT(1200);
    EXPECT_EQ(caption->caption(), "Daten-Satz Nr.:      1200" + std::string(30, ' ') + " 24 %");
    {
        auto* other = new ui::Static(dialog->drawingArea(), {10, 70}, {380, 20});  // owned by the dialog
        // The inner ProgressCaption is the nearest one for INCREMENT1. It gets the block caption
        // for 2500 of 5000 at 50 %, while the outer caption keeps its record text.
        ProgressCaption inner(other);
        bar->INCREMENT1(2500);
        EXPECT_EQ(other->caption(), "Daten-Block:       2500" + std::string(30, ' ') + " 50 %");
        EXPECT_EQ(caption->caption().substr(0, 16), "Daten-Satz Nr.: ") << "the nearest caption wins";
    }

    // Half way: the painted bar shows 28 blocks in the bar colour.
    QImage image = bar->widget()->grab().toImage();
    // Counting runs of blue pixels across the middle row counts the painted blocks. At 2500 of
    // 5000 this must match the 28 blocks of a half bar in ProgressBlocks.Geometry.
    ASSERT_EQ(image.width(), 290);
    const int row = image.height() / 2;
    int runs = 0;
    bool inBlock = false;
    for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, row);
        bool blue = c.blue() > 100 && c.red() < 80 && c.green() < 80;
        if (blue && !inBlock) ++runs;
        inBlock = blue;
    }
    EXPECT_EQ(runs, 28);
}

// INCREMENT without an argument takes the table's current record number, here 4 after goTo(4).
// With every at 1 and maximum 5, it writes 4 at 80 %.
TEST_F(ProgressBarTest, WithoutArgumentTakesTheCurrentRecordNumber) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / "korvan-progress-recno.dbf";
    ASSERT_TRUE(db::Table::create(file, {{"NUMMER", 'C', 13, 0}}));
    ASSERT_TRUE(db::open(1, file));
    for (int i = 0; i < 5; ++i) db::current().appendBlank();
    db::current().commit();
    db::current().goTo(4);
    ProgressCaption oPrgTx(caption);
    bar->every = 1;
    bar->setMaximum(5);
    bar->INCREMENT();
    EXPECT_EQ(bar->position(), 4);
    EXPECT_EQ(caption->caption(), "Daten-Satz Nr.:         4" + std::string(30, ' ') + " 80 %");
    db::closeAll();
    fs::remove(file);
}
