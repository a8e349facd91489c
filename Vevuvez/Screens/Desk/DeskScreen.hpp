#pragma once

// The circulation desk: the mode tabs and the fast-scan switch, the student and book fields with
// their lists and cards, the borrower's panel, the rating question and the recent returns. It
// keeps nothing of its own: every value is the model's and every control calls the model.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct DeskView : ui::View<DeskView> {
    AppModel& model;
    int deskButtonWidth;  // the label width of every button beside the two fields
    DeskView(AppModel& model, int deskButtonWidth) : model(model), deskButtonWidth(deskButtonWidth) {}
    ui::AnyView body() const;
};

// The desk section's screen as the main window shows it.
ui::AnyView DeskScreen(AppModel& model);

}  // namespace vevuvez::desktop
