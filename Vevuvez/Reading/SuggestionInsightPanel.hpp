#pragma once

// What a pupil's book suggestions rest on: the reader profile and each pick with its reasons,
// behind one button on the student's record. It shows what the model loaded and nothing more.

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct SuggestionInsightPanel : ui::View<SuggestionInsightPanel> {
    AppModel* model;
    explicit SuggestionInsightPanel(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
