#pragma once

// The Reminders screen: whether e-mail is set up and when it goes out, the last run's outcome, the
// reminders ready to send and those sent lately, and "Send Now".

#include <string>

#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The note under the title while mail is set up: when automatic sending happens, or that it's off.
std::string reminderScheduleText(const LibrarySettings& settings);

struct RemindersView : ui::View<RemindersView> {
    AppModel* model;
    explicit RemindersView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
