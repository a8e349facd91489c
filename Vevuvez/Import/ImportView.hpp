#pragma once

// The Import page of the settings window: one spreadsheet import walked through in numbered
// cards, its outcome and its undo, and the way to the older product's library when there is one.

#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

struct ImportView : ui::View<ImportView> {
    static constexpr int64_t columnsListed = 60;
    static constexpr size_t recordsListed = 80;
    static constexpr size_t failuresListed = 100;

    AppModel* model;
    ChooseFile chooseFile;
    ChooseFile chooseSave;
    explicit ImportView(AppModel& model, ChooseFile chooseFile = layerOpenDialog(),
                        ChooseFile chooseSave = layerOpenDialog())
        : model(&model), chooseFile(std::move(chooseFile)), chooseSave(std::move(chooseSave)) {}

    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
