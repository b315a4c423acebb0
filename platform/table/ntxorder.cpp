#include "platform/table/ntxorder.h"

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/codepage.h"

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

void raiseNtx(const NtxError& e, const char* operation) {
    ErrorRecord r;
    r.subSystem = "DBFNTX";
    r.operation = operation;
    r.description = e.what();
    r.fileName = e.fileName();
    r.osCode = e.osCode();
    r.canDefault = true;
    switch (e.kind()) {
        case NtxError::Kind::Io: r.genCode = gen::Open; r.subCode = 1001; break;
        case NtxError::Kind::InUse: r.genCode = gen::Open; r.subCode = 1001; r.osCode = 32; break;
        case NtxError::Kind::KeyLength: r.genCode = gen::Corruption; r.subCode = 1012; break;
        default: r.genCode = gen::Corruption; r.subCode = 1012; break;
    }
    raiseError(std::move(r));
}

void raiseKey(ErrorRecord r, const fsys::path& file, const char* operation) {
    r.subSystem = "DBFNTX";
    r.fileName = file.string();
    if (r.operation.empty()) r.operation = operation;
    r.canDefault = true;
    raiseError(std::move(r));
}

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
    bool failed = false;
    ErrorRecord keyError;
    uint32_t keyErrorRecno = 0;  // the first record whose key failed (0: none)
    std::exception_ptr thrown;

    BuildJob() = default;
    BuildJob(const BuildJob&) = delete;
    BuildJob& operator=(const BuildJob&) = delete;
    ~BuildJob() {
        if (spiller.joinable()) spiller.join();
    }
    // Waits for the run being written aside; its failure is thrown here.
    void waitForSpill() {
        if (spiller.joinable()) spiller.join();
        if (spillFailed) std::rethrow_exception(std::exchange(spillFailed, nullptr));
    }
    // Starts writing aside the full list (after the one before it is written).
    void spill(NtxKeyList* full) {
        waitForSpill();
        if (!runs) {
            const std::filesystem::path folder = def.file.parent_path();
            runs = std::make_unique<NtxRuns>(full->keyLength(), folder.empty() ? "." : folder.string());
        }
        spiller = std::thread([this, full] {
            try {
                full->dropSkipped();
                runs->spill(*full, def.unique);
            } catch (...) {
                spillFailed = std::current_exception();
            }
        });
    }
};

}  // namespace

std::vector<OrderPtr> NtxOrder::createAll(Table& table, const std::vector<NtxOrderSpec>& defs,
                                          const NtxProgress& progress, size_t runBytes) {
    std::vector<OrderPtr> result(defs.size());
    std::vector<BuildJob> jobs(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        BuildJob& j = jobs[i];
        j.def = defs[i];
        j.def.file = withExtension(j.def.file);
        if (!j.key.compile(j.def.keyText, j.def.forText, table)) {
            j.failed = true;
            raiseKey(j.key.error(), j.def.file, "INDEX");
            continue;
        }
        j.lists[0] = std::make_unique<NtxKeyList>(j.key.length());
    }

    // One pass over the records. The records are cut into blocks; each of a few threads reads the
    // next block not taken yet and computes the keys of all orders from it, each key into its place
    // in the run's list, so that the lists hold the keys in record order however the blocks were
    // shared out. A run is a fixed number of blocks; once its last block is done, its lists are
    // written aside while the blocks of the next run go into the other lists. The caller's thread
    // meanwhile gives the progress of the records done: a progress that paints does not hold up
    // the reading.
    std::vector<size_t> maintained;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!jobs[i].failed && !jobs[i].def.handFilled) maintained.push_back(i);
    if (!maintained.empty()) {
        const uint32_t count = table.recCount();
        // The keys of runRecords records of all orders fit into runBytes: a key costs its bytes and
        // record number in two lists (one filled, one written aside) and 24 bytes in the sort.
        size_t perRecord = 0;
        for (size_t i : maintained) perRecord += 2 * (size_t(jobs[i].key.length()) + 4) + 24;
        const uint32_t runRecords = uint32_t(std::clamp<size_t>(runBytes / perRecord, 64, UINT32_MAX));
        const size_t len = size_t(table.recordLength());
        const uint32_t blockRecords = std::min(runRecords, uint32_t(std::max<size_t>(256, (1u << 20) / len)));
        const uint32_t blocks = count == 0 ? 0 : uint32_t((uint64_t(count) + blockRecords - 1) / blockRecords);
        const uint32_t runBlocks = std::max<uint32_t>(1, (runRecords + blockRecords - 1) / blockRecords);
        const uint32_t runCount = blocks == 0 ? 1 : (blocks + runBlocks - 1) / runBlocks;
        auto runSize = [&](uint32_t k) -> size_t {
            const uint64_t from = uint64_t(k) * runBlocks * blockRecords;
            return size_t(std::min<uint64_t>(count, from + uint64_t(runBlocks) * blockRecords) - std::min<uint64_t>(count, from));
        };
        for (size_t i : maintained) jobs[i].lists[0]->resizeForFill(runSize(0));
        // Keys computed through the evaluator or with a condition keep a state of their own while
        // computing: each thread has its own copy of those.
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        const uint32_t threadCount = std::max<uint32_t>(1, std::min<uint32_t>({hw, 8u, std::max<uint32_t>(1, blocks)}));
        std::vector<std::vector<KeyExpr>> ownKeys(threadCount);
        for (auto& own : ownKeys) {
            own.resize(jobs.size());
            for (size_t i : maintained)
                if (!jobs[i].key.direct() || jobs[i].key.hasCondition())
                    own[i].compile(jobs[i].def.keyText, jobs[i].def.forText, table);
        }
        std::mutex mutex;
        std::condition_variable opened, ended;
        uint32_t nextBlock = 0;
        uint32_t openRun = 0;          // blocks of the runs up to here may be filled
        std::vector<uint32_t> runDone(runCount, 0);
        std::vector<char> blockDone(blocks, 0);
        uint32_t donePrefix = 0;       // the blocks before this one are done
        uint32_t readTo = 0;           // the records up to here are done
        uint32_t running = threadCount;
        bool finished = false;         // the threads have ended
        bool stop = false;             // a read failed or the caller broke out: the threads end
        uint32_t failedFirst = 0;      // the first block whose read failed, for the caller to raise
        uint32_t failedCount = 0;
        // Called by the thread that did the last block of run k - 1: its lists are written aside
        // and the other lists made ready for run k.
        auto openNextRun = [&](uint32_t k) {
            for (size_t i : maintained) {
                BuildJob& j = jobs[i];
                try {
                    NtxKeyList* full = j.lists[(k - 1) % 2].get();
                    j.spill(full);
                    auto& next = j.lists[k % 2];
                    if (!next) next = std::make_unique<NtxKeyList>(j.key.length());
                    next->resizeForFill(runSize(k));
                } catch (...) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!j.thrown) j.thrown = std::current_exception();
                }
            }
        };
        const auto readRecords = table.recordFileReader();
        auto worker = [&](uint32_t t) {
            NtxMemory buf(size_t(blockRecords) * len);
            std::vector<KeyExpr>& own = ownKeys[t];
            for (;;) {
                uint32_t b, k;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (stop || nextBlock >= blocks) break;
                    b = nextBlock++;
                    k = b / runBlocks;
                    opened.wait(lock, [&] { return openRun >= k || stop; });
                    if (stop) break;
                }
                const uint32_t first = 1 + b * blockRecords;
                const uint32_t want = std::min(blockRecords, count - first + 1);
                const long got = readRecords(first, want, buf.data());
                if (got < 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (failedCount == 0 || first < failedFirst) {
                        failedFirst = first;
                        failedCount = want;
                    }
                    stop = true;
                    opened.notify_all();
                    break;
                }
                const uint32_t n = uint32_t(got);
                const size_t base = size_t(b - k * runBlocks) * blockRecords;
                for (size_t i : maintained) {
                    BuildJob& j = jobs[i];
                    KeyExpr& key = own[i].length() ? own[i] : j.key;
                    NtxKeyList& list = *j.lists[k % 2];
                    uint32_t r = 0;
                    try {
                        for (; r < n; ++r) {
                            const char* rec = buf.data() + size_t(r) * len;
                            const uint32_t recno = first + r;
                            if (key.hasCondition() && !key.accepts(rec, recno)) {
                                list.skipSlot(base + r);
                                continue;
                            }
                            if (!key.key(rec, recno, list.slotAt(base + r, recno))) {
                                std::lock_guard<std::mutex> lock(mutex);
                                if (j.keyErrorRecno == 0 || recno < j.keyErrorRecno) {
                                    j.keyError = key.error();
                                    j.keyErrorRecno = recno;
                                }
                            }
                        }
                    } catch (...) {
                        std::lock_guard<std::mutex> lock(mutex);
                        if (!j.thrown) j.thrown = std::current_exception();
                    }
                    // Records the file no longer holds have no keys.
                    for (; r < want; ++r) list.skipSlot(base + r);
                }
                bool last;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    blockDone[b] = 1;
                    while (donePrefix < blocks && blockDone[donePrefix]) ++donePrefix;
                    readTo = std::min<uint32_t>(count, donePrefix * blockRecords);
                    last = ++runDone[k] == std::min(runBlocks, blocks - k * runBlocks) && k + 1 < runCount;
                }
                if (last) {
                    openNextRun(k + 1);
                    std::lock_guard<std::mutex> lock(mutex);
                    openRun = k + 1;
                    opened.notify_all();
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0) {
                finished = true;
                ended.notify_all();
            }
        };
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < threadCount; ++t) threads.emplace_back(worker, t);
        // The progress callback and the table may break out (an error, a cancel): the threads are
        // stopped and joined before that goes on.
        std::exception_ptr broke;
        try {
            for (uint32_t shown = 0;;) {
                uint32_t to;
                bool done;
                {
                    // Woken when the threads end, and looking in between: the records done
                    // meanwhile are given in one go.
                    std::unique_lock<std::mutex> lock(mutex);
                    ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished; });
                    to = readTo;
                    done = finished;
                }
                if (to == shown) {
                    if (done) break;
                    continue;
                }
                if (progress)
                    for (uint32_t recno = shown + 1; recno <= to; ++recno)
                        for (size_t i : maintained) progress(i, recno, count);
                shown = to;
            }
        } catch (...) {
            broke = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        opened.notify_all();
        for (auto& t : threads) t.join();
        if (!broke && failedCount) {
            // The read that failed on a thread is made again here, where its error is raised; the
            // pass ends there either way.
            try {
                NtxMemory scratch(size_t(failedCount) * len);
                table.readRecords(failedFirst, failedCount, scratch.data());
            } catch (...) {
                broke = std::current_exception();
            }
        }
        const uint32_t lastRun = std::min(openRun, runCount - 1);
        for (size_t i : maintained) {
            BuildJob& j = jobs[i];
            try {
                j.waitForSpill();
            } catch (...) {
                if (!j.thrown) j.thrown = std::current_exception();
            }
            j.keys = std::move(j.lists[lastRun % 2]);
            j.lists[0].reset();
            j.lists[1].reset();
            if (j.keys) j.keys->dropSkipped();
        }
        if (broke) std::rethrow_exception(broke);
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!jobs[i].keys && !jobs[i].failed) jobs[i].keys = std::move(jobs[i].lists[0]);
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].thrown) std::rethrow_exception(jobs[i].thrown);
        if (jobs[i].keyErrorRecno != 0) {
            jobs[i].failed = true;
            raiseKey(jobs[i].keyError, jobs[i].def.file, "INDEX");
        }
    }

    // Sort and write the files side by side.
    const NtxFile::Mode mode = table.shared() ? NtxFile::Mode::Shared : NtxFile::Mode::Exclusive;
    auto build = [&](BuildJob& j) {
        try {
            NtxInfo info;
            info.keyText = j.def.keyText;
            info.forText = j.def.forText;
            info.keyLength = j.key.length();
            info.keyDecimals = j.key.decimals();
            info.unique = j.def.unique;
            info.custom = j.def.handFilled;
            j.file = NtxFile::build(j.def.file.string(), info, *j.keys, mode, j.runs.get());
        } catch (...) {
            j.thrown = std::current_exception();
        }
        j.keys.reset();
        j.runs.reset();
    };
    {
        std::vector<std::thread> threads;
        BuildJob* firstJob = nullptr;
        for (auto& j : jobs) {
            if (j.failed) continue;
            if (!firstJob)
                firstJob = &j;
            else
                threads.emplace_back(build, std::ref(j));
        }
        if (firstJob) build(*firstJob);
        for (auto& t : threads) t.join();
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        BuildJob& j = jobs[i];
        if (j.failed) continue;
        if (j.thrown) {
            try {
                std::rethrow_exception(j.thrown);
            } catch (const NtxError& e) {
                raiseNtx(e, "INDEX");
                continue;
            }
        }
        table.noteOrderRebuilt(j.def.file);  // built from the records just now: nothing to recover
        std::unique_ptr<NtxOrder> o(new NtxOrder());
        o->file_ = std::move(j.file);
        o->key_ = std::move(j.key);
        o->name_ = upperStem(j.def.file);
        result[i] = std::move(o);
    }
    return result;
}

OrderPtr NtxOrder::create(Table& table, const NtxOrderSpec& def, const NtxProgress& progress) {
    auto all = createAll(table, {def}, progress);
    return std::move(all[0]);
}

OrderPtr NtxOrder::open(Table& table, const fsys::path& fileIn) {
    const fsys::path file = withExtension(fileIn);
    std::unique_ptr<NtxOrder> o(new NtxOrder());
    try {
        o->file_ = NtxFile::open(file.string(), table.shared() ? NtxFile::Mode::Shared : NtxFile::Mode::Exclusive);
    } catch (const NtxError& e) {
        raiseNtx(e, "DBSETINDEX");
        return nullptr;
    }
    const NtxInfo& info = o->file_->info();
    if (!o->key_.compile(info.keyText, info.forText, table)) {
        raiseKey(o->key_.error(), file, "DBSETINDEX");
        return nullptr;
    }
    if (o->key_.length() != info.keyLength) {
        raiseNtx(NtxError(NtxError::Kind::KeyLength, file.string(),
                          narrowUtf8(u8"Schlüssellänge der Indexdatei ") + file.string() + " (" + std::to_string(info.keyLength) +
                              narrowUtf8(u8") passt nicht zum Schlüsselausdruck (") + std::to_string(o->key_.length()) + ")"),
                 "DBSETINDEX");
        return nullptr;
    }
    o->name_ = upperStem(file);
    if (o->file_->leftByCrash() || table.ordersSuspect(file)) return recover(table, std::move(o), file);
    return o;
}

// The file was left by a writer that never closed it, or the table found records its header did not
// count: the pages may disagree with the records. A maintained order is built anew from the records;
// a hand-filled one cannot be, so it is kept when its tree is sound. Both need the table to
// ourselves; while another station uses it, the open is refused as "in use" and nothing is changed.
OrderPtr NtxOrder::recover(Table& table, std::unique_ptr<NtxOrder> o, const fsys::path& file) {
    const std::string name = file.string();
    if (table.readOnly() || o->file_->readOnly()) {
        raiseNtx(NtxError(NtxError::Kind::Damaged, name,
                          "Indexdatei " + name + narrowUtf8(u8" passt nach einem Abbruch nicht sicher zur Datei und kann "
                          u8"schreibgeschützt nicht neu aufgebaut werden")),
                 "DBSETINDEX");
        return nullptr;
    }
    if (!table.acquireSole()) {
        raiseNtx(NtxError(NtxError::Kind::InUse, name,
                          "Indexdatei wird von einem anderen Programm benutzt: " + name), "DBSETINDEX");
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
                raiseNtx(NtxError(NtxError::Kind::Damaged, name, narrowUtf8(u8"Indexdatei beschädigt: ") + name + ": " + why),
                         "DBSETINDEX");
                return nullptr;
            }
            o->file_->clearLeftMarks();
        } catch (const NtxError& e) {
            raiseNtx(e, "DBSETINDEX");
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
    OrderPtr built = create(table, spec);
    if (built) table.noteOrderRebuilt(file);
    return built;
}

bool NtxOrder::makeKey(uint32_t recno, const char* record, std::string& out, const char* operation) {
    out.resize(size_t(file_->keyLength()));
    if (key_.key(record, recno, out.data())) return true;
    raiseKey(key_.error(), file_->path(), operation);
    return false;
}

std::string NtxOrder::keyOf(uint32_t recno, const char* record) {
    std::string k;
    makeKey(recno, record, k, "ORDKEYVAL");
    return k;
}

std::string NtxOrder::seekKey(const Value& v) const {
    return ntxSeekKey(v, key_.type(), file_->keyLength(), file_->info().keyDecimals);
}

// The calls below turn a file error into a raised error; when the handler lets the program go on,
// the order answers "nothing" (record 0).
#define NTX_GUARD(op, fallback)    \
    catch (const NtxError& e) {    \
        raiseNtx(e, op);           \
        return fallback;           \
    }

void NtxOrder::recordAppended(uint32_t recno, const char* record) {
    if (handFilled()) return;
    try {
        if (!key_.accepts(record, recno)) return;
        if (makeKey(recno, record, a_, "DBAPPEND")) file_->insert(a_.data(), recno);
    }
    NTX_GUARD("DBAPPEND", )
}

void NtxOrder::recordChanged(uint32_t recno, const char* oldRecord, const char* newRecord) {
    if (handFilled()) return;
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
    try {
        if (makeKey(recno, record, a_, "ORDKEYDEL")) file_->remove(a_.data(), recno);
    }
    NTX_GUARD("ORDKEYDEL", )
}

uint32_t NtxOrder::first() {
    try {
        return file_->first();
    }
    NTX_GUARD("DBGOTOP", 0)
}

uint32_t NtxOrder::last() {
    try {
        return file_->last();
    }
    NTX_GUARD("DBGOBOTTOM", 0)
}

uint32_t NtxOrder::next(uint32_t recno, const char* record) {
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
    try {
        return file_->seek(key);
    }
    NTX_GUARD("DBSEEK", 0)
}

uint32_t NtxOrder::keyNo(uint32_t recno, const char* record) {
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
    if (handFilled()) return;
    try {
        file_->markWriting();
    }
    NTX_GUARD("DBWRITE", )
}

void NtxOrder::beforeChange(uint32_t recno, const char* oldRecord, const char* newRecord) {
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
    try {
        file_->lockForRead();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::lockForWrite() {
    try {
        file_->lockForWrite();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::unlock() {
    try {
        file_->unlock();
    }
    NTX_GUARD("DBUNLOCK", )
}
void NtxOrder::beginBatch() {
    try {
        file_->beginBatch();
    }
    NTX_GUARD("DBRLOCK", )
}
void NtxOrder::endBatch() {
    try {
        file_->endBatch();
    }
    NTX_GUARD("DBUNLOCK", )
}
void NtxOrder::flush() {
    try {
        file_->flush();
    }
    NTX_GUARD("DBCOMMIT", )
}

bool ntxWildSeek(Table& table, std::string_view pattern, bool continuing) {
    auto* o = dynamic_cast<NtxOrder*>(table.order(table.currentOrder()));
    if (!o) return false;
    if (table.hasFilter()) {
        // Only the table knows which records its filter hides: walk its visible records.
        if (continuing && !table.eof())
            table.skip(1);
        else
            table.goTop();
        for (; !table.eof(); table.skip(1))
            if (NtxFile::wildMatch(pattern, o->keyOf(table.recNo(), table.record()))) return true;
        return false;
    }
    uint32_t r;
    if (continuing && !table.eof())
        r = o->wildSeek(pattern, table.recNo(), table.record());
    else
        r = o->wildSeek(pattern);
    table.goTo(r == 0 ? table.recCount() + 1 : r);
    return r != 0 && !table.eof();
}

}  // namespace korvan::db
