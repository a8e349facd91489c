#pragma once

// The short list of matching students or books under the desk field being typed in.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct SuggestionList : ui::View<SuggestionList> {
    AppModel& model;
    explicit SuggestionList(AppModel& model) : model(model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
