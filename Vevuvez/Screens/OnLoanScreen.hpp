#pragma once

// The On Loan screen: every book that is out, or with the switch on only the
// overdue ones.

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct LoansView : ui::View<LoansView> {
    AppModel* model;
    explicit LoansView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
