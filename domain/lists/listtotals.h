#pragma once
// The sums of a printed list, free of windows: the totals of every printed row, and the sums of
// the group the rows stand in (a product group, or on the supplier list a supplier), which a list
// prints where the group ends and starts again. The stock lists and the evaluation list add up
// the same way; what a row is worth is each list's own (its RowFigures), and when a group ends is
// each list's rule, told here through beginGroup.
//
// Group names are code page 850, compared exactly (trailing blanks included).

#include "platform/core/value.h"

namespace korvan::domain::lists {

// What one printed row adds to the sums.
struct RowFigures {
    double quantity = 0;  // the row's stock
    double value = 0;     // what the row is worth
    double target = 0;    // its target stock: only the differences list gives one, the others 0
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
    void clearGroupSums() { groupQuantity_ = groupValue_ = 0; }

    bool inGroup(const Bytes& name) const { return name == group_; }
    const Bytes& group() const { return group_; }

    // Quantity and value of the group add up to more than 0: it has a subtotal to print.
    bool groupHasSums() const { return groupQuantity_ + groupValue_ > 0; }

    double quantity() const { return quantity_; }
    double value() const { return value_; }
    double target() const { return target_; }
    double groupQuantity() const { return groupQuantity_; }
    double groupValue() const { return groupValue_; }

private:
    double quantity_ = 0, value_ = 0, target_ = 0, groupQuantity_ = 0, groupValue_ = 0;
    Bytes group_;
};

}  // namespace korvan::domain::lists
