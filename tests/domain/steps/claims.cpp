#include "tests/domain/steps/claims.h"

#include <set>
#include <sstream>

#include "domain/common/interruptedsteps.h"
#include "platform/core/codepage.h"
#include "platform/core/text.h"

namespace korvan::domain::steps::testing {

namespace {

using Says = Claim::Says;

// A path the settling answered, below root: the record names the files as the steps did, relative
// ones from the current folder (the start folder, where the start settles).
std::string below(const fs::path& p, const fs::path& root) {
    return fs::absolute(p).lexically_normal().lexically_relative(root.lexically_normal()).string();
}

bool says(const Bytes& text, std::u8string_view words) { return !words.empty() && text.find(cp(words)) != Bytes::npos; }

bool names(const Bytes& text, const fs::path& file) {
    return !file.empty() && text.find(utf8ToCp850(file.u8string())) != Bytes::npos;
}

std::string narrow(std::u8string_view s) { return std::string(s.begin(), s.end()); }

}  // namespace

// The sentences of the message and what each says of the files. The step's own sentences are those
// of domain/common/interruptedsteps.cpp (stepKinds()); the others are the message's frame around
// them. A sentence that is reworded there is reworded here.
std::vector<Claim> claimsOf(const Bytes& text, const std::vector<SettledStep>& settled, const StepFiles& step,
                            const fs::path& root) {
    std::vector<Claim> claims;
    const common::StepKind* kind = nullptr;
    for (const common::StepKind& k : common::stepKinds())
        if (k.kind == step.kind) kind = &k;
    auto add = [&](std::u8string_view sentence, Says s, const std::string& file, const std::string& of = {}) {
        claims.push_back({narrow(sentence), s, file, of});
    };
    // The files the message names as missing or replaced (took effect) or as changed by another
    // program (took no effect): what the step's sentence says of the main file is not claimed of them.
    constexpr std::u8string_view missing = u8"fehlen aber oder wurden von einem anderen Programm ersetzt";
    constexpr std::u8string_view changed = u8"wurden aber von einem anderen Programm geändert, ersetzt oder entfernt";
    std::set<std::string> namedMissing, namedChanged;
    for (const SettledStep& s : settled) {
        if (says(text, missing))
            for (const fs::path& m : s.missing)
                if (names(text, m)) namedMissing.insert(below(m, root));
        if (says(text, changed))
            for (const fs::path& m : s.changed)
                if (names(text, m)) namedChanged.insert(below(m, root));
    }
    // Told complete: the main file and the files the step's sentence names hold what it makes.
    constexpr std::u8string_view completed = u8"war schon wirksam und wurde abgeschlossen";
    if (says(text, completed) && !namedMissing.count(step.main)) add(completed, Says::Made, step.main);
    if (kind && says(text, kind->completed)) {
        add(kind->completed, Says::Made, step.main);
        for (const std::string& f : step.made) add(kind->completed, Says::Made, f);
        for (const auto& [file, of] : step.keeps) add(kind->completed, Says::HoldsBefore, file, of);
    }
    // Told taken back: the main file and the files the step's sentence names are as before.
    constexpr std::u8string_view undone = u8"wurde nicht ausgeführt, nichts davon ist wirksam";
    if (says(text, undone) && !namedChanged.count(step.main)) add(undone, Says::AsBefore, step.main);
    for (const std::string& f : namedChanged) add(changed, Says::Changed, f);
    // Taken back before the record named a file: nothing is claimed of any file but that none holds
    // what the step makes and none of its temporaries is left.
    constexpr std::u8string_view beforeAnyFile =
        u8"Es wurde keine Datei geändert, und was der Arbeitsschritt schon angelegt hatte, wurde entfernt";
    if (says(text, beforeAnyFile)) add(beforeAnyFile, Says::NothingOfTheStep, {});
    if (kind && says(text, kind->undone))
        for (const std::string& f : step.unchanged) add(kind->undone, Says::AsBefore, f);
    for (const SettledStep& s : settled) {
        // Neither: the file found is neither, and it was left as it was; the copy kept holds the
        // main file of before.
        constexpr std::u8string_view neither = u8"ist weder die vorige noch die neue";
        if (says(text, neither) && names(text, s.found)) {
            add(neither, Says::Neither, below(s.found, root));
            add(neither, Says::LeftAlone, below(s.found, root));
        }
        constexpr std::u8string_view noCopy = u8"Eine Kopie der vorigen Datei wurde nicht gefunden";
        if (says(text, noCopy)) add(noCopy, Says::NoCopy, step.main);
        // The copy of the main file of before, where neither file was shown; every other file
        // named as holding data of before holds what one of the step's files held before it.
        constexpr std::u8string_view copy = u8"Die vorige Datei liegt als ";
        if (s.unproven && says(text, copy) && names(text, s.before))
            add(u8"Die vorige Datei liegt als ... bereit", Says::HoldsBefore, below(s.before, root), step.main);
        for (size_t i = 0; i < s.kept.size(); ++i)
            if (names(text, s.kept[i]))
                add(u8"Die Daten von vorher liegen in diesen Dateien bereit", Says::HeldBefore, below(s.kept[i], root));
        // New files of the step that another program wrote into: they hold that program's bytes.
        constexpr std::u8string_view written =
            u8"In diese neuen Dateien des Arbeitsschritts hat ein anderes Programm "
            u8"geschrieben";
        if (says(text, written))
            for (const fs::path& w : s.written)
                if (names(text, w)) add(written, Says::Foreign, below(w, root));
        // Files named as missing or replaced are not the step's.
        for (const fs::path& m : s.missing)
            if (namedMissing.count(below(m, root))) add(missing, Says::NotMade, below(m, root));
    }
    constexpr std::u8string_view recordDamaged = u8"ist beschädigt oder unvollständig";
    if (says(text, recordDamaged)) add(recordDamaged, Says::RecordDamaged, {});
    constexpr std::u8string_view damaged = u8"für sie wurde keine Datei umbenannt oder entfernt";
    if (says(text, damaged)) add(damaged, Says::NothingMoved, {});
    constexpr std::u8string_view untouched = u8"für sie wurde keine Datei überschrieben oder entfernt";
    if (says(text, untouched)) add(untouched, Says::NothingOverwritten, {});
    constexpr std::u8string_view again = u8"Beim nächsten Start wird es erneut versucht";
    if (says(text, again)) add(again, Says::RecordLeft, {});
    return claims;
}

std::optional<std::string> falsity(const Claim& c, const Files& now, const Truth& t) {
    const auto at = [](const Files& files, const std::string& name) -> const FileState* {
        const auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    };
    const FileState* is = at(now, c.file);
    const FileState* was = at(t.before, c.file);
    const FileState* made = at(t.done, c.file);
    const bool isNew = is && (c.file == t.step->main && !t.step->sameEachTime ? t.newMain.count(contentOf(*is)) > 0
                                                                              : made && *made == *is);
    // A file that was not there before the step is as before when it is not there, or when what is
    // there is not what the step makes (another program's file: nothing of the step's).
    const bool isOld = was ? is && *is == *was : !is || !isNew;
    const std::string said = "\"" + c.sentence + "\": ";
    switch (c.says) {
    case Says::Made:
        if (!isNew) return said + c.file + (is ? " does not hold what the step makes" : " is missing");
        break;
    case Says::AsBefore:
        if (!isOld)
            return said + c.file +
                   (is ? (was ? " is not as before the step" : " is there as the step made it") : " is missing");
        break;
    case Says::HoldsBefore: {
        const FileState* of = at(t.before, c.of);
        if (!is || !of || !(*is == *of)) return said + c.file + " does not hold what " + c.of + " held before the step";
        break;
    }
    case Says::Neither:
        if (isNew || (was && isOld)) return said + c.file + " is " + (isNew ? "the new file" : "the file of before");
        break;
    case Says::LeftAlone: {
        const FileState* found = at(t.atStart, c.file);
        if ((found == nullptr) != (is == nullptr) || (found && !(*found == *is)))
            return said + c.file + " is not as the start found it";
        break;
    }
    case Says::NotMade:
        if (made && is && *made == *is) return said + c.file + " is there as the step made it";
        break;
    case Says::HeldBefore: {
        bool held = false;
        for (const auto& [name, f] : t.before) held = held || (is && f == *is);
        if (!held) return said + c.file + (is ? " holds nothing a file held before the step" : " is missing");
        break;
    }
    case Says::Changed:
        // A file that was not there before the step is changed when any file is there now.
        if (was ? is && *is == *was : !is) return said + c.file + (was ? " is as before the step" : " is not there");
        break;
    case Says::NoCopy: {
        // Not when the start began (a temporary of the step too), nor now.
        if (!was) break;
        for (const Files* files : {&t.atStart, &now})
            for (const auto& [name, f] : *files)
                if (name != c.file && f == *was) return said + name + " holds what " + c.file + " held before the step";
        break;
    }
    case Says::NothingMoved:
        for (const auto& [name, f] : t.atStart) {
            if (aStepRecord(fs::path(name).filename().string())) continue;
            const FileState* n = at(now, name);
            if (!n || !(*n == f)) return said + name + (n ? " changed" : " is gone");
        }
        for (const auto& [name, f] : now)
            if (!t.atStart.count(name) && !aStepRecord(fs::path(name).filename().string()))
                return said + name + " is new";
        break;
    case Says::NothingOverwritten: {
        std::set<Content> held;
        for (const auto& [name, f] : now) held.insert(contentOf(f));
        for (const auto& [name, f] : t.atStart) {
            if (aStepRecord(fs::path(name).filename().string())) continue;
            const FileState* n = at(now, name);
            if (n && !(*n == f)) return said + name + " was overwritten";
            if (!held.count(contentOf(f))) return said + "what " + name + " held is in no file";
        }
        break;
    }
    case Says::Foreign: {
        if (!is) return said + c.file + " is missing";
        for (const auto& [name, f] : t.before)
            if (contentOf(f) == contentOf(*is)) return said + c.file + " holds what " + name + " held before the step";
        for (const auto& [name, f] : t.done)
            if (contentOf(f) == contentOf(*is)) return said + c.file + " holds what the step makes at " + name;
        if (t.newMain.count(contentOf(*is))) return said + c.file + " holds what the step makes";
        break;
    }
    case Says::NothingOfTheStep: {
        std::set<Content> heldBefore, made;
        for (const auto& [name, f] : t.before) heldBefore.insert(contentOf(f));
        for (const auto& [name, f] : t.done) {
            const FileState* b = at(t.before, name);
            if (!b || !(*b == f)) made.insert(contentOf(f));
        }
        made.insert(t.newMain.begin(), t.newMain.end());
        for (const auto& [name, f] : now) {
            if (aStepRecord(fs::path(name).filename().string())) continue;
            if (made.count(contentOf(f)) && !heldBefore.count(contentOf(f)))
                return said + name + " holds what the step makes";
            // A temporary that came after the start began is the start's own (a copy of a
            // damaged settings file it was writing when it was killed), which the next start clears.
            const FileState* b = at(t.before, name);
            const bool sinceStart = !t.atStart.empty() && !t.atStart.count(name);
            if (ofATemporary(fs::path(name).filename().string()) && !(b && *b == f) && !sinceStart)
                return said + "the temporary " + name + " is left";
        }
        break;
    }
    case Says::RecordDamaged:
        // A record the step wrote line by line, each line flushed, that nothing else wrote since.
        if (t.recordsWritten)
            for (const auto& [name, f] : t.atStart) {
                const std::string n = fs::path(name).filename().string();
                if (!aStepRecord(n) || !n.ends_with(".LOG")) continue;
                const auto w = t.recordsWritten->find(name);
                if (w != t.recordsWritten->end() && w->second == f)
                    return said + name + " holds every line the step wrote, as it wrote them";
            }
        break;
    case Says::RecordLeft: {
        bool left = false;
        for (const auto& [name, f] : now) {
            const std::string n = fs::path(name).filename().string();
            left = left || (aStepRecord(n) && n.ends_with(".LOG"));
        }
        if (!left) return said + "no record of the step is left";
        break;
    }
    }
    return std::nullopt;
}

std::string lineOf(const Claim& c) {
    return c.sentence + '\t' + std::to_string(int(c.says)) + '\t' + c.file + '\t' + c.of;
}

Claim claimOf(const std::string& line) {
    Claim c;
    std::stringstream in(line);
    std::string says;
    std::getline(in, c.sentence, '\t');
    std::getline(in, says, '\t');
    std::getline(in, c.file, '\t');
    std::getline(in, c.of, '\t');
    c.says = Says(std::atoi(says.c_str()));
    return c;
}

}  // namespace korvan::domain::steps::testing
