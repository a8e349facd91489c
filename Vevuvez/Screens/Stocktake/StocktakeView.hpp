#pragma once

// The Stocktake section: the start page with the earlier stocktakes, and the page of one
// stocktake with its counts, the scan field and the lists of what needs attention.

#include "Vevuvez/Shell/FileChoice.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct StocktakeView : ui::View<StocktakeView> {
    AppModel* model;
    ChooseFile chooseSave;
    explicit StocktakeView(AppModel& model, ChooseFile chooseSave = ui::showFileDialog)
        : model(&model), chooseSave(std::move(chooseSave)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
