#pragma once
// The program's temporary file names read back by a reader of their own, written from the layout
// the names have (platform/core/temporaries.h describes it), without the program's reader, so that
// a check of the clearing does not take a wrong parse for the truth on both sides. Header only and
// window-free.
//
//   "<file>.<tag>.<ending>", hidden as ".<file>.<tag>.<ending>"
//        tag: "w" or "n", then three groups of 8 hex digits: station, writer's process, unique part;
//        ending: "tmp", "old", or another of one to four letters or digits (what a writer made
//        beside it: "dbt", lower case as the writers make it)
//   "<file>.<16 hex digits>.tmp"     an earlier version's whole-file write (no writer named)
//   "~<process>_<file>"              an earlier version's copy of a table
//   "<file>.tmp<process>"            what an earlier table engine wrote whole
// A process is written in decimal digits; the hex digits are lower case as they are written.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::testsupport {

struct TemporaryNameRead {
    enum class Scheme { Current, EarlierHex, EarlierCopy, EarlierEngine };
    Scheme scheme = Scheme::Current;
    std::string standsFor;  // the file's name (a hidden name without its dot in front)
    bool held = false;      // "w"
    uint32_t station = 0, writer = 0, unique = 0;
    std::string ending;
    bool hidden = false;
    // False where the layout does not settle whether the name is ours: an earlier version's name
    // whose process number is written with leading zeros or in more than ten digits (no process
    // writes its number so).
    bool settled = true;
};

inline bool temporaryHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

inline std::optional<uint32_t> temporaryHex8(std::string_view s) {
    if (s.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (const char c : s) {
        if (!temporaryHexDigit(c)) return std::nullopt;
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return v;
}

// A process number in decimal digits; nothing when it is empty, holds another character or is
// beyond any process number (2^31 - 1). `settled` false for leading zeros or more than ten digits.
inline std::optional<uint32_t> temporaryProcess(std::string_view s, bool& settled) {
    if (s.empty()) return std::nullopt;
    settled = s.size() <= 10 && !(s.size() > 1 && s[0] == '0');
    uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        if (v > 0x7FFFFFFFu) return std::nullopt;
    }
    return uint32_t(v);
}

inline bool temporaryEnding(std::string_view s) {
    if (s.empty() || s.size() > 4) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Every reading of a file name (no folder): a name this version writes ("<file>.<tag>.<ending>")
// is read so alone; another may fit more than one earlier layout ("~12_A.tmp34" is a copy of
// "A.tmp34" by process 12, or what process 34 wrote of "~12_A"), and then each reading counts. None
// when it is no name of ours.
inline std::vector<TemporaryNameRead> readTemporaryNamesOurselves(std::string_view name) {
    std::vector<TemporaryNameRead> readings;
    TemporaryNameRead t;
    // "<file>.<tag>.<ending>" and "<file>.<16 hex digits>.tmp": the last two dots.
    const size_t last = name.rfind('.');
    if (last != std::string_view::npos && last > 0) {
        const size_t before = name.rfind('.', last - 1);
        if (before != std::string_view::npos) {
            const std::string_view tag = name.substr(before + 1, last - before - 1);
            const std::string_view ending = name.substr(last + 1);
            const std::string_view file = name.substr(0, before);
            // Hidden: a dot in front of a name (a file "." stands for itself).
            const bool hidden = file.size() > 1 && file.starts_with('.');
            const std::string_view shown = hidden ? file.substr(1) : file;
            if (tag.size() == 25 && (tag[0] == 'w' || tag[0] == 'n') && temporaryEnding(ending) && !shown.empty()) {
                const auto station = temporaryHex8(tag.substr(1, 8)), writer = temporaryHex8(tag.substr(9, 8)),
                           unique = temporaryHex8(tag.substr(17, 8));
                if (station && writer && unique) {
                    t.scheme = TemporaryNameRead::Scheme::Current;
                    t.standsFor = std::string(shown);
                    t.hidden = hidden;
                    t.held = tag[0] == 'w';
                    t.station = *station;
                    t.writer = *writer;
                    t.unique = *unique;
                    t.ending = std::string(ending);
                    return {t};
                }
            }
            if (tag.size() == 16 && ending == "tmp" && !file.empty()) {
                bool hex = true;
                for (const char c : tag) hex = hex && temporaryHexDigit(c);
                if (hex) {
                    t = {};
                    t.scheme = TemporaryNameRead::Scheme::EarlierHex;
                    t.standsFor = std::string(file);
                    t.ending = "tmp";
                    readings.push_back(t);
                }
            }
        }
    }
    // "~<process>_<file>"
    if (name.starts_with('~')) {
        const size_t underscore = name.find('_');
        if (underscore != std::string_view::npos && underscore + 1 < name.size()) {
            bool settled = true;
            if (const auto process = temporaryProcess(name.substr(1, underscore - 1), settled)) {
                t = {};
                t.settled = settled;
                t.scheme = TemporaryNameRead::Scheme::EarlierCopy;
                t.standsFor = std::string(name.substr(underscore + 1));
                t.writer = *process;
                readings.push_back(t);
            }
        }
    }
    // "<file>.tmp<process>"
    const size_t engine = name.rfind(".tmp");
    if (engine != std::string_view::npos && engine > 0) {
        bool settled = true;
        if (const auto process = temporaryProcess(name.substr(engine + 4), settled)) {
            t = {};
            t.settled = settled;
            t.scheme = TemporaryNameRead::Scheme::EarlierEngine;
            t.standsFor = std::string(name.substr(0, engine));
            t.writer = *process;
            readings.push_back(t);
        }
    }
    return readings;
}

// Whether a file name is one of ours (any reading).
inline bool aTemporaryNameOfOurs(std::string_view name) { return !readTemporaryNamesOurselves(name).empty(); }

}  // namespace korvan::testsupport
