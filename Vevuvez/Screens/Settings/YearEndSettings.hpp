#pragma once

// The settings window's Year End pane: every book returned at once, and the year-end rollover
// planned with a preview of each change, applied after a backup and undone. The window asks.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct YearEndSettings : ui::View<YearEndSettings> {
    AppModel* model;
    explicit YearEndSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
