#include "platform/core/stepsettling.h"

// The settling of whole steps that a kill or a power cut cut off.
//
// THE RULE. The settling first makes sure it can see what the record names: a folder the record
// names that is missing, not mounted or cannot be read (a drive not connected, a share not mounted),
// or a main file that cannot be read or that another program holds, stops it for that record:
// nothing is decided or done, the record stays, and the user is told what it waits for. Then it
// flushes every folder its record names (and the record folder): a name that only the page cache
// holds proves nothing, a power cut may still take it back. Then it reads, and decides from what is
// on the disk. Its acts are one table (actTable(): a file's role and the outcome give the act, and
// every act that drops, replaces or moves back a file names the fact it relies on, shown on the
// disk): it moves the step's own staged files into free names or over the file it has shown to be
// the one they replace, keeping that file under a free name where its bytes are in no other file
// it keeps; it moves the files the step set aside back into free names, keeping them under free
// names where another file has taken their name; and it removes its own temporaries only where
// their content is shown to be in a file it keeps, or where they are what the next open builds
// anew (indexes) or what the step made for itself from files that stay. Whatever else it meets
// (another program's file at a staged target or at a set-aside name, a main file that is neither
// the old one nor the new one, a record without the old file's identity, a record that does not
// hold together or lost lines) stays, and the step's file is kept beside it under a free name the
// message gives: "<name>_VORHER<ext>" for data of before, "<name>_NEU<ext>" for a new file (with a
// number after it when that is taken), names no clearing of temporaries removes. No step is taken
// back or completed on a guess, and every sentence of the message is checked on the files at that
// start.
//
// THE RECORD (version 2; steprecord.h has the line format). The main file is the first one staged.
//   K2 <word> <length>     the head, flushed when the step begins; its length field is rewritten
//                          in place each time the record is flushed (steprecord.h)
//   A <file>               a file the step copies from, or the copy of before it leaves (nothing is
//                          done to it; its folder must be in reach; the message may tell where it lies)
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
//                          a file of the step (or a file a staged file replaces) kept under a free
//                          name, with its identity before
// A record of version 1 has S and I without identities, no A, C or O, its main file's identity in
// "M <device> <inode> [<size> <at> <hash of block at> [- | <old inode> <old size> <old hash at>
// <old first hash>]]", J lines "<temp> <inode> <size> <first hash>", B lines without an identity
// and F lines (a staged file not at its place); it is decided as that version decided it (from the
// files, while they are read), and its files are acted on as the act table says for that decision.
//
// THE STATES of a record, in the order decide() looks at them. The settling reads (readFiles(),
// after flushAll()), decides (settling::decide(), which reads no file), writes its decision and the
// names it keeps into the record, acts (the act table says which act for which file,
// settleRecord() does them) and tells (tell()). Old: the main file's target holds the identity of
// the file it replaces; New: it holds the identity of the main file's temporary (J).
//
//  Waiting   disk:     a folder the record names is missing or cannot be read (a folder the step
//                      made counts once its swap began), or the main file is there but cannot be
//                      read, or another program holds it (a lock, an open a lease shows).
//            decision: none; nothing is written, moved or removed; the record stays.
//  Damaged   disk:     a line no record has, a head that is not one, a line that names no file of
//                      the step's own folders; a record shorter than its head says it was when last
//                      flushed; or Z in the record; or the record lost lines, which the files show:
//                      temporaries with the step's number that no line names (a head cut off; or no
//                      line that names the main file), or, with no W while the main file's temporary
//                      is gone and its target is not Old, such temporaries or a file under the name
//                      the swap sets it aside with.
//            proof:    the lines; the step's number in the names of its temporaries; the names.
//            decision: Z (written with the names it keeps; nothing written when it keeps none).
//            acts:     the act table's column Z: data of before moves into free names; nothing is
//                      removed or moved in; the record stays.
//  Decided   disk:     E, U or X in the record (the step's own, or an earlier settling's).
//            proof:    the record, flushed before any act.      decision: as written.
//  Empty     disk:     a head cut off, and no temporary with the step's number.
//            proof:    the names in the step's folders.         decision: none; the record goes.
//  HeadOnly  disk:     a whole head and no staged file named (scratch files and folders may be).
//            decision: U (its scratch files go, its folders where empty).
//  Previous  disk:     a record of version 1.
//            proof:    as that version proved it (its M line, the birth time of the main file).
//            decision: E, U or X as that version decided.
//  Building  disk:     no W (nothing was renamed): the main file's temporary there, or gone (cut off
//                      before it was made: no unnamed temporary of the step, nothing set aside).
//            proof:    the record's lines up to W, flushed before any rename. decision: U.
//  NotMoved  disk:     W; the main file's temporary there.
//            proof:    its name (flushed).                       decision: U.
//  Moved     disk:     W; the temporary gone, its target New.
//            proof:    the hash of all its bytes (J).            decision: E.
//  Undone    disk:     W; the temporary gone, its target Old.
//            proof:    the identity of the file it replaces: at the swap, hashed whole (O); where it
//                      could not be read then, the one taken when it was staged (S: hashed whole up
//                      to 64 KiB, else its size, first block and last change).  decision: U.
//  Neither   disk:     W; the temporary gone, its target neither.
//            proof:    both identities differ (or the old file's is unknown).
//            decision: X; the file in place stays.
// Every decision's acts come from the act table (actTable(), below), file by file. A file kept is
// named in the record (B) before it is moved. Then the folders of the renames and removals are
// flushed (a flush that fails keeps the record, which is settled again at the next start), and the
// record takes its told name (or goes), flushed too: a step told done is never settled again, and
// a start that ends before its message tells it at the next start. A record that cannot take its
// told name stays as it is, and is settled (to the same end) and told again.
//
// WHAT IS TOLD (tell()), on the files as they are after the acts (and again when a told record is
// shown at a later start): completed, the staged files not shown at their places (the main file
// among them), and the files of before it kept; taken back, the files not shown as they were;
// neither, where the file of before lies (looked for on the disk); each file kept beside another
// program's; each new file another program wrote into; damaged, the files that hold the data of
// before; waiting, what it waits for.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/fileholders.h"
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
using Wait = SettledStep::Wait;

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
    fs::path source;  // A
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

bool within(const fs::path& inner, const fs::path& outer) {
    const auto [m, _] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return m == outer.end();
}

// Reads a record's lines into what they name, one reader per letter, and whether they hold
// together: every line one of a record's, each temporary named after its target beside it, each
// file in one of the step's folders (the record folder, the folders of its targets and the folders
// it made), each folder it made above a target or in one of those folders, each of the settling's
// lines about the step's own files. A record that does not hold together is acted on only as the
// Damaged row says.
class RecordReader {
public:
    RecordReader(const RecordText& text, const fs::path& recordFolder)
        : recordFolder_(recordFolder.lexically_normal()) {
        c_.text = text;
        c_.version = text.head ? text.version : 0;
        // A record shorter than its head says it was when last flushed lost lines its step wrote.
        c_.together = !text.malformed && (text.headCut || c_.version == 1 || c_.version == kStepRecordVersion) &&
                      (!text.length || text.complete >= *text.length);
        v2_ = c_.version == kStepRecordVersion;
        folders_ = {recordFolder_};
        madeIn_ = {recordFolder_};
        for (const RecordLine& l : text.lines) {
            if ((l.letter == 'S' || l.letter == 'I') && !l.fields.empty()) {
                folders_.push_back(normalFolder(l.path(0)));
                targets_.push_back(normalFolder(l.path(0)));
                madeIn_.push_back(normalFolder(l.path(0)));
            } else if (l.letter == 'D' && !l.fields.empty()) {
                folders_.push_back(l.path(0).lexically_normal());
            }
        }
    }

    Content read() {
        struct Reader {
            char letter;
            bool (RecordReader::*read)(const RecordLine&);
        };
        static constexpr Reader readers[] = {
            {'A', &RecordReader::source},     {'S', &RecordReader::staged},        {'C', &RecordReader::copy},
            {'I', &RecordReader::index},      {'T', &RecordReader::scratch},       {'R', &RecordReader::aside},
            {'D', &RecordReader::folder},     {'J', &RecordReader::atSwap},        {'O', &RecordReader::old},
            {'M', &RecordReader::legacyMain}, {'W', &RecordReader::mark},          {'E', &RecordReader::mark},
            {'U', &RecordReader::mark},       {'X', &RecordReader::mark},          {'Z', &RecordReader::mark},
            {'B', &RecordReader::kept},       {'F', &RecordReader::legacyMissing},
        };
        for (const RecordLine& l : c_.text.lines) {
            const auto r = std::find_if(std::begin(readers), std::end(readers),
                                        [&](const Reader& x) { return x.letter == l.letter; });
            if (r == std::end(readers) || !(this->*(r->read))(l)) c_.together = false;
        }
        return std::move(c_);
    }

private:
    bool inFolders(const fs::path& file) const {
        const fs::path f = normalFolder(file);
        return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& g) { return sameFolder(f, g); });
    }
    StagedLine* stagedTemp(const fs::path& p) {
        for (StagedLine& s : c_.staged)
            if (s.temp == p) return &s;
        return nullptr;
    }

    // A: in a folder of the step's, or in a folder in it or in the record folder (the archive in
    // TEMP, the deletion's backup in the data folder's INVSAVE).
    bool source(const RecordLine& l) {
        if (!v2_ || l.fields.size() != 1 || l.fields[0].empty()) return false;
        const fs::path f = normalFolder(l.path(0));
        if (!inFolders(l.path(0)) && !inFolders(f) && !sameFolder(normalFolder(f), recordFolder_)) return false;
        c_.source = l.path(0);
        return true;
    }
    bool staged(const RecordLine& l) {
        const size_t n = l.fields.size();
        if (n < 2 || (!v2_ && n != 2)) return false;
        StagedLine s{l.path(0), l.path(1), {}, false, {}, {}};
        if (!namedAfter(s.temp, s.target, "tmp")) return false;
        if (v2_ && !(s.before = identityFrom(l.fields, 2))) return false;
        c_.staged.push_back(std::move(s));
        return true;
    }
    // C: right for a staged temporary; its source in a folder of the step's or in a folder in the
    // record folder.
    bool copy(const RecordLine& l) {
        StagedLine* s = l.fields.size() == 2 && v2_ ? stagedTemp(l.path(0)) : nullptr;
        if (!s || l.fields[1].empty()) return false;
        if (!inFolders(l.path(1)) && !sameFolder(normalFolder(normalFolder(l.path(1))), recordFolder_)) return false;
        s->copy = true;
        s->source = l.path(1);
        return true;
    }
    bool index(const RecordLine& l) {
        if (l.fields.size() != 2 || !namedAfter(l.path(1), l.path(0), "tmp")) return false;
        c_.indexes.emplace_back(l.path(0), l.path(1));
        return true;
    }
    bool scratch(const RecordLine& l) {
        if (l.fields.size() != 2 || !l.fields[0].empty() || !readTemporaryName(l.path(1).filename().string()) ||
            !inFolders(l.path(1)))
            return false;
        c_.scratch.push_back(l.path(1));
        return true;
    }
    bool aside(const RecordLine& l) {
        if (l.fields.size() != 2 || !namedAfter(l.path(1), l.path(0), "old") || !inFolders(l.path(0))) return false;
        c_.asides.push_back({l.path(0), l.path(1), {}});
        return true;
    }
    // D: a folder made above a target, or in a folder of the step: a step names the folders it
    // makes, from the outermost, before it makes them and stages anything in them.
    bool folder(const RecordLine& l) {
        if (l.fields.size() != 2 || !l.fields[1].empty() || l.fields[0].empty()) return false;
        const fs::path made = l.path(0).lexically_normal();
        const bool above =
            std::any_of(targets_.begin(), targets_.end(), [&](const fs::path& t) { return within(t, made); });
        const fs::path parent = normalFolder(made);
        const bool inside =
            std::any_of(madeIn_.begin(), madeIn_.end(), [&](const fs::path& g) { return sameFolder(parent, g); });
        if (!above && !inside) return false;
        madeIn_.push_back(made);
        c_.made.push_back(l.path(0));
        return true;
    }
    bool atSwap(const RecordLine& l) {
        const size_t n = l.fields.size();
        if (n < 2) return false;
        std::optional<FileIdentity> id = v2_ ? identityFrom(l.fields, 1) : std::nullopt;
        if (!v2_ && n == 2) {
            // Version 1: "<inode> <size> <hash>", or nothing for no file; anything else is no
            // identity the settling could prove a file by.
            id = legacyStagedIdentity(l.fields[1]);
            const bool nothing = l.fields[1].find_first_not_of(' ') == std::string::npos || l.fields[1] == "-";
            if (!id->file() && !nothing) return false;
        }
        if (!id) return false;
        if (StagedLine* s = stagedTemp(l.path(0))) {
            s->atSwap = id;
            return true;
        }
        const auto a =
            std::find_if(c_.asides.begin(), c_.asides.end(), [&](const AsideLine& x) { return x.file == l.path(0); });
        if (!v2_ || a == c_.asides.end()) return false;
        a->atSwap = id;
        return true;
    }
    bool old(const RecordLine& l) {
        return v2_ && l.fields.size() >= 2 && !c_.staged.empty() && l.path(0) == c_.staged.front().target &&
               (c_.old = identityFrom(l.fields, 1));
    }
    bool legacyMain(const RecordLine& l) {
        if (v2_) return false;
        c_.mLine = true;
        c_.legacyMain = legacyMainIdentity(l.fields);
        if (!c_.legacyMain.inodeRead) return false;
        if (c_.legacyMain.described) c_.old = c_.legacyMain.old;
        return true;
    }
    bool mark(const RecordLine& l) {
        if (!l.fields.empty()) return false;
        if (l.letter == 'W') c_.swapBegun = true;
        else if (!c_.decided) c_.decided = l.letter;
        return true;
    }
    // B: a file kept under a free name in its own folder (no temporary's name).
    bool kept(const RecordLine& l) {
        const size_t n = l.fields.size();
        if (n < 2 || l.fields[1].empty() || readTemporaryName(l.path(1).filename().string()) ||
            !sameFolder(normalFolder(l.path(0)), normalFolder(l.path(1))))
            return false;
        KeptLine k{l.path(0), l.path(1), {}};
        if (v2_ || n > 2) {
            if (!(k.identity = identityFrom(l.fields, 2))) return false;
        } else if (!stagedTemp(k.file)) {
            return false;
        }
        c_.kept.push_back(std::move(k));
        return true;
    }
    bool legacyMissing(const RecordLine& l) {
        if (v2_ || l.fields.size() != 2 || !l.fields[1].empty() ||
            std::none_of(c_.staged.begin(), c_.staged.end(),
                         [&](const StagedLine& s) { return s.target == l.path(0); }))
            return false;
        c_.missingLines.push_back(l.path(0));
        return true;
    }

    Content c_;
    bool v2_ = false;
    fs::path recordFolder_;
    std::vector<fs::path> folders_, targets_, madeIn_;
};

Content interpret(const RecordText& text, const fs::path& recordFolder) {
    return RecordReader(text, recordFolder).read();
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
    if (!c.source.empty()) add(folderOf(c.source));
    return folders;
}

// The folders the settling must see to decide: the record folder, the folders of the files the
// record names, and the folder each outermost folder the step made lies in; a folder the step made
// (and what lies in it) only once its swap began or a decision was written, since before that a
// kill may have come before the folder was made.
std::vector<fs::path> neededFolders(const Content& c, const fs::path& recordFolder) {
    const auto inMade = [&](const fs::path& f) {
        const fs::path normal = f.lexically_normal();
        return std::any_of(c.made.begin(), c.made.end(),
                           [&](const fs::path& m) { return within(normal, m.lexically_normal()); });
    };
    std::vector<fs::path> needed = {recordFolder};
    const auto add = [&](const fs::path& f) {
        if (std::find(needed.begin(), needed.end(), f) == needed.end()) needed.push_back(f);
    };
    for (const fs::path& m : c.made)
        if (!inMade(folderOf(m))) add(folderOf(m));
    const bool madeThere = c.swapBegun || c.decided;
    for (const fs::path& f : foldersOf(c, recordFolder))
        if (std::find(c.made.begin(), c.made.end(), f) == c.made.end() && (!inMade(f) || madeThere)) add(f);
    return needed;
}

// The first folder of the step's that cannot be seen into: missing, no folder, not readable or
// searchable, or not mounted: empty, while the record names a file that was in it when the step
// staged it or set it aside (a share whose mount point is there without it). A record told before
// was settled with its folders in reach, and its acts may have emptied one (told: true).
std::optional<fs::path> outOfReach(const Content& c, const fs::path& recordFolder, bool told = false) {
    std::vector<fs::path> held;
    for (const StagedLine& s : c.staged)
        if (s.before && s.before->file()) held.push_back(folderOf(s.target));
    for (const AsideLine& a : c.asides)
        if (a.atSwap && a.atSwap->file()) held.push_back(folderOf(a.file));
    for (const fs::path& f : neededFolders(c, recordFolder)) {
        const fs::path at = f.empty() ? fs::path(".") : f;
        DIR* d = ::opendir(at.c_str());
        if (!d) return f;
        bool empty = true;
        for (const dirent* e = ::readdir(d); e && empty; e = ::readdir(d))
            empty = std::string_view(e->d_name) == "." || std::string_view(e->d_name) == "..";
        ::closedir(d);
        if (::access(at.c_str(), X_OK) != 0) return f;
        if (empty && !told && std::find(held.begin(), held.end(), f) != held.end()) return f;
    }
    return std::nullopt;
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

// For a record of the previous version, whose lines hold no identity of a staged file's target:
// whether the file at target was last changed (its bytes, its name, its rights) no later than the
// record was last written, so that it is the file that was there while the step ran.
bool changedBeforeRecord(const fs::path& target, int record) {
    struct stat file {
    }, rec{};
    if (::lstat(target.c_str(), &file) != 0 || ::fstat(record, &rec) != 0) return false;
    if (file.st_ctim.tv_sec != rec.st_mtim.tv_sec) return file.st_ctim.tv_sec < rec.st_mtim.tv_sec;
    return file.st_ctim.tv_nsec <= rec.st_mtim.tv_nsec;
}

// The main file of a record of the previous version in place: the very file staged (its inode), or
// one with its size and block.
bool legacyNewInPlace(const Content& c) {
    const StagedLine& main = c.staged.front();
    const FileIdentity seen = identify(main.target, WholeHash::Never);
    if (seen.file() && seen.inode == c.legacyMain.staged.inode) return true;
    return c.legacyMain.described && holds(main.target, c.legacyMain.staged);
}

// What the previous version decided from the files ('E', 'U' or 'X'): read here, while the files
// are read, so that decide() reads none.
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

// A staged file's target is the file it replaces: it holds the identity the record holds of it
// (none where there was none), or an earlier settling kept that file under a free name and the
// name is free; for a record of the previous version, nothing is there or what is there was last
// changed before the record.
bool targetIsReplaced(const Content& c, const StagedLine& s, int record) {
    if (c.version != kStepRecordVersion) return !present(s.target) || changedBeforeRecord(s.target, record);
    if (!s.before) return false;
    if (holds(s.target, *s.before)) return true;
    const KeptLine* k = keptOf(c, s.target);
    return k && !present(s.target) && holds(k->name, *s.before);
}

// The file at a staged file's target may be replaced without losing its bytes: nothing is there,
// or no copy the step staged was made of it (the step replaces it by design), or one was, and its
// temporary, its place or the name an earlier settling kept it under holds the bytes.
bool replaceable(const Content& c, const StagedLine& s) {
    if (!present(s.target)) return true;
    bool copied = false;
    for (const StagedLine& copy : c.staged) {
        if (!copy.copy || &copy == &s || copy.source != s.target) continue;
        copied = true;
        if (sameBytes(copy.temp, s.target) || sameBytes(copy.target, s.target)) return true;
        if (const KeptLine* k = keptOf(c, copy.temp); k && sameBytes(k->name, s.target)) return true;
    }
    return !copied;
}

// The main file waits (cannot be read, or another program holds it), or not.
Wait mainWaits(const Content& c) {
    if (!c.together || c.decided == 'Z' || c.staged.empty()) return Wait::None;
    const fs::path& target = c.staged.front().target;
    if (!present(target)) return Wait::None;
    if (!refuseHeldFiles({target})) return Wait::InUse;
    // A lease another program holds makes the open fail at once rather than wait for it.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == EWOULDBLOCK ? Wait::InUse : Wait::Unreadable;
    ::close(fd);
    return identify(target, WholeHash::Never).state == FileIdentity::State::Unreadable ? Wait::Unreadable : Wait::None;
}

Reading readFiles(const Content& c, int record, std::optional<uint32_t> step, const fs::path& recordFolder) {
    Reading r;
    r.version = c.version;
    r.together = c.together;
    r.decided = c.decided;
    r.swapBegun = c.swapBegun;
    r.mainNamed = !c.staged.empty();
    // What the settling cannot see stops it: nothing more is read.
    if (const std::optional<fs::path> away = outOfReach(c, recordFolder)) {
        r.waits = Wait::Folder;
        r.waitsFor = *away;
        return r;
    }
    if ((r.waits = mainWaits(c)) != Wait::None) {
        r.waitsFor = c.staged.front().target;
        return r;
    }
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
    const auto inKept = [](const FileSeen& f) { return !f.keptAs.empty() && f.there && sameBytes(f.file, f.keptAs); };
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
            f.targetFree = targetIsReplaced(c, s, record);
            f.replaceable = replaceable(c, s);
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
            f.inKept = inKept(f);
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
            f.inKept = inKept(f);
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
                f.inKept = inKept(f);
                r.files.push_back(std::move(f));
            }
    }
    return r;
}

}  // namespace

// ---- The decision

namespace settling {

bool shown(Fact fact, const FileSeen& f) {
    switch (fact) {
    case Fact::Always: return true;
    case Fact::Gone: return !f.there;
    case Fact::TargetFree: return f.targetFree;
    case Fact::Replaces: return f.targetFree && f.replaceable;
    case Fact::InSource: return f.inSource;
    case Fact::Own: return f.own;
    case Fact::MadeFromBefore: return f.own && f.targetFree;
    case Fact::InPlace: return f.inPlace;
    case Fact::AtName: return f.atName;
    case Fact::InKept: return f.inKept;
    case Fact::Derived: return f.role == FileSeen::Role::Index || f.role == FileSeen::Role::Stale;
    case Fact::Scratch: return f.role == FileSeen::Role::Scratch;
    case Fact::Retires: return f.role == FileSeen::Role::Retired;
    }
    return false;
}

// THE ACT TABLE: one line a cell, the choices of each in order (Choice: when, act, data of before,
// proof where it is more than `when`). Columns: E completed, U taken back, X neither shown (taken
// back as far as the files are the step's own; the file at the main file's place stays), Z damaged
// (data of before only moves into free names). A file that is gone gets no act but a new one's
// temporary, whose writer's files beside it go.
//
// Completed: the staged files move in over the file they replace (that file kept aside first where
// its bytes are in no other file), else beside another program's file; indexes and scratch files go;
// what was set aside goes where its bytes are shown elsewhere, or the step retires it by design.
// Taken back, and neither: the new files go while they hold what the step made and the files they
// were made from are in place (made from a file another program replaced, one may hold the only
// bytes left of it); the copies go where the files they were made from hold their bytes; what was set
// aside comes back where its name is free, else it goes where its name holds its bytes and is kept
// otherwise; with neither an old index goes (the next open builds one for the file that is there).
const std::vector<Cell>& actTable() {
    using enum Fact;
    using enum Act::Kind;
    // clang-format off
    static const std::vector<Cell> table = {
        {Role::Main,     'E', {{Gone, None}, {InKept, Drop}, {Replaces, MoveIn}, {TargetFree, MoveInKeeping}, {Always, Keep}}},
        {Role::New,      'E', {{Gone, None}, {InKept, Drop}, {Replaces, MoveIn}, {TargetFree, MoveInKeeping}, {Always, Keep}}},
        {Role::Copy,     'E', {{Gone, None}, {InKept, Drop}, {Replaces, MoveIn}, {TargetFree, MoveInKeeping}, {Always, Keep, true}}},
        {Role::Index,    'E', {{Gone, Drop}, {Derived, Drop}}},
        {Role::Scratch,  'E', {{Gone, Drop}, {Scratch, Drop}}},
        {Role::Stale,    'E', {{Gone, None}, {Derived, Drop}}},
        {Role::Retired,  'E', {{Gone, None}, {Retires, Drop}}},
        {Role::SetAside, 'E', {{Gone, None}, {InPlace, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Folder,   'E', {{Always, None}}},
        {Role::Main,     'U', {{Gone, Drop}, {MadeFromBefore, Drop}, {InKept, Drop}, {Always, Keep}}},
        {Role::New,      'U', {{Gone, Drop}, {MadeFromBefore, Drop}, {InKept, Drop}, {Always, Keep}}},
        {Role::Copy,     'U', {{Gone, None}, {InSource, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Index,    'U', {{Gone, Drop}, {Derived, Drop}}},
        {Role::Scratch,  'U', {{Gone, Drop}, {Scratch, Drop}}},
        {Role::Stale,    'U', {{Gone, None}, {TargetFree, MoveBack}, {AtName, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Retired,  'U', {{Gone, None}, {TargetFree, MoveBack}, {AtName, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::SetAside, 'U', {{Gone, None}, {TargetFree, MoveBack}, {AtName, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Folder,   'U', {{Gone, None}, {Always, DropFolder}}},
        {Role::Main,     'X', {{Gone, Drop}, {MadeFromBefore, Drop}, {InKept, Drop}, {Always, Keep}}},
        {Role::New,      'X', {{Gone, Drop}, {MadeFromBefore, Drop}, {InKept, Drop}, {Always, Keep}}},
        {Role::Copy,     'X', {{Gone, None}, {InSource, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Index,    'X', {{Gone, Drop}, {Derived, Drop}}},
        {Role::Scratch,  'X', {{Gone, Drop}, {Scratch, Drop}}},
        {Role::Stale,    'X', {{Gone, None}, {AtName, Drop}, {InKept, Drop}, {TargetFree, Drop, false, Derived}, {Always, Keep, true}}},
        {Role::Retired,  'X', {{Gone, None}, {TargetFree, MoveBack}, {AtName, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::SetAside, 'X', {{Gone, None}, {TargetFree, MoveBack}, {AtName, Drop}, {InKept, Drop}, {Always, Keep, true}}},
        {Role::Folder,   'X', {{Gone, None}, {Always, DropFolder}}},
        {Role::Main,     'Z', {{Always, None}}},
        {Role::New,      'Z', {{Always, None}}},
        {Role::Copy,     'Z', {{Gone, None}, {InSource, None}, {Always, Keep, true}}},
        {Role::Index,    'Z', {{Always, None}}},
        {Role::Scratch,  'Z', {{Always, None}}},
        {Role::Stale,    'Z', {{Gone, None}, {AtName, None}, {Always, Keep, true}}},
        {Role::Retired,  'Z', {{Gone, None}, {AtName, None}, {Always, Keep, true}}},
        {Role::SetAside, 'Z', {{Gone, None}, {Always, Keep, true}}},
        {Role::Folder,   'Z', {{Always, None}}},
    };
    // clang-format on
    return table;
}

const Choice* choiceFor(char outcome, const FileSeen& file) {
    for (const Cell& cell : actTable()) {
        if (cell.role != file.role || cell.outcome != outcome) continue;
        for (const Choice& c : cell.choices)
            if (shown(c.when, file)) return &c;
        return nullptr;
    }
    return nullptr;
}

namespace {

// Whether an act drops, replaces or moves back a file (a Keep moves into a free name, a folder goes
// only where it is empty).
bool needsProof(Act::Kind k) {
    return k == Act::Kind::Drop || k == Act::Kind::MoveIn || k == Act::Kind::MoveInKeeping || k == Act::Kind::MoveBack;
}

}  // namespace

std::string actTableFault() {
    const Role roles[] = {Role::Main,  Role::New,     Role::Copy,     Role::Index, Role::Scratch,
                          Role::Stale, Role::Retired, Role::SetAside, Role::Folder};
    for (const char outcome : {'E', 'U', 'X', 'Z'})
        for (const Role role : roles) {
            const auto n = std::count_if(actTable().begin(), actTable().end(),
                                         [&](const Cell& c) { return c.role == role && c.outcome == outcome; });
            if (n != 1) return "a role has " + std::to_string(n) + " cells for outcome " + outcome;
        }
    for (const Cell& cell : actTable()) {
        const std::string at = std::string("cell ") + std::to_string(int(cell.role)) + "/" + cell.outcome + ": ";
        FileSeen nothingShown;
        nothingShown.role = cell.role;
        nothingShown.there = true;
        nothingShown.own = nothingShown.replaceable = false;
        if (cell.choices.empty() || !shown(cell.choices.back().when, nothingShown)) return at + "no last choice";
        for (const Choice& c : cell.choices) {
            if (needsProof(c.act) && c.proof == Fact::Always) return at + "an act that drops or replaces without proof";
            if (cell.outcome == 'Z' && c.act != Act::Kind::Keep && c.act != Act::Kind::None)
                return at + "a damaged record moves more than data of before into free names";
            if (c.act == Act::Kind::MoveIn && c.proof != Fact::Replaces)
                return at + "a move over a file not shown to be the one it replaces, its bytes kept";
            if (c.act == Act::Kind::MoveBack && c.proof != Fact::TargetFree) return at + "a move back to a taken name";
            // A file is kept beside the file it stands for: a scratch file or a folder has none.
            if (c.act == Act::Kind::Keep && (cell.role == Role::Scratch || cell.role == Role::Folder))
                return at + "a file kept that stands for no file";
        }
    }
    return {};
}

std::string decisionFault(const Reading& reading, const Decision& decision) {
    if (decision.row == Row::Waiting && !decision.acts.empty()) return "a step that waits is acted on";
    if (decision.row == Row::Decided && decision.outcome != reading.decided) return "the record's decision is not kept";
    if (!reading.swapBegun && !reading.decided && decision.outcome == 'E')
        return "a step whose swap never began is completed";
    std::vector<bool> acted(reading.files.size(), false);
    for (const Act& a : decision.acts) {
        if (a.file >= reading.files.size()) return "an act on no file";
        if (acted[a.file]) return "two acts on one file";
        acted[a.file] = true;
        const FileSeen& f = reading.files[a.file];
        const Choice* c = choiceFor(decision.outcome, f);
        if (!c || c->act != a.kind || (a.kind == Act::Kind::Keep && c->before != a.before))
            return "an act outside the act table";
        if (!shown(c->when, f) || !shown(c->proof, f)) return "an act whose proof is not shown";
    }
    for (size_t i = 0; i < reading.files.size(); ++i) {
        const Choice* c = decision.row == Row::Waiting || decision.outcome == 0
                              ? nullptr
                              : choiceFor(decision.outcome, reading.files[i]);
        if (!acted[i] && c && c->act != Act::Kind::None) return "an act of the table left out";
    }
    return {};
}

Decision decide(const Reading& r) {
    Decision d;
    const bool v2 = r.version == kStepRecordVersion;
    const auto rowIs = [&d](Row row, char outcome) {
        d.row = row;
        d.outcome = outcome;
    };
    // The record lost lines where temporaries with the step's number are there that no line names,
    // or (its main file's temporary gone while the record says nothing was renamed) where a file
    // is there under the name the swap sets it aside with.
    const bool setAside = std::any_of(r.files.begin(), r.files.end(), [](const FileSeen& f) {
        return f.there && (f.role == Role::Stale || f.role == Role::Retired || f.role == Role::SetAside);
    });
    const bool lostLines =
        (r.unnamedTemporaries && (r.version == 0 || (v2 && !r.mainNamed))) ||
        (v2 && !r.swapBegun && !r.mainThere && r.main != MainSeen::Old && (r.unnamedTemporaries || setAside));
    if (r.waits != SettledStep::Wait::None) rowIs(Row::Waiting, 0);
    else if (r.decided == 'Z' || !r.together) rowIs(Row::Damaged, 'Z');
    else if (r.decided) rowIs(Row::Decided, r.decided);
    else if (lostLines) rowIs(Row::Damaged, 'Z');
    else if (r.version == 0) rowIs(Row::Empty, 0);
    else if (!r.mainNamed) rowIs(Row::HeadOnly, 'U');
    else if (!v2) rowIs(Row::Previous, r.legacy ? r.legacy : 'U');
    else if (!r.swapBegun) rowIs(Row::Building, 'U');
    else if (r.mainThere) rowIs(Row::NotMoved, 'U');
    else if (r.main == MainSeen::New) rowIs(Row::Moved, 'E');
    else if (r.main == MainSeen::Old) rowIs(Row::Undone, 'U');
    else rowIs(Row::Neither, 'X');
    if (d.outcome == 0) return d;
    for (size_t i = 0; i < r.files.size(); ++i)
        if (const Choice* c = choiceFor(d.outcome, r.files[i]); c && c->act != Act::Kind::None)
            d.acts.push_back({c->act, i, c->before});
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
    lines += kept;
    if (!appendLine(fd, lines, true, record)) return false;
    if (c.text.length) (void)noteLength(fd, c.text.complete + lines.size(), c.text.lengthAt);
    return true;
}

// ---- What is told

// Where the main file of before lies, looked for on the disk when no copy of it was kept: the
// step's copy of it (its temporary, its place), then any file of the main file's folder, the
// record folder and the folders in them (not a temporary, which a clearing may remove) that holds
// its identity.
fs::path findBefore(const Content& c, const fs::path& recordFolder) {
    const std::optional<FileIdentity> old = c.version == kStepRecordVersion ? oldMain(c) : c.old;
    if (!old || !old->file() || c.staged.empty()) return {};
    const fs::path& main = c.staged.front().target;
    for (const StagedLine& s : c.staged)
        if (s.copy && s.source == main && holds(s.target, *old)) return s.target;
    std::vector<fs::path> folders = {folderOf(main), recordFolder};
    std::error_code ec;
    for (size_t i = 0, n = folders.size(); i < n; ++i)
        for (fs::directory_iterator it(folders[i].empty() ? fs::path(".") : folders[i], ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    std::vector<fs::path> seen;
    for (const fs::path& folder : folders) {
        const fs::path at = folder.empty() ? fs::path(".") : folder;
        if (std::any_of(seen.begin(), seen.end(), [&](const fs::path& s) { return sameFolder(s, at); })) continue;
        seen.push_back(at);
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& f = folder.empty() ? it->path().filename() : it->path();
            std::error_code e;
            if (!it->is_regular_file(e) || it->file_size(e) != old->size || sameFolder(f, main) ||
                readTemporaryName(f.filename().string()) || isStepRecordName(f.filename().string(), kStepRecordSuffix))
                continue;
            if (f.lexically_normal() == main.lexically_normal()) continue;
            if (holds(f, *old)) return f;
        }
    }
    return {};
}

// Whether two recorded identities describe the same bytes: size, first block and (where both hold
// it) the hash of all bytes, else the last change.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (!a.file() || !b.file() || a.size != b.size || a.hasFirst != b.hasFirst || a.first != b.first) return false;
    return a.hasWhole && b.hasWhole ? a.whole == b.whole : a.changed == b.changed;
}

// The message's facts, checked on the files as they are now.
void tell(const Content& c, char outcome, SettledStep& step, const fs::path& recordFolder) {
    const bool v2 = c.version == kStepRecordVersion;
    step.tookEffect = outcome == 'E';
    step.unproven = outcome == 'X';
    step.damaged = outcome == 'Z';
    const StagedLine* main = c.staged.empty() ? nullptr : &c.staged.front();
    if (main) step.main = main->target;
    if (!c.source.empty() && present(c.source)) step.source = c.source;
    // The files kept under free names: where they are now, holding what they held.
    auto keptThere = [&](const KeptLine& k) {
        if (!k.identity) return c.old && holds(k.name, *c.old);  // version 1: the copy of the old file
        return holds(k.name, *k.identity);
    };
    auto keptFor = [&](const fs::path& file) -> const KeptLine* {
        const KeptLine* k = keptOf(c, file);
        return k && keptThere(*k) ? k : nullptr;
    };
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
    // Completed, a file kept stood where another program's file stands now, or was replaced while
    // its bytes were in no other file; taken back or neither, a copy kept held data of before that
    // no file it was made from holds any more.
    if (step.unproven && main) step.found = main->target;
    for (const StagedLine& s : c.staged) {
        if (const KeptLine* k = keptFor(s.temp)) {
            // Taken back, a new file of the step is kept where another program wrote into it, or
            // where the file it was made from was changed (it stands beside that file then, which
            // is told as changed below).
            const bool writtenInto = s.atSwap && k->identity && !sameFile(*s.atSwap, *k->identity);
            const bool besideChanged = v2 && !s.copy && !writtenInto && !step.tookEffect;
            if (step.tookEffect || besideChanged) step.aside.push_back({k->name, s.target, s.copy});
            else if (v2 && !s.copy) step.written.push_back(k->name);
            else if (step.unproven && (beforeCopy(s) || !v2) && step.before.empty()) step.before = k->name;
            else step.kept.push_back(k->name);
            if (!besideChanged) continue;
        }
        if (step.tookEffect)
            if (const KeptLine* k = keptFor(s.target)) step.kept.push_back(k->name);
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
    // Neither, with no copy of the file of before kept: where it lies, looked for on the files.
    if (step.unproven && step.before.empty()) step.before = findBefore(c, recordFolder);
}

// What the step waits for, told.
void tellWaiting(const Reading& r, SettledStep& step) {
    step.waits = r.waits;
    step.waitsFor = r.waitsFor;
    const Bytes file = utf8ToCp850(r.waitsFor.u8string());
    switch (r.waits) {
    case Wait::Folder:
        step.status =
            Status::error(Status::Code::NotFound, cp(u8"Der Ordner ") + file + cp(u8" ist nicht erreichbar."));
        break;
    case Wait::Unreadable:
        step.status =
            Status::error(Status::Code::Failed, cp(u8"Die Datei ") + file + cp(u8" kann nicht gelesen werden."));
        break;
    case Wait::InUse:
        step.status = Status::error(Status::Code::InUse,
                                    cp(u8"Die Datei ") + file + cp(u8" wird von einem anderen Programm benutzt."));
        break;
    case Wait::None: break;
    }
}

// The records of a folder that end so ("STEP-<hex><suffix>"), in the order of their names.
std::vector<fs::path> recordsOf(const fs::path& folder, std::u8string_view suffix) {
    std::error_code ec;
    std::vector<fs::path> records;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isStepRecordName(it->path().filename().string(), suffix)) records.push_back(it->path());
    std::sort(records.begin(), records.end());
    return records;
}

// Renames a settled record to its told name, or, where something else has that name, one with a
// number in it; false when it could not.
bool renameToTold(const fs::path& record) {
    for (int n = 0; n < 10; ++n) {
        const fs::path told = folderOf(record) / toldRecordName(record.filename().string(), n);
        if (renameBeside(record, told)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// A told record back under its first name, to be settled (to the same end) and told again.
bool renameToSettle(const fs::path& told) {
    const std::optional<uint32_t> step = stepOfRecordName(told.filename().string());
    if (!step) return false;
    const std::string name = told.filename().string();
    return renameBeside(told, folderOf(told) / stepRecordName(name.substr(kStepRecordPrefix.size(), 16)));
}

// The settling's rules, checked once its decision stands (it is in the record) and before it acts
// on any file. What a record holds is never a broken rule; only what the settling made of it.
[[maybe_unused]] void checkDecision(const char* entry, const Reading& reading, const Decision& decision) {
    static const std::string tableFault = settling::actTableFault();
    KORVAN_STATE_RULE(tableFault.empty(), "the act table names a proof for every act that drops or replaces a file");
    const std::string fault = settling::decisionFault(reading, decision);
    KORVAN_STATE_RULE(fault.empty(),
                      "every act comes from the act table with its proof shown: nothing is moved over a file not "
                      "shown to be the one it replaces, and no data of before is removed without a file that stays "
                      "holding it");
    KORVAN_STATE_RULE(decision.outcome != 'Z' || std::all_of(decision.acts.begin(), decision.acts.end(),
                                                             [](const Act& a) { return a.kind == Act::Kind::Keep; }),
                      "for a damaged record nothing is removed or moved in");
}

Status damagedStatus(const fs::path& record) {
    return Status::error(Status::Code::Failed,
                         cp(u8"Die Aufzeichnung ") + utf8ToCp850(record.u8string()) +
                             cp(u8" ist beschädigt oder unvollständig; für sie wurde keine Datei überschrieben oder "
                                u8"entfernt."));
}

// A step told again at a later start: what its record says it decided, checked on the files now.
// Where a folder it names is out of reach, its main file cannot be read or is held, or a folder
// cannot be flushed, the record takes its first name again and is settled (to the same end) and
// told by the settling, which tells what it waits for.
std::optional<SettledStep> tellAgain(const fs::path& told, const fs::path& folder) {
    const int fd = ::open(told.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    const bool read = fd >= 0 && readAll(fd, text);
    if (fd >= 0) ::close(fd);
    if (!read) return std::nullopt;
    const Content c = interpret(readRecordText(text), folder);
    if (!c.text.head || !c.decided || c.decided == 'Z') return std::nullopt;
    if ((outOfReach(c, folder, true) || mainWaits(c) != Wait::None || !flushAll(foldersOf(c, folder))) &&
        renameToSettle(told)) {
        (void)flushFolderNow(folder);
        return std::nullopt;
    }
    SettledStep step{stepKindOf(c.text.word), false, Status::okay(), c.text.word};
    tell(c, c.decided, step, folder);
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
    if (!c.staged.empty()) step.main = c.staged.front().target;
    // Read: every folder named flushed first, then the files.
    if (Status flushed = flushAll(foldersOf(c, folder)); !flushed) {
        step.status = std::move(flushed);
        return step;
    }
    const Reading reading = readFiles(c, fd, stepOfRecordName(record.filename().string()), folder);
    const Decision decision = settling::decide(reading);
    if (decision.row == Row::Waiting) {
        tellWaiting(reading, step);
        return step;
    }
    if (decision.row == Row::Empty) {
        if (unlinkFile(record)) flushFolderNow(folder);
        return std::nullopt;
    }
    // The names of the files kept, in the record before anything moves: the step's own, and the
    // files its staged files replace whose bytes are in no other file.
    std::vector<fs::path> keptAs(reading.files.size());
    std::string keptLines;
    for (const Act& a : decision.acts) {
        if (a.kind != Act::Kind::Keep && a.kind != Act::Kind::MoveInKeeping) continue;
        const FileSeen& f = reading.files[a.file];
        const fs::path& keeping = a.kind == Act::Kind::Keep ? f.file : f.target;
        const bool before = a.kind == Act::Kind::MoveInKeeping || a.before;
        const KeptLine* earlier = a.kind == Act::Kind::Keep ? nullptr : keptOf(c, f.target);
        const fs::path chosen = a.kind == Act::Kind::Keep ? f.keptAs : earlier ? earlier->name : fs::path();
        fs::path name = !chosen.empty() && !present(chosen) ? chosen : keptName(f.target, before);
        if (name.empty()) continue;
        keptAs[a.file] = name;
        if (name != chosen) {
            std::vector<std::string> fields = {pathField(keeping), pathField(name)};
            for (std::string& i : identityFields(identify(keeping))) fields.push_back(std::move(i));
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
    // Act, and flush every folder a name changed in.
    int failure = 0;
    fs::path failedFile;
    auto note = [&](const fs::path& file) {
        if (!failure) {
            failure = errno ? errno : EIO;
            failedFile = file;
        }
    };
    std::vector<fs::path> touched, folders;
    // Onto a name that was free when the files were read: never over what came there since.
    auto moveOnto = [&](const fs::path& from, const fs::path& to) {
        if (present(to) ? renameOver(from, to) : renameBeside(from, to)) touched.push_back(folderOf(to));
        else note(to);
    };
    for (const Act& a : decision.acts) {
        const FileSeen& f = reading.files[a.file];
        switch (a.kind) {
        case Act::Kind::MoveIn: moveOnto(f.file, f.target); break;
        case Act::Kind::MoveInKeeping:
            if (keptAs[a.file].empty()) {
                errno = EEXIST;
                note(f.target);
            } else if (present(f.target) && !renameBeside(f.target, keptAs[a.file])) {
                note(keptAs[a.file]);
            } else if (renameBeside(f.file, f.target)) {
                touched.push_back(folderOf(f.target));
            } else {
                touched.push_back(folderOf(f.target));
                note(f.target);
            }
            break;
        case Act::Kind::MoveBack:
            if (renameBeside(f.file, f.target)) touched.push_back(folderOf(f.target));
            else note(f.target);
            break;
        case Act::Kind::Keep:
            if (keptAs[a.file].empty()) {
                errno = EEXIST;
                note(f.target);
            } else if (renameBeside(f.file, keptAs[a.file])) {
                touched.push_back(folderOf(f.file));
            } else {
                note(keptAs[a.file]);
            }
            break;
        case Act::Kind::Drop:
            if (!removeTemporary(f.file)) note(f.file);
            touched.push_back(folderOf(f.file));
            break;
        case Act::Kind::DropFolder:
            folders.push_back(f.file);
            touched.push_back(folderOf(f.file));
            break;
        case Act::Kind::None: break;
        }
    }
    removeFolders(folders);
    // A flush that fails keeps the record: a power cut may still take back what was done, and the
    // next start settles the step again (to the same end, its decision is in the record). A folder
    // the step made that went is flushed in the folder it was in.
    if (fs::path failed; !flushFolders(touched, &failed, folders)) note(failed);
    // What is told, from the record as it is now and the files.
    std::string now;
    if (::lseek(fd, 0, SEEK_SET) == 0) (void)readAll(fd, now);
    const Content after = interpret(readRecordText(now), folder);
    tell(after, decision.outcome, step, folder);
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
    if (!keepUntilShown) {
        if (unlinkFile(record)) (void)flushFolderNow(folder);
        return step;
    }
    if (!renameToTold(record)) return step;
    if (!flushFolderNow(folder)) {
        // The told name may be lost or not: the record takes its first name again, so that the
        // step is settled and told again at the next start rather than forgotten once shown.
        const int err = errno;
        for (const fs::path& told : recordsOf(folder, kStepToldSuffix))
            if (stepOfRecordName(told.filename().string()) == stepOfRecordName(record.filename().string()))
                (void)renameToSettle(told);
        step.status = fileFailure(folder, err);
    }
    return step;
}

bool recordLeft(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (isStepRecordName(it->path().filename().string(), kStepRecordSuffix)) return true;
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
