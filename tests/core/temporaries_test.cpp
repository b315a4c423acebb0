// The program's temporaries: every name is made in one place and read back there; a start clears
// what a killed writer left, and never the file of a writer that still lives (on this station or,
// by its lock, on another one); one file replaced whole keeps the target whole at every failure.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/stephook.h"
#include "platform/core/temporaries.h"
#include "support/tempfolder.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }
std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// A process that lives until it is let go (or killed); with hold, it makes a held temporary beside
// target first and tells its name.
class Writer {
public:
    explicit Writer(const fs::path& target = {}) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            std::string name;
            HeldTemporary t;
            if (!target.empty()) {
                Status s;
                t = HeldTemporary::beside(target, s);
                name = t.path().string();
            }
            name += '\n';
            if (::write(ready[1], name.data(), name.size()) != ssize_t(name.size())) ::_exit(2);
            char c;
            while (::read(go[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') made_ += c;
        ::close(ready[0]);
    }
    ~Writer() { kill(); }
    pid_t pid() const { return pid_; }
    fs::path made() const { return made_; }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (go_ >= 0) ::close(go_);
        pid_ = -1;
        go_ = -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::string made_;
};

}  // namespace

TEST(Temporaries, EveryNameIsReadBackAndNothingElseIs) {
    using S = TemporaryName::Scheme;
    struct Case {
        std::string name;
        bool ours;
        S scheme;
        std::string standsFor;
        std::string ending;
        pid_t writer;
    };
    const std::string tag = "w" + hex8(0x3fa9c2d1) + hex8(12345) + hex8(0x0a1b2c3d);
    const std::vector<Case> cases = {
        {"ZAVOINV.XPF." + tag + ".tmp", true, S::Current, "ZAVOINV.XPF", "tmp", 12345},
        {"INVENTSS.DBF.n" + tag.substr(1) + ".dbt", true, S::Current, "INVENTSS.DBF", "dbt", 12345},
        {"IV1.NTX." + tag + ".old", true, S::Current, "IV1.NTX", "old", 12345},
        {"A.B.C." + tag + ".tmp", true, S::Current, "A.B.C", "tmp", 12345},
        {".INV.TXT." + tag + ".tmp", true, S::Current, "INV.TXT", "tmp", 12345},  // hidden
        {"SET.XPF.0123456789abcdef.tmp", true, S::EarlierHex, "SET.XPF", "tmp", 0},
        {"~4711_INVENTSS.DBF", true, S::EarlierCopy, "INVENTSS.DBF", "", 4711},
        {"~4711_INVENTSS.DBT", true, S::EarlierCopy, "INVENTSS.DBT", "", 4711},
        {"INVENTSS.DBT.tmp4711", true, S::EarlierEngine, "INVENTSS.DBT", "tmp", 4711},
        // Not ours.
        {"INVENT42.DBF", false, S::Current, "", "", 0},
        {"ZAVOINV.XPF." + tag + ".tmpxy", false, S::Current, "", "", 0},              // an ending of five signs
        {"ZAVOINV.XPF.x" + tag.substr(1) + ".tmp", false, S::Current, "", "", 0},     // no kind letter
        {"ZAVOINV.XPF." + tag.substr(0, 24) + ".tmp", false, S::Current, "", "", 0},  // a digit short
        {"." + tag + ".tmp", false, S::Current, "", "", 0},                           // no name before the tag
        {"SET.XPF.0123456789ABCDEF.tmp", false, S::Current, "", "", 0},               // upper-case digits
        {"SET.XPF.0123456789abcde.tmp", false, S::Current, "", "", 0},                // fifteen digits
        {"SET.XPF.tmp", false, S::Current, "", "", 0},
        {"~_INVENTSS.DBF", false, S::Current, "", "", 0},
        {"~12a_INVENTSS.DBF", false, S::Current, "", "", 0},
        {"NOTES.tmp", false, S::Current, "", "", 0},
        {"INVENTSS.DBT.tmp99999999999999999999", false, S::Current, "", "", 0},  // no process has that number
        {"~99999999999_INVENTSS.DBF", false, S::Current, "", "", 0},
        {"STEP-0123456789abcdef.LOG", false, S::Current, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TemporaryName> t = readTemporaryName(c.name);
        ASSERT_EQ(t.has_value(), c.ours);
        if (!t) continue;
        EXPECT_EQ(t->scheme, c.scheme);
        EXPECT_EQ(t->standsFor, c.standsFor);
        EXPECT_EQ(t->ending, c.ending);
        EXPECT_EQ(t->writer, c.writer);
        if (c.scheme == S::Current) {
            EXPECT_EQ(t->station, 0x3fa9c2d1u);
        }
    }
}

// The names this process makes read back as its own, and those of two processes never meet.
TEST(Temporaries, TheNamesOfTwoProcessesNeverMeet) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    const fs::path here = temporaryBeside(target, TemporaryKind::Held);
    const std::optional<TemporaryName> read = readTemporaryName(here.filename().string());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->standsFor, "ZAVOINV.XPF");
    EXPECT_EQ(read->kind, TemporaryKind::Held);
    EXPECT_EQ(read->station, thisStation());
    EXPECT_EQ(read->writer, ::getpid());
    EXPECT_EQ(temporaryBeside(target, TemporaryKind::Named, 0), temporaryBeside(target, TemporaryKind::Named, 0));

    // Two processes, each making many names with the same unique parts: never one name twice.
    auto namesOf = [&](int pipe) {
        for (uint32_t u = 0; u < 200; ++u) {
            const std::string n = temporaryBeside(target, TemporaryKind::Named, u).filename().string() + "\n";
            if (::write(pipe, n.data(), n.size()) != ssize_t(n.size())) ::_exit(2);
        }
    };
    std::multiset<std::string> all;
    for (int child = 0; child < 2; ++child) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            namesOf(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::optional<TemporaryName> t = readTemporaryName(line);
            ASSERT_TRUE(t) << line;
            EXPECT_EQ(t->writer, pid);
            all.insert(line);
        }
    }
    EXPECT_EQ(all.size(), 400u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 400u);
}

// Each temporary of ours goes at the next start exactly when its writer is gone; a living writer's
// file stays, on this station (its process) and on another one (its lock); in a folder other
// stations write into, the names of earlier versions stay as well.
TEST(Temporaries, AStartClearsWhatAGoneWriterLeftAndNothingOfALivingOne) {
    korvan::testing::TempFolder tmp;
    const fs::path folder = tmp.path;
    put(folder / "ZAVOINV.XPF", "settings");

    Writer holding(folder / "ZAVOINV.XPF");         // a "w" temporary, its writer alive
    Writer killedHolding(folder / "INVENT42.DBF");  // the same, its writer killed below
    Writer living;                                  // a writer of "n" temporaries, alive
    Writer killedNamed;                             // the same, killed below
    ASSERT_FALSE(holding.made().empty());
    ASSERT_FALSE(killedHolding.made().empty());
    const std::string station = hex8(thisStation()), other = hex8(thisStation() ^ 0x5a5a5a5au);
    const auto named = [&](const std::string& stationHex, pid_t pid, const char* ending = "tmp") {
        return "INVENTSS.DBF.n" + stationHex + hex8(uint32_t(pid)) + "00000000." + ending;
    };
    const std::string livingNamed = named(station, living.pid()), deadNamed = named(station, killedNamed.pid()),
                      deadNamedMemo = named(station, killedNamed.pid(), "dbt"),
                      otherNamed = named(other, killedNamed.pid());
    // Another station's "w" temporary nobody holds: its writer is gone wherever it ran.
    const std::string otherHeld = "MLAGER.DBF.w" + other + hex8(1) + hex8(2) + ".tmp";
    const std::string earlierHex = "SET.XPF.0123456789abcdef.tmp",
                      earlierCopy = "~" + std::to_string(killedNamed.pid()) + "_INVENTSS.DBF",
                      earlierCopyLiving = "~" + std::to_string(living.pid()) + "_INVENTSS.DBF",
                      earlierEngine = "INVENTSS.DBT.tmp" + std::to_string(killedNamed.pid());
    for (const std::string& n : {livingNamed, deadNamed, deadNamedMemo, otherNamed, otherHeld, earlierHex, earlierCopy,
                                 earlierCopyLiving, earlierEngine, std::string("NOTES.tmp")})
        put(folder / n, "left");
    killedHolding.kill();
    killedNamed.kill();

    // A folder other stations write into: only names that tell their writer.
    ClearedTemporaries cleared = clearLeftTemporaries(folder, false);
    std::set<std::string> removed;
    for (const fs::path& p : cleared.removed) removed.insert(p.filename().string());
    EXPECT_EQ(removed,
              (std::set<std::string>{killedHolding.made().filename().string(), deadNamed, deadNamedMemo, otherHeld}));
    EXPECT_EQ(get(holding.made()), "");
    EXPECT_TRUE(fs::exists(folder / livingNamed));
    EXPECT_TRUE(fs::exists(folder / otherNamed)) << "another station's own start clears it";

    // The program's own folder: the names of earlier versions too, unless their writer lives.
    cleared = clearLeftTemporaries(folder, true);
    removed.clear();
    for (const fs::path& p : cleared.removed) removed.insert(p.filename().string());
    EXPECT_EQ(removed, (std::set<std::string>{earlierHex, earlierCopy, earlierEngine}));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"ZAVOINV.XPF", holding.made().filename().string(), livingNamed,
                                                      otherNamed, earlierCopyLiving, "NOTES.tmp"}));

    // Their writers gone, they go as well (but the other station's).
    holding.kill();
    living.kill();
    clearLeftTemporaries(folder, true);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"ZAVOINV.XPF", otherNamed, "NOTES.tmp"}));
    EXPECT_EQ(get(folder / "ZAVOINV.XPF"), "settings");
}

// Whether a writer still lives is read from its process's record, whose first line shows the
// process's name in brackets: a name with brackets, blanks and a line end in it (any process may
// give itself one) is read as it stands, and the file of a writer that may live stays.
TEST(Temporaries, AWriterWhoseNameHoldsALineEndIsReadAsItStands) {
    korvan::testing::TempFolder tmp;
    const std::string station = hex8(thisStation());
    for (const char* name : {"a)\n", "a) \n", ")\n", "x\n) 1 2 3", "a) b (c"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(name)));
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ::prctl(PR_SET_NAME, name);
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            char c;
            while (::read(go[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        const std::string file = "INVENTSS.DBF.n" + station + hex8(uint32_t(pid)) + "00000000.tmp";
        put(tmp.path / file, "left");
        ClearedTemporaries cleared;
        EXPECT_NO_THROW(cleared = clearLeftTemporaries(tmp.path, true));
        EXPECT_TRUE(cleared.removed.empty());
        EXPECT_TRUE(fs::exists(tmp.path / file)) << "its writer lives";
        ::close(go[1]);
        ::waitpid(pid, nullptr, 0);
        clearLeftTemporaries(tmp.path, true);
        EXPECT_FALSE(fs::exists(tmp.path / file)) << "its writer is gone";
    }
}

// A held temporary cleared in the moment between its making and its lock is made anew: the writer
// never writes into a file a start took away.
TEST(Temporaries, AHeldTemporaryIsHeldFromItsMaking) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    for (int i = 0; i < 50; ++i) {
        Status s;
        HeldTemporary t = HeldTemporary::beside(target, s);
        ASSERT_TRUE(s);
        EXPECT_TRUE(clearLeftTemporaries(tmp.path, true).removed.empty());
        ASSERT_TRUE(writeAllTo(t.fd(), "new " + std::to_string(i), target));
        ASSERT_TRUE(t.finish(true, target));
        ASSERT_TRUE(t.replace(target, true));
        EXPECT_EQ(get(target), "new " + std::to_string(i));
    }
    EXPECT_EQ(namesIn(tmp.path), std::set<std::string>{"ZAVOINV.XPF"});
}

// A replacement that fails at any point leaves the target as it was and no temporary.
TEST(Temporaries, AFailedReplacementLeavesTheFileAndNoTemporary) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    put(target, "old");
    ::chmod(target.c_str(), 0640);
    const Status failed =
        replaceFileWhole(target, [](int) { return Status::error(Status::Code::Failed, "kein Platz"); });
    EXPECT_EQ(failed.text, "kein Platz");
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(namesIn(tmp.path), std::set<std::string>{"ZAVOINV.XPF"});
    ASSERT_TRUE(replaceFileWhole(target, [&](int fd) { return writeAllTo(fd, "new", target); }, {.asStep = true}));
    EXPECT_EQ(get(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(tmp.path), std::set<std::string>{"ZAVOINV.XPF"});
}

namespace {

// The acts of one replacement as the step hook sees them, in order: "flush <name>", "rename
// <name>", "remove <name>" ("." stands for the folder's flush); failing answers an error number
// for one act ("flush" of the data, "folder", "rename").
struct ActsSeen {
    static inline std::vector<std::string> acts;
    static inline fs::path folder;
    static inline std::string failing;

    static int hook(StepAct act, const fs::path& file) {
        const bool isFolder = file == folder;
        std::string seen;
        switch (act) {
        case StepAct::Flush: seen = isFolder ? "flush ." : "flush " + file.filename().string(); break;
        case StepAct::Rename: seen = "rename " + file.filename().string(); break;
        case StepAct::Remove: seen = "remove " + file.filename().string(); break;
        case StepAct::Line: seen = "line"; break;
        }
        acts.push_back(seen);
        if ((failing == "flush" && act == StepAct::Flush && !isFolder) ||
            (failing == "folder" && act == StepAct::Flush && isFolder) ||
            (failing == "rename" && act == StepAct::Rename))
            return EIO;
        return 0;
    }
};

struct HookedActs {
    explicit HookedActs(const fs::path& folder, const std::string& failing = {}) {
        ActsSeen::acts.clear();
        ActsSeen::folder = folder;
        ActsSeen::failing = failing;
        setStepActHook(ActsSeen::hook);
    }
    ~HookedActs() { setStepActHook(nullptr); }
    HookedActs(const HookedActs&) = delete;
    HookedActs& operator=(const HookedActs&) = delete;
};

// The temporary's name in the acts as "<tmp>".
std::vector<std::string> withTemporary(std::vector<std::string> acts, const std::string& temporary) {
    for (std::string& a : acts)
        if (const size_t at = a.find(temporary); at != std::string::npos && !temporary.empty())
            a.replace(at, temporary.size(), "<tmp>");
    return acts;
}

// What fills the new file: "new", and the temporary's name into `temporary`.
std::function<Status(int, const fs::path&)> writingNew(const fs::path& target, std::string& temporary) {
    return [&target, &temporary](int fd, const fs::path& t) {
        temporary = t.filename().string();
        return writeAllTo(fd, "new", target);
    };
}

}  // namespace

// The flush rules of one replacement: the new file's data reaches the disk before its name
// replaces the old file's, and the folder after the rename, so that a power cut leaves the old
// file or the new one whole; with less asked for, less is flushed, never in another order. Both the
// file written whole and a file made beforehand under a name of its own.
TEST(Temporaries, AReplacementFlushesTheDataBeforeItsRenameAndTheFolderAfter) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    using Flush = ReplaceRules::Flush;
    const struct {
        const char* name;
        ReplaceRules rules;
        std::vector<std::string> acts;
    } cases[] = {
        {"durable", {}, {"flush <tmp>", "rename ZAVOINV.XPF", "flush ."}},
        {"durable, as a step", {.asStep = true}, {"flush <tmp>", "rename ZAVOINV.XPF", "flush ."}},
        {"data only", {.flush = Flush::Data}, {"flush <tmp>", "rename ZAVOINV.XPF"}},
        {"nothing flushed", {.flush = Flush::None}, {"rename ZAVOINV.XPF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(target, "old");
        std::string temporary;
        {
            const HookedActs hooked(tmp.path);
            ASSERT_TRUE(replaceFileWhole(target, writingNew(target, temporary), c.rules));
            EXPECT_EQ(withTemporary(ActsSeen::acts, temporary), c.acts);
        }
        EXPECT_EQ(get(target), "new");
        const fs::path made = tmp.path / "ZAVOINV.XPF.made";
        put(made, "made");
        {
            const HookedActs hooked(tmp.path);
            ASSERT_TRUE(replaceFile(made, target, c.rules));
            EXPECT_EQ(withTemporary(ActsSeen::acts, made.filename().string()), c.acts);
        }
        EXPECT_EQ(get(target), "made");
        EXPECT_EQ(namesIn(tmp.path), std::set<std::string>{"ZAVOINV.XPF"});
    }
}

// A flush of the data or a rename that fails leaves the old file and no temporary, and says so
// with the file and the reason; nothing is renamed after a failed flush. A folder's flush comes
// after the rename: the new file is in place then.
TEST(Temporaries, AFailedFlushOrRenameLeavesTheOldFile) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    const struct {
        const char* failing;
        bool replaced;
        std::vector<std::string> acts;
    } cases[] = {
        {"flush", false, {"flush <tmp>", "remove <tmp>"}},
        {"rename", false, {"flush <tmp>", "rename ZAVOINV.XPF", "remove <tmp>"}},
        {"folder", true, {"flush <tmp>", "rename ZAVOINV.XPF", "flush ."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        put(target, "old");
        std::string temporary;
        Status s;
        {
            const HookedActs hooked(tmp.path, c.failing);
            s = replaceFileWhole(target, writingNew(target, temporary));
            EXPECT_EQ(withTemporary(ActsSeen::acts, temporary), c.acts);
        }
        EXPECT_EQ(s.ok(), c.replaced);
        EXPECT_EQ(get(target), c.replaced ? "new" : "old");
        if (!c.replaced) {
            ASSERT_TRUE(s.failure);
            EXPECT_EQ(s.failure->osCode, EIO);
            EXPECT_EQ(s.failure->fileName, target.string());
        }
        EXPECT_EQ(namesIn(tmp.path), std::set<std::string>{"ZAVOINV.XPF"});
    }
}

// The rules for the new file's name and mode: a hidden temporary while it is written, the mode a
// new file is made with, and the old file's mode taken over or not.
TEST(Temporaries, AReplacementTakesTheModeAndNameItIsAskedFor) {
    korvan::testing::TempFolder tmp;
    const fs::path target = tmp.path / "ZAVOINV.XPF";
    const mode_t mask = ::umask(022);
    const struct {
        const char* name;
        bool before;  // a file of mode 0600 is there
        ReplaceRules rules;
        mode_t mode;
        bool hidden;
    } cases[] = {
        {"new, default", false, {}, 0644, false},
        {"new, 0640", false, {.mode = 0640}, 0640, false},
        {"over 0600, kept", true, {.mode = 0644}, 0600, false},
        {"over 0600, its own", true, {.keepMode = false, .mode = 0644}, 0644, false},
        {"hidden", true, {.keepMode = false, .mode = 0644, .hidden = true}, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        if (c.before) {
            put(target, "old");
            ::chmod(target.c_str(), 0600);
        }
        std::string temporary;
        ASSERT_TRUE(replaceFileWhole(target, writingNew(target, temporary), c.rules));
        EXPECT_EQ(temporary.starts_with("."), c.hidden);
        EXPECT_TRUE(readTemporaryName(temporary));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(get(target), "new");
    }
    ::umask(mask);
}
