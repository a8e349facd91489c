#pragma once

// The page the main window shows while this computer's library can't be opened for want of its
// key: the recovery key is typed in and the library opened with it.

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct LibraryKeyView : ui::View<LibraryKeyView> {
    AppModel* model;
    explicit LibraryKeyView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
