#include "domain/stocktake/stockfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "domain/settings/settings.h"
#include "domain/stocktake/backups.h"
#include "domain/stocktake/stocksums.h"
#include "domain/stocktake/stocktakefile.h"
#include "domain/stocktake/stocktakinglayout.h"
#include "domain/stocktake/wholestep.h"
#include "platform/core/codepage.h"
#include "platform/core/date.h"
#include "platform/core/fileholders.h"
#include "platform/core/number.h"
#include "platform/core/oserror.h"
#include "platform/core/path.h"
#include "platform/core/scopeexit.h"
#include "platform/core/text.h"
#include "platform/memvar/memvar.h"
#include "platform/table/dbfio.h"
#include "platform/table/fieldcodec.h"
#include "platform/table/ntxorder.h"
#include "platform/table/recordcopy.h"
#include "platform/table/workarea.h"

namespace korvan::domain::stocktake {

Bytes stockFileText() { return filePathText(settings::INVQUELL(), trim(settings::INVLNAME())); }

fs::path stockFilePath() { return filePath(settings::INVQUELL(), trim(settings::INVLNAME()) + ".DBF"); }

fs::path stockIndexPath() { return filePath(settings::INVQUELL(), trim(settings::INVLNAME()) + ".NTX"); }

Bytes errorText(const ErrorRecord& e) {
    Bytes text = "Fehler: ";
    text += utf8ToCp850(germanDescription(e)) + "   ";
    if (!e.operation.empty()) text += utf8ToCp850(utf8Of(e.operation));
    return text;
}

Bytes badRecordMessage(std::string_view artnum, const ErrorRecord& e) {
    return cp(u8"Datensatz  Artikel   [ ") + trim(artnum) + cp(u8" ]  ist fehlerhaft!") + "\n\n" + errorText(e) +
           "\n\n" + cp(u8"überprüfen und korrigieren Sie den Datensatz!") + "\n\n";
}

namespace {

// A field's value; a missing field raises the table's error (the copy reports it per record).
Value fieldValue(db::Table& t, int pos, std::string_view name) { return pos ? t.get(pos) : t.get(name); }

}  // namespace

// ---- New stocktaking

namespace {

// Stocktaking field, stock field, in the order they are written.
constexpr std::pair<std::string_view, std::string_view> kCopyMapping[] = {
    {"ARTBEZ", "artbez"}, {"TEX1", "tex1"},         {"ARTNUM", "artnum"},
    {"EANCD2", "eancd2"}, {"EKPR", "ekpr"},         {"PREIS", "preis"},
    {"Stink", "stink"},   {"Stsatz", "stsatz"},     {"SUCHCOD", "suchcod"},
    {"WGRUPP", "wgrupp"}, {"ZUGA", "zuga"},         {"ABGA", "abga"},
    {"VjABGA", "vjabga"}, {"kond", "kond"},         {"midlek", "midlek"},
    {"DATUM", "ekdat"},   {"Liferant", "liferant"}, {"WebArtikel", "webartikel"},
};

// Stock records read and stocktaking records appended at a time by the block copy.
constexpr uint32_t kCopyBlock = 256;

}  // namespace

uint32_t copyStockRecords(db::Table& stock, db::Table& iv, std::string_view group, const StockCopyHooks& hooks) {
    struct Link {
        int to;
        int from;
        std::string_view fromName;
    };
    std::vector<Link> links;
    for (const auto& [to, from] : kCopyMapping) links.push_back({iv.fieldPos(to), stock.fieldPos(from), from});
    const int picture = stock.fieldPos("IBILD1");
    const int pictureTo = iv.fieldPos("IBild1");
    const int groupPos = stock.fieldPos("wgrupp");
    const int artnumPos = stock.fieldPos("artnum");
    const Bytes wanted = trim(group);

    uint32_t appended = 0;
    // A failure of the system (a write to a full disk) ends the copy when the caller takes it;
    // any other failure is the record's.
    bool broken = false;
    auto report = [&](const Bytes& artnum, const Status& status) {
        const ErrorRecord e = status.failure.value_or(ErrorRecord{});
        if (hooks.failed && e.osCode != 0) {
            broken = true;
            hooks.failed(e);
        } else if (hooks.badRecord) {
            hooks.badRecord(artnum, e);
        }
    };
    // The current stock record through the values of both tables, under its own handler: a
    // failure goes to badRecord (with the caller's handler in force again).
    auto copyOne = [&] {
        uint32_t appendedAt = 0;
        const Status status = quietly([&] {
            if (!wanted.empty()) {
                const Value g = fieldValue(stock, groupPos, "wgrupp");
                if (!g.text().starts_with(wanted)) return;
            }
            iv.appendBlank();
            ++appended;
            appendedAt = iv.recNo();
            for (const Link& l : links) iv.put(l.to, fieldValue(stock, l.from, l.fromName));
            if (picture > 0) iv.put(pictureTo, stock.get(picture));
        });
        if (appendedAt && hooks.shape && hooks.unshaped) hooks.unshaped(appendedAt);
        if (!status) report(artnumPos ? Bytes(stock.raw(artnumPos)) : Bytes(), status);
    };

    // The fields carried over as bytes, the mapping worked out once for both layouts. Where it
    // cannot be (a field missing, of another kind, a filter on the stock file), every record takes
    // the way through the values and reports its failure.
    std::vector<db::RecordMapping::Link> carried;
    for (const Link& l : links) carried.push_back({l.to, l.from});
    if (picture > 0) carried.push_back({pictureTo, picture});
    const bool groupAsBytes = wanted.empty() || (groupPos > 0 && stock.field(groupPos).type == 'C');
    const std::optional<db::RecordMapping> mapping =
        stock.hasFilter() || !groupAsBytes ? std::nullopt : db::RecordMapping::make(stock, iv, carried);

    stock.setOrder(0);
    if (!mapping) {
        for (stock.goTop(); !stock.eof() && !broken;) {
            copyOne();
            stock.skip(1);
            if (hooks.advance) hooks.advance(stock.recNo());
        }
        return appended;
    }

    // In blocks: the stock records read at once, the new records appended at once; a record whose
    // value does not fit goes through the values after the ones before it were appended, so the
    // order of the records, the progress and the failures stay as one record after another gives.
    const size_t from = size_t(stock.recordLength()), to = size_t(iv.recordLength());
    std::vector<char> in(kCopyBlock * from), out(kCopyBlock * to);
    const db::FieldInfo* groupField = groupPos > 0 ? &stock.field(groupPos) : nullptr;
    uint32_t first = 1, reported = 1, waiting = 0, waitingFrom = 0;
    std::vector<uint32_t> unshaped;  // the waiting images the shape left as carried
    // Appends the waiting images, then moves the progress past the records before next.
    auto settle = [&](uint32_t next) {
        if (waiting > 0) {
            const uint32_t before = iv.recCount();
            const Status status = quietly([&] { iv.appendRecords(out.data(), waiting); });
            appended += iv.recCount() - before;
            for (const uint32_t i : unshaped)
                if (before + i + 1 <= iv.recCount() && hooks.unshaped) hooks.unshaped(before + i + 1);
            unshaped.clear();
            if (!status) {
                const char* record = in.data() + size_t(waitingFrom - first) * from;
                report(
                    artnumPos ? Bytes(record + stock.field(artnumPos).offset, stock.field(artnumPos).length) : Bytes(),
                    status);
            }
            waiting = 0;
        }
        for (; reported < next; ++reported)
            if (hooks.advance) hooks.advance(reported + 1);
    };
    for (;;) {
        const uint32_t got = stock.readRecords(first, kCopyBlock, in.data());
        for (uint32_t i = 0; i < got && !broken; ++i) {
            const char* record = in.data() + size_t(i) * from;
            if (!wanted.empty() &&
                !std::string_view(record + groupField->offset, groupField->length).starts_with(wanted))
                continue;
            char* image = out.data() + size_t(waiting) * to;
            std::memset(image, ' ', to);
            if (mapping->carry(record, image)) {
                if (hooks.shape && !hooks.shape(image)) unshaped.push_back(waiting);
                if (waiting++ == 0) waitingFrom = first + i;
                continue;
            }
            settle(first + i);
            if (broken) break;
            stock.goTo(first + i);
            copyOne();
            settle(first + i + 1);
        }
        if (!broken) settle(first + got);
        if (got < kCopyBlock || broken) break;
        first += got;
    }
    stock.goTo(stock.recCount() + 1);
    return appended;
}

Status computeNetPrices(db::Table& iv, bool bookStock, const std::function<void(uint32_t)>& advance) {
    const NetPrices net(iv, bookStock);
    uint32_t n = 0;
    for (iv.goTop(); !iv.eof(); iv.skip(1)) {
        if (Status done = net.record(iv); !done) return done;
        if (advance) advance(++n);
    }
    return Status::okay();
}

NetPrices::NetPrices(const db::Table& iv, bool bookStock)
    : bookStock_(bookStock),
      ekpr_(iv.fieldPos("EKPR")),
      kond_(iv.fieldPos("kond")),
      ivstk_(iv.fieldPos("IVSTK")),
      zuga_(iv.fieldPos("ZUGA")),
      abga_(iv.fieldPos("ABGA")) {
    auto number = [&](int pos, db::FieldInfo& info) {
        if (pos <= 0) return false;
        info = iv.field(pos);
        return info.type == 'N' || info.type == 'F';
    };
    onImages_ = number(ekpr_, fEkpr_) && number(kond_, fKond_) &&
                (!bookStock || (number(ivstk_, fIvstk_) && number(zuga_, fZuga_) && number(abga_, fAbga_)));
}

namespace {

// EKPR less kond percent of it, exactly (rounded once, where the field takes it); a hundredth is
// taken by a product, which is exact, instead of a division.
Decimal netPrice(const Decimal& price, const Decimal& kond) {
    static const Decimal hundredth = Decimal::ofField("0.01", 2);
    return price - price * kond * hundredth;
}

}  // namespace

bool NetPrices::image(char* image) const {
    auto num = [image](const db::FieldInfo& f) {
        return Decimal::ofField(std::string_view(image + f.offset, f.length), f.decimals);
    };
    // The values exactly as the fields' texts say them, written as the record's way writes them.
    char price[256], stock[256];
    if (!db::io::formatNumber(netPrice(num(fEkpr_), num(fKond_)), fEkpr_.length, fEkpr_.decimals, price)) return false;
    if (bookStock_ && !db::io::formatNumber(num(fZuga_) - num(fAbga_), fIvstk_.length, fIvstk_.decimals, stock))
        return false;
    std::memcpy(image + fEkpr_.offset, price, fEkpr_.length);
    if (bookStock_) std::memcpy(image + fIvstk_.offset, stock, fIvstk_.length);
    return true;
}

namespace {

// A value that does not fit its field of the new file, told with the file, the article, the field
// and what it was worked out from, so that the record can be found in the stock file and mended.
Status tooWide(db::Table& iv, std::string_view field, const Decimal& value, const Bytes& from) {
    const int artnum = iv.fieldPos("ARTNUM");
    const Bytes article = artnum > 0 ? trim(iv.get(artnum).text()) : Bytes();
    ErrorRecord e;
    e.genCode = gen::DataWidth;
    e.subSystem = "DBFNTX";
    e.operation = "PUT";
    e.fileName = iv.path().string();
    e.description = narrowUtf8(u8"Wert zu groß: die Zahl passt nicht in das Feld ") + std::string(field);
    Bytes text = utf8ToCp850(iv.path().u8string()) + cp(u8": Artikel ") +
                 (article.empty() ? cp(u8"ohne Nummer (Satz ") + ltrim(str(double(iv.recNo()), 10)) + ")" : article) +
                 ", Feld " + Bytes(field) + ": " + utf8ToCp850(germanDescription(e)) + " (" + from + cp(u8" ergibt ") +
                 ltrim(str(value, 20, 2)) + ")";
    Status s = Status::error(Status::Code::Failed, std::move(text));
    s.failure = std::move(e);
    return s;
}

}  // namespace

Status NetPrices::record(db::Table& iv) const {
    char price[256], stock[256];
    const Decimal net = netPrice(exactField(iv, ekpr_), exactField(iv, kond_));
    const db::FieldInfo& ekpr = iv.field(ekpr_);
    const bool priceNumber = ekpr.type == 'N' || ekpr.type == 'F';
    if (priceNumber && !db::io::formatNumber(net, ekpr.length, ekpr.decimals, price))
        return tooWide(iv, "EKPR", net,
                       cp(u8"Einkaufspreis ") + ltrim(str(exactField(iv, ekpr_), 20, 2)) + cp(u8" mit Kondition ") +
                           ltrim(str(exactField(iv, kond_), 20, 2)));
    const Decimal book = bookStock_ ? exactField(iv, zuga_) - exactField(iv, abga_) : Decimal();
    const bool stockNumber = bookStock_ && (iv.field(ivstk_).type == 'N' || iv.field(ivstk_).type == 'F');
    if (stockNumber && !db::io::formatNumber(book, iv.field(ivstk_).length, iv.field(ivstk_).decimals, stock))
        return tooWide(iv, "IVSTK", book,
                       cp(u8"Zugang ") + ltrim(str(exactField(iv, zuga_), 20, 2)) + cp(u8" minus Abgang ") +
                           ltrim(str(exactField(iv, abga_), 20, 2)));
    if (priceNumber) iv.putRaw(ekpr_, std::string_view(price, ekpr.length));
    else iv.putNum(ekpr_, net.toDouble());
    if (stockNumber) iv.putRaw(ivstk_, std::string_view(stock, iv.field(ivstk_).length));
    else if (bookStock_) iv.putNum(ivstk_, book.toDouble());
    return Status::okay();
}

fs::path heldOrderFile(const fs::path& folder) {
    for (const auto& o : stocktakingOrders()) {
        const fs::path file = orderFile(folder, o);
        if (lookAtFileUse(file).use != FileUse::Free) return file;
    }
    return {};
}

Status orderFileInUse(const fs::path& order) {
    Status s = Status::error(Status::Code::InUse,
                             cp(u8"Die Datei ") + utf8ToCp850(order.u8string()) +
                                 cp(u8" der Didavero-Datei wird von einer anderen Station oder einem anderen Programm "
                                    u8"benutzt."));
    ErrorRecord e;
    e.genCode = gen::Open;
    e.subSystem = "DBFNTX";
    e.operation = "DBSETINDEX";
    e.fileName = order.string();
    e.osCode = 32;  // the table engine's code of a file another process holds
    e.canDefault = true;
    s.failure = std::move(e);
    return s;
}

Status rebuildStocktakingOrders(db::Table& iv, const fs::path& folder, const OrderBuildProgress& progress) {
    iv.clearOrders();
    if (const fs::path held = heldOrderFile(folder); !held.empty()) return orderFileInUse(held);
    std::vector<db::OrderPtr> built;
    if (Status status = quietly([&] { built = buildStocktakingOrders(iv, folder, progress); }); !status) return status;
    for (size_t i = 0; i < built.size(); ++i) {
        if (built[i]) continue;
        // An order the engine gave up without an error of its own: told as a file not made.
        ErrorRecord notMade;
        notMade.genCode = gen::Create;
        notMade.subSystem = "DBFNTX";
        notMade.operation = "DBCREATEINDEX";
        notMade.fileName = orderFile(folder, stocktakingOrders()[i]).string();
        return Status::of(notMade);
    }
    built.clear();  // closes the new files before they are attached
    return attachStocktakingOrders(iv, folder);
}

ArrayRef supplierList(db::Table& iv) {
    auto list = std::make_shared<Array>();
    list->push_back(Value(cp(u8"Alle Datensätze")));
    list->push_back(Value(cp(u8"Datensätze ohne Lieferant")));
    const int supplier = iv.fieldPos("Liferant");
    iv.setOrder(8);
    for (iv.goTop(); !iv.eof(); iv.skip(1)) {
        const Value v = iv.get(supplier);
        if (!trim(v.text()).empty()) list->push_back(v);
    }
    iv.setOrder(1);
    return list;
}

namespace {

// The new file of a new stocktaking built as a part of the step: the records, the net prices, the
// orders and the supplier list. The table is closed at the end, also when something failed.
Status buildNewFile(FileStep& step, const fs::path& temporary, const fs::path& dataFolder, db::Table& stock,
                    std::string_view group, bool bookStock, const NewStocktakingHooks& hooks,
                    NewStocktakingResult& result) {
    bool created = false;
    Status status = quietly([&] { created = db::Table::create(temporary, stocktakingFields()); });
    if (status && !created) status = fileFailure(temporary, EIO);
    if (!status) return status;
    db::Opened opened = openTemporary(temporary);
    if (!opened.table) return opened.status;
    std::unique_ptr<db::Table>& iv = opened.table;
    if (hooks.copying) hooks.copying(stock.recCount());
    std::optional<ErrorRecord> broken;
    StockCopyHooks copy{hooks.advance, hooks.badRecord, [&broken](const ErrorRecord& e) { broken = e; }, {}, {}};
    // The net prices are worked out in the images the copy carries over; the records it could not
    // (a value that does not fit, a record that went through the values) go through the table
    // afterwards, in their order, so that the first of them that fails is the one a pass over
    // every record would fail on.
    const NetPrices net(*iv, bookStock);
    std::vector<uint32_t> unshaped;
    if (net.onImages()) {
        copy.shape = [&net](char* image) { return net.image(image); };
        copy.unshaped = [&unshaped](uint32_t recno) { unshaped.push_back(recno); };
    }
    copyStockRecords(stock, *iv, group, copy);
    if (broken) return Status::of(*broken);
    Status priced;
    status = quietly([&] {
        const uint32_t count = iv->recCount();
        if (hooks.computing) hooks.computing(count);
        if (!net.onImages()) {
            priced = computeNetPrices(*iv, bookStock, hooks.advance);
            return;
        }
        for (const uint32_t recno : unshaped) {
            iv->goTo(recno);
            priced = net.record(*iv);
            if (!priced) return;
            if (hooks.advance) hooks.advance(recno);
        }
        if (hooks.advance && count > 0) hooks.advance(count);
    });
    if (status && !priced) status = priced;
    // The records go to the disk while the orders are built.
    startWriteback(temporary);
    if (status) status = stageOrders(step, *iv, dataFolder);
    if (status)
        status = quietly([&] {
            result.suppliers = supplierList(*iv);
            result.records = iv->recCount();
            iv->commit();
        });
    // The close writes what is left; a failure there is the step's as well.
    const Status closed = quietly([&] { iv.reset(); });
    return status ? closed : status;
}

}  // namespace

NewStocktakingResult newStocktaking(const fs::path& stockFile, const fs::path& dataFolder, const fs::path& startFolder,
                                    std::string_view group, bool bookStock, const NewStocktakingHooks& hooks) {
    NewStocktakingResult result;
    db::select(kStockArea);
    std::error_code ec;
    if (!fs::is_regular_file(stockFile, ec) || !db::open(kStockArea, stockFile, kStockAlias, db::Share::Shared, true)) {
        result.outcome = NewOutcome::NoStockFile;
        return result;
    }
    // The old file stays open, and held, until the new one has taken its place: no other station
    // opens it meanwhile. Its changes are on the disk first: the backup generation is the file itself.
    if (db::used(kStocktakingArea)) {
        if (Status committed = quietly([] { db::area(kStocktakingArea).commit(); }); !committed) {
            result.outcome = NewOutcome::NotSaved;
            result.error = committed;
            return result;
        }
    }
    result.file = stocktakingFile(dataFolder);
    auto fail = [&](NewOutcome outcome, Status why) {
        result.outcome = outcome;
        result.error = std::move(why);
        result.records = 0;
        result.suppliers = nullptr;
        return result;
    };
    FileStep step;
    if (Status begun = step.begin(startFolder, FileStep::Kind::New); !begun) return fail(NewOutcome::Failed, begun);
    const FileStep::Staged main = step.stage(result.file);
    if (!main) return fail(NewOutcome::Failed, main.status);
    // The old file becomes the newest backup generation; without it nothing is replaced.
    fs::path newest;
    if (Status saved = stageGenerations(step, startFolder, dataFolder, &newest); !saved)
        return fail(NewOutcome::NotSaved, saved);
    if (Status built =
            buildNewFile(step, main.temporary, dataFolder, db::area(kStockArea), group, bookStock, hooks, result);
        !built)
        return fail(NewOutcome::Failed, step.named(built));
    // The supplier list reaches the settings file with the new file, or neither does.
    const Value before = memvars().get("_INVAFILTER");
    settings::setINVAFILTER(Value(result.suppliers));
    Status done = settings::saveSettingsInStep(step, startFolder);
    if (done) done = step.commit();
    if (!done) {
        settings::setINVAFILTER(before);
        return fail(NewOutcome::Failed, step.named(done));
    }
    db::close(kStocktakingArea);
    if (!newest.empty()) touch(newest);
    result.outcome = NewOutcome::Made;
    if (hooks.open) hooks.open();
    return result;
}

}  // namespace korvan::domain::stocktake
