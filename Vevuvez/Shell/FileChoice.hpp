#pragma once

// How a screen asks for a file or folder: the layer's dialog in the program, a stand-in in tests.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

using ChooseFile =
    std::function<void(ui::FileDialogOptions, std::function<void(std::optional<std::filesystem::path>)>)>;

}  // namespace vevuvez::desktop
