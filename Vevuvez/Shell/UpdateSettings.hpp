#pragma once

// The Updates pane of the settings window, and the alert that tells what a check found.

#include "Vevuvez/Shell/Updater.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct UpdateSettings : ui::View<UpdateSettings> {
    Updater* updater = &Updater::shared();
    UpdateSettings() = default;
    explicit UpdateSettings(Updater& updater) : updater(&updater) {}
    ui::AnyView body() const;
};

// `content` showing the updater's answer while it has one: a newer version with the one button
// that opens its web page (when the feed names an http or https page) and "Later"; the newest
// version already running, or why the check failed, with "OK".
ui::AnyView withUpdateAlert(ui::AnyView content, Updater& updater);

}  // namespace vevuvez::desktop
