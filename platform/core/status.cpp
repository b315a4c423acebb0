#include "platform/core/status.h"

#include <cerrno>
#include <string>

#include "platform/core/codepage.h"
#include "platform/core/oserror.h"

namespace korvan {

namespace {

// Damage is checked first, so a damaged file is Damaged even where its genCode alone would say
// InUse; error number 32 (a sharing violation, as germanDescription notes) and the sharing and
// lock codes are InUse, every other record Failed.
Status::Code codeOf(const ErrorRecord& e) {
    if (isDamage(e)) return Status::Code::Damaged;
    if (e.osCode == 32) return Status::Code::InUse;
    switch (e.genCode) {
    case gen::Shared:
    case gen::Lock:
    case gen::AppendLock: return Status::Code::InUse;
    default: return Status::Code::Failed;
    }
}

}  // namespace

bool isDamage(const ErrorRecord& e) {
    // A read failure without a system error number counts as damage: the file did not hold what
    // its format promised, as against a refused call; a read failure with any non-zero osCode is a
    // plain read failure.
    return e.genCode == gen::Corruption || (e.genCode == gen::Read && e.osCode == 0);
}

std::u8string germanDescription(const ErrorRecord& e) {
    // Without a file name the sentence still has its subject, so each case below only appends its
    // verb phrase.
    const std::u8string file = e.fileName.empty() ? std::u8string(u8"Die Datei") : u8"Die Datei " + utf8Of(e.fileName);
    std::u8string text;
    if (isDamage(e)) {
        text = file + u8" ist beschädigt";
    } else {
        switch (e.genCode) {
        case gen::Open: text = file + u8" kann nicht geöffnet werden"; break;
        case gen::Create: text = file + u8" kann nicht angelegt werden"; break;
        case gen::Close: text = file + u8" kann nicht geschlossen werden"; break;
        case gen::Read: text = file + u8" kann nicht gelesen werden"; break;
        case gen::Write: text = file + u8" kann nicht geschrieben werden"; break;
        case gen::ReadOnly: text = file + u8" ist nur zum Lesen geöffnet"; break;
        case gen::Shared:
        case gen::Lock:
        case gen::AppendLock:
            text = file + u8" ist von einer anderen Station oder einem anderen Programm gesperrt";
            break;
        case gen::Unlocked: text = u8"Der Datensatz ist nicht gesperrt"; break;
        case gen::DataType: text = u8"Ein Wert hat den falschen Typ für sein Feld"; break;
        case gen::DataWidth: text = u8"Ein Wert ist zu groß für sein Feld"; break;
        case gen::NoTable: text = u8"Es ist keine Tabelle geöffnet"; break;
        case gen::NoOrder: text = u8"Die Sortierung fehlt"; break;
        case gen::Limit: text = u8"Eine Grenze der Datei ist überschritten"; break;
        default:
            // A generic code not listed is shown by number with its sub code, or with question
            // marks where the record has none.
            text = u8"Fehler " + utf8Of(std::to_string(e.genCode)) + u8"/" +
                   (e.subCode ? utf8Of(std::to_string(*e.subCode)) : std::u8string(u8"????"));
            break;
        }
    }
    // The table engine reports a file that another process holds with the code of a sharing
    // violation (32), not with an error number of the system.
    const std::u8string why = e.osCode == 32
                                  ? u8"sie wird von einer anderen Station oder einem anderen Programm benutzt"
                                  : germanReason(e.osCode);
    // The reason goes in parentheses only where there is one; where germanReason gives empty text
    // the sentence stands alone.
    return why.empty() ? text : text + u8" (" + why + u8")";
}

Status fileFailure(const std::filesystem::path& file, int osCode, int genCode, std::string_view operation) {
    // A call that left no error number is told as EIO, so the reason and the record's osCode are
    // never 0: osCode 0 gives Failed with an input/output reason.
    const int err = osCode ? osCode : EIO;
    const Status::Code code = err == ENOENT || err == ENOTDIR  ? Status::Code::NotFound
                              : err == EBUSY || err == ETXTBSY ? Status::Code::InUse
                                                               : Status::Code::Failed;
    // fileReason builds the text in UTF-8; a Status carries code page 850, so it is converted
    // here.
    Status s = Status::error(code, utf8ToCp850(fileReason(file, err)));
    ErrorRecord r;
    r.genCode = genCode;
    r.subSystem = "BASE";
    r.operation = std::string(operation);
    r.fileName = file.string();
    r.osCode = err;
    s.failure = std::move(r);
    return s;
}

Status fileFailure(const std::filesystem::path& file, const std::error_code& ec, int genCode,
                   std::string_view operation) {
    // An error code of another category than the system's has no error number to tell.
    const bool system = ec.category() == std::generic_category() || ec.category() == std::system_category();
    return fileFailure(file, system ? ec.value() : EIO, genCode, operation);
}

Status Status::of(const ErrorRecord& record) {
    return {codeOf(record), utf8ToCp850(germanDescription(record)), record};
}

Status quietly(const std::function<void()>& call, Defaults defaults) {
    ScopedErrorHandler quiet([defaults](ErrorRecord& e) {
        // useDefault only when the caller asked for Take and the record allows a default; every
        // other error breaks out of call.
        return defaults == Defaults::Take && e.canDefault ? ErrorAnswer::useDefault() : ErrorAnswer::breakOut();
    });
    Status status;
    // status stays Ok unless the error callback runs; should it run more than once, the last
    // record is kept.
    sequence(call, [&status](const ErrorRecord& e) { status = Status::of(e); });
    return status;
}

}  // namespace korvan
