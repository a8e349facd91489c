#pragma once

// Groups of books or students that look entered twice: books made copies of one title, students
// merged into the record kept.

#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct DuplicatesPanel : ui::View<DuplicatesPanel> {
    AppModel* model;
    explicit DuplicatesPanel(AppModel& model) : model(&model) {}

    // The member's detail, its ISBN, its loans and those out now, those that apply, with " · ".
    static std::string memberLine(const DuplicateMember& member);
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
