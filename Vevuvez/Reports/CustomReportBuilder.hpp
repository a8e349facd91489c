#pragma once

// The editor of the custom report shown on the Reports screen: its name, what it lists, its
// rules, order and columns. Every edit goes straight into the model's draft and runs the report
// again, so the table below follows each keystroke.

#include <functional>

#include "platform/ui/View.hpp"

namespace vevuvez {
struct CustomReportDefinition;
}

namespace vevuvez::desktop {

class AppModel;

struct CustomReportBuilder : ui::View<CustomReportBuilder> {
    AppModel* model;
    explicit CustomReportBuilder(AppModel& model) : model(&model) {}
    ui::AnyView body() const;

    // A copy of the draft changed, stored back and run; nothing without a draft.
    static void edit(AppModel& model, const std::function<void(CustomReportDefinition&)>& change);
};

}  // namespace vevuvez::desktop
