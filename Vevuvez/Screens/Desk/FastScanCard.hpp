#pragma once

// The one scan field of fast scan, the borrower's card, the status line or the
// waiting question, and the earlier messages.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct FastScanCard : ui::View<FastScanCard> {
    AppModel& model;
    explicit FastScanCard(AppModel& model) : model(model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
