// The line loop both imports share, on lines given here: what becomes a faulty line, the question
// put for it, the numbering, the counts, and where a Cancel stops the reading.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/exchange/linerun.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan::domain::exchange {
namespace {

constexpr std::size_t kCap = 16;

// Lines from memory; a line longer than kCap is handed on cut and marked too long.
class MemoryLines : public LineSource {
public:
    explicit MemoryLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    bool next(SourceLine& line) override {
        if (at_ == lines_.size()) return false;
        const std::string& l = lines_[at_++];
        line.tooLong = l.size() > kCap;
        line.text = std::string_view(l).substr(0, kCap);
        offset_ += l.size() + 1;
        line.next = offset_;
        return true;
    }

private:
    std::vector<std::string> lines_;
    std::size_t at_ = 0;
    uint64_t offset_ = 0;
};

struct Transcript {
    std::vector<uint32_t> reached;
    std::vector<uint32_t> records;   // the numbers the body was handed
    std::vector<std::string> asked;  // the titles of the questions
    LineRunCounts counts;
};

// Runs the lines: a line that begins with "#" is passed over, a blank one is blank, a record that
// begins with "!" is wrong; the questions are answered from answers (OK when they run out).
Transcript runOver(const std::vector<std::string>& lines, std::vector<bool> answers = {}, bool ask = true) {
    MemoryLines source(lines);
    Transcript t;
    LineRun run{.source = source, .cap = kCap, .file = "/daten/x.inv"};
    run.reached = [&](uint32_t number, const SourceLine&) { t.reached.push_back(number); };
    run.kind = [](const SourceLine& line) {
        if (line.text.starts_with("#")) return LineKind::Passed;
        return isEmptyText(line.text) ? LineKind::Blank : LineKind::Record;
    };
    std::size_t answered = 0;
    if (ask)
        run.faultyLine = [&](const Bytes&, const Bytes& title) {
            t.asked.push_back(title);
            return answered < answers.size() ? bool(answers[answered++]) : true;
        };
    t.counts = runLines(run, [&](const SourceLine& line, uint32_t number) -> std::optional<Bytes> {
        t.records.push_back(number);
        if (line.text.starts_with("!")) return Bytes("schlecht");
        return std::nullopt;
    });
    return t;
}

std::vector<std::string> titles(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back(std::to_string(n) + ". Fehler bei Invenur neu");
    return out;
}

TEST(LineRun, WhatIsAFaultyLineAndWhatIsCounted) {
    const std::string longLine(kCap + 5, 'L');
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<uint32_t> records;
        std::vector<std::string> asked;
        uint32_t recordCount, blanks, faulty;
    };
    const std::vector<Case> cases = {
        {"plain records", {"a", "b"}, {1, 2}, {}, 2, 0, 0},
        {"blank lines in the middle, after the record that follows them",
         {"a", "", " \t", "b"},
         {1, 4},
         titles({2, 3}),
         2,
         2,
         2},
        {"blank lines at the end are no faulty lines", {"a", "", "  ", ""}, {1}, {}, 1, 0, 0},
        {"a line over the cap is faulty and not handed on", {longLine, "b"}, {2}, titles({1}), 2, 0, 1},
        {"a blank line before a long line", {"", longLine}, {}, titles({1, 2}), 1, 1, 2},
        {"a record the body finds wrong", {"!x", "b", "!y"}, {1, 2, 3}, titles({1, 3}), 3, 0, 2},
        {"passed lines are numbered, never told, and keep blank lines waiting",
         {"#c", "", "#d", "a", "", "#e"},
         {4},
         titles({2}),
         1,
         1,
         1},
        {"nothing", {}, {}, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Transcript t = runOver(c.lines);
        std::vector<uint32_t> all;
        for (uint32_t i = 1; i <= c.lines.size(); ++i) all.push_back(i);
        EXPECT_EQ(t.reached, all);
        EXPECT_EQ(t.records, c.records);
        EXPECT_EQ(t.asked, c.asked);
        EXPECT_EQ(t.counts.records, c.recordCount);
        EXPECT_EQ(t.counts.blanks, c.blanks);
        EXPECT_EQ(t.counts.faulty, c.faulty);
        EXPECT_FALSE(t.counts.cancelled);
        // Without the question every faulty line is counted the same and the reading goes on.
        const Transcript quiet = runOver(c.lines, {}, false);
        EXPECT_EQ(quiet.records, c.records);
        EXPECT_EQ(quiet.counts.faulty, c.faulty);
    }
}

TEST(LineRun, CancelStopsAtTheQuestion) {
    const std::string longLine(kCap + 1, 'L');
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<bool> answers;
        std::vector<uint32_t> records;
        uint32_t recordCount, blanks, faulty;
    };
    const std::vector<Case> cases = {
        // The line after the blank ones is not taken: the reading stops at the blank line.
        {"in a blank line", {"a", "", "", "b"}, {true, false}, {1}, 1, 2, 2},
        {"in a long line", {"a", longLine, "b"}, {false}, {1}, 2, 0, 1},
        {"in a wrong record", {"!a", "b"}, {false}, {1}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Transcript t = runOver(c.lines, c.answers);
        EXPECT_TRUE(t.counts.cancelled);
        EXPECT_EQ(t.asked.size(), c.answers.size());
        EXPECT_EQ(t.records, c.records);
        EXPECT_EQ(t.counts.records, c.recordCount);
        EXPECT_EQ(t.counts.blanks, c.blanks);
        EXPECT_EQ(t.counts.faulty, c.faulty);
    }
}

// The question's words: a blank line names the file, any other line shows its first 30 characters
// as the caller shows them, with what is wrong.
TEST(LineRun, TheQuestionsTexts) {
    MemoryLines source({"", "!" + std::string(15, 'a'), std::string(kCap + 1, 'b'), "c"});
    std::vector<Bytes> texts;
    LineRun run{.source = source, .cap = kCap, .file = "/daten/\xC3\xA4.inv"};
    run.kind = [](const SourceLine& line) { return isEmptyText(line.text) ? LineKind::Blank : LineKind::Record; };
    run.shown = [](std::string_view text) { return Bytes(text) + Bytes(text); };
    run.faultyLine = [&](const Bytes& text, const Bytes&) {
        texts.push_back(text);
        return true;
    };
    runLines(run, [](const SourceLine& line, uint32_t) -> std::optional<Bytes> {
        if (line.text.starts_with("!")) return cp(u8"Feld 3 [ä] fehlt");
        return std::nullopt;
    });
    const Bytes tail = cp(u8"   überprüfen und korrigieren Sie den Datensatz!\n\noder brechen Sie den Import ab.\n\n");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], cp(u8"Fehler bei Datei [/daten/ä.inv]\n\nbrechen Sie den Import ab.\n\n"));
    const std::string record = "!" + std::string(15, 'a');
    EXPECT_EQ(texts[1], cp(u8"Datensatz  Artikel   [ ") + record + left(record, 14) + cp(u8" ]  ist fehlerhaft!\n\n") +
                            cp(u8"Fehler: Feld 3 [ä] fehlt") + tail);
    EXPECT_EQ(texts[2], cp(u8"Datensatz  Artikel   [ ") + std::string(30, 'b') + cp(u8" ]  ist fehlerhaft!\n\n") +
                            cp(u8"Fehler: Zeile länger als 16 Zeichen") + tail);
}

}  // namespace
}  // namespace korvan::domain::exchange
