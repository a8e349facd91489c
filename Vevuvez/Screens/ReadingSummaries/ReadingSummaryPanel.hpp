#pragma once

// Reading summaries on the Reports screen: the panel of choices and actions, and the list of the
// pupils whose summaries are loaded. Everything shown and changed is the model's.

#include "Vevuvez/Shell/FileChoice.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The period, dates, class and note for families; print, save as PDF and the e-mail to parents
// with its question; the outcome line.
struct ReadingSummaryPanel : ui::View<ReadingSummaryPanel> {
    AppModel* model;
    ChooseFile chooseSave;
    explicit ReadingSummaryPanel(AppModel& model, ChooseFile chooseSave = ui::showFileDialog)
        : model(&model), chooseSave(std::move(chooseSave)) {}
    ui::AnyView body() const;
    // "Save as PDF…": the save dialog, then the file written; a cancelled dialog does nothing.
    void saveSummaries() const;
};

// One card per loaded pupil: name, class and counts, the family's e-mail status, and "Print".
struct ReadingSummaryList : ui::View<ReadingSummaryList> {
    AppModel* model;
    explicit ReadingSummaryList(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// Puts the panel, the list and the loader in the Reports screen's place for them.
void installReadingSummaryHooks();

}  // namespace vevuvez::desktop
