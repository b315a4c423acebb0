#include "domain/steps/matrix.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "domain/common/interruptedsteps.h"
#include "domain/steps/start.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/stephook.h"
#include "platform/table/workarea.h"
#include "support/filebytes.h"
#include "support/fusemount.h"
#include "support/leaseholder.h"
#include "support/powercut.h"
#include "support/shopusers.h"

namespace korvan::domain::steps::testing {

using testsupport::PowerCut;

std::string textOf(const CellId& c) {
    return c.step + "/" + std::to_string(c.act) + "/" + c.change + (c.param >= 0 ? ":" + std::to_string(c.param) : "") +
           "/" + (c.startAct > 0 ? std::to_string(c.startAct) : "-") + "/" + (c.cut ? "cut" : "nocut") +
           (c.flagless ? "/flagless" : "");
}

std::optional<CellId> cellOf(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, '/');) parts.push_back(p);
    if (parts.size() == 6 && parts[5] != "flagless") return std::nullopt;
    if ((parts.size() != 5 && parts.size() != 6) || !stepNamed(parts[0])) return std::nullopt;
    CellId c;
    c.step = parts[0];
    c.act = std::atol(parts[1].c_str());
    const size_t colon = parts[2].find(':');
    c.change = parts[2].substr(0, colon);
    if (colon != std::string::npos) c.param = std::atoi(parts[2].c_str() + colon + 1);
    if (!changeNamed(c.change) || c.act < 1) return std::nullopt;
    c.startAct = parts[3] == "-" ? 0 : std::atol(parts[3].c_str());
    if (parts[4] != "cut" && parts[4] != "nocut") return std::nullopt;
    c.cut = parts[4] == "cut";
    c.flagless = parts.size() == 6;
    return c;
}

std::string reportOf(const CellId& id, const CellResult& r, const std::string& drawnBy) {
    std::string out = "cell " + textOf(id) + "\n  " + r.story;
    for (const std::string& f : r.faults) out += "\n  FAULT: " + f;
    out += "\n  replay: bash scripts/step-matrix.sh --cell " + textOf(id) +
           (drawnBy.empty() ? "" : " (drawn by: " + drawnBy + ")") + "\n";
    return out;
}

namespace {

// ---- A child process that tells its parent what it shows, and waits until the parent looked.

struct Channel {
    int out = -1, in = -1;
    void say(char tag, const std::string& body) const {
        std::string m(1, tag);
        const uint32_t n = uint32_t(body.size());
        m.append(reinterpret_cast<const char*>(&n), sizeof n);
        m += body;
        for (size_t done = 0; done < m.size();) {
            const ssize_t w = ::write(out, m.data() + done, m.size() - done);
            if (w <= 0) ::_exit(2);
            done += size_t(w);
        }
    }
    void await() const {
        char c = 0;
        if (::read(in, &c, 1) != 1) ::_exit(3);
    }
};

struct ChildEnd {
    bool killed = false;        // by SIGKILL (the hook's kill)
    bool asked = true;          // it ran as the user asked for
    std::string how = "ended";  // how it ended otherwise
    bool ok() const { return killed || how == "ended"; }
};

bool readExactly(int fd, char* buf, size_t n) {
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

ChildEnd inChild(uid_t user, gid_t group, const std::function<void(const Channel&)>& body,
                 const std::function<void(char, const std::string&)>& heard = {}) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return {false, true, "no pipe"};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        if (user != 0 && (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
                          ::setresuid(user, user, user) != 0))
            ::_exit(testsupport::kCannotBecomeUser);
        ScopedErrorHandler breakOut([](ErrorRecord&) { return ErrorAnswer::breakOut(); });
        body(Channel{up[1], down[0]});
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    for (;;) {
        char head[5];
        if (!readExactly(up[0], head, sizeof head)) break;
        uint32_t n = 0;
        std::memcpy(&n, head + 1, sizeof n);
        std::string text(n, '\0');
        if (!readExactly(up[0], text.data(), n)) break;
        if (heard) heard(head[0], text);
        const char go = 'g';
        if (::write(down[1], &go, 1) != 1) break;
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        end.killed = WTERMSIG(status) == SIGKILL;
        if (!end.killed) end.how = "ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) == testsupport::kCannotBecomeUser && user != 0) {
        end.asked = false;
    } else if (WEXITSTATUS(status) != 0) {
        end.how = "ended with status " + std::to_string(WEXITSTATUS(status));
    }
    return end;
}

// ---- The hooks of the children.

// The step's and the first start's: the power cut's journal (and its kill before an act), and the
// main file made unreadable at the second flushed line of the step's record (the one that begins
// its swap).
struct CellHook {
    static inline fs::path unreadable;
    static inline int lines = 0;
    static int hook(StepAct act, const fs::path& file) {
        if (!unreadable.empty() && act == StepAct::Line && ++lines == 2) ::chmod(unreadable.c_str(), 0);
        return PowerCut::hook(act, file);
    }
};

// The run of a step to its end: every act it makes, one line each.
struct TraceHook {
    static inline fs::path trace, root;
    static int hook(StepAct act, const fs::path& file) {
        const char* kind = act == StepAct::Line     ? "L"
                           : act == StepAct::Rename ? "R"
                           : act == StepAct::Remove ? "D"
                                                    : "F";
        const fs::path n = file.lexically_normal();
        const fs::path rel = n.lexically_relative(root);
        std::ofstream(trace, std::ios::app)
            << kind << ' ' << (rel.empty() || *rel.begin() == ".." ? n : rel).string() << '\n';
        return 0;
    }
};

// ---- A scene's files kept under another name (hard links, the records of steps as copies, which
// the settling writes into) and put back, the folders with their owners and modes.

// Empties a folder; a folder in it that another file system is mounted on stays (emptied).
void emptyFolder(const fs::path& folder) {
    struct stat top {};
    if (::lstat(folder.c_str(), &top) != 0) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != top.st_dev)
            emptyFolder(it->path());
        else fs::remove_all(it->path());
    }
}

struct Kept {
    fs::path folder, kept;
    // Where a file lies for a hard link (a mounted folder's files below its backing folder).
    std::function<fs::path(const fs::path&)> onDisk = [](const fs::path& p) { return p; };
    struct Dir {
        std::string rel;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    std::vector<Dir> dirs;

    void mirror(const fs::path& from, const fs::path& to, bool noteDirs) {
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(from)) {
            const fs::path target = to / e.path().filename();
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (noteDirs)
                    dirs.push_back({e.path().lexically_relative(folder).string(), st.st_uid, st.st_gid, st.st_mode});
                mirror(e.path(), target, noteDirs);
            } else if (aStepRecord(e.path().filename().string())) {
                fs::copy_file(e.path(), target);
                (void)::lchown(target.c_str(), st.st_uid, st.st_gid);
                ::chmod(target.c_str(), st.st_mode & 07777);
            } else {
                fs::create_hard_link(onDisk(e.path()), onDisk(target));
            }
        }
    }
    void keep() {
        fs::remove_all(kept);
        dirs.clear();
        mirror(folder, kept, true);
    }
    void put() {
        std::error_code ec;
        if (!fs::exists(folder, ec)) fs::create_directories(folder);
        emptyFolder(folder);
        mirror(kept, folder, false);
        for (const Dir& d : dirs) {
            const fs::path p = folder / d.rel;
            (void)::lchown(p.c_str(), d.uid, d.gid);
            ::chmod(p.c_str(), d.mode & 07777);
        }
    }
};

void chownAll(const fs::path& root, uid_t user, gid_t group) {
    (void)::lchown(root.c_str(), user, group);
    for (const auto& e : fs::recursive_directory_iterator(root)) (void)::lchown(e.path().c_str(), user, group);
}

std::string oneLine(const Bytes& text) {
    std::string s = narrowUtf8(cp850ToUtf8(text));
    for (char& c : s)
        if (c == '\r' || c == '\n') c = '|';
    return s;
}

// The first block of 4096 bytes where two files of one size differ (0 when their sizes differ).
uint64_t firstDifferingBlock(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 0;
    const auto d = std::mismatch(a.begin(), a.end(), b.begin());
    return d.first == a.end() ? 0 : uint64_t(d.first - a.begin()) / 4096;
}

}  // namespace

struct Matrix::Impl {
    fs::path memory;
    // The shop of the cells, and the shop of the cells whose data and stock folders lie on a file
    // system that refuses rename flags (mounted there once the first such cell runs); cur: the
    // cell's.
    Scene work, flaglessWork;
    Scene* cur = &work;
    std::unique_ptr<testsupport::FuseMount> flaglessData, flaglessLager;
    bool mountTried = false;
    std::string unmounted;  // why it could not be mounted
    fs::path journal, trace;
    std::map<std::pair<Variant, bool>, fs::path> templates;
    struct Done {
        Files files;
        std::vector<std::string> acts;
        std::string mainBefore;
        uint64_t hashedBlock = 0;
        Date day{};
    };
    std::map<std::string, Done> done;
    StartFault* fault = nullptr;
    void (*previousPipe)(int) = nullptr;

    bool flagless() const { return cur == &flaglessWork; }
    fs::path backing(const char* folder) const { return memory / ("flagless-" + std::string(folder)); }

    // Mounts the flagless shop's data and stock folders (once); false where that cannot be done.
    bool mountFlagless() {
        if (!mountTried) {
            mountTried = true;
            flaglessData = std::make_unique<testsupport::FuseMount>(backing("daten"), flaglessWork.data());
            if (flaglessData->mounted())
                flaglessLager = std::make_unique<testsupport::FuseMount>(backing("lager"), flaglessWork.lager());
            const testsupport::FuseMount& failed = flaglessData->mounted() ? *flaglessLager : *flaglessData;
            if (!failed.mounted()) unmounted = failed.why();
        }
        return unmounted.empty();
    }

    // Where a file of the cell's shop lies for a hard link: below the backing folder of a mount.
    fs::path onDisk(const fs::path& p) const {
        if (!flagless()) return p;
        const fs::path n = p.lexically_normal();
        for (const auto& [mount, folder] : {std::pair{flaglessWork.data(), "daten"}, {flaglessWork.lager(), "lager"}}) {
            const fs::path rel = n.lexically_relative(mount.lexically_normal());
            if (rel.empty() || *rel.begin() == "..") continue;
            return rel == "." ? backing(folder) : backing(folder) / rel;
        }
        return p;
    }

    // The shop of the variant, fresh at the cell's root.
    void fresh(Variant v) {
        std::error_code ec;
        fs::current_path(memory);
        const Scene& sc = *cur;
        if (flagless()) emptyFolder(sc.root);
        else fs::remove_all(sc.root, ec);
        auto& t = templates[{v, flagless()}];
        if (t.empty()) {
            // Made at the root (its settings name the folders there), then kept aside.
            makeShop(sc, v);
            db::closeAll();
            fs::current_path(memory);
            t = memory / ("shop-" + std::to_string(int(v)) + (flagless() ? "-flagless" : ""));
            fs::remove_all(t, ec);
            if (flagless()) {
                fs::copy(sc.root, t, fs::copy_options::recursive);
                emptyFolder(sc.root);
            } else {
                fs::rename(sc.root, t);
            }
        }
        fs::copy(t, sc.root, fs::copy_options::recursive);
        // The settings the steps run with (each in a child of this process) are those of this shop,
        // whichever shop was made last.
        (void)quietly([&] { settings::INVWARS(sc.start()); });
    }

    const Done& doneOf(const StepRow& step) {
        Done& d = done[std::string(step.word) + (flagless() ? "/flagless" : "")];
        if (!d.acts.empty() && d.day == today()) return d;
        d = Done{};
        d.day = today();
        fresh(step.variant);
        d.mainBefore = korvan::testing::fileBytes(cur->root / step.main);
        fs::remove(trace);
        const ChildEnd end = inChild(0, 0, [&](const Channel&) {
            fs::current_path(cur->start());
            TraceHook::trace = trace;
            TraceHook::root = cur->root.lexically_normal();
            setStepActHook(TraceHook::hook);
            const bool ok = step.run(*cur);
            setStepActHook(nullptr);
            ::_exit(ok ? 0 : 1);
        });
        EXPECT_TRUE(end.ok()) << step.word << (flagless() ? " (flagless)" : "") << ": the whole step " << end.how;
        d.files = look(cur->root);
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) d.acts.push_back(line);
        d.hashedBlock = firstDifferingBlock(d.mainBefore, korvan::testing::fileBytes(cur->root / step.main));
        return d;
    }

    // The start in the child: the program's start, or the start with the fault asked for. What it
    // shows goes to the parent, which looks at the files before the start goes on.
    void start(const Channel& ch, const StepRow& step) {
        auto show = [&](const Bytes& text, const std::vector<SettledStep>& settled) {
            std::string body = text;
            body += '\0';
            for (const Claim& c : claimsOf(text, settled, claimedFiles(step), cur->root)) body += lineOf(c) + '\n';
            ch.say('S', body);
            ch.await();
        };
        switch (*fault) {
        case StartFault::None: startProgram(cur->start(), show); break;
        case StartFault::RemovesTheMainFileOfAStepTakenBack:
            startProgram(cur->start(), [&](const Bytes& text, const std::vector<SettledStep>& settled) {
                for (const SettledStep& s : settled)
                    if (s.status.ok() && !s.tookEffect && !s.unproven && !s.damaged) fs::remove(cur->root / step.main);
                show(text, settled);
            });
            break;
        case StartFault::RenamesAStagedFileOverAnotherFile: {
            const Done& d = done[std::string(step.word) + (flagless() ? "/flagless" : "")];
            const Files now = look(cur->root);
            for (const std::string& temporary : takenFrom(ChangeRow::Takes::Temporary, now)) {
                const std::string target = (fs::path(temporary).parent_path() /
                                            readTemporaryName(fs::path(temporary).filename().string())->standsFor)
                                               .string();
                const auto it = now.find(target);
                if (it == now.end()) continue;
                const auto ours = [&](const Files& f) { return f.count(target) && f.at(target) == it->second; };
                const Files before = look(templates[{step.variant, flagless()}]);
                if (!ours(before) && !ours(d.files)) fs::rename(cur->root / temporary, cur->root / target);
            }
            startProgram(cur->start(), show);
            break;
        }
        case StartFault::TellsCompleteWhatWasTakenBack:
            startProgram(cur->start(), [&](const Bytes&, const std::vector<SettledStep>& settled) {
                std::vector<SettledStep> told = settled;
                for (SettledStep& s : told) {
                    s.tookEffect = true;
                    s.unproven = false;
                    s.missing.clear();
                }
                show(common::interruptedStepsText(told), told);
            });
            break;
        }
    }
};

Matrix::Matrix(const fs::path& memory) : impl_(new Impl) {
    impl_->memory = memory;
    impl_->work = Scene{memory / "work"};
    impl_->flaglessWork = Scene{memory / "flagless"};
    testsupport::PowerCut::onDisk = [impl = impl_](const fs::path& p) { return impl->onDisk(p); };
    impl_->journal = memory / "journal";
    impl_->trace = memory / "trace";
    impl_->fault = &fault;
    // A child that ends while its parent answers it must not end the parent.
    impl_->previousPipe = ::signal(SIGPIPE, SIG_IGN);
    // The shop's user must reach the folders below.
    ::chmod(memory.c_str(), 0755);
}

Matrix::~Matrix() {
    ::signal(SIGPIPE, impl_->previousPipe);
    testsupport::PowerCut::onDisk = nullptr;
    std::error_code ec;
    fs::current_path(impl_->memory.parent_path(), ec);
    delete impl_;
}

const std::vector<std::string>& Matrix::actsOf(const StepRow& step) {
    impl_->cur = &impl_->work;
    return impl_->doneOf(step).acts;
}

std::vector<std::pair<CellId, CellResult>> Matrix::run(const Triple& t, const std::vector<long>& startActs,
                                                       const std::vector<bool>& cuts, uint64_t pick) {
    Impl& m = *impl_;
    std::vector<std::pair<CellId, CellResult>> cells;
    const StepRow* step = stepNamed(t.step);
    const ChangeRow* change = changeNamed(t.change);
    CellId id{t.step, t.act, t.change, t.param, 0, false, t.flagless};
    auto notApplicable = [&](const std::string& why) {
        CellResult r;
        r.why = why;
        cells.emplace_back(id, r);
        return cells;
    };
    if (!step || !change) return notApplicable("no such step or change");
    m.cur = &m.work;
    if (t.flagless) {
        if (!m.mountFlagless()) return notApplicable("no file system that refuses rename flags: " + m.unmounted);
        m.cur = &m.flaglessWork;
        const std::string w = change->word;
        if (w == "cp-a" || (change->away && (std::string_view(change->away).starts_with("daten") ||
                                             std::string_view(change->away).starts_with("lager"))))
            return notApplicable("the data and stock folders are mount points here");
    }
    const Impl::Done& d = m.doneOf(*step);
    // A step of two parts: a kill among the acts of the first leaves its record, and what the start
    // tells is of it.
    const StepRow* firstPart = step->firstPart ? stepNamed(step->firstPart) : nullptr;
    const StepRow* part = firstPart && t.act <= long(m.doneOf(*firstPart).acts.size()) ? firstPart : step;
    const Scene& scene = *m.cur;
    const fs::path& root = scene.root;
    const std::string& main = part->main;
    const StepFiles files = claimedFiles(*part);

    // The step's user: this process, or a user of the shop where the main file is to be unreadable
    // for it (root reads every file).
    uid_t user = 0;
    gid_t group = 0;
    if (change->unreadable || change->unreadableAtStart) {
        if (::geteuid() != 0) return notApplicable("a file unreadable for the step's user needs root to read it back");
        user = testsupport::kShopUser;
        group = testsupport::kShopGroup;
    }
    m.fresh(step->variant);
    if (user) chownAll(root, user, group);
    const Files before = look(root);
    struct stat mainBefore {};
    const mode_t mainMode = ::stat((root / main).c_str(), &mainBefore) == 0 ? mainBefore.st_mode & 07777 : 0644;
    std::error_code ec;
    fs::remove_all(m.journal, ec);
    fs::create_directories(m.journal);
    if (user) (void)::lchown(m.journal.c_str(), user, group);
    PowerCut::journal = m.journal;
    PowerCut::below = root.lexically_normal();
    PowerCut::kept = 0;
    setStepActHook(nullptr);

    // The step, killed before its act.
    const ChildEnd stepEnd = inChild(user, group, [&](const Channel&) {
        fs::current_path(scene.start());
        PowerCut::killAt = t.act;
        PowerCut::seen = 0;
        CellHook::unreadable = change->unreadable ? root / main : fs::path();
        CellHook::lines = 0;
        setStepActHook(CellHook::hook);
        (void)step->run(scene);
        setStepActHook(nullptr);
    });
    if (!stepEnd.asked) return notApplicable("no user of the shop can be taken here");
    const Files atKill = look(root);
    bool recordAtKill = false;
    for (const auto& [rel, f] : atKill)
        recordAtKill = recordAtKill || (rel.starts_with("start/STEP-") && rel.ends_with(".LOG"));
    std::set<Content> newMain;
    if (d.files.count(main)) newMain.insert(contentOf(d.files.at(main)));
    if (firstPart && part == step && atKill.count(firstPart->main))
        newMain.insert(contentOf(atKill.at(firstPart->main)));
    if (!part->sameEachTime) {
        std::set<Content> old;
        for (const auto& [rel, f] : before) old.insert(contentOf(f));
        for (const auto& [rel, f] : atKill) {
            const std::optional<TemporaryName> n = readTemporaryName(fs::path(rel).filename().string());
            const bool forMain = rel == main || (n && fs::path(rel).parent_path() / n->standsFor == fs::path(main));
            if (forMain && !old.count(contentOf(f))) newMain.insert(contentOf(f));
        }
    }
    std::string story =
        stepEnd.killed && size_t(t.act) <= d.acts.size()
            ? "the step killed before act " + std::to_string(t.act) + " (" + d.acts[size_t(t.act) - 1] + ")"
        : stepEnd.killed ? "the step killed before act " + std::to_string(t.act)
                         : "the step ran to its end";

    // The file the change takes.
    std::string file;
    int choices = 0;
    switch (change->takes) {
    case ChangeRow::Takes::MainFile:
        if (!atKill.count(main)) return notApplicable("the main file is not there at the kill");
        file = main;
        break;
    case ChangeRow::Takes::Target:
    case ChangeRow::Takes::AsideName:
    case ChangeRow::Takes::Temporary:
    case ChangeRow::Takes::AsideFile:
    case ChangeRow::Takes::TmpFolder:
    case ChangeRow::Takes::OldFolder:
    case ChangeRow::Takes::RecordLine: {
        const std::vector<std::string> list = change->takes == ChangeRow::Takes::RecordLine
                                                  ? recordLines(root, atKill, std::string(change->word) == "record-cut")
                                                  : takenFrom(change->takes, atKill);
        choices = int(list.size());
        if (list.empty()) return notApplicable("the step left no such file at the kill");
        id.param = t.param >= 0 ? t.param : int(pick % list.size());
        if (size_t(id.param) >= list.size()) return notApplicable("the step left fewer such files");
        file = list[size_t(id.param)];
        break;
    }
    default: break;
    }
    if (std::string(change->word) == "before-back" && !before.count(main))
        return notApplicable("there was no main file before the step");
    // A folder out of reach: one the step's record names (one where the step leaves or changes a
    // file), while the record is there.
    const fs::path awayFrom = change->away ? root / change->away : fs::path();
    const fs::path awayAt = m.memory / "out-of-reach";
    if (change->away) {
        if (!recordAtKill) return notApplicable("no record of the step at the kill");
        const auto in = [&](const std::string& rel) { return fs::path(rel).parent_path() == change->away; };
        bool touched = false;
        for (const auto& [rel, f] : atKill)
            touched = touched || (in(rel) && !(before.count(rel) && before.at(rel) == f));
        for (const auto& [rel, f] : d.files)
            touched = touched || (in(rel) && !(before.count(rel) && before.at(rel) == f));
        for (const auto& [rel, f] : before) touched = touched || (in(rel) && !atKill.count(rel));
        if (!touched || !fs::is_directory(awayFrom)) return notApplicable("the step has no file in that folder");
    }
    struct stat mainAtKill {};
    if (change->unreadableAtStart && ::lstat((root / main).c_str(), &mainAtKill) != 0)
        return notApplicable("the main file is not there at the kill");

    // What the disk held at the kill: the files after a power cut right then.
    const bool anyCut = std::find(cuts.begin(), cuts.end(), true) != cuts.end();
    Files durable;
    const fs::path journalFile = m.journal / "journal";
    if (anyCut) {
        Kept k0{root, m.memory / "kept-at-kill"};
        k0.onDisk = [&m](const fs::path& p) { return m.onDisk(p); };
        k0.keep();
        const std::string journalBytes = korvan::testing::fileBytes(journalFile);
        (void)PowerCut::lose();
        durable = look(root);
        k0.put();
        testsupport::writeFile(journalFile, journalBytes);
        fs::remove_all(k0.kept);
    }

    // What the sentences of a step's second part speak of as before it: the files as its first part
    // left them, with what a power cut may bring back of its set-aside files.
    Files claimsBefore = before;
    if (firstPart && part == step) {
        std::set<std::string> ofFirst(firstPart->drops.begin(), firstPart->drops.end());
        ofFirst.insert(firstPart->main);
        for (const auto& [f, of] : firstPart->keeps) ofFirst.insert(f);
        for (const std::string& f : ofFirst) {
            claimsBefore.erase(f);
            if (atKill.count(f)) claimsBefore[f] = atKill.at(f);
        }
        for (const Files* left : {&atKill, static_cast<const Files*>(&durable)})
            for (const auto& [rel, f] : *left) {
                const std::optional<TemporaryName> n = readTemporaryName(fs::path(rel).filename().string());
                if (n && ofFirst.count((fs::path(rel).parent_path() / n->standsFor).string())) claimsBefore[rel] = f;
            }
    }

    // The other program.
    const ChangeContext ctx{scene, main, d.mainBefore, before.count(main) > 0, d.hashedBlock, user, group};
    std::set<Content> writtenAfterKill;
    std::string did;
    if (!change->afterFirstStart) did = applyChange(*change, file, ctx, writtenAfterKill);
    if (did.empty() && !change->afterFirstStart) did = "did nothing";
    const Files afterChange = look(root);
    Kept kept{root, m.memory / "kept"};
    kept.onDisk = [&m](const fs::path& p) { return m.onDisk(p); };
    kept.keep();
    const std::string journalBytes = korvan::testing::fileBytes(journalFile);

    std::vector<long> acts = startActs;
    if (acts.empty()) acts.push_back(0);
    for (size_t ai = 0; ai < acts.size(); ++ai) {
        for (const bool cut : cuts) {
            kept.put();
            testsupport::writeFile(journalFile, journalBytes);
            CellId cid = id;
            cid.startAct = acts[ai];
            cid.cut = cut;
            CellResult r;
            r.ran = true;
            std::string s = story + "; another program " + (change->afterFirstStart ? "(after the first start) " : "") +
                            (did.empty() ? "" : did);
            Truth truth{&files, claimsBefore, d.files, {}, newMain};
            struct Shown {
                std::string when;
                std::vector<Claim> claims;
            };
            std::vector<Shown> shown;
            bool askedToRemove = false;  // a message asked the user to remove the step's record
            auto heard = [&](const std::string& when) {
                return [&, when](char tag, const std::string& body) {
                    if (tag == 'E') {
                        r.startActs = std::atol(body.c_str());
                        return;
                    }
                    if (tag != 'S') return;
                    const size_t nul = body.find('\0');
                    const Bytes text = body.substr(0, nul);
                    std::vector<Claim> claims;
                    std::stringstream in(body.substr(nul + 1));
                    for (std::string line; std::getline(in, line);)
                        if (!line.empty()) claims.push_back(claimOf(line));
                    s += "; " + when + " told: \"" + oneLine(text) + "\"";
                    askedToRemove =
                        askedToRemove || text.find(cp(u8"entfernen Sie danach die Aufzeichnung")) != Bytes::npos;
                    const Files now = look(root);
                    for (const Claim& c : claims) {
                        // Another program took the right to read the main file and gave it back:
                        // it changed the file, whatever its bytes are.
                        if (c.says == Claim::Says::Changed && change->unreadable && c.file == main) continue;
                        if (const auto f = falsity(c, now, truth)) r.faults.push_back(when + ", as it tells it: " + *f);
                    }
                    shown.push_back({when, claims});
                };
            };

            // What lasts through the first start: the main file held with a lease by another
            // program, a folder out of reach, the main file unreadable for the step's user.
            std::unique_ptr<testsupport::LeaseHolder> lease;
            if (change->leased) {
                lease = std::make_unique<testsupport::LeaseHolder>(root / main);
                if (!lease->held()) {
                    r.ran = false;
                    r.why = lease->why();
                    cells.emplace_back(cid, r);
                    continue;
                }
            }
            if (change->away) {
                fs::remove_all(awayAt, ec);
                fs::rename(awayFrom, awayAt);
                s += "; " + std::string(change->away) + " out of reach for the first start";
            }
            if (change->unreadableAtStart) ::chmod((root / main).c_str(), 0);
            // The first start, killed before its act (or not).
            truth.atStart = look(root);
            const Files firstAtStart = truth.atStart;
            if (!std::string_view(change->word).starts_with("record-")) {
                truth.recordsWritten = Files{};
                for (const auto& [rel, f] : atKill)
                    if (aStepRecord(fs::path(rel).filename().string())) (*truth.recordsWritten)[rel] = f;
            }
            const ChildEnd first = inChild(
                user, group,
                [&](const Channel& ch) {
                    PowerCut::killAt = cid.startAct;
                    PowerCut::seen = 0;
                    CellHook::unreadable.clear();
                    setStepActHook(CellHook::hook);
                    fs::current_path(scene.start());
                    m.start(ch, *part);
                    const long seen = PowerCut::seen;
                    setStepActHook(nullptr);
                    ch.say('E', std::to_string(seen));
                },
                heard("the first start"));
            s += first.killed ? "; the first start killed before its act " + std::to_string(cid.startAct)
                              : "; the first start went through";
            if (!first.ok()) r.faults.push_back("the first start " + first.how);
            if (lease) {
                lease->release();
                s += "; the other program let go of its lease";
            }
            // The main file's inode as the kill left it (its second name among the kept files).
            if (change->unreadableAtStart) ::chmod((kept.kept / main).c_str(), mainAtKill.st_mode & 07777);
            if (change->away) {
                if (fs::exists(awayFrom, ec)) {
                    r.faults.push_back("the first start made " + std::string(change->away) +
                                       " anew while it was out of reach");
                    fs::remove_all(awayFrom, ec);
                }
                fs::rename(awayAt, awayFrom);
                s += "; " + std::string(change->away) + " back";
            }

            std::set<Content> written = writtenAfterKill;
            Files held = afterChange;
            if (change->thenRecordRemoved && askedToRemove) {
                // As the message about a damaged record asks the user to (a start killed before it
                // told it asked for nothing).
                std::string removed;
                for (const auto& [rel, f] : look(root))
                    if (rel.starts_with("start/STEP-") && rel.ends_with(".LOG")) {
                        fs::remove(root / rel);
                        removed += " " + rel;
                    }
                s += removed.empty() ? "; the user found no record to remove" : "; the user removed" + removed;
            }
            // The files another program changed after the first start told of them.
            std::set<std::string> changedLate;
            if (change->afterFirstStart) {
                const Files told = look(root);
                const std::string late = applyChange(*change, file, ctx, written);
                if (late.empty()) {
                    r.ran = false;
                    r.why = "the first start kept no copy";
                    cells.emplace_back(cid, r);
                    continue;
                }
                s += "; another program " + late;
                held = look(root);
                for (const auto& [rel, f] : told)
                    if (!held.count(rel) || !(held.at(rel) == f)) changedLate.insert(rel);
                for (const auto& [rel, f] : held)
                    if (!told.count(rel)) changedLate.insert(rel);
            }

            // The power cut.
            if (cut) {
                std::string lost;
                for (const std::string& l : PowerCut::lose()) lost += (lost.empty() ? "" : ", ") + l;
                s += "; the power cut took back " + (lost.empty() ? std::string("nothing") : lost);
                // What the files hold stays true; what the start did and found (left a file alone,
                // moved nothing, left its record, found no copy or another program's change) was
                // looked at when it told it.
                const Files now = look(root);
                for (const Shown& sh : shown)
                    for (const Claim& c : sh.claims) {
                        using S = Claim::Says;
                        if (c.says == S::LeftAlone || c.says == S::NothingMoved || c.says == S::RecordLeft ||
                            c.says == S::NoCopy || c.says == S::Changed || c.says == S::NothingOverwritten ||
                            c.says == S::RecordDamaged)
                            continue;
                        // A folder out of reach when the start told of its files came back before the
                        // cut: what was told of them then is not held against the files now.
                        if (change->away && fs::path(c.file).parent_path() == change->away) continue;
                        // Nor what another program changed after the start told of it.
                        if (changedLate.count(c.file)) continue;
                        if (const auto f = falsity(c, now, truth))
                            r.faults.push_back(sh.when + ", after the power cut: " + *f);
                    }
            }
            setStepActHook(nullptr);

            // The user gave the program the right to read the main file again, as the first start
            // asked (the step made it unreadable as its swap began).
            if (change->unreadable) {
                struct stat now {};
                if (::stat((root / main).c_str(), &now) == 0 && (now.st_mode & 0777) == 0) {
                    ::chmod((root / main).c_str(), mainMode);
                    s += "; " + main + " readable again";
                }
            }

            // The last start.
            truth.atStart = look(root);
            truth.recordsWritten.reset();
            const ChildEnd last = inChild(
                user, group,
                [&](const Channel& ch) {
                    fs::current_path(scene.start());
                    m.start(ch, *part);
                },
                heard("the last start"));
            if (!last.ok()) r.faults.push_back("the last start " + last.how);
            const Files final = look(root);

            // Every content that counts is in a file the user sees.
            std::map<Content, std::string> required;
            auto need = [&](const Files& files, const std::string& when) {
                for (const auto& [rel, f] : files)
                    if (visible(rel) && f.readable) required.emplace(contentOf(f), "what " + rel + " held " + when);
            };
            need(before, "before the step");
            need(cut ? durable : atKill, cut ? "at the kill (on the disk)" : "at the kill");
            for (const Content& c : written) required.emplace(c, "what the other program wrote");
            std::set<Content> stillHeld;
            for (const auto& [rel, f] : held)
                if (!aStepRecord(fs::path(rel).filename().string())) stillHeld.insert(contentOf(f));
            bool complete = false, neither = false, damaged = false;
            for (const Shown& sh : shown)
                for (const Claim& c : sh.claims) {
                    damaged =
                        damaged || c.says == Claim::Says::NothingOverwritten || c.says == Claim::Says::NothingMoved;
                    // Told complete, the main file among those named as missing or replaced or not.
                    complete =
                        complete || ((c.says == Claim::Says::Made || c.says == Claim::Says::NotMade) && c.file == main);
                    neither = neither || c.says == Claim::Says::Neither;
                }
            const auto mainNew = [&](const Files& f) { return f.count(main) && newMain.count(contentOf(f.at(main))); };
            complete = complete || (!recordAtKill && mainNew(atKill));
            std::set<Content> exempt;
            // Killed before its record was there, the step had begun nothing it answers for: what
            // another program replaced then is that program's doing (a copy the step had begun
            // before, not yet on the disk, goes with a power cut).
            if (!recordAtKill)
                for (const auto& [rel, f] : atKill)
                    if (before.count(rel) && (!afterChange.count(rel) || !(afterChange.at(rel) == f)))
                        exempt.insert(contentOf(before.at(rel)));
            if (complete)
                for (const std::string& f : part->drops)
                    if (before.count(f)) exempt.insert(contentOf(before.at(f)));
            // Killed in its second part, the first part of a step is complete.
            if (firstPart && part == step)
                for (const std::string& f : firstPart->drops)
                    if (before.count(f)) exempt.insert(contentOf(before.at(f)));
            // An order holds nothing but its data file's records in order, and the next open builds
            // it anew: the settling drops an order of before where it completes the step, where it
            // keeps a file that is neither, where the record is damaged (the data files of before
            // are kept), and where another program's file stands at the order's name.
            // So it may where another program removed the order of before (or the step's copy of it
            // set aside): a new order built alike is made from files that stay.
            for (const auto& [rel, f] : before) {
                if (!anOrderFile(rel)) continue;
                const auto at = firstAtStart.find(rel);
                const bool foreign = at != firstAtStart.end() && !(at->second == f) &&
                                     !(d.files.count(rel) && d.files.at(rel) == at->second);
                bool heldAsItself = false;
                for (const auto& [other, g] : afterChange) {
                    const fs::path o(other);
                    const std::optional<TemporaryName> n = readTemporaryName(o.filename().string());
                    const bool itsName =
                        other == rel || (n && n->ending == "old" && o.parent_path() / n->standsFor == fs::path(rel));
                    heldAsItself = heldAsItself || (itsName && g == f);
                }
                if (complete || neither || damaged || foreign || !heldAsItself) exempt.insert(contentOf(f));
            }
            std::set<Content> seen;
            std::map<Content, std::string> hidden;
            for (const auto& [rel, f] : final) {
                if (visible(rel)) seen.insert(contentOf(f));
                else if (!aStepRecord(fs::path(rel).filename().string())) hidden.emplace(contentOf(f), rel);
            }
            for (const auto& [content, where] : required) {
                if (!stillHeld.count(content) || exempt.count(content) || seen.count(content)) continue;
                const auto h = hidden.find(content);
                r.faults.push_back(where + " is in no file the user sees" +
                                   (h == hidden.end() ? "" : " (only in " + h->second + ")"));
            }
            r.story = s;
            cells.emplace_back(cid, r);
            // A start not killed counts the acts of a start: every one of them follows.
            if (startActs.empty() && ai == 0 && cut == cuts.back())
                for (long a = 1; a <= r.startActs; ++a) acts.push_back(a);
        }
    }
    for (auto& c : cells) c.second.choices = choices;
    fs::remove_all(kept.kept, ec);
    return cells;
}

std::vector<std::pair<CellId, CellResult>> Matrix::sample(const StepRow& step, uint64_t seed, int triples,
                                                          int startKills) {
    std::vector<std::pair<CellId, CellResult>> cells;
    std::mt19937_64 rng(seed ^ std::hash<std::string>{}(step.word));
    const long acts = long(actsOf(step).size());
    std::vector<ChangeRow> rows;
    for (const ChangeRow& c : changeRows())
        if (changes.empty() || std::find(changes.begin(), changes.end(), c.word) != changes.end()) rows.push_back(c);
    if (rows.empty()) return cells;
    // Pairs are drawn until `triples` of them apply (a change that needs a file the step did not
    // leave does not), at most four times as many.
    for (int applied = 0, drawn = 0; applied < triples && drawn < 4 * triples; ++drawn) {
        Triple t{step.word, long(1 + rng() % uint64_t(acts + 1)), rows[rng() % rows.size()].word, -1};
        const uint64_t pick = rng();
        t.flagless = rng() % 4 == 0;
        auto first = run(t, {0}, {false, true}, pick);
        const long startActs = first.empty() ? 0 : first.front().second.startActs;
        const bool ran = !first.empty() && first.front().second.ran;
        cells.insert(cells.end(), first.begin(), first.end());
        if (ran) ++applied;
        if (!ran || startActs == 0) continue;
        std::vector<long> kills;
        for (int k = 0; k < startKills; ++k) kills.push_back(1 + long(rng() % uint64_t(startActs)));
        t.param = first.front().first.param;
        auto more = run(t, kills, {false, true}, pick);
        cells.insert(cells.end(), more.begin(), more.end());
    }
    return cells;
}

void Matrix::all(const StepRow& step, const std::function<void(const CellId&, const CellResult&)>& each) {
    const long acts = long(actsOf(step).size());
    auto take = [&](const std::vector<std::pair<CellId, CellResult>>& cells) {
        for (const auto& [id, r] : cells) each(id, r);
    };
    for (long act = 1; act <= acts + 1; ++act)
        for (const ChangeRow& c : changeRows()) {
            if (!changes.empty() && std::find(changes.begin(), changes.end(), c.word) == changes.end()) continue;
            const Triple t{step.word, act, c.word, takesOneOfSeveral(c.takes) ? 0 : -1};
            const auto cells = run(t, {});
            take(cells);
            const int choices = cells.empty() ? 0 : cells.front().second.choices;
            for (int p = 1; p < choices; ++p) {
                Triple other = t;
                other.param = p;
                take(run(other, {}));
            }
        }
}

}  // namespace korvan::domain::steps::testing
