#pragma once

// One detail changed for every book or student the list's search and filters find, previewed
// before it is made.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct BulkEditPanel : ui::View<BulkEditPanel> {
    AppModel* model;
    explicit BulkEditPanel(AppModel& model) : model(&model) {}

    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
