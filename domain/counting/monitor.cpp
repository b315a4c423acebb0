// The monitor's history: the articles counted last and their file.
#include "domain/counting/monitor.h"

#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan::domain::counting {

std::filesystem::path monitorFile() { return std::filesystem::current_path() / "MONITOR.XPF"; }

// An error while checking for the file counts as no file. A restore that succeeds but leaves
// cmonitor as anything other than a list still falls back to the one-row list, and the variables
// it restored stay in the store.
Value startHistory(const std::filesystem::path& file) {
    const std::filesystem::path found = locateMemFile(file);
    std::error_code ec;
    if (std::filesystem::exists(found, ec) && restoreMemFile(found).ok()) {
        const Value restored = memvars().get("cmonitor");
        if (restored.isArray()) return restored;
    }
    return Value::array({Value::array({Value("Artikel"), Value("Bezeichnung"), Value(0)})});
}

HistoryKept keepHistory(Value& history, const std::filesystem::path& file) {
    if (!history.isArray()) history = Value::array();
    Array& list = history.items();
    // Only more than kHistoryLength entries are trimmed: with 11 the first is erased, leaving 10;
    // with 13 the first is erased and the list is then cut to its first 10.
    if (list.size() > kHistoryLength) {
        list.erase(list.begin());
        if (list.size() > kHistoryLength) list.resize(kHistoryLength);
    }
    HistoryKept kept;
    // The count is taken before saving, so it is answered even when the save fails.
    kept.entries = list.size();
    memvars().set("cmonitor", history);
    kept.saved = saveMemFile(file, "cmonitor", memvars(), MemFileWrite::WholeOnly);
    return kept;
}

Bytes historyUnsavedMessage(std::u8string_view reason) {
    return cp(u8"Die Liste der zuletzt gezählten Artikel kann nicht gespeichert werden:") + "\r\r" +
           utf8ToCp850(reason) + "\r\r" +
           cp(u8"Die Zählungen in der Didavero-Datei sind davon nicht betroffen. Diese Meldung "
              u8"erscheint bis zum Programmende nicht wieder.");
}

Bytes historyMessageTitle() { return cp(u8"Didavero Info:"); }

}  // namespace korvan::domain::counting
