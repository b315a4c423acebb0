// The label request into the merchandise program's label queue LLABEL.DBF (made of the input) for a
// record of the open stocktaking file, as the count dialogs make it. The queue belongs to the
// merchandise program: a request that is answered as done appended exactly one record that holds
// the article's values and left every byte of the records before it as it was; a request answered
// as failed left the queue and its memo file as they were, and the article's label count too. The
// stocktaking file stays the selected work area and the queue is closed again.
//
// Input: one byte (bits 0-1: which of the four records asks for the label), then the queue as a
// table input: two bytes (little endian) giving the length n of the .DBF, its n bytes, then the
// .DBT (none when empty).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "domain/counting/article.h"
#include "domain/settings/settings.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "fuzz/support.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workarea.h"
#include "tests/support/opentable.h"

using namespace korvan;
using namespace korvan::fuzz;

namespace {

const std::vector<db::FieldSpec> kQueueFields = {{"KOPF", 'C', 30, 0},   {"ARTBEZ", 'C', 50, 0}, {"TEXT1", 'C', 50, 0},
                                                 {"ARTNUM", 'C', 20, 0}, {"PREIS", 'N', 10, 2},  {"EKPR", 'N', 10, 2},
                                                 {"MENGE", 'N', 5, 0}};

const Bytes& shopName() {
    static const Bytes name = cp(u8"Filiale Süd");
    return name;
}

fs::path queueFolder() { return startFolder() / "WARE"; }

// A queue of the fields given with `records` requests in it, as the merchandise program keeps it.
std::pair<std::string, std::string> queueOf(const std::vector<db::FieldSpec>& fields, int records) {
    reset();
    const fs::path file = dataFolder() / "LLABEL.DBF";
    if (!db::Table::create(file, fields)) fail("cannot create a label queue");
    {
        bool refused = false;
        auto t = db::OpenForTests::open(file, db::Share::Exclusive, false, "LL", refused);
        if (!t) fail("cannot open the label queue made");
        for (int i = 1; i <= records; ++i) {
            t->appendBlank();
            for (int pos = 1; pos <= t->fieldCount(); ++pos) {
                const db::FieldSpec& f = fields[size_t(pos - 1)];
                if (f.type == 'C') t->put(pos, Value(Bytes("Etikett ") + std::to_string(i)));
                else if (f.type == 'N') t->put(pos, Value(double(i), 0));
                else if (f.type == 'M') t->put(pos, Value(Bytes("Notiz ") + std::to_string(i)));
            }
            if (i == 2) t->deleteRecord();
        }
    }
    const std::string dbt = readFile(dataFolder() / "LLABEL.DBT");
    return {readFile(file), dbt};
}

void writeSeed(const fs::path& folder, const std::string& name, uint8_t record,
               const std::pair<std::string, std::string>& queue) {
    writeFile(folder / name, std::string(1, char(record)) + packTableInput(queue.first, queue.second));
}

void seeds(const fs::path& folder) {
    writeSeed(folder, "empty", 0, queueOf(kQueueFields, 0));
    writeSeed(folder, "three", 1, queueOf(kQueueFields, 3));
    // Lower-case names, a field the request does not fill between them, a memo field.
    writeSeed(folder, "other-fields", 2,
              queueOf({{"menge", 'N', 3, 0},
                       {"artnum", 'C', 13, 0},
                       {"NOTIZ", 'M', 10, 0},
                       {"preis", 'N', 8, 2},
                       {"kopf", 'C', 10, 0}},
                      2));
    // Fields the values do not fit: a price field too narrow, a price as text, a date.
    writeSeed(folder, "narrow-price", 3, queueOf({{"ARTNUM", 'C', 20, 0}, {"EKPR", 'N', 3, 1}}, 1));
    writeSeed(folder, "price-as-text", 0, queueOf({{"ARTNUM", 'C', 20, 0}, {"PREIS", 'C', 10, 0}}, 1));
    writeSeed(folder, "number-as-date", 1, queueOf({{"ARTBEZ", 'C', 20, 0}, {"ARTNUM", 'D', 8, 0}}, 1));
    // A header that counts a record more than the file holds.
    auto [dbf, dbt] = queueOf(kQueueFields, 2);
    dbf[4] = char(uint8_t(dbf[4]) + 1);
    writeSeed(folder, "count-too-high", 0, {dbf, dbt});
}

// ---- What the queue holds: its header and field descriptors, read here.

uint32_t u16At(std::string_view s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }
uint32_t u32At(std::string_view s, size_t at) { return u16At(s, at) | u16At(s, at + 2) << 16; }

struct QueueField {
    std::string name;  // upper case; empty when the descriptor's name is not a plain name
    char type = 0;
    uint32_t length = 0, decimals = 0, offset = 0;
};

struct QueueLayout {
    uint32_t headerLength = 0, recordLength = 0;
    std::vector<QueueField> fields;
};

std::optional<QueueLayout> layoutOf(std::string_view dbf) {
    if (dbf.size() < 32) return std::nullopt;
    QueueLayout q;
    q.headerLength = u16At(dbf, 8);
    q.recordLength = u16At(dbf, 10);
    uint32_t offset = 1;
    for (size_t at = 32; at + 32 <= q.headerLength && at < dbf.size() && dbf[at] != '\r'; at += 32) {
        if (at + 32 > dbf.size()) return std::nullopt;
        QueueField f;
        for (size_t i = 0; i < 11 && dbf[at + i] != '\0'; ++i) {
            const char c = dbf[at + i];
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            if (!plain) {
                f.name = "?";
                break;
            }
            f.name += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        if (f.name == "?") f.name.clear();
        f.type = dbf[at + 11];
        f.length = uint8_t(dbf[at + 16]);
        f.decimals = uint8_t(dbf[at + 17]);
        f.offset = offset;
        offset += f.length;
        q.fields.push_back(f);
    }
    return q;
}

// A number field's text read exactly: blanks, an optional point; nothing for any other text.
std::optional<std::pair<long long, int>> exactNumber(std::string_view text) {
    std::size_t a = 0;
    while (a < text.size() && text[a] == ' ') ++a;
    long long units = 0;
    int decimals = 0, digits = 0;
    bool point = false;
    for (std::size_t i = a; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && digits < 17) {
            units = units * 10 + (c - '0');
            ++digits;
            if (point) ++decimals;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return std::pair{units, decimals};
}

// Whether a number field's text holds the amount of `cents` hundredths at its decimals (rounded
// half away from zero where it has fewer than two).
bool holdsCents(std::string_view text, long long cents, uint32_t decimals) {
    const auto n = exactNumber(text);
    if (!n) return false;
    auto [units, at] = *n;
    if (uint32_t(at) != decimals) return false;
    long long want = cents;
    if (decimals == 0) want = (cents + 50) / 100;
    else if (decimals == 1) want = (cents + 5) / 10;
    else
        for (uint32_t i = 2; i < decimals && want < 100000000000000000LL; ++i) want *= 10;
    return units == want;
}

std::string recordOf(db::Table& t) {
    std::string bytes;
    for (int pos = 1; pos <= t.fieldCount(); ++pos) bytes += t.raw(pos);
    return bytes;
}

// The article's values the request puts into the queue, by the queue's field names.
struct Wanted {
    Bytes kopf, artbez, text1, artnum;
    long long preis = 0, ekpr = 0;  // in hundredths
};

void checkAppended(const std::string& before, const std::string& after, const Wanted& w) {
    const std::optional<QueueLayout> q = layoutOf(before);
    if (!q) fail("a queue that did not read took a request");
    if (after.size() < q->headerLength || after.size() < 32) fail("the queue lost its header");
    // The header: only the date of the last change and the record count change.
    for (size_t i = 0; i < q->headerLength; ++i)
        if ((i < 1 || i > 7) && after[i] != before[i])
            fail("the request changed byte " + std::to_string(i) + " of the header");
    // The records before it: those the file holds whole (a table open shared counts by the file's
    // size, as the other stations append); the request's record comes after them.
    const uint64_t held =
        q->recordLength && before.size() > q->headerLength ? (before.size() - q->headerLength) / q->recordLength : 0;
    const uint32_t count = u32At(after, 4);
    if (count != held + 1)
        fail("the queue counts " + std::to_string(count) + " records after the request, " + std::to_string(held) +
             " before it");
    const uint64_t kept = held * q->recordLength;
    if (after.compare(q->headerLength, kept, before, q->headerLength, kept) != 0)
        fail("the request changed a record that was in the queue before it");
    const size_t at = q->headerLength + size_t(kept);
    if (after.size() < at + q->recordLength) fail("the request's record is not whole in the queue");
    if (after.size() > at + q->recordLength + 1) fail("the queue holds more than its records after the request");
    const std::string_view record(after.data() + at, q->recordLength);
    if (record[0] != ' ') fail("the request's record is marked deleted");
    std::vector<std::string> filled;
    for (const QueueField& f : q->fields) {
        if (f.offset + f.length > q->recordLength) break;
        const std::string_view bytes = record.substr(f.offset, f.length);
        if (f.name.empty() || f.type == 'M') continue;
        const bool first = std::find(filled.begin(), filled.end(), f.name) == filled.end();
        filled.push_back(f.name);
        const Bytes* text = !first               ? nullptr
                            : f.name == "KOPF"   ? &w.kopf
                            : f.name == "ARTBEZ" ? &w.artbez
                            : f.name == "TEXT1"  ? &w.text1
                            : f.name == "ARTNUM" ? &w.artnum
                                                 : nullptr;
        const long long* cents = !first ? nullptr : f.name == "PREIS" ? &w.preis : f.name == "EKPR" ? &w.ekpr : nullptr;
        if (text && f.type == 'C') {
            if (bytes != padr(left(*text, int(f.length)), int(f.length)))
                fail("field " + f.name + " holds [" + std::string(bytes) + "]");
        } else if (cents && (f.type == 'N' || f.type == 'F')) {
            if (!holdsCents(bytes, *cents, f.decimals)) fail("field " + f.name + " holds [" + std::string(bytes) + "]");
        } else if (!text && !cents && bytes.find_first_not_of(' ') != std::string_view::npos) {
            fail("the request filled field " + f.name + ", which it has no value for: [" + std::string(bytes) + "]");
        }
    }
}

}  // namespace

KORVAN_FUZZ_INITIALIZE(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!openKeptStocktakingFile()) fail("cannot open the stocktaking file");
    const uint32_t recno = uint32_t(data[0] & 3) + 1;
    const TableInput queue = splitTableInput(asText(data + 1, size - 1));
    fs::create_directories(queueFolder());
    const fs::path dbf = writeFile(queueFolder() / "LLABEL.DBF", queue.dbf);
    const fs::path dbt = queueFolder() / "LLABEL.DBT";
    if (!queue.dbt.empty()) writeFile(dbt, queue.dbt);
    domain::settings::setINVQUELL(Value(utf8ToCp850(queueFolder().u8string())));
    domain::settings::setINVNAME(Value(shopName()));
    try {
        db::Table& iv = db::area(domain::stocktake::kStocktakingArea);
        db::select(domain::stocktake::kStocktakingArea);
        iv.goTo(recno);
        iv.put("TEX1", Value(cp(u8"Größe M; \"rot\"")));
        iv.put("EKPR", Value(12.34, 2));
        const std::string record = recordOf(iv);
        const double labels = iv.get("ETIKETT").num();
        const Wanted wanted{shopName(),
                            iv.get("ARTBEZ").text(),
                            iv.get("TEX1").text(),
                            iv.get("ARTNUM").text(),
                            llround(iv.get("PREIS").num() * 100),
                            1234};

        const Status answered = domain::counting::requestLabel();

        if (db::select() != domain::stocktake::kStocktakingArea)
            fail("the stocktaking file is not selected afterwards");
        for (int area = 1; area <= 255; ++area)
            if (area != domain::stocktake::kStocktakingArea && db::used(area))
                fail("work area " + std::to_string(area) + " is left open");
        if (iv.recNo() != recno) fail("the stocktaking file left its record");
        const std::string afterDbf = readFile(dbf);
        const std::string afterDbt = queue.dbt.empty() ? std::string() : readFile(dbt);
        if (answered.ok()) {
            if (iv.get("ETIKETT").num() != labels + 1) fail("a label request done is not counted");
            checkAppended(std::string(queue.dbf), afterDbf, wanted);
            // Its memo file: only the pointer to the next free block may change, new blocks follow.
            const size_t head = std::min<size_t>(4, queue.dbt.size());
            if (afterDbt.size() < queue.dbt.size() ||
                afterDbt.compare(head, queue.dbt.size() - head, queue.dbt, head) != 0)
                fail("the request changed the queue's memo file");
        } else {
            if (answered.text.empty()) fail("a failed label request without its text");
            if (recordOf(iv) != record) fail("a failed label request changed the article");
            if (afterDbf != queue.dbf)
                fail("a failed label request changed the queue: " + narrowUtf8(cp850ToUtf8(answered.text)));
            if (afterDbt != queue.dbt) fail("a failed label request changed the queue's memo file");
        }
    } catch (const BreakException&) {
    }
    restoreKeptStocktakingFile();
    return 0;
}
