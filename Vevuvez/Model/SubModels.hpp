#pragma once

// The models the desktop model owns for the student window and the school-system pane. Their
// screens fill them in; the desktop model only makes them and hands them the library.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Vevuvez/Model/KioskModel.hpp"
#include "platform/ui/Observation.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

class AppModel;

// The school-system pane's model. `app` is its owner, which outlives it.
class SchoolSystemModel {
public:
    AppModel* app = nullptr;
    std::string token;
};

}  // namespace vevuvez::desktop
