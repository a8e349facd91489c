#pragma once

// The settings window's General pane: where the library lives, sharing it, the school's name,
// the language and region, new students' IDs, this computer's appearance and automatic saving,
// the school colour and the logo.

#include <filesystem>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"
#include "shared-ui/Theme/ColourValue.hpp"

namespace vevuvez::desktop {

struct GeneralSettings : ui::View<GeneralSettings> {
    AppModel* model;
    explicit GeneralSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// "Let other devices use this library", its port and what the shared server is doing.
struct ShareSettings : ui::View<ShareSettings> {
    AppModel* model;
    explicit ShareSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The library's language as a menu of the languages offered; choosing one saves it.
ui::AnyView languageMenu(AppModel& model);
// The stored school colour when it is "#RRGGBB", else the platform's accent (or the fallback).
toolkit::ColourValue schoolColourValue(AppModel& model);
// The example in the Student IDs note: the ID of the first number, or of 1 below 2.
std::string exampleStudentID(const LibrarySettings& settings);
// "Covers/draft-<FNV-1a of the bytes in lower-case hexadecimal>.jpg" in the data folder, written
// only when no such file is there yet.
std::filesystem::path logoPreviewFile(const std::filesystem::path& dataFolder, const Bytes& logo);

}  // namespace vevuvez::desktop
