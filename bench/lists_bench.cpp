// lists_bench FOLDER [RECORDS]: the stock lists over a stocktaking file of RECORDS records (default
// 200000) made in FOLDER, with product groups, suppliers, 5 % negative stock and 10 % of the records
// without supplier. Prints one line per figure:
//   count <ms> <records> <value>   the dialog's count of list 1
//   layout <ms> <pages>            list 1 by product group with stock-less articles, draw log only
//                                  (texts measured, nothing painted)
//   list8 <ms> <pages>             the list by supplier (its order built), draw log only
//   pdf <ms> <pages> <bytes>       list 1 written as a PDF file
//   dialogpdf <ms> <pages> <bytes> list 1 printed as the program prints it: the stock list dialog's
//                                  print (F2), the printer choice confirmed on "PDF-Datei", the file
//                                  named in the save dialog, the progress window; the pages counted
//                                  in the file written (the same as pdf's)

#include <QApplication>
#include <QBuffer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPdfWriter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/listfixture.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "lists/invliste.h"
#include "lists/pagerun.h"
#include "lists/stocklists.h"
#include "platform/core/number.h"
#include "platform/print/printer.h"
#include "platform/print/space.h"
#include "platform/table/workarea.h"
#include "platform/ui/keys.h"
#include "platform/ui/testdriver.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

// One copy of the list on the printer; answers the pages.
int printOnce(db::Table& iv, const domain::lists::StockChoices& c, const fs::path& folder, print::Space& space) {
    lists::StockListPrint p(iv, c, folder, folder);
    lists::PageRun run(space, p.hooks, p.records, true, 100);
    run.printCopies(1);
    return run.page;
}

// The pages of a PDF file: its page objects.
int pdfPages(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return 0;
    std::string data;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.append(chunk, n);
    std::fclose(f);
    int pages = 0;
    const std::string_view key = "/Type /Page";
    for (size_t at = data.find(key); at != std::string::npos; at = data.find(key, at + key.size()))
        if (at + key.size() < data.size() && data[at + key.size()] != 's') ++pages;
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lists_bench FOLDER [RECORDS]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const long records = argc > 2 ? std::atol(argv[2]) : 200000;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    domain::settings::setINVNAME(Value(Bytes("Musterladen")));
    domain::settings::setINVWSYM(Value(Bytes("EUR")));
    domain::settings::setINVSTS1(Value(19.0, 0));
    domain::settings::setINVSTS2(Value(7.0, 0));
    domain::settings::setINVCFILTER(Value(Bytes()));
    domain::settings::setINVPFAD(Value(Bytes(folder.string())));  // the dialog puts the orders back from here
    domain::settings::setINVPOSO(Value(100.0, 0));
    bench::makeListFile(folder, records);
    db::Table& iv = *db::find(domain::stocktake::kStocktakingArea);

    {
        const auto t0 = bench::Clock::now();
        const domain::lists::CountOutcome out =
            domain::lists::countSelection(iv, domain::lists::StockChoices::forList(1));
        std::printf("count %lld %d %.2f\n", bench::msSince(t0), out.records, out.value.rounded(2).toDouble());
    }

    print::setPrinterSource(std::make_shared<bench::NullSource>());
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        domain::lists::StockChoices c = domain::lists::StockChoices::forList(1);
        c.wgsp = true;
        c.lobest = true;
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, c, folder, space);
        std::printf("layout %lld %d\n", bench::msSince(t0), pages);
    }
    {
        print::Printer printer("Layout");
        print::Space space(printer);
        domain::lists::StockChoices c = domain::lists::StockChoices::forList(8);
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, c, folder, space);
        std::printf("list8 %lld %d\n", bench::msSince(t0), pages);
    }

    const fs::path pdfFolder = folder / "pdf";
    fs::create_directories(pdfFolder);
    print::setPrinterSource(print::pdfFolderSource(pdfFolder, {"Laser"}, "Laser"));
    {
        print::Printer printer("Laser");
        print::Space space(printer);
        const auto t0 = bench::Clock::now();
        const int pages = printOnce(iv, domain::lists::StockChoices::forList(1), folder, space);
        const long long ms = bench::msSince(t0);
        uintmax_t bytes = 0;
        for (const auto& e : fs::directory_iterator(pdfFolder)) bytes += e.file_size();
        std::printf("pdf %lld %d %ju\n", ms, pages, bytes);
    }
    {
        // The program's printers: no printer queue here, so the printer choice offers only the PDF
        // file printer, which asks for its file through the save dialog.
        const fs::path dialogFolder = folder / "dialog";
        fs::create_directories(dialogFolder);
        print::setPrinterSource(print::withPdfFilePrinter(print::pdfFolderSource(dialogFolder, {}, "")));
        const fs::path target = dialogFolder / "liste.pdf";
        ui::TestDriver driver;
        driver.answerFileDialog(target.string());
        lists::INVLISTE dlg(1);
        driver.whenIdle([&driver] { driver.key(ui::key::F2); });
        driver.whenIdle([&driver] { driver.key(ui::key::Enter); });  // the printer choice
        dlg.build();
        long long ms = 0;
        dlg.printer = [&ms](lists::INVLISTE& d, int copies) {
            const auto t0 = bench::Clock::now();
            d.ARTLSPRINT(copies);
            ms = bench::msSince(t0);
        };
        dlg.run();
        const uintmax_t bytes = fs::exists(target) ? fs::file_size(target) : 0;
        std::printf("dialogpdf %lld %d %ju\n", ms, pdfPages(target), bytes);
    }
    print::setPrinterSource(nullptr);
    db::closeAll();
    return 0;
}
