/*
 * Keeps the list of update interfaces in the memory variable aImports, one four-element row per
 * interface (name, package path, date, default package name), and saves it to GHIMPORT in the
 * given folder. loadInterfaceList must run first: it restores or rebuilds the variable, drops
 * malformed rows and leaves at least one row. The other functions rely on that shape through
 * interfaceRows(), and each change saves the whole list.
 */
#include "domain/pool/interfacelist.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "platform/core/codepage.h"
#include "platform/core/path.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"

namespace korvan::domain::pool {

namespace {

constexpr std::string_view kListName = "aImports";
constexpr std::string_view kListFile = "GHIMPORT";
constexpr std::u8string_view kMarkerMask = u8"*IFS.DLL";

// The element order is the one soundRow checks and the other functions index: 0 name, 1 path, 2
// date, 3 default package.
Value row(const Bytes& name, const Bytes& path, Date date, const Bytes& standard) {
    return Value::array({Value(name), Value(path), Value(date), Value(standard)});
}

// A row as the list needs it: four elements, texts, a date.
bool soundRow(const Value& r) {
    // Extra elements past the fourth are kept; only the first four are checked.
    if (!r.isArray() || r.items().size() < 4) return false;
    const auto& e = r.items();
    return e[0].isText() && e[1].isText() && e[2].isDate() && e[3].isText();
}

Value& list() {
    // Creating an empty array when the variable is absent keeps the returned reference valid.
    if (!memvars().find(kListName)) memvars().set(kListName, Value::array({}));
    return *memvars().find(kListName);
}

// The list made from the marker files, saved. A save that fails here is not told: the list works
// from memory, and the dialog's next save (at the latest when it closes) tells it.
void buildList(const fs::path& folder) {
    Array a;
    for (const Bytes& n : interfaceMarkers(folder))
        a.push_back(row(n, padr("C:\\", 70), ctod("01.01.2000"), "QLMUPD.QLM"));
    memvars().set(kListName, Value::array(std::move(a)));
    (void)saveInterfaceList(folder);
}

}  // namespace

Bytes interfaceColumn(const Bytes& marker) {
    const auto dot = marker.find('.');
    if (dot == Bytes::npos) return {};
    // Signed arithmetic keeps short names from wrapping: "ABC01IFS.DLL" has its dot at 8, so k = 5
    // and the result is "ABC01"; "IFS.DLL" gives k = 0 and an empty text.
    const long k = long(dot) + 1 - 4;
    return k > 0 ? marker.substr(0, size_t(k)) : Bytes();
}

Bytes interfaceName(const Bytes& marker) {
    const auto dot = marker.find('.');
    return dot == Bytes::npos ? Bytes() : marker.substr(0, dot);
}

std::vector<Bytes> interfaceMarkers(const fs::path& folder) {
    std::vector<Bytes> out;
    // Names are converted to code page 850 so they compare equal with the texts stored in rows.
    for (const std::u8string& n : listFolder(folder, kMarkerMask)) out.push_back(utf8ToCp850(n));
    return out;
}

Array& interfaceRows() { return list().items(); }

void dropInterfaceList() { memvars().erase(kListName); }

Status saveInterfaceList(const fs::path& folder) {
    const MemFileResult r = saveMemFile(folder / kListFile, kListName);
    if (r.ok()) return {};
    return Status::error(Status::Code::Failed, cp(u8"Die Liste der Schnittstellen kann nicht gespeichert werden:") +
                                                   "\r\r" + utf8ToCp850(r.message));
}

void loadInterfaceList(const fs::path& folder, const std::function<void(const Status& damage)>& damaged) {
    // This placeholder holds no arrays, so if restoring leaves it in place, the filter below drops
    // all four elements and the blank row replaces them.
    memvars().set(kListName, Value::array({Value(Bytes()), Value(Bytes()), Value(Bytes()), Value(Bytes())}));
    const fs::path file = locateMemFile(folder / kListFile);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        buildList(folder);
    } else {
        const MemFileResult r = restoreMemFile(file);
        if (!r.ok()) {
            if (damaged) damaged(Status::error(Status::Code::Damaged, utf8ToCp850(r.message)));
            buildList(folder);
        }
    }
    Value& l = list();
    // A restored file may put a non-array into the variable.
    if (!l.isArray()) l = Value::array({});
    Array& a = l.items();
    // The sound rows keep their order.
    a.erase(std::remove_if(a.begin(), a.end(), [](const Value& r) { return !soundRow(r); }), a.end());
    if (a.empty()) {
        a.push_back(row(Bytes(), padr("C:\\", 70), ctod("01.01.1990"), "QLMUPD.QLM"));
        (void)saveInterfaceList(folder);  // told by the dialog's next save, as in buildList
    }
}

Bytes unlistedInterface(const fs::path& folder) {
    const Array& rows = interfaceRows();
    for (const Bytes& n : interfaceMarkers(folder)) {
        const bool listed =
            std::any_of(rows.begin(), rows.end(), [&](const Value& r) { return r.items()[0].text() == n; });
        if (!listed) return n;
    }
    return {};
}

Status addInterface(const fs::path& folder, const Bytes& marker, int rows) {
    Array& a = interfaceRows();
    // rows of zero or less searches nothing and always appends; rows past the list size searches
    // the whole list (3 rows, rows = 10 searches 3).
    const auto end = a.begin() + std::clamp(rows, 0, int(a.size()));
    auto empty = std::find_if(a.begin(), end, [](const Value& r) { return alltrim(r.items()[0].text()).empty(); });
    // A reused row gets a path padded to 50 and a default package padded to 20, while an appended
    // row gets "*.*".
    if (empty != end) *empty = row(marker, padr("C:\\", 50), ctod("01.01.2000"), padr("QLMUPD.QLM", 20));
    else a.push_back(row(marker, padr("C:\\", 50), ctod("01.01.2000"), "*.*"));
    return saveInterfaceList(folder);
}

Status removeInterface(const fs::path& folder, int n) {
    Array& a = interfaceRows();
    // A row number out of range returns Ok without saving.
    if (n < 1 || n > int(a.size())) return {};
    if (a.size() > 1) {
        a.erase(a.begin() + (n - 1));
    } else {
        // The last row is blanked, not erased, so the list keeps the one row loading guarantees;
        // its default package stays.
        Array& e = a[0].items();
        e[0] = Value(Bytes(8, ' '));
        e[1] = Value(Bytes(50, ' '));
        e[2] = Value(Date{});
    }
    return saveInterfaceList(folder);
}

InterfaceCheck checkInterface(const Value& r) {
    InterfaceCheck c;
    const Bytes name = interfaceName(r.items()[0].text());
    // "ABC01IFS.DLL" gives the name "ABC01IFS", and the marker checked is "ABC01IFS.DLL" again,
    // relative to the current folder.
    const Bytes marker = name + ".DLL";
    if (!fileExists(cp850ToUtf8(marker)) || name.empty()) {
        c.status =
            Status::error(Status::Code::NotFound, cp(u8"Die Schnittstelle   ") + name + cp(u8"   ist nicht") + "\n\n" +
                                                      cp(u8"funktionsfähig oder nicht korrekt installiert.") + "\n\n" +
                                                      cp(u8"Wenden Sie sich an Ihren Hotline-Service !"));
        return c;
    }
    c.package = alltrim(r.items()[1].text());
    // The default path "C:\" trims to nothing after its backslash, so a row never given a package
    // is Refused.
    const auto cut = c.package.find_last_of("\\/");
    const Bytes last = cut == Bytes::npos ? c.package : c.package.substr(cut + 1);
    std::error_code ec;
    if (last.empty()) {
        c.status = Status::error(Status::Code::Refused, cp(u8"Dateiname für Update wurde nicht angegeben") + "\n\n" +
                                                            cp(u8"tragen Sie einen gültigen Dateinamen ein  ..."));
    } else if (!fs::is_regular_file(hostPath(cp850ToUtf8(c.package)), ec)) {
        c.status = Status::error(Status::Code::NotFound, cp(u8"Datei ") + c.package + cp(u8"  wurde nicht gefunden") +
                                                             "\n\n" + cp(u8"überprüfen Sie Pfad und Dateiname ..."));
    }
    return c;
}

Status recordInterfaceUpdate(const fs::path& folder, int n, Date when) {
    Array& a = interfaceRows();
    // Even with n out of range, the list is still saved.
    if (n >= 1 && n <= int(a.size())) a[size_t(n - 1)].items()[2] = Value(when);
    return saveInterfaceList(folder);
}

}  // namespace korvan::domain::pool
