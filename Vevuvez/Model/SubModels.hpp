#pragma once

// The models the desktop model owns for the student window and the school-system pane. Their
// screens fill them in; the desktop model only makes them and hands them the library.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Observation.hpp"

namespace vevuvez {
class LibraryStore;
}

namespace vevuvez::desktop {

class AppModel;

// The student window's model; it shares the desktop model's store.
class KioskModel {
public:
    std::shared_ptr<LibraryStore> store;
    // Whether leaving the locked window asks for a secret, and whether a typed one lets the user out.
    std::function<bool()> exitNeedsSecret;
    std::function<bool(const std::string&)> exitCheck;
    ui::Observed<int64_t> languageRevision{0};
    // How often the desktop asked the window to show the library afresh.
    ui::Observed<int64_t> reloads{0};

    // Shows the library's settings and lists afresh; the desktop calls it after every change of them.
    void reload();
};

// The school-system pane's model. `app` is its owner, which outlives it.
class SchoolSystemModel {
public:
    AppModel* app = nullptr;
    std::string token;
};

}  // namespace vevuvez::desktop
