#pragma once

// The settings window's Fields pane: the school's own fields of books and of students, with the
// editor that adds and changes one. Deleting is asked by the settings window.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct FieldSettings : ui::View<FieldSettings> {
    AppModel* model;
    explicit FieldSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The line under a field's name: "Choice: " and its choices for a choice field, else its kind.
std::string fieldKindLine(const CustomField& field);

}  // namespace vevuvez::desktop
