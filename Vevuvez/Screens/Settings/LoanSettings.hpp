#pragma once

// The settings window's Loans pane: the loan period and limit, how long a reservation is kept,
// adding books, the school holidays, and the late fees.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct LoanSettings : ui::View<LoanSettings> {
    AppModel* model;
    explicit LoanSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
