#pragma once

// The frame of every staff page (side navigation with counts, flash, appearance switch, undo,
// feedback and sign-out, the settings navigation), the bare frame of pages without navigation,
// and the small element helpers every page family uses.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

struct NavItem {
    std::string path;
    std::string title;  // translated
    int64_t badge = 0;  // 0: no badge
    bool operator==(const NavItem&) const = default;
};

struct SettingsSection {
    std::string_view path;
    std::string_view title;  // English; translated when drawn
};

inline constexpr std::array<SettingsSection, 16> settingsSections = {{
    {"/settings", "section|General"},
    {"/settings/loans", "section|Loans"},
    {"/settings/fields", "section|Fields"},
    {"/settings/students", "section|Students"},
    {"/settings/reading", "section|Reading"},
    {"/settings/challenges", "section|Challenges"},
    {"/settings/home", "section|Student Home"},
    {"/settings/schoolsystem", "section|School System"},
    {"/settings/import", "section|Import"},
    {"/settings/yearend", "section|Year End"},
    {"/settings/staff", "section|Staff"},
    {"/settings/email", "section|Email"},
    {"/settings/receipts", "section|Receipts"},
    {"/settings/sounds", "section|Sounds"},
    {"/settings/backups", "section|Backups"},
    {"/settings/dataprotection", "section|Data Protection"},
}};

// The side navigation in its order, with the counts read now. Called inside withStore.
std::vector<NavItem> navItems(LibraryStore& store, const LibrarySettings& settings, const Req& req);

// The whole staff page. `activePath` is the navigation entry the page belongs to, not
// necessarily the request's path. Takes the session's flash and sound cue. Called inside
// withStore.
std::string staffPage(std::string_view title, std::string_view activePath, std::string_view body, LibraryStore& store,
                      const Req& req);

// The frame of pages without navigation (sign-in, welcome, family and print pages). Called inside
// withStore.
std::string plainPage(std::string_view title, std::string_view body, bool wide, LibraryStore& store);

std::string optionTag(std::string_view value, std::string_view label, bool selected);

// Said under a list cut at its limit: how many it shows of how many (`shownOfAll`), and how to
// see the others (`narrowing`), both translated; read out when the list changes.
std::string listLimitNote(std::string_view shownOfAll, std::string_view narrowing);

// The stored picture, or a cover drawn from the title and authors.
std::string coverImage(const Book& book, bool big);
// A fluid cover fills its container's width; a fixed one has the given size in pixels.
std::string generatedCover(const Book& book, std::string_view cssClass, bool fluid, double width, double height);

// `back` is already percent-encoded.
std::string appearanceLink(std::string_view value, std::string_view label, std::string_view current,
                           std::string_view back);

// The code of the interface language in use, for the pages' lang attribute.
std::string pageLanguageCode();

}  // namespace vevuvez::web
