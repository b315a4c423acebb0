/*
 * FileLines stops the reading at a line cut off by a failed read or at a stray tail behind the
 * last line. runLines numbers the lines and holds blank lines back until a later line follows. It
 * sends each faulty line through one lambda that counts it and asks the question.
 */
#include "domain/exchange/linerun.h"

#include <utility>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/number.h"
#include "platform/core/text.h"

namespace korvan::domain::exchange {

namespace {

// The faulty-line question's text for a line (code page 850): a blank line names the file.
Bytes faultText(const LineRun& run, std::string_view line, const Bytes& description) {
    // A blank line has nothing to quote, so the question names the file instead.
    if (isEmptyText(line))
        return cp(u8"Fehler bei Datei [") + utf8ToCp850(run.file.u8string()) + "]" + "\n\n" +
               cp(u8"brechen Sie den Import ab.") + "\n\n";
    const Bytes shown = run.shown ? run.shown(line) : Bytes(line);
    return cp(u8"Datensatz  Artikel   [ ") + left(shown, 30) + cp(u8" ]  ist fehlerhaft!") + "\n\n" + cp(u8"Fehler: ") +
           description + "   " + cp(u8"überprüfen und korrigieren Sie den Datensatz!") + "\n\n" +
           cp(u8"oder brechen Sie den Import ab.") + "\n\n";
}

}  // namespace

bool FileLines::next(SourceLine& line) {
    if (!reader_.next(line_)) return false;
    if (reader_.failed() && !line_.ended) return false;
    // any_ spares the first line. With tail 1, a file holding only an LF still yields that line at
    // offset 0, while a later line starting at offset size-1 ends the reading.
    if (tail_ && any_ && line_.offset + *tail_ >= reader_.size()) return false;
    any_ = true;
    line.text = line_.text;
    line.next = line_.next;
    line.tooLong = line_.tooLong;
    return true;
}

LineRunCounts runLines(const LineRun& run, const LineBody& body) {
    LineRunCounts counts;
    // Answers false when the reading is to stop.
    auto faulty = [&](uint32_t number, std::string_view text, const Bytes& description) {
        ++counts.faulty;
        if (!run.faultyLine) return true;
        const bool goOn = run.faultyLine(faultText(run, text, description),
                                         ltrim(str(number, 10)) + cp(u8". Fehler bei Invenur neu"));
        if (!goOn) counts.cancelled = true;
        return goOn;
    };
    std::vector<std::pair<uint32_t, Bytes>> blankLines;  // told once a further line follows
    uint32_t number = 0;
    SourceLine line;
    while (run.source.next(line)) {
        ++number;
        if (run.reached) run.reached(number, line);
        if (!line.tooLong && run.kind) {
            const LineKind kind = run.kind(line);
            if (kind == LineKind::Passed) continue;
            if (kind == LineKind::Blank) {
                blankLines.emplace_back(number, Bytes(line.text));
                continue;
            }
        }
        // Any line reaching here, record or too long, shows the held blanks were not at the end; a
        // Cancel on one of them returns before this line is counted.
        for (const auto& [blankNumber, text] : blankLines) {
            ++counts.blanks;
            if (!faulty(blankNumber, text, Bytes())) return counts;
        }
        blankLines.clear();
        ++counts.records;
        if (line.tooLong) {
            if (!faulty(number, line.text, cp(u8"Zeile länger als ") + std::to_string(run.cap) + cp(u8" Zeichen")))
                break;
            continue;
        }
        if (const std::optional<Bytes> problem = body(line, number))
            if (!faulty(number, line.text, *problem)) break;
        // Not asked after a too long line, which continues before reaching it.
        if (run.stop && run.stop()) break;
    }
    return counts;
}

}  // namespace korvan::domain::exchange
