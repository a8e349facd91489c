#pragma once

// The end of a book's or student's form: a button that shows or hides the open record's change
// history, and one card per change, newest first.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct ChangeHistoryPanel : ui::View<ChangeHistoryPanel> {
    AppModel* model;
    explicit ChangeHistoryPanel(AppModel& model) : model(&model) {}

    // "field: from → to", an empty side shown as "(blank)".
    static std::string changeText(const RecordChange& change);
    // The summary with who and when; an empty name or time is left out with its separator.
    static std::string whoAndWhen(const HistoryEntry& entry);
    static ui::AnyView entryRow(const HistoryEntry& entry);
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
