#pragma once
// The kill loop: a child process changes a table with eight orders (updates, appends, counts through
// a seek, deletion toggles), committing after each change and telling the parent what it committed;
// the parent kills it with SIGKILL at a random moment, opens the table and its orders as the program
// does, and checks that every committed change is there, that each order holds exactly the keys of
// the records, and that the header's count agrees with the file size. Every other round the child
// instead ends itself inside a write of the table file that crosses a page boundary, after a chosen
// number of its pages, as the kernel leaves a write that a kill interrupts (such a moment is too
// short for a random kill to meet often). Used by the table tests (a short run) and by
// bench/crash_bench (a long run).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/table/dbfio.h"
#include "platform/table/ntxorder.h"
#include "platform/table/table.h"
#include "support/killinside.h"
#include "tests/support/opentable.h"

namespace korvan::crashloop {

namespace fs = std::filesystem;

struct Result {
    long kills = 0;
    long committed = 0;               // committed changes the checks looked for
    long lost = 0;                    // committed changes missing after the open
    long inconsistent = 0;            // runs after which the open left orders or counts that disagree
    std::vector<std::string> faults;  // what was wrong, one line per finding (the first few)
};

inline const std::vector<db::FieldSpec>& fields() {
    static const std::vector<db::FieldSpec> f = {
        {"ARTNUM", 'C', 10, 0}, {"ARTBEZ", 'C', 30, 0}, {"LIEF", 'C', 12, 0}, {"LAORT", 'N', 3, 0},
        {"IVSTK", 'N', 10, 2},  {"IZAEH", 'N', 8, 0},   {"CHK", 'C', 12, 0},
    };
    return f;
}

// The key texts of the eight orders; the last one is hand-filled (created empty, never maintained).
inline const std::vector<std::string>& orderKeys() {
    static const std::vector<std::string> k = {
        "ARTNUM", "UPPER(ARTBEZ)", "LIEF+ARTNUM", "STR(LAORT,3)+ARTNUM",
        "IVSTK",  "IZAEH",         "CHK",         "LEFT(ARTBEZ,6)+STR(IVSTK,10,2)",
    };
    return k;
}

inline fs::path tableFile(const fs::path& folder) { return folder / "CRASH.DBF"; }
inline fs::path orderFile(const fs::path& folder, size_t i) {
    return folder / ("CRASH" + std::to_string(i + 1) + ".NTX");
}

// Opens the table and its orders as the program does; nullptr (with why) when that fails.
inline std::unique_ptr<db::Table> openAll(const fs::path& folder, db::Share share, std::string& why) {
    bool refused = false;
    std::unique_ptr<db::Table> t;
    try {
        t = db::OpenForTests::open(tableFile(folder), share, false, "CRASH", refused);
        if (!t) {
            why = refused ? "table refused" : "table not opened";
            return nullptr;
        }
        for (size_t i = 0; i < orderKeys().size(); ++i) {
            auto o = db::NtxOrder::open(*t, orderFile(folder, i));
            if (!o) {
                why = "order " + std::to_string(i + 1) + " not opened";
                return nullptr;
            }
            t->addOrder(std::move(o));
        }
    } catch (const BreakException& e) {
        why = "open broke off: " + e.record().description;
        return nullptr;
    }
    return t;
}

// What the loop works on: the table's layout, its orders, the fields the changes write, and the
// open the program makes (the table with every order attached; closed when the pointer goes).
struct OrderDef {
    std::string file;  // base name in the folder, ".NTX" added
    std::string key;
    bool unique = false;
    bool handFilled = false;
};
struct Layout {
    std::string table;
    std::vector<db::FieldSpec> fields;
    std::vector<OrderDef> orders;
    std::string artnum, artbez, lief, laort, ivstk, izaeh, token;  // field names
    std::function<std::shared_ptr<db::Table>(const fs::path&, db::Share, std::string&)> open;
};

inline const Layout& plainLayout() {
    static const Layout l = [] {
        Layout x;
        x.table = "CRASH.DBF";
        x.fields = fields();
        for (size_t i = 0; i < orderKeys().size(); ++i)
            x.orders.push_back({"CRASH" + std::to_string(i + 1), orderKeys()[i], false, i + 1 == orderKeys().size()});
        x.artnum = "ARTNUM", x.artbez = "ARTBEZ", x.lief = "LIEF", x.laort = "LAORT";
        x.ivstk = "IVSTK", x.izaeh = "IZAEH", x.token = "CHK";
        x.open = [](const fs::path& folder, db::Share share, std::string& why) -> std::shared_ptr<db::Table> {
            return openAll(folder, share, why);
        };
        return x;
    }();
    return l;
}

// The field numbers of a layout in an open table.
struct Fields {
    int artnum, artbez, lief, laort, ivstk, izaeh, token;
    Fields(db::Table& t, const Layout& l)
        : artnum(t.fieldPos(l.artnum)),
          artbez(t.fieldPos(l.artbez)),
          lief(t.fieldPos(l.lief)),
          laort(t.fieldPos(l.laort)),
          ivstk(t.fieldPos(l.ivstk)),
          izaeh(t.fieldPos(l.izaeh)),
          token(t.fieldPos(l.token)) {}
};

inline void fill(db::Table& t, const Fields& f, std::mt19937& rng, uint32_t token) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Artikel %05u Sorte %02u", unsigned(rng() % 100000), unsigned(rng() % 97));
    t.putText(f.artbez, buf);
    std::snprintf(buf, sizeof buf, "%s %03u", rng() % 2 ? "Meier" : "Zott", unsigned(rng() % 300));
    t.putText(f.lief, buf);
    t.putNum(f.ivstk, double(rng() % 100000) / 100.0);
    std::snprintf(buf, sizeof buf, "c%u", token);
    t.putText(f.token, buf);
}

// A fresh table of `records` records with its orders.
inline bool makeFixture(const fs::path& folder, uint32_t records, uint64_t seed, const Layout& l = plainLayout()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove(e.path(), ec);
    if (!db::Table::create(folder / l.table, l.fields)) return false;
    bool refused = false;
    auto t = db::OpenForTests::open(folder / l.table, db::Share::Exclusive, false, "IV", refused);
    if (!t) return false;
    const Fields f(*t, l);
    std::mt19937 rng{uint32_t(seed)};
    char buf[16];
    for (uint32_t i = 1; i <= records; ++i) {
        t->appendBlank();
        std::snprintf(buf, sizeof buf, "%08u", (i * 7919u) % 1000003u);
        t->putText(f.artnum, buf);
        t->putNum(f.laort, double(i % 9));
        fill(*t, f, rng, i);
    }
    t->commit();
    std::vector<db::NtxOrderSpec> specs;
    for (const auto& o : l.orders) specs.push_back({folder / (o.file + ".NTX"), o.key, "", o.unique, o.handFilled});
    for (auto& o : db::NtxOrder::createAll(*t, specs))
        if (!o) return false;
    return true;
}

// Where two record images first differ and where they last do, for a finding's text.
inline std::string differs(const std::string& a, const std::string& b) {
    size_t first = 0, last = std::min(a.size(), b.size());
    while (first < last && a[first] == b[first]) ++first;
    while (last > first && a[last - 1] == b[last - 1]) --last;
    return " (bytes " + std::to_string(first) + " to " + std::to_string(last) + " differ)";
}

namespace detail {

// The descriptor of an open file of this process (-1 when none is).
inline int descriptorOf(const fs::path& file) {
    std::error_code ec;
    const fs::path want = fs::canonical(file, ec);
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2) == want) return std::atoi(e.path().filename().c_str());
    }
    return -1;
}

// What the child tells: 'P' a change is about to be committed (the record's new image), 'C' it was.
struct Message {
    char kind;
    uint32_t recno;
    char image[1024];  // the record image (records are shorter)
};

// cutAt > 0: the child ends itself inside the cutAt-th write of the table file that crosses a page
// boundary (testsupport::PageCut).
[[noreturn]] inline void childWork(const fs::path& folder, db::Share share, uint64_t seed, int pipeOut, const Layout& l,
                                   long cutAt = 0, uint64_t cutPick = 0) {
    ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
    std::mt19937 rng{uint32_t(seed)};
    std::string why;
    std::shared_ptr<db::Table> t;
    try {
        t = l.open(folder, share, why);
    } catch (...) {
    }
    if (!t) ::_exit(3);
    if (cutAt > 0) {
        const int fd = descriptorOf(folder / l.table);
        if (fd < 0) ::_exit(9);
        testsupport::PageCut::arm(cutAt, cutPick, fd);
    }
    const Fields f(*t, l);
    const bool shared = share == db::Share::Shared;
    const size_t len = size_t(t->recordLength());
    if (len > sizeof(Message::image)) ::_exit(7);
    auto tell = [&](char kind, uint32_t recno) {
        Message m{};
        m.kind = kind;
        m.recno = recno;
        std::memcpy(m.image, t->record(), std::min(len, sizeof m.image));
        if (::write(pipeOut, &m, sizeof m) != ssize_t(sizeof m)) ::_exit(4);
    };
    try {
        for (uint32_t token = uint32_t(seed % 1000) * 1000000u;; ++token) {
            const uint32_t count = t->recCount();
            const unsigned op = rng() % 10;
            if (op < 2) {  // append
                t->appendBlank();
                char buf[16];
                std::snprintf(buf, sizeof buf, "%08u", unsigned(rng() % 100000000u));
                t->putText(f.artnum, buf);
                t->putNum(f.laort, double(rng() % 9));
                fill(*t, f, rng, token);
            } else {
                uint32_t r = 1 + rng() % count;
                if (op < 4) {  // a count: seek the article, add to its counted quantity
                    t->goTo(r);
                    const std::string art(t->raw(f.artnum));
                    t->setOrder(1);
                    if (!t->seek(art)) ::_exit(5);
                    t->setOrder(0);
                    r = t->recNo();
                    if (shared && !t->lockRecord(r)) continue;
                    t->putNum(f.izaeh, t->num(f.izaeh) + 1);
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "c%u", token);
                    t->putText(f.token, buf);
                } else {
                    t->goTo(r);
                    if (shared && !t->lockRecord(r)) continue;
                    if (op < 8) {
                        fill(*t, f, rng, token);
                    } else {
                        if (t->deleted()) t->recall();
                        else t->deleteRecord();
                        char buf[16];
                        std::snprintf(buf, sizeof buf, "c%u", token);
                        t->putText(f.token, buf);
                    }
                }
            }
            const uint32_t recno = t->recNo();
            tell('P', recno);
            t->commit();
            tell('C', recno);
            if (shared) t->unlockAll();
        }
    } catch (...) {
        ::_exit(6);
    }
}

}  // namespace detail

// Runs `kills` rounds on the fixture in folder (made anew first).
inline Result run(const fs::path& folder, long kills, db::Share share, uint64_t seed, uint32_t records = 3000,
                  int maxDelayMs = 60, const Layout& l = plainLayout()) {
    Result res;
    auto fault = [&](const std::string& s) {
        if (res.faults.size() < 20) res.faults.push_back(s);
    };
    if (!makeFixture(folder, records, seed, l)) {
        fault("fixture not made");
        res.inconsistent = 1;
        return res;
    }
    std::mt19937_64 rng(seed);
    // The records as the parent last saw them, after its own check.
    std::vector<std::string> known;
    {
        std::string why;
        ScopedErrorHandler quiet(
            [](ErrorRecord& e) { return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut(); });
        auto t = l.open(folder, share, why);
        if (!t) {
            fault(why);
            res.inconsistent = 1;
            return res;
        }
        for (uint32_t r = 1; r <= t->recCount(); ++r) {
            t->goTo(r);
            known.emplace_back(t->record(), size_t(t->recordLength()));
        }
    }
    const std::string blank(known.empty() ? 0 : known[0].size(), ' ');

    for (long round = 0; round < kills; ++round) {
        int fds[2];
        if (::pipe(fds) != 0) break;
        std::fflush(nullptr);
        // Odd rounds end inside a write (after the 1st to 4th crossing one), even ones at random.
        const bool cut = round % 2 == 1;
        const long cutAt = cut ? long(1 + rng() % 4) : 0;
        const uint64_t cutPick = cut ? rng() : 0;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            detail::childWork(folder, share, seed * 1000003u + uint64_t(round), fds[1], l, cutAt, cutPick);
        }
        ::close(fds[1]);
        // Let the child work for a random while, reading what it tells, then kill it.
        std::map<uint32_t, std::string> committed;
        uint32_t pendingRec = 0;
        std::string pendingImage;
        const size_t len = blank.size();
        auto take = [&](const detail::Message& m) {
            if (m.kind == 'P') {
                pendingRec = m.recno;
                pendingImage.assign(m.image, len);
            } else {
                committed[m.recno].assign(m.image, len);
                ++res.committed;
                pendingRec = 0;
            }
        };
        std::string inbox;
        auto drain = [&](int timeoutMs) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            char buf[8192];
            const ssize_t got = ::read(fds[0], buf, sizeof buf);
            if (got <= 0) return false;
            inbox.append(buf, size_t(got));
            while (inbox.size() >= sizeof(detail::Message)) {
                detail::Message m;
                std::memcpy(&m, inbox.data(), sizeof m);
                inbox.erase(0, sizeof m);
                take(m);
            }
            return true;
        };
        // A round that ends inside a write waits for that (ten seconds at most, then a kill).
        const auto until = std::chrono::steady_clock::now() +
                           (cut ? std::chrono::microseconds(10000000)
                                : std::chrono::microseconds(rng() % uint64_t(maxDelayMs * 1000 + 1)));
        int status = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < until) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (!drain(int(std::max<long>(0, left.count()))) && ::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        while (drain(0)) {
        }
        ::close(fds[0]);
        ++res.kills;
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            fault("round " + std::to_string(round) + ": the child ended by itself (status " + std::to_string(status) +
                  ")");
            ++res.inconsistent;
        }

        // The next open, as the program makes it.
        std::string why;
        bool bad = false;
        ScopedErrorHandler quiet(
            [](ErrorRecord& e) { return e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut(); });
        auto t = l.open(folder, share, why);
        if (!t) {
            fault("round " + std::to_string(round) + ": " + why);
            ++res.inconsistent;
            break;  // nothing more can be checked on files the program cannot open
        }
        try {
            const uint32_t count = t->recCount();
            // Committed changes (and the record the child was committing, either way).
            for (const auto& [recno, image] : committed) {
                if (recno > count) {
                    ++res.lost;
                    fault("round " + std::to_string(round) + ": committed record " + std::to_string(recno) +
                          " missing");
                    continue;
                }
                t->goTo(recno);
                std::string now(t->record(), len);
                if (now != image && !(recno == pendingRec && now == pendingImage)) {
                    ++res.lost;
                    fault("round " + std::to_string(round) + ": committed change of record " + std::to_string(recno) +
                          " lost" + differs(now, image));
                }
            }
            for (uint32_t r = 1; r <= std::min<uint32_t>(count, uint32_t(known.size())); ++r) {
                if (committed.count(r)) continue;
                t->goTo(r);
                std::string now(t->record(), len);
                if (now != known[r - 1] && !(r == pendingRec && now == pendingImage)) {
                    ++res.lost;
                    fault("round " + std::to_string(round) + ": untouched record " + std::to_string(r) + " changed" +
                          differs(now, known[r - 1]) +
                          (r == pendingRec ? " while being changed" + differs(now, pendingImage) : ""));
                }
            }
            if (count < known.size()) {
                res.lost += long(known.size() - count);
                fault("round " + std::to_string(round) + ": records vanished");
            }
            std::vector<std::string> images(count + 1);
            for (uint32_t r = 1; r <= count; ++r) {
                t->goTo(r);
                images[r].assign(t->record(), len);
                if (r > known.size() && !committed.count(r) && images[r] != blank &&
                    !(r == pendingRec && images[r] == pendingImage)) {
                    bad = true;
                    fault("round " + std::to_string(round) + ": record " + std::to_string(r) +
                          " appeared from nowhere");
                }
            }
            // The header's count agrees with the file size.
            t->commit();
            {
                std::FILE* f = std::fopen((folder / l.table).c_str(), "rb");
                unsigned char h[12]{};
                if (!f || std::fread(h, 1, 12, f) != 12) bad = true;
                if (f) std::fclose(f);
                const uint32_t headerCount = uint32_t(h[4] | (h[5] << 8) | (h[6] << 16) | (uint32_t(h[7]) << 24));
                const uint64_t size = fs::file_size(folder / l.table);
                const uint64_t bySize = (size - uint64_t(t->headerLength())) / uint64_t(t->recordLength());
                if (headerCount != count || bySize != count) {
                    bad = true;
                    fault("round " + std::to_string(round) + ": header counts " + std::to_string(headerCount) +
                          ", file holds " + std::to_string(bySize) + ", open sees " + std::to_string(count));
                }
            }
            // Every order holds exactly the keys of the records. A unique order holds one entry per
            // value, each the key of its record (a maintained unique order may lack a value another
            // record still holds); a hand-filled one is only checked for a sound tree.
            for (int n = 1; n <= t->orderCount(); ++n) {
                auto* o = dynamic_cast<db::NtxOrder*>(t->order(n));
                std::vector<std::pair<std::string, uint32_t>> want;
                for (uint32_t r = 1; r <= count; ++r) want.emplace_back(o->keyOf(r, images[r].data()), r);
                o->lockForRead();
                const std::string shape = o->file().check();
                auto have = o->file().dump();
                o->unlock();
                std::sort(want.begin(), want.end());
                std::sort(have.begin(), have.end());
                bool agrees = want == have;
                if (o->handFilled()) {
                    agrees = true;
                } else if (o->unique()) {
                    agrees = std::includes(want.begin(), want.end(), have.begin(), have.end());
                    for (size_t i = 1; i < have.size(); ++i)
                        if (have[i].first == have[i - 1].first) agrees = false;
                }
                if (!shape.empty() || !agrees) {
                    bad = true;
                    fault("round " + std::to_string(round) + ": order " + std::to_string(n) + " disagrees" +
                          (shape.empty() ? "" : " (" + shape + ")") + ": " + std::to_string(have.size()) +
                          " keys for " + std::to_string(want.size()) + " records");
                }
            }
            known.assign(images.begin() + 1, images.end());
        } catch (const BreakException& e) {
            bad = true;
            fault("round " + std::to_string(round) + ": check broke off: " + e.record().description);
        }
        if (bad) ++res.inconsistent;
    }
    return res;
}

}  // namespace korvan::crashloop
