#pragma once

// The settings window's panes as the sidebar lists them: each pane's English title (its raw value,
// translated wherever it is shown) and the symbol name of its icon.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Vevuvez/Model/ModelTypes.hpp"

namespace vevuvez::desktop {

inline constexpr std::array<SettingsTab, 15> allSettingsTabs = {
    SettingsTab::general, SettingsTab::loans,          SettingsTab::fields,     SettingsTab::students,
    SettingsTab::reading, SettingsTab::schoolSystem,   SettingsTab::importData, SettingsTab::yearEnd,
    SettingsTab::staff,   SettingsTab::email,          SettingsTab::receipts,   SettingsTab::sounds,
    SettingsTab::backups, SettingsTab::dataProtection, SettingsTab::updates,
};

// "General", "Year End"…
std::string rawText(SettingsTab tab);
// The pane's name as shown, translated as a section's name.
std::string title(SettingsTab tab);
// "gearshape", "calendar.badge.clock"…
std::string symbol(SettingsTab tab);
// The pane whose English title is exactly `title`.
std::optional<SettingsTab> settingsTabNamed(std::string_view title);

}  // namespace vevuvez::desktop
