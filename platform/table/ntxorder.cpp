#include "platform/table/ntxorder.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/table/dbfio.h"
#include "platform/table/statecheck.h"

namespace korvan::db {

namespace fsys = std::filesystem;

namespace {

std::string upperStem(const fsys::path& p) {
    std::string s = p.stem().string();
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

fsys::path withExtension(fsys::path p) {
    if (!p.has_extension()) p += ".NTX";
    return p;
}

ErrorRecord ntxRecord(const NtxError& e, const char* operation) {
    ErrorRecord r;
    r.subSystem = "DBFNTX";
    r.operation = operation;
    r.description = e.what();
    r.fileName = e.fileName();
    r.osCode = e.osCode();
    r.canDefault = true;
    switch (e.kind()) {
    case NtxError::Kind::Io:
        r.genCode = gen::Open;
        r.subCode = 1001;
        break;
    case NtxError::Kind::InUse:
        r.genCode = gen::Open;
        r.subCode = 1001;
        r.osCode = 32;
        break;
    case NtxError::Kind::KeyLength:
        r.genCode = gen::Corruption;
        r.subCode = 1012;
        break;
    default:
        r.genCode = gen::Corruption;
        r.subCode = 1012;
        break;
    }
    return r;
}

void raiseNtx(const NtxError& e, const char* operation) { raiseError(ntxRecord(e, operation)); }

// A file error of an order's build, under the order file's name: the runs written aside fail under
// the name of the folder they go to, which their description keeps.
ErrorRecord buildRecord(const NtxError& e, const fsys::path& file) {
    ErrorRecord r = ntxRecord(e, "INDEX");
    r.fileName = file.string();
    return r;
}

ErrorRecord keyRecord(ErrorRecord r, const fsys::path& file, const char* operation) {
    r.subSystem = "DBFNTX";
    r.fileName = file.string();
    if (r.operation.empty()) r.operation = operation;
    r.canDefault = true;
    return r;
}

void raiseKey(ErrorRecord r, const fsys::path& file, const char* operation) {
    raiseError(keyRecord(std::move(r), file, operation));
}

}  // namespace

// Where the failures of an order's open or build go: to the error handler (which may let the
// program go on), or into a status, which keeps the first.
struct NtxOrder::Failures {
    std::optional<ErrorRecord>* status = nullptr;
    void operator()(ErrorRecord r) const {
        if (!status) raiseError(std::move(r));
        else if (!*status) *status = std::move(r);
    }
};

namespace {

// A file built, with its key and name (no file: the build failed and said so).
struct BuiltFile {
    std::unique_ptr<NtxFile> file;
    KeyExpr key;
    std::string name;
};

// One order of a build: its key, the lists its keys are collected in, the runs written aside and
// the file made from them.
struct BuildJob {
    NtxOrderSpec def;
    KeyExpr key;
    // The keys of run k go into lists[k % 2]: a full list is sorted and written aside by a thread of
    // its own while the keys of the next run go into the other list. keys is the last run's list.
    std::unique_ptr<NtxKeyList> lists[2];
    std::unique_ptr<NtxKeyList> keys;
    std::unique_ptr<NtxRuns> runs;
    std::thread spiller;
    std::exception_ptr spillFailed;
    std::unique_ptr<NtxFile> file;
    bool failed = false;  // the key did not compile or a key could not be made: no file
    ErrorRecord keyError;
    uint32_t keyErrorRecno = 0;  // the first record whose key failed (0: none)
    // The first failure met on a thread of the build (a failed write aside, no memory, a failed
    // file): raised on the caller's thread once the threads are done.
    std::exception_ptr thrown;

    BuildJob() = default;
    BuildJob(const BuildJob&) = delete;
    BuildJob& operator=(const BuildJob&) = delete;
    ~BuildJob() {
        if (spiller.joinable()) spiller.join();
    }
    // Waits for the run being written aside; answers its failure.
    std::exception_ptr waitForSpill() {
        if (spiller.joinable()) spiller.join();
        return std::exchange(spillFailed, nullptr);
    }
    // Starts writing aside the full list once the one before it is written; answers the failure of
    // that one (the full list is then not written).
    std::exception_ptr spill(NtxKeyList* full) {
        if (std::exception_ptr failed = waitForSpill()) return failed;
        if (!runs) {
            const std::filesystem::path folder = def.file.parent_path();
            runs = std::make_unique<NtxRuns>(full->keyLength(), folder.empty() ? "." : folder.string());
        }
        spiller = std::thread([this, full] {
            // Whatever the sort or the write throws is carried to the caller's thread, which raises it.
            try {
                full->dropSkipped();
                runs->spill(*full, def.unique);
            } catch (...) {
                spillFailed = std::current_exception();
            }
        });
        return nullptr;
    }
};

// The memory a key costs in the sort besides its bytes and record number (NtxFile's sort item).
constexpr size_t kSortBytesPerKey = 16;
// Below this many records a build writes its files one after the other on the caller's thread, and
// reads the records there too where they make one block: each file's sort takes a moment, and
// starting and joining a thread costs more than that.
constexpr uint32_t kRecordsForThreads = 4096;

// The cores this process may run on (its affinity), not every core of the machine: a program
// held to one core gains nothing from more threads but their buffers and switches.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A build of several orders over one pass through the table: the keys are compiled, the records
// read and their keys collected, then the files are sorted and written side by side and opened.
class OrderBuild {
public:
    OrderBuild(Table& table, const std::vector<NtxOrderSpec>& defs, const NtxProgress& progress, size_t runBytes,
               const NtxOrder::Failures& failures)
        : table_(table), progress_(progress), runBytes_(runBytes), failures_(failures), jobs_(defs.size()) {
        for (size_t i = 0; i < defs.size(); ++i) {
            jobs_[i].def = defs[i];
            jobs_[i].def.file = withExtension(jobs_[i].def.file);
        }
    }

    std::vector<BuiltFile> run() {
        compileKeys();
        if (!maintained_.empty()) {
            planRuns();
            collectKeys();
        }
        raiseFailures();
        writeFiles();
        return openedOrders();
    }

private:
    void compileKeys();
    void planRuns();
    void collectKeys();
    void passThread(uint32_t t);
    bool claimBlock(uint32_t& b, uint32_t& k);
    void computeKeys(uint32_t t, uint32_t b, uint32_t k, const char* records, uint32_t n);
    void blockDone(uint32_t b, uint32_t k);
    void openNextRun(uint32_t k);
    void giveProgress();
    void repeatFailedRead();
    void takeLastRuns();
    void raiseFailures();
    void writeFiles();
    void writeFile(BuildJob& j);
    std::vector<BuiltFile> openedOrders();

    size_t runSize(uint32_t k) const {
        const uint64_t from = uint64_t(k) * runBlocks_ * blockRecords_;
        return size_t(std::min<uint64_t>(count_, from + uint64_t(runBlocks_) * blockRecords_) -
                      std::min<uint64_t>(count_, from));
    }
    void noteThrown(BuildJob& j, std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!j.thrown) j.thrown = std::move(e);
    }

    Table& table_;
    const NtxProgress& progress_;
    size_t runBytes_;
    const NtxOrder::Failures& failures_;
    std::vector<BuildJob> jobs_;
    std::vector<size_t> maintained_;  // the jobs whose keys come from the records

    // The pass: the records are cut into blocks of blockRecords_; a run is runBlocks_ blocks.
    uint32_t count_ = 0;
    size_t recordLength_ = 0;
    uint32_t blockRecords_ = 0;
    uint32_t blocks_ = 0;
    uint32_t runBlocks_ = 1;
    uint32_t runCount_ = 1;
    uint32_t threadCount_ = 1;
    std::function<long(uint32_t, uint32_t, char*)> readRecords_;
    // Keys computed through the evaluator or with a condition keep a state of their own while
    // computing: each thread has its own copy of those.
    std::vector<std::vector<KeyExpr>> ownKeys_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable opened_, ended_;
    uint32_t nextBlock_ = 0;
    uint32_t openRun_ = 0;  // blocks of the runs up to here may be filled
    std::vector<uint32_t> runDone_;
    std::vector<char> blockDone_;
    uint32_t donePrefix_ = 0;  // the blocks before this one are done
    uint32_t readTo_ = 0;      // the records up to here are done
    uint32_t running_ = 0;
    bool finished_ = false;     // the threads have ended
    bool stop_ = false;         // a read failed or the caller broke out: the threads end
    uint32_t failedFirst_ = 0;  // the first block whose read failed, for the caller to raise
    uint32_t failedCount_ = 0;
};

// Compiles every key; a key that does not compile is raised and its order left out.
void OrderBuild::compileKeys() {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        BuildJob& j = jobs_[i];
        if (!j.key.compile(j.def.keyText, j.def.forText, table_)) {
            j.failed = true;
            failures_(keyRecord(j.key.error(), j.def.file, "INDEX"));
            continue;
        }
        j.lists[0] = std::make_unique<NtxKeyList>(j.key.length());
        if (!j.def.handFilled) maintained_.push_back(i);
    }
}

// Cuts the records into blocks and runs. The keys of all records stay in memory when they fit into
// runBytes with their sort: one list per order, nothing written aside. Else they are collected in
// runs; a run's keys are in two lists (one filled, one written aside) besides the sort, and what
// writing aside and merging need besides (their buffers, a sort kept per order, the pages of the
// files written side by side), so the lists and sort of a run get one fifth of runBytes: at a
// million records the whole build stays well under runBytes. Smaller runs only mean more of them
// to merge, and the files are the same.
void OrderBuild::planRuns() {
    count_ = table_.recCount();
    recordLength_ = size_t(table_.recordLength());
    size_t oneList = 0, twoLists = 0;
    for (size_t i : maintained_) {
        const size_t entry = size_t(jobs_[i].key.length()) + 4;
        oneList += entry + kSortBytesPerKey;
        twoLists += 2 * entry + kSortBytesPerKey;
    }
    const uint32_t runRecords = uint64_t(count_) * oneList <= runBytes_
                                    ? std::max<uint32_t>(count_, 1)
                                    : uint32_t(std::clamp<size_t>(runBytes_ / 5 / twoLists, 64, UINT32_MAX));
    blockRecords_ = std::min(runRecords, uint32_t(std::max<size_t>(256, (1u << 20) / recordLength_)));
    blocks_ = count_ == 0 ? 0 : uint32_t((uint64_t(count_) + blockRecords_ - 1) / blockRecords_);
    runBlocks_ = std::max<uint32_t>(1, (runRecords + blockRecords_ - 1) / blockRecords_);
    runCount_ = blocks_ == 0 ? 1 : (blocks_ + runBlocks_ - 1) / runBlocks_;
    const unsigned hw = usableCores();
    threadCount_ = std::max<uint32_t>(1, std::min<uint32_t>({hw, 8u, std::max<uint32_t>(1, blocks_)}));
}

// One pass over the records. Each of a few threads reads the next block not taken yet and computes
// the keys of all orders from it, each key into its place in the run's list, so that the lists hold
// the keys in record order however the blocks were shared out. Once a run's last block is done, its
// lists are written aside while the blocks of the next run go into the other lists. The caller's
// thread meanwhile gives the progress of the records done: a progress that paints does not hold up
// the reading. A small table of one block is read on the caller's thread, its progress given after.
void OrderBuild::collectKeys() {
    for (size_t i : maintained_) jobs_[i].lists[0]->resizeForFill(runSize(0));
    ownKeys_.resize(threadCount_);
    for (auto& own : ownKeys_) {
        own.resize(jobs_.size());
        for (size_t i : maintained_)
            if (!jobs_[i].key.direct() || jobs_[i].key.hasCondition())
                own[i].compile(jobs_[i].def.keyText, jobs_[i].def.forText, table_);
    }
    runDone_.assign(runCount_, 0);
    blockDone_.assign(blocks_, 0);
    running_ = threadCount_;
    readRecords_ = table_.recordFileReader();
    {
        // The progress callback may break out (an error, a cancel): the threads are stopped and
        // joined before that goes on.
        struct Threads {
            OrderBuild& b;
            std::vector<std::thread> list;
            ~Threads() {
                {
                    std::lock_guard<std::mutex> lock(b.mutex_);
                    b.stop_ = true;
                }
                b.opened_.notify_all();
                for (auto& t : list) t.join();
            }
        } threads{*this, {}};
        if (threadCount_ == 1 && count_ < kRecordsForThreads) passThread(0);
        else
            for (uint32_t t = 0; t < threadCount_; ++t) threads.list.emplace_back(&OrderBuild::passThread, this, t);
        giveProgress();
    }
    repeatFailedRead();
    takeLastRuns();
}

void OrderBuild::passThread(uint32_t t) {
    NtxMemory buf(size_t(blockRecords_) * recordLength_);
    for (uint32_t b = 0, k = 0; claimBlock(b, k);) {
        const uint32_t first = 1 + b * blockRecords_;
        const uint32_t want = std::min(blockRecords_, count_ - first + 1);
        const long got = readRecords_(first, want, buf.data());
        if (got < 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failedCount_ == 0 || first < failedFirst_) {
                failedFirst_ = first;
                failedCount_ = want;
            }
            stop_ = true;
            opened_.notify_all();
            break;
        }
        computeKeys(t, b, k, buf.data(), uint32_t(got));
        blockDone(b, k);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) {
        finished_ = true;
        ended_.notify_all();
    }
}

// Takes the next block (b) and its run (k), once the run's lists are ready; false when the pass ends.
bool OrderBuild::claimBlock(uint32_t& b, uint32_t& k) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_ || nextBlock_ >= blocks_) return false;
    b = nextBlock_++;
    k = b / runBlocks_;
    opened_.wait(lock, [&] { return openRun_ >= k || stop_; });
    return !stop_;
}

// The keys of the n records of block b (the rest of the block no longer in the file) into their
// slots of run k's lists. A key that cannot be made is noted for the lowest record it failed on.
void OrderBuild::computeKeys(uint32_t t, uint32_t b, uint32_t k, const char* records, uint32_t n) {
    const uint32_t first = 1 + b * blockRecords_;
    const uint32_t want = std::min(blockRecords_, count_ - first + 1);
    const size_t base = size_t(b - k * runBlocks_) * blockRecords_;
    for (size_t i : maintained_) {
        BuildJob& j = jobs_[i];
        KeyExpr& key = ownKeys_[t][i].length() ? ownKeys_[t][i] : j.key;
        if (!j.lists[k % 2]) continue;  // no memory for the run's list: the build fails
        NtxKeyList& list = *j.lists[k % 2];
        uint32_t r = 0;
        // This runs on a thread of the pass: whatever the key throws (the evaluator, no memory) is
        // carried to the caller's thread, which raises it.
        try {
            for (; r < n; ++r) {
                const char* rec = records + size_t(r) * recordLength_;
                const uint32_t recno = first + r;
                if (key.hasCondition() && !key.accepts(rec, recno)) {
                    list.skipSlot(base + r);
                    continue;
                }
                if (!key.key(rec, recno, list.slotAt(base + r, recno))) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (j.keyErrorRecno == 0 || recno < j.keyErrorRecno) {
                        j.keyError = key.error();
                        j.keyErrorRecno = recno;
                    }
                }
            }
        } catch (...) {
            noteThrown(j, std::current_exception());
        }
        // Records the file no longer holds have no keys.
        for (; r < want; ++r) list.skipSlot(base + r);
    }
}

// Notes block b of run k done; the thread that did the last block of a run opens the next run.
void OrderBuild::blockDone(uint32_t b, uint32_t k) {
    bool last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blockDone_[b] = 1;
        while (donePrefix_ < blocks_ && blockDone_[donePrefix_]) ++donePrefix_;
        readTo_ = std::min<uint32_t>(count_, donePrefix_ * blockRecords_);
        last = ++runDone_[k] == std::min(runBlocks_, blocks_ - k * runBlocks_) && k + 1 < runCount_;
    }
    if (!last) return;
    openNextRun(k + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    openRun_ = k + 1;
    opened_.notify_all();
}

// The lists of run k - 1 are written aside and the other lists made ready for run k.
void OrderBuild::openNextRun(uint32_t k) {
    for (size_t i : maintained_) {
        BuildJob& j = jobs_[i];
        // This runs on a thread of the pass: whatever fails (no memory, no thread, the run before
        // failed to be written) is carried to the caller's thread, which raises it once the pass
        // is done. The keys of the next run go on being collected meanwhile, unless there is no
        // list for them.
        try {
            if (std::exception_ptr failed = j.spill(j.lists[(k - 1) % 2].get())) noteThrown(j, failed);
        } catch (...) {
            noteThrown(j, std::current_exception());
        }
        try {
            auto& next = j.lists[k % 2];
            if (!next) next = std::make_unique<NtxKeyList>(j.key.length());
            next->resizeForFill(runSize(k));
        } catch (...) {
            j.lists[k % 2].reset();
            noteThrown(j, std::current_exception());
        }
    }
}

// Gives the progress of the records done until the threads end: woken when they end, and looking
// in between, the records done meanwhile given in one go.
void OrderBuild::giveProgress() {
    for (uint32_t shown = 0;;) {
        uint32_t to;
        bool done;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ended_.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished_; });
            to = readTo_;
            done = finished_;
        }
        if (to == shown) {
            if (done) return;
            continue;
        }
        if (progress_)
            for (uint32_t recno = shown + 1; recno <= to; ++recno)
                for (size_t i : maintained_) progress_(i, recno, count_);
        shown = to;
    }
}

// A read that failed on a thread is made again here, where its error is raised; the pass ends
// there either way.
void OrderBuild::repeatFailedRead() {
    if (failedCount_ == 0) return;
    NtxMemory scratch(size_t(failedCount_) * recordLength_);
    table_.readRecords(failedFirst_, failedCount_, scratch.data());
}

// Waits for the runs being written aside; the list of the last run holds the keys not written aside.
void OrderBuild::takeLastRuns() {
    const uint32_t lastRun = std::min(openRun_, runCount_ - 1);
    for (size_t i : maintained_) {
        BuildJob& j = jobs_[i];
        if (std::exception_ptr failed = j.waitForSpill()) noteThrown(j, failed);
        j.keys = std::move(j.lists[lastRun % 2]);
        j.lists[0].reset();
        j.lists[1].reset();
        if (j.keys) j.keys->dropSkipped();
    }
}

// A file error on a thread of the pass (a run that could not be written aside) is raised for its
// order and leaves that order out, as a failed write of the file itself does; any other failure there
// (no memory, a break out of a key) ends the build. A key that could not be made leaves its order
// out, raised for the first record it failed on.
void OrderBuild::raiseFailures() {
    for (BuildJob& j : jobs_)
        if (!j.keys && !j.failed) j.keys = std::move(j.lists[0]);
    for (BuildJob& j : jobs_) {
        if (j.thrown) {
            try {
                std::rethrow_exception(std::exchange(j.thrown, nullptr));
            } catch (const NtxError& e) {
                j.failed = true;
                failures_(buildRecord(e, j.def.file));
                continue;
            }
        }
        if (j.keyErrorRecno != 0) {
            j.failed = true;
            failures_(keyRecord(j.keyError, j.def.file, "INDEX"));
        }
    }
}

// Sorts and writes the files side by side, one on the caller's thread; a small table's files one
// after the other there.
void OrderBuild::writeFiles() {
    if (count_ < kRecordsForThreads) {
        for (BuildJob& j : jobs_)
            if (!j.failed) writeFile(j);
        return;
    }
    std::vector<std::thread> threads;
    BuildJob* firstJob = nullptr;
    for (BuildJob& j : jobs_) {
        if (j.failed) continue;
        if (!firstJob) firstJob = &j;
        else threads.emplace_back(&OrderBuild::writeFile, this, std::ref(j));
    }
    if (firstJob) writeFile(*firstJob);
    for (auto& t : threads) t.join();
}

void OrderBuild::writeFile(BuildJob& j) {
    // This runs on a thread of its own (but for the first file, and every file of a small table):
    // whatever the build throws (a failed write, no memory) is carried to the caller's thread, which
    // raises a file error and rethrows anything else.
    try {
        NtxInfo info;
        info.keyText = j.def.keyText;
        info.forText = j.def.forText;
        info.keyLength = j.key.length();
        info.keyDecimals = j.key.decimals();
        info.unique = j.def.unique;
        info.custom = j.def.handFilled;
        const NtxFile::Mode mode = table_.shared() ? NtxFile::Mode::Shared : NtxFile::Mode::Exclusive;
        j.file = NtxFile::build(j.def.file.string(), info, *j.keys, mode, j.runs.get());
    } catch (...) {
        j.thrown = std::current_exception();
    }
    j.keys.reset();
    j.runs.reset();
}

// The files written; a file error is raised and its order left out, anything else ends the build.
std::vector<BuiltFile> OrderBuild::openedOrders() {
    std::vector<BuiltFile> result(jobs_.size());
    for (size_t i = 0; i < jobs_.size(); ++i) {
        BuildJob& j = jobs_[i];
        if (j.failed) continue;
        if (j.thrown) {
            try {
                std::rethrow_exception(j.thrown);
            } catch (const NtxError& e) {
                failures_(buildRecord(e, j.def.file));
                continue;
            }
        }
        table_.noteOrderRebuilt(j.def.file);  // built from the records just now: nothing to recover
        result[i] = {std::move(j.file), std::move(j.key), upperStem(j.def.file)};
    }
    return result;
}

}  // namespace

std::vector<OrderPtr> NtxOrder::createAll(Table& table, const std::vector<NtxOrderSpec>& defs,
                                          const NtxProgress& progress, size_t runBytes) {
    return createAllWith(table, defs, progress, runBytes, Failures{});
}

std::vector<OrderPtr> NtxOrder::createAllWith(Table& table, const std::vector<NtxOrderSpec>& defs,
                                              const NtxProgress& progress, size_t runBytes, const Failures& failures) {
    std::vector<OrderPtr> result;
    for (BuiltFile& b : OrderBuild(table, defs, progress, runBytes, failures).run()) {
        if (!b.file) {
            result.emplace_back();
            continue;
        }
        std::unique_ptr<NtxOrder> o(new NtxOrder());
        o->file_ = std::move(b.file);
        o->key_ = std::move(b.key);
        o->name_ = std::move(b.name);
        result.push_back(std::move(o));
    }
    return result;
}

OrderPtr NtxOrder::create(Table& table, const NtxOrderSpec& def, const NtxProgress& progress) {
    auto all = createAll(table, {def}, progress);
    return std::move(all[0]);
}

OrderPtr NtxOrder::open(Table& table, const fsys::path& file) { return openWith(table, file, Failures{}); }

NtxOrder::Opened NtxOrder::tryOpen(Table& table, const fsys::path& file, std::string_view keyText) {
    std::optional<ErrorRecord> failure;
    Opened opened;
    opened.order = openWith(table, file, Failures{&failure}, keyText);
    if (opened.order) return opened;
    // The open always says why; should it not, the open still failed.
    opened.status = Status::of(
        failure ? *failure
                : io::errorRecord(gen::Open, 1001, "DBSETINDEX", "Datei nicht offen", withExtension(file).string()));
    return opened;
}

namespace {

// The key text as it is compared: upper case, without blanks, but inside quotes as it stands.
std::string comparedKey(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        if (c == ' ' || c == '\t') continue;
        out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    return out;
}

}  // namespace

bool sameKeyText(std::string_view a, std::string_view b) { return comparedKey(a) == comparedKey(b); }

void NtxOrder::forgetKeptCounts() { NtxFile::forgetKeptCounts(); }

std::optional<NtxInfo> NtxOrder::headerOf(const fsys::path& file) {
    try {
        auto f = NtxFile::open(withExtension(file).string(), NtxFile::Mode::Shared);
        if (!f) return std::nullopt;
        return f->info();
    } catch (const NtxError&) {  // unreadable, damaged, in use, not an order file
        return std::nullopt;
    }
}

OrderPtr NtxOrder::openWith(Table& table, const fsys::path& fileIn, const Failures& failures,
                            std::string_view keyText) {
    const fsys::path file = withExtension(fileIn);
    std::unique_ptr<NtxOrder> o(new NtxOrder());
    try {
        // An exclusive table knows every record there is: a page naming another is damage. A
        // shared one may lag behind another station's appends.
        NtxFile::RecordLimit limit;
        if (!table.shared()) limit = [t = &table] { return t->heldCount(); };
        o->file_ = NtxFile::open(file.string(), table.shared() ? NtxFile::Mode::Shared : NtxFile::Mode::Exclusive,
                                 std::move(limit));
        if (table.privateTable()) o->file_->markWithoutWaiting();
    } catch (const NtxError& e) {
        failures(ntxRecord(e, "DBSETINDEX"));
        return nullptr;
    }
    const NtxInfo& info = o->file_->info();
    if (!keyText.empty() && !sameKeyText(info.keyText, keyText)) {
        failures(ntxRecord(NtxError(NtxError::Kind::BadHeader, file.string(),
                                    "Indexdatei " + file.string() + narrowUtf8(u8" gehört zum Schlüssel ") +
                                        info.keyText + " statt " + std::string(keyText)),
                           "DBSETINDEX"));
        return nullptr;
    }
    if (!o->key_.compile(info.keyText, info.forText, table)) {
        failures(keyRecord(o->key_.error(), file, "DBSETINDEX"));
        return nullptr;
    }
    if (o->key_.length() != info.keyLength) {
        failures(ntxRecord(
            NtxError(NtxError::Kind::KeyLength, file.string(),
                     narrowUtf8(u8"Schlüssellänge der Indexdatei ") + file.string() + " (" +
                         std::to_string(info.keyLength) + narrowUtf8(u8") passt nicht zum Schlüsselausdruck (") +
                         std::to_string(o->key_.length()) + ")"),
            "DBSETINDEX"));
        return nullptr;
    }
    o->name_ = upperStem(file);
    // An order of every record of a table open exclusively holds one key for each of its records.
    if (!table.shared() && o->holdsEveryRecord()) o->file_->expectKeyPerRecord();
    if (o->file_->leftByCrash() || table.ordersSuspect(file)) return recover(table, std::move(o), file, failures);
    return o;
}

// The file was left by a writer that never closed it, or the table found records its header did not
// count: the pages may disagree with the records. A maintained order is built anew from the records;
// a hand-filled one cannot be, so it is kept when its tree is sound. Both need the table to
// ourselves; while another station uses it, the open is refused as "in use" and nothing is changed.
OrderPtr NtxOrder::recover(Table& table, std::unique_ptr<NtxOrder> o, const fsys::path& file,
                           const Failures& failures) {
    const std::string name = file.string();
    if (table.readOnly() || o->file_->readOnly()) {
        failures(ntxRecord(NtxError(NtxError::Kind::Damaged, name,
                                    "Indexdatei " + name +
                                        narrowUtf8(u8" passt nach einem Abbruch nicht sicher zur Datei und kann "
                                                   u8"schreibgeschützt nicht neu aufgebaut werden")),
                           "DBSETINDEX"));
        return nullptr;
    }
    if (!table.acquireSole()) {
        failures(ntxRecord(
            NtxError(NtxError::Kind::InUse, name, "Indexdatei wird von einem anderen Programm benutzt: " + name),
            "DBSETINDEX"));
        return nullptr;
    }
    struct Release {
        Table& t;
        ~Release() { t.releaseSole(); }
    } release{table};
    table.repairCount();
    if (o->handFilled()) {
        try {
            const std::string why = o->file_->check();
            if (!why.empty()) {
                failures(ntxRecord(NtxError(NtxError::Kind::Damaged, name,
                                            narrowUtf8(u8"Indexdatei beschädigt: ") + name + ": " + why),
                                   "DBSETINDEX"));
                return nullptr;
            }
            o->file_->clearLeftMarks();
        } catch (const NtxError& e) {
            failures(ntxRecord(e, "DBSETINDEX"));
            return nullptr;
        }
        table.noteOrderRebuilt(file);
        return o;
    }
    NtxOrderSpec spec;
    spec.file = file;
    spec.keyText = o->file_->info().keyText;
    spec.forText = o->file_->info().forText;
    spec.unique = o->file_->info().unique;
    o.reset();
    OrderPtr built = std::move(createAllWith(table, {spec}, {}, kRunBytes, failures)[0]);
    if (built) table.noteOrderRebuilt(file);
    return built;
}

bool NtxOrder::makeKey(uint32_t recno, const char* record, std::string& out, const char* operation) {
    out.resize(size_t(file_->keyLength()));
    if (key_.key(record, recno, out.data())) return true;
    raiseKey(key_.error(), file_->path(), operation);
    return false;
}

void NtxOrder::assertState(const char* entry) const {
    KORVAN_STATE_RULE(file_ != nullptr, "an open order has its file");
    KORVAN_STATE_RULE(!name_.empty(), "an open order has its name");
    KORVAN_STATE_RULE(key_.length() == file_->keyLength(), "the key is as long as the file's keys");
    file_->assertState(entry);
}

std::string NtxOrder::keyOf(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    std::string k;
    makeKey(recno, record, k, "ORDKEYVAL");
    return k;
}

std::string NtxOrder::seekKey(const Value& v) const {
    return ntxSeekKey(v, key_.type(), file_->keyLength(), file_->info().keyDecimals);
}

void NtxOrder::condemnIfDamaged(const NtxError& e) {
    if (e.kind() != NtxError::Kind::Damaged && e.kind() != NtxError::Kind::Truncated) return;
    try {
        file_->condemn();
    } catch (const NtxError&) {
        // The mark could not be written: the damage itself is what is reported.
    }
}

// The calls below turn a file error into a raised error; when the handler lets the program go on,
// the order answers "nothing" (record 0).
// A tree found damaged is marked so that the next open rebuilds it.
#define NTX_GUARD(op, fallback) \
    catch (const NtxError& e) { \
        condemnIfDamaged(e);    \
        raiseNtx(e, op);        \
        return fallback;        \
    }

void NtxOrder::recordAppended(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    if (handFilled()) return;
    try {
        if (!key_.accepts(record, recno)) return;
        if (makeKey(recno, record, a_, "DBAPPEND")) file_->insert(a_.data(), recno);
    }
    NTX_GUARD("DBAPPEND", )
}

void NtxOrder::recordChanged(uint32_t recno, const char* oldRecord, const char* newRecord) {
    KORVAN_ASSERT_STATE();
    // A change that leaves the key's fields as they were leaves the key (no condition here).
    if (handFilled() || key_.sameFields(oldRecord, newRecord)) return;
    try {
        const bool had = key_.accepts(oldRecord, recno);
        const bool has = key_.accepts(newRecord, recno);
        if (had && !makeKey(recno, oldRecord, a_, "DBWRITE")) return;
        if (has && !makeKey(recno, newRecord, b_, "DBWRITE")) return;
        if (had == has && (!had || a_ == b_)) return;
        file_->lockForWrite();
        struct Unlock {
            NtxFile& f;
            ~Unlock() { f.unlock(); }
        } unlock{*file_};
        if (had) file_->remove(a_.data(), recno);
        if (has) file_->insert(b_.data(), recno);
    }
    NTX_GUARD("DBWRITE", )
}

void NtxOrder::addKey(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    try {
        if (!makeKey(recno, record, a_, "ORDKEYADD")) return;
        file_->lockForWrite();
        struct Unlock {
            NtxFile& f;
            ~Unlock() { f.unlock(); }
        } unlock{*file_};
        if (!file_->contains(a_.data(), recno)) file_->insert(a_.data(), recno);
    }
    NTX_GUARD("ORDKEYADD", )
}

void NtxOrder::removeKey(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    try {
        if (makeKey(recno, record, a_, "ORDKEYDEL")) file_->remove(a_.data(), recno);
    }
    NTX_GUARD("ORDKEYDEL", )
}

uint32_t NtxOrder::first() {
    KORVAN_ASSERT_STATE();
    try {
        return file_->first();
    }
    NTX_GUARD("DBGOTOP", 0)
}

uint32_t NtxOrder::last() {
    KORVAN_ASSERT_STATE();
    try {
        return file_->last();
    }
    NTX_GUARD("DBGOBOTTOM", 0)
}

uint32_t NtxOrder::next(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    try {
        // Walking on from the entry last reached needs no key: the common case of a skip.
        file_->lockForRead();
        struct Unlock {
            NtxFile& f;
            ~Unlock() { f.unlock(); }
        } unlock{*file_};
        if (file_->cursorOn(recno)) return file_->nextFromCursor();
        if (!makeKey(recno, record, a_, "DBSKIP")) return 0;
        return file_->next(a_.data(), recno);
    }
    NTX_GUARD("DBSKIP", 0)
}

uint32_t NtxOrder::prev(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    try {
        file_->lockForRead();
        struct Unlock {
            NtxFile& f;
            ~Unlock() { f.unlock(); }
        } unlock{*file_};
        if (file_->cursorOn(recno)) return file_->prevFromCursor();
        if (!makeKey(recno, record, a_, "DBSKIP")) return 0;
        return file_->prev(a_.data(), recno);
    }
    NTX_GUARD("DBSKIP", 0)
}

uint32_t NtxOrder::seek(std::string_view key) {
    KORVAN_ASSERT_STATE();
    try {
        return file_->seek(key);
    }
    NTX_GUARD("DBSEEK", 0)
}

uint32_t NtxOrder::keyNo(uint32_t recno, const char* record) {
    KORVAN_ASSERT_STATE();
    try {
        if (!makeKey(recno, record, a_, "ORDKEYNO")) return 0;
        return file_->keyNo(a_.data(), recno);
    }
    NTX_GUARD("ORDKEYNO", 0)
}

uint32_t NtxOrder::recordAtKeyNo(uint32_t n) {
    try {
        return file_->gotoKeyNo(n);
    }
    NTX_GUARD("ORDKEYGOTO", 0)
}

uint32_t NtxOrder::keyCount() {
    KORVAN_ASSERT_STATE();
    try {
        return file_->keyCount();
    }
    NTX_GUARD("ORDKEYCOUNT", 0)
}

uint32_t NtxOrder::wildSeek(std::string_view pattern, uint32_t afterRecno, const char* afterRecord) {
    try {
        file_->lockForRead();
        struct Unlock {
            NtxFile& f;
            ~Unlock() { f.unlock(); }
        } unlock{*file_};
        if (afterRecno == 0 || afterRecord == nullptr) return file_->wildSeek(pattern, true);
        if (!makeKey(afterRecno, afterRecord, a_, "ORDWILDSEEK")) return 0;
        // Continue after the given entry: position on it, then search on from there.
        if (!file_->contains(a_.data(), afterRecno)) return 0;
        return file_->wildSeek(pattern, false);
    }
    NTX_GUARD("ORDWILDSEEK", 0)
}

void NtxOrder::beginWriting() {
    KORVAN_ASSERT_STATE();
    if (handFilled()) return;
    try {
        file_->markWriting();
    }
    NTX_GUARD("DBWRITE", )
}

void NtxOrder::beforeChange(uint32_t recno, const char* oldRecord, const char* newRecord) {
    KORVAN_ASSERT_STATE();
    if (handFilled() || file_->markedWriting()) return;
    if (oldRecord && keyStays(recno, oldRecord, newRecord)) return;
    beginWriting();
}

// Whether the change keeps the record's key as it is in the order (in or out of it alike). A key
// that cannot be made counts as moving: the order is marked, and the change itself reports it.
bool NtxOrder::keyStays(uint32_t recno, const char* oldRecord, const char* newRecord) {
    if (key_.sameFields(oldRecord, newRecord)) return true;
    const bool had = key_.accepts(oldRecord, recno);
    if (had != key_.accepts(newRecord, recno)) return false;
    if (!had) return true;
    a_.resize(size_t(file_->keyLength()));
    b_.resize(size_t(file_->keyLength()));
    return key_.key(oldRecord, recno, a_.data()) && key_.key(newRecord, recno, b_.data()) && a_ == b_;
}

void NtxOrder::lockForRead() {
    KORVAN_ASSERT_STATE();
    try {
        file_->lockForRead();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::lockForWrite() {
    KORVAN_ASSERT_STATE();
    try {
        file_->lockForWrite();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::unlock() {
    KORVAN_ASSERT_STATE();
    try {
        file_->unlock();
    }
    NTX_GUARD("DBUNLOCK", )
}
void NtxOrder::beginBatch() {
    KORVAN_ASSERT_STATE();
    try {
        file_->beginBatch();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::endBatch() {
    KORVAN_ASSERT_STATE();
    try {
        file_->endBatch();
    }
    NTX_GUARD("DBUNLOCK", )
}
void NtxOrder::flush() {
    KORVAN_ASSERT_STATE();
    try {
        file_->flush();
    }
    NTX_GUARD("DBCOMMIT", )
}
void NtxOrder::committed() {
    KORVAN_ASSERT_STATE();
    file_->committed();
}
bool NtxOrder::revert(bool recordsMoved) {
    KORVAN_ASSERT_STATE();
    try {
        return file_->revertToCommit(recordsMoved);
    }
    NTX_GUARD("DBROLLBACK", false)
}
void NtxOrder::outOfStep() {
    KORVAN_ASSERT_STATE();
    file_->outOfStep();
}

bool ntxWildSeek(Table& table, std::string_view pattern, bool continuing) {
    auto* o = dynamic_cast<NtxOrder*>(table.order(table.currentOrder()));
    if (!o) return false;
    if (table.hasFilter()) {
        // Only the table knows which records its filter hides: walk its visible records.
        if (continuing && !table.eof()) table.skip(1);
        else table.goTop();
        for (; !table.eof(); table.skip(1))
            if (NtxFile::wildMatch(pattern, o->keyOf(table.recNo(), table.record()))) return true;
        return false;
    }
    uint32_t r;
    if (continuing && !table.eof()) r = o->wildSeek(pattern, table.recNo(), table.record());
    else r = o->wildSeek(pattern);
    table.goTo(r == 0 ? table.recCount() + 1 : r);
    return r != 0 && !table.eof();
}

}  // namespace korvan::db
