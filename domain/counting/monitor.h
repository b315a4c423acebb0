#pragma once
// The monitor's history without its window: the articles counted last, kept in the named
// variable cmonitor and in MONITOR.XPF in the start folder. DIDAVERO:SETMON (counting/) shows
// the totals and the list and tells a failed save.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/core/value.h"
#include "platform/memvar/memvar.h"

namespace korvan::domain::counting {

// The number of entries the history keeps.
inline constexpr std::size_t kHistoryLength = 10;

// MONITOR.XPF in the current folder (the start folder while the program runs).
std::filesystem::path monitorFile();

// The history the program starts with: the list cmonitor of the file when the file is there, its
// variables restore (additively, into the program's store) and cmonitor is a list; else the one row
// {"Artikel", "Bezeichnung", 0}. The file is only read.
Value startHistory(const std::filesystem::path& file);

// What keeping the history did: the entries it holds now and the result of saving it.
struct HistoryKept {
    std::size_t entries = 0;
    MemFileResult saved;
};
// Makes history a list of at most kHistoryLength entries (the oldest go), puts it into cmonitor
// and saves that variable to the file. The list is a display aid, so the file is only kept whole,
// not flushed.
HistoryKept keepHistory(Value& history, const std::filesystem::path& file);

// The message (code page 850) that the history could not be saved, with the reason (UTF-8).
Bytes historyUnsavedMessage(std::u8string_view reason);
// The title of that message.
Bytes historyMessageTitle();

}  // namespace korvan::domain::counting
