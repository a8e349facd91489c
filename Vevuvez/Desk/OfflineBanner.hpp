#pragma once

// The desk's note about the offline copy: that the copy is in use, what came back when the server
// answered again, the loans and returns waiting to be sent, and those the server refused.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct OfflineBanner : ui::View<OfflineBanner> {
    AppModel& model;
    explicit OfflineBanner(AppModel& model) : model(model) {}
    ui::AnyView body() const;

    // Whether the desk shows it: offline, something waiting or refused, or a notice to give.
    static bool isShown(const AppModel& model);
};

}  // namespace vevuvez::desktop
