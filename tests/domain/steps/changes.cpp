/*
 * Supplies the catalogue of outside changes a test can make to a scene of files between a killed
 * step and the next start, and carries each change out. A change row names its kind of target
 * through Takes; recordLines and takenFrom turn a scene's file list into the candidate targets for
 * that kind, and applyChange performs the change on one of them. applyChange records the content
 * of each file it leaves for the user as a hash and size in `written`, and returns a short
 * sentence telling what it did. Changes that last through the first start only hand back their
 * description here.
 */
#include "domain/steps/changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/command.h"
#include "support/filebytes.h"

namespace korvan::domain::steps::testing {

using T = ChangeRow::Takes;

// Built once and held for the life of the program, so changeNamed can return pointers into it.
// After word, description and Takes, the optional trailing fields mark changes that applyChange
// does not perform itself: being unreadable as the swap began, or an away folder,
// unreadable-at-start or leased change made around the first start.
const std::vector<ChangeRow>& changeRows() {
    static const std::vector<ChangeRow> rows = {
        {"none", "nothing", T::Nothing},
        {"copy-first", "put a copy of the main file in its place, one byte changed in its first block", T::MainFile},
        {"copy-hashed",
         "put a copy of the main file in its place, one byte changed in the block where the new file first differs "
         "from the old one",
         T::MainFile},
        {"copy-last", "put a copy of the main file in its place, one byte changed in its last block", T::MainFile},
        {"truncated", "cut the main file to half its size, in place", T::MainFile},
        {"appended", "appended to the main file", T::MainFile},
        {"in-place", "wrote into the middle of the main file, in place", T::MainFile},
        {"before-back", "put a copy of the main file of before the step in its place", T::Nothing},
        {"at-target", "wrote a file of its own at the target of a temporary of the step", T::Target},
        {"at-aside", "wrote a file of its own at the name a file the step set aside came from", T::AsideName},
        {"no-temporary", "removed a temporary of the step", T::Temporary},
        {"no-aside", "removed a file the step set aside", T::AsideFile},
        {"no-vorher", "removed the copies of a file of before that the first start kept (_VORHER)", T::Vorher, true},
        {"unreadable",
         "made the main file unreadable for the step's user (mode 000) as the swap began, readable again before the "
         "last start",
         T::Nothing, false, true},
        {"unreadable-copy",
         "made the main file unreadable for the step's user as the swap began; after the kill, put a copy of it in "
         "its place, one byte changed in its first block; the file readable again before the last start",
         T::MainFile, false, true},
        {"unreadable-start",
         "made the main file unreadable for the step's user (mode 000) after the kill, and readable again before the "
         "last start",
         T::MainFile, false, false, false, nullptr, true},
        {"leased",
         "held the main file with a write lease (giving way to each open, taking it again) through the first start, "
         "let it go before the last start",
         T::MainFile, false, false, false, nullptr, false, true},
        {"away-data", "took the data folder out of reach for the first start, back before the last start", T::Nothing,
         false, false, false, "daten"},
        {"away-data-invsave",
         "took the data folder's INVSAVE out of reach for the first start, back before the last start", T::Nothing,
         false, false, false, "daten/INVSAVE"},
        {"away-lager", "took the stock folder out of reach for the first start, back before the last start", T::Nothing,
         false, false, false, "lager"},
        {"away-invsave", "took the start folder's INVSAVE out of reach for the first start, back before the last start",
         T::Nothing, false, false, false, "start/INVSAVE"},
        {"away-temp", "took the start folder's TEMP out of reach for the first start, back before the last start",
         T::Nothing, false, false, false, "start/TEMP"},
        {"cleaner-tmp", "a cleaner of temporary files removed every *.tmp file of one folder", T::TmpFolder},
        {"cleaner-old", "a cleaner of left-over files removed every *.old file of one folder", T::OldFolder},
        {"cp-a", "copied the folders away and back (cp -a: every file under a new inode)", T::Folders},
        {"record-cut", "cut the step's record after one of its lines (a disk error, a partial copy)", T::RecordLine},
        {"record-letter", "changed one letter at the head of a line of the step's record", T::RecordLine},
        {"record-letter-removed",
         "changed one letter at the head of a line of the step's record; after the first start the user removed the "
         "record",
         T::RecordLine, false, false, true},
    };
    return rows;
}

// Linear search by word; an unknown word yields nullptr, and the pointer stays valid because the
// table is static.
const ChangeRow* changeNamed(const std::string& word) {
    for (const ChangeRow& r : changeRows())
        if (word == r.word) return &r;
    return nullptr;
}

// True for the Takes kinds whose file argument is one of several candidates that recordLines or
// takenFrom find in a scene. MainFile, Vorher, Folders and Nothing are not among them.
bool takesOneOfSeveral(ChangeRow::Takes t) {
    return t == T::Target || t == T::AsideName || t == T::Temporary || t == T::AsideFile || t == T::RecordLine ||
           t == T::TmpFolder || t == T::OldFolder;
}

// Only the first record in the iteration order of `files` that is under start, begins with STEP-
// and ends in .LOG is used. With cut, its last line is left out, because cutting after the final
// newline would leave the record unchanged. For example, a record with 5 newlines gives
// "start/STEP-….LOG#1" to "#4" when cut is set, and "#1" to "#5" when it is not.
std::vector<std::string> recordLines(const fs::path& root, const Files& files, bool cut) {
    std::vector<std::string> lines;
    for (const auto& [rel, f] : files) {
        if (!rel.starts_with("start/STEP-") || !rel.ends_with(".LOG")) continue;
        const std::string bytes = korvan::testing::fileBytes(root / rel);
        const long n = long(std::count(bytes.begin(), bytes.end(), '\n')) - (cut ? 1 : 0);
        for (long i = 1; i <= n; ++i) lines.push_back(rel + "#" + std::to_string(i));
        break;
    }
    return lines;
}

// The set removes duplicates, such as one folder that holds several .tmp files, and also gives a
// sorted result.
std::vector<std::string> takenFrom(ChangeRow::Takes takes, const Files& files) {
    std::set<std::string> found;
    for (const auto& [rel, f] : files) {
        const fs::path p(rel);
        const std::string name = p.filename().string();
        if (takes == T::Vorher) {
            if (name.find("_VORHER") != std::string::npos) found.insert(rel);
            continue;
        }
        if (takes == T::TmpFolder || takes == T::OldFolder) {
            if (name.ends_with(takes == T::TmpFolder ? ".tmp" : ".old")) found.insert(p.parent_path().string());
            continue;
        }
        // Every other kind depends on the name parsing as a temporary. Target and AsideName yield
        // the path the temporary stands for, while Temporary and AsideFile yield the temporary's
        // own path.
        const std::optional<TemporaryName> t = readTemporaryName(name);
        // Only the step's own names: not what a writer made beside a temporary under its name.
        if (!t || t->scheme != TemporaryName::Scheme::Current || ofATemporary(t->standsFor)) continue;
        const bool staged = t->ending == "tmp", aside = t->ending == "old";
        const std::string target = (p.parent_path() / t->standsFor).string();
        if ((takes == T::Target && staged) || (takes == T::AsideName && aside)) found.insert(target);
        if ((takes == T::Temporary && staged) || (takes == T::AsideFile && aside)) found.insert(rel);
    }
    return {found.begin(), found.end()};
}

namespace {

// A user of 0 in the context means ownership is left as the creating process made it. A failed
// lchown is ignored.
void own(const fs::path& file, const ChangeContext& ctx) {
    if (ctx.user != 0) (void)::lchown(file.c_str(), ctx.user, ctx.group);
}

// A file of another program at `file`: written beside it, then renamed over it (a new inode), with
// the mode of the file it replaces.
void putInPlace(const fs::path& file, const std::string& bytes, const ChangeContext& ctx) {
    fs::create_directories(file.parent_path());
    const fs::path beside = file.parent_path() / ("~fremd-" + file.filename().string());
    testsupport::writeFile(beside, bytes);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) ::chmod(beside.c_str(), st.st_mode & 07777);
    own(beside, ctx);
    fs::rename(beside, file);
}

// A file that cannot be lstat'ed, or whose hash fails, adds nothing.
void note(const fs::path& file, std::set<Content>& written) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return;
    if (const std::optional<uint64_t> h = detail::hashOfFile(file, st)) written.insert({*h, uint64_t(st.st_size)});
}

// Toggles one byte so that the copy always differs from the original. A position past the end is
// pulled back to the last byte: "abc" with at = 1000 becomes "abX". An empty file becomes "X".
std::string changed(std::string bytes, size_t at) {
    if (bytes.empty()) return "X";
    at = std::min(at, bytes.size() - 1);
    bytes[at] = bytes[at] == 'X' ? 'Y' : 'X';
    return bytes;
}

}  // namespace

std::string applyChange(const ChangeRow& c, const std::string& file, const ChangeContext& ctx,
                        std::set<Content>& written) {
    const fs::path root = ctx.scene.root;
    const fs::path path = file.empty() ? fs::path() : root / file;
    const std::string word = c.word;
    const std::string unreadable =
        c.unreadable ? "had made " + ctx.main + " unreadable for the step's user as the swap began; " : "";
    // This test comes before the outlasting-change check, so the plain unreadable row reports
    // here. unreadable-copy falls through and goes on to make its copy with the prefix.
    if (word == "unreadable") return unreadable + "did nothing more";
    // Those that last through the first start are done around it (matrix.cpp).
    if (c.away || c.unreadableAtStart || c.leased) return c.what;
    if (word == "cleaner-tmp" || word == "cleaner-old") {
        std::string removed;
        for (const auto& e : fs::directory_iterator(path)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || !name.ends_with(word == "cleaner-tmp" ? ".tmp" : ".old")) continue;
            fs::remove(e.path());
            removed += " " + name;
        }
        return "removed from " + file + ":" + removed;
    }
    // Byte offsets: copy-hashed uses 100 bytes into block hashedBlock of 4096 bytes, and copy-last
    // uses the second-to-last byte. Every other copy uses min(1000, size/2), so a 10000-byte file
    // changes at 1000 and a 600-byte file at 300. The reported offset is clamped the same way
    // changed clamps it.
    if (word == "copy-first" || word == "copy-hashed" || word == "copy-last" || word == "unreadable-copy") {
        const std::string bytes = korvan::testing::fileBytes(path);
        const size_t at = word == "copy-hashed" ? size_t(ctx.hashedBlock * 4096 + 100)
                          : word == "copy-last" ? (bytes.size() < 2 ? 0 : bytes.size() - 2)
                                                : std::min<size_t>(1000, bytes.size() / 2);
        putInPlace(path, changed(bytes, at), ctx);
        note(path, written);
        return unreadable + "put a copy of " + file + " with the byte at " +
               std::to_string(bytes.empty() ? 0 : std::min(at, bytes.size() - 1)) + " changed in its place";
    }
    if (word == "truncated") {
        const auto size = fs::file_size(path);
        fs::resize_file(path, size / 2);
        note(path, written);
        return "cut " + file + " to " + std::to_string(size / 2) + " bytes";
    }
    if (word == "appended" || word == "in-place") {
        // With O_APPEND the write always lands at the end of the file, so `at` only matters for
        // pwrite, which writes into the middle in place and keeps the inode. A short or failed
        // write is reported in the returned text instead of stopping the test.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (word == "appended" ? O_APPEND : 0));
        if (fd < 0) return "could not open " + file;
        const std::string more = word == "appended" ? "Nachtrag eines anderen Programms\r\n" : "EIN ANDERES PROGRAMM";
        const off_t at = word == "appended" ? 0 : off_t(fs::file_size(path) / 2);
        const ssize_t n =
            word == "appended" ? ::write(fd, more.data(), more.size()) : ::pwrite(fd, more.data(), more.size(), at);
        ::close(fd);
        note(path, written);
        return (n == ssize_t(more.size()) ? (word == "appended" ? "appended to " : "wrote into the middle of ")
                                          : "failed to write ") +
               file;
    }
    // Ignores `file` and always rewrites the main file with its bytes from before the step, under
    // a new inode.
    if (word == "before-back") {
        const fs::path main = root / ctx.main;
        putInPlace(main, ctx.mainBefore, ctx);
        note(main, written);
        return "put the bytes " + ctx.main + " held before the step in its place";
    }
    if (word == "at-target" || word == "at-aside") {
        std::string bytes = "Datei eines anderen Programms an " + file + "\r\n";
        while (bytes.size() < 3000) bytes += bytes;
        putInPlace(path, bytes, ctx);
        note(path, written);
        return "wrote a file of its own at " + file;
    }
    if (word == "no-temporary" || word == "no-aside") {
        fs::remove(path);
        return "removed " + file;
    }
    if (word == "no-vorher") {
        std::string done;
        // Rescans the scene as it is now instead of using a list passed in, and removes every
        // _VORHER copy. An empty answer means none was found.
        for (const std::string& v : takenFrom(T::Vorher, look(root))) {
            fs::remove(root / v);
            done += " " + v;
        }
        return done.empty() ? "" : "removed" + done;
    }
    // Here `file` has the form "record#line" as recordLines produces it. The loop skips line − 1
    // newlines to find where that line begins.
    if (word.starts_with("record-")) {
        const size_t hash = file.rfind('#');
        const fs::path record = root / file.substr(0, hash);
        const long line = std::atol(file.c_str() + hash + 1);
        std::string bytes = korvan::testing::fileBytes(record);
        size_t at = 0;
        for (long i = 1; i < line && at != std::string::npos; ++i) at = bytes.find('\n', at) + 1;
        if (at == std::string::npos || at >= bytes.size()) return "found no line " + std::to_string(line);
        // The cut keeps the chosen line together with its newline and drops everything after it.
        if (word == "record-cut") {
            const size_t end = bytes.find('\n', at);
            bytes.resize(end + 1);
        } else {
            // Flipping the lowest bit changes the letter to a neighbour, so 'S' (0x53) becomes 'R'
            // (0x52).
            bytes[at] = char(bytes[at] ^ 0x01);
        }
        // A record is no file of the user's: nothing of it counts as written.
        testsupport::writeFile(record, bytes);
        return word == "record-cut"
                   ? "cut the record " + file.substr(0, hash) + " after its line " + std::to_string(line)
                   : "changed the first letter of line " + std::to_string(line) + " of the record " +
                         file.substr(0, hash);
    }
    if (word == "cp-a") {
        const std::string r = root.string(), copy = r + ".copy";
        // Copies the whole tree beside itself, removes the original and moves the copy back, so
        // every file is given a new inode. The echo runs only if all three commands succeed, which
        // is how the output tells success apart.
        const std::string out = korvan::testing::runCommand("cp -a '" + r + "' '" + copy + "' && rm -rf '" + r +
                                                            "' && mv '" + copy + "' '" + r + "' && echo ok");
        return out == "ok\n" ? "copied the folders away and back (cp -a)" : "failed to copy the folders: " + out;
    }
    // An unknown word, including "none", makes no change and returns an empty description.
    return "";
}

}  // namespace korvan::domain::steps::testing
