#include "platform/core/stepsettling.h"

// The settling of whole steps that a kill or a power cut cut off.
//
// THE RULE. The settling first flushes every folder its record names (and the record folder): a
// name that only the page cache holds proves nothing, a power cut may still take it back. Then it
// reads, and decides from what is on the disk. It moves the step's own staged files into free names
// or over the file it has shown to be the one they replace, moves the files the step set aside back
// into free names, and removes its own temporaries only where their content is shown to be in a
// file it keeps: a new file of a step taken back is made from the files of before, which are
// shown in place; a copy, a backup or a file set aside goes only when a file that stays is shown
// to hold its bytes. Whatever else it meets (another program's file at a staged target or at a
// set-aside name, a main file that is neither the old one nor the new one, a record without the
// old file's identity, a record that does not hold together or was cut off) stays, and the step's
// file is kept beside it under a free name the message gives: "<name>_VORHER<ext>" for data of
// before, "<name>_NEU<ext>" for a new file (with a number after it when that is taken), names no
// clearing of temporaries removes. No step is taken back or completed on a guess, and every
// sentence of the message is checked on the files at that start.
//
// THE RECORD (version 2; steprecord.h has the line format). The main file is the first one staged.
//   K2 <word>              the head, flushed when the step begins
//   S <target> <temp> <identity of target>
//                          a file staged: the identity (fileidentity.h) is that of the file at the
//                          target when it was staged ("-": none); the main file's line is flushed
//                          before its temporary is made
//   C <temp> <source>      the staged temporary is a second name or a copy of source (a backup);
//                          a copy of the main file's target is the step's copy of the file of before
//   I <target> <temp>      an index staged
//   T <empty> <temp>       a scratch file
//   R <file> <aside>       a file set aside in the swap
//   D <folder> <empty>     a folder the step made (written before it is made)
// A file a T or R line names lies in the record folder or in a folder a line before it named (a
// staged target's, a folder made), so that a record cut after any line still holds together.
//   J <file> <identity>    at the swap: a staged temporary's identity (the main file's with the hash
//                          of all its bytes), or a file's before it is set aside
//   O <target> <identity>  at the swap: the file the main file replaces, with the hash of all its
//                          bytes ("-": none; "?": it could not be read)
//   W                      the swap began: everything above is on the disk
//   E, U                   the step took effect (the main file in place, flushed), or undoes itself
//                          (flushed before anything is moved back or removed)
// and what the settling writes (flushed) before it acts, so that a settling cut off in turn is
// carried on the same way:
//   E, U, X                its decision: completed, taken back, neither shown (the first decision
//                          in a record counts); Z: the record is damaged
//   B <file> <name> <identity>
//                          a file of the step kept under a free name, with its identity before
// A record of version 1 has S and I without identities, no C or O, its main file's identity in
// "M <device> <inode> [<size> <at> <hash of block at> [- | <old inode> <old size> <old hash at>
// <old first hash>]]", J lines "<temp> <inode> <size> <first hash>", B lines without an identity
// and F lines (a staged file not at its place); it is decided as that version decided it, and its
// files are acted on as the table says for that decision.
//
// THE STATES of a record, in the order decide() looks at them. The settling reads (readFiles(),
// after flushAll()), decides (settling::decide(), pure), writes its decision and the names it keeps
// into the record, acts (actsFor() says which act for which file, settleRecord() does them) and
// tells (tell()). Old: the main file's target holds the identity of the file it replaces (O, else
// S); New: it holds the identity of the main file's temporary (J).
//
//  Damaged   disk:     a line no record has, a head that is not one; or (version 2) no line that
//                      names the main file while temporaries with the step's number are there, or
//                      no W while the main file's temporary is gone and its target is not Old (the
//                      record lost lines); or Z in the record.
//            proof:    the lines; the step's number in the names of its temporaries; the identities.
//            decision: Z (written with the names it keeps; nothing written when it keeps none).
//            acts:     a copy that no file it was made from holds, a file set aside with a copy, and
//                      any other file set aside (an old index, a file retired) whose bytes the file at
//                      its name before does not hold, move into free names; nothing is removed or
//                      moved in; the record stays.
//  Decided   disk:     E, U or X in the record (the step's own, or an earlier settling's).
//            proof:    the record, flushed before any act.      decision: as written.
//            acts:     those of the decision.
//  Empty     disk:     a head cut off, and no temporary with the step's number.
//            proof:    the names in the step's folders.         decision: none; the record goes.
//  HeadOnly  disk:     a whole head and no file named.          decision: U; no acts.
//  Previous  disk:     a record of version 1.
//            proof:    as that version proved it (its M line, the birth time of the main file).
//            decision: E, U or X as that version decided.        acts: those of the decision.
//  Building  disk:     no W; the main file's temporary there, or its target Old.
//            proof:    its name (flushed), or the identity at staging.
//            decision: U.                                        acts: those of U.
//  NotMoved  disk:     W; the main file's temporary there.
//            proof:    its name (flushed).                       decision: U.
//  Moved     disk:     W; the temporary gone, its target New.
//            proof:    the hash of all its bytes.                decision: E.
//  Undone    disk:     W; the temporary gone, its target Old.
//            proof:    the hash of all its bytes.                decision: U.
//  Neither   disk:     W; the temporary gone, its target neither.
//            proof:    both hashes differ (or the old file's is unknown).
//            decision: X; the file in place stays.
//
// THE ACTS of each decision, file by file (actsFor(); a staged file is the main one, a new one or
// a copy):
//   E  a staged file still there is moved over its target when the target is the file it
//      replaces (or there was none and is none), else kept beside it; indexes and scratch files go
//      (the next open builds the indexes); what was set aside goes, a file whose bytes a copy
//      holds only when that copy is shown in place (else it is kept).
//   U  new files, indexes and scratch files go (made from files that stay), a new file only while
//      it holds what the step made (its identity at the swap), else it is kept; a copy goes when the
//      file it was made from, or the file set aside it was made from, holds its bytes, else it is
//      kept; what was set aside comes back where its name is free, else an old index goes and a
//      file with data is kept; the folders made go where empty.
//   X  as U, but an old index goes (the next open builds one for the file that is there).
//   Z  as in its row.
// A file kept is named in the record (B) before it is moved. Then the folders of the renames are
// flushed, and the record takes its told name (or goes), flushed too: a step told done is never
// settled again, and a start that ends before its message tells it at the next start. A record
// that cannot take its told name stays as it is, and is settled (to the same end) and told again.
//
// WHAT IS TOLD (tell()), on the files as they are after the acts (and again when a told record is
// shown at a later start): completed, the staged files not shown at their places (the main file
// among them); taken back, the files not shown as they were; neither, where the copy of before
// lies; each file kept beside another program's; each new file another program wrote into;
// damaged, the files that hold the data of before.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/fileidentity.h"
#include "platform/core/statecheck.h"
#include "platform/core/stepfiles.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"

namespace korvan {

namespace fs = std::filesystem;
using namespace stepfiles;
using settling::Act;
using settling::Decision;
using settling::FileSeen;
using settling::MainSeen;
using settling::Reading;
using settling::Row;
using Role = FileSeen::Role;

namespace {

// ---- What a record says

struct StagedLine {
    fs::path target, temp;
    std::optional<FileIdentity> before;  // the target when staged (version 2)
    bool copy = false;                   // a C line names it
    fs::path source;
    std::optional<FileIdentity> atSwap;  // J
};

struct AsideLine {
    fs::path file, aside;
    std::optional<FileIdentity> atSwap;  // J of the file before it was set aside
};

struct KeptLine {
    fs::path file, name;
    std::optional<FileIdentity> identity;  // version 1: none
};

struct Content {
    RecordText text;
    int version = 0;
    bool together = true;
    char decided = 0;
    bool swapBegun = false;
    std::vector<StagedLine> staged;
    std::vector<std::pair<fs::path, fs::path>> indexes;  // target, temporary
    std::vector<fs::path> scratch;
    std::vector<AsideLine> asides;
    std::vector<fs::path> made;       // folders
    std::optional<FileIdentity> old;  // O (version 2), or the version 1 M line's old file
    std::vector<KeptLine> kept;
    std::vector<fs::path> missingLines;  // version 1: F
    LegacyMain legacyMain;               // version 1: M
    bool mLine = false;
};

fs::path normalFolder(const fs::path& p) { return folderOf(p).lexically_normal(); }

bool sameFolder(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether other is one of our names for a file beside target: "<target's name>.<tag>.<ending>".
bool namedAfter(const fs::path& other, const fs::path& target, std::string_view ending) {
    const std::string name = other.filename().string(), stem = target.filename().string() + ".";
    const std::string tail = "." + std::string(ending);
    return !target.filename().empty() && name.size() > stem.size() + tail.size() && name.starts_with(stem) &&
           name.ends_with(tail) && sameFolder(normalFolder(other), normalFolder(target));
}

// Reads the lines into what they name, and whether they hold together: every line one of a
// record's, each temporary named after its target beside it, each file in one of the step's
// folders (the record folder, the folders of its targets and the folders it made), each folder it
// made above a target or in one of those folders, each of the settling's lines about the step's
// own files. A record that does not hold together is acted on only as the Damaged row says.
Content interpret(const RecordText& text, const fs::path& recordFolder) {
    Content c;
    c.text = text;
    c.version = text.head ? text.version : 0;
    c.together = !text.malformed && (text.headCut || c.version == 1 || c.version == kStepRecordVersion);
    const bool v2 = c.version == kStepRecordVersion;
    std::vector<fs::path> folders = {recordFolder.lexically_normal()}, targets;
    for (const RecordLine& l : text.lines) {
        if ((l.letter == 'S' || l.letter == 'I') && !l.fields.empty()) {
            folders.push_back(normalFolder(l.path(0)));
            targets.push_back(normalFolder(l.path(0)));
        } else if (l.letter == 'D' && !l.fields.empty()) {
            folders.push_back(l.path(0).lexically_normal());
        }
    }
    std::vector<fs::path> madeIn = {recordFolder.lexically_normal()};
    madeIn.insert(madeIn.end(), targets.begin(), targets.end());
    auto inFolders = [&](const fs::path& file) {
        const fs::path f = normalFolder(file);
        return std::any_of(folders.begin(), folders.end(), [&](const fs::path& g) { return sameFolder(f, g); });
    };
    auto stagedTemp = [&](const fs::path& p) -> StagedLine* {
        for (StagedLine& s : c.staged)
            if (s.temp == p) return &s;
        return nullptr;
    };
    auto fail = [&c] { c.together = false; };
    for (const RecordLine& l : text.lines) {
        const size_t n = l.fields.size();
        switch (l.letter) {
        case 'S': {
            if (n < 2 || (!v2 && n != 2)) {
                fail();
                continue;
            }
            StagedLine s{l.path(0), l.path(1), {}, false, {}, {}};
            if (!namedAfter(s.temp, s.target, "tmp")) {
                fail();
                continue;
            }
            if (v2 && !(s.before = identityFrom(l.fields, 2))) {
                fail();
                continue;
            }
            c.staged.push_back(std::move(s));
            break;
        }
        case 'C': {
            StagedLine* s = n == 2 && v2 ? stagedTemp(l.path(0)) : nullptr;
            if (!s || l.fields[1].empty() || !inFolders(l.path(1))) {
                fail();
                continue;
            }
            s->copy = true;
            s->source = l.path(1);
            break;
        }
        case 'I':
            if (n != 2 || !namedAfter(l.path(1), l.path(0), "tmp")) {
                fail();
                continue;
            }
            c.indexes.emplace_back(l.path(0), l.path(1));
            break;
        case 'T':
            if (n != 2 || !l.fields[0].empty() || !readTemporaryName(l.path(1).filename().string()) ||
                !inFolders(l.path(1))) {
                fail();
                continue;
            }
            c.scratch.push_back(l.path(1));
            break;
        case 'R':
            if (n != 2 || !namedAfter(l.path(1), l.path(0), "old") || !inFolders(l.path(0))) {
                fail();
                continue;
            }
            c.asides.push_back({l.path(0), l.path(1), {}});
            break;
        case 'D': {
            // A folder made above a target, or in a folder of the step: a step names the folders it
            // makes, from the outermost, before it makes them and stages anything in them.
            if (n != 2 || !l.fields[1].empty() || l.fields[0].empty()) {
                fail();
                continue;
            }
            const fs::path made = l.path(0).lexically_normal();
            const bool above = std::any_of(targets.begin(), targets.end(), [&](const fs::path& t) {
                const auto [m, _] = std::mismatch(made.begin(), made.end(), t.begin(), t.end());
                return m == made.end();
            });
            const fs::path parent = normalFolder(made);
            const bool inside =
                std::any_of(madeIn.begin(), madeIn.end(), [&](const fs::path& g) { return sameFolder(parent, g); });
            if (!above && !inside) {
                fail();
                continue;
            }
            madeIn.push_back(made);
            c.made.push_back(l.path(0));
            break;
        }
        case 'J': {
            if (n < 2) {
                fail();
                continue;
            }
            std::optional<FileIdentity> id =
                v2 ? identityFrom(l.fields, 1)
                   : (n == 2 ? std::optional(legacyStagedIdentity(l.fields[1])) : std::nullopt);
            if (!id) {
                fail();
                continue;
            }
            if (StagedLine* s = stagedTemp(l.path(0))) {
                s->atSwap = id;
                break;
            }
            const auto a =
                std::find_if(c.asides.begin(), c.asides.end(), [&](const AsideLine& x) { return x.file == l.path(0); });
            if (!v2 || a == c.asides.end()) {
                fail();
                continue;
            }
            a->atSwap = id;
            break;
        }
        case 'O':
            if (!v2 || n < 2 || c.staged.empty() || l.path(0) != c.staged.front().target ||
                !(c.old = identityFrom(l.fields, 1))) {
                fail();
                continue;
            }
            break;
        case 'M':
            if (v2) {
                fail();
                continue;
            }
            c.mLine = true;
            c.legacyMain = legacyMainIdentity(l.fields);
            if (!c.legacyMain.inodeRead) {
                fail();
                continue;
            }
            if (c.legacyMain.described) c.old = c.legacyMain.old;
            break;
        case 'W':
        case 'E':
        case 'U':
        case 'X':
        case 'Z':
            if (n != 0) {
                fail();
                continue;
            }
            if (l.letter == 'W') c.swapBegun = true;
            else if (!c.decided) c.decided = l.letter;
            break;
        case 'B': {
            if (n < 2 || l.fields[1].empty() || readTemporaryName(l.path(1).filename().string()) ||
                !sameFolder(normalFolder(l.path(0)), normalFolder(l.path(1)))) {
                fail();
                continue;
            }
            KeptLine k{l.path(0), l.path(1), {}};
            if (v2 || n > 2) {
                if (!(k.identity = identityFrom(l.fields, 2))) {
                    fail();
                    continue;
                }
            } else if (!stagedTemp(k.file)) {
                {
                    fail();
                    continue;
                }
            }
            c.kept.push_back(std::move(k));
            break;
        }
        case 'F':
            if (v2 || n != 2 || !l.fields[1].empty() ||
                std::none_of(c.staged.begin(), c.staged.end(),
                             [&](const StagedLine& s) { return s.target == l.path(0); })) {
                fail();
                continue;
            }
            c.missingLines.push_back(l.path(0));
            break;
        default: {
            fail();
            continue;
        }
        }
    }
    return c;
}

// ---- What is on the disk

// Every folder the settling reads in, for its flushes: the record folder, and the folders of every
// file the record names (a folder the step made with the folder it is in).
std::vector<fs::path> foldersOf(const Content& c, const fs::path& recordFolder) {
    std::vector<fs::path> folders = {recordFolder};
    auto add = [&](const fs::path& f) {
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    };
    for (const fs::path& m : c.made) {
        add(folderOf(m));
        add(m);
    }
    for (const StagedLine& s : c.staged) {
        add(folderOf(s.target));
        if (s.copy) add(folderOf(s.source));
    }
    for (const auto& [target, temp] : c.indexes) add(folderOf(target));
    for (const fs::path& t : c.scratch) add(folderOf(t));
    for (const AsideLine& a : c.asides) add(folderOf(a.file));
    return folders;
}

// Flushes the folders that are there; not ok with the folder and the reason where one is there and
// could not be flushed.
Status flushAll(const std::vector<fs::path>& folders) {
    for (const fs::path& f : folders) {
        std::error_code ec;
        if (!fs::is_directory(f, ec)) continue;
        if (!flushFolderNow(f)) return fileFailure(f, errno);
    }
    return Status::okay();
}

// A temporary of the step found by its number in its name: what it is, and the file it stands for.
struct Found {
    fs::path file, standsFor;
    StepTemporary what;
};

// The step's temporaries in the folders (and in the folders in the record folder) that carry its
// number.
std::vector<Found> stepTemporaries(uint32_t step, std::vector<fs::path> folders, const fs::path& recordFolder) {
    std::error_code ec;
    for (fs::directory_iterator it(recordFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    std::vector<Found> found;
    std::vector<fs::path> seen;
    for (const fs::path& folder : folders) {
        const fs::path normal = folder.lexically_normal();
        if (std::any_of(seen.begin(), seen.end(), [&](const fs::path& s) { return sameFolder(s, normal); })) continue;
        seen.push_back(normal);
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::optional<TemporaryName> t = readTemporaryName(name);
            if (!t || t->scheme != TemporaryName::Scheme::Current || t->kind != TemporaryKind::Named ||
                stepOfUnique(t->unique) != step || !it->is_regular_file(ec))
                continue;
            found.push_back({it->path(), folder / t->standsFor, temporaryOfUnique(t->unique)});
        }
    }
    return found;
}

// The previous version's search for the step's copy of the old main file among its staged files:
// one that holds the old file's identity.
const StagedLine* legacyCopy(const Content& c) {
    if (!c.old || !c.old->file()) return nullptr;
    for (size_t i = 1; i < c.staged.size(); ++i)
        if (holds(c.staged[i].temp, *c.old)) return &c.staged[i];
    return nullptr;
}

// For a record of the previous version without the main file's identity: whether the file at
// target was made after the record (its birth time not before the record's); known false where the
// file system keeps no birth times.
bool bornAfterRecord(const fs::path& target, int record, bool& known) {
    struct statx file {
    }, rec{};
    known = true;
    if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &file) != 0) return false;
    if (::statx(record, "", AT_EMPTY_PATH, STATX_BTIME, &rec) != 0 || !(file.stx_mask & STATX_BTIME) ||
        !(rec.stx_mask & STATX_BTIME)) {
        known = false;
        return false;
    }
    if (file.stx_btime.tv_sec != rec.stx_btime.tv_sec) return file.stx_btime.tv_sec > rec.stx_btime.tv_sec;
    return file.stx_btime.tv_nsec >= rec.stx_btime.tv_nsec;
}

// The main file of a record of the previous version in place: the very file staged (its inode), or
// one with its size and block.
bool legacyNewInPlace(const Content& c) {
    const StagedLine& main = c.staged.front();
    const FileIdentity seen = identify(main.target, WholeHash::Never);
    if (seen.file() && seen.inode == c.legacyMain.staged.inode) return true;
    return c.legacyMain.described && holds(main.target, c.legacyMain.staged);
}

// What the previous version decided from the files ('E', 'U' or 'X').
char legacyDecision(const Content& c, const StagedLine* copy, int record) {
    if (!c.swapBegun || c.staged.empty()) return 'U';
    const StagedLine& main = c.staged.front();
    const bool staged = present(main.temp);
    if (!c.mLine) {
        if (staged) return 'U';
        bool known = true;
        const bool born = bornAfterRecord(main.target, record, known);
        return !known || born ? 'E' : 'U';
    }
    if (!staged && legacyNewInPlace(c)) return 'E';
    if (!c.old || !(c.old->file() || c.old->none())) return 'U';
    const bool old = c.old->none() ? !present(main.target) : holds(main.target, *c.old);
    if (old && (!copy || sameBytes(copy->temp, main.target))) return 'U';
    return 'X';
}

// The identity the main file's target had: at the swap, or, where it could not be read then or the
// swap had not begun, when it was staged.
std::optional<FileIdentity> oldMain(const Content& c) {
    if (c.old && (c.old->state != FileIdentity::State::Unreadable || c.version != kStepRecordVersion)) return c.old;
    if (!c.staged.empty() && c.staged.front().before) return c.staged.front().before;
    return std::nullopt;
}

MainSeen mainSeen(const Content& c) {
    if (c.staged.empty()) return MainSeen::Neither;
    const StagedLine& main = c.staged.front();
    if (c.version != kStepRecordVersion) {
        if (c.mLine && legacyNewInPlace(c)) return MainSeen::New;
        return c.old && holds(main.target, *c.old) ? MainSeen::Old : MainSeen::Neither;
    }
    const std::optional<FileIdentity> old = oldMain(c);
    const bool whole = (main.atSwap && main.atSwap->hasWhole) || (old && old->hasWhole);
    const FileIdentity seen = identify(main.target, whole ? WholeHash::Always : WholeHash::Never);
    if (main.atSwap && matches(*main.atSwap, seen)) return MainSeen::New;
    if (old && matches(*old, seen)) return MainSeen::Old;
    return MainSeen::Neither;
}

// Whether a staged file is at its place: its target holds what the step staged (for the copy of
// before also the bytes of the file it replaced, where they were hashed whole).
bool stagedInPlace(const Content& c, const StagedLine& s) {
    if (c.version != kStepRecordVersion) {
        if (&s == &c.staged.front()) return legacyNewInPlace(c);
        if (!s.atSwap) return true;  // the previous version told only what its J lines describe
        const FileIdentity seen = identify(s.target, WholeHash::Never);
        return (seen.file() && seen.inode == s.atSwap->inode) || matches(*s.atSwap, seen);
    }
    if (!s.atSwap || !holds(s.target, *s.atSwap)) return false;
    const bool beforeCopy = s.copy && !c.staged.empty() && s.source == c.staged.front().target;
    return !beforeCopy || !c.old || !c.old->hasWhole || holds(s.target, *c.old);
}

const KeptLine* keptOf(const Content& c, const fs::path& file) {
    const KeptLine* k = nullptr;
    for (const KeptLine& l : c.kept)
        if (l.file == file) k = &l;
    return k;
}

// What a temporary of this step is by its name, where its name carries the step's number.
std::optional<StepTemporary> taggedAs(const fs::path& file, std::optional<uint32_t> step) {
    const std::optional<TemporaryName> t = readTemporaryName(file.filename().string());
    if (!step || !t || t->scheme != TemporaryName::Scheme::Current || stepOfUnique(t->unique) != *step)
        return std::nullopt;
    return temporaryOfUnique(t->unique);
}

Reading readFiles(const Content& c, int record, std::optional<uint32_t> step, const fs::path& recordFolder) {
    Reading r;
    r.version = c.version;
    r.together = c.together;
    r.decided = c.decided;
    r.swapBegun = c.swapBegun;
    r.mainNamed = !c.staged.empty();
    const bool v2 = c.version == kStepRecordVersion;
    const StagedLine* copy = nullptr;
    if (c.version == 1 && r.together) {
        copy = c.decided ? nullptr : legacyCopy(c);
        r.legacy = legacyDecision(c, copy, record);
        if (r.legacy != 'X') copy = nullptr;
    }
    if (r.mainNamed && r.together) {
        r.mainThere = present(c.staged.front().temp);
        r.main = mainSeen(c);
    }
    if (r.together) {
        for (size_t i = 0; i < c.staged.size(); ++i) {
            const StagedLine& s = c.staged[i];
            FileSeen f;
            // A record of the previous version names no copy: the one its search found, or the one
            // an earlier settling kept, is the copy of before.
            const bool legacyCopy = c.version == 1 && (&s == copy || (i > 0 && keptOf(c, s.temp)));
            // A copy is known by its line, and by its name where the line was lost.
            const bool tagged = taggedAs(s.temp, step) == StepTemporary::Copy;
            f.role = i == 0 ? Role::Main : (s.copy || legacyCopy || tagged) ? Role::Copy : Role::New;
            f.file = s.temp;
            f.target = s.target;
            f.there = present(s.temp);
            f.targetFree = v2 ? s.before && holds(s.target, *s.before) : true;
            f.inPlace = stagedInPlace(c, s);
            f.beforeCopy = legacyCopy || (s.copy && s.source == c.staged.front().target);
            // Its bytes stay where the file it was made from holds them, or where that file was set
            // aside by the step (it comes back, or is kept).
            const auto setAside = std::find_if(c.asides.begin(), c.asides.end(),
                                               [&](const AsideLine& a) { return s.copy && a.file == s.source; });
            f.inSource =
                s.copy && f.there &&
                (sameBytes(s.temp, s.source) || (setAside != c.asides.end() && sameBytes(s.temp, setAside->aside)));
            // Renamed into place and taken back by a power cut, another program may have written
            // into it under its target's name.
            f.own = !v2 || !s.atSwap || !f.there || holds(s.temp, *s.atSwap);
            if (const KeptLine* k = keptOf(c, s.temp)) f.keptAs = k->name;
            r.files.push_back(std::move(f));
        }
        for (const auto& [target, temp] : c.indexes) r.files.push_back({Role::Index, temp, target, present(temp)});
        for (const fs::path& t : c.scratch) r.files.push_back({Role::Scratch, t, {}, present(t)});
        for (const AsideLine& a : c.asides) {
            FileSeen f;
            f.file = a.aside;
            f.target = a.file;
            f.there = present(a.aside);
            f.targetFree = !present(a.file);
            const auto index =
                std::find_if(c.indexes.begin(), c.indexes.end(), [&](const auto& x) { return x.first == a.file; });
            const auto from = std::find_if(c.staged.begin(), c.staged.end(),
                                           [&](const StagedLine& s) { return s.copy && s.source == a.file; });
            f.role = index != c.indexes.end()                                                       ? Role::Stale
                     : from != c.staged.end() || taggedAs(a.aside, step) == StepTemporary::SetAside ? Role::SetAside
                                                                                                    : Role::Retired;
            if (from != c.staged.end()) f.inPlace = f.there && sameBytes(a.aside, from->target);
            f.atName = f.there && sameBytes(a.aside, a.file);
            if (const KeptLine* k = keptOf(c, a.aside)) f.keptAs = k->name;
            r.files.push_back(std::move(f));
        }
        for (const fs::path& m : c.made) {
            std::error_code ec;
            r.files.push_back({Role::Folder, m, {}, fs::is_directory(m, ec)});
        }
    }
    // Where the record may have lost the lines that name the step's files, they are known by the
    // step's number in their names.
    const bool suspect = !r.together || c.version == 0 || c.decided == 'Z' || (v2 && !c.decided && !r.mainNamed) ||
                         (v2 && !c.decided && !c.swapBegun && r.mainNamed && !r.mainThere && r.main != MainSeen::Old);
    if (suspect && step && c.version != 1) {
        std::vector<fs::path> folders = foldersOf(c, recordFolder);
        if (flushAll(folders).ok())
            for (const Found& t : stepTemporaries(*step, folders, recordFolder)) {
                if (std::any_of(r.files.begin(), r.files.end(), [&](const FileSeen& f) { return f.file == t.file; }))
                    continue;
                r.unnamedTemporaries = true;
                FileSeen f;
                f.role = t.what == StepTemporary::Copy       ? Role::Copy
                         : t.what == StepTemporary::SetAside ? Role::SetAside
                         : t.what == StepTemporary::Stale    ? Role::Stale
                                                             : Role::Scratch;
                f.file = t.file;
                f.target = t.standsFor;
                f.there = true;
                f.atName = f.role == Role::Stale && sameBytes(t.file, t.standsFor);
                f.named = false;
                if (const KeptLine* k = keptOf(c, t.file)) f.keptAs = k->name;
                r.files.push_back(std::move(f));
            }
    }
    return r;
}

}  // namespace

// ---- The decision

namespace settling {

namespace {

// The acts of a decision, file by file (the head of this file).
std::vector<Act> actsFor(char outcome, const std::vector<FileSeen>& files) {
    std::vector<Act> acts;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileSeen& f = files[i];
        const auto add = [&](Act::Kind kind, bool before = false) { acts.push_back({kind, i, before}); };
        if (f.role == Role::Folder) {
            if ((outcome == 'U' || outcome == 'X') && f.there) add(Act::Kind::DropFolder);
            continue;
        }
        // A temporary of a new file that is gone still goes with what its writer made beside it.
        const bool made =
            f.role == Role::Main || f.role == Role::New || f.role == Role::Index || f.role == Role::Scratch;
        if (!f.there) {
            const bool goes = f.named && made &&
                              ((outcome == 'E' && (f.role == Role::Index || f.role == Role::Scratch)) ||
                               outcome == 'U' || outcome == 'X');
            if (goes) add(Act::Kind::Drop);
            continue;
        }
        switch (outcome) {
        case 'E':
            switch (f.role) {
            case Role::Main:
            case Role::New:
            case Role::Copy: f.targetFree ? add(Act::Kind::MoveIn) : add(Act::Kind::Keep, f.role == Role::Copy); break;
            case Role::SetAside: f.inPlace ? add(Act::Kind::Drop) : add(Act::Kind::Keep, true); break;
            default: add(Act::Kind::Drop); break;
            }
            break;
        case 'U':
        case 'X':
            switch (f.role) {
            case Role::Copy: f.inSource ? add(Act::Kind::Drop) : add(Act::Kind::Keep, true); break;
            case Role::Stale: (outcome == 'U' && f.targetFree) ? add(Act::Kind::MoveBack) : add(Act::Kind::Drop); break;
            case Role::Retired: f.targetFree ? add(Act::Kind::MoveBack) : add(Act::Kind::Drop); break;
            case Role::SetAside: f.targetFree ? add(Act::Kind::MoveBack) : add(Act::Kind::Keep, true); break;
            case Role::Main:
            case Role::New: f.own ? add(Act::Kind::Drop) : add(Act::Kind::Keep); break;
            default: add(Act::Kind::Drop); break;
            }
            break;
        case 'Z':
            // Every file that holds data of before no file at its place holds: a copy, and whatever
            // was set aside (a file with a copy, an old index, a file retired).
            if ((f.role == Role::Copy && !f.inSource) || f.role == Role::SetAside ||
                ((f.role == Role::Stale || f.role == Role::Retired) && !f.atName))
                add(Act::Kind::Keep, true);
            break;
        default: break;
        }
    }
    return acts;
}

}  // namespace

Decision decide(const Reading& r) {
    Decision d;
    const bool v2 = r.version == kStepRecordVersion;
    const auto rowIs = [&d](Row row, char outcome) {
        d.row = row;
        d.outcome = outcome;
    };
    if (r.decided == 'Z' || !r.together) rowIs(Row::Damaged, 'Z');
    else if (r.decided) rowIs(Row::Decided, r.decided);
    else if ((r.version == 0 && r.unnamedTemporaries) || (v2 && !r.mainNamed && r.unnamedTemporaries) ||
             (v2 && !r.swapBegun && r.mainNamed && !r.mainThere && r.main != MainSeen::Old))
        rowIs(Row::Damaged, 'Z');
    else if (r.version == 0) rowIs(Row::Empty, 0);
    else if (!r.mainNamed) rowIs(Row::HeadOnly, 'U');
    else if (!v2) rowIs(Row::Previous, r.legacy ? r.legacy : 'U');
    else if (!r.swapBegun) rowIs(Row::Building, 'U');
    else if (r.mainThere) rowIs(Row::NotMoved, 'U');
    else if (r.main == MainSeen::New) rowIs(Row::Moved, 'E');
    else if (r.main == MainSeen::Old) rowIs(Row::Undone, 'U');
    else rowIs(Row::Neither, 'X');
    d.acts = actsFor(d.outcome, r.files);
    return d;
}

}  // namespace settling

namespace {

// ---- The acts

// A free name beside target for a file the settling keeps: "<name>_VORHER<ext>" (data of before)
// or "<name>_NEU<ext>", with a number after it when that is taken.
fs::path keptName(const fs::path& target, bool before) {
    const std::string stem = target.stem().string(), ext = target.extension().string();
    const std::string mark = before ? "_VORHER" : "_NEU";
    for (int n = 1; n < 1000; ++n) {
        const fs::path name = folderOf(target) / (stem + mark + (n == 1 ? "" : std::to_string(n)) + ext);
        if (!present(name)) return name;
    }
    return {};
}

// Writes into the record (flushed), after its whole lines, what the settling decided: the decision
// (unless the record holds one) and the files it keeps under which names.
bool writeDecision(int fd, const Content& c, char outcome, bool withOutcome, const std::string& kept,
                   const fs::path& record) {
    if (::ftruncate(fd, off_t(c.text.complete)) != 0) return false;
    if (::lseek(fd, 0, SEEK_END) < 0) return false;
    std::string lines;
    if (withOutcome) lines += recordLine(outcome);
    return appendLine(fd, lines + kept, true, record);
}

// ---- What is told

// The message's facts, checked on the files as they are now.
void tell(const Content& c, char outcome, SettledStep& step) {
    const bool v2 = c.version == kStepRecordVersion;
    step.tookEffect = outcome == 'E';
    step.unproven = outcome == 'X';
    step.damaged = outcome == 'Z';
    // The files kept under free names: where they are now, holding what they held.
    auto keptThere = [&](const KeptLine& k) {
        if (!k.identity) return c.old && holds(k.name, *c.old);  // version 1: the copy of the old file
        return holds(k.name, *k.identity);
    };
    auto keptFor = [&](const fs::path& file) -> const KeptLine* {
        const KeptLine* k = keptOf(c, file);
        return k && keptThere(*k) ? k : nullptr;
    };
    const StagedLine* main = c.staged.empty() ? nullptr : &c.staged.front();
    auto beforeCopy = [&](const StagedLine& s) { return main && s.copy && s.source == main->target; };
    if (step.damaged) {
        for (const KeptLine& k : c.kept)
            if (keptThere(k) && std::find(step.kept.begin(), step.kept.end(), k.name) == step.kept.end())
                step.kept.push_back(k.name);
        return;
    }
    // Taken back before the record named a file: the step staged and set aside nothing, so it
    // changed no file, and what it made for itself went; the files it would have changed are not
    // known to be as before (nothing recorded who they were).
    step.beforeAnyFile = outcome == 'U' && c.staged.empty() && c.asides.empty() && c.kept.empty();
    // Completed, a file kept stood where another program's file stands now; taken back or neither,
    // a copy kept held data of before that no file it was made from holds any more.
    if (step.unproven && main) step.found = main->target;
    for (const StagedLine& s : c.staged) {
        if (const KeptLine* k = keptFor(s.temp)) {
            if (step.tookEffect) step.aside.push_back({k->name, s.target, s.copy});
            else if (v2 && !s.copy) step.written.push_back(k->name);
            else if (beforeCopy(s) || (!v2 && step.unproven)) step.kept.insert(step.kept.begin(), k->name);
            else step.kept.push_back(k->name);
            continue;
        }
        if (step.unproven) continue;
        if (step.tookEffect) {
            if (!stagedInPlace(c, s)) step.missing.push_back(s.target);
        } else if (&s == main) {
            const std::optional<FileIdentity> old = v2 ? oldMain(c) : c.old;
            if (old && old->state != FileIdentity::State::Unreadable ? !holds(s.target, *old) : v2)
                step.changed.push_back(s.target);
        } else if (v2 && !(s.before && holds(s.target, *s.before))) {
            step.changed.push_back(s.target);
        }
    }
    if (step.tookEffect)
        for (const fs::path& m : c.missingLines)
            if (std::find(step.missing.begin(), step.missing.end(), m) == step.missing.end()) step.missing.push_back(m);
    for (const AsideLine& a : c.asides) {
        const bool index =
            std::any_of(c.indexes.begin(), c.indexes.end(), [&](const auto& x) { return x.first == a.file; });
        if (const KeptLine* k = keptFor(a.aside)) {
            // Completed, its bytes are not at the place of the copy made of them; else another
            // program's file has its name.
            if (step.tookEffect) step.kept.push_back(k->name);
            else step.aside.push_back({k->name, a.file, true});
        } else if (!step.tookEffect && !step.unproven && !index && a.atSwap && !holds(a.file, *a.atSwap)) {
            step.changed.push_back(a.file);
        }
    }
}

// The records of a folder that end so ("STEP-<hex><suffix>"), in the order of their names.
std::vector<fs::path> recordsOf(const fs::path& folder, std::u8string_view suffix) {
    std::error_code ec;
    std::vector<fs::path> records;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.size() > kStepRecordPrefix.size() + suffix.size() && name.starts_with(kStepRecordPrefix) &&
            name.ends_with(suffix))
            records.push_back(it->path());
    }
    std::sort(records.begin(), records.end());
    return records;
}

// Renames a settled record to its told name, "STEP-<hex>.TELL", or, where something else has that
// name, "STEP-<hex>.<n>.TELL"; false when it could not.
bool renameToTold(const fs::path& record) {
    for (int n = 0; n < 10; ++n) {
        fs::path told = record;
        told.replace_extension(fs::path((n ? "." + std::to_string(n) : std::string()) +
                                        std::string(kStepToldSuffix.begin(), kStepToldSuffix.end())));
        if (renameBeside(record, told)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The settling's rules, checked once its decision stands (it is in the record) and before it acts
// on any file. What a record holds is never a broken rule; only what the settling made of it.
[[maybe_unused]] void checkDecision(const char* entry, const Reading& reading, const Decision& decision) {
    KORVAN_STATE_RULE(decision.row != Row::Decided || decision.outcome == reading.decided,
                      "the settling keeps the record's decision");
    KORVAN_STATE_RULE(reading.swapBegun || reading.decided || decision.outcome != 'E',
                      "a step whose swap never began is never completed");
    KORVAN_STATE_RULE(decision.outcome != 'Z' || std::all_of(decision.acts.begin(), decision.acts.end(),
                                                             [](const Act& a) { return a.kind == Act::Kind::Keep; }),
                      "for a damaged record nothing is removed or moved in");
    KORVAN_STATE_RULE(std::all_of(decision.acts.begin(), decision.acts.end(),
                                  [&](const Act& a) {
                                      const FileSeen& f = reading.files[a.file];
                                      return (a.kind != Act::Kind::MoveIn || f.targetFree) &&
                                             (a.kind != Act::Kind::MoveBack || f.targetFree) &&
                                             (a.kind != Act::Kind::Drop || f.role != Role::SetAside || f.inPlace) &&
                                             (a.kind != Act::Kind::Drop || f.role != Role::Copy || f.inSource);
                                  }),
                      "nothing is moved over a file not shown to be the one it replaces, and no data of before is "
                      "removed without a file that stays holding it");
}

Status damagedStatus(const fs::path& record) {
    return Status::error(Status::Code::Failed,
                         cp(u8"Die Aufzeichnung ") + utf8ToCp850(record.u8string()) +
                             cp(u8" ist beschädigt oder unvollständig; für sie wurde keine Datei überschrieben oder "
                                u8"entfernt."));
}

// A step told again at a later start: what its record says it decided, checked on the files now.
std::optional<SettledStep> tellAgain(const fs::path& told, const fs::path& folder) {
    const int fd = ::open(told.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    const bool read = fd >= 0 && readAll(fd, text);
    if (fd >= 0) ::close(fd);
    if (!read) return std::nullopt;
    const Content c = interpret(readRecordText(text), folder);
    if (!c.text.head || !c.decided || c.decided == 'Z') return std::nullopt;
    (void)flushAll(foldersOf(c, folder));
    SettledStep step{stepKindOf(c.text.word), false, Status::okay(), c.text.word};
    tell(c, c.decided, step);
    return step;
}

// Settles one record (the head of this file); nothing when it is left alone (a live step holds it,
// it cannot be read) or goes untold.
std::optional<SettledStep> settleRecord(const fs::path& record, const fs::path& folder, bool keepUntilShown) {
    const int fd = ::open(record.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    std::string text;
    if (!lockWhole(fd) || !readAll(fd, text)) return std::nullopt;
    const Content c = interpret(readRecordText(text), folder);
    SettledStep step;
    step.word = c.text.word;
    step.kind = stepKindOf(c.text.word);
    step.status = Status::okay();
    // Read: every folder named flushed first, then the files.
    if (Status flushed = flushAll(foldersOf(c, folder)); !flushed) {
        step.status = std::move(flushed);
        return step;
    }
    const Reading reading = readFiles(c, fd, stepOfRecordName(record.filename().string()), folder);
    const Decision decision = settling::decide(reading);
    if (decision.row == Row::Empty) {
        if (unlinkFile(record)) flushFolderNow(folder);
        return std::nullopt;
    }
    // The names of the files kept, in the record before anything moves.
    std::vector<fs::path> keptAs(reading.files.size());
    std::string keptLines;
    for (const Act& a : decision.acts) {
        if (a.kind != Act::Kind::Keep) continue;
        const FileSeen& f = reading.files[a.file];
        fs::path name = !f.keptAs.empty() && !present(f.keptAs) ? f.keptAs : keptName(f.target, a.before);
        if (name.empty()) continue;
        keptAs[a.file] = name;
        if (name != f.keptAs) {
            std::vector<std::string> fields = {pathField(f.file), pathField(name)};
            for (std::string& i : identityFields(identify(f.file))) fields.push_back(std::move(i));
            keptLines += recordLine('B', fields);
        }
    }
    const bool withOutcome = decision.row != Row::Decided && !(decision.outcome == 'Z' && reading.decided == 'Z');
    const bool damaged = decision.outcome == 'Z';
    if ((damaged ? !keptLines.empty() : (withOutcome || !keptLines.empty())) &&
        !writeDecision(fd, c, decision.outcome, withOutcome, keptLines, record)) {
        step.status = fileFailure(record, errno ? errno : EIO);
        return step;
    }
#if KORVAN_STATE_CHECKS
    checkDecision("settleInterruptedSteps: decided", reading, decision);
#endif
    // Act.
    int failure = 0;
    fs::path failedFile;
    auto note = [&](const fs::path& file) {
        if (!failure) {
            failure = errno ? errno : EIO;
            failedFile = file;
        }
    };
    std::vector<fs::path> renamed, folders;
    for (const Act& a : decision.acts) {
        const FileSeen& f = reading.files[a.file];
        switch (a.kind) {
        case Act::Kind::MoveIn:
            if (renameOver(f.file, f.target)) renamed.push_back(folderOf(f.target));
            else note(f.target);
            break;
        case Act::Kind::MoveBack:
            if (renameBeside(f.file, f.target)) renamed.push_back(folderOf(f.target));
            else note(f.target);
            break;
        case Act::Kind::Keep:
            if (keptAs[a.file].empty()) {
                errno = EEXIST;
                note(f.target);
            } else if (renameBeside(f.file, keptAs[a.file])) {
                renamed.push_back(folderOf(f.file));
            } else {
                note(keptAs[a.file]);
            }
            break;
        case Act::Kind::Drop:
            if (!removeTemporary(f.file)) note(f.file);
            break;
        case Act::Kind::DropFolder: folders.push_back(f.file); break;
        }
    }
    removeFolders(folders);
    flushFolders(renamed);
    // What is told, from the record as it is now and the files.
    std::string now;
    if (::lseek(fd, 0, SEEK_SET) == 0) (void)readAll(fd, now);
    const Content after = interpret(readRecordText(now), folder);
    tell(after, decision.outcome, step);
    if (failure) {
        step.status = fileFailure(failedFile, failure);
        return step;
    }
    if (damaged) {
        step.status = damagedStatus(record);
        return step;
    }
    // Kept under its told name until the caller has shown what became of the step; a record that
    // cannot take that name stays as it is, and is settled and told again at the next start.
    if (!keepUntilShown) unlinkFile(record);
    else if (!renameToTold(record)) return step;
    flushFolderNow(folder);
    return step;
}

bool recordLeft(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::u8string name = it->path().filename().u8string();
        if (name.starts_with(kStepRecordPrefix) && name.ends_with(kStepRecordSuffix)) return true;
    }
    return bool(ec);  // a folder that cannot be read may hold one
}

}  // namespace

std::vector<SettledStep> settleInterruptedSteps(const fs::path& recordFolder, bool keepUntilShown) {
    std::vector<SettledStep> settled;
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    // Steps settled at a start that ended before its message: told again, nothing left to do.
    const std::vector<fs::path> toldRecords = recordsOf(folder, kStepToldSuffix);
    for (const fs::path& told : toldRecords) {
        if (std::optional<SettledStep> step = tellAgain(told, folder)) settled.push_back(std::move(*step));
        if (!keepUntilShown) unlinkFile(told);
    }
    if (!keepUntilShown && !toldRecords.empty()) flushFolderNow(folder);
    for (const fs::path& record : recordsOf(folder, kStepRecordSuffix))
        if (std::optional<SettledStep> step = settleRecord(record, folder, keepUntilShown))
            settled.push_back(std::move(*step));
    return settled;
}

void forgetShownSteps(const fs::path& recordFolder) {
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    const std::vector<fs::path> told = recordsOf(folder, kStepToldSuffix);
    for (const fs::path& record : told) unlinkFile(record);
    if (!told.empty()) flushFolderNow(folder);
}

std::vector<fs::path> removeLeftTemporaries(const fs::path& folder, const fs::path& recordFolder, bool ownFolder) {
    if (recordLeft(recordFolder.empty() ? fs::path(".") : recordFolder)) return {};
    return clearLeftTemporaries(folder, ownFolder).removed;
}

}  // namespace korvan
