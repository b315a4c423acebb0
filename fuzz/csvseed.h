#pragma once
// CSV article lists for the seeds of the CSV targets (fuzz_csv, fuzz_csvrun), and what both take
// the import with: the options of a first import with every column mapped, the answer to a faulty
// line, the columns a preview shows, the stocktaking file's records.

#include <algorithm>
#include <string>
#include <utility>

#include "domain/exchange/csvimport.h"
#include "fuzz/support.h"
#include "tests/support/utf16.h"

namespace korvan::fuzz {

// Seven-bit and 8-bit text, UTF-8 with and without its mark, quoted cells, UTF-16 and UTF-32, an
// exchange file, NUL bytes, and files past the line reader's first block with a CR LF pair, a
// line and a quoted cell's line end on its edge.
inline void writeCsvSeeds(const fs::path& folder) {
    writeFile(folder / "semicolon", "4711;K\xe4se;Gouda;1,99;2,49;10\r\n0815;Brot;;0,50;0,99;20\r\n");
    writeFile(folder / "excel",
              "\xef\xbb\xbfnummer,name\r\n\"12\",\"mit \"\"Zitat\"\"\"\r\n13,\"zwei\r\nZeilen\",\r\n");
    writeFile(folder / "empty-cells", ";;;\n4711;;;;;\n\n");
    writeFile(folder / "utf8-without-mark", "4711;Hemd wei\xc3\x9f;12,50\r\n4712;M\xc3\xbctze 5\xe2\x82\xac;9,99\r\n");
    writeFile(folder / "quoted-separators", "\"47;11\";\"K\xe4se, \"\"alt\"\"\";\"1,99\"\r\n\"unclosed;0815;2\r\n");
    writeFile(folder / "cr-only", "4711;Eins;1,00\r0815;Zwei;2,00\r");
    // An exchange file given to the CSV import: its header line, then a record line.
    writeFile(folder / "exchange-file",
              "_12.12.2026 23:30;Export von 001 1 S\xe4tze;;;;;;;20261212;;;;;;;;;;;;\r\n"
              "4711;Artikel 4711;;0.00;1.50;F;0;;;;1.00;0.00;1;;;0;0.00;0.00;0.00;;F;\r\n");
    writeFile(folder / "nul-bytes",
              "4711;Eins\r\n" + std::string(64, '\0') + "\r\n47" + std::string(1, '\0') + "11;Zwei\r\n");
    // "Unicode text": UTF-16 little endian with its mark, a surrogate pair and a lone surrogate.
    writeFile(folder / "utf16-le", std::string("\xff\xfe"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n\0"
                                               "\x3d\xd8\x00\xde;\0\x00\xd8\r\0\n\0",
                                               28));
    writeFile(folder / "utf16-be", std::string("\xfe\xff\0"
                                               "4\0"
                                               "7\0;\0H\0\xe4\0\r\0\n",
                                               16));
    writeFile(folder / "utf32", std::string("\xff\xfe\0\0"
                                            "4\0\0\0;\0\0\0",
                                            12));
    // Past the first 64 KiB: many lines; a CR LF pair, a line, and a line end inside a quoted cell
    // on the line reader's block edge.
    writeFile(folder / "many", linesUpTo("4711;K\xe4se;Gouda;1,99;2,49;10", "\r\n", 3 * kLineBlock / 2));
    const std::string edge = "4712;Kante;;1,00;2,00;3\r\n0816;x;;;;\r\n";
    writeFile(folder / "pair-on-the-edge", markOnBlockEdge("0815;Brot;;0,50;0,99;20", "\r\n", edge, edge.find('\r')));
    writeFile(folder / "line-on-the-edge", markOnBlockEdge("0815;Brot;;0,50;0,99;20", "\r\n", edge, 4));
    const std::string cell = "13,\"zwei\r\nZeilen\",\r\n14,x\r\n";
    writeFile(folder / "quoted-cell-on-the-edge", markOnBlockEdge("12,eins,", "\r\n", cell, cell.find('\r')));
    // "Unicode text" past its first block (its two-byte units are read in blocks of 43682 bytes): a
    // surrogate pair and a CR LF pair on the edge.
    constexpr std::size_t kWideBlockUnits = (kLineBlock - 12) / 3;
    for (const auto& [name, text] :
         {std::pair<std::string, std::u16string>{"utf16-pair-on-the-edge", u"\U0001F600;1\r\n4712;x\r\n"},
          {"utf16-line-end-on-the-edge", u"\r\n4712;\u00E4\r\n"}}) {
        const std::string lines = linesUpTo("4711;Hemd;1,00", "\r\n", kWideBlockUnits - 3);
        const std::u16string units = u"\uFEFF" + std::u16string(lines.begin(), lines.end()) + u"x" + text;
        writeFile(folder / name, testsupport::utf16(units, true));
    }
}

// The records of the stocktaking file as they are (deletion mark and fields).
inline std::string csvRecords(db::Table& t) {
    std::string bytes;
    for (uint32_t r = 1; r <= t.recCount(); ++r) {
        t.goTo(r);
        bytes += t.deleted() ? '*' : ' ';
        for (int pos = 1; pos <= t.fieldCount(); ++pos) bytes += t.raw(pos);
    }
    return bytes;
}

// The options of a first import: every column mapped, a group.
inline domain::exchange::CsvOptions csvFirstOptions() {
    domain::exchange::CsvOptions options;
    options.separators = ";,";
    for (int i = 0; i < 6; ++i) options.columns[i] = i + 1;
    options.wgrupp = "7";
    return options;
}

// A faulty line is passed over.
inline domain::exchange::CsvImportHooks csvGoOn() {
    domain::exchange::CsvImportHooks hooks;
    hooks.faultyLine = [](const Bytes&, const Bytes&) { return true; };
    return hooks;
}

// The most columns the preview shows of the first lines (after the first `skipped` ones).
inline std::size_t csvUsableColumns(const fs::path& file, uint32_t skipped) {
    std::size_t usable = 0;
    for (int line : {1, 2, 1000}) {
        if (const auto p = domain::exchange::previewCsvLine(file, int(skipped) + line, ";,"))
            usable = std::max(usable, p->columns.size());
    }
    return usable;
}

}  // namespace korvan::fuzz
