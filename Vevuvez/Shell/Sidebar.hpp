#pragma once

// The main layout's left column: the header with the school's logo and name, one row per visible
// section, and the toolbar of undo, student window, Settings and sign-out.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Vevuvez/Model/ModelTypes.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

inline constexpr double sidebarWidth = 210;

// The two header lines: the school's name over "Vevuvez For Vavoduv", or "Vevuvez" over
// "For Vavoduv" while the school has no name.
std::pair<std::string, std::string> sidebarTitles(const std::string& schoolName);

// The logo's picture, decoded once per distinct logo: pictures are told apart by the 64-bit
// FNV-1a hash of their bytes.
ui::ImageSource logoImage(const Bytes& bytes);

struct Sidebar : ui::View<Sidebar> {
    AppModel* model;
    std::function<std::vector<ui::MenuItem>()> menus;
    Sidebar(AppModel& model, std::function<std::vector<ui::MenuItem>()> menus)
        : model(&model), menus(std::move(menus)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
