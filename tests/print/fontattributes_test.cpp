// Fonts made from attributes on a presentation space: the family the program names, size, bold,
// italic and underline, and the compound name the draw log shows for them.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/print/printer.h"
#include "platform/print/space.h"

using namespace korvan;
using namespace korvan::print;
namespace fs = std::filesystem;

TEST(FontAttributes, MakeTheFontAndNameItInTheLog) {
    // Named by the process id, so test programs run at the same time each get a folder of their
    // own.
    const fs::path dir = fs::temp_directory_path() / ("korvan-fontattr-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // setPrinterSource hands back the source it replaces; the inner block ends the printer and
    // space before that source is put back.
    auto previous = setPrinterSource(pdfFolderSource(dir, {"Laser"}, "Laser"));
    {
        Printer printer("Laser");
        Space space(printer, DrawLog::Kept);
        const struct {
            FontAttributes a;
            const char* name;
        } cases[] = {
            {{"Arial", 10}, "10.Arial"},
            {{"Arial", 10, true}, "10.Arial Fett"},
            {{"Arial", 14, false, true}, "14.Arial Kursiv"},
            {{"Arial", 8, false, false, true}, "8.Arial Unterstrichen"},
            {{"Arial", 10.5, true, true, true}, "10.5.Arial Fett Kursiv Unterstrichen"},
            {{"Arial", 0}, "9.Arial"},
        };
        // Each case is checked three ways: its compound name, the qfont made from it and the font
        // the draw log records for a text. A size of 0 falls back to 9 points, in the name
        // (9.Arial) as in pointSizeF, while 10.5 keeps its fraction in the name.
        for (const auto& c : cases) {
            const Font f = space.makeFont(c.a);
            EXPECT_EQ(f.name, c.name);
            // Arial stays in the name, yet the qfont's family is Liberation Sans in every case.
            EXPECT_EQ(f.qfont.family(), "Liberation Sans") << c.name;
            EXPECT_EQ(f.qfont.bold(), c.a.bold) << c.name;
            EXPECT_EQ(f.qfont.italic(), c.a.italic) << c.name;
            EXPECT_EQ(f.qfont.underline(), c.a.underline) << c.name;
            EXPECT_DOUBLE_EQ(f.qfont.pointSizeF(), c.a.points > 0 ? c.a.points : 9.0) << c.name;
            space.setFont(f);
            space.text({10, 20}, "x");
            // The log entry takes the font set on the space when text is called, so setFont must
            // come first.
            EXPECT_EQ(space.log().back().font, c.name);
        }
        // The same attributes as a compound name measure the same.
        space.setFont(space.makeFont(FontAttributes{"Arial", 10, true}));
        // The bold 10-point width is the yardstick for the compound name and for the plain font
        // below.
        const double attributes = space.textWidth("Hamburg 20095");
        space.setFont(space.makeFont("10.Arial Fett"));
        EXPECT_NEAR(space.textWidth("Hamburg 20095"), attributes, 0.01);
        space.setFont(space.makeFont(FontAttributes{"Arial", 10}));
        EXPECT_LT(space.textWidth("Hamburg 20095"), attributes) << "bold is wider";
    }
    setPrinterSource(previous);
    fs::remove_all(dir);
}
