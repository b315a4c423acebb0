/*
 * Turns system error numbers and standard-library error codes into the German reasons that user
 * messages show, and joins a file's path with its reason. The error_code overload passes generic
 * and system codes on to the errno switch, so both read the same.
 */
#include "platform/core/oserror.h"

#include <cerrno>

#include "platform/core/codepage.h"

namespace korvan {

// Several numbers share one reason (EACCES and EPERM; the network and stale-handle codes all read
// as an unreachable network drive), and any unlisted number, say 999, gives "Systemfehler 999".
std::u8string germanReason(int error) {
    switch (error) {
    case 0: return {};
    case EACCES:
    case EPERM: return u8"es fehlen die Zugriffsrechte";
    case EROFS: return u8"das Laufwerk ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT: return u8"das Laufwerk ist voll";
    case EFBIG: return u8"die Datei ist zu groß";
    case ENOENT: return u8"die Datei oder der Ordner fehlt";
    case ENAMETOOLONG: return u8"der Name ist zu lang";
    case EBUSY:
    case ETXTBSY: return u8"die Datei wird von einem anderen Programm benutzt";
    case EAGAIN: return u8"die Datei ist von einem anderen Programm gesperrt";
    case ENOLCK: return u8"die Datei kann nicht gesperrt werden";
    case EISDIR: return u8"an ihrer Stelle steht ein Ordner";
    case ENOTDIR: return u8"ein Teil des Pfades ist kein Ordner";
    case ENOTEMPTY: return u8"der Ordner ist nicht leer";
    case EEXIST: return u8"die Datei besteht schon";
    case EMFILE:
    case ENFILE: return u8"es sind zu viele Dateien geöffnet";
    case ENOMEM: return u8"der Arbeitsspeicher reicht nicht";
    case EIO: return u8"Ein-/Ausgabefehler des Laufwerks";
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE: return u8"das Netzlaufwerk ist nicht erreichbar";
    default: return u8"Systemfehler " + utf8Of(std::to_string(error));
    }
}

// Codes of any other category need not be errno numbers, so they get only "Fehler <n>".
std::u8string germanReason(const std::error_code& ec) {
    if (!ec) return {};
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return germanReason(ec.value());
    return u8"Fehler " + utf8Of(std::to_string(ec.value()));
}

std::u8string fileReason(const std::filesystem::path& file, int osCode) {
    return file.u8string() + u8": " + germanReason(osCode);
}

}  // namespace korvan
