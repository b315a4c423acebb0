#include <cerrno>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"
#include "platform/core/status.h"

using namespace korvan;

namespace {

// What the user reads for the system's error numbers: German words for the common failures of a
// shop's disks and shares, the number for the rest, never the system's English text.
TEST(GermanReason, TellsTheCommonFailuresInGermanAndTheNumberForTheRest) {
    struct Case {
        int error;
        const char8_t* expected;
    } cases[] = {
        {0, u8""},
        {ENOSPC, u8"das Laufwerk ist voll"},
        {EDQUOT, u8"das Laufwerk ist voll"},
        {EROFS, u8"das Laufwerk ist schreibgeschützt"},
        {EACCES, u8"es fehlen die Zugriffsrechte"},
        {EPERM, u8"es fehlen die Zugriffsrechte"},
        {ENOENT, u8"die Datei oder der Ordner fehlt"},
        {EBUSY, u8"die Datei wird von einem anderen Programm benutzt"},
        {ETXTBSY, u8"die Datei wird von einem anderen Programm benutzt"},
        {EAGAIN, u8"die Datei ist von einem anderen Programm gesperrt"},
        {ENAMETOOLONG, u8"der Name ist zu lang"},
        {EFBIG, u8"die Datei ist zu groß"},
        {EISDIR, u8"an ihrer Stelle steht ein Ordner"},
        {ENOTDIR, u8"ein Teil des Pfades ist kein Ordner"},
        {EEXIST, u8"die Datei besteht schon"},
        {EIO, u8"Ein-/Ausgabefehler des Laufwerks"},
        {ESTALE, u8"das Netzlaufwerk ist nicht erreichbar"},
        {EMFILE, u8"es sind zu viele Dateien geöffnet"},
        {EPIPE, u8"Systemfehler 32"},
        {4711, u8"Systemfehler 4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // (compared as narrow text: the test library prints no char8_t strings)
        EXPECT_EQ(narrowUtf8(germanReason(c.error)), narrowUtf8(c.expected));
        EXPECT_EQ(narrowUtf8(germanReason(std::error_code(c.error, std::generic_category()))), narrowUtf8(c.expected));
    }
    // A file system error carries the same number.
    std::error_code ec;
    std::filesystem::create_directory("/proc/korvan-no-such-place/x", ec);
    EXPECT_EQ(narrowUtf8(germanReason(ec)), "die Datei oder der Ordner fehlt");
    EXPECT_EQ(narrowUtf8(fileReason("/tmp/INVENT42.DBF", ENOSPC)), "/tmp/INVENT42.DBF: das Laufwerk ist voll");
}

// The one way a failed system call on a file becomes a Status: the file and the German reason, a
// missing file NotFound wherever the file work meets it, a held file InUse, the rest Failed, and
// the number kept in the record for the error log; a call that gave no number is an input/output
// error, never a reason left empty.
TEST(FileFailure, NamesTheFileWithOneMappingOfTheSystemsNumbers) {
    const std::filesystem::path file = "/srv/daten/INVENT42.DBF";
    struct Case {
        int error;
        Status::Code code;
        const char8_t* text;
        int kept;
    } cases[] = {
        {ENOENT, Status::Code::NotFound, u8"/srv/daten/INVENT42.DBF: die Datei oder der Ordner fehlt", ENOENT},
        {ENOTDIR, Status::Code::NotFound, u8"/srv/daten/INVENT42.DBF: ein Teil des Pfades ist kein Ordner", ENOTDIR},
        {EBUSY, Status::Code::InUse, u8"/srv/daten/INVENT42.DBF: die Datei wird von einem anderen Programm benutzt",
         EBUSY},
        {ETXTBSY, Status::Code::InUse, u8"/srv/daten/INVENT42.DBF: die Datei wird von einem anderen Programm benutzt",
         ETXTBSY},
        {ENOSPC, Status::Code::Failed, u8"/srv/daten/INVENT42.DBF: das Laufwerk ist voll", ENOSPC},
        {EACCES, Status::Code::Failed, u8"/srv/daten/INVENT42.DBF: es fehlen die Zugriffsrechte", EACCES},
        {EISDIR, Status::Code::Failed, u8"/srv/daten/INVENT42.DBF: an ihrer Stelle steht ein Ordner", EISDIR},
        {0, Status::Code::Failed, u8"/srv/daten/INVENT42.DBF: Ein-/Ausgabefehler des Laufwerks", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Status byNumber = fileFailure(file, c.error, gen::Create, "CREATE");
        const Status byCode = fileFailure(file, std::error_code(c.error, std::generic_category()));
        for (const Status& s : {byNumber, byCode}) {
            EXPECT_EQ(s.code, c.code);
            EXPECT_EQ(s.text, utf8ToCp850(c.text));
            ASSERT_TRUE(s.failure.has_value());
            EXPECT_EQ(s.failure->osCode, c.kept);
            EXPECT_EQ(s.failure->fileName, file.string());
        }
        EXPECT_EQ(byNumber.failure->genCode, gen::Create);
        EXPECT_EQ(byNumber.failure->operation, "CREATE");
        EXPECT_EQ(byCode.failure->genCode, gen::Write);
    }
    // An error of another category has no system number to tell.
    const Status foreign = fileFailure(file, std::make_error_code(std::future_errc::no_state));
    EXPECT_EQ(foreign.text, utf8ToCp850(u8"/srv/daten/INVENT42.DBF: Ein-/Ausgabefehler des Laufwerks"));
}

}  // namespace
