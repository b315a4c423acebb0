// A printer whose jobs paint nothing: the document runs (pages counted, start and end answered)
// without a painter, and the space keeps its draw log with the page numbers.

#include <QImage>

#include <gtest/gtest.h>

#include "platform/print/printer.h"
#include "platform/print/space.h"

using namespace korvan;

namespace {

// Shared by reference with the source, its devices and their jobs, and read only after the source
// is put back, so it must outlive them all.
struct Counts {
    int started = 0, pages = 0, finished = 0;
};

class LogJob : public print::Job {
public:
    // Each job counts as one start; the device makes a new job for every document.
    explicit LogJob(Counts& c) : c_(c) { ++c_.started; }
    QPaintDevice& device() override { return image_; }
    // Counts the page and answers true through the comma operator; startDoc does not come here, so
    // only the explicit newPage is counted.
    bool newPage() override { return ++c_.pages, true; }
    bool finish() override { return ++c_.finished, true; }
    // Answering false is what the test pairs with printer.painter() being null while the document
    // runs.
    bool painted() const override { return false; }

private:
    Counts& c_;
    // A 1 by 1 image gives device() something to return; nothing is painted on it.
    QImage image_{1, 1, QImage::Format_RGB32};
};

class LogDevice : public print::Device {
public:
    explicit LogDevice(Counts& c) : c_(c) {}
    Bytes name() const override { return "Log"; }
    // A4 in tenths of a millimetre with 5 mm margins: 2100 by 2970, printable from 50,50 to
    // 2050,2920.
    print::PaperSize paperSize() const override { return {2100, 2970, 50, 50, 2050, 2920}; }
    QPaintDevice& metrics() override { return image_; }
    std::unique_ptr<print::Job> start(const Bytes&) override { return std::make_unique<LogJob>(c_); }

private:
    Counts& c_;
    QImage image_{10, 10, QImage::Format_RGB32};
};

class LogSource : public print::PrinterSource {
public:
    explicit LogSource(Counts& c) : c_(c) {}
    std::vector<Bytes> names() override { return {"Log"}; }
    Bytes defaultName() override { return "Log"; }
    std::unique_ptr<print::Device> open(const Bytes&) override { return std::make_unique<LogDevice>(c_); }

private:
    Counts& c_;
};

}  // namespace

TEST(LogOnlyPrinter, RunsTheDocumentWithoutAPainterAndKeepsTheLog) {
    Counts counts;
    auto previous = print::setPrinterSource(std::make_shared<LogSource>(counts));
    {
        print::Printer printer("Log");
        print::Space space(printer, print::DrawLog::Kept);
        ASSERT_TRUE(printer.startDoc("Didavero Liste"));
        EXPECT_TRUE(printer.inDoc());
        EXPECT_EQ(printer.painter(), nullptr);
        // Drawn on page 1; the line after newPage is logged on page 2.
        space.text({100, 2000}, "Seite eins");
        ASSERT_TRUE(printer.newPage());
        space.line({100, 500}, {1950, 500});
        EXPECT_TRUE(printer.endDoc());
        EXPECT_FALSE(printer.inDoc());
        ASSERT_EQ(space.log().size(), 2u);
        EXPECT_EQ(space.log()[0].page, 1);
        EXPECT_EQ(space.log()[1].page, 2);
        // A second document starts at page 1 again; a dropped one is not finished.
        ASSERT_TRUE(printer.startDoc("Didavero Liste"));
        EXPECT_EQ(printer.page(), 1);
        // Dropping the document calls no finish, so finished stays 1 while started reaches 2.
        printer.abortDoc();
        EXPECT_FALSE(printer.inDoc());
    }
    print::setPrinterSource(previous);
    EXPECT_EQ(counts.started, 2);
    EXPECT_EQ(counts.pages, 1);
    EXPECT_EQ(counts.finished, 1);
}
