#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"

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

}  // namespace
