#pragma once

// The settings window's E-mail pane: the mail server and sender with the test message, when
// reminders go out, the end-of-term summaries, and the wording of the three reminder e-mails. A
// library on a server mails through the server, so the pane only says so.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct EmailSettings : ui::View<EmailSettings> {
    AppModel* model;
    explicit EmailSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
