/*
 * Runs the program's runtime error handling. ERRORSYS installs STANDARDEH, which gives quiet
 * answers to a few errors and asks about damaged order files of the stocktaking file. For any
 * other error it shows a message built by ERRORMESSAGE with the call chain, and turns the user's
 * button into retry, default, break, or a log followed by program exit. ERRORLOG writes the text
 * of errorLogText into the first usable file that errorLogName names. Every outside action goes
 * through the ErrorEnvironment hooks, which fillDefaults completes on each access, so tests can
 * replace any of them.
 */
#include "frame/errorhandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "domain/stocktake/stocktakinglayout.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/table/workarea.h"
#include "platform/ui/msgbox.h"

namespace korvan::frame {

namespace {

constexpr const char8_t* kTitle = u8"ZAVOSOFT Fehlermeldung";

// Buttons and style are flags added into one argument; the UTF-8 texts are turned into code page
// 850 for the message box.
int defaultMessageBox(const std::u8string& text, const std::u8string& title, int buttons, int style) {
    return ui::messageBox(nullptr, utf8ToCp850(text), utf8ToCp850(title), buttons + style);
}

std::string defaultProgramPath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

// Fills every entry left empty with the handler's own.
void fillDefaults(ErrorEnvironment& env) {
    if (!env.messageBox) env.messageBox = defaultMessageBox;
    if (!env.exitProgram) env.exitProgram = [](int code) { std::exit(code); };
    if (!env.startFolder)
        env.startFolder = [] {
            std::error_code ec;
            auto p = std::filesystem::current_path(ec);
            return ec ? std::filesystem::path(".") : p;
        };
    if (!env.currentRecNo)
        env.currentRecNo = [] {
            // The record number of the selected work area, or 0 when no table is found there.
            db::Table* t = db::find(db::select());
            return t ? long(t->recNo()) : 0L;
        };
    if (!env.databaseLastError) env.databaseLastError = [] { return std::pair<int, std::string>(0, std::string()); };
    if (!env.programPath) env.programPath = defaultProgramPath;
    if (!env.runtimeVersion)
        env.runtimeVersion = [] { return std::string("Qt ") + qVersion() + "." + QSysInfo::buildAbi().toStdString(); };
    if (!env.systemName) env.systemName = [] { return QSysInfo::prettyProductName().toStdString(); };
    if (!env.dateAndTime)
        env.dateAndTime = [] {
            return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString();
        };
}

std::string num(long n) { return std::to_string(n); }

// Code page 850 text of the runtime as the UTF-8 of the message and the log.
std::string logText(std::string_view cp850) { return narrowUtf8(cp850ToUtf8(cp850)); }

// Number of UTF-8 characters and the byte offset of a character.
std::size_t utf8Length(std::string_view s) {
    // Counts every byte that is not a continuation byte (10xxxxxx): "Größe" is 7 bytes and 5
    // characters.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
std::size_t utf8Offset(std::string_view s, std::size_t chars) {
    std::size_t i = 0;
    // Steps over one lead byte and its continuation bytes per character; asking past the end
    // returns the text's size.
    while (i < s.size() && chars > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --chars;
    }
    return i;
}

std::string logical(bool b) { return b ? ".T." : ".F."; }

// A runtime value as the log shows it (UTF-8).
std::string valueText(const Value& v) {
    switch (v.type()) {
    case ValueType::Nil: return "NIL";
    case ValueType::Text: return logText(v.text());
    case ValueType::Number: return logText(alltrim(str(v)));
    case ValueType::Date: return logText(dtoc(v.date()));
    case ValueType::Logical: return logical(v.logical());
    case ValueType::Array: {
        // Items are written recursively, text items in quotes: an empty array gives "{}" and one
        // text item a gives "{ "a" }"; an array value without a reference also gives "{}".
        std::string s = "{";
        bool first = true;
        if (v.arrayRef()) {
            for (const Value& item : v.items()) {
                s += first ? " " : ", ";
                s += item.isText() ? "\"" + valueText(item) + "\"" : valueText(item);
                first = false;
            }
        }
        return s + (first ? "}" : " }");
    }
    case ValueType::Callable: return "{||...}";
    }
    return "";
}

bool isZero(const Value& v) { return v.isNumber() && v.num() == 0.0; }

void logLine(std::string& out, const std::string& line) {
    out += line;
    out += "\r\n";
}

}  // namespace

ErrorEnvironment& errorEnvironment() {
    // Defaults are filled on every access, so an entry a caller cleared to empty falls back to the
    // handler's own on the next access.
    ErrorEnvironment& errors = env().errors;
    fillDefaults(errors);
    return errors;
}

void resetErrorEnvironment() {
    env().errors = ErrorEnvironment();
    fillDefaults(env().errors);
}

void ERRORSYS() {
    setErrorHandler([](ErrorRecord& e) { return STANDARDEH(e); });
}

std::string LINESPLIT(std::string_view text, int width) {
    // A width of 0 or less, or a text no longer than width characters, comes back unchanged.
    if (width <= 0) return std::string(text);
    const std::size_t len = utf8Length(text);
    if (len <= std::size_t(width)) return std::string(text);  // length / width at most 1
    std::string out;
    // Each piece of width characters is followed by ';', which STANDARDEH later shows as a line
    // break: 120 characters at width 50 give 120 / 50 + 1 = 3 pieces of 50, 50 and 20 characters.
    const std::size_t pieces = len / std::size_t(width) + 1;
    std::size_t from = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        std::size_t a = utf8Offset(text, from);
        std::size_t b = utf8Offset(text, from + std::size_t(width));
        out.append(text.substr(a, b - a));
        out += ';';
        from += std::size_t(width);
    }
    return out;
}

std::string ERRORMESSAGE(const ErrorRecord& e) {
    // A severity above 1 makes it an error, otherwise a warning; a missing sub-system or sub-code
    // is shown as question marks.
    std::string m = int(e.severity) > 1 ? "Fehler " : "Warnung ";
    m += e.subSystem.empty() ? "????" : e.subSystem;
    m += e.subCode ? "/" + num(*e.subCode) : std::string("/?\?\?\?");
    if (!e.description.empty()) {
        m += ";Beschreibung : " + e.description;
        // The current record number is appended straight after the description as a number of
        // width 10, without a separator of its own.
        m += logText(str(double(errorEnvironment().currentRecNo()), 10));
    }
    if (!e.fileName.empty()) m += ";Datei : " + e.fileName;
    if (!e.operation.empty()) m += ";Operation : " + e.operation;
    m += ";Thread ID : " + num(e.thread);
    // STANDARDEH builds a three-item cargo with the database message third; any cargo of three
    // items has its third item split into pieces of 50 characters.
    if (e.cargo.isArray() && e.cargo.arrayRef() && e.cargo.items().size() == 3) {
        const Value& third = e.cargo.items()[2];
        m += ";" + LINESPLIT(third.isText() ? logText(third.text()) : valueText(third), 50);
    }
    return m;
}

std::string errorLogName(int failures) {
    // Zero failures gives QVDERROR.LOG; failure n gives a three-digit extension, so 7 gives
    // QVDERROR.007, and % 1000 keeps the extension to three digits.
    if (failures <= 0) return "QVDERROR.LOG";
    char ext[8];
    std::snprintf(ext, sizeof ext, "%03d", failures % 1000);
    return std::string("QVDERROR.") + ext;
}

std::string errorLogText(const ErrorRecord& e, const std::vector<CallFrame>& chain) {
    ErrorEnvironment& env = errorEnvironment();
    const std::string dashes(78, '-');
    std::string out;
    logLine(out, "");
    logLine(out, dashes);
    logLine(out, "FEHLERPROTOKOLL von \"" + env.programPath() + "\" Datum : " + env.dateAndTime());
    logLine(out, "");
    logLine(out, " Version       : " + env.runtimeVersion());
    logLine(out, "Betriebssystem      : " + env.systemName());
    logLine(out, dashes);
    logLine(out, "oError:args         :");
    if (!e.args) {
        logLine(out, std::string(10, ' ') + " -> NIL");
    } else {
        for (const Value& a : *e.args)
            logLine(out,
                    std::string(9, ' ') + " -> VALTYPE: " + std::string(1, a.typeLetter()) + " VALUE: " + valueText(a));
    }
    logLine(out, "oError:canDefault   : " + logical(e.canDefault));
    logLine(out, "oError:canRetry     : " + logical(e.canRetry));
    logLine(out, "oError:canSubstitute: " + logical(e.canSubstitute));
    logLine(out, "oError:cargo        : " + valueText(e.cargo));
    logLine(out, "oError:description  : " + e.description);
    logLine(out, "oError:filename     : " + e.fileName);
    logLine(out, "oError:genCode      : " + num(e.genCode));
    logLine(out, "oError:operation    : " + e.operation);
    logLine(out, "oError:osCode       : " + num(e.osCode));
    logLine(out, "oError:severity     : " + num(int(e.severity)));
    logLine(out, "oError:subCode      : " + (e.subCode ? num(*e.subCode) : std::string("NIL")));
    logLine(out, "oError:subSystem    : " + e.subSystem);
    logLine(out, "oError:thread       : " + num(e.thread));
    logLine(out, "oError:tries        : " + num(e.tries));
    logLine(out, dashes);
    logLine(out, "CALLSTACK:");
    logLine(out, dashes);
    for (const CallFrame& f : chain)
        logLine(out, "Aufgerufen von " + logText(trim(f.name ? f.name : "")) + "(" + num(f.line) + ")");
    return out;
}

std::string ERRORLOG(const ErrorRecord& e, int levels) {
    KORVAN_FRAME("ERRORLOG");
    ErrorEnvironment& env = errorEnvironment();
    std::vector<CallFrame> chain = callChain();
    // The first levels frames of the chain are dropped, at most as many as the chain has.
    chain.erase(chain.begin(), chain.begin() + std::min<std::ptrdiff_t>(levels, std::ptrdiff_t(chain.size())));

    const std::filesystem::path folder = env.startFolder();
    int fd = -1;
    std::string name;
    // Tries QVDERROR.LOG and then .001 to .999, skipping names taken by folders; the first file
    // that opens is used, and an existing one is overwritten through O_TRUNC.
    for (int failures = 0; failures <= 999; ++failures) {
        name = errorLogName(failures);
        std::error_code ec;
        if (std::filesystem::is_directory(folder / name, ec)) continue;
        fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) break;
    }
    if (fd < 0) {
        env.messageBox(u8"Datei für Fehlerprotokoll kann nicht geöffnet werden", u8"", ui::mb::Ok, 0);
        // When no name opens, the program ends; the empty result comes back only if the exit hook
        // returns.
        env.exitProgram(1);
        return {};
    }
    // A log that cannot be written whole (a full disk) is not left behind empty or cut short, and
    // the message says so instead of naming it.
    const std::string text = errorLogText(e, chain);
    int failed = 0;
    // Writes until all is out, retrying a write cut by a signal; a write that returns 0 counts as
    // a full disk (ENOSPC).
    for (size_t done = 0; done < text.size() && !failed;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed = n < 0 ? errno : ENOSPC;
        else done += size_t(n);
    }
    // A close error counts as a failed write unless a write failure was already recorded.
    if (::close(fd) != 0 && !failed) failed = errno;
    if (failed) {
        ::unlink((folder / name).c_str());
        env.messageBox(u8"Fehlerprotokoll konnte nicht in die Datei " + utf8Of(name) + u8" geschrieben werden: " +
                           germanReason(failed),
                       u8"", ui::mb::Ok, 0);
        env.exitProgram(1);
        return {};
    }
    env.messageBox(u8"Fehlerprotokoll wurde in die Datei " + utf8Of(name) + u8" geschrieben", u8"", ui::mb::Ok, 0);
    return name;
}

namespace {

bool reorganisationAsked = false;

// An order file of the stocktaking file found damaged while the program works with it (the open
// rebuilds such a file itself).
bool stocktakingOrderDamaged(const ErrorRecord& e) {
    // Only a damage error of the DBFNTX driver that names a file counts; its stem, upper-cased, is
    // compared with each stocktaking order file.
    if (e.subSystem != "DBFNTX" || !isDamage(e) || e.fileName.empty()) return false;
    const Bytes stem = upper(std::filesystem::path(e.fileName).stem().string());
    for (const domain::stocktake::StocktakingOrder& o : domain::stocktake::stocktakingOrders())
        if (stem == upper(o.file)) return true;
    return false;
}

}  // namespace

// Returns the request and clears it, so a Yes answer is acted on once.
bool takeReorganisationRequest() { return std::exchange(reorganisationAsked, false); }

bool brokenByDamagedOrder(const std::function<void()>& step) {
    bool damaged = false;
    ErrorHandler outer = errorHandler();
    // While step runs, a damaged stocktaking order only sets the flag and breaks out, and the
    // handler in force before is not called for it. Every other error goes to that earlier
    // handler, or breaks out when there was none.
    ScopedErrorHandler mend([&damaged, &outer](ErrorRecord& e) {
        if (!stocktakingOrderDamaged(e)) return outer ? outer(e) : ErrorAnswer::breakOut();
        damaged = true;
        return ErrorAnswer::breakOut();
    });
    try {
        step();
    } catch (const BreakException&) {
        // Only a break caused by the damage is swallowed; breaks from other errors go on to the
        // caller.
        if (!damaged) throw;
    }
    return damaged;
}

ErrorAnswer STANDARDEH(ErrorRecord& e) {
    KORVAN_FRAME("STANDARDEH");
    // The quiet answers.
    if (e.genCode == gen::ZeroDiv) return ErrorAnswer::with(Value(0));
    // Division by zero yields 0 without a message. A numeric error in a division or modulo whose
    // operands are all zero (0 / 0, or a single 0 operand) also yields 0; any other numeric error
    // goes on to the message.
    if (e.genCode == gen::NumErr) {
        bool division = e.operation.find('/') != std::string::npos || e.operation.find('%') != std::string::npos;
        const std::vector<Value> none;
        const std::vector<Value>& args = e.args ? *e.args : none;
        if (division && !args.empty() && isZero(args[0]) && (args.size() == 1 || isZero(args[1])))
            return ErrorAnswer::with(Value(0));
    } else if (e.genCode == gen::Open && e.osCode == 32 && e.canDefault) {
        // Open errors with OS code 32 and append lock errors take the default only when canDefault
        // allows it; without it they go on to the message.
        return ErrorAnswer::useDefault();
    } else if (e.genCode == gen::AppendLock && e.canDefault) {
        return ErrorAnswer::useDefault();
    }

    ErrorEnvironment& env = errorEnvironment();
    // A damaged order file of the stocktaking file: the table engine has marked it, so the next
    // open builds it anew; the user may have that done at once. The step that met it ends.
    if (stocktakingOrderDamaged(e)) {
        const int answer =
            env.messageBox(u8"Die Indexdatei " + utf8Of(e.fileName) +
                               u8" der Didavero-Datei ist beschädigt.\r\r"
                               u8"[Ja] baut die Indexdateien jetzt neu auf (Optionen, Reorganisation),\r"
                               u8"[Nein] baut sie beim nächsten Öffnen der Didavero-Datei neu auf.\r\r"
                               u8"Jetzt reorganisieren?",
                           u8"Didavero Indexdatei:", ui::mb::YesNo, ui::mb::IconStop + ui::mb::DefaultDesktopOnly);
        // The answer is only stored; the reorganisation happens where takeReorganisationRequest is
        // asked.
        reorganisationAsked = answer == ui::mb::IdYes;
        throw BreakException(e);
    }
    auto [dbCode, dbMessage] = env.databaseLastError();
    // A database error wraps the cargo as {old cargo, code, message}, the three-item form that
    // ERRORMESSAGE prints.
    if (dbCode != 0) e.cargo = Value::array({e.cargo, Value(dbCode), Value(utf8ToCp850(utf8Of(dbMessage)))});

    std::string text = ERRORMESSAGE(e);
    if (e.osCode != 0) text += ";Betriebsystem Fehler : " + num(e.osCode);

    // Retry and default both allowed give Abort/Retry/Ignore; retry only gives Retry/Cancel;
    // default only gives Ok/Cancel; neither gives Ok.
    int buttons = e.canRetry ? (e.canDefault ? ui::mb::AbortRetryIgnore : ui::mb::RetryCancel)
                             : (e.canDefault ? ui::mb::OkCancel : ui::mb::Ok);

    std::vector<CallFrame> chain = callChain();
    for (std::size_t i = 1; i < chain.size(); ++i) {  // frame 0 is this handler
        if (!chain[i].name) break;
        text += ";Aufgerufen von " + logText(trim(chain[i].name)) + "(" + num(chain[i].line) + ")";
    }

    int icon = e.severity == Severity::Warning                                           ? ui::mb::IconWarning
               : (e.severity == Severity::Error || e.severity == Severity::Catastrophic) ? ui::mb::IconStop
                                                                                         : ui::mb::IconInformation;

    std::string shown = text;
    // Every ';' of the text, including those inside the description and the database message,
    // becomes a line break in the box.
    for (char& c : shown)
        if (c == ';') c = '\r';
    int answer = env.messageBox(utf8Of(shown), kTitle, buttons, icon + ui::mb::DefaultDesktopOnly);

    if (answer == ui::mb::IdRetry) return ErrorAnswer::retry();
    if (answer == ui::mb::IdIgnore) return ErrorAnswer::useDefault();
    // Cancel asks whether to end with a log: No breaks out of the failed operation and the program
    // goes on; Yes, like Abort, Ok or any other answer, writes the log and exits.
    if (answer == ui::mb::IdCancel) {
        int end = env.messageBox(u8"Ende mit LOG-Datei", kTitle, ui::mb::YesNo,
                                 ui::mb::IconWarning + ui::mb::DefaultDesktopOnly);
        if (end != ui::mb::IdYes) throw BreakException(e);
    }
    ERRORLOG(e, 2);
    env.exitProgram(1);
    // An exit hook that returns (tests) must not let the failed operation go on.
    throw BreakException(e);
}

}  // namespace korvan::frame
