#include "platform/core/filestep.h"

// The record's lines, and what the settling makes of them, are at the head of stepsettling.cpp;
// they are written through steprecord.h. One line per fact, appended before the fact can matter,
// so that the record of a killed step never names less than the files hold.

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/fileholders.h"
#include "platform/core/fileidentity.h"
#include "platform/core/filenaming.h"
#include "platform/core/filerights.h"
#include "platform/core/statecheck.h"
#include "platform/core/stepfiles.h"
#include "platform/core/temporaries.h"
#include "platform/core/text.h"

// The rules that tie a step's state to its record, checked after each change (the entries check
// them with the other rules).
#if KORVAN_STATE_CHECKS
#define KORVAN_CHECK_RECORD(what) checkRecord(what)
#else
#define KORVAN_CHECK_RECORD(what) ((void)0)
#endif

namespace korvan {

using namespace stepfiles;

namespace {

std::string hex16() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

bool syncPath(const fs::path& p, bool folder) { return folder ? flushFolderNow(p) : flushFile(p); }

void removeFile(const fs::path& p) { unlinkFile(p); }

// The fields of a line that names a file and an identity.
std::vector<std::string> withIdentity(const fs::path& file, const FileIdentity& id) {
    std::vector<std::string> fields = {pathField(file)};
    for (std::string& f : identityFields(id)) fields.push_back(std::move(f));
    return fields;
}

// The space of a file a step replaced or removed goes back to the file system when its last name
// and its last open go, and for a file of tens of MB that takes the file system tens of
// milliseconds. The step holds such a file open (O_PATH) across its rename or unlink and closes
// it on a thread of its own afterwards, so that the step need not wait for it; the next step
// begins once those closes are done (awaitReleases), so that it finds the space given back.
//
// A process forked without exec (a test's child, a helper) is a copy of this one with only the
// forking thread: the thread that would close its copies of the held files does not run there.
// The child therefore starts with none pending: it closes its copies at once (they would keep the
// space while it lives) and owes no one a release. The mutex is held across the fork, so that the
// child's copy of the list is never half written.
std::atomic<ReleaseHook> releaseHook{nullptr};

class Releases {
public:
    static Releases& all() {
        static Releases* r = [] {
            instance_ = new Releases;  // never destroyed: a close may still run at the exit
            ::pthread_atfork(beforeFork, inParent, inChild);
            return instance_;
        }();
        return *r;
    }
    // Closes the descriptors on a thread of its own (at once here when none can be started).
    void closeLater(std::vector<int> fds) {
        if (fds.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
            held_.insert(held_.end(), fds.begin(), fds.end());
        }
        try {
            std::thread([this, fds] { closeAll(fds); }).detach();
        } catch (const std::system_error&) {
            closeAll(fds);
        }
    }
    void await() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
    }

private:
    // Each descriptor is closed and struck off under the mutex, so that a fork never sees one
    // closed (its number maybe taken by another open) and still listed.
    void closeAll(const std::vector<int>& fds) {
        if (const ReleaseHook hook = releaseHook.load()) hook();
        for (const int fd : fds) {
            std::lock_guard<std::mutex> lock(mutex_);
            ::close(fd);
            held_.erase(std::find(held_.begin(), held_.end(), fd));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }
    static void beforeFork() { instance_->mutex_.lock(); }
    static void inParent() { instance_->mutex_.unlock(); }
    static void inChild() {
        Releases& r = *instance_;
        for (const int fd : r.held_) ::close(fd);
        r.held_.clear();
        r.running_ = 0;
        r.mutex_.unlock();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
    std::vector<int> held_;  // the descriptors not closed yet
    static inline Releases* instance_ = nullptr;
};

// The file at path held open without reading it (-1 when it is not there).
int holdOpen(const fs::path& path) { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

void startWriteback(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

FileStep::~FileStep() {
    abandon();
    awaitWritingAhead();
}

void FileStep::assertState(const char* entry) const {
    KORVAN_STATE_RULE((fd_ >= 0) == (state_ != State::Idle), "a step holds its record exactly when it is not idle");
    KORVAN_STATE_RULE(state_ != State::Idle || entries_.empty(), "an idle step names no files");
    KORVAN_STATE_RULE(state_ != State::InEffect, "a step in effect ends within commit()");
    KORVAN_STATE_RULE(state_ == State::Idle || state_ == State::Building || std::string_view(entry) == "abandon",
                      "only abandon() is entered while a swap is under way");
    checkRecord(entry);
}

Status FileStep::write(const std::string& line, bool flush) {
    if (!appendLine(fd_, line, flush, record_)) return fileFailure(record_, errno);
    size_ += line.size();
    // Once the lines are on the disk, the head says so (steprecord.h); a head not rewritten only
    // says less.
    if (flush) (void)noteLength(fd_, size_, lengthAt_);
    // The kind of each line now in the record, for the rules that tie the state to it.
    for (size_t at = 0; at < line.size(); at = line.find('\n', at) + 1) {
        lines_ += line[at];
        if (line.find('\n', at) == std::string::npos) break;
    }
    return Status::okay();
}

void FileStep::checkRecord(const char* entry) const {
    // The letters of the lines this step has written into its record (see the head of
    // stepsettling.cpp), one per line, and what each entry names.
    const std::string_view lines = lines_;
    KORVAN_STATE_RULE((state_ == State::Idle) == lines.empty(),
                      "a step has written its record exactly when it holds one");
    if (state_ == State::Idle) return;
    KORVAN_STATE_RULE(lines.front() == 'K' && lines.find('K', 1) == std::string_view::npos,
                      "the record begins with its head, once");
    std::string named;
    for (const char c : lines)
        if (c == 'S' || c == 'I' || c == 'T' || c == 'R' || c == 'D') named += c;
    std::string entries;
    for (const Entry& e : entries_) {
        switch (e.kind) {
        case Entry::Kind::Staged: entries += 'S'; break;
        case Entry::Kind::Index: entries += 'I'; break;
        case Entry::Kind::Scratch: entries += 'T'; break;
        case Entry::Kind::Retired: entries += 'R'; break;
        case Entry::Kind::Folder: entries += 'D'; break;
        }
    }
    KORVAN_STATE_RULE(named == entries, "the record names every file and folder of the step, one line each, in order");
    // A record cut after any of its lines must still hold together for the settling: a file of
    // the step that is no staged file's temporary lies in a folder a line before it named.
    {
        std::vector<fs::path> folders = {record_.parent_path().lexically_normal()};
        // The same folder by its spelling, or (another spelling of it) by its inode, as the
        // settling tells it.
        auto inNamedFolder = [&folders](const fs::path& file) {
            const fs::path f = file.parent_path().lexically_normal();
            struct stat sf {};
            const bool statted = ::stat((f.empty() ? fs::path(".") : f).c_str(), &sf) == 0;
            return std::any_of(folders.begin(), folders.end(), [&](const fs::path& g) {
                struct stat sg {};
                return g == f || (statted && ::stat((g.empty() ? fs::path(".") : g).c_str(), &sg) == 0 &&
                                  sg.st_dev == sf.st_dev && sg.st_ino == sf.st_ino);
            });
        };
        for (const Entry& e : entries_) {
            switch (e.kind) {
            case Entry::Kind::Staged:
            case Entry::Kind::Index: folders.push_back(e.target.parent_path().lexically_normal()); break;
            case Entry::Kind::Folder: folders.push_back(e.target.lexically_normal()); break;
            case Entry::Kind::Scratch:
                KORVAN_STATE_RULE(inNamedFolder(e.other), "a scratch file lies in a folder the record named before it");
                break;
            case Entry::Kind::Retired:
                KORVAN_STATE_RULE(inNamedFolder(e.target),
                                  "a file set aside lies in a folder the record named before it");
                break;
            }
        }
    }
    size_t copies = 0;
    for (size_t at = lines.find('C'); at != std::string_view::npos; at = lines.find('C', at + 1), ++copies)
        KORVAN_STATE_RULE(lines[at - 1] == 'S', "a copy is named right after its staged file");
    KORVAN_STATE_RULE(copies == size_t(std::count_if(entries_.begin(), entries_.end(),
                                                     [](const Entry& e) { return !e.source.empty(); })),
                      "the record names every copy the step stages");
    const size_t w = lines.find('W');
    const bool swap = w != std::string_view::npos;
    const bool effect = lines.find('E') != std::string_view::npos, undo = lines.find('U') != std::string_view::npos;
    KORVAN_STATE_RULE(!swap || (w > 0 && lines[w - 1] == 'O' && lines.find('W', w + 1) == std::string_view::npos),
                      "the swap begins once, with the identity of the file the main file replaces right before it");
    KORVAN_STATE_RULE(!swap || named.find('S') != std::string::npos, "a swap has a main file");
    KORVAN_STATE_RULE(swap || (!effect && !undo), "the record decides nothing before the swap began");
    KORVAN_STATE_RULE(!(effect && undo), "the record holds one decision at most");
    KORVAN_STATE_RULE(!swap || lines.find_first_of("ASCITRDJ", w) == std::string_view::npos,
                      "nothing is named once the swap began");
    switch (state_) {
    case State::Idle: break;
    case State::Building: KORVAN_STATE_RULE(!swap, "a step that builds has not begun its swap"); break;
    case State::Swapping:
        KORVAN_STATE_RULE(swap && !effect && !undo, "a swap under way has begun in the record and is not decided");
        break;
    case State::InEffect:
        // The line E may be missing (its write failed): the main file in place says it all the same.
        KORVAN_STATE_RULE(swap && !undo, "a step in effect never says in its record that it undoes itself");
        break;
    case State::Undoing:
        KORVAN_STATE_RULE(swap && !effect, "a step that undoes itself never says in its record that it took effect");
        break;
    }
}

Status FileStep::begin(const fs::path& recordFolder, Kind kind) {
    KORVAN_ASSERT_STATE();
    abandon();
    awaitReleases();
    names_.clear();
    const fs::path folder = recordFolder.empty() ? fs::path(".") : recordFolder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stepRecordName(hex16());
        record_ = folder / name;
        number_ = stepOfRecordName(name).value_or(0);
        fd_ = ::open(record_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        return fileFailure(record_, err);
    }
    // Locked before anything is written: a settle never takes a record that is being made. The
    // head and the record's name are on the disk before anything else.
    const std::string head = recordHead(stepWord(kind));
    size_ = head.size();
    lengthAt_ = head.size() - 1 - kRecordLengthDigits;
    if (!lockWhole(fd_) || !appendLine(fd_, head, true, record_) || !syncPath(folder, true)) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        removeFile(record_);
        return fileFailure(record_, err);
    }
    entries_.clear();
    lines_ = "K";
    state_ = State::Building;
    KORVAN_CHECK_RECORD("begin: the record made");
    return Status::okay();
}

// A temporary of the step beside target, named with the step's number and what it is; where a
// file has that name already, one with a unique part of its own.
fs::path FileStep::temporaryFor(const fs::path& target, StepTemporary what, std::string_view ending) const {
    fs::path p = temporaryBeside(target, TemporaryKind::Named, stepTemporaryUnique(number_, what), ending);
    return present(p) ? temporaryBeside(target, TemporaryKind::Named, ending) : p;
}

FileStep::Staged FileStep::add(Entry::Kind kind, const fs::path& target, const fs::path& source) {
    Staged s;
    if (!active()) {
        s.status = Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
        return s;
    }
    // A file whose owner or group would lose access through its replacement is refused before
    // anything is made for it.
    if (kind == Entry::Kind::Staged || kind == Entry::Kind::Index) {
        if ((s.status = checkRightsCanFollow(target)); !s.status) return s;
    }
    const bool main = kind == Entry::Kind::Staged && std::none_of(entries_.begin(), entries_.end(), [](const Entry& x) {
                          return x.kind == Entry::Kind::Staged;
                      });
    const StepTemporary what = kind == Entry::Kind::Index     ? StepTemporary::Index
                               : kind == Entry::Kind::Scratch ? StepTemporary::Scratch
                               : source.empty()               ? StepTemporary::New
                                                              : StepTemporary::Copy;
    Entry e{kind, target, temporaryFor(target, what, "tmp"), source};
    std::string line;
    switch (kind) {
    case Entry::Kind::Staged: {
        // With the file at the target as it is now (or none): the settling moves nothing over a
        // file another program puts there later.
        std::vector<std::string> fields = withIdentity(e.target, identify(e.target));
        fields.insert(fields.begin() + 1, pathField(e.other));
        line = recordLine('S', fields);
        if (!source.empty()) line += recordLine('C', {pathField(e.other), pathField(source)});
        break;
    }
    case Entry::Kind::Index: line = recordLine('I', {pathField(e.target), pathField(e.other)}); break;
    case Entry::Kind::Scratch: line = recordLine('T', {"", pathField(e.other)}); break;
    case Entry::Kind::Retired:
    case Entry::Kind::Folder: break;
    }
    // The main file's line, with the identity of the file it replaces, is on the disk before its
    // temporary is made: a record that does not name it names nothing of the step's.
    if ((s.status = write(line, main))) {
        s.temporary = e.other;
        if (kind == Entry::Kind::Staged || kind == Entry::Kind::Index) names_.emplace_back(e.other, e.target);
        entries_.push_back(std::move(e));
        KORVAN_CHECK_RECORD("a file named");
    }
    return s;
}

FileStep::Staged FileStep::stage(const fs::path& target) {
    KORVAN_ASSERT_STATE();
    return add(Entry::Kind::Staged, target);
}

FileStep::Staged FileStep::stageCopy(const fs::path& target, const fs::path& source) {
    KORVAN_ASSERT_STATE();
    return add(Entry::Kind::Staged, target, source);
}

FileStep::Staged FileStep::stageIndex(const fs::path& target) {
    KORVAN_ASSERT_STATE();
    Staged s = add(Entry::Kind::Index, target);
    if (s) {
        if (Status r = retire(target); !r) s = {{}, std::move(r)};
    }
    return s;
}

FileStep::Staged FileStep::scratch(const fs::path& beside) {
    KORVAN_ASSERT_STATE();
    return add(Entry::Kind::Scratch, beside);
}

Status FileStep::scratchNamed(const fs::path& file, const fs::path& standsFor) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    // A file already there is someone else's: the step would remove it.
    if (present(file)) return fileFailure(file, EEXIST);
    Status s = write(recordLine('T', {"", pathField(file)}));
    if (s) {
        entries_.push_back({Entry::Kind::Scratch, {}, file});
        if (!standsFor.empty()) names_.emplace_back(file, standsFor);
        KORVAN_CHECK_RECORD("scratchNamed: the file named");
    }
    return s;
}

Status FileStep::named(Status s) const {
    for (const auto& [temporary, target] : names_) s = namingTarget(std::move(s), temporary, target);
    return s;
}

Status FileStep::retire(const fs::path& file) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    // A file whose bytes a copy staged in this step holds, or one the step makes stale.
    const bool copied = std::any_of(entries_.begin(), entries_.end(),
                                    [&](const Entry& x) { return !x.source.empty() && x.source == file; });
    Entry e{Entry::Kind::Retired, file,
            temporaryFor(file, copied ? StepTemporary::SetAside : StepTemporary::Stale, "old")};
    Status s = write(recordLine('R', {pathField(e.target), pathField(e.other)}));
    if (s) {
        entries_.push_back(std::move(e));
        KORVAN_CHECK_RECORD("retire: the file named");
    }
    return s;
}

Status FileStep::source(const fs::path& file) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    Status s = write(recordLine('A', {pathField(file)}));
    if (s) KORVAN_CHECK_RECORD("source: the file named");
    return s;
}

Status FileStep::folder(const fs::path& folder) {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    std::error_code ec;
    std::vector<fs::path> missing;
    for (fs::path f = folder; !f.empty() && !fs::is_directory(f, ec); f = f.parent_path()) {
        missing.push_back(f);
        if (f == f.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (Status s = write(recordLine('D', {pathField(*it), ""})); !s) return s;
        entries_.push_back({Entry::Kind::Folder, *it, {}});
        KORVAN_CHECK_RECORD("folder: the folder named");
        if (::mkdir(it->c_str(), 0777) != 0) {
            const int err = errno;
            if (err != EEXIST) return fileFailure(*it, err);
            if (!fs::is_directory(*it, ec)) return fileFailure(*it, ENOTDIR);
        }
    }
    return Status::okay();
}

// Each new file gets the rights of the file it replaces; a new index those of the main file's.
Status FileStep::handOnRights() const {
    const Entry* main = nullptr;
    for (const Entry& e : entries_)
        if (!main && e.kind == Entry::Kind::Staged) main = &e;
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged && e.kind != Entry::Kind::Index) continue;
        const bool fromMain = e.kind == Entry::Kind::Index && main && !present(e.target);
        if (Status s = takeOverRights(fromMain ? main->target : e.target, e.other); !s) return s;
    }
    return Status::okay();
}

// The files the swap takes from under whoever uses them: the staged files' targets and the files
// set aside (the old indexes among them).
std::vector<fs::path> FileStep::replaced() const {
    std::vector<fs::path> files;
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Retired) files.push_back(e.target);
    return files;
}

void FileStep::writeAhead(const fs::path& temporary) {
    KORVAN_ASSERT_STATE();
    if (!active()) return;
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the commit's flush tells what is wrong with it
    try {
        writingAhead_.emplace_back([fd] {
            ::fdatasync(fd);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

void FileStep::awaitWritingAhead() {
    for (std::thread& t : writingAhead_) t.join();
    writingAhead_.clear();
}

Status FileStep::commit() {
    KORVAN_ASSERT_STATE();
    if (!active()) return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt ist nicht begonnen."));
    awaitWritingAhead();
    if (Status s = handOnRights(); !s) {
        abandon();
        return s;
    }
    const Entry* main = nullptr;
    std::vector<fs::path> folders;
    // Every new file's writing to the disk begun at once, so that the flushes below wait for the
    // disk side by side rather than one file after the other.
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) startWriteback(e.other);
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged && e.kind != Entry::Kind::Index) continue;
        if (!main && e.kind == Entry::Kind::Staged) main = &e;
        if (!syncPath(e.other, false)) {
            const Status s = fileFailure(e.other, errno);
            abandon();
            return s;
        }
        if (std::find(folders.begin(), folders.end(), folderOf(e.other)) == folders.end())
            folders.push_back(folderOf(e.other));
    }
    // A folder the step made is flushed with the folder it is in (the deepest first): its name is
    // on the disk before anything in it counts.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->kind != Entry::Kind::Folder) continue;
        for (const fs::path& f : {it->target, folderOf(it->target)})
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    }
    for (const fs::path& f : folders)
        if (!syncPath(f, true)) {
            const Status s = fileFailure(f, errno);
            abandon();
            return s;
        }
    if (!main) {
        abandon();
        return Status::error(Status::Code::Failed, cp(u8"Der Arbeitsschritt hat keine neue Datei."));
    }
    // Nobody else may use a file the swap takes away: its later writes would go to the old file.
    if (Status s = refuseHeldFiles(replaced()); !s) {
        abandon();
        return s;
    }
    // A folder where a staged file goes cannot be replaced by it: nothing is swapped then.
    for (const Entry& e : entries_) {
        struct stat st {};
        if ((e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) && ::lstat(e.target.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            const Status s = fileFailure(e.target, EISDIR);
            abandon();
            return s;
        }
    }
    // The identities go into the record with the line that begins the swap: every staged file's
    // (the main file's with all its bytes hashed: the settling knows it in place by them), every
    // file's that is set aside, and the one of the file the main file replaces (hashed whole: the
    // settling takes the step back only when that file is shown in place).
    const FileIdentity mainIdentity = identify(main->other, WholeHash::Always);
    if (!mainIdentity.file()) {
        const Status s = fileFailure(main->other, errno ? errno : EIO);
        abandon();
        return s;
    }
    std::string identities = recordLine('J', withIdentity(main->other, mainIdentity));
    for (const Entry& e : entries_) {
        if (e.kind == Entry::Kind::Staged && &e != main)
            identities += recordLine('J', withIdentity(e.other, identify(e.other)));
        else if (e.kind == Entry::Kind::Retired && present(e.target))
            identities += recordLine('J', withIdentity(e.target, identify(e.target)));
    }
    identities += recordLine('O', withIdentity(main->target, identify(main->target, WholeHash::Always)));
    if (Status s = write(identities + recordLine('W'), true); !s) {
        abandon();
        return s;
    }
    state_ = State::Swapping;
    KORVAN_CHECK_RECORD("commit: the swap began");
    // Set aside what goes with the step; a failure takes back what was set aside so far, once the
    // record says that the step undoes itself.
    std::vector<const Entry*> aside;
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Retired || !present(e.target)) continue;
        if (!renameOver(e.target, e.other)) {
            const Status s = fileFailure(e.target, errno);
            undoing();
            for (const Entry* a : aside) renameOver(a->other, a->target);
            abandon();
            return s;
        }
        aside.push_back(&e);
    }
    // What was set aside is on the disk before the new main file comes: a file system may keep a
    // later rename in a folder and lose an earlier one, and no reader may find the new main file
    // beside the old index.
    if (!aside.empty()) {
        std::vector<fs::path> asideFolders;
        for (const Entry* a : aside) asideFolders.push_back(folderOf(a->target));
        fs::path failed;
        if (!flushFolders(asideFolders, &failed)) {
            const Status s = fileFailure(failed, errno);
            undoing();
            for (const Entry* a : aside) renameOver(a->other, a->target);
            abandon();
            return s;
        }
    }
    // The files this step replaces or removes are held open until it ends (Releases).
    std::vector<int> held;
    const auto replacing = [&held](const fs::path& target) {
        if (const int fd = holdOpen(target); fd >= 0) held.push_back(fd);
    };
    replacing(main->target);
    if (!renameOver(main->other, main->target)) {
        const Status s = fileFailure(main->target, errno);
        for (const int fd : held) ::close(fd);
        undoing();
        for (const Entry* a : aside) renameOver(a->other, a->target);
        abandon();
        return s;
    }
    // The step has taken effect. The record says so once the renames so far are on the disk (a
    // power cut never leaves the line without them); should that line not be written, the main
    // file in place says it all the same. What cannot follow is left for the next start (staged
    // files) or for the next open (indexes).
    state_ = State::InEffect;
    // A flush that fails leaves the record for the next start, which completes the step from what
    // the files show; nothing set aside is removed then.
    bool complete = flushFolders({folderOf(main->target)});
    if (complete) (void)write(recordLine('E'), true);
    KORVAN_CHECK_RECORD("commit: the main file in place");
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Staged || &e == main) continue;
        replacing(e.target);
        if (!renameOver(e.other, e.target)) complete = false;
    }
    for (const Entry& e : entries_) {
        if (e.kind != Entry::Kind::Index) continue;
        replacing(e.target);
        if (!renameOver(e.other, e.target)) removeFile(e.other);
    }
    folders.clear();
    for (const Entry& e : entries_)
        if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index || e.kind == Entry::Kind::Folder)
            folders.push_back(folderOf(e.target));
    complete = flushFolders(folders) && complete;
    // The removals are on the disk before the record goes: a power cut never brings back a
    // temporary of the step without its record (in a folder no clearing reaches it would stay).
    if (complete) {
        std::vector<fs::path> removedIn;
        for (const Entry& e : entries_) {
            if (e.kind == Entry::Kind::Retired || e.kind == Entry::Kind::Scratch) {
                replacing(e.other);
                removeTemporary(e.other);
            } else if (e.kind == Entry::Kind::Staged || e.kind == Entry::Kind::Index) {
                removeBeside(e.other);
            }
            if (e.kind != Entry::Kind::Folder) removedIn.push_back(folderOf(e.other));
        }
        complete = flushFolders(removedIn);
    }
    // The record's removal is on the disk before the step answers: a power cut after "done" never
    // brings the step back at the next start.
    if (complete && unlinkFile(record_)) syncPath(folderOf(record_), true);
    end();
    Releases::all().closeLater(std::move(held));
    return Status::okay();
}

// The record says (flushed) that the step undoes itself, before anything is moved back or removed.
// Should the line not be written, the main file not in place says it all the same.
void FileStep::undoing() {
    if (state_ != State::Swapping) return;
    (void)write(recordLine('U'), true);
    state_ = State::Undoing;
    KORVAN_CHECK_RECORD("the step undoes itself");
}

void FileStep::abandon() {
    KORVAN_ASSERT_STATE();
    if (!active()) return;
    undoing();
    std::vector<fs::path> folders, removedIn;
    for (const Entry& e : entries_) {
        if (e.kind == Entry::Kind::Folder) {
            folders.push_back(e.target);
        } else if (e.kind != Entry::Kind::Retired) {
            removeTemporary(e.other);
            removedIn.push_back(folderOf(e.other));
        }
    }
    removeFolders(folders);
    for (const fs::path& f : folders) removedIn.push_back(folderOf(f));
    // The removals are on the disk before the record goes (as at the end of a commit); where they
    // cannot be flushed the record stays, and the next start takes the step back.
    if (flushFolders(removedIn, nullptr, folders)) removeFile(record_);
    end();
}

void FileStep::end() {
    awaitWritingAhead();
    ::close(fd_);
    fd_ = -1;
    entries_.clear();
    lines_.clear();
    state_ = State::Idle;
    KORVAN_CHECK_RECORD("the step ended");
}

Status flushStepFolder(const fs::path& folder) {
    if (!syncPath(folder, true)) return fileFailure(folder, errno);
    return Status::okay();
}

void awaitReleases() { Releases::all().await(); }

void setReleaseHook(ReleaseHook hook) { releaseHook = hook; }

}  // namespace korvan
