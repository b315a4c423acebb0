/*
 * Keeps running list totals and the current group's sums: start zeroes everything, add feeds both,
 * and beginGroup zeroes only the group sums.
 */
#include "domain/lists/listtotals.h"

namespace korvan::domain::lists {

void ListTotals::start(Bytes group) {
    quantity_ = value_ = target_ = Decimal();
    groupQuantity_ = groupValue_ = Decimal();
    group_ = std::move(group);
}

void ListTotals::add(const RowFigures& row) {
    quantity_ += row.quantity;
    value_ += row.value;
    groupQuantity_ += row.quantity;
    groupValue_ += row.value;
    // The target has no group sum.
    target_ += row.target;
}

void ListTotals::beginGroup(Bytes next) {
    group_ = std::move(next);
    groupQuantity_ = groupValue_ = Decimal();
}

}  // namespace korvan::domain::lists
