#pragma once

// Two small panes of the settings window: loan receipts (printing each loan, the paper, the
// message at the foot, a test print) and the desk's sounds (on or off, volume, a try of each).

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct ReceiptSettings : ui::View<ReceiptSettings> {
    AppModel* model;
    explicit ReceiptSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

struct SoundSettings : ui::View<SoundSettings> {
    AppModel* model;
    explicit SoundSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
