#pragma once

// The Class Sets screen's list of what its borrower has out: a heading with the count, then one
// row per loan. Nothing while the list is empty.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct ClassSetLoanList : ui::View<ClassSetLoanList> {
    AppModel* model;
    explicit ClassSetLoanList(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
