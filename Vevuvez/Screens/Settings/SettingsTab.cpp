#include "Vevuvez/Screens/Settings/SettingsTab.hpp"

namespace vevuvez::desktop {

namespace {

struct TabText {
    const char* title;
    const char* symbol;
};

// In the order of allSettingsTabs.
constexpr TabText tabTexts[] = {
    {"General", "gearshape"},
    {"Loans", "arrow.left.arrow.right"},
    {"Fields", "list.bullet.rectangle"},
    {"Students", "graduationcap"},
    {"Reading", "star.circle"},
    {"School System", "building.2"},
    {"Import", "square.and.arrow.down"},
    {"Year End", "calendar.badge.clock"},
    {"Staff", "person.badge.key"},
    {"Email", "envelope"},
    {"Receipts", "printer"},
    {"Sounds", "speaker.wave.2"},
    {"Backups", "externaldrive"},
    {"Data Protection", "lock.shield"},
    {"Updates", "arrow.triangle.2.circlepath"},
};
static_assert(std::size(tabTexts) == allSettingsTabs.size());

}  // namespace

std::string rawText(SettingsTab tab) { return tabTexts[size_t(tab)].title; }

std::string symbol(SettingsTab tab) { return tabTexts[size_t(tab)].symbol; }

std::optional<SettingsTab> settingsTabNamed(std::string_view title) {
    for (SettingsTab tab : allSettingsTabs)
        if (title == tabTexts[size_t(tab)].title) return tab;
    return std::nullopt;
}

}  // namespace vevuvez::desktop
