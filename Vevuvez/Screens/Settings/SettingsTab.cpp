/*
 * Turns a settings tab into its English name, its translated title and its icon's symbol name, all
 * from one table read by the tab's number, and finds a tab again from its exact English name.
 */
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::desktop {

namespace {

struct TabText {
    const char* title;
    const char* symbol;
};

// In the order of allSettingsTabs.
constexpr TabText tabTexts[] = {
    {"section|General", "gearshape"},
    {"section|Loans", "arrow.left.arrow.right"},
    {"section|Fields", "list.bullet.rectangle"},
    {"section|Students", "graduationcap"},
    {"section|Reading", "star.circle"},
    {"section|School System", "building.2"},
    {"section|Import", "square.and.arrow.down"},
    {"section|Year End", "calendar.badge.clock"},
    {"section|Staff", "person.badge.key"},
    {"section|Email", "envelope"},
    {"section|Receipts", "printer"},
    {"section|Sounds", "speaker.wave.2"},
    {"section|Backups", "externaldrive"},
    {"section|Data Protection", "lock.shield"},
    {"section|Updates", "arrow.triangle.2.circlepath"},
};
// Checks the count alone: the order of the table must follow the tabs' numbers, as each lookup
// uses size_t(tab) as its index.
static_assert(std::size(tabTexts) == allSettingsTabs.size());

// The title without its meaning: "Loans" of "section|Loans".
std::string_view bare(const char* title) {
    std::string_view text = title;
    // Without a '|' find gives npos, and npos + 1 wraps to 0, so the whole title comes back.
    return text.substr(text.find('|') + 1);
}

}  // namespace

std::string rawText(SettingsTab tab) { return std::string(bare(tabTexts[size_t(tab)].title)); }

std::string title(SettingsTab tab) { return tr(tabTexts[size_t(tab)].title); }

std::string symbol(SettingsTab tab) { return tabTexts[size_t(tab)].symbol; }

std::optional<SettingsTab> settingsTabNamed(std::string_view title) {
    // Case counts: "Loans" is found, "loans" is not.
    for (SettingsTab tab : allSettingsTabs)
        if (title == bare(tabTexts[size_t(tab)].title)) return tab;
    return std::nullopt;
}

}  // namespace vevuvez::desktop
