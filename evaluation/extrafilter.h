#pragma once
// The extra filter dialog of the evaluation screen: the five criteria typed, counted (F3) and
// applied (F2). What the criteria select and how they are applied is the domain's
// (domain/evaluation/extracriteria.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "domain/evaluation/extracriteria.h"
#include "lists/listdialog.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/ui/window.h"

namespace korvan::ui {
class PushButton;
class Static;
}  // namespace korvan::ui

namespace korvan::controls {
class XBPGET;
}  // namespace korvan::controls

namespace korvan::evaluation {

// The extra filter dialog of evaluation n.
class INFFILT : public lists::ListDialog {
public:
    INFFILT(ui::Window* parent, int evaluation);
    ~INFFILT();
    INFFILT(const INFFILT&) = delete;
    INFFILT& operator=(const INFFILT&) = delete;

    void build();
    // The loop until F2, Esc or the close button; then the window goes and the filter is set.
    void run();

    domain::evaluation::Criteria criteria;
    uint32_t nzahl = 0;

    ui::Static* filterLine() const { return filterLine_; }

private:
    void takeOver();
    bool preview(Bytes* pieces);
    void count();

    ui::Window* parent_;
    int evaluation_;
    domain::evaluation::FilterState before_;  // the screen's filter variables when the dialog opened
    ui::Static* filterLine_ = nullptr;
    controls::XBPGET* artnrsle_ = nullptr;
    controls::XBPGET* abezsle_ = nullptr;
    controls::XBPGET* joksle_ = nullptr;
    controls::XBPGET* artgrsle_ = nullptr;
    controls::XBPGET* maxwsle_ = nullptr;
};

// The screen's "Filter setzen": the dialog for evaluation n, then the pending keys cleared and the
// focus given back.
void INFILT(ui::Window* oParent, int n);

}  // namespace korvan::evaluation
