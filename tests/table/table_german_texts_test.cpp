// What the error box says about a failure of the table engine: the description is German, the
// system's reason included, and carries no English word, for the failures a shop meets (a full disk,
// a read-only drive or table, a file cut short or damaged, a file in use, a field that is not there,
// an index file whose tree is found damaged).

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <functional>
#include <optional>
#include <set>

#include "platform/core/codepage.h"
#include "platform/table/ntx.h"
#include "platform/table/ntxorder.h"
#include "support/fulldisk.h"
#include "support/table_support.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace tabletest;

namespace {

// Words of English failure texts, the engine's former ones and the system's (strerror). German
// words that are English too (in, Index, Alias, Memo, Block) are not among them.
const std::set<std::string>& englishWords() {
    static const std::set<std::string> words = {
        "error",  "corruption", "detected",  "write",     "read",    "lock",     "open",        "create",  "argument",
        "not",    "allowed",    "required",  "exclusive", "the",     "is",       "by",          "another", "process",
        "there",  "no",         "current",   "record",    "records", "end",      "of",          "file",    "ends",
        "inside", "field",      "order",     "found",     "seek",    "needs",    "table",       "header",  "length",
        "does",   "fit",        "cannot",    "too",       "short",   "large",    "invalid",     "width",   "type",
        "data",   "holds",      "counts",    "use",       "only",    "space",    "left",        "device",  "permission",
        "denied", "such",       "directory", "system",    "busy",    "resource", "unavailable", "number",  "limited"};
    return words;
}

// The English words of a text (words are runs of ASCII letters, compared without case).
std::vector<std::string> englishIn(const std::string& text) {
    std::vector<std::string> found;
    std::string word;
    auto endWord = [&] {
        if (!word.empty() && englishWords().count(word)) found.push_back(word);
        word.clear();
    };
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            word.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        else endWord();
    }
    endWord();
    return found;
}

// The descriptions raised while body runs (the handler answers "default"), one a line.
std::string descriptionsOf(const std::function<void()>& body) {
    ErrorLog log;
    try {
        body();
    } catch (const korvan::BreakException&) {
    }
    std::string out;
    for (const auto& r : log.records) out += r.description + "\n";
    return out;
}

// The same in a child process (for a file size limit that must not touch the test itself).
std::string descriptionsInChild(const std::function<void()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const std::string text = descriptionsOf(body);
        const bool ok = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

std::unique_ptr<db::Table> openPlain(const fs::path& p, db::Share share, bool readOnly = false) {
    bool refused = false;
    return db::OpenForTests::open(p, share, readOnly, "", refused);
}

// A table of three records with a character field wider than a page of the file system, so that an
// append always needs room the disk may not have.
void makeTable(const fs::path& p) {
    ASSERT_TRUE(db::Table::create(p, {{"NAME", 'C', 5000}, {"N", 'N', 3, 0}}));
    auto t = openPlain(p, db::Share::Exclusive);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 3; ++i) {
        t->appendBlank();
        t->putNum(2, i);
    }
}

TEST(GermanTexts, EveryFailureOfTheTableEngineIsDescribedInGerman) {
    ScratchDir dir;
    const fs::path table = dir / "INVENT.DBF";
    makeTable(table);
    const std::string image = readFile(table);  // the table as made, for copies to damage
    const size_t recLen = 1 + 5000 + 3;

    struct Case {
        const char* what;
        std::function<std::optional<std::string>()> run;  // the descriptions; nothing: cannot be made here
        std::string expected;                             // how the first description begins
    } cases[] = {
        {"an append on a full disk",
         [&]() -> std::optional<std::string> {
             const fs::path folder = dir / "voll";
             fs::create_directories(folder);
             return testsupport::onTinyDisk(folder, [&] {
                 ScratchDir inside(folder);
                 makeTable(inside / "VOLL.DBF");
                 testsupport::fillUp(folder);
                 return descriptionsOf([&] {
                     auto t = openPlain(inside / "VOLL.DBF", db::Share::Shared);
                     if (t) t->appendBlank();
                 });
             });
         },
         narrowUtf8(u8"Schreibfehler: das Laufwerk ist voll")},
        {"an exclusive commit beyond the file size limit",
         [&]() -> std::optional<std::string> {
             ScratchDir inside(dir.path());
             makeTable(inside / "GROSS.DBF");
             return descriptionsInChild([&] {
                 ::signal(SIGXFSZ, SIG_IGN);
                 struct rlimit lim {
                     65536, 65536
                 };
                 ::setrlimit(RLIMIT_FSIZE, &lim);
                 auto t = openPlain(inside / "GROSS.DBF", db::Share::Exclusive);
                 for (int i = 0; t && i < 20; ++i) t->appendBlank();
                 if (t) t->commit();
             });
         },
         narrowUtf8(u8"Schreibfehler: die Datei ist zu groß")},
        {"a writable open on a read-only drive",
         [&]() -> std::optional<std::string> {
             const fs::path folder = dir / "cdrom";
             fs::create_directories(folder);
             return testsupport::onTinyDisk(folder, [&] {
                 writeFile(folder / "RO.DBF", image);
                 if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                     return std::string("no read-only remount");
                 return descriptionsOf([&] { openPlain(folder / "RO.DBF", db::Share::Exclusive); });
             });
         },
         narrowUtf8(u8"Fehler beim Öffnen: das Laufwerk ist schreibgeschützt")},
        {"a change of a table opened read-only",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] {
                 auto t = openPlain(table, db::Share::Shared, true);
                 t->goTo(1);
                 t->lockRecord();
                 t->putNum(2, 7);
             });
         },
         narrowUtf8(u8"Schreiben nicht erlaubt: die Datei ist nur zum Lesen geöffnet")},
        {"an append to a table opened read-only",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] { openPlain(table, db::Share::Exclusive, true)->appendBlank(); });
         },
         narrowUtf8(u8"Schreiben nicht erlaubt: die Datei ist nur zum Lesen geöffnet")},
        {"a read of a file cut inside a record",
         [&]() -> std::optional<std::string> {
             const fs::path cut = dir / "CUT.DBF";
             writeFile(cut, image);
             return descriptionsOf([&] {
                 auto t = openPlain(cut, db::Share::Shared);
                 fs::resize_file(cut, fs::file_size(cut) - 1 - recLen / 2);
                 t->goTo(3);
             });
         },
         narrowUtf8(u8"Datei beschädigt: die Datei endet mitten im Satz 3")},
        {"an open of a file in use",
         [&]() -> std::optional<std::string> {
             auto holder = openPlain(table, db::Share::Exclusive);
             return descriptionsOf([&] { openPlain(table, db::Share::Shared); });
         },
         narrowUtf8(u8"Fehler beim Öffnen: die Datei wird von einer anderen Station oder einem anderen "
                    u8"Programm benutzt")},
        {"an open of a missing file",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] { openPlain(dir / "FEHLT.DBF", db::Share::Shared); });
         },
         narrowUtf8(u8"Fehler beim Öffnen: die Datei oder der Ordner fehlt")},
        {"a header longer than the file",
         [&]() -> std::optional<std::string> {
             std::string bytes = image;
             bytes[8] = char(0xFF);
             bytes[9] = char(0x7F);
             writeFile(dir / "KOPF.DBF", bytes);
             return descriptionsOf([&] { openPlain(dir / "KOPF.DBF", db::Share::Shared); });
         },
         narrowUtf8(u8"Datei beschädigt: die Kopflänge 32767 passt nicht zur Datei")},
        {"a header counting more records than the file holds",
         [&]() -> std::optional<std::string> {
             std::string bytes = image;
             bytes[4] = 9;
             writeFile(dir / "ZAHL.DBF", bytes);
             return descriptionsOf([&] { openPlain(dir / "ZAHL.DBF", db::Share::Shared); });
         },
         narrowUtf8(u8"Datei beschädigt: der Dateikopf zählt 9 Sätze, die Datei enthält 3")},
        {"a field name that does not exist",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] { openPlain(table, db::Share::Shared)->get("GIBTSNICHT"); });
         },
         "Argumentfehler: das Feld GIBTSNICHT gibt es nicht"},
        {"a change of a record that is not locked",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] {
                 auto t = openPlain(table, db::Share::Shared);
                 t->goTo(2);
                 t->putNum(2, 7);
             });
         },
         "Sperre fehlt: der Satz 2 ist nicht gesperrt"},
        {"a number too wide for its field",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] {
                 auto t = openPlain(table, db::Share::Exclusive);
                 t->goTo(1);
                 t->putNum(2, 12345);
             });
         },
         narrowUtf8(u8"Wert zu groß: die Zahl passt nicht in das Feld N")},
        {"a seek without an order",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] { openPlain(table, db::Share::Shared)->seek("A"); });
         },
         "Suche ohne Index: die Datei steht in der Folge der Satznummern"},
        {"a zap of a shared table",
         [&]() -> std::optional<std::string> {
             return descriptionsOf([&] { openPlain(table, db::Share::Shared)->zap(); });
         },
         narrowUtf8(u8"Exklusiver Zugriff verlangt: zum Leeren muss die Datei exklusiv geöffnet sein")},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> text = c.run();
        if (!text) {
            std::printf("not made here (no mount namespace): %s\n", c.what);
            continue;
        }
        ++made;
        EXPECT_EQ(text->substr(0, c.expected.size()), c.expected) << *text;
        const std::vector<std::string> english = englishIn(*text);
        EXPECT_TRUE(english.empty()) << "English: " << english.front() << "\n" << *text;
    }
    EXPECT_GE(made, 13);
}

// The findings of the index check go into the message that an index file is damaged.
TEST(GermanTexts, TheFindingsOnADamagedIndexTreeAreGerman) {
    ScratchDir dir;
    const fs::path table = dir / "INVENT.DBF";
    makeTable(table);
    auto t = openPlain(table, db::Share::Exclusive);
    ASSERT_TRUE(t);
    // Enough records for a root above its leaves (keys of three bytes: 76 to a page).
    for (int i = 4; i <= 200; ++i) {
        t->appendBlank();
        t->putNum(2, i % 1000);
    }
    t->commit();
    ASSERT_TRUE(db::NtxOrder::create(*t, {dir / "MENGE", "N"}));
    // The first key of the first leaf points to record 0: a page the open does not read.
    std::string bytes = readFile(dir / "MENGE.NTX");
    auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t root = u32(4);
    const size_t leaf = u32(root + u16(root + 2));
    ASSERT_NE(leaf, 0u);
    const size_t item = leaf + u16(leaf + 2);
    std::fill(bytes.begin() + long(item + 4), bytes.begin() + long(item + 8), '\0');
    writeFile(dir / "MENGE.NTX", bytes);

    db::OrderPtr order = db::NtxOrder::open(*t, dir / "MENGE");
    ASSERT_TRUE(order);
    const std::string report = dynamic_cast<db::NtxOrder&>(*order).file().check(200);
    EXPECT_NE(report.find("Seite " + std::to_string(leaf) + ": Satznummer 0"), std::string::npos) << report;
    EXPECT_NE(report.find(narrowUtf8(u8", erwartet 200")), std::string::npos) << report;
    // The file's name is the test's folder, not a word of the report.
    std::string words = report;
    const std::string name = (dir / "MENGE.NTX").string();
    for (size_t at; (at = words.find(name)) != std::string::npos;) words.erase(at, name.size());
    const std::vector<std::string> english = englishIn(words);
    EXPECT_TRUE(english.empty()) << "English: " << english.front() << "\n" << report;
}

}  // namespace
