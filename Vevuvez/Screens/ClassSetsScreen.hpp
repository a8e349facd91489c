#pragma once

// The Class Sets screen: one borrower, a field of barcodes, and Lend All or
// Return All.

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct ClassSetsView : ui::View<ClassSetsView> {
    AppModel* model;
    explicit ClassSetsView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
