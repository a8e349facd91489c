#pragma once

// The settings window's Backups pane: automatic backups, the last backup and one made now, and the
// newest backups to restore one from. A library on a server is backed up by the server.

#include <cstdint>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

struct BackupSettings : ui::View<BackupSettings> {
    AppModel* model;
    explicit BackupSettings(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The interval menu's title of so many hours: one of its five choices, else "Every %@ hours".
std::string backupIntervalTitle(int64_t hours);
// "%@ KB": the bytes over 1024 rounded down, at least 1.
std::string backupSizeText(int64_t bytes);

}  // namespace vevuvez::desktop
