/*
 * Builds and reads the text and names of a step's record. A record is a head line "K<version>
 * <word> <length>" followed by lines of one letter, a blank and tab-separated fields, escaped so
 * that tabs, newlines and "%" survive. recordHead and recordLine build these lines, and
 * readRecordText parses them back, marking a cut last line, a missing head and malformed lines
 * instead of failing. The names tie a step number to its record file (prefix, 16 lower-case hex
 * digits, suffix), and one unique value packs a step number with a temporary kind.
 */
#include "platform/core/steprecord.h"

#include <algorithm>
#include <charconv>

namespace korvan {

namespace fs = std::filesystem;

namespace {

// The step keeps 28 bits, leaving the 4 below them for the temporary kind, so a unique fits 32
// bits.
constexpr uint32_t kStepBits = 28;

// "%" is escaped too, so text that already looks like a code comes back unchanged: "50%09" becomes
// "50%2509".
std::string escape(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '%') out += "%25";
        else if (c == '\t') out += "%09";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a "%" with two characters after it is decoded; an unknown code such as "%41" is
        // copied unchanged, and a "%" near the end stays as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            const std::string_view code = s.substr(i + 1, 2);
            if (code == "25") out += '%';
            else if (code == "09") out += '\t';
            else if (code == "0A") out += '\n';
            else out += std::string(s.substr(i, 3));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isLowerHex(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    // Empty text is not hex.
    return !s.empty();
}

struct KindWord {
    WholeStepKind kind;
    std::string_view word;
};

// The words on the disk: never changed, a new kind gets a new word.
constexpr KindWord kKindWords[] = {
    {WholeStepKind::Finish, "finish"},
    {WholeStepKind::New, "new"},
    {WholeStepKind::Import, "import"},
    {WholeStepKind::Csv, "csv"},
    {WholeStepKind::Zero, "zero"},
    {WholeStepKind::Convert, "convert"},
    {WholeStepKind::Restructure, "restructure"},
    {WholeStepKind::Restore, "restore"},
    {WholeStepKind::Backup, "backup"},
    {WholeStepKind::BackupCopy, "backupcopy"},
    {WholeStepKind::Delete, "delete"},
    {WholeStepKind::Settings, "settings"},
};

}  // namespace

std::string_view stepWord(WholeStepKind kind) {
    for (const KindWord& k : kKindWords)
        if (k.kind == kind) return k.word;
    // A kind without a word gives empty text.
    return {};
}

WholeStepKind stepKindOf(std::string_view word) {
    for (const KindWord& k : kKindWords)
        if (k.word == word) return k.kind;
    // A word not in the table reads as Unknown.
    return WholeStepKind::Unknown;
}

uint32_t stepTemporaryUnique(uint32_t step, StepTemporary what) {
    // Step bits above 28 are dropped; step 5 with a kind of value 3 gives 5 << 4 | 3 = 83.
    return ((step & ((1u << kStepBits) - 1)) << 4) | uint32_t(what);
}

// The reverse of stepTemporaryUnique: 83 >> 4 = 5, and 83 & 15 = 3 gives the kind.
uint32_t stepOfUnique(uint32_t unique) { return unique >> 4; }

StepTemporary temporaryOfUnique(uint32_t unique) { return StepTemporary(unique & 0xF); }

std::optional<uint32_t> stepOfRecordName(std::string_view name) {
    const std::string prefix(kStepRecordPrefix.begin(), kStepRecordPrefix.end());
    // A record name is the prefix, exactly 16 lower-case hex digits, then either the end or a dot;
    // only the last 28 / 4 = 7 digits carry the step, and the higher ones are passed over.
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 16) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), 16);
    if (!isLowerHex(digits) || (name.size() > prefix.size() + 16 && name[prefix.size() + 16] != '.'))
        return std::nullopt;
    uint32_t step = 0;
    const std::string_view last = digits.substr(16 - kStepBits / 4);
    // Seven hex digits are at most 0xFFFFFFF, so the parse cannot overflow uint32_t.
    std::from_chars(last.data(), last.data() + last.size(), step, 16);
    return step;
}

// hex16 is taken as given; stepOfRecordName finds the step again only when it is 16 lower-case hex
// digits.
std::string stepRecordName(std::string_view hex16) {
    return std::string(kStepRecordPrefix.begin(), kStepRecordPrefix.end()) + std::string(hex16) +
           std::string(kStepRecordSuffix.begin(), kStepRecordSuffix.end());
}

bool isStepRecordName(std::string_view fileName, std::u8string_view suffix) {
    const std::string end(suffix.begin(), suffix.end());
    // Something must follow the digits, and stepOfRecordName requires it to start with a dot, so
    // the prefix and digits alone are never a record name, even with an empty suffix.
    return stepOfRecordName(fileName) && fileName.size() > kStepRecordPrefix.size() + 16 && fileName.ends_with(end);
}

std::string toldRecordName(std::string_view recordName, int n) {
    // The stem is the prefix and 16 digits; n = 2 gives stem + ".2" + the told suffix, and n = 0
    // the stem and suffix alone.
    const std::string_view stem = recordName.substr(0, std::min(recordName.size(), kStepRecordPrefix.size() + 16));
    return std::string(stem) + (n > 0 ? "." + std::to_string(n) : std::string()) +
           std::string(kStepToldSuffix.begin(), kStepToldSuffix.end());
}

// Paths go into a field as their native bytes, unconverted, and come back the same way.
std::string pathField(const fs::path& p) { return p.native(); }

fs::path fieldPath(std::string_view field) { return fs::path(std::string(field)); }

std::string recordLine(char letter, const std::vector<std::string>& fields) {
    std::string line(1, letter);
    for (size_t i = 0; i < fields.size(); ++i) {
        // The first field is set off by a blank, the rest by tabs: 'R' with "a" and "b" gives "R
        // a\tb\n"; with no fields the line is the letter alone.
        line += i == 0 ? " " : "\t";
        line += escape(fields[i]);
    }
    return line + "\n";
}

std::string recordLength(uint64_t size) {
    std::string digits = std::to_string(size);
    // Zero padding keeps the field kRecordLengthDigits wide, so noteLength can rewrite it in
    // place; a wider number is written whole.
    return std::string(kRecordLengthDigits > digits.size() ? kRecordLengthDigits - digits.size() : 0, '0') + digits;
}

std::string recordHead(std::string_view word) {
    const std::string head = "K" + std::to_string(kStepRecordVersion) + " " + std::string(word) + " ";
    // The length counts the head line itself: the text so far, the digits and the newline, so a
    // fresh record's length is the size of its head.
    return head + recordLength(head.size() + kRecordLengthDigits + 1) + "\n";
}

RecordText readRecordText(std::string_view text) {
    RecordText r;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            // A last line without a newline is a cut write: it is left unread, and complete stays
            // at the end of the last whole line.
            r.cut = true;
            break;
        }
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // complete grows with each whole line and tells how far the text can be relied on.
        r.complete = at;
        if (first) {
            first = false;
            // "K<version> <word>"; a record without it is read on (the lines a settling wrote into
            // it), and is damaged.
            const size_t space = line.find(' ');
            int version = 0;
            const auto [next, ec] = line.size() > 1
                                        ? std::from_chars(line.data() + 1, line.data() + line.size(), version)
                                        : std::from_chars_result{line.data(), std::errc::invalid_argument};
            // The head needs a "K", a positive number and a blank right after that number: "K2
            // new" parses, while "K2x new" and "K0 new" do not.
            if (line.empty() || line[0] != 'K' || ec != std::errc{} || space == std::string_view::npos ||
                next != line.data() + space || version <= 0) {
                r.malformed = true;
                // A malformed first line still takes the head's place: first is cleared, so the
                // lines after it are read as ordinary lines.
                continue;
            }
            r.head = true;
            r.version = version;
            r.word = std::string(line.substr(space + 1));
            // "<word> <length>": the length, where the head holds one.
            const size_t last = r.word.rfind(' ');
            // Only a head of the current version carries a length, and only a last word of exactly
            // kRecordLengthDigits digits is taken as one; otherwise the whole rest stays the word.
            if (version == kStepRecordVersion && last != std::string::npos &&
                r.word.size() - last - 1 == kRecordLengthDigits &&
                std::all_of(r.word.begin() + long(last) + 1, r.word.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                uint64_t length = 0;
                std::from_chars(r.word.data() + last + 1, r.word.data() + r.word.size(), length);
                r.length = length;
                // lengthAt is the offset of the digits, right before the newline, so that
                // noteLength can rewrite them in place.
                r.lengthAt = at - 1 - kRecordLengthDigits;
                // Cutting at the last blank drops the blank and the digits, leaving the word.
                r.word.resize(last);
            }
            continue;
        }
        // A line is a letter alone, or a letter, a blank and fields; anything else is marked
        // malformed and skipped.
        if (line.empty() || (line.size() > 1 && line[1] != ' ')) {
            r.malformed = true;
            continue;
        }
        RecordLine l;
        l.letter = line[0];
        if (line.size() > 1) {
            // The fields are split at tabs and each is unescaped; a letter and a blank with
            // nothing after them give one empty field.
            for (std::string_view rest = line.substr(2);;) {
                const size_t tab = rest.find('\t');
                l.fields.push_back(unescape(rest.substr(0, tab)));
                if (tab == std::string_view::npos) break;
                rest = rest.substr(tab + 1);
            }
        }
        r.lines.push_back(std::move(l));
    }
    // headCut is true when no whole line was read at all: the text is empty or its head was cut.
    r.headCut = first;
    return r;
}

}  // namespace korvan
