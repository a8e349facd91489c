#pragma once

// The Updates pane of the settings window.

#include "Vevuvez/Shell/Updater.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct UpdateSettings : ui::View<UpdateSettings> {
    Updater* updater = &Updater::shared();
    UpdateSettings() = default;
    explicit UpdateSettings(Updater& updater) : updater(&updater) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
