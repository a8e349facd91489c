#pragma once

// Cataloguing a pile of new books by scanning them one after another; nothing is saved until the
// add button.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct BatchAddPanel : ui::View<BatchAddPanel> {
    AppModel* model;
    explicit BatchAddPanel(AppModel& model) : model(&model) {}

    // The authors, the publisher, "Extra copy" and "Cover found", those that apply, with " · ".
    static std::string detailsLine(const BatchEntry& entry);
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
