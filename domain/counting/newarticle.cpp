// The record of the new-article entry.
#include "domain/counting/newarticle.h"

#include "domain/counting/article.h"
#include "domain/settings/settings.h"
#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace korvan::domain::counting {

bool articleExists(const Bytes& number) {
    db::Table& t = iv();
    t.setOrder(1);
    return t.seek(number) && t.get("ARTNUM").text() == padr(number, 20);
}

ArticleTarget takeOverArticle(double location) {
    ArticleTarget target;
    target.takenOver = true;
    db::Table& t = iv();
    if (settings::INVLORT()) {
        const Bytes number = t.get("ARTNUM").text();
        if (!seekLocationRecord(number, location) && t.get("LAORT").num() != 0) target.copyFrom = t.recNo();
    }
    target.record = t.recNo();
    return target;
}

namespace {

// The entry's values written to the target's record (a new one appended first; a copy for the
// location is made before).
void writeArticle(db::Table& t, const ArticleTarget& target, const ArticleEntry& entry, double location) {
    if (!target.takenOver) {
        t.appendBlank();
        t.put("LAORT", Value(location, 0));
    }
    // The record belongs to the current storage location, also an existing article's record when
    // storage locations are off. While no location is set, a record keeps the one it has.
    if (location != 0) t.put("LAORT", Value(location, 0));
    t.put("IVNEU", Value("J"));
    t.put("ARTNUM", entry.artnum);
    t.put("WGRUPP", entry.wgrupp);
    t.put("ARTBEZ", Value(settings::CONV(entry.artbez.text(), true)));
    t.put("TEX1", entry.tex1);
    t.put("EKPR", Value(entry.ekpr.num(), 2));
    t.put("STSATZ", Value(entry.stsatz.num(), 0));
    t.put("PREIS", Value(entry.preis.num(), 2));
    t.put("STINK", Value(entry.stink.logical()));
    if (t.get("DATUM").date().empty()) t.put("DATUM", Value(today()));
}

}  // namespace

ArticleStored storeArticle(const ArticleTarget& target, const ArticleEntry& entry, const count::Change& entered,
                           double location) {
    db::Table& t = iv();
    const count::Fields fields = ivFields();
    if (!target.fresh()) t.goTo(target.record);
    const count::Quantities held = target.fresh() ? count::Quantities{} : count::read(t, fields);
    ArticleStored r;
    r.refused = count::check(held, entered);
    if (r.refused != count::Refusal::None) return r;
    if (target.copyFrom) {
        r.status = quietly([&] { t.goTo(target.copyFrom); });
        if (r.status.ok()) r.status = copyForLocation(location);
        if (!r.status.ok()) return r;
    }
    r.status = quietly([&] { writeArticle(t, target, entry, location); });
    return r;
}

}  // namespace korvan::domain::counting
