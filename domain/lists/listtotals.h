#pragma once
// The sums of a printed list, free of windows: the totals of every printed row, and the sums of
// the group the rows stand in (a product group, or on the supplier list a supplier), which a list
// prints where the group ends and starts again. The stock lists and the evaluation list add up
// the same way; what a row is worth is each list's own (its RowFigures), and when a group ends is
// each list's rule, told here through beginGroup.
//
// Group names are code page 850, compared exactly (trailing blanks included).

#include "platform/core/decimal.h"
#include "platform/core/value.h"

namespace korvan::domain::lists {

// What one printed row adds to the sums, exact: the sums are rounded where they are printed.
struct RowFigures {
    Decimal quantity;  // the row's stock
    Decimal value;     // what the row is worth
    Decimal target;    // its target stock: only the differences list gives one, the others 0
};

class ListTotals {
public:
    // A copy of the list begins: every sum 0, the current group `group` (empty: none yet).
    void start(Bytes group = {});

    // A printed row counts into the totals and into its group's sums.
    void add(const RowFigures& row);

    // The group ends and `next` begins with sums of 0.
    void beginGroup(Bytes next);
    // The group is named `name`, its sums go on (a page heading names the page's first group).
    void nameGroup(Bytes name) { group_ = std::move(name); }
    // The group's sums start again under the same name (a supplier's sums printed).
    void clearGroupSums() { groupQuantity_ = groupValue_ = Decimal(); }

    bool inGroup(const Bytes& name) const { return name == group_; }
    const Bytes& group() const { return group_; }

    // Quantity and value of the group add up to more than 0: it has a subtotal to print.
    bool groupHasSums() const { return (groupQuantity_ + groupValue_).sign() > 0; }

    const Decimal& quantity() const { return quantity_; }
    const Decimal& value() const { return value_; }
    const Decimal& target() const { return target_; }
    const Decimal& groupQuantity() const { return groupQuantity_; }
    const Decimal& groupValue() const { return groupValue_; }

private:
    Decimal quantity_, value_, target_, groupQuantity_, groupValue_;
    Bytes group_;
};

}  // namespace korvan::domain::lists
