// The exchange file of another counting station as the exchange dialog reads it: its header for
// the preview, then the import (faulty lines passed over) added to the open stocktaking file, whose
// orders the articles are sought in (the file and its orders as the program opens them, kept from
// one input to the next), and as a new stocktaking into an empty file without orders (the program
// builds them afterwards from the records alone).
//
// Input: the exchange file (ZELVANOR.INV).

#include "domain/exchange/exchangefile.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/table/workarea.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

const domain::exchange::Moment kWhen{makeDate(2026, 12, 12), 23, 30};

void seeds(const fs::path& folder) {
    if (!openStocktakingFile()) fail("cannot open the stocktaking file");
    db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
    const fs::path file = dataFolder() / "ZELVANOR.INV";
    const domain::exchange::ExportResult r = domain::exchange::writeExchangeFile(iv, file, false, "001", kWhen);
    if (!r.status.ok()) fail("cannot write an exchange file");
    const std::string exported = readFile(file);
    writeFile(folder / "export", exported);
    // A NUL byte in an article number, where a line ends.
    const std::size_t second = exported.find('\r');
    if (second != std::string::npos)
        writeFile(folder / "nul-in-number", exported.substr(0, second + 1) + "47" + std::string(1, '\0') +
                                                " 11;x;;;;F;1;;;;1.00;0.00;1;;;0;0.00;\r" +
                                                exported.substr(second + 1));
    // The same file with other line ends, the UTF-8 byte-order mark, and quotes in its fields.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    writeFile(folder / "crlf", replaced(exported, "\r", "\r\n"));
    writeFile(folder / "lf", replaced(exported, "\r", "\n"));
    writeFile(folder / "utf8-mark", "\xef\xbb\xbf" + replaced(exported, "\r", "\r\n"));
    writeFile(folder / "quoted", replaced(exported, "Artikel ", "\"Artikel\";\"\"\" "));
    writeFile(folder / "header-only", exported.substr(0, second + 1));
    db::closeAll();
    // Past the first 64 KiB: the export of some hundred articles, with CR and with CR LF; a CR LF
    // pair and a line on the line reader's block edge.
    const fs::path many = workFolder() / "many";
    makeStocktakingFolder(many, 800);
    domain::settings::setINVPFAD(Value(utf8ToCp850(many.u8string())));
    if (domain::stocktake::openStocktaking(many, false, false).outcome != domain::stocktake::OpenOutcome::Opened)
        fail("cannot open the stocktaking file of many articles");
    if (!domain::exchange::writeExchangeFile(db::area(domain::stocktake::kStocktakingArea), file, false, "001", kWhen)
             .status.ok())
        fail("cannot write the exchange file of many articles");
    db::closeAll();
    domain::settings::setINVPFAD(Value(utf8ToCp850(dataFolder().u8string())));
    fs::remove_all(many);
    const std::string big = readFile(file);
    writeFile(folder / "many", big);
    writeFile(folder / "many-crlf", replaced(big, "\r", "\r\n"));
    const std::string header = exported.substr(0, second + 1) + "\n";
    const std::string line = "4711;Artikel 4711;;0.00;1.50;F;0;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;";
    const std::string edge = "0815;Kante;;0.00;1.50;F;0;;;;2.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r\nA-1;x;\r\n";
    writeFile(folder / "pair-on-the-edge",
              header + markOnBlockEdge(line, "\r\n", edge, edge.find('\r') + header.size()));
    writeFile(folder / "line-on-the-edge", header + markOnBlockEdge(line, "\r\n", edge, 3 + header.size()));
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const fs::path file = writeFile(startFolder() / "ZELVANOR.INV", asText(data, size));
    domain::exchange::ImportHooks hooks;
    hooks.faultyLine = [](const Bytes&, const Bytes&) { return true; };
    try {
        (void)domain::exchange::readHeader(file);
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        (void)domain::exchange::importExchangeFile(iv, file, false, kWhen, hooks);
        if (const auto h = domain::exchange::readHeader(file)) (void)domain::exchange::earlierImport(iv, h->key);
        iv.zap();
        iv.clearOrders();
        (void)domain::exchange::importExchangeFile(iv, file, true, kWhen, hooks);
    } catch (const BreakException&) {
    }
    restoreKeptStocktakingFile();
    return 0;
}
