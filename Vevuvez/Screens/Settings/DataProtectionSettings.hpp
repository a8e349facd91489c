#pragma once

// The settings window's Data Protection pane: whether the library file is encrypted, its recovery
// key shown or saved as a text file, and the school's data-protection and safeguarding guidance.

#include <filesystem>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct DataProtectionSettings : ui::View<DataProtectionSettings> {
    AppModel* model;
    explicit DataProtectionSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The recovery-key file: title, school name ("Vevuvez" when empty), key and advice, each followed
// by an empty line but the last, lines ended by a line feed.
std::string recoveryKeyFileText(const std::string& schoolName, const std::string& recoveryKey);
// The save dialog, then the file written where it says; a cancelled dialog does nothing.
void saveRecoveryKey(AppModel& model);
// Written whole (owner-only) in place of any file there; nothing without a key of a library here.
// A failed write is the main window's alert.
void writeRecoveryKeyFile(AppModel& model, const std::filesystem::path& to);

}  // namespace vevuvez::desktop
