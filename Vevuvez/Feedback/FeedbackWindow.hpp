#pragma once

// The report-an-issue window: a problem report or a feature request for the maker, and a thank-you
// once it has gone.

#include "Vevuvez/Feedback/FeedbackModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct FeedbackWindow : ui::View<FeedbackWindow> {
    AppModel* model;  // read only for the school's name and language at send time
    FeedbackModel* feedback;
    FeedbackWindow(AppModel& model, FeedbackModel& feedback) : model(&model), feedback(&feedback) {}
    ui::AnyView body() const;
};

// Prepares the shared model for a problem report or a feature request, then opens the window.
void openReportWindow(AppModel& model, bool featureRequest);

}  // namespace vevuvez::desktop
